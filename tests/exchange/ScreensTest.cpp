// The screens of the export, backup and restore programs, driven offscreen in
// this process: the steps, the messages, the runs, and the text-fits check.
// With TMV_SHOT_DIR set, each screen is also saved there as a PNG (run under
// xvfb-run to look at them).
//
// The condition record's header must come before any Qt header.
#include "exchange/CondSources.h"
#include "tests/support/TimeFactor.h"
#include "extraction/CondFormControl.h"
#include "extraction/ExtractCondRec.h"

#include "exchange/BackupForms.h"
#include "exchange/ExportForm.h"
#include "foundation/Databases.h"
#include "foundation/DiskSpace.h"
#include "foundation/SysStartUp.h"
#include "launcher/WorkDbBuild.h"
#include "platform/codec/Cp932.h"
#include "platform/ui/MessageBox.h"
#include "tests/exchange/ExchangeSupport.h"
#include "tests/support/MessageRecorder.h"
#include "tests/launcher/Fixture.h"
#include "tests/support/TextFits.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace tmv::exchange {
namespace {

namespace fs = std::filesystem;
// Every box answered OK unless an answer is queued.
using Messages = test::OkMessages;
using test::readFile;
using test::shoot;
using test::writeFile;

// Presses a button by its object name. The slots run before click() returns, so the caller can
// check messages and visible screens right away. A missing button is recorded as a failure, but
// the ASSERT leaves only this helper and the test goes on.
void click(QWidget& form, const char* name) {
    auto* b = form.findChild<QPushButton*>(name);
    ASSERT_NE(b, nullptr) << name;
    b->click();
}

// ---- backup and restore -------------------------------------------------------------

class BackupScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc.startUp();
        // A fixed 5 GB, so that the space check does not depend on the disk of the machine running
        // the tests.
        foundation::setFreeSpaceReader([](const fs::path&) { return std::optional<std::uintmax_t>(5'000'000'000); });
        fs::create_directories(pc.home() / "TMV_BACKUP");
    }
    // The reader outlives the fixture, so it is replaced by an empty one to keep the fixed figure
    // out of later tests in this process.
    void TearDown() override { foundation::setFreeSpaceReader({}); }

    // The last digit of i becomes the day and its tens become the last digit of the time, which
    // keeps the names distinct: 1 gives BATMV20240101093000, 11 gives BATMV20240101093001, and 10
    // gives day 00. The content is a single "x", so these files can be listed but not restored.
    void addArchives(int n) {
        for (int i = 1; i <= n; ++i)
            writeFile(pc.home() / "TMV_BACKUP" /
                          ("BATMV2024010" + std::to_string(i % 10) + "09300" + std::to_string(i / 10) + "月次.LZH"),
                      "x");
    }

    test::InstalledHome pc;
    Messages messages;
};

TEST_F(BackupScreensTest, BackupStepsListTheNewestTenAndEveryTextFits) {
    addArchives(12);
    BackupScreens s(BackupKind::Backup, "");
    s.showStep1();
    EXPECT_TRUE(test::textFitProblems(&s.step1()).isEmpty()) << test::textFitProblems(&s.step1()).join("\n").toStdString();
    shoot(s.step1(), "TMVR0101");
    s.Drive1()->setText(QString::fromStdString(pc.home().string()));
    click(s.step1(), "cmdF12");
    ASSERT_TRUE(s.step2().isVisible());
    EXPECT_FALSE(s.step1().isVisible());
    // Twelve files were written; the list stops at ten.
    EXPECT_EQ(s.lstHAK()->count(), 10);
    EXPECT_EQ(s.listHeading()->text(), "下記時点のバックアップファイルがあります。");
    // Row and path go by the same index, so row 0 has to show the archive at paths[0].
    EXPECT_EQ(s.lstHAK()->item(0)->text().toStdString(), archiveDisplayLine(s.archives().paths[0].filename().string()));
    EXPECT_TRUE(test::textFitProblems(&s.step2()).isEmpty()) << test::textFitProblems(&s.step2()).join("\n").toStdString();
    shoot(s.step2(), "TMVR0102");

    // A memo that cannot be part of a file name: told, the screen stays.
    s.txtMEMO()->setText("a/b");
    click(s.step2(), "cmdF12");
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[1], "メモに「/」は使えません");
    EXPECT_TRUE(s.step2().isVisible());
    // A pasted memo one character too long is told, not cut.
    const QString tooLong = QString(59, QChar(u'あ')) + QStringLiteral("月次");
    s.txtMEMO()->setText(tooLong);
    // All 59 + 2 = 61 characters must still be there. QLineEdit cuts the text of setText() at its
    // maxLength, so a limit of 60 set on the field would shorten the memo without a word.
    EXPECT_EQ(s.txtMEMO()->text(), tooLong);
    click(s.step2(), "cmdF12");
    // The count goes from 2 to 4, so this round brings two boxes, and the complaint about the memo
    // is the later one.
    ASSERT_EQ(messages.shown.size(), 4u);
    EXPECT_EQ(messages.shown[3], "「メモ」に入力できるのは60文字までです（入力は61文字）。\n短くしてください。");
    EXPECT_TRUE(s.step2().isVisible());
    // Neither refused memo has written an archive, and of the twelve files from the start ten are
    // left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(pc.home() / "TMV_BACKUP"), fs::directory_iterator()), 10);
    // Cancelling the question goes back to step 1.
    messages.answers = {ui::Answer::Cancel};
    click(s.step2(), "cmdF12");
    EXPECT_TRUE(s.step1().isVisible());
    EXPECT_FALSE(s.step2().isVisible());
}

// The first backup into a folder: the heading over the empty list says so
// instead of announcing backup files.
TEST_F(BackupScreensTest, AFirstBackupSaysThereIsNoBackupYet) {
    BackupScreens s(BackupKind::Backup, "");
    s.showStep1();
    s.Drive1()->setText(QString::fromStdString(pc.home().string()));
    s.step1().activateWindow();
    // A window gives its fields keyboard focus only while it is active, so the key press below has
    // to wait for that. The time limit is scaled for slow runs.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.step1(), ::tmv::test::scaledMs(5000)));
    s.Drive1()->setFocus();
    // Uses the real key instead of click(), so this also covers the way from F12 in the folder
    // field to the action of the button.
    QTest::keyClick(s.Drive1(), Qt::Key_F12);
    ASSERT_TRUE(s.step2().isVisible());
    EXPECT_EQ(s.lstHAK()->count(), 0);
    EXPECT_EQ(s.listHeading()->text(), "このフォルダにはまだバックアップファイルがありません。");
    EXPECT_TRUE(test::textFitProblems(&s.step2()).isEmpty()) << test::textFitProblems(&s.step2()).join("\n").toStdString();
    shoot(s.step2(), "TMVR0102-first");
}

TEST_F(BackupScreensTest, TooLittleSpaceOrAMissingFolderKeepsStep1) {
    BackupScreens s(BackupKind::Backup, "");
    s.showStep1();
    s.Drive1()->setText("/no/such/folder");
    click(s.step1(), "cmdF12");
    // Replaced only after the first press, so the missing folder was refused with plenty of space
    // reported. 100'000'000 bytes must then read as "100 MB", a megabyte here being a million
    // bytes.
    foundation::setFreeSpaceReader([](const fs::path&) { return std::optional<std::uintmax_t>(100'000'000); });
    s.Drive1()->setText(QString::fromStdString(pc.home().string()));
    click(s.step1(), "cmdF12");
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_NE(messages.shown[0].find("指定されたフォルダがありません"), std::string::npos);
    EXPECT_NE(messages.shown[1].find("そのドライブの空き要領は\n100 MB"), std::string::npos);
    EXPECT_TRUE(s.step1().isVisible());
}

TEST_F(BackupScreensTest, RestoreStepsRefuseAnEmptyFolderAndNeedAChoice) {
    BackupScreens s(BackupKind::Restore, std::string(4096, ' '));
    s.showStep1();
    s.Drive1()->setText(QString::fromStdString(pc.home().string()));
    click(s.step1(), "cmdF12");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0], "そのドライブのには\nバックアップデータはありません");
    EXPECT_TRUE(s.step1().isVisible());
    shoot(s.step1(), "TMVR1001");
    EXPECT_TRUE(test::textFitProblems(&s.step1()).isEmpty()) << test::textFitProblems(&s.step1()).join("\n").toStdString();

    // The same screen object is used again: the second press has to read the folder anew and find
    // the files that were missing at the first.
    addArchives(3);
    click(s.step1(), "cmdF12");
    ASSERT_TRUE(s.step2().isVisible());
    EXPECT_TRUE(test::textFitProblems(&s.step2()).isEmpty()) << test::textFitProblems(&s.step2()).join("\n").toStdString();
    shoot(s.step2(), "TMVR1002");
    // The first row comes chosen; with the choice taken away F12 asks for one.
    s.lstHAK()->clearSelection();
    // In Qt, clearSelection() leaves the current row as it is, so a check of currentRow() alone
    // could still find a choice here.
    click(s.step2(), "cmdF12");
    EXPECT_EQ(messages.shown.back(), "復元するファイルを指定して下さい");
    // Cancelling the confirmation keeps every file and step 2.
    s.lstHAK()->setCurrentRow(0);
    // Serves for one box only. The press after the next one finds no queued answer and gets OK.
    messages.answers = {ui::Answer::Cancel};
    // Taken once and compared twice, after the cancelled and after the refused restore.
    const std::string before = readFile(pc.system() / "DATA" / "TMV_MST.MDB");
    click(s.step2(), "cmdF12");
    EXPECT_NE(messages.shown.back().find("が対象です。よろしいですか"), std::string::npos);
    EXPECT_TRUE(s.step2().isVisible());
    EXPECT_EQ(readFile(pc.system() / "DATA" / "TMV_MST.MDB"), before);
    // A damaged archive: told, the data stays, step 2 stays.
    click(s.step2(), "cmdF12");
    EXPECT_NE(messages.shown.back().find("壊れている"), std::string::npos);
    EXPECT_TRUE(s.step2().isVisible());
    EXPECT_EQ(readFile(pc.system() / "DATA" / "TMV_MST.MDB"), before);
}

