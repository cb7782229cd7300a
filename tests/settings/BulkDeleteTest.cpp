// The bulk deletion in this process, on an installation with its databases
// open: the questions before a run, the deletion of the chosen customers with
// their histories in one transaction, the result list and file, the take-out
// copy in the private temporary folder, a failure half-way and a busy
// compaction.
// The condition record before any Qt header (a member of it is named like a
// Qt keyword).
#include "extraction/ExtractCondRec.h"

#include "settings/BulkDelete.h"
#include "settings/BulkDeleteCore.h"
#include "foundation/Dates.h"

#include "extraction/CondForm.h"
#include "extraction/CondFormControl.h"
#include "extraction/ExtractCondRec.h"
#include "foundation/OpenDoc.h"
#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "customers/NumberCandidates.h"
#include "tests/customers/LookupSupport.h"
#include "tests/customers/RegistrationFixture.h"
#include "tests/support/OpenedUrls.h"
#include "tests/support/TextFits.h"

#include <QListWidget>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tmv::settings {
namespace {

using test::activate;
using test::key;

// Identifies the file itself rather than its name: overwriting a file in place keeps this number,
// while renaming a new copy over the path changes it.
ino_t inode(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

// Member numbers are stored as text of seven digits, so member(2) gives "0000002". The seeded
// rows, the saved conditions and the expected results all go through this helper, because "2"
// would not match the stored key. The buffer has room for any int.
std::string member(int n) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%07d", n);
    return buffer;
}

// Seeds four customers, then lets each test choose the order of the rest: lastConditions() and any
// extra rows or triggers first, then startProgram(), then the answers to the coming questions,
// then run(). Conditions written after startProgram() would come too late for the list on the main
// screen. Database, messages and opened URLs are all observed from the fixture, so the tests check
// effects rather than calls.
class BulkDeleteTest : public ::testing::Test {
protected:
    void SetUp() override {
        db::Database& m = site.master();
        db::Transaction t(m);
        // Customer 3 gets an empty first visit date, the others 2023040n. The name starts with a
        // blank and the mail address ends with one, so the result lines can show that both are
        // trimmed.
        for (int n = 1; n <= 4; ++n)
            m.execute("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhSraB, M1KhNamZ, M1KhADD1, M1EmaAdr, "
                      "M1EmaOsr, "
                      "M1DmmOsr) VALUES (?, ?, ?, ?, ?, '2', '2')",
                      {member(n), n == 3 ? std::string() : "2023040" + std::to_string(n),
                       " 顧客" + std::to_string(n), "東京都中央区銀座" + std::to_string(n),
                       "c" + std::to_string(n) + "@example.jp "});
        // Customer 3 has no history; 2 and 4 have DM and mail history.
        for (int n : {2, 4}) {
            // Two DM rows and one mail row for each of customers 2 and 4 make the totals of 4 and
            // 2 that the rollback test expects to find again.
            for (const char* dm : {"00001", "00002"})
                m.execute("INSERT INTO \"MB_お客様ＤＭ履歴\" (MBDmmBan, MBKaiBan, MBPrnYMD, MBPrnHMS) VALUES "
                          "(?, ?, "
                          "'20240501', '101500')",
                          {std::string(dm), member(n)});
            m.execute("INSERT INTO \"MC_お客様メール履歴\" (MCEmlBan, MCKaiBan, MCPrnYMD, MCPrnHMS) VALUES "
                      "('00007', "
                      "?, '20240502', '090000')",
                      {member(n)});
        }
        // Ends the fixture's own transaction before a program runs its deletion on the same
        // connection.
        t.commit();
    }
    // The program goes first, so that it no longer exists when the condition form is unloaded.
    // That form is held outside the program object and would otherwise carry over into the next
    // test.
    void TearDown() override {
        program.reset();
        extraction::unloadCondForm();
    }

