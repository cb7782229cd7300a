// The senders as real processes against a server that breaks the connection
// in the middle of the dialogue or refuses a recipient for now: nobody is
// skipped without a word, a run that leaves a customer unsent never ends as a
// normal end, and the sending program says what happened. Also: the sending
// program after a tray sender that was killed.
#include "extraction/KeyFile.h"
#include "foundation/AutoSendState.h"
#include "foundation/Chaining.h"
#include "foundation/HandOver.h"
#include "launcher/WorkDbBuild.h"
#include "mail/send/SendLog.h"
#include "platform/db/Database.h"
#include "tests/launcher/Fixture.h"
#include "tests/mail/timed/road/SendRoad.h"
#include "tests/support/SmtpPeer.h"

#include <gtest/gtest.h>

#include <map>

namespace tmv::test {
namespace {

using sendroad::member;

constexpr int kBreakCustomers = 12;

std::string breakAddress(int i) {
    return "c" + member(i) + "@example.jp";
}

class SendBreakTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc.writeLogin("taro", "1");
        const fs::path master = pc.system() / "DATA" / "TMV_MST.MDB";
        ASSERT_TRUE(launcher::createWorkDb(pc.local() / "TMV_TRN.MDB", master).ok);
        for (const char* d : {"ELHB", "ELDT", "ELOG"})
            fs::create_directories(pc.system() / d);
        db = db::Database::open(master);
        sendroad::addChosenCustomers(db, pc.system(), kBreakCustomers, breakAddress);
        sendroad::addMailRow(db, pc.system(), "00007", "冬のご案内", {"★A★様", "本文です。"});
    }
    void TearDown() override { sendroad::endSendersAndClock(pc); }
    // The tray sender of mail 00007, `batch` customers a clock minute, a
    // clock minute a tenth of a second; `timed` as the scheduler starts it.
    void prepareTraySender(const SmtpPeer& peer, const char* batch, bool timed) {
        sendroad::addShop(db, peer.port());
        pc.addProgram("TMVL200");
        pc.addStandIn("TMVL020");
        pc.addStandIn("TMVL040");
        sendroad::setProgramClock("2026/12/15 09:00:00", 600);
        foundation::HandOverRec job = sendroad::trayJob(batch, "1");
        job.slot[20] = "冬のご案内";
        job.slot[22] = "本店";
        if (timed) {
            job.slot[23] = "1";
            job.slot[24] = "1";
        }
        ASSERT_EQ(foundation::writeHandOverFile(pc.local() / "Fctykn1.SYS", job.slot), foundation::HandOverIo::Ok);
    }
    // The send log of the month, and per address its message lines' statuses.
    std::vector<std::string> sendLog() const {
        return mail::readMonthLog(pc.system() / "ELOG" / "ELG202612.TXT").lines;
    }
    std::map<std::string, std::string> statusesByAddress() const {
        std::map<std::string, std::string> out;
        for (const std::string& line : sendLog()) {
            const std::size_t status = line.find("ST-");
            if (status != std::string::npos)
                out[line.substr(line.rfind(',') + 1)] += line.substr(status + 3, 2) + " ";
        }
        return out;
    }
    // The statuses of the address's message lines ("OK NG "...), "" when none.
    std::string statusesOf(const std::string& address) const {
        const auto all = statusesByAddress();
        const auto it = all.find(address);
        return it == all.end() ? std::string() : it->second;
    }
    static std::map<std::string, int> mailsByAddress(const SmtpPeer& peer) {
        std::map<std::string, int> got;
        for (const auto& m : peer.messages())
            ++got[m.envelopeTo];
        return got;
    }
    bool logHas(const std::string& text) const {
        for (const std::string& line : sendLog())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::int64_t scalarOf(const std::string& sql) {
        const auto v = db.scalar(sql);
        return v && std::holds_alternative<std::int64_t>(*v) ? std::get<std::int64_t>(*v) : -1;
    }

    InstalledHome pc;
    db::Database db;
};

// A reset at one MAIL (a server restart) and a greylisted recipient: the
// reset customer goes out on a new connection at once, the greylisted one in
// the next batch; everybody once, a normal end.
TEST_F(SendBreakTest, TheTraySenderTriesABrokenConnectionAgainAndAGreylistedCustomerInTheNextBatch) {
    SmtpPeerOptions options = sendroad::lowPort();
    options.resetAtMail = "3";
    options.greylistRcpt = breakAddress(6);
    SmtpPeer peer(options);
    ASSERT_TRUE(peer.started());
    prepareTraySender(peer, "4", false);
    EXPECT_EQ(runAndWait(pc.programs() / "TMVL200", {}, std::chrono::seconds(60)), 0);
    const auto got = mailsByAddress(peer);
    for (int i = 1; i <= kBreakCustomers; ++i)
        EXPECT_EQ(got.count(breakAddress(i)) ? got.at(breakAddress(i)) : 0, 1) << member(i);
    EXPECT_EQ(peer.resets(), 1);
    EXPECT_EQ(statusesOf(breakAddress(3)), "OK ");
    EXPECT_EQ(statusesOf(breakAddress(6)), "NG OK ");
    EXPECT_TRUE(logHas("終了状態：正常終了"));
    EXPECT_EQ(scalarOf("SELECT M6PrnKaz FROM \"M6_メールマスタ\" WHERE M6EmlBan = '00007'"), kBreakCustomers);
}

// A recipient the server keeps refusing for now: the timed run sends the
// others, logs every refusal, and ends as a connection error, so the chain
// requests the entry again instead of closing it as sent.
TEST_F(SendBreakTest, ATimedRunThatLeavesACustomerUnsentLogsItAndNeverEndsAsSent) {
    SmtpPeerOptions options = sendroad::lowPort();
    options.deferRcpt = breakAddress(3);
    SmtpPeer peer(options);
    ASSERT_TRUE(peer.started());
    prepareTraySender(peer, "4", true);
    foundation::AutoSendStateFiles state(pc.local());
    state.SP_ChainStatusSet("MTI");
    EXPECT_EQ(runAndWait(pc.programs() / "TMVL200", {}, std::chrono::seconds(60)), 0);
    const auto got = mailsByAddress(peer);
    EXPECT_EQ(got.size(), static_cast<std::size_t>(kBreakCustomers - 1));
    EXPECT_EQ(got.count(breakAddress(3)), 0u);
    EXPECT_EQ(statusesOf(breakAddress(3)), "NG NG NG ");
    EXPECT_TRUE(logHas("終了状態：接続エラー"));
    EXPECT_FALSE(logHas("正常終了"));
    EXPECT_EQ(state.SP_ChainStatusGet(), "LER");
    EXPECT_EQ(scalarOf("SELECT COUNT(*) FROM \"MC_お客様メール履歴\" WHERE MCKaiBan = '0000003'"), 0);
}

// The sending program: a reset at one MAIL costs nothing; resets on the new
// connection too stop the run with the break told as a break.
TEST_F(SendBreakTest, TheSendingProgramTriesABrokenConnectionAgainAndTellsABreakAsABreak) {
    struct Case {
        const char* resets;
        const char* summary;
        std::size_t mails;
    } cases[] = {{"3", "12件　送信しました", 12}, {"3,4", "2件　送信したのち接続エラーで送信出来なくなりました", 2}};
    pc.addExecutable(fs::path(TMV_MAILSEND_TOOLS_DIR) / "tmv_mailsend_driver", "TMVL020");
    ASSERT_EQ(sendroad::writeSendToRestPrm(pc.local() / "TMVL020.PRM"), "");
    setenv("TMV_DRIVE_TMVL020", "key:F12", 1);
    for (const Case& c : cases) {
        db.execute("DELETE FROM \"MC_お客様メール履歴\"");
        SmtpPeerOptions options = sendroad::lowPort();
        options.resetAtMail = c.resets;
        SmtpPeer peer(options);
        ASSERT_TRUE(peer.started());
        db.execute("DELETE FROM \"M3_店番マスタ\"");
        sendroad::addShop(db, peer.port());
        fs::remove(pc.messagesFile());
        foundation::writeMenuDat(pc.local().string() + "/", "TMVM010");
        const int pid = startDetached(pc.programs() / "TMVL020", {});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(waitFor([&] {
            for (const auto& line : pc.messages())
                if (line.find(c.summary) != std::string::npos)
                    return true;
            return false;
        }, std::chrono::seconds(40)))
            << c.resets << ": " << (pc.messages().empty() ? "" : pc.messages().back());
        endProgram(pid);
        EXPECT_EQ(mailsByAddress(peer).size(), c.mails) << c.resets;
        EXPECT_EQ(peer.messages().size(), c.mails) << c.resets;
        bool toldBreak = false;
        for (const auto& line : pc.messages()) {
            EXPECT_EQ(line.find("差出人を受け付けませんでした"), std::string::npos) << line;
            toldBreak = toldBreak || line.find("接続が切れました") != std::string::npos;
        }
        EXPECT_EQ(toldBreak, c.mails < kBreakCustomers) << c.resets;
    }
}

// A tray sender killed during its run leaves its running mark: the sending
// program takes the mark for what it is and sends, as the start screen would.
TEST_F(SendBreakTest, TheSendingProgramIsNotHeldByTheMarkOfAKilledTraySender) {
    SmtpPeer peer(sendroad::lowPort());
    ASSERT_TRUE(peer.started());
    sendroad::addShop(db, peer.port());
    foundation::AutoSendStateFiles(pc.local()).SP_AutoSendSetRun();
    pc.addExecutable(fs::path(TMV_MAILSEND_TOOLS_DIR) / "tmv_mailsend_driver", "TMVL020");
    ASSERT_EQ(sendroad::writeSendToRestPrm(pc.local() / "TMVL020.PRM"), "");
    setenv("TMV_DRIVE_TMVL020", "key:F12", 1);
    foundation::writeMenuDat(pc.local().string() + "/", "TMVM010");
    const int pid = startDetached(pc.programs() / "TMVL020", {});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitFor([&] {
        for (const auto& line : pc.messages())
            if (line.find("12件　送信しました") != std::string::npos)
                return true;
        return false;
    }, std::chrono::seconds(40)))
        << (pc.messages().empty() ? "" : pc.messages().back());
    endProgram(pid);
    EXPECT_EQ(foundation::AutoSendStateFiles(pc.local()).SP_AutoSendIsRunning(), 0);
}

} // namespace
} // namespace tmv::test