// ---- the CSV export ------------------------------------------------------------------

class ExportScreenTest : public ::testing::Test {
protected:
    // The order matters: startUp() comes before the paths are read, the work database is created
    // from the master before both are opened, and the condition form is prepared before the export
    // form loads.
    void SetUp() override {
        pc.startUp();
        const auto& paths = foundation::Sys().paths;
        ASSERT_TRUE(launcher::createWorkDb(paths.WorkDbPath, paths.MasterDbPath).ok);
        ASSERT_TRUE(foundation::openDataBases(paths.MasterDbPath, paths.WorkDbPath).ok);
        extraction::SP_ReadExtractClassGroups();
        extraction::ExtractCondRec unused;
        // Called for its effect on the condition form; the record it takes is not looked at.
        extraction::SP_ExtractCondForm("JB", "", unused);
        form = std::make_unique<FRM_TMVC1001>();
        form->loadScreen();
        form->show();
    }
    // Undoes SetUp backwards. The hooks go first, so that none is left pointing at objects of a
    // finished test, and the databases close last, after both forms are gone.
    void TearDown() override {
        extraction::setCondFormHooks({});
        form.reset();
        extraction::unloadCondForm();
        foundation::SP_CloseDataBases();
    }

    // Inserts 0000002 before 0000001, so an export in order of insertion would show. The first row
    // carries the awkward values: an empty date, an empty postal code and a memo with a quote and
    // a comma.
    void addCustomers() {
        auto& m = foundation::MasterDb();
        m.execute("INSERT INTO M1_お客様マスタ (M1KaiBan, M1KhSraB, M1KhZIPC, M1KhMemo) VALUES (?, ?, ?, ?)",
                  {"0000002", "", "", "a\"b,c"});
        m.execute("INSERT INTO M1_お客様マスタ (M1KaiBan, M1KhSraB, M1KhZIPC, M1KhMemo) VALUES (?, ?, ?, ?)",
                  {"0000001", "20240105", "5300001", "普通"});
    }

