// The per-number books (TMVYP10X, TMVYP20X), the customer list (TMVYP40X),
// the customer sheets (TMVYP41X) and the customers' history lists
// (TMVYP51X, TMVYP52X) as real processes in a temporary HOME: a job written as
// the front ends write it, every book read back with openpyxl, the front end
// started again, the first book handed to the (test) opener.
#include "excel/framework/ListGen.h"
#include "excel/lists/CustomerHistory.h"
#include "excel/lists/ListSheets.h"
#include "extraction/CustMstRec.h"
#include "extraction/ExtractCondRec.h"
#include "extraction/KeyFile.h"
#include "extraction/MasterSchema.h"
#include "foundation/Chaining.h"
#include "foundation/HandOver.h"
#include "launcher/WorkDbBuild.h"
#include "platform/codec/Cp932.h"
#include "platform/db/Database.h"
#include "tests/excel/ExcelHome.h"
#include "tests/support/TempHome.h"
#include "tests/support/TimeFactor.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

namespace tmv::test {
namespace {

// openpyxl through the test's reader script.
QJsonObject readBooks(const std::vector<fs::path>& files) {
    // The reader script gets the word "books" and then each path. Its JSON answer is keyed by
    // those same path strings, which is how view() finds a book again. Output that does not parse
    // gives an empty object, so later cell checks see empty strings and sheet checks see no
    // sheets. The limit for waiting is stretched by scaledMs for slow machines.
    QStringList args{QString(TMV_SOURCE_DIR) + "/tests/excel/lists/books.py", "books"};
    for (const auto& f : files) args << QString::fromStdString(f.string());
    QProcess p;
    p.start("/usr/bin/python3", args);
    p.waitForFinished(tmv::test::scaledMs(120000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}
// Reads only the end of one sheet, for sheets too big to load cell by cell. The answer holds
// "last", the number of the last row, and "tail", whose entries are pairs of row number and cell
// array. So tail[0][1][2] is column C of the first row returned.
QJsonObject readTail(const fs::path& file, const std::string& sheet, int rows) {
    QProcess p;
    p.start("/usr/bin/python3", {QString(TMV_SOURCE_DIR) + "/tests/excel/lists/books.py", "tail",
                                 QString::fromStdString(file.string()), QString::fromStdString(sheet),
                                 QString::number(rows)});
    p.waitForFinished(tmv::test::scaledMs(120000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}
// A book of readBooks: sheet → cells / links.
struct BookView {
    // The JSON of one book, taken over by view(). Looking up a missing key in it gives an
    // undefined value and not an error, so the accessors below can be chained without checks.
    QJsonObject book;
    std::vector<std::string> sheets() const {
        std::vector<std::string> out;
        for (const auto& s : book["sheets"].toArray()) out.push_back(s.toString().toStdString());
        return out;
    }
    // Answers an empty string for a missing cell as well as for one whose JSON value is not a
    // string. A check that a cell is really absent therefore has to use has().
    std::string cell(const std::string& sheet, const std::string& ref) const {
        return book["detail"][QString::fromStdString(sheet)]["cells"][QString::fromStdString(ref)].toString().toStdString();
    }
    bool has(const std::string& sheet, const std::string& ref) const {
        return book["detail"][QString::fromStdString(sheet)]["cells"].toObject().contains(QString::fromStdString(ref));
    }
    // An empty answer means that the cell carries no link. Links are kept apart from the cell
    // texts, so a cell can have a text without a link, and each needs its own check.
    std::string link(const std::string& sheet, const std::string& ref) const {
        return book["detail"][QString::fromStdString(sheet)]["links"][QString::fromStdString(ref)].toString().toStdString();
    }
};
// A path that was not passed to readBooks gives a view with no sheets, so the sheet comparison in
// the test fails instead of the lookup.
BookView view(const QJsonObject& all, const fs::path& file) { return {all[QString::fromStdString(file.string())].toObject()}; }

// Fixture for the tests that start the real programs. The helpers prepare what those processes
// read, namely rows in the master database, key and condition files and the job. The order is
// install, data, job files, writeJob, run, and only then the reading of messages and books.
class ListBooksTest : public GeneratorChainTest {
protected:
    // setenv changes the test process itself, so a driver script left in place would be inherited
    // by programs started in later tests. It is removed here because a failed ASSERT leaves the
    // test body early.
    void TearDown() override {
        GeneratorChainTest::TearDown();
        unsetenv("TMV_DRIVE_TMVYP03");
    }
    db::Database open() { return db::Database::open(master); }
    // Opens a connection for this one statement and drops it at the end of the line, so the
    // fixture holds no connection of its own while the programs under test work on the same file.
    void exec(const std::string& sql, const std::vector<db::Value>& params = {}) { open().execute(sql, params); }
    void addDm(const std::string& no, const std::string& memo, const std::string& planned = "20240315") {
        // The bound values follow the column order, number, planned date, memo, and not the order
        // of the function's arguments. The fixed values are what the cell checks expect later: 120
        // in F3, 2024/03/20 in C5, 09:30 in D5 and 118 in F5.
        exec("INSERT INTO \"M4_ＤＭマスタ\" (M4DmmBan, M4KihYot, M4KihMem, M4TyuYts, M4TyuOvf, M4PrnYMD, M4PrnHMS, "
             "M4PrnKaz) VALUES (?, ?, ?, 120, '1', '20240320', '093015', 118)",
             {no, planned, memo});
    }
    void addMail(const std::string& no, const std::string& subject, const std::string& bodyPath,
                 const std::string& lastSent = "20240320") {
        // Only the number, the subject, the body path and the last send date vary. The last send
        // date is a parameter because the customer sheets order a customer's mails by it.
        exec("INSERT INTO \"M6_メールマスタ\" (M6EmlBan, M6KihYot, M6KihMem, M6HbnFnm, M6TyuYts, M6TyuOvf, M6PrnYMD, "
             "M6PrnHMS, M6PrnKaz) VALUES (?, '20240315', ?, ?, 50, '1', ?, '101500', 49)",
             {no, subject, bodyPath, lastSent});
    }
    // A customer with the given columns (the rest Null).
    void addCustomer(const std::map<std::string, std::string>& columns) {
        // Names, marks and values grow in step, in the key order of the map, so the n-th mark
        // belongs to the n-th name. Two columns give "M1KaiBan, M1KhSeib" and "?, ?". The map must
        // hold at least one column, since empty lists are not valid SQL.
        std::string names, marks;
        std::vector<db::Value> values;
        for (const auto& [k, v] : columns) {
            names += (names.empty() ? "" : ", ") + k;
            marks += marks.empty() ? "?" : ", ?";
            values.emplace_back(v);
        }
        exec("INSERT INTO \"M1_お客様マスタ\" (" + names + ") VALUES (" + marks + ")", values);
    }
    // Customers 0000001 … n (member numbers only), in one transaction; answers their numbers.
    std::vector<std::string> addNumberedCustomers(int n) {
        std::vector<std::string> members;
        auto db = open();
        // One transaction around all inserts keeps 65,001 customers affordable, as SQLite would
        // otherwise commit each row on its own. Without the commit at the end the rows would be
        // rolled back.
        db::Transaction t(db);
        auto insert = db.prepare("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan) VALUES (?)");
        for (int i = 1; i <= n; ++i) {
            char no[16];
            // Seven digits with leading zeros make the text order equal to the numeric order: 1
            // gives "0000001" and 65001 gives "0065001". The tests rely on this when they take the
            // last vector element as the last customer of the list.
            std::snprintf(no, sizeof no, "%07d", i);
            members.emplace_back(no);
            // A statement that has been stepped must be reset before it can be bound again. On the
            // first round the reset has no effect.
            insert.reset();
            insert.bind(1, members.back());
            insert.step();
        }
        t.commit();
        return members;
    }
    void addDmHist(const std::string& dm, const std::string& member, const std::string& date, const std::string& time) {
        exec("INSERT INTO \"MB_お客様ＤＭ履歴\" VALUES (?, ?, ?, ?)", {dm, member, date, time});
    }
    void addMailHist(const std::string& mail, const std::string& member, const std::string& date, const std::string& time) {
        exec("INSERT INTO \"MC_お客様メール履歴\" VALUES (?, ?, ?, ?)", {mail, member, date, time});
    }
    // The customer-contents front end's files: the chosen customers and the conditions (sex: women).
    void writeCustomerJobFiles(const std::vector<std::string>& members) {
        // The writer takes its clock as a function, and a fixed time stamp keeps the key file the
        // same from run to run.
        extraction::ExtractKeyFileWriter keys([] { return std::string("20261215120000"); });
        for (const auto& m : members) keys.add(m);
        keys.save(pc.local() / "TMVYP01.KEY");
        // The condition is there to be printed on the condition sheet. The customers themselves
        // come from the key file: the list test chooses a customer whose sex code is 9 and still
        // expects a row for him.
        extraction::ExtractCondRec cond;
        extraction::clearExtractCond(cond, extraction::Purpose::P1);
        cond[extraction::slot::kSexMode] = "2";
        cond[extraction::slot::kSex] = "2";
        extraction::writeExtractCond(pc.local() / "TMVYP01.KQX", cond);
    }
    void writeJob(const std::string& caller, const std::string& book, const std::string& perBook = "",
                  const std::string& link = "0", const std::string& from = "", const std::string& to = "") {
        // The optional arguments are in a different order from writeFrontEndJob, which takes the
        // number range before the book. The sheets per book stay empty for the list programs,
        // which write one book. A link of "0" makes the program empty B1 on the sheets, "1" keeps
        // the template's link there.
        writeFrontEndJob(caller, from, to, book, [&](excel::ExcelJobRec& job) {
            job.slot[excel::job::SheetsPerBook] = perBook;
            job.slot[excel::job::CondSheetLink] = link;
        });
    }
    // Each run is started as from the menu (the menu's marker in place).
    int run(const std::string& code) {
        // The marker is written anew for each run, so a test may call run() several times. The
        // return value is the exit code, which is 0 even when a list was cut at its row limit and
        // nonzero when a job was refused.
        EXPECT_TRUE(foundation::writeMenuDat(pc.local().string() + "/", "TMVYM10"));
        return runAndWait(pc.programs() / code, {}, std::chrono::seconds(120));
    }
    // The texts of the messages shown (without the program's code in front),
    // the closing note that names the books written left out (written()).
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        // A line without a tab is taken whole, because npos + 1 wraps to 0. The comparison of
        // rfind with 0 accepts the note only at the very start of the text, so a message that
        // merely contains it is still reported.
        for (const auto& m : pc.messages())
            if (std::string text = m.substr(m.find('\t') + 1); text.rfind(kWrittenNote, 0) != 0) out.push_back(text);
        return out;
    }
    // The books named by the closing note "Excelブックを作成しました。" (one a line).
    std::vector<std::string> written() const {
        std::vector<std::string> out;
        for (const auto& m : pc.messages()) {
            std::string text = m.substr(m.find('\t') + 1);
            if (text.rfind(kWrittenNote, 0) != 0) continue;
            // The separator is the two characters backslash and n, not a line break, since the
            // messages file holds one message a line. For note\nA\nB the first round cuts out A
            // between two separators, the second finds no further separator and takes B up to the
            // end.
            for (std::size_t at = text.find("\\n"); at != std::string::npos;) {
                const std::size_t next = text.find("\\n", at + 2);
                out.push_back(text.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2));
                at = next;
            }
        }
        return out;
    }
    static constexpr std::string_view kWrittenNote = "Excelブックを作成しました。";
    void writeCp932(const fs::path& file, const std::vector<std::string>& lines) {
        fs::create_directories(file.parent_path());
        // Binary mode keeps the written CR LF as it is. Each line is closed by one, the last
        // included, as in the CP932 files these programs read.
        std::ofstream out(file, std::ios::binary);
        for (const auto& l : lines) out << codec::toCp932(l) << "\r\n";
    }
    bool frontEndBack(const std::string& code) {
        return waitFor([&] {
            auto lines = pc.standInLines();
            return !lines.empty() && lines.back().rfind(code, 0) == 0;
        });
    }
};

// ---- sheet names made from data ----------------------------------------------------

TEST(ValidSheetName, DataBecomesAUsableUniqueName) {
    // The names already in the book decide the collisions: "抽出条件" from create, "Abc", and 31 times
    // x. The results of the cases are not added to the book, so the cases do not influence one
    // another.
    auto book = xlsx::Book::create("抽出条件");
    book.addSheet("Abc");
    book.addSheet(std::string(31, 'x'));
    const std::string thirtyTwo = "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみ"; // 32 characters
    // The limit of 31 counts characters, not bytes: each kana has 3 bytes in UTF-8, so 31 of them
    // are 93 bytes. Forty x are cut to 31, which is taken, so the name shrinks to 27 to leave room
    // for the 4 characters of " (2)". Thirty y followed by 'z are cut to end in an apostrophe,
    // which may not stand at the end and becomes an underscore.
    struct Case {
        std::string wanted, expected;
    } cases[] = {
        {"0000001", "0000001"},
        {"a:b\\c/d?e*f[g]h", "a_b_c_d_e_f_g_h"},
        {"'quoted'", "_quoted_"},
        {"", "_"},
        {"ABC", "ABC (2)"},                            // the book has "Abc" (case ignored)
        {"抽出条件", "抽出条件 (2)"},
        {thirtyTwo, thirtyTwo.substr(0, 31 * 3)},       // cut to 31 characters, never inside one
        {std::string(40, 'x'), std::string(27, 'x') + " (2)"},
        {std::string(30, 'y') + "'z", std::string(30, 'y') + "_"}, // cut just after an apostrophe
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        const std::string name = excel::validSheetName(c.wanted, book);
        EXPECT_EQ(name, c.expected);
        // Asks the library's own name check as well, so a wrong expectation in the table cannot
        // pass for a usable name.
        EXPECT_EQ(xlsx::sheetNameProblem(name), "");
    }
}

// ---- per-number books -------------------------------------------------------------

TEST_F(ListBooksTest, DmNumberBooksSplitOverBooksWithTheirOwnIndex) {
    install("TMVYP10X", "TMVYP03");
    // The spaces around the memo must be gone in F4. Number 00002 carries the analysis prefix and
    // has its own external-data file below. Number 00003 lies outside the job's range and must not
    // appear in either book.
    addDm("00001", "  春のＤＭ  ");
    addDm("00002", "分析セット：来店分析", "20240401");
    addDm("00003", "範囲外");
    // The three lines are the external book, its sheet and its column, and they come back in C7,
    // C8 and C9 of the sheet for 00002.
    writeCp932(pc.system() / "ELDT" / "BUN00002.EXF", {"来店.xlsx", "一覧", "会員番号"});
    extraction::ExtractCondRec cond;
    extraction::clearExtractCond(cond, extraction::Purpose::DM);
    // Mode "2" with value "1" is printed as 男, while the customer jobs use value "2" for 女. The
    // file name carries the DM number, so these conditions belong to 00001 alone.
    cond[extraction::slot::kSexMode] = "2";
    cond[extraction::slot::kSex] = "1";
    fs::create_directories(pc.system() / "DMFR");
    extraction::writeExtractCond(pc.system() / "DMFR" / "DM00001.SYS", cond);
    {
        // The inner block closes the stream, so the old text is on disk before the program starts.
        // Otherwise the later check for size 0 would prove nothing.
        std::ofstream log(pc.local() / "TMVYP10.LOG");
        log << "old run\n";
    }
    // The job names an .xls file, but the books must come out as .xlsx with the number set before
    // the extension: 番号別.xls becomes 番号別-001.xlsx and 番号別-002.xlsx.
    writeJob("TMVYP03", (pc.home() / "番号別.xls").string(), "1", "0", "00001", "00002");
    EXPECT_EQ(run("TMVYP10X"), 0);

    const fs::path first = pc.home() / "番号別-001.xlsx", second = pc.home() / "番号別-002.xlsx";
    EXPECT_FALSE(fs::exists(pc.home() / "番号別.xlsx"));
    // Only the first book goes to the opener, although two are written. The closing note is where
    // both are named.
    EXPECT_EQ(fileLines(opened()), std::vector<std::string>{first.string()}) << "the first book is opened";
    ASSERT_TRUE(frontEndBack("TMVYP03"));
    EXPECT_EQ(written(), (std::vector<std::string>{first.string(), second.string()})) << "the end names every book";
    auto texts = shown();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("対象データが２件あります。"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("１ブック１シートに分割して作成し、"), std::string::npos) << texts[0];
    EXPECT_EQ(fs::file_size(pc.local() / "TMVYP10.LOG"), 0u) << "the run log is emptied";

    QJsonObject all = readBooks({first, second});
    BookView a = view(all, first), b = view(all, second);
    EXPECT_EQ(a.sheets(), (std::vector<std::string>{"00001", "抽出条件"}));
    EXPECT_EQ(b.sheets(), (std::vector<std::string>{"00002", "抽出条件"}));
    EXPECT_EQ(a.book["active"].toInt(), 0);
    // named cells of the number sheet
    EXPECT_EQ(a.cell("00001", "C3"), "00001");
    EXPECT_EQ(a.cell("00001", "C4"), "2024/03/15");
    // The weekday is not stored but worked out from the planned date: 15 March 2024 was a Friday.
    EXPECT_EQ(a.cell("00001", "D4"), "金");
    EXPECT_EQ(a.cell("00001", "F4"), "春のＤＭ");
    EXPECT_EQ(a.cell("00001", "F3"), "120");
    EXPECT_EQ(a.cell("00001", "C5"), "2024/03/20");
    EXPECT_EQ(a.cell("00001", "D5"), "09:30");
    EXPECT_EQ(a.cell("00001", "F5"), "118");
    EXPECT_FALSE(a.has("00001", "B1")) << "CondSheetLink 0 empties B1";
    // conditions from DMFR/DM00001.SYS, joined without separator
    EXPECT_TRUE(a.link("00001", "B1").empty()) << "and its link removed";
    // and-also rows first (the DM consent of a DM's conditions), then the included
    EXPECT_NE(a.cell("00001", "C7").find("ＤＭ送付許諾"), std::string::npos) << a.cell("00001", "C7");
    EXPECT_NE(a.cell("00001", "C8").find("性別"), std::string::npos) << a.cell("00001", "C8");
    EXPECT_NE(a.cell("00001", "C8").find("男"), std::string::npos);
    EXPECT_FALSE(a.has("00001", "C9"));
    // the analysis number shows its external-data note instead
    EXPECT_EQ(b.cell("00002", "C7"), "外部データ:来店.xlsx");
    EXPECT_EQ(b.cell("00002", "C8"), "シート名  :一覧");
    EXPECT_EQ(b.cell("00002", "C9"), "項　目　名:会員番号");
    // each condition sheet: head rows, the index of its own book
    for (const auto& [v, sheet] : {std::pair{a, std::string("00001")}, std::pair{b, std::string("00002")}}) {
        EXPECT_EQ(v.cell("抽出条件", "C1"), "ＤＭ番号内容");
        EXPECT_EQ(v.cell("抽出条件", "C2"), "抽出条件:ＤＭ番号");
        // The head shows the range of the whole job, the same in both books, while the index below
        // it lists only the sheet of its own book. C7 must therefore be empty in each.
        EXPECT_EQ(v.cell("抽出条件", "C3"), "00001～00002");
        EXPECT_EQ(v.cell("抽出条件", "C5"), "※※　目　　次　※※");
        EXPECT_EQ(v.cell("抽出条件", "D5"), "ＤＭ番号をクリックすると該当シートに移動します");
        EXPECT_EQ(v.cell("抽出条件", "C6"), sheet);
        EXPECT_EQ(v.link("抽出条件", "C6"), "'" + sheet + "'!B1");
        EXPECT_FALSE(v.has("抽出条件", "C7"));
    }
    EXPECT_EQ(b.cell("抽出条件", "D6"), "分析セット：来店分析");
}

TEST_F(ListBooksTest, MailNumberBooksShowTheBodyFromTheCurrentBodyFolder) {
    install("TMVYP20X", "TMVYP04");
    std::vector<std::string> thirty, thirtyOne;
    for (int i = 1; i <= 31; ++i) (i <= 30 ? thirty : thirtyOne).push_back("本文" + std::to_string(i) + "行目");
    thirtyOne.insert(thirtyOne.begin(), thirty.begin(), thirty.end());
    // the stored paths name another machine's folder: only the file name counts
    addMail("00001", "三十行", "/old/pc/ELHB/HN00001.TXT");
    addMail("00002", "三十一行", "Z:\\TMV_SYS\\ELHB\\HN00002.TXT");
    writeCp932(pc.system() / "ELHB" / "HN00001.TXT", thirty);
    writeCp932(pc.system() / "ELHB" / "HN00002.TXT", thirtyOne);
    // The range reaches to 00009 but only two mails exist. The number of books follows the mails
    // found, so two sheets at two per book fit into one book, whose name gets neither a number nor
    // a split warning.
    writeJob("TMVYP04", (pc.home() / "メール").string(), "2", "1", "00001", "00009");
    EXPECT_EQ(run("TMVYP20X"), 0);
    const fs::path book = pc.home() / "メール.xlsx";
    ASSERT_TRUE(fs::exists(book)) << "N = M: one book without a number";
    // The text after the check is evaluated only when the check fails, and so when a message
    // exists. On a passing run front() is not called on the empty vector.
    EXPECT_TRUE(shown().empty()) << "no split warning when N = M: " << shown().front();
    EXPECT_TRUE(fs::exists(pc.local() / "TMVYP20.LOG"));
    BookView v = view(readBooks({book}), book);
    EXPECT_EQ(v.sheets(), (std::vector<std::string>{"00001", "00002", "抽出条件"}));
    EXPECT_EQ(v.cell("00001", "B1"), "抽出条件へ") << "CondSheetLink 1 keeps the template's link";
    EXPECT_EQ(v.link("00001", "B1"), "'抽出条件'!A1");
    EXPECT_EQ(v.cell("00001", "F6"), "0") << "来店者数";
    EXPECT_EQ(v.cell("00001", "C28"), "本文1行目");
    EXPECT_EQ(v.cell("00001", "C57"), "本文30行目") << "a body of 30 lines is shown whole";
    EXPECT_EQ(v.cell("00002", "C56"), "本文29行目");
    EXPECT_EQ(v.cell("00002", "C57"), "◆以下省略◆") << "31 lines: 29 lines and the mark";
    EXPECT_FALSE(v.has("00002", "C58"));
    EXPECT_EQ(v.cell("抽出条件", "C3"), "00001～00009");
    EXPECT_EQ(v.cell("抽出条件", "D5"), "メール番号をクリックすると該当シートに移動します");
    EXPECT_EQ(v.link("抽出条件", "C7"), "'00002'!B1");
    EXPECT_EQ(v.cell("抽出条件", "D7"), "三十一行");
}

TEST_F(ListBooksTest, BookSplittingByTheNumberOfSheetsPerBook) {
    install("TMVYP10X", "TMVYP03");
    for (int n = 1; n <= 3; ++n) addDm("0000" + std::to_string(n), "第" + std::to_string(n) + "号");
    // One row per boundary, with N the numbers found and M the sheets per book. Each inner list is
    // one expected book, with the condition sheet last. An empty message means that none may be
    // shown.
    struct Case {
        const char* what;
        std::string to, perBook;
        std::vector<std::vector<std::string>> books; // sheets of each book, in order
        std::string message;
    };
    const Case cases[] = {
        {"N = 0", "00000", "2", {{"抽出条件"}}, "条件にあてはまるデータはありませんでした"},
        {"N = M", "00002", "2", {{"00001", "00002", "抽出条件"}}, ""},
        {"N = M + 1", "00003", "2", {{"00001", "00002", "抽出条件"}, {"00003", "抽出条件"}}, "対象データが３件あります。"},
        {"M = 1, N = 3", "00003", "1", {{"00001", "抽出条件"}, {"00002", "抽出条件"}, {"00003", "抽出条件"}}, "１ブック１シート"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = "分割" + std::to_string(++round);
        // The messages and the opener's file would otherwise carry over from the round before. The
        // books get a new base name each round, so an older book cannot satisfy the checks for
        // existence.
        fs::remove(pc.messagesFile());
        fs::remove(opened());
        // For N = 0 the range is 00000 to 00000, which matches no DM. The program still ends with
        // 0 and opens a book that holds the condition sheet alone.
        writeJob("TMVYP03", (pc.home() / base).string(), c.perBook, "0", c.to == "00000" ? "00000" : "00001", c.to);
        EXPECT_EQ(run("TMVYP10X"), 0);
        std::vector<fs::path> files;
        // A single book keeps the plain name, and numbers from -001 appear only when there are two
        // or more. The program has to follow the same rule for the later lookups to find its
        // files.
        if (c.books.size() == 1)
            files.push_back(pc.home() / (base + ".xlsx"));
        else
            for (std::size_t i = 1; i <= c.books.size(); ++i) {
                char n[8];
                std::snprintf(n, sizeof n, "-%03zu", i);
                files.push_back(pc.home() / (base + n + ".xlsx"));
            }
        for (const auto& f : files) ASSERT_TRUE(fs::exists(f)) << f;
        char next[8];
        // Looks for one book too many: with two expected books this is -003, with a single one it
        // is -002.
        std::snprintf(next, sizeof next, "-%03zu", c.books.size() + 1);
        EXPECT_FALSE(fs::exists(pc.home() / (base + next + ".xlsx")));
        EXPECT_EQ(fileLines(opened()), std::vector<std::string>{files.front().string()});
        auto texts = shown();
        if (c.message.empty())
            EXPECT_TRUE(texts.empty());
        else {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_NE(texts[0].find(c.message), std::string::npos) << texts[0];
        }
        QJsonObject all = readBooks(files);
        for (std::size_t i = 0; i < files.size(); ++i) {
            BookView v = view(all, files[i]);
            EXPECT_EQ(v.sheets(), c.books[i]);
            // the index lists exactly this book's sheets, each linked to its B1
            for (std::size_t k = 0; k + 1 < c.books[i].size(); ++k) {
                // The loop stops before the last entry of the list, which is the condition sheet
                // itself. Sheet k stands in row 6 + k, so 00001 and 00002 are in C6 and C7.
                const std::string ref = "C" + std::to_string(6 + k);
                EXPECT_EQ(v.cell("抽出条件", ref), c.books[i][k]);
                EXPECT_EQ(v.link("抽出条件", ref), "'" + c.books[i][k] + "'!B1");
            }
            // The row after the last index entry must be empty. With two number sheets the list
            // has three entries and 6 + 3 - 1 gives C8. With the condition sheet alone it gives
            // C6, so the index is empty from its first row.
            EXPECT_FALSE(v.has("抽出条件", "C" + std::to_string(6 + c.books[i].size() - 1)));
        }
    }
}

TEST_F(ListBooksTest, CancelRightAfterAFullBookGivesTheNextBookWithAnEmptyIndex) {
    install("TMVYP10X", "TMVYP03");
    for (int n = 1; n <= 3; ++n) addDm("0000" + std::to_string(n), "号");
    writeJob("TMVYP03", (pc.home() / "中断").string(), "2", "0", "00001", "00003");
    // The child process inherits the variable and cancels after two sheets. At two sheets per book
    // the first book is just full, and the second is already due because a third number is in the
    // range. It must still be a complete file with its condition sheet.
    setenv("TMV_TEST_CANCEL_AFTER", "2", 1);
    EXPECT_EQ(run("TMVYP10X"), 0);
    const fs::path first = pc.home() / "中断-001.xlsx", second = pc.home() / "中断-002.xlsx";
    QJsonObject all = readBooks({first, second});
    EXPECT_EQ(view(all, first).sheets(), (std::vector<std::string>{"00001", "00002", "抽出条件"}));
    EXPECT_EQ(view(all, second).sheets(), (std::vector<std::string>{"抽出条件"}));
    EXPECT_FALSE(view(all, second).has("抽出条件", "C6"));
}

// ---- customer list ---------------------------------------------------------------------

TEST_F(ListBooksTest, CustomerListRowsHeadingsAndConditionSheet) {
    install("TMVYP40X", "TMVYP01");
    {
        std::ofstream groups(pc.system() / "DATA" / "S3BUNRU.DAT", std::ios::binary);
        // A line holds the group's code and name, then 20 pairs of item code and item name. The
        // first pair is written here with a name, and the loop adds pairs 02 to 20 with empty
        // names. The group names become the headings Q1 and R1.
        std::string line = "\"01\",\"" + codec::toCp932("趣味") + "\",\"01\",\"" + codec::toCp932("釣り") + "\",";
        for (int i = 2; i <= 20; ++i) line += "\"" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\",\"\",";
        groups << line << "\r\n";
        line = "\"02\",\"" + codec::toCp932("職業") + "\",";
        for (int i = 1; i <= 20; ++i) line += "\"" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\",\"\",";
        groups << line << "\r\n";
    }
    // Customer 2 is inserted before customer 1, so the expected row order can only come from the
    // member number. Code 25 in M1BunJC2 lies beyond the group's 20 items, and the mail address
    // has spaces around it that must be trimmed.
    addCustomer({{"M1KaiBan", "0000002"}, {"M1MisBan", "001"}, {"M1KikBan", "01"}, {"M1KhNamZ", "山田花子"},
                 {"M1KhNamH", "ﾔﾏﾀﾞ"}, {"M1KhSeib", "2"}, {"M1KhBart", "19800101"}, {"M1KhSraB", "20200401"},
                 {"M1DmmOsr", "1"}, {"M1EmaOsr", "2"}, {"M1EmaSbt", "2"}, {"M1EmaAdr", " hanako@example.jp "},
                 {"M1BunJC1", "01"}, {"M1BunJC2", "25"}, {"M1KhZIPC", "1234567"}, {"M1KhMemo", "常連"}});
    // Holds the values without a text: sex code 9 and a Null DM consent are shown as full-width
    // spaces, and item code 00 leaves its cell out altogether. This is why E2 and I2 are compared
    // as text but Q2 with has().
    addCustomer({{"M1KaiBan", "0000001"}, {"M1KhSeib", "9"}, {"M1BunJC1", "00"}});
    addCustomer({{"M1KaiBan", "0000003"}}); // not chosen
    writeCustomerJobFiles({"0000001", "0000002"});
    writeJob("TMVYP01", (pc.home() / "一覧.xlsx").string());
    EXPECT_EQ(run("TMVYP40X"), 0);
    const fs::path book = pc.home() / "一覧.xlsx";
    ASSERT_TRUE(frontEndBack("TMVYP01"));
    EXPECT_EQ(fileLines(opened()), std::vector<std::string>{book.string()});
    BookView v = view(readBooks({book}), book);
    EXPECT_EQ(v.sheets(), (std::vector<std::string>{"お客様一覧", "抽出条件"})) << "default sheets deleted";
    EXPECT_EQ(v.cell("お客様一覧", "C1"), "会員番号");
    EXPECT_EQ(v.cell("お客様一覧", "Q1"), "趣味");
    EXPECT_EQ(v.cell("お客様一覧", "R1"), "職業");
    EXPECT_FALSE(v.has("お客様一覧", "S1"));
    // member-number order
    EXPECT_EQ(v.cell("お客様一覧", "C2"), "0000001");
    EXPECT_EQ(v.cell("お客様一覧", "E2"), "　");
    EXPECT_EQ(v.cell("お客様一覧", "I2"), "　　　");
    EXPECT_FALSE(v.has("お客様一覧", "Q2")) << "code 00 gives an empty cell";
    EXPECT_EQ(v.cell("お客様一覧", "C3"), "0000002");
    EXPECT_EQ(v.cell("お客様一覧", "A3"), "001");
    EXPECT_EQ(v.cell("お客様一覧", "D3"), "2020/04/01");
    EXPECT_EQ(v.cell("お客様一覧", "E3"), "女");
    EXPECT_EQ(v.cell("お客様一覧", "F3"), "1980/01/01");
    EXPECT_EQ(v.cell("お客様一覧", "I3"), "　する");
    EXPECT_EQ(v.cell("お客様一覧", "L3"), "しない");
    EXPECT_EQ(v.cell("お客様一覧", "O3"), "携帯");
    EXPECT_EQ(v.cell("お客様一覧", "P3"), "hanako@example.jp");
    EXPECT_EQ(v.cell("お客様一覧", "Q3"), "01:釣り");
    EXPECT_FALSE(v.has("お客様一覧", "R3")) << "a code the group does not have gives an empty cell";
    EXPECT_EQ(v.cell("お客様一覧", "V3"), "山田花子");
    EXPECT_EQ(v.cell("お客様一覧", "W3"), "1234567");
    EXPECT_EQ(v.cell("お客様一覧", "AC3"), "常連");
    EXPECT_FALSE(v.has("お客様一覧", "C4"));
    EXPECT_EQ(v.cell("抽出条件", "C1"), "お客様一覧");
    EXPECT_EQ(v.cell("抽出条件", "C2"), "抽出条件");
    EXPECT_EQ(v.cell("抽出条件", "D3"), "性別");
    EXPECT_EQ(v.cell("抽出条件", "F3"), "女");
}

// The row limit: 65,000 customers are all listed; of 65,001 the last is left
// out with the message. The big sheet is read by openpyxl once; the other
// book is compared with it part for part.
TEST_F(ListBooksTest, CustomerListStopsAfter65000Rows) {
    install("TMVYP40X", "TMVYP01");
    std::vector<std::string> members = addNumberedCustomers(65001);
    // 65,001 customers: rows 2 to 65,001 hold the first 65,000, then the message
    writeCustomerJobFiles(members);
    const fs::path over = pc.home() / "大量65001.xlsx";
    writeJob("TMVYP01", over.string());
    EXPECT_EQ(run("TMVYP40X"), 0);
    // The limit is no failure: the program ends with 0, keeps the book and shows this one message.
    EXPECT_EQ(shown(), std::vector<std::string>{"65000 件を超えたためこれで中止します"});
    QJsonObject tail = readTail(over, "お客様一覧", 1);
    // This is a row number and not a count. The heading takes row 1, so customer n stands in row n
    // + 1 and customer 65,000 in row 65,001.
    EXPECT_EQ(tail["last"].toInt(), 65001);
    EXPECT_EQ(tail["tail"][0][1][2].toString(), "0065000");
    // exactly 65,000: all listed, no message, the same list
    fs::remove(pc.messagesFile());
    // Only the key file loses customer 65,001, whose master row stays. The second list must
    // therefore be equal to the first and come without a message, which shows that the limit
    // strikes above 65,000 and not at it.
    members.pop_back();
    writeCustomerJobFiles(members);
    const fs::path exact = pc.home() / "大量65000.xlsx";
    writeJob("TMVYP01", exact.string());
    EXPECT_EQ(run("TMVYP40X"), 0);
    EXPECT_TRUE(shown().empty()) << shown().front();
    QProcess p;
    p.start("/usr/bin/python3", {QString(TMV_SOURCE_DIR) + "/tests/excel/lists/books.py", "same",
                                 QString::fromStdString(over.string()), QString::fromStdString(exact.string())});
    p.waitForFinished(tmv::test::scaledMs(60000));
    EXPECT_EQ(QJsonDocument::fromJson(p.readAllStandardOutput()).object()["same"].toBool(), true);
}

// ---- customer sheets -------------------------------------------------------------------

TEST_F(ListBooksTest, CustomerSheetsCardsHistoriesAndIndex) {
    install("TMVYP41X", "TMVYP01");
    // The values are chosen for their layout on the card: spaces around the name are trimmed, "12"
    // is set to the right in five places, and a consent of 9 gives no cell. The postal code of
    // five digits is padded on the card but not in the index.
    addCustomer({{"M1KaiBan", "0000001"}, {"M1MisBan", "001"}, {"M1KhNamZ", " 山田花子 "}, {"M1KhNamH", "ﾔﾏﾀﾞﾊﾅｺ"},
                 {"M1KhSeib", "2"}, {"M1KhZIPC", "12345"}, {"M1KhADD1", "東京都"}, {"M1KhTEL1", "03-1234"},
                 {"M1EmaAdr", "a@example.jp"}, {"M1EmaOsr", "1"}, {"M1SakEka", "12"}, {"M1EmaSbt", "1"},
                 {"M1DmmOsr", "9"}, {"M1BunJC1", "03"}});
    // member numbers that are no valid sheet names and that collide once made valid
    addCustomer({{"M1KaiBan", "1234/67"}, {"M1KhNamZ", "斜線"}});
    addCustomer({{"M1KaiBan", "1234_67"}, {"M1KhNamZ", "下線"}});
    // Eight DMs on eight successive days, with no master row for the last. The card has room for
    // six, so numbers 8 down to 3 fill rows 17 to 22, and number d stands in row 25 - d.
    for (int d = 1; d <= 8; ++d) {
        const std::string no = "0000" + std::to_string(d);
        if (d != 8) addDm(no, "ＤＭ" + std::to_string(d));
        addDmHist(no, "0000001", "2024010" + std::to_string(d), "120000");
    }
    addMail("00001", "先月送信", "", "20241101");
    addMail("00002", "先週も送信", "", "20241201");
    addMailHist("00001", "0000001", "20241101", "100000");
    // The two orders are set against each other. By the customer's own dates 00001 would be newer,
    // but by the last send date in the master 00002 comes first, so it must stand in row 25 with
    // its own date of 2020.
    addMailHist("00002", "0000001", "20200101", "090000"); // received long ago, sent to others last week
    writeCustomerJobFiles({"0000001", "1234/67", "1234_67"});
    writeJob("TMVYP01", (pc.home() / "顧客内容").string(), "5", "0");
    EXPECT_EQ(run("TMVYP41X"), 0);
    const fs::path book = pc.home() / "顧客内容.xlsx";
    ASSERT_TRUE(fs::exists(book));
    EXPECT_TRUE(shown().empty()) << shown().front();
    ASSERT_TRUE(frontEndBack("TMVYP01"));
    BookView v = view(readBooks({book}), book);
    EXPECT_EQ(v.sheets(), (std::vector<std::string>{"0000001", "1234_67", "1234_67 (2)", "抽出条件"}));
    const std::string s = "0000001";
    EXPECT_FALSE(v.has(s, "B1")) << "CondSheetLink 0 empties B1";
    EXPECT_EQ(v.cell(s, "C4"), "山田花子");
    EXPECT_EQ(v.cell(s, "F4"), "女");
    EXPECT_EQ(v.cell(s, "C8"), "〒123-45  ") << "a short postal code keeps its places on the card";
    EXPECT_EQ(v.cell(s, "C13"), "　する");
    EXPECT_EQ(v.cell(s, "D13"), "   12");
    EXPECT_EQ(v.cell(s, "D14"), "PCのメール");
    EXPECT_FALSE(v.has(s, "F13"));
    // the installed groups carry their item codes with empty names
    EXPECT_EQ(v.cell(s, "F8"), "03:") << "分類情報";
    // the six newest DM rows; number 8 has no master row: empty memo
    EXPECT_EQ(v.cell(s, "C17"), "2024/01/08 12:00");
    EXPECT_EQ(v.cell(s, "G17"), "00008");
    EXPECT_FALSE(v.has(s, "I17"));
    EXPECT_EQ(v.cell(s, "G18"), "00007");
    EXPECT_EQ(v.cell(s, "I18"), "ＤＭ7");
    EXPECT_EQ(v.cell(s, "G22"), "00003");
    EXPECT_FALSE(v.has(s, "G23"));
    // mails by the mail master's last send date, showing the customer's own date
    EXPECT_EQ(v.cell(s, "G25"), "00002");
    EXPECT_EQ(v.cell(s, "C25"), "2020/01/01 09:00");
    EXPECT_EQ(v.cell(s, "I25"), "先週も送信");
    EXPECT_EQ(v.cell(s, "G26"), "00001");
    // the index: head rows, conditions, then one row per customer
    EXPECT_EQ(v.cell("抽出条件", "C1"), "お客様　顧客内容");
    EXPECT_EQ(v.cell("抽出条件", "D3"), "性別");
    EXPECT_EQ(v.cell("抽出条件", "C5"), "※※　目　　次　※※");
    EXPECT_EQ(v.cell("抽出条件", "D5"), "会員番号をクリックすると該当シートに移動します");
    EXPECT_EQ(v.cell("抽出条件", "C6"), "0000001");
    EXPECT_EQ(v.link("抽出条件", "C6"), "'0000001'!B1");
    EXPECT_EQ(v.cell("抽出条件", "D6"), "山田花子");
    EXPECT_EQ(v.cell("抽出条件", "E6"), "ﾔﾏﾀﾞﾊﾅｺ");
    EXPECT_EQ(v.cell("抽出条件", "F6"), "〒123-45");
    EXPECT_EQ(v.cell("抽出条件", "G6"), "東京都");
    EXPECT_EQ(v.cell("抽出条件", "H6"), "03-1234");
    EXPECT_EQ(v.cell("抽出条件", "I6"), "a@example.jp");
    // links follow the names the sheets really got
    EXPECT_EQ(v.cell("抽出条件", "C7"), "1234_67");
    EXPECT_EQ(v.link("抽出条件", "C7"), "'1234_67'!B1");
    EXPECT_EQ(v.cell("1234_67", "F3"), "1234/67");
    EXPECT_EQ(v.cell("抽出条件", "C8"), "1234_67 (2)");
    EXPECT_EQ(v.link("抽出条件", "C8"), "'1234_67 (2)'!B1");
    EXPECT_EQ(v.cell("1234_67 (2)", "F3"), "1234_67");
}

// 100 books are written; a job that needs 101 is refused before any book.
TEST_F(ListBooksTest, CustomerSheetsMakeAtMostOneHundredBooks) {
    install("TMVYP41X", "TMVYP01");
    std::vector<std::string> members = addNumberedCustomers(101);
    writeCustomerJobFiles(members);
    // One sheet per book turns 101 customers into 101 books, one more than allowed. The refusal
    // must still bring back the front end, while nothing is opened and no book is left in HOME.
    writeJob("TMVYP01", (pc.home() / "超過").string(), "1", "1");
    EXPECT_NE(run("TMVYP41X"), 0);
    auto texts = shown();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("対象データが１０１件あります。"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("１０１ブックとなります。"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("１００ブック以内になるように設定してください"), std::string::npos);
    EXPECT_TRUE(frontEndBack("TMVYP01"));
    EXPECT_FALSE(fs::exists(opened()));
    for (const auto& e : fs::directory_iterator(pc.home()))
        EXPECT_NE(e.path().extension(), ".xlsx") << e.path();

    fs::remove(pc.messagesFile());
    members.pop_back();
    writeCustomerJobFiles(members);
    writeJob("TMVYP01", (pc.home() / "百冊").string(), "1", "1");
    EXPECT_EQ(run("TMVYP41X"), 0);
    // With 100 books the same single message slot now holds the ordinary split notice and not the
    // refusal, and the run ends with 0.
    texts = shown();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("各ブック名の後ろに連番を付加して作成します。"), std::string::npos) << texts[0];
    std::vector<fs::path> files;
    for (int i = 1; i <= 100; ++i) {
        char n[16];
        std::snprintf(n, sizeof n, "百冊-%03d.xlsx", i);
        files.push_back(pc.home() / n);
        ASSERT_TRUE(fs::exists(files.back())) << files.back();
    }
    EXPECT_FALSE(fs::exists(pc.home() / "百冊-101.xlsx"));
    EXPECT_EQ(fileLines(opened()), std::vector<std::string>{files.front().string()});
    QJsonObject all = readBooks(files);
    for (int i = 0; i < 100; ++i) {
        BookView v = view(all, files[static_cast<std::size_t>(i)]);
        // Book i must hold customer i, in the order of the key file, and the index of each book
        // must point to its own sheet. This would show a sheet or an index entry carried over from
        // the book before.
        ASSERT_EQ(v.sheets(), (std::vector<std::string>{members[static_cast<std::size_t>(i)], "抽出条件"}));
        EXPECT_EQ(v.link("抽出条件", "C6"), "'" + members[static_cast<std::size_t>(i)] + "'!B1");
        EXPECT_EQ(v.cell(members[static_cast<std::size_t>(i)], "B1"), "抽出条件へ");
    }
}

// ---- customers' history lists ------------------------------------------------------------

TEST_F(ListBooksTest, CustomersHistoryRowsPerCustomer) {
    struct Case {
        const char* code;
        std::string sheet;
    };
    for (const Case& c : {Case{"TMVYP51X", "お客様ＤＭ履歴"}, Case{"TMVYP52X", "お客様メール履歴"}}) {
        SCOPED_TRACE(c.code);
        const bool dm = std::string(c.code) == "TMVYP51X";
        install(c.code, "TMVYP01");
        // Both programs run in the same HOME, and the second round adds the same member numbers
        // again, so the customers of the first are removed. The DM and mail histories lie in
        // separate tables and need no clearing.
        exec("DELETE FROM \"M1_お客様マスタ\"");
        addCustomer({{"M1KaiBan", "0000001"}, {"M1MisBan", "001"}, {"M1KikBan", "02"}, {"M1KhNamZ", " 山田 "}, {"M1KhNamH", "ﾔﾏﾀﾞ"}});
        addCustomer({{"M1KaiBan", "0000002"}, {"M1KhNamZ", "履歴なし"}});
        addCustomer({{"M1KaiBan", "0000003"}, {"M1KhNamZ", "鈴木"}});
        // Sends the same history to the DM or the mail table, so one set of expected rows serves
        // both programs. The fixed time 093015 must appear as 09:30.
        auto hist = [&](const std::string& no, const std::string& member, const std::string& date) {
            dm ? addDmHist(no, member, date, "093015") : addMailHist(no, member, date, "093015");
        };
        if (dm) {
            addDm("00001", "  一月号 ");
            addDm("00003", "三月号");
        } else {
            addMail("00001", "  一月号 ", "");
            addMail("00003", "三月号", "");
        }
        // The entries are inserted as 3, 1, 2 and must be listed as 1, 2, 3. Number 00002 has no
        // master row and must be shown as 未登録 instead of being left out.
        hist("00003", "0000001", "20240301");
        hist("00001", "0000001", "20240105");
        hist("00002", "0000001", "20240201"); // no master row
        hist("00001", "0000003", "20240106");
        hist("00001", "0000004", "20240107"); // chosen, then deleted from the master: no rows
        writeCustomerJobFiles({"0000001", "0000002", "0000003", "0000004"});
        const fs::path book = pc.home() / (std::string(c.code) + ".xlsx");
        writeJob("TMVYP01", book.string());
        EXPECT_EQ(run(c.code), 0);
        EXPECT_TRUE(shown().empty());
        BookView v = view(readBooks({book}), book);
        EXPECT_EQ(v.sheets(), (std::vector<std::string>{c.sheet, "抽出条件"}));
        // by number within the customer; names only on the first row
        const std::vector<std::vector<std::string>> rows = {
            {"001", "02", "0000001", "ﾔﾏﾀﾞ", "山田", "00001", "2024/01/05", "金", "09:30", "一月号"},
            {"001", "02", "0000001", "", "", "00002", "2024/02/01", "木", "09:30", "未登録"},
            {"001", "02", "0000001", "", "", "00003", "2024/03/01", "金", "09:30", "三月号"},
            {},
            {"", "", "0000003", "", "鈴木", "00001", "2024/01/06", "土", "09:30", "一月号"},
        };
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (int col = 0; col < 10; ++col) {
                // Row 1 is the heading, so entry r stands in sheet row r + 2, and r = 4 with col =
                // 2 gives C6. The empty entry is the blank row between customers. There is just
                // one, so customer 0000002 without history takes up no row at all.
                const std::string ref = std::string(1, static_cast<char>('A' + col)) + std::to_string(r + 2);
                const std::string want = rows[r].empty() ? "" : rows[r][static_cast<std::size_t>(col)];
                EXPECT_EQ(v.cell(c.sheet, ref), want) << ref;
            }
        // Row 7 is the first after the last expected entry. A row for 0000004, who has history but
        // no master row, would show up here or further up.
        EXPECT_FALSE(v.has(c.sheet, "C7"));
        EXPECT_EQ(v.cell("抽出条件", "C1"), c.sheet);
        EXPECT_EQ(v.cell("抽出条件", "C2"), "抽出条件");
        EXPECT_EQ(v.cell("抽出条件", "D3"), "性別");
    }
}

// The history lists read the key table in its own order and look the
// history and the master up through indexes: no sort, no table scanned.
TEST(CustomersHistoryQueryTest, ReadsTheKeysInOrderAndLooksTheRestUp) {
    TempHome dir;
    {
        // The inner block closes this connection once the schema is made, before the file is
        // attached to the work database.
        auto master = db::Database::open(dir.path() / "TMV_MST.MDB", db::Database::Mode::ReadWriteCreate);
        extraction::createMasterSchema(master);
    }
    auto work = db::Database::open(dir.path() / "TMV_TRN.MDB", db::Database::Mode::ReadWriteCreate);
    work.attach(dir.path() / "TMV_MST.MDB", "master");
    // WITHOUT ROWID stores the table itself in the order of its primary key. Reading it from start
    // to end already gives the member numbers sorted, which is what lets the query do without a
    // sort.
    work.exec("CREATE TABLE main.\"WorkHist_1\" (TmpKaiBan TEXT NOT NULL, CONSTRAINT FRMKEY PRIMARY KEY (TmpKaiBan)) "
              "WITHOUT ROWID");
    for (const auto kind : {excel::CustHistKind::Dm, excel::CustHistKind::Mail}) {
        // The plan depends on the schema and its indexes, so the tables can stay empty. SQLite
        // gives the readable description of each step in column 3 of the answer.
        auto plan = work.prepare("EXPLAIN QUERY PLAN " +
                                 excel::custHistEntryQuery(excel::custHistSpec(kind), "WorkHist_1"));
        std::string detail;
        while (plan.step())
            detail += plan.text(3) + "\n";
        // SQLite reports a separate sort as the use of a temporary B-tree, so finding that text
        // would mean the key order is not being used.
        EXPECT_EQ(detail.find("TEMP B-TREE"), std::string::npos) << detail;
        // The first and the last place of SCAN are the same only if it occurs once at most. The
        // next check then makes sure that this one scan is over k.
        EXPECT_EQ(detail.find("SCAN"), detail.rfind("SCAN")) << detail; // the key table only
        EXPECT_NE(detail.find("SCAN k"), std::string::npos) << detail;
        EXPECT_NE(detail.find(kind == excel::CustHistKind::Dm ? "SEARCH h USING INDEX MB_IX_KaiBan"
                                                               : "SEARCH h USING INDEX MC_IX_KaiBan"),
                  std::string::npos)
            << detail;
        EXPECT_NE(detail.find("SEARCH p USING INDEX"), std::string::npos) << detail;
    }
}

// The 63,000 check runs before each customer: a customer whose turn starts
// with the counter at 63,000 is still written, the next one is not.
TEST_F(ListBooksTest, CustomersHistoryStopsBeforeACustomerPast63000Rows) {
    install("TMVYP51X", "TMVYP01");
    {
        auto db = open();
        db::Transaction t(db);
        for (const char* m : {"0000001", "0000002", "0000003"})
            db.execute("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan) VALUES (?)", {std::string(m)});
        // The DM numbers have no rows in the DM master and the times are empty, because only the
        // count matters here. All of them belong to the first customer, so the limit is reached
        // within a single customer.
        auto insert = db.prepare("INSERT INTO \"MB_お客様ＤＭ履歴\" VALUES (?, '0000001', '20240101', '')");
        for (int i = 1; i <= 62999; ++i) { // rows 2 to 63000
            char no[8];
            std::snprintf(no, sizeof no, "%05d", i);
            insert.reset();
            insert.bind(1, std::string(no));
            insert.step();
        }
        db.execute("INSERT INTO \"MB_お客様ＤＭ履歴\" VALUES ('00001', '0000002', '20240101', '')");
        db.execute("INSERT INTO \"MB_お客様ＤＭ履歴\" VALUES ('00001', '0000003', '20240101', '')");
        t.commit();
    }
    writeCustomerJobFiles({"0000001", "0000002", "0000003"});
    const fs::path book = pc.home() / "上限.xlsx";
    writeJob("TMVYP01", book.string());
    EXPECT_EQ(run("TMVYP51X"), 0);
    EXPECT_EQ(shown(), std::vector<std::string>{"63000 件を超えたためこれで中止します"});
    QJsonObject tail = readTail(book, "お客様ＤＭ履歴", 2);
    // Customer 1 fills rows 2 to 63,000, row 63,001 is the blank row between customers, and
    // customer 2 stands in row 63,002. The reader passes over the blank row, so the two tail
    // entries are rows 63,000 and 63,002. Customer 3 does not appear.
    EXPECT_EQ(tail["last"].toInt(), 63002);
    EXPECT_EQ(tail["tail"][0][0].toInt(), 63000);
    EXPECT_EQ(tail["tail"][1][1][2].toString(), "0000002");
}

// ---- the road ------------------------------------------------------------------------------------

// The DM analysis front end (the script-driven copy that runs its start
// routine) → TMVYP10X → the books → the front end again.
TEST_F(ListBooksTest, RoadFromTheDmAnalysisScreenToTheBooksAndBack) {
    install("TMVYP10X", "TMVYP03");
    // Puts the driver in the place of the front end that install() set up. The program under test
    // starts the same name again at its end, so the driver serves both as the start and as the
    // return of the road.
    pc.addExecutable(fs::path(TMV_EXCEL_TOOLS_DIR) / "tmv_excel_driver", "TMVYP03");
    addDm("00001", "一月号");
    addDm("00002", "二月号");
    fs::create_directories(pc.home() / "Documents");
    const fs::path back = pc.home() / "back";
    // The steps are separated by bars. The range 00001 to 00002 with txtExs=1 asks for one sheet
    // per book, so two books and the number -001 are expected. The path after "first:" is the file
    // whose appearance the test takes as the sign of the front end's return.
    setenv("TMV_DRIVE_TMVYP03",
           ("click:optPrnSybt_10|text:txtDmmBan=00001|text:txtDmmBanA=00002|text:txtExs=1|text:txtYum=6|click:chkNama|"
            "text:txtOtFname=番号内容|click:cmdF12||first:" + back.string() + "|quit").c_str(), 1);
    // Started detached because the road runs through several processes, and the end of the first
    // one would say nothing about the rest. The test waits for two files instead, one from the
    // opener and one from the returned front end.
    const int pid = startDetached(pc.programs() / "TMVYP03", {});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitFor([&] { return fs::exists(opened()) && fs::exists(back); }, std::chrono::seconds(60)))
        << (shown().empty() ? std::string("-") : shown().front());
    auto lines = fileLines(opened());
    ASSERT_EQ(lines.size(), 1u);
    const fs::path first(lines[0]);
    EXPECT_EQ(first.parent_path(), pc.home() / "Documents");
    EXPECT_NE(first.filename().string().find("-001.xlsx"), std::string::npos) << first;
    BookView v = view(readBooks({first}), first);
    EXPECT_EQ(v.sheets(), (std::vector<std::string>{"00001", "抽出条件"}));
    EXPECT_EQ(v.cell("00001", "B1"), "抽出条件へ");
}

// The customer-contents front end (the script-driven copy that runs its start
// routine) → its extraction, job and files → TMVYP41X → two books (one sheet
// each) → the front end again.
TEST_F(ListBooksTest, RoadFromTheCustomerContentsScreenToTheBooksAndBack) {
    install("TMVYP41X", "TMVYP01");
    pc.addExecutable(fs::path(TMV_EXCEL_TOOLS_DIR) / "tmv_excel_driver", "TMVYP01");
    addCustomer({{"M1KaiBan", "0000001"}, {"M1KhNamZ", "山田"}});
    addCustomer({{"M1KaiBan", "0000002"}, {"M1KhNamZ", "鈴木"}});
    fs::create_directories(pc.home() / "Documents");
    const fs::path back = pc.home() / "back";
    setenv("TMV_DRIVE_TMVYP01",
           ("click:optPrnSybt_2|text:txtExs=1|click:chkNama|text:txtOtFname=顧客台帳|click:cmdF12||first:" +
            back.string() + "|quit").c_str(), 1);
    const int pid = startDetached(pc.programs() / "TMVYP01", {});
    ASSERT_GT(pid, 0);
    const bool done = waitFor([&] { return fs::exists(opened()) && fs::exists(back); }, std::chrono::seconds(60));
    // Removed before the ASSERT below, so a wait that runs out does not leave the script in the
    // environment. TearDown clears only the variable of the other front end.
    unsetenv("TMV_DRIVE_TMVYP01");
    ASSERT_TRUE(done) << (shown().empty() ? std::string("-") : shown().front());
    const fs::path first = pc.home() / "Documents" / "顧客台帳-001.xlsx", second = pc.home() / "Documents" / "顧客台帳-002.xlsx";
    EXPECT_EQ(fileLines(opened()), std::vector<std::string>{first.string()});
    auto texts = shown();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("対象データが２件あります。"), std::string::npos) << texts[0];
    QJsonObject all = readBooks({first, second});
    BookView a = view(all, first), b = view(all, second);
    EXPECT_EQ(a.sheets(), (std::vector<std::string>{"0000001", "抽出条件"}));
    EXPECT_EQ(b.sheets(), (std::vector<std::string>{"0000002", "抽出条件"}));
    EXPECT_EQ(a.cell("0000001", "B1"), "抽出条件へ");
    // the index follows the front end's condition lines: find the linked row
    const QJsonObject links = b.book["detail"].toObject()["抽出条件"].toObject()["links"].toObject();
    // Exactly one link is expected, for the single customer in this book. The check also guards
    // the calls of front() and begin() below, which need an entry.
    ASSERT_EQ(links.size(), 1);
    // The row of the index depends on how many condition lines the front end wrote, so it is taken
    // from the link. If the link is in C9, the name must be in D9 and the index heading one row
    // higher, in C8.
    const std::string ref = links.keys().front().toStdString();
    EXPECT_EQ(links.begin().value().toString().toStdString(), "'0000002'!B1");
    EXPECT_EQ(b.cell("抽出条件", "D" + ref.substr(1)), "鈴木");
    EXPECT_EQ(b.cell("抽出条件", "C" + std::to_string(std::stoi(ref.substr(1)) - 1)), "※※　目　　次　※※");
}

} // namespace
} // namespace tmv::test
