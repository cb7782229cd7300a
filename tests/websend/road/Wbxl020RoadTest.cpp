// WBXL020 reached from its web-menu item, back to the menu, and through the
// recipient list print, as real processes in a temporary HOME.
#include "extraction/KeyFile.h"
#include "extraction/MasterSchema.h"
#include "foundation/Chaining.h"
#include "foundation/HandOver.h"
#include "foundation/SettingsFile.h"
#include "foundation/SysStartUp.h"
#include "mail/prepare/MailBody.h"
#include "mail/prepare/MailMaster.h"
#include "launcher/WorkDbBuild.h"
#include "mail/send/SendLog.h"
#include "menus/UserSettings.h"
#include "platform/db/Database.h"
#include "tests/launcher/Fixture.h"
#include "tests/support/SmtpPeer.h"
#include "websend/InFlight.h"
#include "websend/Submission.h"
#include "websend/Wbxl020Core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace tmv::test {
namespace {

std::string memberNo(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%07d", n);
    return buf;
}

// The web-sending menu, started from the main menu, and its submission item.
class Wbxl020RoadTest : public MenuRoadTest<> {
protected:
    Wbxl020RoadTest() : MenuRoadTest("TMVM010", "WBXLM10", "WBXL020") {}
    void useDriver() {
        pc.addExecutable(fs::path(TMV_WEBSEND_TOOLS_DIR) / "tmv_wbxl020_driver", "WBXL020");
    }
    // The delivery service's submission server is the peer.
    void serviceOn(const SmtpPeer& peer) {
        for (const auto& [k, v] :
             std::vector<std::pair<const char*, std::string>>{{"WebAccount", "QX0012345678"},
                                                              {"WebHost", "service.example"},
                                                              {"ServiceAddress", "entry@service.example"},
                                                              {"SmtpHost", "127.0.0.1"},
                                                              {"SmtpPort", std::to_string(peer.port())},
                                                              {"SmtpUser", "shop@example.jp"},
                                                              {"SmtpPassword", "peer-secret"},
                                                              {"CaFile", testCertificates().caFile.string()},
                                                              {"ConnectTimeoutSeconds", "5"}})
            ASSERT_TRUE(menus::UserSettings::setValue("Service", k, v));
    }
    // Mail 00001 prepared for customers 1..n, and the screen state that
    // names it, in the local folder `local`.
    void mailForCustomers(int n) {
        auto master = db::Database::open(pc.system() / "DATA" / "TMV_MST.MDB", db::Database::Mode::ReadWrite);
        extraction::ExtractKeyFileWriter writer([] { return std::string("20250101000000"); });
        db::Transaction tx(master);
        for (int i = 1; i <= n; ++i) {
            const std::string m = memberNo(i);
            master.execute(
                "INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ, M1EmaAdr, M1MisBan, M1KikBan)"
                " VALUES (?, '見本　花子', ?, '0001', '01')",
                {m, "c" + std::to_string(i) + "@example.jp"});
            writer.add(m);
        }
        tx.commit();
        writer.save(pc.system() / "ELDT" / "EM00001.DAT");
        mail::MailMstRec rec;
        rec.EmlBan = "00001";
        rec.KihMem = "春のご案内";
        rec.HbnFnm = (pc.system() / "ELHB" / "HN00001.TXT").string();
        mail::SP_StoreMailMstRec(master, rec, mail::StoreMode::Add);
        std::string status;
        mail::SP_WriteMailBody(rec.HbnFnm, {"★Ａ★様", "本文です。"}, status);
        ASSERT_EQ(status, "OK");
    }
    static void screenStateIn(const fs::path& local) {
        websend::Wbxl020PrmRec prm;
        prm.mailNo = "00001";
        prm.listMode = "1";
        prm.date = "20270305";
        prm.time = "1015";
        prm.specialDay = "0";
        prm.dayOffset = "+00";
        prm.sender = "from@shop.example";
        prm.reserved = "    ";
        ASSERT_EQ(websend::writeWbxl020Prm(local / "WBXL020.PRM", prm), "");
    }
    db::Database master() {
        return db::Database::open(pc.system() / "DATA" / "TMV_MST.MDB", db::Database::Mode::ReadWrite);
    }
    long monthCount() {
        const auto folder = foundation::readLocationFile(foundation::fallbackLocationFile(pc.home()));
        return folder ? websend::monthCountNow(*folder + std::string(foundation::kSettingsFileName),
                                               mail::logMonthText(std::time(nullptr)))
                      : -1;
    }
    // PC B: a home of its own (local folder, settings, runtime folder) on
    // the same system folder, its screen on mail 00001. Its local folder.
    fs::path homeB() { return pc.home() / "pcb"; }
    fs::path makeHomeOfPcB() {
        const fs::path home = homeB();
        const fs::path localB = home / "TMV" / "LOCAL";
        for (const fs::path& d : {localB, home / "TMV" / "INI", home / ".config" / "Qxpoin", home / ".runtime"})
            fs::create_directories(d);
        fs::permissions(home / ".runtime", fs::perms::owner_all, fs::perm_options::replace);
        fs::copy_file(pc.home() / "TMV" / "INI" / "場所TMV.QXS", home / "TMV" / "INI" / "場所TMV.QXS");
        fs::copy_file(pc.local() / "F0SysCmTMV.ID", localB / "F0SysCmTMV.ID");
        fs::copy_file(menus::UserSettings::file(), home / ".config" / "Qxpoin" / "Qxpoin.ini");
        EXPECT_TRUE(launcher::createWorkDb(localB / "TMV_TRN.MDB", pc.system() / "DATA" / "TMV_MST.MDB").ok);
        screenStateIn(localB);
        EXPECT_TRUE(foundation::writeMenuDat(localB.string() + "/", "WBXLM10"));
        return localB;
    }
    // WBXL020 started on PC B (a driver when useDriver() was called, with
    // `script` as its actions); its process id.
    int startOnPcB(const std::string& script = "") {
        const fs::path home = homeB();
        std::map<std::string, std::string> envB{{"HOME", home.string()},
                                                {"XDG_CONFIG_HOME", (home / ".config").string()},
                                                {"XDG_RUNTIME_DIR", (home / ".runtime").string()},
                                                {"TMV_TEST_MESSAGES", (home / "messages.txt").string()}};
        if (!script.empty())
            envB["TMV_DRIVE_WBXL020"] = script;
        std::map<std::string, std::pair<bool, std::string>> envA;
        for (const auto& [k, v] : envB) {
            const char* had = std::getenv(k.c_str());
            envA[k] = {had != nullptr, had ? had : ""};
            setenv(k.c_str(), v.c_str(), 1);
        }
        const int pid = startDetached(pc.programs() / "WBXL020", {});
        for (const auto& [k, v] : envA)
            if (v.first)
                setenv(k.c_str(), v.second.c_str(), 1);
            else
                unsetenv(k.c_str());
        return pid;
    }
    // The messages PC B showed.
    std::string messagesOfPcB() {
        std::ifstream in(homeB() / "messages.txt");
        std::string text, line;
        while (std::getline(in, line))
            text += line + "\n";
        return text;
    }
    // Members whose records reached the peer, each as often as it did.
    static std::map<std::string, int> delivered(const SmtpPeer& peer) {
        std::map<std::string, int> seen;
        for (const auto& mail : peer.messages())
            for (std::size_t at = mail.body.find("L:0001-01-"); at != std::string::npos;
                 at = mail.body.find("L:0001-01-", at + 1))
                ++seen[mail.body.substr(at + 10, 7)];
        return seen;
    }
};

TEST_F(Wbxl020RoadTest, TheMenuItemStartsTheRealProgramWhichStaysOnItsScreen) {
    pc.addProgram("WBXL020");
    EXPECT_EQ(menuClicksItem(), 0);
    int pid = 0;
    ASSERT_TRUE(waitFor([&] { return (pid = runningProgram(pc.programs() / "WBXL020")) > 0; }));
    started.push_back(pid);
    std::this_thread::sleep_for(scaled(std::chrono::milliseconds(1500)));
    EXPECT_TRUE(running(pid)) << (pc.messages().empty() ? "" : pc.messages().back());
    EXPECT_TRUE(pc.messages().empty());
}

TEST_F(Wbxl020RoadTest, EscReturnsToTheMenuAndRemembersTheScreen) {
    useDriver();
    pc.addStandIn("WBXLM10");
    setenv("TMV_DRIVE_WBXL020", "text:txtMailBan=00042|text:txtEmaAdr=from@shop.example|key:Escape", 1);
    EXPECT_EQ(menuClicksItem(), 0);
    ASSERT_TRUE(standInLogged("WBXLM10 marker=- back=TMVM010"))
        << (pc.messages().empty() ? "" : pc.messages().back());
    EXPECT_FALSE(fs::exists(pc.local() / "MENU.DAT"));
    const auto prm = websend::readWbxl020Prm(pc.local() / "WBXL020.PRM");
    EXPECT_EQ(prm.mailNo, "00042");
    EXPECT_EQ(prm.sender, "from@shop.example");
    EXPECT_TRUE(pc.messages().empty());
}

TEST_F(Wbxl020RoadTest, F7HandsTheMailToTheListPrintWhichComesBack) {
    {
        auto master = db::Database::open(pc.system() / "DATA" / "TMV_MST.MDB", db::Database::Mode::ReadWrite);
        mail::MailMstRec rec;
        rec.EmlBan = "00042";
        rec.KihMem = "件名";
        mail::SP_StoreMailMstRec(master, rec, mail::StoreMode::Add);
    }
    extraction::ExtractKeyFileWriter writer([] { return std::string("20250101000000"); });
    writer.add("0000001");
    writer.save(pc.system() / "ELDT" / "EM00042.DAT");
    websend::Wbxl020PrmRec prm;
    prm.mailNo = "00042";
    prm.date = "20270305";
    prm.time = "1015";
    prm.reserved = "    ";
    ASSERT_EQ(websend::writeWbxl020Prm(pc.local() / "WBXL020.PRM", prm), "");
    useDriver();
    pc.addStandIn("TMVL100P");
    setenv("TMV_DRIVE_WBXL020", "key:F7", 1);
    EXPECT_EQ(menuClicksItem(), 0);
    const bool listStarted = standInLogged("TMVL100P marker=WBXLM10 back=");
    std::string seen;
    for (const auto& l : pc.standInLines())
        seen += l + "; ";
    for (const auto& m : pc.messages())
        seen += "message " + m + "; ";
    ASSERT_TRUE(listStarted) << seen;
    std::array<std::string, 25> handed;
    ASSERT_EQ(foundation::readHandOverFile(pc.local() / "Fctykn1.SYS", handed), foundation::HandOverIo::Ok);
    EXPECT_EQ(handed[0], "WBXL020");
    EXPECT_EQ(handed[1], "SCR");
    EXPECT_EQ(handed[4], "00042");
    EXPECT_EQ(handed[11], "1");
}

// kill -9 of the real WBXL020 at random points of a submission of 1,200
// customers (three mails) to the SMTP peer, started in turns on PC A and on
// PC B (another home on the same system folder): right after the peer took a
// mail (its answer may or may not have come back), just after the end of a
// mail went out (the peer may not even have it), or at any moment. Every new
// start, on either PC, settles the mail in flight as a user who looked at
// the service would (F5 when the service has it, F6 when not) and presses
// F12 again. In the end every customer reached the service exactly once and
// is recorded once, and the month count holds what the service holds.
TEST_F(Wbxl020RoadTest, KilledAtRandomPointsEveryCustomerIsSubmittedOnceAndRecorded) {
    SmtpPeer peer(SmtpPeerOptions::startTlsLogin());
    ASSERT_TRUE(peer.started());
    serviceOn(peer);
    constexpr int kCustomers = 1200;
    mailForCustomers(kCustomers);
    screenStateIn(pc.local());
    useDriver();
    makeHomeOfPcB();

    const fs::path note = pc.system() / "ELDT" / "WB00001.SND";
    // The mails the peer took, counted without reading them (a cheap poll).
    auto taken = [&] {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(peer.folder()))
            n += entry.path().extension() == ".eml" ? 1 : 0;
        return n;
    };
    auto stamped = [&] {
        auto v = master().scalar("SELECT M6PrnYMD FROM \"M6_メールマスタ\" WHERE M6EmlBan = '00001'");
        return v && std::holds_alternative<std::string>(*v) && !std::get<std::string>(*v).empty();
    };

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    int inDoubtSeen = 0;
    auto complete = [&] { return stamped() && !fs::exists(note); };
    int kills = 0;
    for (int round = 0; round < 7; ++round) {
        // At most six kills; once everything is in, one more start shows it stays so.
        const bool last = round == 6 || complete();
        // The user's choice for a mail in doubt, from what the service holds.
        std::string choice = "F5";
        websend::InFlightMail flight;
        if (websend::readInFlight(note, flight) == websend::InFlightRead::Found &&
            flight.stage == websend::InFlightMail::Stage::Sending) {
            ++inDoubtSeen;
            // A mail whose end went out just before the kill may still be on
            // its way into the peer's folder: let the peer settle first, as a
            // user would look at the service's records some time later.
            std::size_t had = taken();
            for (int i = 0, still = 0; i < 50 && still < 4; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                const std::size_t now = taken();
                still = now == had ? still + 1 : 0;
                had = now;
            }
            choice = delivered(peer).count(flight.entries.front().memberNo) ? "F5" : "F6";
        }
        const std::string script = "text:wait=|key:" + choice + "|key:F12";
        const std::size_t before = taken();
        const auto roundStart = fs::file_time_type::clock::now();
        const bool onB = round % 2 == 1;
        auto seen = [&] {
            std::string text = "round " + std::to_string(round) + (onB ? " on PC B:" : " on PC A:");
            for (const auto& m : pc.messages())
                text += " [" + m + "]";
            return text + " " + messagesOfPcB();
        };
        int pid = 0;
        if (onB) {
            pid = startOnPcB(script);
            ASSERT_GT(pid, 0) << seen();
        } else {
            setenv("TMV_DRIVE_WBXL020", script.c_str(), 1);
            ASSERT_EQ(menuClicksItem(), 0) << seen();
            ASSERT_TRUE(waitFor([&] { return (pid = runningProgram(pc.programs() / "WBXL020")) > 0; })) << seen();
        }
        if (last) {
            waitFor(complete, std::chrono::seconds(30));
            endProgram(pid);
            break;
        }
        const auto pause = [&](int most) {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::uniform_int_distribution<int>(0, most)(rng)));
        };
        if (round % 3 == 1) {
            // Just after the end of a mail went out: the peer may or may not have it.
            const auto deadline = std::chrono::steady_clock::now() + tmv::test::scaled(std::chrono::seconds(20));
            auto noted = [&] {
                std::error_code ec;
                return fs::last_write_time(note, ec) > roundStart && !ec;
            };
            while (!noted() && running(pid) && !complete() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            pause(5);
        } else if (round % 3 == 0) {
            // Just after the peer took a mail: its answer may still be on the way,
            // its recording surely is.
            const auto deadline = std::chrono::steady_clock::now() + tmv::test::scaled(std::chrono::seconds(20));
            while (taken() <= before && running(pid) && !complete() &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            pause(10);
        } else {
            pause(1500);
        }
        ++kills;
        kill(pid, SIGKILL);
        ASSERT_TRUE(waitFor([&] { return !running(pid); }));
    }

    const auto seen = delivered(peer);
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kCustomers));
    for (const auto& [m, times] : seen)
        EXPECT_EQ(times, 1) << "member " << m << " submitted " << times << " times";
    EXPECT_TRUE(stamped());
    EXPECT_FALSE(fs::exists(note));
    auto db = master();
    EXPECT_EQ(std::get<std::int64_t>(
                  *db.scalar("SELECT COUNT(*) FROM \"MC_お客様メール履歴\" WHERE MCEmlBan = '00001'"
                             " AND TRIM(COALESCE(MCPrnYMD, '')) <> ''")),
              kCustomers);
    EXPECT_EQ(std::get<std::int64_t>(
                  *db.scalar("SELECT M6PrnKaz FROM \"M6_メールマスタ\" WHERE M6EmlBan = '00001'")),
              kCustomers);
    EXPECT_EQ(
        std::get<std::int64_t>(*db.scalar("SELECT COUNT(*) FROM \"M1_お客様マスタ\" WHERE M1SakEka = 1")),
        kCustomers);
    // The month count holds every mail once, whatever the kills hit.
    EXPECT_EQ(monthCount(), kCustomers);
    RecordProperty("kills", kills);
    RecordProperty("in_doubt_seen", inDoubtSeen);
}