    test::InstalledHome pc;
    Messages messages;
    std::unique_ptr<FRM_TMVC1001> form;
};

// Each step mends what the step before was refused for, so the five messages come in a fixed
// order: no row chosen, no item taken over, no file name, a name without a folder, a folder that
// does not exist.
TEST_F(ExportScreenTest, ChecksTheInputBeforeARun) {
    EXPECT_TRUE(test::textFitProblems(form.get()).isEmpty()) << test::textFitProblems(form.get()).join("\n").toStdString();
    shoot(*form, "TMVC1001");
    EXPECT_EQ(form->List2()->count(), 23);
    click(*form, "cmdM2KSen");
    form->run();
    form->List2()->setCurrentRow(0);
    click(*form, "cmdM2KSen");
    form->run();
    form->txtOtFname()->setText("out.csv");
    form->run();
    form->txtOtFname()->setText(QString::fromStdString((pc.home() / "no" / "such" / "out.csv").string()));
    form->run();
    ASSERT_EQ(messages.shown.size(), 5u);
    EXPECT_EQ(messages.shown[0], "選択されていません");
    EXPECT_EQ(messages.shown[1], "取り出しデータが１つも選択されていません");
    EXPECT_EQ(messages.shown[2], "指定して下さい");
    EXPECT_EQ(messages.shown[3], "ドライブ/フォルダを指定して下さい");
    EXPECT_NE(messages.shown[4].find("\n1)ファイル名またはドライブ/フォルダが正しく入力されていない\n2)他で使用中\n"),
              std::string::npos);
    // One of the 23 items was moved by the only successful press.
    EXPECT_EQ(form->List2()->count(), 22);
    // A run that fails has to leave the form usable.
    EXPECT_TRUE(form->isEnabled());
}