    // Conditions saved by the last run of the program: member numbers from..to.
    void lastConditions(int from, int to) {
        // Starts from a cleared record, so the member range is the only condition. Both ends
        // belong to the range: lastConditions(2, 3) selects two customers.
        extraction::ExtractCondRec cond;
        extraction::clearExtractCond(cond, extraction::Purpose::None);
        cond[extraction::slot::kMemberMode] = std::string(extraction::kModeAndAlso);
        cond[extraction::slot::kMemberFrom] = member(from);
        cond[extraction::slot::kMemberTo] = member(to);
        extraction::writeExtractCond(local("TMVS700.KQX"), cond);
    }
    // The wait for the compaction is set before the start and kept at 200 ms, so the busy case
    // does not hold up the tests. A failed ASSERT here ends only this helper, not the calling
    // test.
    void startProgram() {
        program = std::make_unique<BulkDelete>();
        program->onLeave = [this] { ++leaves; };
        program->compactWaitMs = 200;
        program->start();
        ASSERT_TRUE(activate(program->mainForm()));
    }
    std::filesystem::path local(const std::string& name) {
        return std::filesystem::path(site.paths.LocalDir) / name;
    }
    // Without a column the whole table is counted; with one, only the rows whose column equals the
    // value.
    long count(const std::string& table, const std::string& column = {}, const std::string& value = {}) {
        return test::rowCount(site.master(), table, column, value);
    }
    // click() returns only after the handler has finished, questions included. The answers must
    // therefore be set beforehand, and the outcome can be checked on the next line.
    void run() { program->mainForm().cmdF12->click(); }