// Two PCs on one system folder press F12 on the same mail: PC A submits it
// (its peer holds the first mail at RCPT, so A is surely mid-run), PC B is
// told which PC submits the mail and sends nothing: no connection, no count,
// no note.
TEST_F(Wbxl020RoadTest, ASecondPCSubmittingTheSameMailIsToldWhichPCSubmitsItAndSendsNothing) {
    SmtpPeerOptions options = SmtpPeerOptions::startTlsLogin();
    options.silentAtRcpt = true;
    SmtpPeer peer(options);
    ASSERT_TRUE(peer.started());
    serviceOn(peer);
    mailForCustomers(20);
    screenStateIn(pc.local());
    useDriver();
    setenv("TMV_DRIVE_WBXL020", "key:F12", 1);
    ASSERT_EQ(menuClicksItem(), 0);
    int pcA = 0;
    ASSERT_TRUE(waitFor([&] { return (pcA = runningProgram(pc.programs() / "WBXL020")) > 0; }));
    started.push_back(pcA);
    ASSERT_TRUE(waitFor([&] { return !peer.rcptAttempts().empty(); }))
        << (pc.messages().empty() ? "" : pc.messages().back());
    const int connectionsOfA = peer.connections();

    const fs::path localB = makeHomeOfPcB();
    const int pcB = startOnPcB();
    ASSERT_GT(pcB, 0);
    started.push_back(pcB);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const std::string told = std::string("メール番号 00001 は、ＰＣ「") + host + "」で送信中です。";
    auto shownOnB = [&] { return messagesOfPcB(); };
    ASSERT_TRUE(waitFor([&] { return shownOnB().find(told) != std::string::npos; })) << shownOnB();
    EXPECT_EQ(peer.connections(), connectionsOfA) << "PC B reached the service";
    EXPECT_FALSE(fs::exists(localB / "WBXL020.SND"));
    EXPECT_EQ(monthCount(), 0);
    EXPECT_TRUE(running(pcA)); // PC A submits on
}