TEST_F(ExportScreenTest, NoMatchingCustomerLeavesNoFileAndKeepsTheUsersFileThenARunWritesThem) {
    const fs::path out = pc.home() / "out.csv";
    form->txtOtFname()->setText(QString::fromStdString(out.string()));
    click(*form, "cmdAllSet");
    EXPECT_EQ(form->List3()->count(), 23);
    click(*form, "cmdAllCLEAR");
    for (const char* caption : {"000:会員番号", "010:初回来店日(YYYY/MM/DD)", "090:郵便番号", "150:メモ"}) {
        // value(0) gives a null pointer when no item has this caption, where an index into the
        // empty list would be out of range.
        form->List2()->setCurrentItem(form->List2()->findItems(caption, Qt::MatchExactly).value(0));
        click(*form, "cmdM2KSen");
    }
    // The customer table is still empty here; addCustomers() comes later.
    form->run();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0], "指定条件での件数は０件でした\n");
    EXPECT_FALSE(fs::exists(out)); // no empty file that could pass for an export
    // A file the user already has there is not emptied by a run that finds nobody.
    writeFile(out, "\"前回の出力\"\r\n");
    form->run();
    EXPECT_EQ(messages.shown.back(), "指定条件での件数は０件でした\n");
    EXPECT_EQ(readFile(out), "\"前回の出力\"\r\n");

    addCustomers();
    form->run();
    EXPECT_EQ(messages.shown.back(), "2 件のお客様を取り出しました\n" + out.string());
    // Traced from the rows: 20240105 becomes 2024/01/05 and an empty date ten blanks; 5300001
    // becomes 530-0001 and an empty code a lone "-"; the quote in the memo is doubled. The rows
    // come by member number, and the user's earlier line is replaced, not added to.
    EXPECT_EQ(readFile(out), codec::toCp932("\"会員番号\",\"初回来店日(YYYY/MM/DD)\",\"郵便番号\",\"メモ\"\r\n"
                                            "\"0000001\",\"2024/01/05\",\"530-0001\",\"普通\"\r\n"
                                            "\"0000002\",\"          \",\"-\",\"a\"\"b,c\"\r\n"));

    // Writes the path and the four chosen captions to the PRM file, and the KQX file beside it, in
    // the local folder.
    form->saveOnLeave();
    const CsvExportPrm prm = readCsvExportPrm(pc.local() / "TMVC100.PRM");
    EXPECT_EQ(prm.path, out.string());
    EXPECT_EQ(prm.captions.size(), 4u);
    EXPECT_TRUE(fs::exists(pc.local() / "TMVC100.KQX"));
}

