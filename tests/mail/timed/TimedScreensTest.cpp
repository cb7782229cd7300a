// The screens of the timed sending in this process, driven by clicks, keys
// and scripted message answers: the schedule screen and the auto-send windows
// of the mail sending program, the send-schedule manager with its recovery,
// and the tray sender's status window.
#include "extraction/KeyFile.h"
#include "foundation/AutoSendState.h"
#include "foundation/Clock.h"
#include "foundation/OpenDoc.h"
#include "foundation/SendSchedule.h"
#include "foundation/SharedListFile.h"
#include "foundation/TextUtil.h"
#include "mail/prepare/MailBody.h"
#include "mail/prepare/MailMaster.h"
#include "mail/send/MailSend.h"
#include "mail/send/SendLock.h"
#include "mail/timed/AutoSendForm.h"
#include "mail/timed/Manager.h"
#include "platform/records/FileOps.h"
#include "platform/ui/ImDate.h"
#include "platform/ui/ImText.h"
#include "settings/ShopMaster.h"
#include "tests/customers/RegistrationFixture.h"
#include "tests/support/TextFits.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include <sys/stat.h>


#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

namespace tmv::mail {
namespace {

namespace fs = std::filesystem;

void shot(QWidget& window, const char* name) {
    if (const char* dir = std::getenv("TMV_SHOT_DIR")) {
        QApplication::processEvents();
        window.grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
    }
}

void expectFits(QWidget& window) {
    window.show();
    QApplication::processEvents();
    EXPECT_TRUE(test::textFitProblems(&window).isEmpty())
        << window.objectName().toStdString() << ": " << test::textFitProblems(&window).join("; ").toStdString();
}

class TimedScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::setTestClock(foundation::parseClockText("2026/12/15 10:00:00"), 1);
    }
    void TearDown() override {
        manager.reset();
        program.reset();
        foundation::setTestClock(0);
    }
    fs::path scheduleFile() const { return site.paths.SendScheduleFile; }
    void writeSchedule(const std::vector<std::string>& lines) {
        test::writeFile(scheduleFile(), foundation::encodeListLines(lines));
    }
    std::vector<std::string> schedule() { return foundation::decodeListLines(test::readFile(scheduleFile())); }
    foundation::AutoSendStateFiles state() { return foundation::AutoSendStateFiles(site.paths.LocalDir); }
    void startManager() {
        manager = std::make_unique<ScheduleManager>(site.paths.LocalDir, scheduleFile());
        manager->SP_ManagerInitScreen();
        manager->mainForm().show();
        QApplication::processEvents();
    }
    // The manager active, its pending list in the focus for keys.
    FRM_TMVL0301& startManagerOnItsList() {
        startManager();
        FRM_TMVL0301& form = manager->mainForm();
        test::activate(form);
        form.List1->setFocus();
        QApplication::processEvents();
        return form;
    }
    void clickRow(QListWidget* list, int row) {
        list->setCurrentRow(row);
        Q_EMIT list->itemClicked(list->item(row));
        QApplication::processEvents();
    }
    std::vector<std::string> rows(QListWidget* list) {
        std::vector<std::string> out;
        for (int i = 0; i < list->count(); ++i)
            out.push_back(list->item(i)->text().toStdString());
        return out;
    }

    test::Installation site;
    test::Messages messages;
    std::unique_ptr<ScheduleManager> manager;
    std::unique_ptr<MailSend> program;
};

