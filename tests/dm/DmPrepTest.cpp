// The DM preparation on its screens, driven by keys, with the master and work
// databases of an installation: the save's extraction by rule, the delete,
// the copy, the condition form's way back, the refusals and the hand-over.
#include "dm/DmPrep.h"
#include "dm/AddrPrintForms.h"

#include "dm/DmHistory.h"
#include "extraction/CondForm.h"
#include "extraction/CondFormControl.h"
#include "extraction/KeyFile.h"
#include "extraction/PickList.h"
#include "foundation/HandOver.h"
#include "foundation/TextUtil.h"
#include "platform/ui/ImDate.h"
#include "platform/ui/ImText.h"
#include "tests/dm/DmFixture.h"
#include "tests/foundation/FileTestSupport.h"
#include "tests/support/TextFits.h"
#include "tests/support/TimeFactor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QTimer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <memory>

namespace tmv::dm {
namespace {

using test::activate;
using test::key;
using test::typeInto;

// Drives the whole program by keys against an installation of its own. The usual path is number
// screen, edit screen and back; the tests then look at the row, the condition file, the key file
// and the messages recorded meanwhile.
class DmPrepTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 250 customers take DMs, the next 50 refuse them.
        test::insertCustomers(site.master(), 1, 250, "1");
        // These are members 251 to 300. They exist so that a range reaching past 250 shows whether
        // the DM consent is applied.
        test::insertCustomers(site.master(), 251, 50, "2");
        startProgram();
    }
    // The condition form is reached through a free function and does not belong to the program
    // object. Unloading it keeps the conditions of one test out of the next.
    void TearDown() override {
        program.reset();
        extraction::unloadCondForm();
    }

    // The fixed seed and clock make the extraction repeatable from run to run.
    void startProgram() {
        program = std::make_unique<DmPrep>(site.master());
        extraction::ExtractOptions options;
        options.seed = 20240531;
        options.now = [] { return std::string("20240531120000"); };
        program->setExtractOptions(options);
        program->start();
        // key() names no window, so the number screen has to be the active one before a test
        // presses anything.
        ASSERT_TRUE(activate(number()));
    }

    FRM_TMVD0101& number() { return program->numberForm(); }
    FRM_TMVD0102& edit() { return program->editForm(); }
    FRM_TMVD0103& copy() { return program->copyForm(); }

    // Expects the number screen to be in front already. The number may be typed short, since the
    // screen pads it to five digits.
    void onNumber(const QString& dmNo, int functionKey) {
        ASSERT_TRUE(number().isVisible());
        typeInto(number().txtDmmBan, dmNo);
        key(functionKey);
    }

    // Also makes the edit screen active, so the next key() reaches it. A failed ASSERT leaves just
    // this helper, not the calling test; tests that must stop there wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    void expectEditScreen(DmEditMode mode) {
        ASSERT_TRUE(edit().isVisible()) << (messages.shown.empty() ? "" : messages.last());
        EXPECT_FALSE(number().isVisible());
        EXPECT_EQ(program->mode(), mode);
        EXPECT_EQ(edit().lblKubun->text().toStdString(), modeWord(mode));
        ASSERT_TRUE(activate(edit()));
    }

    // F11 on the number screen: a new DM dated 2024-07-01 whose conditions
    // were looked at once (the condition form left with Esc), the edit screen
    // in front again.
    void openNewDmWithConditionsSeen() {
        // F11 means two things: on the number screen it starts a new DM, on the edit screen it
        // opens the condition form. The date is set in between because a save without a planned
        // date is refused.
        key(Qt::Key_F11);
        expectEditScreen(DmEditMode::Add);
        edit().imdKihYot->SetNumber(20240701);
        key(Qt::Key_F11);
        extraction::condForm().get<QPushButton>("cmdEsc")->click();
        ASSERT_TRUE(activate(edit()));
    }
    // A DM "00001".."00009" with its conditions, ready to be opened.
    void prepareDm(const std::string& dmNo, const extraction::ExtractCondRec& cond, const std::string& memo = "ＤＭ") {
        // Neither a key file nor a series entry is made. A key file seen later thus comes from the
        // test or from a save, and a new DM is still numbered from wherever the series stands.
        test::insertDm(site.master(), dmNo, memo);
        auto copyOfCond = cond;
        extraction::writeExtractCond(site.condFile(dmNo), copyOfCond);
    }

    // Rule "1" keeps everybody who matches, even beyond the planned count; rule "2" cuts the
    // recipients down to the planned count.
    void setRule(const std::string& rule, const QString& planned) {
        (rule == "1" ? edit().optTyuOvf_1 : edit().optTyuOvf_2)->setChecked(true);
        typeInto(edit().txtTyuYts, planned);
    }

    std::vector<std::string> keys(const std::string& dmNo) { return extraction::readExtractKeys(site.keyFile(dmNo)); }

    // Declared before the program, so it is destroyed after it; the program works on this
    // installation's master database.
    test::DmSite site;
    test::Messages messages;
    std::unique_ptr<DmPrep> program;
};

// The description lines of a condition record, as the edit screen lists them.
QStringList listed(const extraction::ExtractCondRec& cond) {
    // Comparing the described lines checks what the user reads and not the raw slots. Both steps
    // must use the same class names, or the lines would not match those on the screen.
    const auto& names = extraction::extractModule().classNames;
    QStringList out;
    for (const auto& line : extraction::extractCondListLines(extraction::SP_DescribeExtractCond(cond, names), names))
        out << QString::fromStdString(line);
    return out;
}

