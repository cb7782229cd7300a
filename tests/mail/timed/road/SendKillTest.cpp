// The senders killed with SIGKILL at random moments, as real processes
// against a real SMTP peer: a new run repeats at most the one message whose
// answer was in flight, loses none, and leaves the history rows, the customer
// counters and the mail row exact. Also: a second sender of the same mail on
// another PC, and the timed send after its sender died.
#include "extraction/KeyFile.h"
#include "foundation/AutoSendState.h"
#include "foundation/Chaining.h"
#include "foundation/Clock.h"
#include "foundation/HandOver.h"
#include "foundation/SendSchedule.h"
#include "foundation/SharedListFile.h"
#include "launcher/WorkDbBuild.h"
#include "mail/prepare/MailBody.h"
#include "mail/prepare/MailMaster.h"
#include "mail/send/MailSendCore.h"
#include "mail/send/SendJournal.h"
#include "mail/send/SendLog.h"
#include "menus/SendStatus.h"
#include "platform/db/Database.h"
#include "settings/ShopMaster.h"
#include "tests/launcher/Fixture.h"
#include "tests/mail/timed/road/SendRoad.h"
#include "tests/support/SmtpPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tmv::test {
namespace {

using sendroad::lowPort;
using sendroad::member;

constexpr int kCustomers = 240;
constexpr int kKills = 6;

// Messages the peer has taken so far (the files it writes before it answers).
int taken(const SmtpPeer& peer) {
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(peer.folder(), ec))
        if (e.path().extension() == ".eml")
            ++n;
    return n;
}

