// The timed-send chain as real processes in a temporary HOME, on a fast
// clock: the manager (script-driven) arms the chain, the real scheduler
// starts the real tray sender when the entry falls due, the sender sends in
// batches to a loopback SMTP peer and hands its end state back to a new
// scheduler; the main menu's status labels are read on the way.
#include "extraction/KeyFile.h"
#include "foundation/AutoSendState.h"
#include "foundation/Clock.h"
#include "foundation/HandOver.h"
#include "foundation/SendSchedule.h"
#include "foundation/SharedListFile.h"
#include "launcher/WorkDbBuild.h"
#include "mail/prepare/MailBody.h"
#include "mail/prepare/MailMaster.h"
#include "mail/send/MailSend.h"
#include "mail/send/SendLock.h"
#include "mail/send/SendLog.h"
#include "mail/timed/Scheduler.h"
#include "menus/SendStatus.h"
#include "platform/db/Database.h"
#include "settings/ShopMaster.h"
#include "tests/launcher/Fixture.h"
#include "tests/mail/timed/road/SendRoad.h"
#include "tests/support/SmtpPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

namespace tmv::test {
namespace {

using foundation::AutoSendStateFiles;
using sendroad::lowPort;
using sendroad::member;

class TimedRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc.writeLogin("taro", "1");
        for (const char* code : {"TMVL040", "TMVL200"})
            pc.addProgram(code);
        for (const char* code : {"TMVM010", "TMVL020"})
            pc.addStandIn(code);
        pc.addExecutable(fs::path(TMV_TIMED_TOOLS_DIR) / "tmv_timed_driver", "TMVL030");
        const fs::path master = pc.system() / "DATA" / "TMV_MST.MDB";
        ASSERT_TRUE(launcher::createWorkDb(pc.local() / "TMV_TRN.MDB", master).ok);
        for (const char* d : {"ELHB", "ELDT", "ELOG"})
            fs::create_directories(pc.system() / d);
        db = db::Database::open(master);
        for (int i = 1; i <= 5; ++i)
            db.execute("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ, M1EmaAdr, M1MisBan, M1KikBan)"
                       " VALUES (?, ?, ?, '0001', '01')",
                       {member(i), "客" + std::to_string(i), "c" + std::to_string(i) + "@example.jp"});
        addMail("00007", "冬のご案内", {"★A★様", "本文です。"});
    }
    void TearDown() override {
        for (const char* name : {"TMV_TEST_CLOCK_START", "TMV_TEST_CLOCK_ANCHOR", "TMV_TEST_CLOCK_SPEED",
                                 "TMV_TEST_CLOCK_ANCHOR_FILE", "TMV_DRIVE_TMVL030", "TMV_DRIVE_TMVL200", "TMV_TEST_ANSWERS"})
            unsetenv(name);
        for (const char* code : {"TMVL030", "TMVL040", "TMVL200"})
            while (int pid = lockedBy(code))
                endProgram(pid);
    }
    int lockedBy(const char* code) {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::error_code ec;
            if (fs::read_symlink(entry.path() / "exe", ec) == pc.programs() / code && running(std::stoi(name)))
                return std::stoi(name);
        }
        return 0;
    }
    void addMail(const std::string& number, const std::string& subject, const std::vector<std::string>& body) {
        sendroad::addMailRow(db, pc.system(), number, subject, body);
        extraction::ExtractKeyFileWriter writer([] { return std::string("20261201000000"); });
        for (int i = 1; i <= 5; ++i)
            writer.add(member(i));
        writer.save(pc.system() / "ELDT" / ("EM" + number + ".DAT"));
    }
    void addShop(int port) { sendroad::addShop(db, port); }
    fs::path scheduleFile() const { return pc.system() / "DATA" / "MJIKANSOU.SYS"; }
    void writeSchedule(const std::vector<std::string>& lines) {
        writeFile(scheduleFile(), foundation::encodeListLines(lines));
    }
    std::vector<std::string> schedule() { return foundation::decodeListLines(readFile(scheduleFile())); }
    AutoSendStateFiles state() { return AutoSendStateFiles(pc.local()); }
    // The manager started from the sending program, F12 pressed.
    void applyInManager() {
        foundation::writeMenuDat(pc.local().string() + "/", "TMVL020");
        setenv("TMV_DRIVE_TMVL030", "click:cmdF12", 1);
        const int pid = startDetached(pc.programs() / "TMVL030", {});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(waitFor([&] {
            for (const auto& l : pc.standInLines())
                if (l.rfind("TMVM010", 0) == 0)
                    return true;
            return false;
        })) << (pc.messages().empty() ? "" : pc.messages().back());
    }
    bool chainIdle(std::chrono::seconds limit = std::chrono::seconds(40)) {
        return waitFor([&] { return !lockedBy("TMVL040") && !lockedBy("TMVL200") && state().SP_AutoSendIsRunning() == 0 &&
                                    (state().SP_ChainStatusGet() == "NRN"); },
                       limit);
    }
    std::string logs() {
        std::string all;
        std::set<fs::path> files;
        for (const auto& e : fs::directory_iterator(pc.system() / "ELOG"))
            if (e.path().filename().string().rfind("ELG", 0) == 0)
                files.insert(e.path());
        for (const auto& f : files)
            for (const auto& line : mail::readMonthLog(f).lines)
                all += f.filename().string() + ":" + line + "\n";
        return all;
    }
    std::string historyDate(const std::string& m) {
        const auto v = db.scalar("SELECT MCPrnYMD FROM \"MC_お客様メール履歴\" WHERE MCEmlBan = '00007' AND MCKaiBan = ?",
                                 {m});
        return v ? std::get<std::string>(*v) : "none";
    }

    InstalledHome pc;
    db::Database db;
};