// Reads the widget into the same form that listed() produces, so screen and record can be compared
// directly.
QStringList listLines(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Both ends are included: members(10, 19) gives ten numbers. Padding to seven digits makes text
// order equal number order, which the sorted comparisons below depend on.
std::vector<std::string> members(int first, int last) {
    std::vector<std::string> out;
    for (int n = first; n <= last; ++n)
        out.push_back(test::member(n));
    return out;
}

// The edit screen is made when a DM is first opened, not before the number
// screen shows, and then comes captioned as the number screen with its
// buttons working.
TEST_F(DmPrepTest, TheEditScreenIsMadeWhenFirstOpened) {
    // Looks through the application's top-level widgets and does not call editForm(), so the count
    // cannot itself bring the screen into being.
    auto editScreens = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += qobject_cast<FRM_TMVD0102*>(w) != nullptr;
        return n;
    };
    EXPECT_EQ(editScreens(), 0);
    key(Qt::Key_F11);
    expectEditScreen(DmEditMode::Add);
    EXPECT_EQ(editScreens(), 1);
    // The caption is derived from the number screen's, with just the form name exchanged.
    EXPECT_EQ(edit().windowTitle(), number().windowTitle().replace("TMVD0101", "TMVD0102"));
    edit().cmdEsc->click();
    EXPECT_TRUE(number().isVisible()) << "the edit screen's buttons are connected";
}

// The same DM is saved four times with different rules and planned counts. Each save must replace
// the key file, so a count left from the case before would show at once.
TEST_F(DmPrepTest, EverySaveFixesTheRecipientsByTheRuleForMoreThanPlanned) {
    // Members 1..250 match; the refusing members 251..300 never do.
    const auto matching = members(1, 250);
    struct Case {
        const char* rule;
        const char* planned;
        long expected;
    };
    // With 250 matching members, rule 2 gives 100 for a plan of 100 but no more than 250 for a
    // plan of 300. Rule 1 gives 250 whatever is planned, also with the field left empty.
    const std::vector<Case> cases = {{"2", "100", 100}, {"2", "300", 250}, {"1", "100", 250}, {"1", "", 250}};
    // The range covers all 300 customers; the 50 who refuse DMs drop out through the consent
    // condition, leaving 250.
    prepareDm("00001", test::memberRange(1, 300));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + "/" + c.planned);
        onNumber("1", Qt::Key_F12);
        expectEditScreen(DmEditMode::Modify);
        setRule(c.rule, c.planned);
        key(Qt::Key_F12);
        ASSERT_TRUE(number().isVisible()) << messages.last();
        const auto written = keys("00001");
        ASSERT_EQ(static_cast<long>(written.size()), c.expected);
        EXPECT_TRUE(std::is_sorted(written.begin(), written.end()));
        // Which 100 members rule 2 picks is left open; they just have to come from the matching
        // ones. std::includes needs both lists sorted, which the line above checks for the written
        // keys.
        EXPECT_TRUE(std::includes(matching.begin(), matching.end(), written.begin(), written.end()));
        const auto row = findDmRow(site.master(), "00001");
        EXPECT_EQ(row->M4TyuOvf, c.rule);
        EXPECT_EQ(row->M4TyuYts, foundation::SP_ToLongSafe(c.planned));
    }
    EXPECT_TRUE(messages.shown.empty()) << messages.last();
    // The count of the key file is what the screen shows next time.
    onNumber("1", Qt::Key_F12);
    expectEditScreen(DmEditMode::Modify);
    // The last case saved 250 keys, and this label must show that number after reopening.
    EXPECT_EQ(edit().lblNowKen->text(), "250");

    // Conditions that find nobody leave no key file, even though one existed.
    key(Qt::Key_Escape); // back, without saving
    // No customer has a number this high, so the extraction runs properly and finds nobody.
    extraction::ExtractCondRec nobody = test::memberRange(9000000, 9000001);
    extraction::writeExtractCond(site.condFile("00001"), nobody);
    onNumber("1", Qt::Key_F12);
    expectEditScreen(DmEditMode::Modify);
    key(Qt::Key_F12);
    ASSERT_TRUE(number().isVisible()) << messages.last();
    EXPECT_FALSE(std::filesystem::exists(site.keyFile("00001")));
    extraction::ExtractCondRec stored;
    extraction::readExtractCond(site.condFile("00001"), stored, extraction::Purpose::DM);
    // An empty result is still a successful save: the conditions stay stored although the key file
    // is gone.
    EXPECT_EQ(listed(stored), listed(nobody));
}