    test::Installation site;
    test::Messages messages;
    // Created by startProgram() and not in SetUp(), so that a test can prepare the condition file
    // and the database first.
    std::unique_ptr<BulkDelete> program;
    test::OpenedUrls opened;
    int leaves = 0;
};

TEST_F(BulkDeleteTest, WithoutConditionsTwoWarningsComeFirstAndEitherNoStops) {
    startProgram();
    EXPECT_TRUE(test::textFitProblems(&program->mainForm()).isEmpty())
        << test::textFitProblems(&program->mainForm()).join("\n").toStdString();
    test::saveShot(program->mainForm(), "FRM_TMVS7001");
    EXPECT_EQ(program->mainForm().List1->count(), 0);
    // The first run stops at the first warning. The second run passes it and stops at the second,
    // which gives the three recorded texts: first, first, second.
    messages.answers = {ui::Answer::No};
    run();
    messages.answers = {ui::Answer::Yes, ui::Answer::No};
    run();
    EXPECT_EQ(messages.texts(),
              (std::vector<std::string>{std::string(kMsgDeleteAll1), std::string(kMsgDeleteAll1),
                                        std::string(kMsgDeleteAll2)}));
    // Entry 0 is the first warning and entry 2 the second one, from the second run; they differ in
    // icon as well as in text.
    EXPECT_EQ(messages.shown[0].icon, ui::Icon::Critical);
    EXPECT_EQ(messages.shown[2].icon, ui::Icon::Question);
    EXPECT_EQ(count("M1_お客様マスタ"), 4);
    EXPECT_TRUE(program->mainForm().isEnabled());

    messages.clear();
    // Two warnings, then the question with the count. The last answer is there for a message that
    // may follow the deletion, which is why at least three texts are required and not exactly
    // three.
    messages.answers = {ui::Answer::Yes, ui::Answer::Yes, ui::Answer::Yes, ui::Answer::Ok};
    run();
    ASSERT_GE(messages.texts().size(), 3u);
    EXPECT_EQ(messages.texts()[2], "４件削除します。\nよろしいですか？");
    EXPECT_EQ(count("M1_お客様マスタ"), 0);
    EXPECT_EQ(count("MB_お客様ＤＭ履歴"), 0);
    EXPECT_EQ(count("MC_お客様メール履歴"), 0);
    EXPECT_TRUE(program->resultForm().isVisible());
}

TEST_F(BulkDeleteTest, ChosenCustomersGoWithTheirHistoryAndTheResultIsKept) {
    // The range takes one customer with history and one without, and leaves customer 4 as the one
    // whose history must survive.
    lastConditions(2, 3);
    startProgram();
    EXPECT_GT(program->mainForm().List1->count(), 0);
    messages.answers = {ui::Answer::Yes};
    run();
    // With conditions set, the two warnings about deleting everybody are not asked; the count is
    // the only question.
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"２件削除します。\nよろしいですか？"});
    ASSERT_TRUE(program->resultForm().isVisible());
    // The main screen is locked while the result is shown, so no second run can be started from
    // it.
    EXPECT_FALSE(program->mainForm().isEnabled());
    EXPECT_TRUE(test::textFitProblems(&program->resultForm()).isEmpty())
        << test::textFitProblems(&program->resultForm()).join("\n").toStdString();

    // 2 and its histories gone; 3 (without history) gone; 1 and 4 untouched.
    EXPECT_EQ(count("M1_お客様マスタ"), 2);
    EXPECT_EQ(count("M1_お客様マスタ", "M1KaiBan", member(2)), 0);
    EXPECT_EQ(count("M1_お客様マスタ", "M1KaiBan", member(3)), 0);
    EXPECT_EQ(count("MB_お客様ＤＭ履歴", "MBKaiBan", member(2)), 0);
    EXPECT_EQ(count("MC_お客様メール履歴", "MCKaiBan", member(2)), 0);
    EXPECT_EQ(count("MB_お客様ＤＭ履歴", "MBKaiBan", member(4)), 2);
    EXPECT_EQ(count("MC_お客様メール履歴", "MCKaiBan", member(4)), 1);

    // Heading, column titles and one line for each of the two deleted customers.
    const std::vector<std::string> shown = test::listLines(program->resultForm().List1);
    ASSERT_EQ(shown.size(), 4u);
    // Only the start is compared, because the rest of the heading changes with the time of the
    // run.
    EXPECT_TRUE(shown[0].starts_with("一括削除ログ 20")) << shown[0];
    EXPECT_EQ(shown[1], "会員番号,初回来店日,お名前,住所,メールアドレス");
    EXPECT_EQ(shown[2], "1:,0000002,2023/04/02,顧客2,東京都中央区銀座2,c2@example.jp");
    // An empty first visit is shown as ten blanks, the width of "2023/04/02", so the following
    // columns stay aligned.
    EXPECT_EQ(shown[3], "2:,0000003,          ,顧客3,東京都中央区銀座3,c3@example.jp");
    // The file holds the lines of the list, each closed by CR LF, the last one too. It is stored
    // in CP932, so it is decoded before the comparison.
    std::string expected;
    for (const std::string& line : shown)
        expected += line + "\r\n";
    EXPECT_EQ(codec::fromCp932(test::readFile(local("一括削除結果.TXT"))), expected);

    // The take-out copy: the lines of the list, in the private temporary folder.
    program->resultForm().cmdOut->click();
    // The click hands the file to the desktop as a URL, which is recorded here instead of being
    // opened.
    ASSERT_EQ(opened.size(), 1u);
    const std::filesystem::path takeOut = foundation::privateTempFolder() / "WORK.TXT";
    EXPECT_EQ(QUrl(QString::fromStdString(opened[0])).toLocalFile().toStdString(), takeOut.string());
    EXPECT_EQ(codec::fromCp932(test::readFile(takeOut)), expected);
    // The copy contains names and addresses, so its folder must give rights to the owner alone.
    // The mask drops the special bits beyond read, write and execute.
    EXPECT_EQ(std::filesystem::status(takeOut.parent_path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    program->resultForm().cmdF12->click();
    EXPECT_EQ(leaves, 1);
    // The conditions are kept for the next start.
    program->SP_SaveStateTMVS700();
    extraction::ExtractCondRec kept;
    // Reading the file back shows that the range the program was started with is what it saves.
    ASSERT_TRUE(extraction::readExtractCond(local("TMVS700.KQX"), kept, extraction::Purpose::None));
    EXPECT_EQ(kept[extraction::slot::kMemberFrom], member(2));
    EXPECT_EQ(std::filesystem::file_size(local("TMVS700.PRM")), 4096u);
}

// The result lines show dates as the other lists do and values without the
// blanks a control character at their end left.
TEST(BulkDeleteLine, DatesByTheListsRuleAndValuesTrimmedAfterBlanking) {
    struct Case {
        std::string firstVisit, shown;
    };
    // An empty date and one of zeros both become ten blanks. In "00000315" only the year is
    // blanked, giving four blanks and "/03/15". Blanks around a date are removed before it is
    // formatted.
    for (const Case& c : {Case{"20230402", "2023/04/02"}, Case{"", "          "}, Case{"00000000", "          "},
                          Case{"00000315", "    /03/15"}, Case{" 20230402 ", "2023/04/02"}}) {
        const std::string line = bulkDeleteLine(1, {"0000001", c.firstVisit, "顧客", "住所", "a@b.jp"});
        EXPECT_EQ(line, "1:,0000001," + c.shown + ",顧客,住所,a@b.jp") << c.firstVisit;
        // Ties the expected text to the shared date function, so a change of the rule there cannot
        // leave this line behind unnoticed.
        EXPECT_EQ(c.shown, foundation::SP_FmtDateSlash(foundation::SP_TrimBlanks(c.firstVisit)));
    }
    // Tabs and line ends count as blanks at the edges of a value. Left in place, a line feed would
    // split one customer over two lines of the result file.
    EXPECT_EQ(bulkDeleteLine(2, {"0000002", "20230402", "山田 \t\r", "港区\n", " a@b.jp\r\n"}),
              "2:,0000002,2023/04/02,山田,港区,a@b.jp");
}

// The numbers a bulk deletion frees may still be open on a registration
// screen: the free-number list offers above the highest of them, also when a
// member number that is no number was deleted with them.
TEST_F(BulkDeleteTest, FreedNumbersAreNotOfferedAgainByTheFreeNumberList) {
    // Compared as text, '00ABCDE' lies between '0000003' and '9999999', so the range below takes
    // it along with customers 3 and 4.
    site.master().execute("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ) VALUES ('00ABCDE', '番号違い')");
    lastConditions(3, 9999999);
    startProgram();
    messages.answers = {ui::Answer::Yes};
    run();
    ASSERT_TRUE(program->resultForm().isVisible()) << (messages.shown.empty() ? "" : messages.last());
    ASSERT_EQ(count("M1_お客様マスタ"), 2); // 1 and 2 stay
    // The highest number freed is 4, so the offer starts at 5, although 3 and 4 are no longer in
    // the table. '00ABCDE' must neither raise that limit nor switch it off.
    EXPECT_EQ(customers::freeMemberNumbers(site.master(), "", 2), (std::vector<std::string>{"0000005", "0000006"}));
    EXPECT_EQ(customers::freeMemberNumbers(site.master(), "00", 1), std::vector<std::string>{"0000005"});
}

TEST_F(BulkDeleteTest, EscLeavesTheResultScreenAsF12Does) {
    lastConditions(2, 2);
    startProgram();
    messages.answers = {ui::Answer::Yes};
    run();
    ASSERT_TRUE(program->resultForm().isVisible());
    // The key goes to the active window, so the result screen has to be active before Esc is sent.
    ASSERT_TRUE(test::activate(program->resultForm()));
    test::key(Qt::Key_Escape);
    EXPECT_EQ(leaves, 1);
}

TEST_F(BulkDeleteTest, NobodyMatchingDeletesNothingAndTheLastResultIsAskedFor) {
    // The seeded numbers end at 4, so this range matches nobody.
    lastConditions(50, 60);
    startProgram();
    // Asked before any run, when no result file exists yet.
    program->mainForm().cmdMiru->click();
    EXPECT_EQ(messages.last(), kMsgNeverDeleted);
    run();
    EXPECT_EQ(messages.last(), kMsgNobody);
    EXPECT_FALSE(program->resultForm().isVisible());
    EXPECT_TRUE(program->mainForm().isEnabled());
    EXPECT_EQ(count("M1_お客様マスタ"), 4);
    // A run without matches must not leave an empty result file, which would look like an earlier
    // deletion.
    EXPECT_FALSE(std::filesystem::exists(local("一括削除結果.TXT")));
}

TEST_F(BulkDeleteTest, AThousandIsAskedInFullWidthDigits) {
    {
        // One transaction for all rows spares a commit per insert.
        db::Transaction t(site.master());
        // 100 to 1099 makes exactly 1000 rows, the smallest count that needs a thousands
        // separator. With the four seeded customers the table holds 1004.
        for (int n = 100; n < 1100; ++n)
            site.master().execute(
                "INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1EmaOsr, M1DmmOsr) VALUES (?, '1', '1')",
                {member(n)});
        t.commit();
    }
    lastConditions(100, 1099);
    startProgram();
    messages.answers = {ui::Answer::No};
    run();
    // The separator is full-width like the digits.
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"１，０００件削除します。\nよろしいですか？"});
    EXPECT_EQ(count("M1_お客様マスタ"), 1004);
    EXPECT_TRUE(program->mainForm().isEnabled());
}

