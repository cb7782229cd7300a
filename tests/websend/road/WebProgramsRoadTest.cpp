// WBXL110, WBXL030 and WBXL210 reached from their web-menu items and back to
// the menu, as real processes in a temporary HOME.
#include "menus/UserSettings.h"
#include "platform/db/Database.h"
#include "tests/launcher/Fixture.h"
#include "tests/support/Pop3Peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tmv::test {
namespace {

// The web-sending menu, started from the main menu, and the item of the
// program the test is given.
class WebSendRoadTest : public MenuRoadTest<::testing::TestWithParam<const char*>> {
protected:
    WebSendRoadTest() : MenuRoadTest("TMVM010", "WBXLM10", GetParam()) {}
};

TEST_P(WebSendRoadTest, TheMenuItemStartsTheRealProgramWhichStaysOnItsScreen) {
    pc.addProgram(GetParam());
    EXPECT_EQ(menuClicksItem(), 0);
    int pid = 0;
    ASSERT_TRUE(waitFor([&] { return (pid = runningProgram(pc.programs() / GetParam())) > 0; }));
    started.push_back(pid);
    std::this_thread::sleep_for(scaled(std::chrono::milliseconds(1500)));
    EXPECT_TRUE(running(pid)) << "messages: " << (pc.messages().empty() ? "" : pc.messages().back());
    EXPECT_TRUE(pc.messages().empty());
}

TEST_P(WebSendRoadTest, EscReturnsToTheMenu) {
    const std::string code = GetParam();
    pc.addExecutable(fs::path(TMV_WEBSEND_TOOLS_DIR) / "tmv_websend_driver", code);
    pc.addStandIn("WBXLM10");
    setenv(("TMV_DRIVE_" + code).c_str(), "key:Escape", 1);
    EXPECT_EQ(menuClicksItem(), 0);
    ASSERT_TRUE(waitFor([&] {
        const auto lines = pc.standInLines();
        return std::any_of(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("WBXLM10 marker=- back=TMVM010", 0) == 0; });
    })) << (pc.messages().empty() ? "" : pc.messages().back());
    EXPECT_FALSE(fs::exists(pc.local() / "MENU.DAT"));
    EXPECT_TRUE(pc.messages().empty());
    if (code == "WBXL210") {
        EXPECT_TRUE(fs::exists(pc.local() / "WBXL210.PRM"));
    }
    if (code == "WBXL110") {
        EXPECT_TRUE(fs::exists(pc.local() / "WBXL110.PRM"));
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, WebSendRoadTest, ::testing::Values("WBXL110", "WBXL030", "WBXL210"));

// The real WBXL110, started from its menu item, fetches a mailbox of normal
// size from dovecot (15 small mails and a delivery report of 288 KB listing
// 1,615 recipients) on F12: the program, from its start to its end, takes
// seconds (the bound leaves room for a busy machine), applies every address,
// logs them and empties the mailbox.
class Wbxl110RoadTest : public MenuRoadTest<> {
protected:
    Wbxl110RoadTest() : MenuRoadTest("TMVM010", "WBXLM10", "WBXL110") {}
};

TEST_F(Wbxl110RoadTest, TheRealProgramFetchesALargeReportInSeconds) {
    Pop3Peer peer;
    ASSERT_TRUE(peer.started());
    for (const auto& [key, value] : std::vector<std::pair<const char*, std::string>>{
             {"WebAccount", "A1234567890"}, {"Pop3Host", "127.0.0.1"}, {"Pop3Port", std::to_string(peer.port())},
             {"Pop3Tls", "implicit"}, {"Pop3User", peer.options().user}, {"Pop3Password", peer.options().password},
             {"CaFile", testCertificates().caFile.string()}, {"ConnectTimeoutSeconds", "5"}})
        ASSERT_TRUE(menus::UserSettings::setValue("Service", key, value));
    constexpr int kRecipients = 1615;
    auto reported = [](int i) { return "r" + std::to_string(100000 + i) + "@example.jp"; };
    {
        auto master = db::Database::open(pc.system() / "DATA" / "TMV_MST.MDB", db::Database::Mode::ReadWrite);
        db::Transaction tx(master);
        for (int i = 0; i < kRecipients; ++i) {
            char m[16];
            std::snprintf(m, sizeof m, "%07d", i + 1);
            master.execute("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1EmaAdr, M1EmaOsr, M1MisBan, M1KikBan)"
                           " VALUES (?, ?, '1', '0001', '01')",
                           {std::string(m), reported(i)});
        }
        tx.commit();
    }
    std::string report = "From: MAILER-DAEMON@service.example\r\nSubject: Undelivered Mail Returned to Sender\r\n\r\n";
    for (int i = 0; i < kRecipients; ++i)
        report += "Final-Recipient: rfc822; " + reported(i) +
                  "\r\nAction: failed\r\nStatus: 5.1.1\r\nDiagnostic-Code: smtp; 550 5.1.1 <" + reported(i) +
                  ">: Recipient address rejected: User unknown in virtual mailbox table\r\n\r\n";
    for (int i = 0; i < 7; ++i)
        peer.deliver("Subject: failure notice\r\n\r\n<gone@example.jp>:\r\nSorry, no mailbox here by that name.\r\n");
    peer.deliver(report);
    for (int i = 0; i < 8; ++i)
        peer.deliver("Subject: stop\r\n\r\nsendstopqxweb: stop@example.jp\r\n");

    pc.addExecutable(fs::path(TMV_WEBSEND_TOOLS_DIR) / "tmv_websend_driver", "WBXL110");
    setenv("TMV_DRIVE_WBXL110", "key:F12", 1);
    auto flagged = [&] {
        auto master = db::Database::open(pc.system() / "DATA" / "TMV_MST.MDB", db::Database::Mode::ReadOnly);
        const auto n = master.scalar("SELECT COUNT(*) FROM \"M1_お客様マスタ\" WHERE M1EmaOsr = '3'");
        return n && std::holds_alternative<std::int64_t>(*n) ? std::get<std::int64_t>(*n) : -1;
    };
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(menuClicksItem(), 0);
    int pid = 0;
    ASSERT_TRUE(waitFor([&] { return (pid = runningProgram(pc.programs() / "WBXL110")) > 0; }));
    started.push_back(pid);
    // Done: every address applied and the mailbox emptied (the QUIT answered).
    ASSERT_TRUE(waitFor([&] { return peer.mailCount() == 0 && flagged() == kRecipients; }, std::chrono::seconds(60)))
        << "not done after a minute; mails left " << peer.mailCount() << "; " << ::testing::PrintToString(pc.messages());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    RecordProperty("program_seconds", std::to_string(seconds));
    EXPECT_LT(seconds, 30.0);
    EXPECT_TRUE(running(pid));
    EXPECT_TRUE(pc.messages().empty()) << pc.messages().front();
}

} // namespace
} // namespace tmv::test