TEST_F(DmPrepTest, ANewDmGetsTheNextNumberAndWhatTheListShowedAfterTheConditionFormWasLeftWithEsc) {
    // Another DM with narrow conditions is opened first, so that the
    // condition form holds them.
    prepareDm("00007", test::memberRange(1, 5));
    // The series stands at 7, so the new DM must become 00008.
    site.master().execute("INSERT INTO \"M5_発番マスタ\" (M5HatKey, M5HatBan) VALUES ('00001', 7)");
    onNumber("7", Qt::Key_F12);
    expectEditScreen(DmEditMode::Modify);
    messages.answers = {ui::Answer::Ok};
    key(Qt::Key_Escape);
    ASSERT_TRUE(number().isVisible());

    key(Qt::Key_F11);
    expectEditScreen(DmEditMode::Add);
    EXPECT_EQ(edit().lblDmmBan->text(), "自動発番されます");
    EXPECT_TRUE(edit().LBLg1->isVisible());
    // Taken before the condition form is opened. If the conditions of DM 00007 leaked in from the
    // form, the comparisons with the stored record further down would fail.
    const QStringList listShown = listLines(edit().List1);
    ASSERT_FALSE(listShown.isEmpty());
    edit().imdKihYot->SetNumber(20240701);
    typeInto(edit().txtKihMem, "夏のご案内");
    // Date and memo are filled in, so the one thing holding this save back is that the conditions
    // have not been looked at yet.
    key(Qt::Key_F12);
    EXPECT_EQ(messages.last(), "抽出条件を１度は確認してください");
    EXPECT_TRUE(edit().isVisible());

    key(Qt::Key_F11);
    ASSERT_TRUE(extraction::condForm().isVisible());
    EXPECT_FALSE(edit().isVisible());
    // Leaving with Esc takes nothing over from the form but counts as having looked at the
    // conditions, so the next F12 is allowed to save.
    extraction::condForm().get<QPushButton>("cmdEsc")->click();
    ASSERT_TRUE(edit().isVisible());
    ASSERT_TRUE(activate(edit()));
    messages.clear();
    key(Qt::Key_F12);
    ASSERT_TRUE(number().isVisible()) << messages.last();
    EXPECT_TRUE(messages.shown.empty()) << messages.last();

    EXPECT_EQ(number().txtDmmBan->Text(), "00008");
    EXPECT_EQ(number().lblFrmmemo->text(), "夏のご案内");
    const auto row = findDmRow(site.master(), "00008");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->M4KihYot, "20240701");
    EXPECT_EQ(row->M4PrnYMD, "");
    extraction::ExtractCondRec stored;
    extraction::readExtractCond(site.condFile("00008"), stored, extraction::Purpose::DM);
    // The stored conditions must be those the list showed, not the range 1 to 5 that the form had
    // held for the other DM.
    EXPECT_EQ(listed(stored), listShown);
    EXPECT_EQ(keys("00008"), members(1, 250)); // every customer who takes DMs

    // Opened again, the list shows what it showed before the save.
    onNumber("8", Qt::Key_F12);
    expectEditScreen(DmEditMode::Modify);
    EXPECT_EQ(listLines(edit().List1), listShown);
}

TEST_F(DmPrepTest, ConditionsChosenOnTheFormAreSavedAndListed) {
    prepareDm("00002", test::memberRange(1, 300));
    onNumber("2", Qt::Key_F12);
    expectEditScreen(DmEditMode::Modify);
    key(Qt::Key_F11);
    ASSERT_TRUE(extraction::condForm().isVisible());
    // Narrow the range on the form and accept it.
    auto narrow = test::memberRange(10, 19);
    // Puts the record straight into the open form instead of typing into its fields; the F12
    // button then accepts it as if a user had entered it.
    extraction::SP_ExtractCondForm("SR", "DM", narrow);
    extraction::condForm().get<QPushButton>("cmdF12")->click();
    ASSERT_TRUE(edit().isVisible()) << messages.last();
    EXPECT_EQ(listed(program->condition()), listed(narrow));
    // From here on this flag hides the helper function of the same name, so the call to listed()
    // has to stay above it.
    bool listed = false;
    for (int i = 0; i < edit().List1->count(); ++i)
        listed = listed || edit().List1->item(i)->text().contains("0000010");
    EXPECT_TRUE(listed);
    ASSERT_TRUE(activate(edit()));
    key(Qt::Key_F12);
    ASSERT_TRUE(number().isVisible()) << messages.last();
    // The narrowed range must reach the key file, not just the list: exactly the ten members 10 to
    // 19.
    EXPECT_EQ(keys("00002"), members(10, 19));
}

// Row, condition file and key file have to stay together, so a failed extraction must leave all
// three as they were. The test records the old bytes first and compares them afterwards.
TEST_F(DmPrepTest, AFailedExtractionIsToldAndNothingOfTheSaveIsKept) {
    prepareDm("00003", test::memberRange(1, 20));
    // This lone key stands for an earlier extraction. The conditions would find 20 members, so a
    // rewritten file could not go unnoticed.
    test::writeFile(site.keyFile("00003"), extraction::formatExtractKeyRec("0000001", "20240101000000"));
    const std::string oldKeys = test::readFile(site.keyFile("00003"));
    const std::string oldCond = test::readFile(site.condFile("00003"));
    onNumber("3", Qt::Key_F12);
    expectEditScreen(DmEditMode::Modify);
    setRule("2", "5");
    typeInto(edit().txtKihMem, "変更後");
    // The work database takes no writes, so the run cannot make its tables.
    foundation::WorkDb().exec("PRAGMA query_only = 1");
    key(Qt::Key_F12);
    // Writing is allowed again before anything is asserted. An ASSERT that left the test earlier
    // would keep the connection read-only for whatever runs next.
    foundation::WorkDb().exec("PRAGMA query_only = 0");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.last().find("抽出できなかったため、設定を保存していません。"), std::string::npos);
    EXPECT_TRUE(edit().isVisible());
    EXPECT_EQ(test::readFile(site.keyFile("00003")), oldKeys);
    EXPECT_EQ(test::readFile(site.condFile("00003")), oldCond);
    EXPECT_EQ(findDmRow(site.master(), "00003")->M4KihMem, "ＤＭ");
    ASSERT_TRUE(edit().isActiveWindow()); // the screen is back in front

    // A new DM whose extraction fails leaves no row; its number stays used.
    messages.answers = {ui::Answer::Ok};
    key(Qt::Key_Escape);
    // Now the same failure for a new DM. The helper uses ASSERTs of its own, hence the wrapper
    // that also ends this test if one of them fails.
    ASSERT_NO_FATAL_FAILURE(openNewDmWithConditionsSeen());
    messages.clear();
    foundation::WorkDb().exec("PRAGMA query_only = 1");
    key(Qt::Key_F12);
    foundation::WorkDb().exec("PRAGMA query_only = 0");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(edit().isVisible());
    // The screen must still be adding a DM. If it showed the number already issued, the next save
    // would look for a row that does not exist.
    EXPECT_EQ(edit().lblDmmBan->text(), "自動発番されます");
    EXPECT_EQ(test::rowCount(site.master(), "M4_ＤＭマスタ"), 1);
    messages.clear();
    key(Qt::Key_F12); // the work database is usable again
    ASSERT_TRUE(number().isVisible()) << messages.last();
    // The failed attempt used up 00001, so the repeated save gets 00002; numbers are not given
    // back.
    EXPECT_EQ(number().txtDmmBan->Text(), "00002");
}