TEST_F(TimedScreensTest, TheManagerListsTheScheduleAndAppliesOnlyEntriesStillWaiting) {
    writeSchedule({"4,1,0001,2026/12/01,10:00,00001,5,5,5,済み,送信完了2026/12/01 10:30",
                   "3,2,0001,2026/12/15,09:00,00002,5,5,5,実行中,実行投入2026/12/15 09:00",
                   "1,3,0001,2026/12/16,09:00,00003,5,50,10,設定,x", "2,4,0001,2026/12/17,09:00,00004,5,5,5,要求,x"});
    startManager();
    FRM_TMVL0301& form = manager->mainForm();
    EXPECT_EQ(form.List2->count(), 2);
    EXPECT_EQ(rows(form.List3), (std::vector<std::string>{foundation::scheduleListRows(
                                    {"3,2,0001,2026/12/15,09:00,00002,5,5,5,実行中,実行投入2026/12/15 09:00"}, 3,
                                    false)[0]}));
    ASSERT_EQ(form.List1->count(), 3);
    EXPECT_EQ(form.List1->item(0)->text().toStdString(), foundation::kScheduleListHeader);
    EXPECT_EQ(form.List1->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(form.List1->item(2)->checkState(), Qt::Checked);
    clickRow(form.List1, 1);
    EXPECT_EQ(form.List1->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(form.lblFrmmemo->text(), QStringLiteral("00003 設定"));
    EXPECT_EQ(form.lblHani->text(), QStringLiteral("5:未送信のものを50件づつ10分毎に自動送信"));
    EXPECT_EQ(form.lblDay->text(), QStringLiteral("2026/12/16 09:00"));
    clickRow(form.List1, 0); // the header stays unticked and changes nothing
    EXPECT_EQ(form.List1->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(form.lblFrmmemo->text(), QStringLiteral("00003 設定"));
    clickRow(form.List1, 2);
    EXPECT_EQ(form.List1->item(2)->checkState(), Qt::Unchecked);
    // Meanwhile the scheduler dispatches entry 4.
    bool taken = false;
    foundation::SendSchedule(scheduleFile()).dispatch(4, taken);
    messages.shown.clear();
    EXPECT_EQ(manager->applyRows(), "RUN");
    // Unticked as it fell due: the user is told it goes out all the same.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.last().rfind("次の予定は、すでに送信を始めていたため止められませんでした。\rメール番号 00004", 0), 0u)
        << messages.last();
    const auto lines = schedule();
    EXPECT_EQ(lines[2], "2,3,0001,2026/12/16,09:00,00003,5,50,10,設定,送信リクエスト中 2026/12/15 10:00");
    EXPECT_EQ(lines[3].substr(0, 2), "3,");
    EXPECT_EQ(state().SP_ChainStatusGet(), "MTI");
    EXPECT_EQ(test::readFile(fs::path(site.paths.LocalDir) / "TMVJDS3.PRM").substr(0, 4), "0   ");
    // The sender has just ended: it restarts the scheduler itself.
    state().SP_ChainStatusSet("END");
    EXPECT_EQ(manager->applyRows(), "OK");
    EXPECT_EQ(state().SP_ChainStatusGet(), "END");
    shot(form, "FRM_TMVL0301");
}

TEST_F(TimedScreensTest, TheManagerRefusesAnEmptyListAndRecoversOneEntry) {
    startManager();
    EXPECT_EQ(rows(manager->mainForm().List1), (std::vector<std::string>{foundation::kScheduleListHeader}));
    EXPECT_EQ(rows(manager->mainForm().List2), (std::vector<std::string>{foundation::kScheduleListHeader}));
    EXPECT_EQ(manager->applyRows(), "NG");
    EXPECT_EQ(messages.last(), "実行するものが１つも選択されていません");

    writeSchedule({"3,1,0001,2026/12/15,09:00,00001,5,5,5,a,x", "3,2,0001,2026/12/15,09:00,00002,5,5,5,b,x"});
    state().SP_AutoSendSetRun();
    {
        const records::FileLock liveSender(fs::path(site.paths.LocalDir) / "TMVL200.LCK");
        manager->SP_ManagerRecover();
        EXPECT_EQ(messages.last(), "自動送信処理が起動中です。この処理は行えません");
        EXPECT_EQ(state().SP_AutoSendIsRunning(), 1);
    }
    // The sender died with its mark set (no process holds its lock): the mark
    // is stale and the recovery goes ahead.
    messages.answers = {ui::Answer::Cancel};
    manager->SP_ManagerRecover();
    EXPECT_EQ(schedule()[0].substr(0, 2), "3,");
    messages.answers = {ui::Answer::Ok, ui::Answer::Ok};
    manager->SP_ManagerRecover();
    EXPECT_EQ(messages.last(), "処理は終了しました");
    EXPECT_EQ(schedule()[0].substr(0, 2), "2,");
    EXPECT_EQ(schedule()[1].substr(0, 2), "3,"); // one entry per recovery
    EXPECT_EQ(state().SP_ChainStatusGet(), "NRN");
    EXPECT_EQ(state().SP_AutoSendIsRunning(), 0);
    EXPECT_EQ(manager->mainForm().List1->count(), 2);
}

// The sender of a dispatched entry lives on another PC (it holds the mail's
// claim in the system folder): the recovery never takes the entry from it and
// says which PC sends; an entry whose mail nobody sends is put back.
TEST_F(TimedScreensTest, TheRecoveryLeavesAnEntryWhoseSenderLivesOnAnotherPC) {
    writeSchedule({"3,1,0001,2026/12/15,09:00,00001,5,5,5,a,x", "3,2,0001,2026/12/15,09:00,00002,5,5,5,b,x"});
    state().SP_ChainStatusSet("MTI");
    startManager();
    fs::create_directories(site.paths.EldtDir);
    std::string refusal;
    auto sendingFirst = MailSendLock::acquire(site.paths.EldtDir, "00001", "TMVL200", refusal);
    auto sendingSecond = MailSendLock::acquire(site.paths.EldtDir, "00002", "TMVL200", refusal);
    ASSERT_TRUE(sendingFirst && sendingSecond) << refusal;
    const std::string pc = thisSenderText("TMVL200").substr(0, thisSenderText("TMVL200").find(' '));
    messages.answers = {ui::Answer::Ok, ui::Answer::Ok};
    manager->SP_ManagerRecover();
    EXPECT_EQ(messages.last().rfind("メール番号 00001 は、ＰＣ「" + pc + "」で送信中です。", 0), 0u) << messages.last();
    EXPECT_EQ(schedule()[0].substr(0, 2), "3,");
    EXPECT_EQ(schedule()[1].substr(0, 2), "3,");
    EXPECT_EQ(state().SP_ChainStatusGet(), "MTI");

    sendingFirst.reset(); // that send died
    messages.answers = {ui::Answer::Ok, ui::Answer::Ok};
    manager->SP_ManagerRecover();
    EXPECT_EQ(messages.last(), "処理は終了しました");
    EXPECT_EQ(schedule()[0].substr(0, 2), "2,");
    EXPECT_EQ(schedule()[1].substr(0, 2), "3,") << "its sender lives";
}

// The recovery's question stays open while another PC's scheduler resumes
// the dead sender's entry: the answer OK does not take the entry from the
// sender that now holds its mail.
TEST_F(TimedScreensTest, TheRecoveryLooksAgainWhenTheUserAnswers) {
    writeSchedule({"3,1,0001,2026/12/15,09:00,00001,5,5,5,a,x"});
    state().SP_ChainStatusSet("MTI");
    startManager();
    fs::create_directories(site.paths.EldtDir);
    std::unique_ptr<MailSendLock> resumed;
    std::vector<std::string> shown;
    ui::setMessageHook([&](const ui::MessageRequest& r) {
        shown.push_back(r.text);
        if (r.text == "復旧を実行します。よろしいですか？") {
            std::string refusal;
            resumed = MailSendLock::acquire(site.paths.EldtDir, "00001", "TMVL200", refusal);
        }
        return ui::Answer::Ok;
    });
    manager->SP_ManagerRecover();
    ui::setMessageHook({});
    ASSERT_TRUE(resumed);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[1].find("メール番号 00001 は、ＰＣ「"), std::string::npos) << shown[1];
    EXPECT_EQ(schedule()[0].substr(0, 2), "3,") << "its new sender lives";
    EXPECT_EQ(state().SP_ChainStatusGet(), "MTI");
}

// The pending list works by keyboard: on coming to it the first entry below
// the heading line is current and selected, the arrows move, and Enter acts
// as a click (the entry is shown and its tick turned).
TEST_F(TimedScreensTest, TheManagersPendingListIsWorkedByKeys) {
    writeSchedule({"1,3,0001,2026/12/16,09:00,00003,5,50,10,設定,x", "1,4,0001,2026/12/17,09:00,00004,5,5,5,二件目,x"});
    FRM_TMVL0301& form = startManagerOnItsList();
    ASSERT_TRUE(form.isActiveWindow());
    ASSERT_EQ(form.List1->count(), 3);
    EXPECT_EQ(form.List1->currentRow(), 1);
    EXPECT_TRUE(form.List1->item(1)->isSelected());
    test::key(Qt::Key_Down);
    EXPECT_EQ(form.List1->currentRow(), 2);
    EXPECT_TRUE(form.List1->item(2)->isSelected());
    test::key(Qt::Key_Return);
    EXPECT_EQ(form.List1->item(2)->checkState(), Qt::Checked);
    EXPECT_EQ(form.List1->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(form.lblFrmmemo->text(), QStringLiteral("00004 二件目"));
    expectFits(form);
    shot(form, "FRM_TMVL0301_keys");
}

// Two PCs on one schedule: this PC's manager loads the list, the user ticks
// entry 2 by keys, and before F12 another PC (or the scheduler and the
// sender) writes the file. The F12 acts only on the entries as the list
// loaded them: an entry the user changed that is no longer that entry is
// refused by name with the ticks kept and the file as the other writer left
// it; an entry the user left keeps whatever the other writer made of it.
TEST_F(TimedScreensTest, TheManagersF12ActsOnlyOnTheEntriesAsItLoadedThem) {
    const std::string first = "2,1,0001,2026/12/16,09:00,00001,5,5,5,一件目,x";
    const std::string second = "1,2,0001,2026/12/17,09:00,00002,5,5,5,二件目,x";
    const std::string ticked = "2,2,0001,2026/12/17,09:00,00002,5,5,5,二件目,送信リクエスト中 2026/12/15 10:00";
    auto other = [&] { return foundation::SendSchedule(scheduleFile()); };
    struct Case {
        const char* name;
        std::function<void()> write; // the other writer, between the load and F12
        std::string refusal;         // the entry the message names; "" when applied
        std::vector<std::string> after;
    };
    const std::vector<Case> cases = {
        {"cancelled, its number given to a new entry",
         [&] {
             ASSERT_TRUE(other().cancel(2).ok);
             foundation::ScheduleAddRequest add{20261218, "10", "00", "0001", "00009", "5", "5", "新規"};
             ASSERT_EQ(other().add(add).id, 2);
         },
         "番号 2　メール番号 00002　2026/12/17 09:00：番号 2　メール番号 00009　2026/12/18 10:00 に変わっています",
         {}},
        {"cancelled", [&] { ASSERT_TRUE(other().cancel(2).ok); }, "番号 2　メール番号 00002　2026/12/17 09:00：取り消されています", {}},
        {"its time changed",
         [&] { writeSchedule({first, "1,2,0001,2026/12/17,11:30,00002,5,5,5,二件目,x"}); },
         "番号 2　メール番号 00002　2026/12/17 09:00：番号 2　メール番号 00002　2026/12/17 11:30 に変わっています",
         {}},
        // The entry the user left was sent meanwhile: the sender's states stand.
        {"the other entry sent meanwhile",
         [&] {
             bool taken = false;
             ASSERT_TRUE(other().dispatch(1, taken).ok && taken);
             ASSERT_TRUE(other().setStateById(1, "4", "送信完了2026/12/15 10:00", 3).ok);
         },
         "",
         {"4,1,0001,2026/12/16,09:00,00001,5,5,5,一件目,送信完了2026/12/15 10:00", ticked}},
        // Another PC ticked the same entry: nothing left to do for it.
        {"the same entry ticked elsewhere",
         [&] { ASSERT_TRUE(other().apply({{first, "2"}, {second, "2"}}).ok); },
         "",
         {"2,1,0001,2026/12/16,09:00,00001,5,5,5,一件目,送信リクエスト中 2026/12/15 10:00", ticked}},
        // Another PC's manager unticked the entry this user left ticked.
        {"the other entry unticked elsewhere",
         [&] { ASSERT_TRUE(other().apply({{first, "1"}, {second, "1"}}).ok); },
         "",
         {"1,1,0001,2026/12/16,09:00,00001,5,5,5,一件目,送信実行待ち解除 2026/12/15 10:00", ticked}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeSchedule({first, second});
        FRM_TMVL0301& form = startManagerOnItsList();
        ASSERT_TRUE(form.isActiveWindow());
        ASSERT_EQ(form.List1->currentRow(), 1);
        test::key(Qt::Key_Return); // ticks entry 2
        ASSERT_EQ(form.List1->item(1)->checkState(), Qt::Checked);
        c.write();
        const std::string written = test::readFile(scheduleFile());
        messages.shown.clear();
        if (!c.refusal.empty()) {
            test::key(Qt::Key_F12);
            ASSERT_FALSE(messages.shown.empty());
            EXPECT_EQ(messages.last().rfind("次の予定は、画面を開いた後に他の端末で変更されています。", 0), 0u)
                << messages.last();
            EXPECT_NE(messages.last().find(c.refusal), std::string::npos) << messages.last();
            EXPECT_EQ(test::readFile(scheduleFile()), written);
            EXPECT_TRUE(form.isVisible());
            EXPECT_EQ(form.List1->item(1)->checkState(), Qt::Checked);
            EXPECT_EQ(form.List1->item(2)->checkState(), Qt::Checked);
        } else {
            EXPECT_EQ(manager->applyRows(), "RUN");
            EXPECT_TRUE(messages.shown.empty()) << messages.last();
            EXPECT_EQ(schedule(), c.after);
        }
        manager.reset();
    }
}

class SendScreenTimedTest : public TimedScreensTest {
protected:
    void SetUp() override {
        TimedScreensTest::SetUp();
        fs::create_directories(site.paths.ElhbDir);
        fs::create_directories(site.paths.EldtDir);
        MailMstRec rec;
        rec.EmlBan = "00007";
        rec.KihMem = "春のご案内";
        rec.HbnFnm = site.paths.ElhbDir + "HN00007.TXT";
        SP_StoreMailMstRec(site.master(), rec, StoreMode::Add);
        std::string status;
        SP_WriteMailBody(rec.HbnFnm, {"本文です。"}, status);
        writeKeys("00007", 500);
        settings::ShopMstRec shop;
        shop.M3ShpCod = "0001";
        shop.M3ShpNam = "本店";
        shop.M3EmaAdr = "shop@example.jp";
        shop.M3EmaSMP = "127.0.0.1";
        shop.M3SMTP2008 = "0";
        shop.M3PORT2008 = "25";
        settings::storeShopMstRec(site.master(), shop);
        program = std::make_unique<MailSend>(site.master(), foundation::WorkDb());
        program->start();
        ASSERT_TRUE(test::activate(program->sendForm()));
        FRM_TMVL0201& send = program->sendForm();
        send.setMailNo("00007");
        send.setSubject("春のご案内");
        send.cmbShop->setCurrentIndex(0);
        send.txtJdoKEn->SetText("50");
        send.txtJdoFun->SetText("10");
    }
    void writeKeys(const std::string& mail, int count) {
        extraction::ExtractKeyFileWriter writer([] { return std::string("20261201000000"); });
        for (int i = 1; i <= count; ++i)
            writer.add(foundation::SP_FormatRight(i, "0000000"));
        writer.save(site.paths.EldtDir + "EM" + mail + ".DAT");
    }
    FRM_TMVL0203& sched() { return program->scheduleForm(); }
    void add(int date, const char* hour, const char* minute) {
        sched().imdYMD->SetNumber(date);
        sched().cmbHH->setCurrentText(QString::fromUtf8(hour));
        sched().cmbMM->setCurrentText(QString::fromUtf8(minute));
        sched().cmdADD->click();
        QApplication::processEvents();
    }
};

TEST_F(SendScreenTimedTest, F3OpensTheScheduleScreenWhereEntriesAreAddedAndCancelled) {
    FRM_TMVL0201& send = program->sendForm();
    send.setRange("2");
    send.cmdF3->click();
    EXPECT_EQ(messages.last(), "この処理は、送信範囲が 未送信のものをn件づつm分毎に送信 の時のみ行えます");
    EXPECT_FALSE(sched().isVisible());
    send.setRange("5");
    send.cmdF3->click();
    ASSERT_TRUE(sched().isVisible());
    EXPECT_EQ(sched().lblHani->text(), QStringLiteral("5:未送信のものを50件づつ10分毎に自動送信"));
    EXPECT_EQ(rows(sched().List1), (std::vector<std::string>{foundation::kScheduleListHeader}));
    // Enter in the hour list moves on to the minutes.
    sched().cmbHH->setFocus();
    QApplication::processEvents();
    test::key(Qt::Key_Return);
    EXPECT_TRUE(sched().cmbMM->hasFocus() || sched().cmbMM->lineEdit()->hasFocus());
    add(20261215, "22", "0");
    EXPECT_EQ(messages.last(), "8～22時で指定してください\r22～7時の間に送信したい場合は\rWebで送信をご使用ください");
    EXPECT_TRUE(sched().isVisible());
    add(20261215, "21", "59");
    EXPECT_FALSE(sched().isVisible());
    EXPECT_TRUE(send.isVisible());
    ASSERT_EQ(schedule().size(), 1u);
    EXPECT_EQ(schedule()[0], "2,1,0001,2026/12/15,21:59,00007,5,50,10,春のご案内,送信実行指定待ち 2026/12/15 10:00");
    shot(send, "FRM_TMVL0201");

    send.cmdF3->click();
    ASSERT_EQ(sched().List1->count(), 2);
    shot(sched(), "FRM_TMVL0203");
    add(20261216, "9", "0");
    EXPECT_EQ(messages.last(), "そのメール番号のデータはすでに設定済みです");
    // Cancelling: nothing chosen, then the entry; an entry that was
    // dispatched after the list was filled cannot be cancelled.
    sched().Command2->click();
    EXPECT_EQ(messages.last(), "削除するものをクリックしてから行ってください");
    sched().List1->setCurrentRow(1);
    bool taken = false;
    foundation::SendSchedule(scheduleFile()).dispatch(1, taken);
    messages.answers = {ui::Answer::Ok};
    sched().Command2->click();
    EXPECT_EQ(messages.last(), "その予定は現在メール送信実行中のため解除できません");
    EXPECT_EQ(schedule().size(), 1u);
    EXPECT_EQ(sched().List1->count(), 1); // the lists show the file as it is now
    foundation::SendSchedule(scheduleFile()).changeFirstState(3, 2);
    sched().cmdEsc->click();
    send.cmdF3->click();
    sched().List1->setCurrentRow(1);
    messages.answers = {ui::Answer::Ok};
    sched().Command2->click();
    EXPECT_TRUE(schedule().empty());
    EXPECT_EQ(sched().List1->count(), 1);
}

// Keys alone: Enter on the schedule screen's focused button presses it.
TEST_F(SendScreenTimedTest, EnterOnTheScheduleScreensFocusedButtonPressesIt) {
    program->sendForm().setRange("5");
    program->sendForm().cmdF3->click();
    ASSERT_TRUE(test::activate(sched()));
    sched().cmdEsc->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(sched().cmdEsc->hasFocus());
    test::key(Qt::Key_Return);
    EXPECT_FALSE(sched().isVisible());
    EXPECT_TRUE(program->sendForm().isVisible());
}

// Enter on a pending entry of the schedule screen cancels it, as the button
// under the list does: the first entry is chosen when the clerk comes to the list.
TEST_F(SendScreenTimedTest, EnterOnAPendingEntryCancelsIt) {
    writeSchedule({"1,1,0001,2026/12/16,09:00,00005,5,5,5,先,x", "1,2,0001,2026/12/17,09:00,00006,5,5,5,後,x"});
    program->sendForm().setRange("5");
    program->sendForm().cmdF3->click();
    ASSERT_TRUE(test::activate(sched()));
    ASSERT_EQ(sched().List1->count(), 3);
    sched().List1->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(sched().List1->currentRow(), 1);
    EXPECT_TRUE(sched().List1->item(1)->isSelected());
    test::key(Qt::Key_Down);
    EXPECT_EQ(sched().List1->currentRow(), 2);
    shot(sched(), "FRM_TMVL0203_keys");
    messages.answers = {ui::Answer::Ok};
    test::key(Qt::Key_Return);
    EXPECT_EQ(messages.last(), "設定を解除してもよろしいですか？");
    EXPECT_EQ(schedule(), std::vector<std::string>{"1,1,0001,2026/12/16,09:00,00005,5,5,5,先,x"});
    EXPECT_EQ(sched().List1->count(), 2);
}

TEST_F(SendScreenTimedTest, MoreThan500CustomersOpenTheLimitWindow) {
    writeKeys("00007", 501);
    program->sendForm().setRange("5");
    program->sendForm().cmdF3->click();
    QTimer::singleShot(0, [this] {
        EXPECT_EQ(program->limitForm().lblNowKen->text(), QStringLiteral("このメール番号のメール数 501 件"));
        program->limitForm().cmdESC->click();
    });
    add(20261215, "10", "0");
    EXPECT_FALSE(fs::exists(scheduleFile()));
}

TEST_F(SendScreenTimedTest, ForcedEndRepairsOnlyTheFirstDispatchedEntry) {
    writeSchedule({"3,1,0001,2026/12/15,09:00,00001,5,5,5,a,実行投入2026/12/15 09:00",
                   "3,2,0001,2026/12/15,09:00,00002,5,5,5,b,実行投入2026/12/15 09:00"});
    state().SP_AutoSendSetRun();
    state().SP_ChainStatusSet("MTI");
    SP_ForceEndAutoSend();
    EXPECT_EQ(messages.last(), "自動送信終了の処理を行いました。\nメニューに戻って、メール送信を起動してください。");
    EXPECT_EQ(state().SP_AutoSendIsRunning(), 0);
    EXPECT_EQ(state().SP_ChainStatusGet(), "NRN");
    EXPECT_EQ(schedule()[0], "2,1,0001,2026/12/15,09:00,00001,5,5,5,a,実行投入2026/12/15 09:00");
    EXPECT_EQ(schedule()[1].substr(0, 2), "3,");
}

// The forced end ends this PC's sender: an entry that a sender of another
// PC is sending (its mail's claim held there) is never put back.
TEST_F(SendScreenTimedTest, ForcedEndLeavesTheEntryOfASenderOnAnotherPC) {
    writeSchedule({"3,1,0001,2026/12/15,09:00,00001,5,5,5,a,実行投入2026/12/15 09:00",
                   "3,2,0001,2026/12/15,09:00,00002,5,5,5,b,実行投入2026/12/15 09:00"});
    fs::create_directories(site.paths.EldtDir);
    std::string refusal;
    auto elsewhere = MailSendLock::acquire(site.paths.EldtDir, "00001", "TMVL200", refusal);
    ASSERT_TRUE(elsewhere) << refusal;
    {
        // The holder as a sender of PC "RECEPTION" wrote it (same file, same lock).
        std::ofstream holder(MailSendLock::lockFile(site.paths.EldtDir, "00001"), std::ios::trunc);
        holder << "RECEPTION TMVL200 4242\n";
    }
    state().SP_AutoSendSetRun();
    SP_ForceEndAutoSend();
    EXPECT_EQ(schedule()[0].substr(0, 2), "3,") << "its sender lives on another PC";
    EXPECT_EQ(schedule()[1].substr(0, 2), "2,");
}

TEST_F(SendScreenTimedTest, TheExportGoesToThePrivateTemporaryFolder) {
    fs::path file;
    ASSERT_EQ(exportListLines({foundation::kScheduleListHeader}, &file), "");
    EXPECT_EQ(file.parent_path(), foundation::privateTempFolder());
    EXPECT_EQ(file.filename(), "リンナメール自動送信ログ.TXT");
    EXPECT_EQ(foundation::decodeListLines(test::readFile(file)),
              (std::vector<std::string>{foundation::kScheduleListHeader}));
}

// A take-out that nothing on this desktop opens: the opener's one box, from
// the manager and from the send program's schedule screen alike.
TEST_F(SendScreenTimedTest, ATakeOutNothingOpensIsToldOnce) {
    foundation::setOpenUrlHook([](const std::string&) { return false; });
    writeSchedule({"1,1,0001,2026/12/16,09:00,00003,5,50,10,設定,x"});
    for (const auto& takeOut : std::vector<std::function<void()>>{
             [&] { program->SP_ExportScheduleList(sched().List2); },
             [&] {
                 ScheduleManager own(site.paths.LocalDir, scheduleFile());
                 own.SP_ManagerExportLog();
             }}) {
        messages.shown.clear();
        takeOut();
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.last().rfind("関連づけされたプログラムが無いためとりだせません", 0), 0u) << messages.last();
    }
    foundation::setOpenUrlHook({});
}

// The manager's take-out of the schedule: a link or FIFO at the schedule's
// name, or a link at the take-out's, is refused by name: never read or
// written through, never waited on. What a link points at keeps its content
// and mode.
TEST_F(SendScreenTimedTest, TheScheduleTakeOutNeverGoesThroughAPlantedLinkOrFifo) {
    foundation::setOpenUrlHook([](const std::string&) { return true; });
    writeSchedule({"1,1,0001,2026/12/16,09:00,00003,5,50,10,設定,x"});
    test::TempHome other;
    const fs::path victim = other / "private.txt";
    const fs::path takeOut = foundation::privateTempFolder() / "リンナメール指定時刻送信ログ.TXT";
    const fs::path schedule = scheduleFile();
    const std::string scheduleBytes = test::readFile(schedule);
    struct Row {
        const char* what;
        fs::path planted;
        bool fifo;
    };
    for (const Row& row : {Row{"link at the take-out", takeOut, false}, Row{"link at the schedule", schedule, false},
                           Row{"FIFO at the schedule", schedule, true}}) {
        SCOPED_TRACE(row.what);
        test::writeFile(victim, "mine");
        ::chmod(victim.c_str(), 0640);
        fs::remove(row.planted);
        if (row.fifo)
            ASSERT_EQ(::mkfifo(row.planted.c_str(), 0600), 0);
        else
            fs::create_symlink(victim, row.planted);
        messages.shown.clear();
        {
            ScheduleManager takeOutManager(site.paths.LocalDir, schedule); // a FIFO opened blocking would hang here
            takeOutManager.SP_ManagerExportLog();
        }
        ASSERT_FALSE(messages.shown.empty());
        EXPECT_NE(messages.last().find(row.planted.string()), std::string::npos) << messages.last();
        EXPECT_EQ(test::readFile(victim), "mine");
        struct stat st {};
        ASSERT_EQ(::stat(victim.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        fs::remove(row.planted);
        if (row.planted == schedule)
            test::writeFile(schedule, scheduleBytes);
    }
    foundation::setOpenUrlHook({});
}

TEST_F(SendScreenTimedTest, EveryTimedWindowShowsItsTextsWhole) {
    FRM_JidoSnTyu running;
    FRM_JidoSnTyu2 confirm;
    FRM_TMVL0302 recovery;
    FRM_TMVL2001 status;
    status.lblStsKidouJikoku->setText(QStringLiteral("2026/12/15 10:00:00"));
    status.lblNow->setText(QStringLiteral("2026/12/15 10:00:02"));
    status.lblStsKeika->setText(QStringLiteral("00時間00分02秒"));
    status.lblStsUkeno->setText(QStringLiteral("50件づつ10分毎に送信"));
    status.lblNowE->setText(QStringLiteral("メール番号:00007"));
    status.List2->addItem(QStringLiteral("0001:送信OK 2026/12/15 10:00:01 0000001 見本　花子 c1@example.jp"));
    startManager();
    for (QWidget* w : std::initializer_list<QWidget*>{&running, &confirm, &recovery, &status, &sched(),
                                                      &manager->mainForm()})
        expectFits(*w);
    shot(running, "FRM_JidoSnTyu");
    shot(confirm, "FRM_JidoSnTyu2");
    shot(status, "FRM_TMVL2001");
    shot(recovery, "FRM_TMVL0302");
}

TEST_F(SendScreenTimedTest, F12OnTheConfirmationActsAsItsButtonAndEscCancels) {
    FRM_JidoSnTyu2& confirm = program->confirmForm();
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(test::activate(confirm));
        test::key(Qt::Key_Escape);
    });
    confirm.answer = "OK";
    confirm.exec();
    EXPECT_EQ(confirm.answer, "CAN");
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(test::activate(confirm));
        test::key(Qt::Key_F12);
    });
    confirm.exec();
    EXPECT_EQ(confirm.answer, "OK");
}

} // namespace
} // namespace tmv::mail