TEST_F(TimedRoadTest, AScheduledMailIsSentInBatchesAtItsTimeAcrossTheMonthEnd) {
    // The first message of the second batch waits at the peer while the menu
    // is looked at: the sender is then in the middle of its run.
    SmtpPeerOptions options = lowPort();
    options.holdDataAt = 3;
    SmtpPeer peer(options);
    ASSERT_TRUE(peer.started());
    addShop(peer.port());
    // One clock minute is a real second: batches of 2 every minute. The clock
    // stands at 23:55:30 until the manager has armed the chain and the menu
    // shows it waiting, however long the programs take to start.
    const fs::path anchor = pc.home() / "clock-anchor";
    sendroad::holdProgramClock("2026/12/31 23:55:30", 60, anchor);
    writeSchedule({"2,1,0001,2026/12/31,23:59,00007,5,2,1,冬のご案内,送信実行指定待ち 2026/12/20 10:00",
                   "4,2,0001,2026/12/01,10:00,00009,5,2,1,済み,送信完了2026/12/01 10:10"});
    applyInManager();
    std::set<std::string> captions;
    const auto snapshot = [&] {
        const auto view = menus::sendStatus(pc.local(), scheduleFile());
        if (view.jsVisible && view.jsCaption)
            captions.insert(*view.jsCaption);
        if (view.erVisible)
            captions.insert(view.erCaption);
    };
    ASSERT_TRUE(waitFor([&] {
        snapshot();
        return lockedBy("TMVL040") && captions.count("時刻指定送信処理待ち中") &&
               captions.count("次回送信予定:2026/12/31 23:59");
    })) << logs();
    EXPECT_EQ(schedule()[0].substr(0, 2), "2,");
    sendroad::releaseProgramClock(anchor);
    ASSERT_TRUE(waitFor([&] { return peer.holding(); })) << logs();
    snapshot();
    EXPECT_EQ(schedule()[0].substr(0, 2), "3,");
    peer.release();
    ASSERT_TRUE(waitFor([&] {
        snapshot();
        return peer.messages().size() == 5 && !lockedBy("TMVL200") && !lockedBy("TMVL040");
    }, std::chrono::seconds(40))) << logs() << (pc.messages().empty() ? "" : pc.messages().back());
    EXPECT_TRUE(captions.count("時刻指定送信処理待ち中"));
    EXPECT_TRUE(captions.count("時刻指定送信にてメール送信中"));
    EXPECT_TRUE(captions.count("次回送信予定:2026/12/31 23:59"));
    EXPECT_EQ(state().SP_ChainStatusGet(), "NRN"); // nothing left to wait for
    EXPECT_EQ(state().SP_AutoSendIsRunning(), 0);
    const auto f = foundation::scheduleFields(schedule()[0]);
    EXPECT_EQ(f[0], "4");
    EXPECT_EQ(f[10].rfind("送信完了2027/01/01 ", 0), 0u) << f[10];
    std::set<std::string> to;
    for (const auto& m : peer.messages())
        to.insert(m.envelopeTo);
    EXPECT_EQ(to.size(), 5u);
    EXPECT_EQ(historyDate("0000005"), "20270101");
    const std::string log = logs();
    // Which month the first lines fall in depends on how fast the programs
    // start; the last batches and the end are always in January.
    EXPECT_NE(log.find("　条　　　件：指定時刻送信の起動"), std::string::npos) << log;
    EXPECT_NE(log.find("　条　　　件：自動送信  2件づつ1分毎に送信"), std::string::npos) << log;
    EXPECT_NE(log.find("ELG202701.TXT:終了状態：正常終了"), std::string::npos) << log;
    EXPECT_NE(log.find("ELG202701.TXT:　差　出　人：正常終了"), std::string::npos) << log;
    EXPECT_EQ(pc.messages(), std::vector<std::string>{});
}