// PC A submits 1,100 customers (three mails); the line drops at the end of
// the second, after the service stored it or before, and A is killed while
// it tells the user. PC B, another home on the same system folder, opens the
// mail number: it is asked about A's second mail, settled as the service's
// records say (F5 when it holds it, F6 when not), and submits the rest. A,
// started again on that number, finds nothing to settle and nothing to send.
// Every customer reached the service once; the month count and the mail row
// hold what the service holds.
class Wbxl020LineCutTest : public Wbxl020RoadTest, public ::testing::WithParamInterface<bool> {};

TEST_P(Wbxl020LineCutTest, AMailInDoubtOnPCAIsSettledOnPCBAndNoCustomerGoesTwice) {
    const bool stored = GetParam();
    SmtpPeerOptions options = SmtpPeerOptions::startTlsLogin();
    (stored ? options.cutAfterDataAt : options.cutAtDataAt) = 2;
    SmtpPeer peer(options);
    ASSERT_TRUE(peer.started());
    serviceOn(peer);
    constexpr int kCustomers = 1100;
    mailForCustomers(kCustomers);
    screenStateIn(pc.local());
    useDriver();
    const fs::path note = pc.system() / "ELDT" / "WB00001.SND";
    auto stamped = [&] {
        auto v = master().scalar("SELECT M6PrnYMD FROM \"M6_メールマスタ\" WHERE M6EmlBan = '00001'");
        return v && std::holds_alternative<std::string>(*v) && !std::get<std::string>(*v).empty();
    };

    setenv("TMV_DRIVE_WBXL020", "key:F12", 1);
    ASSERT_EQ(menuClicksItem(), 0);
    int pidA = 0;
    ASSERT_TRUE(waitFor([&] { return (pidA = runningProgram(pc.programs() / "WBXL020")) > 0; }));
    started.push_back(pidA);
    auto toldOnA = [&] {
        for (const auto& m : pc.messages())
            if (m.find("第2便のメールが配信サービスに届いたかどうか確認できませんでした") != std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(waitFor(toldOnA, std::chrono::seconds(60))) << ::testing::PrintToString(pc.messages());
    kill(pidA, SIGKILL);
    ASSERT_TRUE(waitFor([&] { return !running(pidA); }));
    websend::InFlightMail flight;
    ASSERT_EQ(websend::readInFlight(note, flight), websend::InFlightRead::Found);
    EXPECT_EQ(flight.stage, websend::InFlightMail::Stage::Sending);
    EXPECT_EQ(flight.mailIndex, 2);
    EXPECT_EQ(monthCount(), 500);
    ASSERT_EQ(delivered(peer).count(flight.entries.front().memberNo), stored ? 1u : 0u);

    makeHomeOfPcB();
    const int pidB = startOnPcB(std::string("text:wait=|key:") + (stored ? "F5" : "F6") + "|key:F12");
    ASSERT_GT(pidB, 0);
    started.push_back(pidB);
    ASSERT_TRUE(waitFor([&] { return stamped() && !fs::exists(note); }, std::chrono::seconds(60)))
        << messagesOfPcB();
    endProgram(pidB);

    // A again on the same number: nothing left to settle or send.
    const int connections = peer.connections();
    ASSERT_EQ(menuClicksItem(), 0);
    ASSERT_TRUE(waitFor([&] { return (pidA = runningProgram(pc.programs() / "WBXL020")) > 0; }));
    started.push_back(pidA);
    ASSERT_TRUE(waitFor([&] {
        for (const auto& m : pc.messages())
            if (m.find("既に配信依頼済みです") != std::string::npos)
                return true;
        return false;
    })) << ::testing::PrintToString(pc.messages());
    endProgram(pidA);
    EXPECT_EQ(peer.connections(), connections);

    const auto seen = delivered(peer);
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kCustomers));
    for (const auto& [m, times] : seen)
        EXPECT_EQ(times, 1) << "member " << m << " submitted " << times << " times";
    EXPECT_EQ(monthCount(), kCustomers);
    EXPECT_EQ(std::get<std::int64_t>(
                  *master().scalar("SELECT M6PrnKaz FROM \"M6_メールマスタ\" WHERE M6EmlBan = '00001'")),
              kCustomers);
}