// Here the row has already been added when the condition file fails. The screen must then go over
// to modifying that row, or the second F12 would create another DM under another number.
TEST_F(DmPrepTest, ANewDmWhoseConditionFileFailsIsSavedUnderTheSameNumberNextTime) {
    ASSERT_NO_FATAL_FAILURE(openNewDmWithConditionsSeen());
    // The condition folder is missing (a file stands in its place).
    std::filesystem::remove_all(site.paths.DmfrDir);
    // DmfrDir ends with a separator, as the fixture appends file names directly to it.
    // parent_path() therefore strips just the separator and names the folder itself, where a plain
    // file now blocks the path.
    test::writeFile(std::filesystem::path(site.paths.DmfrDir).parent_path(), "x");
    key(Qt::Key_F12);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.last().find("抽出条件を保存できませんでした。"), std::string::npos);
    EXPECT_TRUE(edit().isVisible());
    EXPECT_EQ(program->mode(), DmEditMode::Modify);
    EXPECT_EQ(edit().lblDmmBan->text(), "00001");

    // The blocking file has to go before the folder can be created again under the same name.
    std::filesystem::remove(std::filesystem::path(site.paths.DmfrDir).parent_path());
    std::filesystem::create_directories(site.paths.DmfrDir);
    ASSERT_TRUE(activate(edit()));
    messages.clear();
    key(Qt::Key_F12);
    ASSERT_TRUE(number().isVisible()) << messages.last();
    EXPECT_EQ(number().txtDmmBan->Text(), "00001");
    // A single row shows that the second save updated the first one and did not add another.
    EXPECT_EQ(test::rowCount(site.master(), "M4_ＤＭマスタ"), 1);
    EXPECT_TRUE(std::filesystem::exists(site.condFile("00001")));
}

TEST_F(DmPrepTest, ASaveOfARowDeletedMeanwhileOrPastTheLastNumberWritesNothing) {
    prepareDm("00004", test::memberRange(1, 20));
    onNumber("4", Qt::Key_F12);
    expectEditScreen(DmEditMode::Modify);
    // The row disappears while the edit screen holds it, so the save finds nothing to update. It
    // must neither insert the row again nor leave a key file for a DM that is gone.
    site.otherPc().execute("DELETE FROM \"M4_ＤＭマスタ\"");
    key(Qt::Key_F12);
    EXPECT_EQ(messages.last(), "該当№のデータはありません。");
    EXPECT_TRUE(edit().isVisible());
    EXPECT_EQ(test::rowCount(site.master(), "M4_ＤＭマスタ"), 0);
    EXPECT_FALSE(std::filesystem::exists(site.keyFile("00004")));

    messages.answers = {ui::Answer::Ok};
    key(Qt::Key_Escape);
    // Puts the series at its last five-digit number, so the next save of a new DM cannot be given
    // one.
    site.master().execute("INSERT INTO \"M5_発番マスタ\" (M5HatKey, M5HatBan) VALUES ('00001', 99999)");
    ASSERT_NO_FATAL_FAILURE(openNewDmWithConditionsSeen());
    messages.clear();
    key(Qt::Key_F12);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.last().find("ＤＭ番号を発番できませんでした。"), std::string::npos);
    EXPECT_TRUE(edit().isVisible());
    EXPECT_EQ(test::rowCount(site.master(), "M4_ＤＭマスタ"), 0);
    // The refused issue must leave the counter at 99999; running past it or starting over would
    // lead to numbers that are invalid or in use.
    EXPECT_EQ(std::get<std::int64_t>(*site.master().scalar("SELECT M5HatBan FROM \"M5_発番マスタ\"")), 99999);
}

TEST_F(DmPrepTest, ThePrintStampOfAnotherProcessBetweenOpenAndSaveIsKept) {
    prepareDm("00005", test::memberRange(1, 20));
    onNumber("5", Qt::Key_F12);
    expectEditScreen(DmEditMode::Modify);
    EXPECT_EQ(edit().lblPrnDate->text(), "");
    EXPECT_EQ(edit().lblPrnKaz->text(), "");

    // The address print of another process records its run.
    QProcess other;
    // A real second process writes through its own SQLite connection, so the stamp arrives as it
    // would from a separate print program and not through anything shared inside this one.
    other.start("/usr/bin/python3",
                {"-c",
                 "import sqlite3,sys\n"
                 "c=sqlite3.connect(sys.argv[1])\n"
                 "c.execute(\"UPDATE \\\"M4_ＤＭマスタ\\\" SET M4PrnYMD='20240515', M4PrnHMS='143000', "
                 "M4PrnKaz=20 WHERE M4DmmBan='00005'\")\n"
                 "c.commit()\n",
                 QString::fromStdString(site.paths.MasterDbPath)});
    ASSERT_TRUE(other.waitForFinished(tmv::test::scaledMs(30000)));
    // If the script fails, the assertions below would blame the save, so its exit code is checked
    // first and its error text shown.
    ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();

    typeInto(edit().txtKihMem, "初夏のＤＭ");
    key(Qt::Key_F12);
    ASSERT_TRUE(number().isVisible()) << messages.last();
    const auto row = findDmRow(site.master(), "00005");
    EXPECT_EQ(row->M4KihMem, "初夏のＤＭ");
    // The screen was loaded when the print fields were still empty. They survive because the save
    // writes just the planning fields and not the row as it was loaded.
    EXPECT_EQ(row->M4PrnYMD, "20240515");
    EXPECT_EQ(row->M4PrnHMS, "143000");
    EXPECT_EQ(row->M4PrnKaz, 20);

    onNumber("5", Qt::Key_F12);
    expectEditScreen(DmEditMode::Modify);
    EXPECT_EQ(edit().lblPrnDate->text(), "2024/05/15 14:30 ");
    EXPECT_EQ(edit().lblPrnKaz->text(), "20");
}