TEST_F(TimedRoadTest, LineErrorsAreRetriedTenTimesThenTheChainStops) {
    addShop(9); // nobody listens on port 9 of the loopback
    sendroad::setProgramClock("2026/12/15 09:00:00", 1200);
    writeSchedule({"2,1,0001,2026/12/15,09:00,00007,5,2,1,冬のご案内,x"});
    state().SP_ChainStatusSet("MTI");
    const int pid = startDetached(pc.programs() / "TMVL040", {});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(chainIdle(std::chrono::seconds(60))) << logs();
    EXPECT_EQ(state().retryCount(), 11) << logs();
    const auto f = foundation::scheduleFields(schedule()[0]);
    EXPECT_EQ(f[0], "2");
    EXPECT_EQ(f[10].rfind("回線エラーで全処理中断(10回再試行後) ", 0), 0u) << f[10];
    const std::string log = logs();
    std::size_t starts = 0;
    for (std::size_t at = 0; (at = log.find("終了状態：接続エラー", at)) != std::string::npos; ++at)
        ++starts;
    EXPECT_EQ(starts, 11u);
    EXPECT_EQ(pc.messages(), std::vector<std::string>{});
}

TEST_F(TimedRoadTest, ATimedStartThatFailsStopsTheChainWithTheEntryRequestedAgain) {
    SmtpPeer peer(lowPort());
    addShop(peer.port());
    addMail("00008", "本文なし", {});
    sendroad::setProgramClock("2026/12/15 09:00:00", 600);
    writeSchedule({"2,1,0001,2026/12/15,08:30,00008,5,2,1,本文なし,x"});
    state().SP_ChainStatusSet("MTI");
    startDetached(pc.programs() / "TMVL040", {});
    ASSERT_TRUE(chainIdle()) << logs();
    EXPECT_EQ(schedule()[0].substr(0, 2), "2,");
    EXPECT_NE(logs().find("　差　出　人：メール番号の情報にエラーがあります"), std::string::npos) << logs();
    EXPECT_TRUE(pc.standInLines().empty()); // the sending program is not started
    EXPECT_TRUE(peer.messages().empty());
}