TEST_F(BulkDeleteTest, AFailureHalfWayRollsEverythingBack) {
    // The mail history refuses deletions: the customer master and the DM
    // history were already deleted in the same run.
    site.master().exec("CREATE TRIGGER NoMailDelete BEFORE DELETE ON \"MC_お客様メール履歴\" "
                       "BEGIN SELECT RAISE(ABORT, 'locked by test'); END");
    // The range must include customers 2 and 4: the trigger fires per deleted row, so a run
    // without mail history would succeed.
    lastConditions(1, 4);
    startProgram();
    messages.answers = {ui::Answer::Yes};
    run();
    // The question with the count, then the report of the failure.
    ASSERT_EQ(messages.texts().size(), 2u);
    EXPECT_NE(messages.last().find("何も削除していません"), std::string::npos) << messages.last();
    EXPECT_EQ(messages.shown.back().icon, ui::Icon::Critical);
    EXPECT_FALSE(program->resultForm().isVisible());
    EXPECT_TRUE(program->mainForm().isEnabled());
    // ABORT undoes only the failing statement in SQLite. The full counts therefore show that the
    // program rolled back the earlier deletions itself.
    EXPECT_EQ(count("M1_お客様マスタ"), 4);
    EXPECT_EQ(count("MB_お客様ＤＭ履歴"), 4);
    EXPECT_EQ(count("MC_お客様メール履歴"), 2);
    // Neither connection may be left inside a transaction, or its locks and changes would reach
    // into the next operation.
    EXPECT_FALSE(site.master().inTransaction());
    EXPECT_FALSE(foundation::WorkDb().inTransaction());
    EXPECT_FALSE(std::filesystem::exists(local("一括削除結果.TXT")));
}