// Another PC changes the DM while this screen holds it: the save and the
// deletion stop with the changed fields named, the typing stays, and the next
// F12 (F10) acts on the row as it is now.
TEST_F(DmPrepTest, ASaveOrDeletionOfADmChangedOnAnotherPcStopsAndKeepsTheTyping) {
    prepareDm("00007", test::memberRange(1, 20), "春のＤＭ");
    onNumber("7", Qt::Key_F12);
    expectEditScreen(DmEditMode::Modify);
    // Memo and planned count are planning fields and must be named in the message. The print date
    // changes in the same statement but must not be listed.
    site.otherPc().execute("UPDATE \"M4_ＤＭマスタ\" SET M4KihMem = '他のＰＣの変更', M4TyuYts = 500, "
                           "M4PrnYMD = '20240520' WHERE M4DmmBan = '00007'");
    typeInto(edit().txtKihMem, "こちらの変更");
    messages.clear();
    key(Qt::Key_F12);
    ASSERT_TRUE(edit().isVisible());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.last(), "ＤＭ番号 00007 は、この画面で開いた後に他のパソコンで変更されています。\n"
                               "変更された項目：メモ、発送予定枚数\n"
                               "上書きしないよう、保存を中止しました。入力した内容は画面に残っています。\n"
                               "もう一度保存すると、この内容で上書きします。");
    EXPECT_EQ(findDmRow(site.master(), "00007")->M4KihMem, "他のＰＣの変更");
    EXPECT_FALSE(std::filesystem::exists(site.keyFile("00007"))); // nothing extracted either
    EXPECT_EQ(edit().txtKihMem->Text(), "こちらの変更");

    // After the refusal the changed row counts as known, so the same key now passes and the typed
    // memo replaces the other PC's. The print date from there is kept all the same.
    key(Qt::Key_F12);
    ASSERT_TRUE(number().isVisible()) << messages.last();
    EXPECT_EQ(findDmRow(site.master(), "00007")->M4KihMem, "こちらの変更");
    EXPECT_EQ(findDmRow(site.master(), "00007")->M4PrnYMD, "20240520");

    // A print stamp alone is no change; a changed planned date is.
    onNumber("7", Qt::Key_F10);
    expectEditScreen(DmEditMode::Delete);
    site.otherPc().execute("UPDATE \"M4_ＤＭマスタ\" SET M4PrnKaz = 9, M4KihYot = '20240901'");
    messages.clear();
    messages.answers = {ui::Answer::Ok, ui::Answer::Ok};
    key(Qt::Key_F10);
    ASSERT_TRUE(edit().isVisible());
    EXPECT_NE(messages.last().find("変更された項目：発送予定日\n削除を中止しました。"), std::string::npos)
        << messages.last();
    EXPECT_TRUE(findDmRow(site.master(), "00007"));
    // Nothing can have been typed for a deletion, so the screen shows the row's new date. The user
    // then confirms the next F10 with the current data in view.
    EXPECT_EQ(edit().imdKihYot->Number(), 20240901);

    messages.answers = {ui::Answer::Ok};
    key(Qt::Key_F10);
    ASSERT_TRUE(number().isVisible()) << messages.last();
    EXPECT_FALSE(findDmRow(site.master(), "00007"));
}