// The mail of a due entry is being sent elsewhere (a user's TMVL020, another
// PC's tray sender: its claim is held). The chain does not stop: the entry
// waits requested with a note that says so, and goes out, to every customer
// once, as soon as that send has ended.
TEST_F(TimedRoadTest, ADueEntryWhoseMailIsBusyElsewhereWaitsAndGoesOutAfterwards) {
    SmtpPeer peer(lowPort());
    addShop(peer.port());
    sendroad::setProgramClock("2026/12/15 09:00:00", 600);
    writeSchedule({"2,1,0001,2026/12/15,08:30,00007,5,2,1,冬のご案内,x"});
    state().SP_ChainStatusSet("MTI");
    std::string refusal;
    auto elsewhere = mail::MailSendLock::acquire(pc.system() / "ELDT", "00007", "TMVL020", refusal);
    ASSERT_TRUE(elsewhere) << refusal;
    startDetached(pc.programs() / "TMVL040", {});
    ASSERT_TRUE(waitFor([&] {
        return foundation::scheduleFields(schedule()[0])[10].rfind(std::string(mail::kBusyMailNote), 0) == 0;
    })) << logs();
    EXPECT_EQ(schedule()[0].substr(0, 2), "2,");
    EXPECT_EQ(state().SP_ChainStatusGet(), "MTI");
    EXPECT_NE(lockedBy("TMVL040"), 0) << "the scheduler waits on";
    EXPECT_EQ(lockedBy("TMVL200"), 0);
    elsewhere.reset(); // that send has ended
    ASSERT_TRUE(chainIdle(std::chrono::seconds(60))) << logs();
    EXPECT_EQ(schedule()[0].substr(0, 2), "4,");
    EXPECT_EQ(foundation::scheduleFields(schedule()[0])[10].rfind("送信完了", 0), 0u);
    EXPECT_EQ(peer.messages().size(), 5u);
}

// The tray sender of a dispatched entry finds the mail claimed meanwhile: it
// sends nothing, puts its entry back with the note, leaves the chain waiting
// and starts the scheduler again, which sends the entry once the mail is free.
TEST_F(TimedRoadTest, ATraySenderRefusedByABusyMailPutsItsEntryBackAndTheChainGoesOn) {
    SmtpPeer peer(lowPort());
    addShop(peer.port());
    sendroad::setProgramClock("2026/12/15 09:00:00", 600);
    writeSchedule({"3,1,0001,2026/12/15,08:30,00007,5,2,1,冬のご案内,実行投入2026/12/15 08:30"});
    state().SP_ChainStatusSet("MTI");
    foundation::HandOverRec job = sendroad::trayJob("2", "1");
    job.slot[23] = "1";
    job.slot[24] = "1";
    ASSERT_EQ(foundation::writeHandOverFile(pc.local() / "Fctykn1.SYS", job.slot), foundation::HandOverIo::Ok);
    std::string refusal;
    auto elsewhere = mail::MailSendLock::acquire(pc.system() / "ELDT", "00007", "TMVL020", refusal);
    ASSERT_TRUE(elsewhere) << refusal;
    EXPECT_EQ(runAndWait(pc.programs() / "TMVL200", {}, std::chrono::seconds(30)), 0);
    EXPECT_EQ(schedule()[0].substr(0, 2), "2,");
    EXPECT_EQ(foundation::scheduleFields(schedule()[0])[10].rfind(std::string(mail::kBusyMailNote), 0), 0u);
    EXPECT_EQ(state().SP_ChainStatusGet(), "MTI");
    EXPECT_EQ(state().SP_AutoSendIsRunning(), 0);
    EXPECT_TRUE(peer.messages().empty());
    elsewhere.reset();
    ASSERT_TRUE(chainIdle(std::chrono::seconds(60))) << logs();
    EXPECT_EQ(schedule()[0].substr(0, 2), "4,");
    EXPECT_EQ(peer.messages().size(), 5u);
}

TEST_F(TimedRoadTest, EndStatesOfTheSenderCloseTheEntryAsTheyShould) {
    SmtpPeer peer(lowPort());
    addShop(peer.port());
    // Every customer has the mail already: "DNS".
    for (int i = 1; i <= 5; ++i)
        db.execute("INSERT INTO \"MC_お客様メール履歴\" (MCEmlBan, MCKaiBan, MCPrnYMD) VALUES ('00007', ?, '20261201')",
                   {member(i)});
    sendroad::setProgramClock("2026/12/15 09:00:00", 600);
    writeSchedule({"2,1,0001,2026/12/15,08:30,00007,5,2,1,冬のご案内,x"});
    state().SP_ChainStatusSet("MTI");
    startDetached(pc.programs() / "TMVL040", {});
    ASSERT_TRUE(chainIdle()) << logs();
    EXPECT_EQ(foundation::scheduleFields(schedule()[0])[10].rfind("データが１件もなかった", 0), 0u);
    EXPECT_EQ(schedule()[0].substr(0, 2), "4,");
    EXPECT_NE(logs().find("終了状態：送信データなし"), std::string::npos);
    EXPECT_TRUE(peer.messages().empty());
}

