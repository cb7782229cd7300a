// Helpers every spreadsheet program shares: ranges, the book name (checked,
// formed once), the lock-file test, the tick, the time and weekday texts.
#include "excel/lists/ListFormat.h"
#include "excel/framework/ExcelRunForm.h"
#include "excel/framework/ListGen.h"
#include "excel/framework/XlsCommon.h"
#include "foundation/ProgramUtil.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>

namespace tmv::test {
namespace {

using namespace tmv::excel;
namespace fs = std::filesystem;

// The letters count without a zero digit: 26 is Z, 27 starts again at AA, and 16384 ends at XFD.
// Column 0 has no letters and gives empty text.
TEST(XlsCommon, ColumnLettersAndRanges) {
    const std::pair<int, const char*> letters[] = {{0, ""}, {1, "A"}, {23, "W"}, {26, "Z"}, {27, "AA"},
                                                   {52, "AZ"}, {53, "BA"}, {256, "IV"}, {16384, "XFD"}};
    for (auto [n, text] : letters) EXPECT_EQ(SP_XlsColumnLetters(n), text) << n;
    // The order is row before column, twice: row 5, column 1 to row 5, column 9 becomes A5:I5.
    EXPECT_EQ(SP_XlsRangeText(5, 1, 5, 9), "A5:I5");
    EXPECT_EQ(SP_XlsRangeText(65001, 1, 65001, 10), "A65001:J65001");
}

TEST(XlsCommon, BookNameIsCheckedAndFormedOnce) {
    TempHome home;
    const fs::path docs = home / "Documents";
    // A folder that bears a book's name, for the last refusal in the table.
    fs::create_directories(home / "フォルダ.xlsx");
    // The text is what the check hands back: a bare name gets the documents folder in front, other
    // input comes back as typed, blanks included. Neither case gains an extension here.
    struct Case {
        std::string typed;
        bool ok;
        std::string message;
        std::string text;
    } cases[] = {
        {"", false, "指定して下さい", ""},
        {"   ", false, "指定して下さい", "   "},
        // a bare name: the documents folder in front, made when it is missing
        {"kokyaku_list", true, "", (docs / "kokyaku_list").string()},
        {"kokyaku_list.xls", true, "", (docs / "kokyaku_list.xls").string()},
        {"一覧", true, "", (docs / "一覧").string()},
        {"一覧.csv", false, "エクセルファイル(XLS)以外は扱えません。", (docs / "一覧.csv").string()},
        {(home / "a.XLS").string(), true, "", (home / "a.XLS").string()},
        {(home / "a.xlsx").string(), true, "", (home / "a.xlsx").string()},
        // every refusal says why
        {(home / "無い" / "a.xls").string(), false,
         "正しいファイル名ではありません\nフォルダがありません: " + (home / "無い").string() + "/", (home / "無い" / "a.xls").string()},
        {"a|b", false, "正しいファイル名ではありません\nファイル名に使えない文字（\\ , * ? < > | :）が含まれています。", "a|b"},
        {(home / "").string(), false, "正しいファイル名ではありません\nファイル名がありません（フォルダだけが指定されています）。",
         (home / "").string()},
        {(home / "フォルダ.xlsx").string(), false, "正しいファイル名ではありません\n同じ名前のフォルダがあります。",
         (home / "フォルダ.xlsx").string()},
    };
    // The documents folder does not exist when the loop starts; the first bare name has to create
    // it.
    for (const auto& c : cases) {
        auto r = checkXlsBookName(c.typed, docs);
        EXPECT_EQ(r.ok, c.ok) << c.typed;
        EXPECT_EQ(r.message, c.message) << c.typed;
        EXPECT_EQ(r.text, c.text) << c.typed;
    }
    EXPECT_TRUE(fs::is_directory(docs)) << "made for the first bare name";
    // The folder is made for its owner alone, with no rights for group or others.
    EXPECT_EQ(fs::status(docs).permissions() & fs::perms::all, fs::perms::owner_all);
    // no documents folder to be had: the refusal says so
    writeFile(home / "file", "x");
    // A plain file stands where the parent folder should be, so the folder cannot be created. Only
    // the start of the message is compared.
    auto blocked = checkXlsBookName("一覧", home / "file" / "Documents");
    EXPECT_FALSE(blocked.ok);
    EXPECT_EQ(blocked.message.rfind("正しいファイル名ではありません\nマイドキュメントのフォルダを作成できません", 0), 0u)
        << blocked.message;
    // An old extension is replaced and a missing one added, while .xlsx is left alone. In
    // /h/v1.2/a the dot belongs to a folder and must not be taken for an extension.
    const std::pair<const char*, const char*> formed[] = {
        {"/h/履歴", "/h/履歴.xlsx"}, {" /h/a.XLS ", "/h/a.xlsx"}, {"/h/a.xlsx", "/h/a.xlsx"}, {"/h/v1.2/a", "/h/v1.2/a.xlsx"}, {"", ""}};
    for (auto [in, out] : formed) EXPECT_EQ(formBookName(in), out) << in;
    // The report name goes before the extension, which is kept. A name that already ends in it is
    // returned unchanged, so a second pass adds nothing.
    const std::tuple<const char*, const char*, const char*> suffixed[] = {
        {"C/A/DM.xls", "ＤＭ番号内容", "C/A/DM_ＤＭ番号内容.xls"},
        {"C/A/Book", "ＤＭ発送履歴", "C/A/Book_ＤＭ発送履歴"},
        {"C/A/Book_ＤＭ発送履歴.XLS", "ＤＭ発送履歴", "C/A/Book_ＤＭ発送履歴.XLS"},
        {"一覧.xlsx", "ポイント顧客一覧", "一覧_ポイント顧客一覧.xlsx"},
    };
    for (auto [in, report, out] : suffixed) EXPECT_EQ(appendReportName(in, report), out) << in;
}

TEST(XlsCommon, ABookIsRunningWhileAnOfficeLockFileSitsBesideIt) {
    TempHome home;
    const fs::path book = home / "本.xlsx";
    EXPECT_EQ(SP_XlsIsRunning(book), 0);
    // The content is no real lock line: for this test the file's presence alone counts.
    writeFile(home / ".~lock.本.xlsx#", "x");
    EXPECT_EQ(SP_XlsIsRunning(book), 1);
    EXPECT_EQ(SP_XlsIsInstalled(), 1);
}

TEST(XlsCommon, TickEveryNthCallAndItsTexts) {
    // Each ticker keeps its own count, so the calls on one do not move the other.
    ProgressTicker every10, every1;
    std::vector<int> hits;
    for (int i = 1; i <= 30; ++i)
        if (every10.count(10)) hits.push_back(i);
    EXPECT_EQ(hits, (std::vector<int>{10, 20, 30}));
    EXPECT_TRUE(every1.count(1));
    EXPECT_TRUE(every1.count(1));
    EXPECT_EQ(ProgressTicker::counterText(1234, 65000), "1,234/65,000");
    // Zeros are shown as blanks, which leaves only the slash.
    EXPECT_EQ(ProgressTicker::counterText(0, 0), "/");
    // With no total, or with more done than the total, there is no percentage and the result is
    // -1. One of four gives 25.
    EXPECT_EQ(ProgressTicker::barValue(5, 0), -1);
    EXPECT_EQ(ProgressTicker::barValue(6, 5), -1);
    EXPECT_EQ(ProgressTicker::barValue(1, 4), 25);
}

TEST(XlsCommon, PacerRefreshesOnceAnIntervalHasPassed) {
    using std::chrono::milliseconds;
    ProgressPacer pacer(milliseconds(200));
    // The times are made up and passed in, so the test neither sleeps nor depends on the speed of
    // the machine.
    const auto t0 = ProgressPacer::Clock::time_point{} + std::chrono::hours(1);
    // The first call is due. After the refresh at 200 the call at 399 is 1 ms too early and the
    // one at 400 is due; after the long gap to 5000, the call at 5001 must wait again.
    const std::pair<int, bool> calls[] = {{0, true}, {1, false}, {199, false}, {200, true},
                                          {399, false}, {400, true}, {5000, true}, {5001, false}};
    for (auto [at, due] : calls) EXPECT_EQ(pacer.due(t0 + milliseconds(at)), due) << at;
}

// A run that ticks on every item faster than the window is refreshed still
// leaves the window on the full count.
TEST(XlsCommon, PacedTickEndsOnTheFullCount) {
    // The ticks below reach this form without being given it, so the labels checked here are the
    // ones they update.
    Frm_excelRun& form = excelRunForm(false);
    // The last tick can fall inside the pacing interval and must still be drawn: for 1003 the
    // label has to end on 1,003/1,003 and the bar on 100.
    for (const std::int32_t total : {25, 1003}) {
        for (std::int32_t done = 1; done <= total; ++done) SP_XlsProgressTickPaced(done, total);
        EXPECT_EQ(form.lblKen1->text().toStdString(), ProgressTicker::counterText(total, total));
        EXPECT_EQ(form.proBAR->value(), 100);
    }
    unloadExcelRunForm();
}

TEST(XlsCommon, TimeAndWeekdayTexts) {
    // Six digits lose their seconds, and four digits are taken as they are. Midnight counts as no
    // time and gives five blanks, the width of a real time.
    EXPECT_EQ(excel::SP_FmtTimeHM("093015"), "09:30");
    EXPECT_EQ(excel::SP_FmtTimeHM("0930"), "09:30");
    EXPECT_EQ(excel::SP_FmtTimeHM("000000"), "     ");
    EXPECT_EQ(excel::SP_FmtTimeHM("0000"), "     ");
    EXPECT_EQ(excel::SP_FmtTimeHM(""), "     ");
    EXPECT_EQ(excel::SP_WeekdayName("20240315"), "金");
    EXPECT_EQ(excel::SP_WeekdayName("20000101"), "土");
    EXPECT_EQ(excel::SP_WeekdayName("20240303"), "日");
    // A date that does not exist, such as 31 February, is treated like an empty one and gives a
    // single full-width blank.
    for (const char* bad : {"00000000", "        ", "20230231", ""}) EXPECT_EQ(excel::SP_WeekdayName(bad), "　") << bad;
}

TEST(ListGenFrame, AnEmptyOrMissingJobIsNoJob) {
    TempHome home;
    EXPECT_FALSE(readExcelJob(home / "Fctykn1.SYS"));
    // A file that exists but holds nothing except zero bytes must be refused like a missing one.
    writeFile(home / "Fctykn1.SYS", std::string(200, '\0'));
    EXPECT_FALSE(readExcelJob(home / "Fctykn1.SYS"));
    ExcelJobRec job;
    job.slot[job::ReturnProgram] = "TMVYP04";
    job.slot[job::BookName] = "/h/履歴";
    ASSERT_EQ(foundation::writeHandOverFile(home / "Fctykn1.SYS", job.slot), foundation::HandOverIo::Ok);
    auto read = readExcelJob(home / "Fctykn1.SYS");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->slot[job::BookName], "/h/履歴");
}

TEST(ListGenFrame, TemplateSheetsAreCopiedInOrderAndPatternsRemoved) {
    TempHome home;
    {
        // The first sheet is the pattern for the items, 抽出条件 is the condition sheet, and メモ is one
        // that finish() must drop.
        auto book = xlsx::Book::create("元シート");
        book.addSheet("抽出条件");
        book.addSheet("メモ");
        book.save(home / "t.EXL");
    }
    TemplateBook t(home / "t.EXL");
    t.addItemSheet("一");
    t.addItemSheet("二");
    t.condSheet();
    // A sheet name can be used only once. The refused call must also leave no extra sheet behind,
    // as the list after finish() shows.
    EXPECT_THROW(t.addItemSheet("一"), xlsx::XlsxError);
    t.finish();
    EXPECT_EQ(t.book().sheetNames(), (std::vector<std::string>{"一", "二", "抽出条件"}));
    // The pattern sheet is gone, so the first item sheet has to be the active one.
    EXPECT_EQ(t.book().activeSheet(), 0u);
    // This template has neither the item pattern nor the condition sheet, so both calls must
    // throw.
    xlsx::Book::create("x").save(home / "bare.EXL");
    TemplateBook bare(home / "bare.EXL");
    EXPECT_THROW(bare.addItemSheet("一"), xlsx::XlsxError);
    EXPECT_THROW(bare.condSheet(), xlsx::XlsxError);
}

} // namespace
} // namespace tmv::test