TEST_F(DmPrepTest, APrintedDmCannotBeDeletedAndADeleteLeavesItsFiles) {
    prepareDm("00006", test::memberRange(1, 20));
    // The history goes up to member 1234 although 300 customers exist; the refusal counts history
    // rows and does not look the customers up.
    test::insertHistory(site.master(), "00006", 1, 1234);
    onNumber("6", Qt::Key_F10);
    expectEditScreen(DmEditMode::Delete);
    // The refusal comes as soon as the delete screen opens, before F10 is pressed. The buttons are
    // hidden and the fields locked, so Esc is the way out.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.last(),
              "すでにＤＭを下記件数印刷しています。\n１，２３４ 件\nこのＤＭ番号を削除する事はできません");
    EXPECT_FALSE(edit().picDEL->isVisible());
    EXPECT_FALSE(edit().picRUN->isVisible());
    EXPECT_FALSE(edit().txtKihMem->isEnabled());
    key(Qt::Key_F10); // nothing to press
    key(Qt::Key_F12);
    // The count is still 1, so neither key asked or reported anything: with its button hidden, a
    // function key does nothing.
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(findDmRow(site.master(), "00006"));

    messages.answers = {ui::Answer::Ok};
    key(Qt::Key_Escape);
    prepareDm("00009", test::memberRange(1, 20));
    test::writeFile(site.keyFile("00009"), extraction::formatExtractKeyRec("0000001", "20240101000000"));
    messages.clear();
    onNumber("9", Qt::Key_F10);
    expectEditScreen(DmEditMode::Delete);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(edit().lblNowKen->text(), "1");
    // The answers are used up in order: the first F10 gets Cancel and the row stays, the second
    // gets Ok and the row goes. Both questions are checked below.
    messages.answers = {ui::Answer::Cancel, ui::Answer::Ok};
    key(Qt::Key_F10);
    EXPECT_TRUE(findDmRow(site.master(), "00009"));
    key(Qt::Key_F10);
    ASSERT_TRUE(number().isVisible());
    EXPECT_EQ(messages.texts(), (std::vector<std::string>{"削除してもよろしいですか？", "削除してもよろしいですか？"}));
    EXPECT_FALSE(findDmRow(site.master(), "00009"));
    EXPECT_TRUE(std::filesystem::exists(site.condFile("00009")));
    EXPECT_TRUE(std::filesystem::exists(site.keyFile("00009")));

    // Printed on another PC after the delete screen counted nothing.
    prepareDm("00010", test::memberRange(1, 20));
    onNumber("10", Qt::Key_F10);
    expectEditScreen(DmEditMode::Delete);
    auto otherPc = site.otherPc();
    test::insertHistory(otherPc, "00010", 1, 3);
    messages.clear();
    messages.answers = {ui::Answer::Ok};
    key(Qt::Key_F10);
    // The question is answered with Ok, yet the delete counts the history again and finds the
    // three new rows. The screen then drops its delete button, as if it had been opened with that
    // history.
    EXPECT_EQ(messages.last(), "すでにＤＭを下記件数印刷しています。\n３ 件\nこのＤＭ番号を削除する事はできません");
    EXPECT_TRUE(edit().isVisible());
    EXPECT_FALSE(edit().picDEL->isVisible());
    EXPECT_TRUE(findDmRow(site.master(), "00010"));
}

TEST_F(DmPrepTest, ACopyOfAPrintedDmStartsWithoutPrintDataAndIsKeptByEsc) {
    test::insertDm(site.master(), "00011", "秋のＤＭ", "20240910", "080000", 77, 300, "2");
    extraction::ExtractCondRec cond = test::memberRange(3, 8);
    extraction::writeExtractCond(site.condFile("00011"), cond);
    test::insertHistory(site.master(), "00011", 1, 2);
    // With the series at 11 the copy must become 00012.
    site.master().execute("INSERT INTO \"M5_発番マスタ\" (M5HatKey, M5HatBan) VALUES ('00001', 11)");

    onNumber("11", Qt::Key_F5);
    ASSERT_TRUE(copy().isVisible()) << messages.last();
    EXPECT_EQ(copy().lblDmmBan->text(), "00011");
    EXPECT_EQ(copy().txtKihMem->Text(), "秋のＤＭ");
    EXPECT_FALSE(copy().txtKihMem->isEnabled());
    ASSERT_TRUE(activate(copy()));
    // F12 on the copy screen creates the new row and condition file at once, before anything is
    // saved on the edit screen that follows.
    key(Qt::Key_F12);
    expectEditScreen(DmEditMode::Copy);
    EXPECT_FALSE(copy().isVisible());
    EXPECT_EQ(edit().lblDmmBan->text(), "00012");
    EXPECT_EQ(edit().txtKihMem->Text(), "秋のＤＭ");
    EXPECT_TRUE(edit().optTyuOvf_2->isChecked());
    EXPECT_EQ(edit().txtTyuYts->Text(), "300");
    // The source's key file is not part of a copy, so the count is 0 until the first save extracts
    // recipients for the new number.
    EXPECT_EQ(edit().lblNowKen->text(), "0");
    EXPECT_EQ(edit().lblPrnDate->text(), "");
    EXPECT_EQ(edit().lblPrnKaz->text(), "");
    EXPECT_EQ(program->condition(), cond);

    messages.answers = {ui::Answer::Ok};
    key(Qt::Key_Escape);
    ASSERT_TRUE(number().isVisible());
    // Esc gives up the editing, not the copy: the number screen comes back with 00012 filled in,
    // and its row and condition file remain.
    EXPECT_EQ(number().txtDmmBan->Text(), "00012");
    EXPECT_TRUE(findDmRow(site.master(), "00012"));
    EXPECT_TRUE(std::filesystem::exists(site.condFile("00012")));
    EXPECT_FALSE(std::filesystem::exists(site.keyFile("00012")));
    EXPECT_EQ(SP_CountDmHistory(site.master(), "00012"), 0);

    // Esc on the copy screen creates nothing.
    onNumber("11", Qt::Key_F5);
    ASSERT_TRUE(activate(copy()));
    messages.answers = {ui::Answer::Ok};
    key(Qt::Key_Escape);
    ASSERT_TRUE(number().isVisible());
    // Just the source 00011 and the first copy 00012 exist, so opening the copy screen and leaving
    // it with Esc added no row.
    EXPECT_EQ(test::rowCount(site.master(), "M4_ＤＭマスタ"), 2);
}