INSTANTIATE_TEST_SUITE_P(Cut, Wbxl020LineCutTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "AfterTheServiceStoredIt" : "BeforeTheServiceStoredIt");
                         });

// The real WBXL020 ends (as a kill would) at a point of the month count's
// write of the first of two mails: its new settings file made, named in the
// note, renamed into place (the count taken, the note not yet saying so), or
// the note saying so. Another PC adds to the count before the next start,
// which completes the mail and submits the rest: every customer once, the
// month count and the mail row exact.
struct CountEnd {
    const char* point;
    websend::InFlightMail::Stage left; // the note's stage after the end
    long countAtEnd;
    bool nextOnB = false; // the next start is on PC B (another home, the same system folder)
};

void PrintTo(const CountEnd& end, std::ostream* out) {
    *out << end.point << (end.nextOnB ? "_nextOnB" : "");
}

class Wbxl020CountEndTest : public Wbxl020RoadTest, public ::testing::WithParamInterface<CountEnd> {};

TEST_P(Wbxl020CountEndTest, EndedInTheMonthCountsWriteTheMailIsCountedOnce) {
    const CountEnd end = GetParam();
    SmtpPeer peer(SmtpPeerOptions::startTlsLogin());
    ASSERT_TRUE(peer.started());
    serviceOn(peer);
    constexpr int kCustomers = 700;
    mailForCustomers(kCustomers);
    screenStateIn(pc.local());
    useDriver();
    const fs::path note = pc.system() / "ELDT" / "WB00001.SND";
    setenv("TMV_TEST_WBXL020_END_AT", end.point, 1);
    setenv("TMV_DRIVE_WBXL020", "key:F12", 1);
    ASSERT_EQ(menuClicksItem(), 0);
    int pid = 0;
    ASSERT_TRUE(waitFor([&] { return (pid = runningProgram(pc.programs() / "WBXL020")) > 0; }));
    ASSERT_TRUE(waitFor([&] { return !running(pid); }, std::chrono::seconds(60)));
    unsetenv("TMV_TEST_WBXL020_END_AT");
    websend::InFlightMail flight;
    ASSERT_EQ(websend::readInFlight(note, flight), websend::InFlightRead::Found);
    EXPECT_EQ(flight.stage, end.left);
    EXPECT_EQ(flight.mailIndex, 1);
    EXPECT_EQ(monthCount(), end.countAtEnd);

    // Another PC counts 20 mails of its own meanwhile.
    const auto folder = foundation::readLocationFile(foundation::fallbackLocationFile(pc.home()));
    ASSERT_TRUE(folder);
    ASSERT_TRUE(foundation::addWebSendCount(*folder + std::string(foundation::kSettingsFileName),
                                            mail::logMonthText(std::time(nullptr)), 20));

    // The next start, on this PC or the other, settles the note and submits the rest.
    setenv("TMV_DRIVE_WBXL020", "key:F12", 1);
    if (end.nextOnB) {
        makeHomeOfPcB();
        pid = startOnPcB();
        ASSERT_GT(pid, 0);
    } else {
        ASSERT_EQ(menuClicksItem(), 0);
        ASSERT_TRUE(waitFor([&] { return (pid = runningProgram(pc.programs() / "WBXL020")) > 0; }));
    }
    auto stamped = [&] {
        auto v = master().scalar("SELECT M6PrnYMD FROM \"M6_メールマスタ\" WHERE M6EmlBan = '00001'");
        return v && std::holds_alternative<std::string>(*v) && !std::get<std::string>(*v).empty();
    };
    started.push_back(pid);
    ASSERT_TRUE(waitFor([&] { return stamped() && !fs::exists(note); }, std::chrono::seconds(60)))
        << ::testing::PrintToString(pc.messages());
    const auto seen = delivered(peer);
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kCustomers));
    for (const auto& [m, times] : seen)
        EXPECT_EQ(times, 1) << "member " << m;
    EXPECT_EQ(monthCount(), kCustomers + 20);
    EXPECT_EQ(std::get<std::int64_t>(
                  *master().scalar("SELECT M6PrnKaz FROM \"M6_メールマスタ\" WHERE M6EmlBan = '00001'")),
              kCustomers);
    for (const auto& e : fs::directory_iterator(fs::path(*folder)))
        EXPECT_FALSE(foundation::isStagedSettingsName(e.path().filename().string())) << e.path();
}

INSTANTIATE_TEST_SUITE_P(Points, Wbxl020CountEndTest,
                         ::testing::Values(CountEnd{"noted", websend::InFlightMail::Stage::Counting, 0},
                                           CountEnd{"renamed", websend::InFlightMail::Stage::Counting, 500},
                                           CountEnd{"counted", websend::InFlightMail::Stage::Counted, 500},
                                           CountEnd{"noted", websend::InFlightMail::Stage::Counting, 0, true},
                                           CountEnd{"renamed", websend::InFlightMail::Stage::Counting, 500, true},
                                           CountEnd{"counted", websend::InFlightMail::Stage::Counted, 500, true}),
                         [](const ::testing::TestParamInfo<CountEnd>& param) {
                             std::ostringstream name;
                             PrintTo(param.param, &name);
                             return name.str();
                         });

} // namespace
} // namespace tmv::test