void killNow(int pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

class SendKillTest : public ::testing::Test {
protected:
    void SetUp() override {
        const unsigned seed = std::random_device{}();
        rng.seed(seed);
        std::printf("kill seed %u\n", seed);
        pc.writeLogin("taro", "1");
        const fs::path master = pc.system() / "DATA" / "TMV_MST.MDB";
        ASSERT_TRUE(launcher::createWorkDb(pc.local() / "TMV_TRN.MDB", master).ok);
        for (const char* d : {"ELHB", "ELDT", "ELOG"})
            fs::create_directories(pc.system() / d);
        db = db::Database::open(master);
        sendroad::addChosenCustomers(db, pc.system(), kCustomers,
                                     [](int i) { return "c" + member(i) + "@example.jp"; });
        sendroad::addMailRow(db, pc.system(), "00007", "冬のご案内", {"★A★様", "本文です。"});
    }
    void TearDown() override { sendroad::endSendersAndClock(pc); }
    // Starts the program, waits until the peer has taken a few more messages
    // (a random number, as the run goes) and kills it.
    void startAndKill(const std::function<int()>& start, const SmtpPeer& peer) {
        const int before = taken(peer);
        const std::size_t summaries = summariesShown();
        const int pid = start();
        ASSERT_GT(pid, 0);
        const int more = std::uniform_int_distribution<int>(1, 45)(rng);
        waitFor([&] { return taken(peer) >= before + more || !running(pid) || summariesShown() > summaries; },
                std::chrono::seconds(20));
        killNow(pid);
    }
    // The summaries of finished runs the sending program has shown so far.
    std::size_t summariesShown() const {
        std::size_t n = 0;
        for (const auto& line : pc.messages())
            if (line.find("件　送信しました") != std::string::npos ||
                line.find("条件にあてはまるデータはありませんでした") != std::string::npos)
                ++n;
        return n;
    }
    std::int64_t count(const std::string& sql) {
        const auto v = db.scalar(sql);
        return v && std::holds_alternative<std::int64_t>(*v) ? std::get<std::int64_t>(*v) : -1;
    }
    // Every customer reached, at most one message repeated per kill, and the
    // records exact.
    void expectEveryCustomerOnceRecordedExactly(const SmtpPeer& peer, int kills) {
        std::map<std::string, int> got;
        for (const auto& m : peer.messages())
            ++got[m.envelopeTo];
        int repeated = 0;
        for (int i = 1; i <= kCustomers; ++i) {
            const int n = got["c" + member(i) + "@example.jp"];
            EXPECT_GE(n, 1) << member(i) << " never got the mail";
            repeated += n > 1 ? n - 1 : 0;
        }
        std::printf("%d messages for %d customers, %d repeated after %d kills\n", static_cast<int>(peer.messages().size()),
                    kCustomers, repeated, kills);
        EXPECT_LE(repeated, kills) << "repeated messages";
        EXPECT_EQ(got.size(), static_cast<std::size_t>(kCustomers));
        EXPECT_EQ(count("SELECT COUNT(*) FROM \"MC_お客様メール履歴\" WHERE MCEmlBan = '00007' AND MCPrnYMD <> ''"),
                  kCustomers);
        EXPECT_EQ(count("SELECT COUNT(*) FROM \"M1_お客様マスタ\" WHERE M1SakEka = 1"), kCustomers);
        EXPECT_EQ(count("SELECT M6PrnKaz FROM \"M6_メールマスタ\" WHERE M6EmlBan = '00007'"), kCustomers);
        EXPECT_TRUE(journalsLeft({pc.local(), pc.system() / "ELDT"}).empty());
        // Every customer's message has its line in the send log.
        std::map<std::string, int> logged;
        for (const fs::path& file : fs::directory_iterator(pc.system() / "ELOG"))
            if (file.filename().string().rfind("ELG", 0) == 0)
                for (const std::string& line : mail::readMonthLog(file).lines)
                    if (line.find("ST-OK") != std::string::npos)
                        ++logged[line.substr(line.rfind(',') + 1)];
        for (int i = 1; i <= kCustomers; ++i)
            EXPECT_GE(logged["c" + member(i) + "@example.jp"], 1) << member(i) << " has no log line";
    }

    // PC B: another home on the same system folder, logged in, its work
    // database made, its sending program set to send mail 00007 to everyone
    // not yet sent. Answers its home.
    fs::path secondPc() {
        const fs::path homeB = pc.home() / "pcb";
        const fs::path localB = homeB / "TMV" / "LOCAL";
        fs::create_directories(localB);
        fs::create_directories(homeB / "TMV" / "INI");
        fs::copy_file(pc.home() / "TMV" / "INI" / "場所TMV.QXS", homeB / "TMV" / "INI" / "場所TMV.QXS");
        fs::copy_file(pc.local() / "F0SysCmTMV.ID", localB / "F0SysCmTMV.ID");
        EXPECT_TRUE(launcher::createWorkDb(localB / "TMV_TRN.MDB", pc.system() / "DATA" / "TMV_MST.MDB").ok);
        EXPECT_EQ(sendroad::writeSendToRestPrm(localB / "TMVL020.PRM"), "");
        return homeB;
    }
    fs::path timedScheduleFile() const { return pc.system() / "DATA" / "MJIKANSOU.SYS"; }
    // One timed entry of mail 00007 (60 customers a batch, a batch a clock
    // minute) dispatched by this PC's scheduler, whose tray sender is killed
    // once 30 customers are mailed. False (with a failure) when it went
    // otherwise.
    bool killTimedSenderMidway(const SmtpPeer& peer) {
        sendroad::addShop(db, peer.port());
        pc.addProgram("TMVL040");
        pc.addProgram("TMVL200");
        pc.addStandIn("TMVM010");
        sendroad::setProgramClock("2026/12/15 09:00:00", 300);
        writeFile(timedScheduleFile(),
                  foundation::encodeListLines({"2,1,0001,2026/12/15,08:30,00007,5,60,1,冬のご案内,x"}));
        foundation::AutoSendStateFiles(pc.local()).SP_ChainStatusSet("MTI");
        const int scheduler = startDetached(pc.programs() / "TMVL040", {});
        int sender = 0;
        const bool midway =
            scheduler > 0 &&
            waitFor([&] { return (sender = runningProgram(pc.programs() / "TMVL200")) > 0 && taken(peer) >= 30; },
                    std::chrono::seconds(30));
        EXPECT_TRUE(midway) << taken(peer);
        if (!midway)
            return false;
        ::kill(sender, SIGKILL);
        const bool gone = waitFor([&] { return !running(sender); });
        EXPECT_TRUE(gone);
        ::waitpid(scheduler, nullptr, WNOHANG);
        return gone;
    }
    // Starts a program of the program folder as the user of `home` (its
    // messages into home/messages.txt).
    int startOn(const fs::path& home, const std::string& code) {
        const std::string homeA = std::getenv("HOME");
        setenv("HOME", home.c_str(), 1);
        setenv("TMV_TEST_MESSAGES", (home / "messages.txt").c_str(), 1);
        const int pid = startDetached(pc.programs() / code, {});
        setenv("HOME", homeA.c_str(), 1);
        setenv("TMV_TEST_MESSAGES", pc.messagesFile().c_str(), 1);
        return pid;
    }
    // The summaries of finished runs shown on a PC so far.
    static std::size_t summariesIn(const fs::path& messages) {
        std::size_t n = 0;
        for (const auto& line : fileLines(messages))
            if (line.find("件　送信しました") != std::string::npos ||
                line.find("条件にあてはまるデータはありませんでした") != std::string::npos)
                ++n;
        return n;
    }
    // The journal files left anywhere a sender may write one.
    std::vector<fs::path> journalsLeft(const std::vector<fs::path>& folders) const {
        std::vector<fs::path> left;
        for (const fs::path& folder : folders)
            for (const auto& e : fs::directory_iterator(folder))
                if (e.path().extension() == ".JNL")
                    left.push_back(e.path());
        return left;
    }

    InstalledHome pc;
    db::Database db;
    std::mt19937 rng;
};

TEST_F(SendKillTest, TheSendingProgramKilledAtRandomReachesEveryCustomerOnce) {
    SmtpPeer peer(lowPort());
    ASSERT_TRUE(peer.started());
    sendroad::addShop(db, peer.port());
    pc.addExecutable(fs::path(TMV_MAILSEND_TOOLS_DIR) / "tmv_mailsend_driver", "TMVL020");
    ASSERT_EQ(sendroad::writeSendToRestPrm(pc.local() / "TMVL020.PRM"), "");
    setenv("TMV_DRIVE_TMVL020", "key:F12", 1);
    auto start = [&] {
        foundation::writeMenuDat(pc.local().string() + "/", "TMVM010");
        return startDetached(pc.programs() / "TMVL020", {});
    };
    for (int k = 0; k < kKills; ++k)
        startAndKill(start, peer);
    // The last run goes to its end: the summary says what it sent.
    const std::size_t summaries = summariesShown();
    const int pid = start();
    ASSERT_TRUE(waitFor([&] { return summariesShown() > summaries; }, std::chrono::seconds(30)));
    endProgram(pid);
    expectEveryCustomerOnceRecordedExactly(peer, kKills);
}

// PC A's sending program killed at random moments, PC B's sending program on
// the same system folder taking over, in turns: the journal of a dead run is
// where the next sender of any PC finds it.
TEST_F(SendKillTest, APCTakingOverASendKilledOnAnotherPCRepeatsAtMostTheMessageInFlight) {
    SmtpPeer peer(lowPort());
    ASSERT_TRUE(peer.started());
    sendroad::addShop(db, peer.port());
    pc.addExecutable(fs::path(TMV_MAILSEND_TOOLS_DIR) / "tmv_mailsend_driver", "TMVL020");
    ASSERT_EQ(sendroad::writeSendToRestPrm(pc.local() / "TMVL020.PRM"), "");
    const fs::path homeB = secondPc();
    setenv("TMV_DRIVE_TMVL020", "key:F12", 1);
    const fs::path homes[2] = {pc.home(), homeB};
    int kills = 0;
    for (int k = 0; k < kKills; ++k) {
        const fs::path& home = homes[k % 2];
        foundation::writeMenuDat((home / "TMV" / "LOCAL").string() + "/", "TMVM010");
        const int before = taken(peer);
        const std::size_t summaries = summariesIn(home / "messages.txt");
        const int pid = startOn(home, "TMVL020");
        ASSERT_GT(pid, 0);
        const int more = std::uniform_int_distribution<int>(1, 45)(rng);
        waitFor([&] { return taken(peer) >= before + more || !running(pid) || summariesIn(home / "messages.txt") > summaries; },
                std::chrono::seconds(20));
        killNow(pid);
        ++kills;
        std::printf("kill %d on PC %c after %d messages\n", kills, k % 2 ? 'B' : 'A', taken(peer));
    }
    // PC B sends the rest to its end.
    foundation::writeMenuDat((homeB / "TMV" / "LOCAL").string() + "/", "TMVM010");
    const std::size_t summaries = summariesIn(homeB / "messages.txt");
    const int pid = startOn(homeB, "TMVL020");
    ASSERT_TRUE(waitFor([&] { return summariesIn(homeB / "messages.txt") > summaries; }, std::chrono::seconds(30)));
    endProgram(pid);
    expectEveryCustomerOnceRecordedExactly(peer, kills);
    EXPECT_TRUE(journalsLeft({homeB / "TMV" / "LOCAL"}).empty());
}

TEST_F(SendKillTest, TheTraySenderKilledAtRandomReachesEveryCustomerOnce) {
    SmtpPeer peer(lowPort());
    ASSERT_TRUE(peer.started());
    sendroad::addShop(db, peer.port());
    pc.addProgram("TMVL200");
    pc.addStandIn("TMVL020");
    // 40 customers a batch, a batch a minute; a clock minute is a tenth of a second.
    sendroad::setProgramClock("2026/12/15 09:00:00", 600);
    foundation::HandOverRec job = sendroad::trayJob("40", "1");
    job.slot[20] = "冬のご案内";
    job.slot[22] = "本店";
    ASSERT_EQ(foundation::writeHandOverFile(pc.local() / "Fctykn1.SYS", job.slot), foundation::HandOverIo::Ok);
    auto start = [&] { return startDetached(pc.programs() / "TMVL200", {}); };
    for (int k = 0; k < kKills; ++k)
        startAndKill(start, peer);
    EXPECT_EQ(runAndWait(pc.programs() / "TMVL200", {}, std::chrono::seconds(40)), 0);
    expectEveryCustomerOnceRecordedExactly(peer, kKills);
    EXPECT_EQ(foundation::AutoSendStateFiles(pc.local()).SP_AutoSendIsRunning(), 0);
}

TEST_F(SendKillTest, ATimedSendWhoseSenderDiedIsSentOnByTheNextScheduler) {
    SmtpPeer peer(lowPort());
    ASSERT_TRUE(peer.started());
    ASSERT_TRUE(killTimedSenderMidway(peer));
    const fs::path scheduleFile = timedScheduleFile();
    foundation::AutoSendStateFiles state(pc.local());
    const int before = taken(peer);
    ASSERT_LT(before, kCustomers);
    EXPECT_EQ(state.SP_AutoSendIsRunning(), 1);
    EXPECT_EQ(foundation::decodeListLines(readFile(scheduleFile))[0].substr(0, 2), "3,");
    // The next scheduler (the manager's F12 starts one) notices the dead
    // sender, clears its mark and sends the entry on.
    const int next = startDetached(pc.programs() / "TMVL040", {});
    ASSERT_GT(next, 0);
    ASSERT_TRUE(waitFor(
        [&] {
            return taken(peer) >= kCustomers && !runningProgram(pc.programs() / "TMVL200") &&
                   !runningProgram(pc.programs() / "TMVL040");
        },
        std::chrono::seconds(45)))
        << taken(peer);
    ::waitpid(next, nullptr, WNOHANG);
    expectEveryCustomerOnceRecordedExactly(peer, 1);
    EXPECT_EQ(foundation::decodeListLines(readFile(scheduleFile))[0].substr(0, 2), "4,");
    EXPECT_EQ(state.SP_AutoSendIsRunning(), 0);
    EXPECT_EQ(state.SP_ChainStatusGet(), "NRN");
}

// PC A's tray sender of a timed entry is killed in the middle of its run.
// PC A's scheduler does not run again; PC B's scheduler, on the same system
// folder, finds the entry dispatched with nobody holding its mail's claim and
// sends it on. The entry ends as what happened (sent), every customer is
// mailed once, and PC A's menu shows no sending for the mark its dead sender
// left.
TEST_F(SendKillTest, ATimedSendKilledOnOnePCIsSentOnByAnotherPCsScheduler) {
    SmtpPeer peer(lowPort());
    ASSERT_TRUE(peer.started());
    ASSERT_TRUE(killTimedSenderMidway(peer));
    const fs::path scheduleFile = timedScheduleFile();
    foundation::AutoSendStateFiles stateA(pc.local());
    ASSERT_LT(taken(peer), kCustomers);
    ASSERT_EQ(stateA.SP_AutoSendIsRunning(), 1);
    EXPECT_NE(menus::sendStatus(pc.local(), scheduleFile).jsCaption.value_or(""), "時刻指定送信にてメール送信中")
        << "nobody sends";

    const fs::path homeB = secondPc();
    foundation::AutoSendStateFiles stateB(homeB / "TMV" / "LOCAL");
    stateB.SP_ChainStatusSet("MTI");
    setenv("TMV_TEST_DEAD_SENDER_GRACE_S", "2", 1);
    const int schedulerB = startOn(homeB, "TMVL040");
    unsetenv("TMV_TEST_DEAD_SENDER_GRACE_S");
    ASSERT_GT(schedulerB, 0);
    // Done once PC B's chain has stopped by itself (its scheduler's last step).
    ASSERT_TRUE(waitFor(
        [&] {
            return taken(peer) >= kCustomers && stateB.SP_ChainStatusGet() == "NRN" &&
                   !runningProgram(pc.programs() / "TMVL200") && !runningProgram(pc.programs() / "TMVL040");
        },
        std::chrono::seconds(60)))
        << taken(peer) << " " << stateB.SP_ChainStatusGet();
    ::waitpid(schedulerB, nullptr, WNOHANG);
    expectEveryCustomerOnceRecordedExactly(peer, 1);
    const std::vector<std::string> f =
        foundation::scheduleFields(foundation::decodeListLines(readFile(scheduleFile))[0]);
    EXPECT_EQ(f[0], "4");
    EXPECT_EQ(f[10].rfind("送信完了", 0), 0u) << f[10];
    EXPECT_EQ(stateB.SP_AutoSendIsRunning(), 0);
    EXPECT_EQ(stateB.SP_ChainStatusGet(), "NRN");
    EXPECT_NE(menus::sendStatus(pc.local(), scheduleFile).jsCaption.value_or(""), "時刻指定送信にてメール送信中");
}

TEST_F(SendKillTest, ASecondPCSendingTheSameMailIsToldWhichPCSendsItAndChangesNothing) {
    SmtpPeer peer(lowPort());
    ASSERT_TRUE(peer.started());
    sendroad::addShop(db, peer.port());
    pc.addProgram("TMVL200");
    pc.addExecutable(fs::path(TMV_MAILSEND_TOOLS_DIR) / "tmv_mailsend_driver", "TMVL020");
    // PC A: the tray sender, 5 customers and then an hour's wait.
    sendroad::setProgramClock("2026/12/15 09:00:00", 60);
    const foundation::HandOverRec job = sendroad::trayJob("5", "60");
    ASSERT_EQ(foundation::writeHandOverFile(pc.local() / "Fctykn1.SYS", job.slot), foundation::HandOverIo::Ok);
    const int traySender = startDetached(pc.programs() / "TMVL200", {});
    ASSERT_GT(traySender, 0);
    ASSERT_TRUE(waitFor([&] { return taken(peer) == 5; }));

    // PC B: another home on the same system folder, its sending program on the same mail.
    const fs::path homeB = secondPc();
    foundation::writeMenuDat((homeB / "TMV" / "LOCAL").string() + "/", "TMVM010");
    setenv("TMV_DRIVE_TMVL020", "key:F12", 1);
    const int pcB = startOn(homeB, "TMVL020");
    ASSERT_GT(pcB, 0);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const std::string told = std::string("メール番号 00007 は、ＰＣ「") + host + "」で送信中です。";
    ASSERT_TRUE(waitFor([&] {
        for (const auto& line : fileLines(homeB / "messages.txt"))
            if (line.find(told) != std::string::npos)
                return true;
        return false;
    })) << (fileLines(homeB / "messages.txt").empty() ? "" : fileLines(homeB / "messages.txt").back());
    endProgram(pcB);
    EXPECT_EQ(taken(peer), 5);
    EXPECT_EQ(count("SELECT COUNT(*) FROM \"MC_お客様メール履歴\" WHERE MCEmlBan = '00007'"), 5);
    EXPECT_EQ(count("SELECT M6PrnKaz FROM \"M6_メールマスタ\" WHERE M6EmlBan = '00007'"), 5);
    EXPECT_TRUE(running(traySender)); // PC A sends on
    endProgram(traySender);
}

} // namespace
} // namespace tmv::test