TEST_F(DmPrepTest, TheNumberCheckRefusesEmptyUnknownAndAnalysisSetNumbers) {
    test::insertDm(site.master(), "00020", "分析セット：春の分析");
    struct Case {
        QString typed;
        int functionKey;
        std::string message;
    };
    // The copy key F5 gets its own wording; editing and printing the contents share the other one.
    const std::string four = analysisRefusalMessage(false), three = analysisRefusalMessage(true);
    const std::vector<Case> cases = {
        {"", Qt::Key_F12, "該当№のデータはありません。"}, // an empty field becomes 00000
        {"99", Qt::Key_F10, "該当№のデータはありません。"},
        {"20", Qt::Key_F7, four},
        {"20", Qt::Key_F12, four},
        {"20", Qt::Key_F5, three},
    };
    for (const Case& c : cases) {
        messages.clear();
        onNumber(c.typed, c.functionKey);
        ASSERT_EQ(messages.shown.size(), 1u) << c.typed.toStdString();
        EXPECT_EQ(messages.last(), c.message) << c.typed.toStdString();
        EXPECT_TRUE(number().isVisible());
        // After a refusal the focus must be back in the number field, so the user can correct the
        // number straight away.
        EXPECT_EQ(QApplication::focusWidget(), number().txtDmmBan);
    }
    EXPECT_EQ(number().txtDmmBan->Text(), "00020");

    // Set directly and followed by a direct call, the field is not formatted to 00000 on the way.
    // It is really empty here, which gives a different message from the unknown number in the
    // first case.
    number().txtDmmBan->SetText(QString());
    messages.clear();
    program->SP_DmPrintPreview();
    EXPECT_EQ(messages.last(), "指定してください");
}

TEST_F(DmPrepTest, TheEditChecksStopTheSaveAtTheFirstWrongField) {
    prepareDm("00021", test::memberRange(1, 9));
    onNumber("21", Qt::Key_F12);
    expectEditScreen(DmEditMode::Modify);
    struct Case {
        int date;
        const char* rule;
        QString planned;
        QString memo;
        std::string message; // "" = saved
        std::int32_t stored;
    };
    // An empty or zero planned count is refused under rule 2, which needs a limit to cut to, but
    // allowed under rule 1 and stored as 0. The reserved words are refused at the start of the
    // memo and accepted further in. "1,500" is stored as 1500.
    const std::vector<Case> cases = {
        {0, "1", "10", "メモ", "省略できません。", 0},
        {20240801, "1", "-5", "メモ", "数字以外は指定できません(マイナスも指定できません)", 0},
        {20240801, "2", "", "メモ", "発送予定数を設定してください", 0},
        {20240801, "2", "0", "メモ", "発送予定数を設定してください", 0},
        {20240801, "1", "1,500", "分析セット：から", "分析セット：という文字は使用できません", 0},
        {20240801, "1", "1,500", "秋の分析セット：", "", 1500},
        {20240801, "1", "", "そのまま", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.memo.toStdString() + " " + c.planned.toStdString());
        // A refused case leaves the edit screen open for the next one; a saved case returns to the
        // number screen, so the DM has to be opened again.
        if (!edit().isVisible()) {
            onNumber("21", Qt::Key_F12);
            expectEditScreen(DmEditMode::Modify);
        }
        edit().imdKihYot->SetNumber(c.date);
        setRule(c.rule, c.planned);
        typeInto(edit().txtKihMem, c.memo);
        messages.clear();
        key(Qt::Key_F12);
        if (c.message.empty()) {
            ASSERT_TRUE(number().isVisible()) << messages.last();
            EXPECT_EQ(findDmRow(site.master(), "00021")->M4TyuYts, c.stored);
        } else {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.last(), c.message);
            EXPECT_TRUE(edit().isVisible());
        }
    }
}

TEST_F(DmPrepTest, TheContentsPrintIsHandedOverAndAMissingPrintProgramLeavesTheScreen) {
    prepareDm("00030", test::memberRange(1, 9));
    onNumber("30", Qt::Key_F7);
    // The print program cannot be started here, so the user is told and stays on the number
    // screen. The hand-over record must have been written by then, which the read below confirms.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.last(), "この機能はまだ使えません");
    EXPECT_TRUE(number().isVisible());
    ASSERT_TRUE(activate(number()));
    foundation::HandOverRec read;
    ASSERT_EQ(foundation::SP_ReadHandOver(read), "OK");
    // F7 hands over SCR, the output on the screen; F8 further down hands over the device from the
    // settings instead. The DM number stands as both start and end of the range.
    const std::array<std::string, 6> head = {"TMVD010", "SCR", "OUT", foundation::Sys().settings.outputFile,
                                             "00030", "00030"};
    for (std::size_t i = 0; i < head.size(); ++i)
        EXPECT_EQ(read.slot[i], head[i]) << i;

    // F8 asks first; Cancel starts nothing.
    std::filesystem::remove(std::filesystem::path(site.paths.LocalDir) / "Fctykn1.SYS");
    messages.clear();
    messages.answers = {ui::Answer::Cancel};
    key(Qt::Key_F8);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"印刷してもよろしいですか？"});
    // The file was removed beforehand, so its absence shows that a cancelled question writes no
    // hand-over record.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(site.paths.LocalDir) / "Fctykn1.SYS"));
    messages.answers = {ui::Answer::Ok};
    key(Qt::Key_F8);
    ASSERT_EQ(foundation::SP_ReadHandOver(read), "OK");
    EXPECT_EQ(read.slot[1], foundation::Sys().settings.outputDevice);
    EXPECT_TRUE(number().isVisible());
}

TEST_F(DmPrepTest, TheListModeAndThePickList) {
    test::insertDm(site.master(), "00040", "四十");
    test::insertDm(site.master(), "00041", "四十一");
    // Mode 3 is not on offer, so F2 must refuse it, put the focus back on the field and not open
    // the list.
    typeInto(number().txtJyunb, "3");
    key(Qt::Key_F2);
    EXPECT_EQ(messages.last(), "その値は選択できません");
    EXPECT_EQ(QApplication::focusWidget(), number().txtJyunb);

    number().lbl1Jyunb->clicked();
    EXPECT_EQ(number().txtJyunb->Text(), "1");
    // The first line is chosen inside the list's own modal loop.
    test::WindowScript script({{"FRM_TBLBRSM4", [](QWidget* window) {
                                    // Set up before F2 is pressed, because that key does not
                                    // return until the list is closed. The cast is unchecked and
                                    // relies on the window name to pick out the right form.
                                    auto* list = static_cast<extraction::PickListForm*>(window);
                                    list->lstITIRAN()->setCurrentRow(0);
                                    list->choose();
                                }}});
    key(Qt::Key_F2);
    EXPECT_TRUE(script.finished());
    // With mode 1 the first line is 00041, the higher of the two numbers. Number and memo both
    // have to arrive from the chosen line.
    EXPECT_EQ(number().txtDmmBan->Text(), "00041");
    EXPECT_EQ(number().lblFrmmemo->text(), "四十一");
}