TEST_F(BulkDeleteTest, ABusyCompactionIsReportedAndTheDeletionStands) {
    lastConditions(4, 4);
    startProgram();
    // Another PC starts a read between the deletion and the compaction.
    db::Database other = site.otherPc();
    // BEGIN alone takes no lock in SQLite; the SELECT after it does. The open read then keeps the
    // compaction from getting the file to itself, while the deletion is already committed.
    program->beforeCompact = [&other] {
        other.exec("BEGIN");
        other.scalar("SELECT COUNT(*) FROM \"M1_お客様マスタ\"");
    };
    // Yes to the question with the count, Ok to the report that the compaction was not possible.
    messages.answers = {ui::Answer::Yes, ui::Answer::Ok};
    run();
    ASSERT_EQ(messages.texts().size(), 2u) << ::testing::PrintToString(messages.texts());
    EXPECT_EQ(messages.last(), kMsgCompactBusy);
    EXPECT_TRUE(program->resultForm().isVisible());
    // Ends the other connection's read, so that its lock is gone for the checks and the teardown.
    other.exec("COMMIT");
    EXPECT_EQ(count("M1_お客様マスタ"), 3);
    EXPECT_EQ(count("MB_お客様ＤＭ履歴", "MBKaiBan", member(4)), 0);
}

TEST_F(BulkDeleteTest, CompactionShrinksTheMasterInPlace) {
    {
        db::Transaction t(site.master());
        const std::string memo(200, 'x');
        // 3000 extra rows fill enough pages for the file to become measurably smaller once they
        // are gone.
        for (int n = 100; n < 3100; ++n)
            site.master().execute("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhADD2, M1EmaOsr, M1DmmOsr) "
                                  "VALUES (?, ?, '1', '1')",
                                  {member(n), memo.substr(0, 40)});
        t.commit();
    }
    // Both values are taken after the commit, when the new rows are part of the file.
    const ino_t inodeBefore = inode(site.paths.MasterDbPath);
    const auto sizeBefore = std::filesystem::file_size(site.paths.MasterDbPath);
    lastConditions(100, 3099);
    startProgram();
    messages.answers = {ui::Answer::Yes};
    run();
    EXPECT_EQ(messages.texts().size(), 1u) << ::testing::PrintToString(messages.texts());
    // Deleting rows only marks pages as free inside an SQLite file; the size falls only when the
    // file is compacted.
    EXPECT_LT(std::filesystem::file_size(site.paths.MasterDbPath), sizeBefore);
    EXPECT_EQ(inode(site.paths.MasterDbPath), inodeBefore); // the same file, not a copy over it
    EXPECT_EQ(count("M1_お客様マスタ"), 4);
}

} // namespace
} // namespace tmv::settings