TEST_F(TimedRoadTest, TheSendersWindowStopsTheRunAndASecondSenderIsTurnedAway) {
    SmtpPeer peer(lowPort());
    addShop(peer.port());
    // Batches of one every 60 minutes: the run waits after its first message.
    sendroad::setProgramClock("2026/12/15 09:00:00", 60);
    writeSchedule({"2,1,0001,2026/12/15,08:30,00007,5,1,60,冬のご案内,x"});
    state().SP_ChainStatusSet("MTI");
    pc.addExecutable(fs::path(TMV_TIMED_TOOLS_DIR) / "tmv_timed_driver", "TMVL200");
    // The first sender's end button is clicked once the second sender has
    // been turned away, however long that took.
    const fs::path turnedAway = pc.home() / "second-sender-done";
    setenv("TMV_DRIVE_TMVL200", ("until:" + turnedAway.string() + "|click:cmdEnd").c_str(), 1);
    setenv("TMV_TEST_ANSWERS", "OK,OK", 1);
    startDetached(pc.programs() / "TMVL040", {});
    ASSERT_TRUE(waitFor([&] { return peer.messages().size() == 1; })) << logs();
    const fs::path workDb = pc.local() / "TMV_TRNWork.MDB";
    const auto before = fs::last_write_time(workDb);
    // A second sender, started by the sending program while the first waits.
    const foundation::HandOverRec job = sendroad::trayJob("1", "1");
    foundation::writeHandOverFile(pc.local() / "Fctykn1.SYS", job.slot);
    unsetenv("TMV_DRIVE_TMVL200");
    EXPECT_EQ(runAndWait(pc.programs() / "TMVL200", {}), 0);
    ASSERT_FALSE(pc.messages().empty());
    EXPECT_NE(pc.messages()[0].find("送信処理中です。しばらくお待ちください。"), std::string::npos);
    EXPECT_TRUE(fs::exists(workDb));
    EXPECT_EQ(fs::last_write_time(workDb), before);
    EXPECT_EQ(state().SP_AutoSendIsRunning(), 1); // the first run goes on
    { std::ofstream mark(turnedAway); }
    // "処理の終了" confirmed: the entry is requested again and the chain stops.
    ASSERT_TRUE(chainIdle()) << logs();
    EXPECT_EQ(pc.messages().size(), 2u);
    const auto f = foundation::scheduleFields(schedule()[0]);
    EXPECT_EQ(f[0], "2");
    EXPECT_EQ(f[10].rfind("画面からの強制中断 ", 0), 0u) << f[10];
    EXPECT_NE(logs().find("終了状態：画面からの中断指定"), std::string::npos);
    EXPECT_EQ(peer.messages().size(), 1u);
}

TEST_F(TimedRoadTest, AForcedEndWhileTheSenderWaitsEndsItAtItsNextLook) {
    SmtpPeer peer(lowPort());
    addShop(peer.port());
    sendroad::setProgramClock("2026/12/15 09:00:00", 60);
    writeSchedule({"2,1,0001,2026/12/15,08:30,00007,5,1,60,冬のご案内,x"});
    state().SP_ChainStatusSet("MTI");
    startDetached(pc.programs() / "TMVL040", {});
    ASSERT_TRUE(waitFor([&] { return peer.messages().size() == 1; })) << logs();
    EXPECT_EQ(mail::forceEndAutoSend(pc.local(), scheduleFile(), pc.system() / "ELDT"), "");
    // The sender ends at its next look and starts a scheduler, which stops on "NRN".
    ASSERT_TRUE(waitFor([&] { return logs().find("中断で強制終了") != std::string::npos; })) << logs();
    ASSERT_TRUE(chainIdle()) << logs();
    EXPECT_EQ(schedule()[0].substr(0, 2), "2,");
    EXPECT_NE(logs().find("終了状態：正常終了"), std::string::npos);
    EXPECT_NE(logs().find("中断で強制終了"), std::string::npos);
    EXPECT_EQ(peer.messages().size(), 1u);
}

} // namespace
} // namespace tmv::test