// Older data and other tools leave member numbers shorter than seven
// characters (the key file pads them) and line breaks in names: every chosen
// customer is written, each on one line.
TEST_F(ExportScreenTest, ShortMemberNumbersAndLineBreaksInNamesAreExportedOneLineEach) {
    // Goes through the sqlite3 command line, a process of its own, so the rows reach the master
    // without passing through the program, while the program has it open.
    const auto written = test::runCommand(
        {"sqlite3", foundation::Sys().paths.MasterDbPath,
         "INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ) VALUES ('1', '一'), ('22', '二'), ('333', '三'), "
         "('4444', '四' || char(13, 10) || '郎'), ('55555', '五'), ('666666', '六'), ('7777777', '七');"});
    // An INSERT that succeeds prints nothing.
    ASSERT_EQ(written.output, "");
    const fs::path out = pc.home() / "short.csv";
    form->txtOtFname()->setText(QString::fromStdString(out.string()));
    click(*form, "cmdAllCLEAR");
    for (const char* caption : {"000:会員番号", "050:お名前（漢字）"}) {
        form->List2()->setCurrentItem(form->List2()->findItems(caption, Qt::MatchExactly).value(0));
        click(*form, "cmdM2KSen");
    }
    form->run();
    // Exactly one box, the final count: none of the seven customers may cause a message of its
    // own.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0], "7 件のお客様を取り出しました\n" + out.string());
    // The numbers come out without padding, "1" and not "0000001". Carriage return and line feed
    // are replaced by one space each, which gives the two spaces in the name of 4444.
    EXPECT_EQ(readFile(out), codec::toCp932("\"会員番号\",\"お名前（漢字）\"\r\n"
                                            "\"1\",\"一\"\r\n\"22\",\"二\"\r\n\"333\",\"三\"\r\n"
                                            "\"4444\",\"四  郎\"\r\n\"55555\",\"五\"\r\n\"666666\",\"六\"\r\n"
                                            "\"7777777\",\"七\"\r\n"));
}

// Walks one host through cancel, accept, set and a cancelled pick list. What a cancel goes back to
// changes on the way: at first the conditions from before the DM was chosen, later the accepted
// ones.
TEST_F(ExportScreenTest, ConditionSourcesRestoreWhatTheFormHeldOnCancel) {
    // The conditions of DM 00001: member numbers from 0000005.
    extraction::ExtractCondRec dm;
    extraction::readExtractCond(pc.home() / "none", dm, extraction::Purpose::None);
    dm[extraction::slot::kMemberMode] = "2";
    dm[extraction::slot::kMemberFrom] = "0000005";
    // Written to the path belonging to number 00001, the number the pick list below hands back, so
    // fromDm() finds these conditions.
    extraction::writeExtractCond(foundation::SP_DmfrDmSysPath("00001"), dm);

    CondSourceSettings settings;
    settings.condFile = pc.local() / "TMVC100.KQX";
    // Takes the place of the pick list screen and answers at once: "SEN" with a number means
    // chosen, "CAN" further down means cancelled.
    settings.openDmList = [](extraction::PickListParam& p) {
        p.state = "SEN";
        p.picked = "00001";
    };
    CondSourceHost host(form.get(), form->List1(), settings);
    host.start();
    extraction::ExtractCondRec before; // what the condition form holds
    // Has to be read before fromDm(), which changes the conditions held; it is the yardstick for
    // the cancel below.
    extraction::SP_ExtractCondForm("GT", "", before);

    host.fromDm();
    // The export form is hidden while the conditions of the DM are on show; both cancelling and
    // accepting end that state.
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(host.sourceLabel(), "ＤＭ");
    EXPECT_EQ(host.current()[extraction::slot::kMemberFrom], "0000005");
    host.cancelled();
    EXPECT_TRUE(form->isVisible());
    // The cancel undoes both effects of fromDm(): the form is visible again and the member number
    // 0000005 is gone from the conditions.
    EXPECT_TRUE(extraction::sameExtractCond(host.current(), before));

    host.fromDm();
    host.accepted();
    EXPECT_EQ(host.current()[extraction::slot::kMemberFrom], "0000005");
    // Accepting also fills the list on the export form that was handed to the host.
    EXPECT_GT(form->List1()->count(), 0);
    // After "設定" a cancel keeps the current conditions.
    host.set();
    // The same call as the first cancel, but now 0000005 has been accepted and so must stay.
    host.cancelled();
    EXPECT_EQ(host.current()[extraction::slot::kMemberFrom], "0000005");
    // A cancelled pick list changes nothing.
    CondSourceSettings none = settings;
    // Only the pick list differs from the first host, so the unchanged form and the empty label
    // come from its "CAN".
    none.openDmList = [](extraction::PickListParam& p) { p.state = "CAN"; };
    CondSourceHost other(form.get(), form->List1(), none);
    other.fromDm();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(other.sourceLabel().empty());
    // Cleared while both hosts still exist. They are destroyed at the end of this body, before
    // TearDown() runs.
    extraction::setCondFormHooks({});
}

} // namespace
} // namespace tmv::exchange