TEST_F(DmPrepTest, TheScreensShowTheirTextsInFull) {
    // The long memo puts the memo fields to the test, as a short one would fit in any case.
    prepareDm("00050", test::memberRange(1, 9), "とても長いメモ：今年の夏に向けたご案内とご招待");
    EXPECT_TRUE(test::textFitProblems(&number()).isEmpty()) << test::textFitProblems(&number()).join("\n").toStdString();
    const auto screenshots = std::filesystem::path(TMV_BIN_DIR).parent_path() / "screenshots";
    std::filesystem::create_directories(screenshots);
    // The picture is for looking at; its saving is not checked and does not decide the test.
    number().grab().save(QString::fromStdString((screenshots / "TMVD0101.png").string()));
    onNumber("50", Qt::Key_F12);
    expectEditScreen(DmEditMode::Modify);
    EXPECT_TRUE(test::textFitProblems(&edit()).isEmpty()) << test::textFitProblems(&edit()).join("\n").toStdString();
    messages.answers = {ui::Answer::Ok};
    key(Qt::Key_Escape);
    onNumber("50", Qt::Key_F5);
    ASSERT_TRUE(copy().isVisible());
    EXPECT_TRUE(test::textFitProblems(&copy()).isEmpty()) << test::textFitProblems(&copy()).join("\n").toStdString();
}

// Does without the fixture because the remembered file has to be in place before the program
// starts. The inner block ends the first program before the second one is made.
TEST(DmPrepStartTest, AFirstStartShowsAnEmptyNumberAndTheRememberedOneLater) {
    test::DmSite site;
    test::Messages messages;
    {
        DmPrep program(site.master());
        program.start();
        EXPECT_EQ(program.numberForm().txtDmmBan->Text(), "");
        EXPECT_EQ(program.numberForm().txtJyunb->Text(), "1");
        // With no number remembered, the memo label says that nothing is registered and the focus
        // waits in the number field.
        EXPECT_EQ(program.numberForm().lblFrmmemo->text(), "未登録");
        EXPECT_EQ(QApplication::focusWidget(), program.numberForm().txtDmmBan);
    }
    test::insertDm(site.master(), "00012", "冬のＤＭ");
    ASSERT_EQ(saveDmPrepPrm(std::filesystem::path(site.paths.LocalDir) / "TMVD010.PRM", {"00012", "2"}), "");
    DmPrep program(site.master());
    program.start();
    EXPECT_EQ(program.numberForm().txtDmmBan->Text(), "00012");
    EXPECT_EQ(program.numberForm().txtJyunb->Text(), "2");
    EXPECT_EQ(program.numberForm().lblFrmmemo->text(), "冬のＤＭ");
    // There is no fixture to do this here, so the shared condition form is unloaded by hand.
    extraction::unloadCondForm();
}


// The preparation's and the address print's number screens share the number
// field, its memo and the index-list choice: leaving the field formats the
// number and keeps the memo, typing empties it, the hint shows only while the
// list mode has the focus and a choice label fills the list mode.
TEST(DmNumberFormTest, BothNumberScreensFormatKeepTheMemoAndFillTheListMode) {
    test::Messages messages;
    FRM_TMVD0101 prep;
    FRM_TMVD0201 addr;
    // Both screens are reached through their common base class, so the same steps check the shared
    // behaviour on each.
    for (DmNumberForm* form : {static_cast<DmNumberForm*>(&prep), static_cast<DmNumberForm*>(&addr)}) {
        SCOPED_TRACE(form->objectName().toStdString());
        ASSERT_TRUE(activate(*form));
        // Setting the number by code leaves it as "7"; leaving the field formats it to 00007. That
        // change of text must not be taken for typing, which would empty the memo.
        form->setDmNo("7");
        form->setMemo("七のＤＭ");
        form->txtDmmBan->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        EXPECT_FALSE(form->picHELP1->isVisible());
        form->txtJyunb->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        EXPECT_EQ(form->dmNo(), "00007");
        EXPECT_EQ(form->lblFrmmemo->text(), "七のＤＭ");
        EXPECT_TRUE(form->picHELP1->isVisible());

        Q_EMIT form->lbl2Jyunb->clicked();
        EXPECT_EQ(form->txtJyunb->Text(), "2");
        EXPECT_EQ(QApplication::focusWidget(), form->txtJyunb);
        form->txtJyunb->setEnabled(false);
        // While the list mode is disabled, clicking a choice label must change nothing, so the
        // field keeps the "2" from the click before.
        Q_EMIT form->lbl1Jyunb->clicked();
        EXPECT_EQ(form->txtJyunb->Text(), "2");
        form->txtJyunb->setEnabled(true);

        // Typing moves the focus to the number, which hides the hint, and empties the memo, since
        // it belonged to the number that stood there before.
        typeInto(form->txtDmmBan, "8");
        EXPECT_FALSE(form->picHELP1->isVisible());
        EXPECT_EQ(form->lblFrmmemo->text(), "");
        form->hide();
    }
}

} // namespace
} // namespace tmv::dm
