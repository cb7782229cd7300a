// The workbook tools' runs on users' books made with openpyxl (and one .xls
// made by the office helper): combined and indexed books read back with
// openpyxl, page setup by groups, printing through PDFs read with pdftotext,
// the users' books' hashes before and after.
#include "excel/tools/WorkbookTools.h"
#include "platform/xlsx/OfficeConvert.h"
#include "tests/excel/tools/ToolFiles.h"
#include "tests/platform/xlsx/ReadBack.h"
#include "tests/support/TempHome.h"
#include "tests/support/SharedConversion.h"
#include "tests/support/TimeFactor.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <fstream>

namespace tmv::excel::tools {
namespace {

namespace fs = std::filesystem;
using test::readBack;
using test::sheetOf;

const fs::path kTemplates = TMV_BIN_DIR;

using test::hashOf;

struct Recorder {
    std::vector<std::string> messages;
    RunHooks hooks() {
        RunHooks h;
        h.message = [this](const std::string& m) { messages.push_back(m); };
        h.retryOpenBook = [](const std::string&) { return false; };
        return h;
    }
};

using test::pdfText;

TEST(ToolBookList, SixtyFourBooksPassSixtyFiveAreRefusedFirstMissingIsSelected) {
    test::TempHome home;
    std::vector<std::string> books;
    for (int i = 0; i < 65; ++i) {
        books.push_back((home / ("b" + std::to_string(i) + ".xlsx")).string());
        std::ofstream(books.back()) << "x";
    }
    EXPECT_EQ(checkBookList(books).message, "６４ブックまでしか指定できません");
    books.pop_back();
    EXPECT_TRUE(checkBookList(books).ok);
    EXPECT_EQ(checkBookList({}).message, "対象ブックが１つも指定されていません。");
    books[3] = (home / "無い.xlsx").string();
    books[7] = (home / "無い2.xlsx").string();
    ListCheck c = checkBookList(books);
    EXPECT_EQ(c.message, "そのファイルは存在しません。対象から外してください");
    EXPECT_EQ(c.select, 3);
}

TEST(ToolExclusions, ExactAndPartialMatchOnCharacterCodes) {
    struct Case {
        const char* name;
        const char* mode;
        bool excluded;
    };
    const Case cases[] = {{"合計", "1", true},   {"月合計", "1", false}, {"合計表", "1", false}, {"合計", "2", true},
                          {"月合計", "2", true}, {"合計表", "2", true},  {"本店", "2", false},   {" 合計 ", "1", true},
                          {"sheet1", "2", false}, {"Sheet1", "2", true}};
    for (const Case& c : cases) EXPECT_EQ(sheetExcluded(c.name, "合計", "Sheet", c.mode), c.excluded) << c.name << c.mode;
    EXPECT_FALSE(sheetExcluded("合計", "", "", "2"));
}

TEST(ToolSettings, RecordsKeepWhatTheScreensShow) {
    test::TempHome home;
    CombinePrm c;
    c.output = "/d/年間.xlsx";
    c.exclusion1 = "合計";
    c.mode = "1";
    c.books = {"/d/a.xlsx", "/d/b.xls"};
    saveCombinePrm(home / "TMVYS01.PRM", c);
    auto c2 = loadCombinePrm(home / "TMVYS01.PRM");
    ASSERT_TRUE(c2);
    EXPECT_EQ(c2->output, c.output);
    EXPECT_EQ(c2->exclusion1, "合計");
    EXPECT_EQ(c2->mode, "1");
    EXPECT_EQ(c2->books, c.books);
    EXPECT_EQ(fs::file_size(home / "TMVYS01.PRM"), kToolPrmLength);

    PageSetupPrm p;
    p.groups = {false, true, false, true};
    p.books = {"/d/x.xlsx"};
    p.values[0] = "$1:$2";
    p.values[8] = "36";
    savePageSetupPrm(home / "TMVYS04.PRM", p);
    auto p2 = loadPageSetupPrm(home / "TMVYS04.PRM");
    ASSERT_TRUE(p2);
    EXPECT_EQ(p2->tag, "YUK");
    EXPECT_EQ(p2->groups, p.groups);
    EXPECT_EQ(p2->books, p.books);
    EXPECT_EQ(p2->values[0], std::optional<std::string>("$1:$2"));
    EXPECT_EQ(p2->values[8], std::optional<std::string>("36"));
    EXPECT_FALSE(p2->values[1]) << "never set: empty";
    EXPECT_FALSE(loadPageSetupPrm(home / "none.PRM"));
}

// Three books: sheets of the same name, exclusions, a sheet name with an
// apostrophe, a chart, a picture, a comment, a formula across sheets and a
// protected sheet; a book with a password to open is skipped by name.
TEST(ToolCombine, BooksAreCombinedWithTheirPartsAndAnIndexInFront) {
    test::TempHome home;
    const fs::path a = home / "月次4.xlsx", b = home / "月次5.xlsx", rich = home / "rich.xlsx",
                   secret = home / "秘密.xlsx";
    ASSERT_TRUE(test::makeBook("plain", a, {"本店", "合計", "月合計"}));
    ASSERT_TRUE(test::makeBook("plain", b, {"本店", "合計表", "O'Neil"}));
    ASSERT_TRUE(test::makeBook("rich", rich));
    std::ofstream(secret, std::ios::binary) << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << "encrypted";
    const QByteArray before = hashOf(a);

    CombineInput in;
    in.output = (home / "年間.xlsx").string();
    in.exclusion1 = "合計";
    in.mode = "2";
    in.books = {a.string(), b.string(), secret.string(), rich.string()};
    in.templ = kTemplates / kIndexTemplate;
    Recorder rec;
    CombineResult r = combineBooks(in, rec.hooks());
    ASSERT_TRUE(r.written);
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_NE(rec.messages[0].find("パスワードで保護されたブックです。\n" + secret.string()), std::string::npos);
    EXPECT_EQ(hashOf(a), before) << "the base book is only read";

    std::string error;
    QJsonObject book = readBack(in.output, &error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_EQ(book["sheets"].toArray(),
              QJsonArray({"シート一覧", "本店", "本店 (2)", "O'Neil", "売上", "集計", "保護"}));
    EXPECT_EQ(book["active"].toInt(), 0);
    QJsonObject index = sheetOf(book, "シート一覧");
    QJsonObject cells = index["cells"].toObject();
    EXPECT_EQ(cells["A1"].toString(), "※※　目　　次　※※");
    EXPECT_EQ(cells["B2"].toString(), "ブック名");
    EXPECT_EQ(cells["A4"].toString(), "本店 (2)");
    EXPECT_EQ(cells["B4"].toString().toStdString(), b.string());
    EXPECT_EQ(cells["C4"].toString(), "本店");
    QJsonObject links = index["links"].toObject();
    EXPECT_EQ(links["A3"].toString(), "'本店'!B1");
    EXPECT_EQ(links["A5"].toString(), "'O''Neil'!B1");
    EXPECT_EQ(index["formats"].toObject()["B4"].toString(), "@");
    EXPECT_EQ(sheetOf(book, "集計")["charts"].toInt(), 1);
    EXPECT_EQ(sheetOf(book, "集計")["images"].toInt(), 1);
    EXPECT_EQ(sheetOf(book, "集計")["cells"].toObject()["B1"].toString(), "=SUM('売上'!B2:B4)");
    EXPECT_EQ(sheetOf(book, "売上")["comments"].toObject()["B2"].toString(), "本店の数字は速報");
    EXPECT_TRUE(sheetOf(book, "保護")["protected"].toBool());

    // exact mode keeps 月合計; a sheet that needs an excluded one refuses its book
    in.mode = "1";
    in.exclusion1 = "売上";
    in.books = {a.string(), rich.string()};
    in.output = (home / "厳密.xlsx").string();
    Recorder rec2;
    ASSERT_TRUE(combineBooks(in, rec2.hooks()).written);
    EXPECT_EQ(readBack(in.output)["sheets"].toArray(), QJsonArray({"シート一覧", "本店", "合計", "月合計"}));
    ASSERT_EQ(rec2.messages.size(), 1u);
    EXPECT_NE(rec2.messages[0].find("対象外のシート「売上」を参照"), std::string::npos) << rec2.messages[0];
}

// Each book's own names keep their meaning in the combined book, as the
// office program computes it: the same name with another value in a later
// book, a name the first book lacks, and a name that points at a sheet left
// out (that book is refused by name, never copied with another meaning).
TEST(ToolCombine, EveryBooksNamesKeepTheirMeaningWhenRecalculated) {
    if (!xlsx::officeAvailable()) GTEST_SKIP() << "the office helper is not installed";
    test::TempHome home;
    // books as a user's program leaves them: formulas without stored results
    auto make = [&](const fs::path& file, const char* sheet, const char* rate, const char* extra) {
        static const char* script = R"(
import sys, openpyxl
from openpyxl.workbook.defined_name import DefinedName
out, sheet, rate, extra = sys.argv[1:5]
wb = openpyxl.Workbook()
ws = wb.active
ws.title = sheet
ws["B1"] = 1000
ws["B2"] = "=B1*税率"
wb.defined_names.append(DefinedName(name="税率", attr_text=rate))
if extra == "price":
    wb.create_sheet("価格")["B1"] = 500
    wb.defined_names.append(DefinedName(name="単価", attr_text="'価格'!$B$1"))
    ws["B3"] = "=単価*2"
if extra == "ref":
    wb.create_sheet("除外")["B1"] = 7
    wb.defined_names.append(DefinedName(name="基準", attr_text="'除外'!$B$1"))
    ws["B4"] = "=基準+1"
wb.save(out)
)";
        QProcess p;
        p.start("/usr/bin/python3", {"-c", script, QString::fromStdString(file.string()), sheet, rate, extra});
        return p.waitForFinished(tmv::test::scaledMs(60000)) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    const fs::path april = home / "a四月.xlsx", may = home / "b五月.xlsx", june = home / "c六月.xlsx";
    ASSERT_TRUE(make(april, "四月", "0.08", "-"));
    ASSERT_TRUE(make(may, "五月", "0.1", "price"));
    ASSERT_TRUE(make(june, "六月", "0.1", "ref"));
    CombineInput in;
    in.output = (home / "年間.xlsx").string();
    in.exclusion1 = "除外";
    in.mode = "1";
    in.books = {april.string(), may.string(), june.string()};
    in.templ = kTemplates / kIndexTemplate;
    Recorder rec;
    ASSERT_TRUE(combineBooks(in, rec.hooks()).written);
    EXPECT_EQ(rec.messages.size(), 1u);
    const std::string said = rec.messages.empty() ? std::string() : rec.messages[0];
    EXPECT_NE(said.find(june.string()), std::string::npos) << said;
    EXPECT_NE(said.find("名前「基準」"), std::string::npos) << said;

    const fs::path computed = home / "計算後.xlsx";
    ASSERT_TRUE(xlsx::officeConvert(in.output, computed).ok);
    xlsx::Book out = xlsx::Book::open(computed);
    EXPECT_EQ(out.sheetNames(), (std::vector<std::string>{"シート一覧", "四月", "五月", "価格"}));
    EXPECT_EQ(out.readSheetText("四月").at(1).at(1), "80");
    const auto mayRows = out.readSheetText("五月");
    EXPECT_EQ(mayRows.at(1).at(1), "100") << "the second book's rate, not the first one's";
    EXPECT_EQ(mayRows.at(2).at(1), "1000") << "a name the first book lacks";
}

// A sheet that reaches a name through another name: both go with it unless
// the combined book's own names mean the same cells, as the office program
// computes it; a name reached that way which points at a sheet left out
// refuses its book by name.
TEST(ToolCombine, NamesReachedThroughOtherNamesKeepTheirMeaning) {
    if (!xlsx::officeAvailable()) GTEST_SKIP() << "the office helper is not installed";
    test::TempHome home;
    // 明細: A1 the rate, B1 5000, C1 = B1 × 税込; 税率 on the sheet given,
    // 税込 as written.
    auto make = [&](const fs::path& file, const char* rate, const char* rateAt, const char* gross) {
        static const char* script = R"(
import sys, openpyxl
from openpyxl.workbook.defined_name import DefinedName
out, rate, rate_at, gross = sys.argv[1:5]
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "明細"
ws["A1"] = float(rate)
ws["B1"] = 5000
ws["C1"] = "=B1*税込"
if rate_at != "明細":
    wb.create_sheet(rate_at)["A1"] = float(rate)
wb.defined_names.append(DefinedName(name="税率", attr_text="'%s'!$A$1" % rate_at))
wb.defined_names.append(DefinedName(name="税込", attr_text=gross))
wb.save(out)
)";
        QProcess p;
        p.start("/usr/bin/python3", {"-c", script, QString::fromStdString(file.string()), rate, rateAt, gross});
        return p.waitForFinished(tmv::test::scaledMs(60000)) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    struct Case {
        const char* what;
        const char* gross;    // 税込 of the second book (the first: 1+税率)
        const char* rateAt;   // the sheet of the second book's 税率
        const char* computed; // C1 of the copied sheet; "" when its book is refused
    };
    const Case cases[] = {
        {"the same text, other cells", "1+税率", "明細", "5500"},
        {"another text, 税率 used only inside 税込", "税率+1", "明細", "5500"},
        {"税率 on a sheet left out", "1+税率", "除外", ""},
    };
    for (const Case& c : cases) {
        const fs::path base = home / "a本店.xlsx", second = home / "b支店.xlsx";
        ASSERT_TRUE(make(base, "0.08", "明細", "1+税率")) << c.what;
        ASSERT_TRUE(make(second, "0.1", c.rateAt, c.gross)) << c.what;
        CombineInput in;
        in.output = (home / "合計.xlsx").string();
        in.exclusion1 = "除外";
        in.mode = "1";
        in.books = {base.string(), second.string()};
        in.templ = kTemplates / kIndexTemplate;
        Recorder rec;
        ASSERT_TRUE(combineBooks(in, rec.hooks()).written) << c.what;
        const fs::path computed = home / "計算後.xlsx";
        ASSERT_TRUE(xlsx::officeConvert(in.output, computed).ok) << c.what;
        xlsx::Book out = xlsx::Book::open(computed);
        EXPECT_EQ(out.readSheetText("明細").at(0).at(2), "5400") << c.what << ": the first book's own rate";
        if (*c.computed) {
            EXPECT_TRUE(rec.messages.empty()) << c.what << ": " << rec.messages.front();
            EXPECT_EQ(out.readSheetText("明細 (2)").at(0).at(2), c.computed) << c.what;
        } else {
            ASSERT_EQ(rec.messages.size(), 1u) << c.what;
            EXPECT_NE(rec.messages[0].find(second.string()), std::string::npos) << rec.messages[0];
            EXPECT_NE(rec.messages[0].find("名前「税率」"), std::string::npos) << rec.messages[0];
            EXPECT_EQ(out.sheetNames(), (std::vector<std::string>{"シート一覧", "明細"})) << c.what;
        }
    }
}

// Two books made alike, the second with every value ten times the first's:
// each formula of the copy reaches its own book's cells through a table, 3-D
// ranges (quoted and not), names over a 3-D range and over a table column, a
// sheet's own name, a shared and an array formula and a table column formula;
// conditional formats and validations follow the copies' names. Recalculated
// once by the office converter, every value of the copy is ten times the
// base book's.
// A combining run of `books` into `output`, exact exclusion `exclusion`.
CombineInput combineInput(const fs::path& output, const std::vector<fs::path>& books, const char* exclusion = "") {
    CombineInput in;
    in.output = output.string();
    in.exclusion1 = exclusion;
    in.mode = "1";
    for (const fs::path& b : books) in.books.push_back(b.string());
    in.templ = kTemplates / kIndexTemplate;
    return in;
}

using test::makeRefBook;

TEST(ToolCombine, EveryKindOfReferenceOfACopyReachesItsOwnBook) {
    if (!xlsx::officeAvailable()) GTEST_SKIP() << "the office helper is not installed";
    test::TempHome home;
    const fs::path base = home / "a.xlsx", second = home / "b.xlsx";
    ASSERT_TRUE(makeRefBook(base, "1"));
    ASSERT_TRUE(makeRefBook(second, "10"));
    CombineInput in = combineInput(home / "年間.xlsx", {base, second});
    Recorder rec;
    ASSERT_TRUE(combineBooks(in, rec.hooks()).written);
    EXPECT_TRUE(rec.messages.empty()) << rec.messages.front();

    // the rewritten texts, where no recalculation can see them
    QJsonObject book = readBack(in.output);
    const QJsonObject copy = sheetOf(book, "集計 (2)");
    const QJsonObject cells = copy["cells"].toObject();
    EXPECT_EQ(cells["A1"].toString(), "=SUM(売上表_2[金額])");
    EXPECT_EQ(cells["A2"].toString(), "=SUM('1月 (2):3月 (2)'!B2)");
    EXPECT_EQ(cells["A3"].toString(), "=SUM('Jan (2):Mar (2)'!B2)");
    EXPECT_EQ(cells["A7"].toString(), "=INDEX(売上表_2[[店]:[金額]],2,2)");
    EXPECT_EQ(cells["A12"].toString(), "=SUM(売上表_2[金額]*2)");
    EXPECT_EQ(cells["A13"].toString(), "=SUM('Jan (2):Mar (2)'!B2:B3)");
    EXPECT_EQ(copy["cfFormulas"].toArray(), QJsonArray({"SUM('Jan (2):Mar (2)'!B2)>0"}));
    EXPECT_EQ(copy["validations"].toArray(), QJsonArray({"'1月 (2)'!$A$1:$A$1"}));
    EXPECT_EQ(sheetOf(book, "明細 (2)")["tables"].toObject()["売上表_2"].toArray(),
              QJsonArray({"売上表_2[[#This Row],[金額]]*2"}));
    const QJsonObject local = copy["localNames"].toObject();
    EXPECT_EQ(local["四半期"].toString(), "'1月 (2):3月 (2)'!$B$2") << "the same text, other cells: carried";
    EXPECT_EQ(local["金額列"].toString(), "売上表_2[金額]");

    const fs::path computed = home / "計算後.xlsx";
    ASSERT_TRUE(xlsx::officeConvert(in.output, computed).ok);
    xlsx::Book out = xlsx::Book::open(computed);
    const auto mine = out.readSheetText("集計"), theirs = out.readSheetText("集計 (2)");
    // the 3-D ranges (A2 to A4, A13) are left to the text checks above: the
    // converter reads no quoted 3-D range, and a copy's names are quoted
    for (std::size_t row : {0u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u}) {
        const std::string a = mine.at(row).at(0), b = theirs.at(row).at(0);
        ASSERT_FALSE(a.empty()) << "A" << row + 1;
        EXPECT_EQ(b, std::to_string(std::stoll(a) * 10)) << "A" << row + 1 << ": " << a << " in the base book";
    }
    const auto details = out.readSheetText("明細 (2)");
    EXPECT_EQ(details.at(3).at(2), "6000") << "the table column formula";
}

// A reference the copy cannot prove to mean the same cells refuses its book,
// named with the sheet, the cell and the reference; a base book whose left
// out sheet a kept formula or name uses is not combined at all.
TEST(ToolCombine, AReferenceThatWouldMeanOtherCellsRefusesItsBook) {
    test::TempHome home;
    const fs::path base = home / "a.xlsx", second = home / "b.xlsx";
    ASSERT_TRUE(test::makeBook("plain", base, {"本店"}));
    struct Case {
        const char* extra;     // 集計!B1 of the second book
        const char* exclusion; // sheets left out
        const char* cell;      // where the message says the reference stands
        const char* said;      // in the message; "" when the book is combined
    };
    const Case cases[] = {
        {"", "Feb", "セルA3の参照「Jan:Mar!B2」", "範囲の中の対象外のシート「Feb」"},
        {"", "3月", "セルA2の参照「'1月:3月'!B2」", "対象外のシート「3月」を参照"},
        {"", "明細", "セルA1の参照「売上表[金額]」", "対象外のシートにあるテーブル「売上表」"},
        {"=INDIRECT(\"'1月'!B2\")", "", "セルB1の参照「INDIRECT(\"'1月'!B2\")」", "文字列が指す場所を確かめられない"},
        {"=[1]Sheet1!A1", "", "セルB1の参照「[1]Sheet1!A1」", "他のブックを参照"},
        {"=SUM(他表[金額])", "", "セルB1の参照「他表[金額]」", "ブックに無いテーブル「他表」"},
        {"=SUM(無し!A1)", "", "セルB1の参照「無し!A1」", "ブックに無いシート「無し」"},
        {"=ADDRESS(1,1,1,TRUE,\"1月\")", "", "セルB1の参照「ADDRESS(1,1,1,TRUE,\"1月\")」", "文字列が指すシートを複写先で確かめられない"},
        {"=_xlfn.SHEET()", "", "セルB1の参照「_xlfn.SHEET()」", "シートの並びで値が変わる関数"},
        {"=_xlfn.SHEETS()", "", "セルB1の参照「_xlfn.SHEETS()」", "シートの並びで値が変わる関数"},
        {"=CELL(\"address\",'1月'!B2)", "", "セルB1の参照「CELL(\"address\",'1月'!B2)」", "シートやブックの名前で値が変わる関数"},
        {"=CELL(\"filename\")", "", "セルB1の参照「CELL(\"filename\")」", "シートやブックの名前で値が変わる関数"},
        {"=_xlfn.FORMULATEXT(A2)", "", "セルB1の参照「_xlfn.FORMULATEXT(A2)」", "複写先で書き換わる式の文字列"},
        {"=_xlfn.SHEETS(Jan:Mar!A1)+CELL(\"contents\",A1)", "", "", ""},
        {"=INDIRECT(\"A1\")", "", "", ""},
        {"=\"設定!A1\"", "設定", "", ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(makeRefBook(second, "10", c.extra)) << c.extra;
        CombineInput in = combineInput(home / "年間.xlsx", {base, second}, c.exclusion);
        Recorder rec;
        CombineResult r = combineBooks(in, rec.hooks());
        ASSERT_TRUE(r.written) << c.extra;
        bool copied = false;
        for (const IndexEntry& e : r.entries) copied = copied || e.sourceBook == second.string();
        if (!*c.said) {
            EXPECT_TRUE(rec.messages.empty()) << c.extra << ": " << rec.messages.front();
            EXPECT_TRUE(copied) << c.extra;
            continue;
        }
        ASSERT_EQ(rec.messages.size(), 1u) << c.extra;
        const std::string& m = rec.messages[0];
        EXPECT_FALSE(copied) << c.extra;
        EXPECT_NE(m.find(c.said), std::string::npos) << m;
        EXPECT_NE(m.find(std::string("シート「集計」の") + c.cell), std::string::npos) << m;
        EXPECT_NE(m.find(second.string()), std::string::npos) << m;
    }

    // the base book: 設定 left out while 集計 reads it refuses the run
    // before anything is written; left out while nothing uses it, it goes
    for (const char* extra : {"='設定'!A1*B2", ""}) {
        ASSERT_TRUE(makeRefBook(base, "1", extra));
        CombineInput in = combineInput(home / "基準.xlsx", {base}, "設定");
        Recorder rec;
        if (!*extra) {
            ASSERT_TRUE(combineBooks(in, rec.hooks()).written);
            EXPECT_TRUE(rec.messages.empty()) << rec.messages.front();
            EXPECT_FALSE(readBack(in.output)["sheets"].toArray().contains("設定"));
            continue;
        }
        EXPECT_FALSE(combineBooks(in, rec.hooks()).written);
        EXPECT_FALSE(fs::exists(in.output)) << "nothing written";
        ASSERT_EQ(rec.messages.size(), 1u);
        EXPECT_NE(rec.messages[0].find("シート「集計」のセルB1の参照「'設定'!A1」"), std::string::npos) << rec.messages[0];
        EXPECT_NE(rec.messages[0].find(base.string()), std::string::npos) << rec.messages[0];
    }
}

// A table's name written alone stands for its data: the copy reads its own
// table, in a cell and through a name of the same text in both books, and a
// left-out sheet holding the table refuses the base book like any reference.
TEST(ToolCombine, ATablesNameAloneReachesTheCopysTable) {
    if (!xlsx::officeAvailable()) GTEST_SKIP() << "the office helper is not installed";
    test::TempHome home;
    const fs::path base = home / "a.xlsx", second = home / "b.xlsx", third = home / "c.xlsx";
    ASSERT_TRUE(makeRefBook(base, "1", "=SUM(売上表)", "name"));
    ASSERT_TRUE(makeRefBook(second, "10", "=SUM(売上表)", "name"));
    ASSERT_TRUE(makeRefBook(third, "100", "=SUM(売上表)*1"));
    CombineInput in = combineInput(home / "年間.xlsx", {base, second, third});
    Recorder rec;
    ASSERT_TRUE(combineBooks(in, rec.hooks()).written);
    EXPECT_TRUE(rec.messages.empty()) << rec.messages.front();
    const QJsonObject book = readBack(in.output);
    EXPECT_EQ(sheetOf(book, "集計 (2)")["localNames"].toObject()["追加"].toString(), "SUM(売上表_2)");
    EXPECT_EQ(sheetOf(book, "集計 (3)")["cells"].toObject()["B1"].toString(), "=SUM(売上表_3)*1");

    const fs::path computed = home / "計算後.xlsx";
    ASSERT_TRUE(xlsx::officeConvert(in.output, computed).ok);
    xlsx::Book out = xlsx::Book::open(computed);
    EXPECT_EQ(out.readSheetText("集計").at(0).at(1), "1800") << "every column of the table";
    EXPECT_EQ(out.readSheetText("集計 (2)").at(0).at(1), "18000");
    EXPECT_EQ(out.readSheetText("集計 (3)").at(0).at(1), "180000");

    // a book without the table, whose formula would find the base book's
    {
        const fs::path other = home / "d.xlsx";
        ASSERT_TRUE(test::makeBook("plain", other, {"本店"}));
        xlsx::Book b = xlsx::Book::open(other);
        b.sheet("本店").setCell(1, 1, xlsx::Cell::formula("=SUM(売上表)*10", 0));
        b.save(other);
        Recorder said;
        ASSERT_TRUE(combineBooks(combineInput(home / "他.xlsx", {base, other}), said.hooks()).written);
        ASSERT_EQ(said.messages.size(), 1u);
        EXPECT_NE(said.messages[0].find("セルA1の名前「売上表」は元のブックに無く、まとめ先のブックの同じ名前のテーブル"),
                  std::string::npos) << said.messages[0];
        // a name of that spelling would stand beside the base book's table
        b.defineName("売上表", "'本店'!$A$2");
        b.save(other);
        Recorder named;
        ASSERT_TRUE(combineBooks(combineInput(home / "他.xlsx", {base, other}), named.hooks()).written);
        ASSERT_EQ(named.messages.size(), 1u);
        EXPECT_NE(named.messages[0].find("シート「本店」の名前「売上表」はまとめ先のブックのテーブルと同じ名前"),
                  std::string::npos) << named.messages[0];
        EXPECT_FALSE(readBack(home / "他.xlsx")["sheets"].toArray().contains("本店")) << "the base book's sheets alone";
    }

    // the base book losing the table's sheet, or gaining the index in front
    // of a formula that tells its sheet's place; a text naming a place stays
    // sure while every sheet stays
    struct Case {
        const char* extra;
        const char* exclusion;
        const char* said;
    };
    for (const Case& c : {Case{"=ROWS(売上表)", "明細", "名前「追加」の参照「売上表」は対象外のシートにあるテーブル「売上表」"},
                          Case{"=_xlfn.SHEET()", "設定", "名前「追加」の参照「_xlfn.SHEET()」はシートの並びで値が変わる関数"},
                          Case{"=_xlfn.SHEET()", "", "「_xlfn.SHEET()」はシートの並びで値が変わる関数を使っているため、シートを加えられません"},
                          Case{"=INDIRECT(\"'1月'!B2\")", "", ""}}) {
        ASSERT_TRUE(makeRefBook(base, "1", c.extra, "name"));
        CombineInput alone = combineInput(home / "基準.xlsx", {base}, c.exclusion);
        Recorder said;
        if (!*c.said) {
            EXPECT_TRUE(combineBooks(alone, said.hooks()).written) << c.extra;
            EXPECT_TRUE(said.messages.empty()) << said.messages.front();
            continue;
        }
        EXPECT_FALSE(combineBooks(alone, said.hooks()).written) << c.extra;
        ASSERT_EQ(said.messages.size(), 1u) << c.extra;
        EXPECT_NE(said.messages[0].find(c.said), std::string::npos) << said.messages[0];
    }
}

// A text box's linked cell, a form control's list range and the ranges of a
// chart of the newer kind are formulas as well: they follow the copies' sheet
// names, and one pointing where the copy cannot follow refuses the book, the
// base book's included.
TEST(ToolCombine, LinkedShapesAndControlsFollowTheCopy) {
    test::TempHome home;
    const fs::path base = home / "a.xlsx", second = home / "b.xlsx";
    ASSERT_TRUE(makeRefBook(base, "1"));
    // the part of the combined book holding `text`
    auto partWith = [](const fs::path& book, const char* folder, const char* stem, const std::string& text) {
        for (int i = 1; i < 10; ++i) {
            const std::string part = std::string("xl/") + folder + "/" + stem + std::to_string(i) + ".xml";
            if (test::zipEntry(book, part).find(text) != std::string::npos) return part;
        }
        return std::string();
    };
    struct Case {
        const char* place;
        const char* link;
        const char* folder;
        const char* stem;
        const char* written;
        const char* where;
    };
    for (const Case& c : {Case{"shape", "'1月'!$B$2", "drawings", "drawing", "textlink=\"'1月 (2)'!$B$2\"", "図形やフォームコントロール"},
                          Case{"control", "Jan!$B$2:$B$3", "ctrlProps", "ctrlProp", "fmlaRange=\"'Jan (2)'!$B$2:$B$3\"",
                               "図形やフォームコントロール"},
                          Case{"chartex", "Jan!$B$2:$B$3", "charts", "chartEx", "<cx:f>'Jan (2)'!$B$2:$B$3</cx:f>", "グラフ"}}) {
        ASSERT_TRUE(makeRefBook(second, "10", c.link, c.place));
        CombineInput in = combineInput(home / "年間.xlsx", {base, second});
        Recorder rec;
        ASSERT_TRUE(combineBooks(in, rec.hooks()).written);
        EXPECT_TRUE(rec.messages.empty()) << rec.messages.front();
        EXPECT_FALSE(partWith(in.output, c.folder, c.stem, c.written).empty()) << c.written;
        if (std::string(c.place) == "chartex")
            EXPECT_FALSE(partWith(in.output, "charts", "chart", "<c15:sqref>'Jan (2)'!$B$2:$B$3</c15:sqref>").empty())
                << "a filtered series' whole range";

        ASSERT_TRUE(makeRefBook(second, "10", "'無し'!$A$1", c.place));
        Recorder refused;
        ASSERT_TRUE(combineBooks(in, refused.hooks()).written);
        ASSERT_EQ(refused.messages.size(), 1u) << c.place;
        EXPECT_NE(refused.messages[0].find(std::string("シート「集計」の") + c.where + "の参照「'無し'!$A$1」"), std::string::npos)
            << refused.messages[0];
    }
    ASSERT_TRUE(makeRefBook(base, "1", "'設定'!$A$1", "shape"));
    CombineInput alone = combineInput(home / "基準.xlsx", {base}, "設定");
    Recorder rec;
    EXPECT_FALSE(combineBooks(alone, rec.hooks()).written);
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_NE(rec.messages[0].find("図形やフォームコントロールの参照「'設定'!$A$1」は対象外のシート「設定」"), std::string::npos)
        << rec.messages[0];
}

// Each kind of reference that cannot be carried, in each place a formula
// stands (a cell, a name, an array and a shared formula, a conditional format,
// a validation, a table column): the same refusal, told by where it stands.
TEST(ToolCombine, EveryPlaceOfAFormulaIsReadTheSameWay) {
    test::TempHome home;
    const fs::path base = home / "a.xlsx", second = home / "b.xlsx";
    ASSERT_TRUE(test::makeBook("plain", base, {"本店"}));
    struct Kind {
        const char* formula;
        const char* ref;
        const char* said;
    };
    const Kind kinds[] = {
        {"=SUM(Jan:無し!B2)", "Jan:無し!B2", "ブックに無いシート「無し」"},
        {"=INDIRECT(\"'1月'!B2\")", "INDIRECT(\"'1月'!B2\")", "文字列が指す場所を確かめられない"},
        {"=[1]Sheet1!A1", "[1]Sheet1!A1", "他のブックを参照"},
        {"=SUM(他表[金額])", "他表[金額]", "ブックに無いテーブル「他表」"},
    };
    const std::pair<const char*, const char*> places[] = {
        {"cell", "シート「集計」のセルB1"},           {"array", "シート「集計」のセルB1"},
        {"shared", "シート「集計」のセルB1"},         {"name", "シート「集計」のセルB1が使う名前「追加」"},
        {"cf", "シート「集計」の条件付き書式（B1）"}, {"dv", "シート「集計」の入力規則（B1）"},
        {"table", "シート「明細」のセルC2"},
    };
    for (const Kind& k : kinds)
        for (const auto& [place, where] : places) {
            ASSERT_TRUE(makeRefBook(second, "10", k.formula, place)) << k.formula << " " << place;
            CombineInput in = combineInput(home / "年間.xlsx", {base, second});
            Recorder rec;
            CombineResult r = combineBooks(in, rec.hooks());
            ASSERT_TRUE(r.written);
            EXPECT_EQ(r.entries.size(), 1u) << k.formula << " " << place << ": only the base book's sheet";
            ASSERT_EQ(rec.messages.size(), 1u) << k.formula << " " << place;
            const std::string& m = rec.messages[0];
            EXPECT_NE(m.find(std::string(where) + "の参照「" + k.ref + "」は" + k.said), std::string::npos)
                << place << ": " << m;
        }
}

// A second book of a few kilobytes whose one long shared text stands in
// thousands of cells would unpack, with the texts written into the cells,
// past the bound every book is read with: it is refused by name before
// anything of it is written, and the combined book stays readable.
TEST(ToolCombine, ASheetThatWouldUnpackPastTheBoundIsRefused) {
    test::TempHome home;
    const fs::path base = home / "a本店.xlsx", bomb = home / "b爆弾.xlsx";
    ASSERT_TRUE(test::makeBook("plain", base, {"本店"}));
    // one shared text of 32,767 characters, in A1 to A2000
    static const char* script = R"(
import sys, zipfile
ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
rows = "".join('<row r="%d"><c r="A%d" t="s"><v>0</v></c></row>' % (r, r) for r in range(1, 2001))
parts = {
 "[Content_Types].xml": '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
  '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
  '<Default Extension="xml" ContentType="application/xml"/>'
  '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
  '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
  '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
  '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>',
 "_rels/.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % rel,
 "xl/workbook.xml": '<?xml version="1.0" encoding="UTF-8"?><workbook %s xmlns:r="%s"><sheets>'
  '<sheet name="長文" sheetId="1" r:id="rId1"/></sheets></workbook>' % (ns, rel),
 "xl/_rels/workbook.xml.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  '<Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>'
  '<Relationship Id="rId2" Type="%s/sharedStrings" Target="sharedStrings.xml"/>'
  '<Relationship Id="rId3" Type="%s/styles" Target="styles.xml"/></Relationships>' % (rel, rel, rel),
 "xl/worksheets/sheet1.xml": '<?xml version="1.0" encoding="UTF-8"?><worksheet %s><sheetData>%s</sheetData></worksheet>' % (ns, rows),
 "xl/sharedStrings.xml": '<?xml version="1.0" encoding="UTF-8"?><sst %s count="2000" uniqueCount="1"><si><t>%s</t></si></sst>' % (ns, "あ" * 32767),
 "xl/styles.xml": '<?xml version="1.0" encoding="UTF-8"?><styleSheet %s><fonts count="1"><font/></fonts><fills count="1"><fill/></fills>'
  '<borders count="1"><border/></borders><cellStyleXfs count="1"><xf/></cellStyleXfs><cellXfs count="1"><xf/></cellXfs></styleSheet>' % ns,
}
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for name, text in parts.items():
        z.writestr(name, text.encode("utf-8"))
)";
    QProcess p;
    p.start("/usr/bin/python3", {"-c", script, QString::fromStdString(bomb.string())});
    ASSERT_TRUE(p.waitForFinished(tmv::test::scaledMs(120000)) && p.exitCode() == 0);
    ASSERT_LT(fs::file_size(bomb), 16u * 1024) << "a small book";

    CombineInput in;
    in.output = (home / "合計.xlsx").string();
    in.mode = "1";
    in.books = {base.string(), bomb.string()};
    in.templ = kTemplates / kIndexTemplate;
    Recorder rec;
    ASSERT_TRUE(combineBooks(in, rec.hooks()).written);
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_NE(rec.messages[0].find(bomb.string()), std::string::npos) << rec.messages[0];
    EXPECT_NE(rec.messages[0].find("シート「長文」"), std::string::npos) << rec.messages[0];
    EXPECT_LT(fs::file_size(in.output), 64u * 1024);
    xlsx::Book out = xlsx::Book::open(in.output);
    EXPECT_EQ(out.sheetNames(), (std::vector<std::string>{"シート一覧", "本店"}));
}

TEST(ToolIndex, IndexInFrontSavedInPlaceProtectedBookSkipped) {
    test::TempHome home;
    const fs::path rich = home / "rich.xlsx", locked = home / "locked.xlsx";
    ASSERT_TRUE(test::makeBook("rich", rich));
    ASSERT_TRUE(test::makeBook("locked", locked));
    const QByteArray lockedBefore = hashOf(locked);
    Recorder rec;
    EXPECT_FALSE(indexBook(locked, kTemplates / kIndexTemplate, rec.hooks()));
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_NE(rec.messages[0].find(locked.string()), std::string::npos);
    EXPECT_EQ(hashOf(locked), lockedBefore);

    fs::permissions(rich, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write);
    ASSERT_TRUE(indexBook(rich, kTemplates / kIndexTemplate, rec.hooks()));
    EXPECT_EQ(fs::status(rich).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write)
        << "the book keeps its permissions";
    QJsonObject book = readBack(rich);
    EXPECT_EQ(book["sheets"].toArray(), QJsonArray({"シート一覧", "売上", "集計", "保護"}));
    QJsonObject index = sheetOf(book, "シート一覧");
    EXPECT_EQ(index["links"].toObject()["A3"].toString(), "'売上'!A1");
    EXPECT_EQ(index["links"].toObject()["A5"].toString(), "'保護'!A1");
    EXPECT_FALSE(index["cells"].toObject().contains("A6")) << "the index does not list itself";
    EXPECT_EQ(sheetOf(book, "集計")["charts"].toInt(), 1);
    EXPECT_EQ(sheetOf(book, "売上")["comments"].toObject()["B2"].toString(), "本店の数字は速報");
    // a second run lists the first index like any other sheet
    ASSERT_TRUE(indexBook(rich, kTemplates / kIndexTemplate, rec.hooks()));
    QJsonObject again = readBack(rich);
    EXPECT_EQ(again["sheets"].toArray()[0].toString(), "シート一覧 (2)");
    EXPECT_EQ(sheetOf(again, "シート一覧 (2)")["links"].toObject()["A3"].toString(), "'シート一覧'!A1");
}

// A template the user edited: its index sheet renamed. The tools name the
// template and the sheet it lacks; the user's book stays as it was.
TEST(ToolIndex, ATemplateWithoutItsIndexSheetIsNamed) {
    test::TempHome home;
    const fs::path templ = home / "tools" / kIndexTemplate;
    fs::create_directories(templ.parent_path());
    {
        xlsx::Book t = xlsx::Book::open(kTemplates / kIndexTemplate);
        t.renameSheet(kIndexSheet, "目次");
        t.save(templ);
    }
    const fs::path book = home / "帳簿.xlsx";
    ASSERT_TRUE(test::makeBook("plain", book, {"売上", "経費", "集計"}));
    const QByteArray before = hashOf(book);
    Recorder rec;
    EXPECT_FALSE(indexBook(book, templ, rec.hooks()));
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_NE(rec.messages[0].find(templ.string()), std::string::npos) << rec.messages[0];
    EXPECT_NE(rec.messages[0].find("「シート一覧」という名前のシートがありません"), std::string::npos) << rec.messages[0];
    EXPECT_EQ(rec.messages[0].find("制限"), std::string::npos) << rec.messages[0];
    EXPECT_EQ(hashOf(book), before);

    // the combining tool says the same and saves its book without the index
    CombineInput in;
    in.output = (home / "まとめ.xlsx").string();
    in.books = {book.string()};
    in.templ = templ;
    Recorder rec2;
    ASSERT_TRUE(combineBooks(in, rec2.hooks()).written);
    ASSERT_EQ(rec2.messages.size(), 1u);
    EXPECT_NE(rec2.messages[0].find(templ.string()), std::string::npos) << rec2.messages[0];
    EXPECT_EQ(xlsx::Book::open(in.output).sheetNames(), (std::vector<std::string>{"売上", "経費", "集計"}));
}

TEST(ToolIndex, AnOldFormatBookStaysInItsFormat) {
    if (!xlsx::officeAvailable()) GTEST_SKIP() << "the office helper is not installed";
    test::TempHome home;
    const fs::path xls = home / "帳簿.xls";
    ASSERT_TRUE(test::sharedConversion(__FILE__, "index-plain-book", [](const fs::path& source) {
        ASSERT_TRUE(test::makeBook("plain", source, {"売上", "経費", "集計"}));
    }, xls));
    Recorder rec;
    ASSERT_TRUE(indexBook(xls, kTemplates / kIndexTemplate, rec.hooks())) << (rec.messages.empty() ? "" : rec.messages[0]);
    EXPECT_TRUE(xlsx::isCompoundFile(xls)) << "still the old binary format";
    auto back = UserBook::open(xls, rec.hooks());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->book().sheetNames(), (std::vector<std::string>{"シート一覧", "売上", "経費", "集計"}));
}

TEST(ToolPageSetup, OnlyTheChosenGroupsChange) {
    test::TempHome home;
    const fs::path book = home / "帳票.xlsx";
    {
        xlsx::Book b = xlsx::Book::create("一");
        b.addSheet("二");
        for (const char* s : {"一", "二"}) {
            xlsx::Sheet sh = b.sheet(s);
            sh.setPageProperty("Orientation", "2");
            sh.setPageProperty("CenterHeader", "&A");
            sh.setPageProperty("PrintTitleRows", "$1:$1");
        }
        b.save(book);
    }
    PageValues v;
    for (auto& x : v) x = "";
    auto set = [&](std::string_view name, const char* value) {
        for (std::size_t i = 0; i < v.size(); ++i)
            if (xlsx::kPageProperties[i] == name) v[i] = value;
    };
    set("Orientation", "1");
    set("LeftMargin", "36");
    set("TopMargin", "72");
    set("CenterHorizontally", "1");
    set("CenterHeader", "変更");
    Recorder rec;
    EXPECT_EQ(applyPageSetup({book.string()}, v, {false, true, false, false}, rec.hooks()), 1);
    xlsx::Book b = xlsx::Book::open(book);
    for (const char* s : {"一", "二"}) {
        xlsx::Sheet sh = b.sheet(s);
        EXPECT_EQ(sh.pageProperty("LeftMargin"), "36") << s;
        EXPECT_EQ(sh.pageProperty("TopMargin"), "72");
        EXPECT_EQ(sh.pageProperty("CenterHorizontally"), "1");
        EXPECT_EQ(sh.pageProperty("Orientation"), "2") << "group 1 not chosen";
        EXPECT_EQ(sh.pageProperty("CenterHeader"), "&A") << "group 3 not chosen";
        EXPECT_EQ(sh.pageProperty("PrintTitleRows"), "$1:$1") << "group 4 not chosen";
    }
    // group 4 with no title rows takes them away; group 1 turns the sheets
    EXPECT_EQ(applyPageSetup({book.string()}, v, {true, false, false, true}, rec.hooks()), 1);
    QJsonObject r = readBack(book);
    EXPECT_EQ(sheetOf(r, "二")["orientation"].toString(), "portrait");
    EXPECT_EQ(sheetOf(r, "二")["printTitles"].toString(), "");
    EXPECT_EQ(sheetOf(r, "二")["header"].toString(), "&A");
}

TEST(ToolPrint, BooksPrintLastFirstWithTheirNamesAndStayUnchanged) {
    if (!xlsx::officeAvailable()) GTEST_SKIP() << "the office helper is not installed";
    test::TempHome home;
    const fs::path a = home / "Abook.xlsx", c = home / "Cbook.xlsx", secret = home / "Bsecret.xlsx";
    ASSERT_TRUE(test::makeBook("plain", a, {"Alpha"}));
    ASSERT_TRUE(test::makeBook("plain", c, {"Gamma"}));
    std::ofstream(secret, std::ios::binary) << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << "encrypted";
    const QByteArray ha = hashOf(a), hc = hashOf(c);
    std::vector<std::string> order;
    std::vector<std::string> texts;
    Recorder rec;
    std::vector<std::string> list = {a.string(), secret.string(), c.string()};
    std::reverse(list.begin(), list.end());
    int printed = printBooks(list, "1",
                             [&](const fs::path& pdf, const std::string& book) {
                                 order.push_back(fs::path(book).filename().string());
                                 texts.push_back(pdfText(pdf));
                                 return true;
                             },
                             rec.hooks());
    EXPECT_EQ(printed, 2);
    EXPECT_EQ(order, (std::vector<std::string>{"Cbook.xlsx", "Abook.xlsx"}));
    // a book with a password to open is named, as the other tools name it
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0], "パスワードで保護されたブックです。\n" + secret.string() + "\nこのブックは処理しません。");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("Cbook.xlsx"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("Gamma"), std::string::npos);
    EXPECT_NE(texts[0].find("1/1"), std::string::npos) << "page codes replaced";
    EXPECT_EQ(texts[0].find("&F"), std::string::npos);
    EXPECT_NE(texts[1].find("Abook.xlsx"), std::string::npos);
    EXPECT_EQ(hashOf(a), ha);
    EXPECT_EQ(hashOf(c), hc);
}

} // namespace
} // namespace tmv::excel::tools
