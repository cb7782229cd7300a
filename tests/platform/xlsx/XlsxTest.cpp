// The spreadsheet layer: books written here are read back with openpyxl;
// parts the layer does not understand must survive byte for byte.
#include "platform/xlsx/Xlsx.h"
#include "tests/platform/xlsx/ReadBack.h"
#include "tests/support/TempHome.h"
#include "tests/support/TimeFactor.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <QJsonArray>

#include <csignal>
#include <chrono>
#include <unistd.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <future>
#include <functional>
#include <sys/resource.h>

namespace tmv::test {
namespace {

using namespace tmv::xlsx;
namespace fs = std::filesystem;

void addEntry(const fs::path& book, const std::string& name, const std::string& data) {
    int err = 0;
    zip_t* z = zip_open(book.c_str(), 0, &err);
    ASSERT_NE(z, nullptr);
    auto* copy = new std::string(data);
    zip_source_t* src = zip_source_buffer(z, copy->data(), copy->size(), 0);
    ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
    ASSERT_EQ(zip_close(z), 0);
    delete copy;
}

// A template like the generators use: a pattern sheet with a heading, widths,
// a merge, page setup, header and footer, print titles and a local name.
Book makeTemplate() {
    Book book = Book::create("元シート");
    Sheet s = book.sheet("元シート");
    int head = book.addStyle({"", 0, true, "FFCCFFCC"});
    s.setCell(1, 1, Cell::str("番号", head));
    s.setCell(1, 2, Cell::str("名前", head));
    s.setColumnWidth(2, 30);
    s.setPageSetup({true, 9, 1, 0, 100});
    s.setHeaderFooter({"&C&A", "&R&P / &N"});
    s.setPrintTitleRows(1, 1);
    book.defineName("見出し", sheetRef("元シート", "$A$1"), "元シート");
    book.addSheet("抽出条件");
    return book;
}

TEST(Xlsx, CopiedSheetsKeepTheirSetupAndTheBookReadsBackAsWritten) {
    TempHome home;
    Book book = makeTemplate();
    Sheet a = book.copySheet("元シート", "元シート", "O'Brien様");
    Sheet b = book.copySheet("元シート", "元シート", "一覧");
    a.setCell(2, 1, Cell::num(1234.5));
    a.setCell(2, 2, Cell::str("  前後の空白  "));
    a.setCell(3, 1, Cell::num(dateSerial(2024, 2, 29), book.addStyle({"yyyy/mm/dd", 0, false, ""})));
    a.setCell(4, 1, Cell::formula("=SUM(A2:A2)", 1234.5));
    a.setHyperlink(1, 3, sheetRef("一覧", "B1"));
    b.setCell(2, 2, Cell::str("00012", book.addStyle({"@", 0, false, ""})));
    book.moveSheet("抽出条件", 2);
    book.deleteSheet("元シート");
    book.activateFirstSheet();
    const fs::path file = home / "本.xlsx";
    book.save(file);

    std::string error;
    QJsonObject r = readBack(file, &error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_EQ(r["sheets"].toArray(), QJsonArray({"O'Brien様", "一覧", "抽出条件"}));
    EXPECT_EQ(r["active"].toInt(), 0);
    QJsonObject sa = sheetOf(r, "O'Brien様"), sb = sheetOf(r, "一覧");
    EXPECT_EQ(sa["cells"].toObject()["A1"].toString(), "番号");
    EXPECT_EQ(sa["cells"].toObject()["A2"].toDouble(), 1234.5);
    EXPECT_EQ(sa["cells"].toObject()["B2"].toString(), "  前後の空白  ");
    EXPECT_EQ(sa["cells"].toObject()["A3"].toString(), "2024/02/29");
    EXPECT_EQ(sa["cells"].toObject()["A4"].toString(), "=SUM(A2:A2)");
    EXPECT_EQ(sa["links"].toObject()["C1"].toString(), "'一覧'!B1");
    EXPECT_EQ(sa["fills"].toObject()["A1"].toString(), "FFCCFFCC");
    EXPECT_EQ(sb["cells"].toObject()["B2"].toString(), "00012");
    EXPECT_EQ(sb["formats"].toObject()["B2"].toString(), "@");
    for (const QJsonObject& s : {sa, sb}) {
        EXPECT_EQ(s["orientation"].toString(), "landscape");
        EXPECT_EQ(s["fitWidth"].toInt(), 1);
        EXPECT_EQ(s["header"].toString(), "&A");
        EXPECT_EQ(s["footerRight"].toString(), "&P / &N");
        EXPECT_EQ(s["printTitles"].toString(), "$1:$1");
        EXPECT_EQ(s["widths"].toObject()["B"].toDouble(), 30);
        EXPECT_EQ(s["activeCell"].toString(), "A1");
    }
    EXPECT_TRUE(sa["selected"].toBool());
    EXPECT_FALSE(sb["selected"].toBool());
    // each copy holds its own local name, pointing at itself (apostrophe doubled)
    EXPECT_EQ(sa["localNames"].toObject()["見出し"].toString(), "'O''Brien様'!$A$1");
    EXPECT_EQ(sb["localNames"].toObject()["見出し"].toString(), "'一覧'!$A$1");
}

// A book is read from the very file named: a link at the name (a book in a
// shared folder leading to someone's private one) is not followed, a FIFO
// is not waited on, a folder is not taken for a book; each is refused with
// the name and what stands there.
TEST(Xlsx, ABookIsNeverReadThroughALinkAFifoOrAFolder) {
    TempHome home;
    const fs::path real = home / "private" / "book.xlsx";
    fs::create_directories(real.parent_path());
    makeTemplate().save(real);
    ASSERT_NO_THROW(Book::open(real));
    const fs::path at = home / "shared.xlsx";
    const std::function<void()> plants[] = {
        [&] { fs::create_symlink(real, at); },
        [&] { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
        [&] { fs::create_directory(at); },
    };
    for (const auto& plant : plants) {
        plant();
        auto opened = std::async(std::launch::async, [&] {
            try {
                Book::open(at);
                return std::string("read");
            } catch (const XlsxError& e) {
                return std::string(e.what());
            }
        });
        if (opened.wait_for(scaled(std::chrono::seconds(10))) != std::future_status::ready) {
            // let the reader go: a writer opens the FIFO and closes it
            ::close(::open(at.c_str(), O_WRONLY | O_NONBLOCK));
            opened.wait();
            ADD_FAILURE() << "waited on the FIFO";
        } else {
            const std::string text = opened.get();
            EXPECT_NE(text.find(at.string()), std::string::npos) << text;
            EXPECT_EQ(text.find("形式ではないか"), std::string::npos) << text; // not called a damaged book
        }
        fs::remove(at);
    }
}

TEST(Xlsx, PartsItDoesNotKnowAreCarriedOverAndDuplicatedWithACopiedSheet) {
    TempHome home;
    const fs::path src = home / "src.xlsx";
    makeTemplate().save(src);
    const std::string custom = "<root xmlns=\"urn:x\">お客様データ</root>";
    const std::string drawing = "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\"/>";
    addEntry(src, "customXml/item1.xml", custom);
    addEntry(src, "xl/drawings/drawing1.xml", drawing);
    addEntry(src, "xl/drawings/_rels/drawing1.xml.rels",
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
             "Target=\"../media/image1.png\"/></Relationships>");
    addEntry(src, "xl/media/image1.png", std::string("\x89PNG\r\n\x1a\n", 8) + "pixels");
    addEntry(src, "xl/worksheets/_rels/sheet1.xml.rels",
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing\" "
             "Target=\"../drawings/drawing1.xml\"/></Relationships>");

    Book book = Book::open(src);
    book.copySheet("元シート", "", "写し");
    const fs::path out = home / "out.xlsx";
    book.save(out);

    EXPECT_EQ(zipEntry(out, "customXml/item1.xml"), custom);
    EXPECT_EQ(zipEntry(out, "xl/drawings/drawing1.xml"), drawing);
    EXPECT_EQ(zipEntry(out, "xl/media/image1.png"), zipEntry(src, "xl/media/image1.png"));
    // the copy has a drawing of its own that shows the same picture
    EXPECT_EQ(zipEntry(out, "xl/drawings/drawing2.xml"), drawing);
    EXPECT_NE(zipEntry(out, "xl/drawings/_rels/drawing2.xml.rels").find("../media/image1.png"), std::string::npos);
    const std::string copyRels = zipEntry(out, "xl/worksheets/_rels/sheet3.xml.rels");
    EXPECT_NE(copyRels.find("../drawings/drawing2.xml"), std::string::npos) << copyRels;
    std::string error;
    QJsonObject r = readBack(out, &error);
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(r["sheets"].toArray(), QJsonArray({"元シート", "抽出条件", "写し"}));
}

TEST(Xlsx, StreamedRowsFollowTheSheetAndAreReadBack) {
    TempHome home;
    Book book = makeTemplate();
    Sheet s = book.copySheet("元シート", "", "名簿");
    int fill = book.addStyle({"#,##0", 0, false, "FFCCFFFF"});
    for (int r = 2; r <= 1001; ++r) s.appendRow(r, {Cell::num(r * 1000), Cell::str("山田 <太郎> & 花子")});
    s.appendRow(1002, {Cell::formula("SUM(A2:A1001)", 500500000.0 + 1000000, fill), Cell::empty(fill)});
    EXPECT_THROW(s.appendRow(1002, {Cell::num(1)}), XlsxError); // not after the last row
    EXPECT_THROW(s.setCell(1500, 1, Cell::num(1)), XlsxError);   // inside the streamed part
    s.setCell(1, 3, Cell::str("後から見出し"));                   // before it: allowed
    s.autoFitColumns();
    const fs::path file = home / "list.xlsx";
    book.save(file);
    book.save(file); // a second save writes the same rows once more, not twice

    QJsonObject r = readBack(file);
    QJsonObject sheet = sheetOf(r, "名簿");
    EXPECT_EQ(sheet["maxRow"].toInt(), 1002);
    EXPECT_EQ(sheet["cells"].toObject()["A1001"].toDouble(), 1001000);
    EXPECT_EQ(sheet["cells"].toObject()["B2"].toString(), "山田 <太郎> & 花子");
    EXPECT_EQ(sheet["cells"].toObject()["A1002"].toString(), "=SUM(A2:A1001)");
    EXPECT_EQ(sheet["fills"].toObject()["B1002"].toString(), "FFCCFFFF");
    EXPECT_EQ(sheet["formats"].toObject()["A1002"].toString(), "#,##0");
    EXPECT_EQ(sheet["cells"].toObject()["C1"].toString(), "後から見出し");
    // the double-width name column is fitted wider than its character count
    EXPECT_GT(sheet["widths"].toObject()["B"].toDouble(), 18.0);
}

// Enough rows to pass through the packer many times over, some of them after
// a first save, and a third save with no new rows: every book reads back whole (the readers check every entry's
// CRC), with texts escaped as they must be.
TEST(Xlsx, LongStreamedSheetsAreSavedWholeWithTheirTextsEscaped) {
    TempHome home;
    Book book = makeTemplate();
    Sheet s = book.copySheet("元シート", "", "名簿");
    std::string controls;
    for (int c = 1; c < 0x20; ++c) controls += static_cast<char>(c);
    struct Case {
        std::string text, shown;
    };
    const std::vector<Case> cases = {
        {"山田 <太郎> & \"花子\" 'O'Brien'", "山田 <太郎> & \"花子\" 'O'Brien'"},
        {"a" + controls + "\x7f" + "b", "a\t\n\r\x7f" "b"}, // only tab, LF and CR of the controls stay
        {"&amp; &#13; ]]> <![CDATA[", "&amp; &#13; ]]> <![CDATA["},
        {"東京都\r\n中央区\r", "東京都\r\n中央区\r"},
        {"  前後の空白  ", "  前後の空白  "},
    };
    const std::string filler = std::string(400, 'x') + "漢字";
    const auto rowOf = [&](int r) {
        return std::vector<Cell>{Cell::num(r), Cell::str(cases[static_cast<std::size_t>(r) % cases.size()].text),
                                 Cell::str(filler)};
    };
    for (int r = 2; r <= 5001; ++r) s.appendRow(r, rowOf(r)); // about 2.5 MB of text
    const fs::path first = home / "first.xlsx", second = home / "second.xlsx";
    book.save(first);
    for (int r = 5002; r <= 6000; ++r) s.appendRow(r, rowOf(r));
    book.save(second);
    const fs::path third = home / "third.xlsx"; // saved again with no row since: a flush after a flush
    book.save(third);

    for (const auto& [file, last] : {std::pair{first, 5001}, std::pair{second, 6000}, std::pair{third, 6000}}) {
        std::string error;
        const QJsonObject cells = sheetOf(readBack(file, &error), "名簿")["cells"].toObject();
        ASSERT_TRUE(error.empty()) << error;
        EXPECT_EQ(cells["A" + QString::number(last)].toDouble(), last);
        EXPECT_FALSE(cells.contains("A" + QString::number(last + 1)));
        EXPECT_EQ(cells["C" + QString::number(last)].toString().toStdString(), filler);
        for (int r = 2; r < 2 + static_cast<int>(cases.size()); ++r)
            EXPECT_EQ(cells["B" + QString::number(r)].toString().toStdString(),
                      cases[static_cast<std::size_t>(r) % cases.size()].shown)
                << file << " row " << r;
        // this layer's own reader sees the same
        const auto rows = Book::open(file).readSheetText("名簿");
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(last)) << file;
        for (int r = 2; r < 2 + static_cast<int>(cases.size()); ++r)
            EXPECT_EQ(rows[static_cast<std::size_t>(r - 1)][1], cases[static_cast<std::size_t>(r) % cases.size()].shown);
        EXPECT_EQ(rows.back()[2], filler);
    }
}

// The exact XML of streamed text cells: the start tag keeps white space only
// where the text needs it, markup is escaped, CR is a character reference and
// the other controls but tab and LF are left out, whatever the length.
TEST(Xlsx, StreamedTextCellsAreWrittenExactly) {
    TempHome home;
    Book book = Book::create("名簿");
    Sheet s = book.sheet("名簿");
    const std::string plain = "<c r=\"A2\" s=\"3\" t=\"inlineStr\"><is><t>";
    const std::string kept = "<c r=\"A2\" s=\"3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
    const std::string end = "</t></is></c>";
    const std::string longText = std::string(300, 'y') + "漢字";
    struct Case {
        std::string text, xml;
    };
    const std::vector<Case> cases = {
        {"山田太郎", plain + "山田太郎" + end},
        {"a<b>&\"c'", plain + "a&lt;b&gt;&amp;&quot;c'" + end},
        {"a\x01\x1f\x7f" "b", plain + "a\x7f" "b" + end},
        {"東京\r\n中央", kept + "東京&#13;\n中央" + end},
        {"a\tb", kept + "a\tb" + end},
        {" 前", kept + " 前" + end},
        {"後\n", kept + "後\n" + end},
        {"", plain + end},
        {longText, plain + longText + end},
        {longText + "&", plain + longText + "&amp;" + end},
        {" " + longText, kept + " " + longText + end},
    };
    int row = 2;
    for (const Case& c : cases) {
        s.appendRow(row, {Cell::str(c.text, 3)});
        row += 2;
    }
    const fs::path file = home / "cells.xlsx";
    book.save(file);
    const std::string sheet = zipEntry(file, "xl/worksheets/sheet1.xml");
    row = 2;
    for (const Case& c : cases) {
        std::string want = c.xml;
        want.replace(want.find("A2"), 2, "A" + std::to_string(row));
        const std::string rowXml = "<row r=\"" + std::to_string(row) + "\">" + want + "</row>";
        EXPECT_NE(sheet.find(rowXml), std::string::npos) << "text " << c.text;
        row += 2;
    }
}

TEST(Xlsx, SheetNamesFollowTheUsualRules) {
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {{"一覧", true},  {"O'Brien", true},           {"", false},      {"a:b", false}, {"a/b", false},
                 {"[x]", false},  {"'quoted'", false},         {"?", false},     {std::string(31, 'x'), true},
                 {std::string(32, 'x'), false}, {"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほま", true}};
    for (const auto& c : cases) EXPECT_EQ(sheetNameProblem(c.name).empty(), c.ok) << c.name;
    Book book = Book::create("一覧");
    EXPECT_THROW(book.addSheet("一覧"), XlsxError);
    book.addSheet("Data");
    EXPECT_THROW(book.addSheet("DATA"), XlsxError) << "names are unique ignoring case";
    EXPECT_THROW(book.renameSheet("Data", "一覧"), XlsxError);
    EXPECT_THROW(book.copySheet("無い"), XlsxError);
    // a copy without a name is numbered as the spreadsheet programs do
    EXPECT_EQ(book.copySheet("一覧").name(), "一覧 (2)");
    EXPECT_EQ(book.copySheet("一覧").name(), "一覧 (3)");
    book.deleteSheet("Data");
    book.deleteSheet("一覧 (2)");
    book.deleteSheet("一覧 (3)");
    EXPECT_THROW(book.deleteSheet("一覧"), XlsxError) << "a book keeps one sheet";
}

TEST(Xlsx, RenamingCarriesNamesAndLinksAlong) {
    TempHome home;
    Book book = makeTemplate();
    Sheet index = book.addSheet("目次", "元シート");
    index.setHyperlink(2, 2, sheetRef("元シート", "B1"));
    book.defineName("全体", sheetRef("元シート", "$A$1:$B$9"));
    book.renameSheet("元シート", "It's");
    book.save(home / "r.xlsx");
    QJsonObject r = readBack(home / "r.xlsx");
    EXPECT_EQ(sheetOf(r, "目次")["links"].toObject()["B2"].toString(), "'It''s'!B1");
    EXPECT_EQ(r["names"].toObject()["全体"].toString(), "'It''s'!$A$1:$B$9");
    EXPECT_EQ(sheetOf(r, "It's")["printTitles"].toString(), "$1:$1");
}

// A book of one cell "old" saved as `file`; the file's bytes.
std::string saveOldBook(const fs::path& file) {
    Book old = Book::create("a");
    old.sheet("a").setCell(1, 1, Cell::str("old"));
    old.save(file);
    return readFile(file);
}

// No temporary file of a save of the book `name` is left in the folder.
void expectNoTemporaryOf(const fs::path& folder, const std::string& name) {
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_EQ(e.path().filename().string().find("." + name), std::string::npos) << "left behind: " << e.path();
}

// While alive, a file of the process grows to `bytes` at most: a write past
// it fails (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : oldSignal_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit small = old_;
        small.rlim_cur = bytes;
        set_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldSignal_);
    }
    bool set() const { return set_; }

private:
    rlimit old_{};
    void (*oldSignal_)(int);
    bool set_ = false;
};

// The message of the XlsxError that `work` throws; "" when it throws none.
std::string xlsxErrorOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const XlsxError& e) {
        return e.what();
    }
    return {};
}

TEST(Xlsx, AFailedSaveLeavesTheOldBookAndNoTemporaryFile) {
    TempHome home;
    const fs::path file = home / "keep.xlsx";
    const std::string before = saveOldBook(file);
    Book second = Book::create("a");
    EXPECT_THROW(second.save(home / "no-such-folder" / "keep.xlsx"), XlsxError);
    // a target that is a folder cannot be replaced: the rename fails
    fs::create_directory(home / "dir.xlsx");
    fs::create_directory(home / "dir.xlsx" / "inside");
    EXPECT_THROW(second.save(home / "dir.xlsx"), XlsxError);
    EXPECT_EQ(readFile(file), before);
    expectNoTemporaryOf(home.path(), "keep.xlsx");
}

// Streamed rows whose temporary file cannot be written (here: past the
// file size limit) fail the list with the disk message; no book is left
// with rows missing.
TEST(Xlsx, StreamedRowsThatCannotBeWrittenFailTheList) {
    TempHome home;
    const fs::path file = home / "list.xlsx";
    Book book = Book::create("a");
    Sheet s = book.sheet("a");
    std::string message;
    {
        const FileSizeLimit limit(64 * 1024); // the packed rows pass it after some 6,000 rows
        ASSERT_TRUE(limit.set());
        message = xlsxErrorOf([&] {
            for (int r = 1; r <= 40000; ++r)
                s.appendRow(r, {Cell::num(r), Cell::str(std::to_string(r * 7919 % 100003) + "番地の" + std::to_string(r))});
            book.save(file);
        });
    }
    EXPECT_NE(message.find("一時ファイルに書けません"), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(file));
}

// A book that cannot be written whole (here: past the file size limit, with
// texts that do not pack) fails with the reason; the book it was to replace
// stays as it was and no temporary file is left.
TEST(Xlsx, ABookThatCannotBeWrittenWholeFailsAndKeepsTheOldOne) {
    TempHome home;
    const fs::path file = home / "book.xlsx";
    const std::string before = saveOldBook(file);
    Book book = Book::create("a");
    Sheet s = book.sheet("a");
    std::uint32_t seed = 12345;
    for (int r = 1; r <= 400; ++r) {
        std::string text;
        for (int i = 0; i < 400; ++i) {
            seed = seed * 1103515245u + 12345u;
            text += static_cast<char>('!' + (seed >> 16) % 90);
        }
        s.setCell(r, 1, Cell::str(text));
    }
    std::string message;
    {
        const FileSizeLimit limit(64 * 1024); // the book's 160 KB of texts pack to more than this
        ASSERT_TRUE(limit.set());
        message = xlsxErrorOf([&] { book.save(file); });
    }
    EXPECT_NE(message.find("ブックを保存できません"), std::string::npos) << message;
    EXPECT_EQ(readFile(file), before);
    expectNoTemporaryOf(home.path(), "book.xlsx");
    book.save(file); // with room again, the same book is saved whole
    EXPECT_EQ(Book::open(file).readSheetText("a").size(), 400u);
}

TEST(Xlsx, OpeningRefusesWhatIsNoBook) {
    TempHome home;
    EXPECT_THROW(Book::open(home / "missing.xlsx"), XlsxError);
    writeFile(home / "text.xlsx", "this is text");
    EXPECT_THROW(Book::open(home / "text.xlsx"), XlsxError);
}

TEST(Xlsx, ABookWrittenByAnotherProgramReadsAsDisplayedText) {
    TempHome home;
    const fs::path file = home / "other.xlsx";
    QProcess p;
    p.start("/usr/bin/python3",
            {"-c", "import openpyxl,datetime,sys\n"
                   "wb=openpyxl.Workbook(); ws=wb.active; ws.title='取込'\n"
                   "ws.append(['番号','氏名','生年月日','金額'])\n"
                   "ws.append(['0001','鈴木 一郎',datetime.date(1980,4,1),1234.5])\n"
                   "ws['F3']='=1+1'\n"
                   "wb.create_sheet('二枚目'); wb.save(sys.argv[1])",
             QString::fromStdString(file.string())});
    ASSERT_TRUE(p.waitForFinished(tmv::test::scaledMs(60000)));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    Book book = Book::open(file);
    EXPECT_EQ(book.sheetNames(), (std::vector<std::string>{"取込", "二枚目"}));
    auto rows = book.readSheetText("取込");
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"番号", "氏名", "生年月日", "金額"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"0001", "鈴木 一郎", "1980/04/01", "1234.5"}));
    EXPECT_EQ(book.readSheetText("取込", 1).size(), 1u);
}

TEST(Xlsx, HelpersTable) {
    EXPECT_EQ(columnLetters(1), "A");
    EXPECT_EQ(columnLetters(27), "AA");
    EXPECT_EQ(columnLetters(256), "IV");
    EXPECT_EQ(columnLetters(0), "");
    EXPECT_EQ(sheetRef("a'b", "B1"), "'a''b'!B1");
    EXPECT_EQ(displayWidth("ABC"), 3);
    EXPECT_EQ(displayWidth("ｱｲｳ"), 3);
    EXPECT_EQ(displayWidth("山田"), 4);
    EXPECT_EQ(dateSerial(1900, 3, 1), 61);
    EXPECT_EQ(dateSerial(2024, 1, 1), 45292);
    EXPECT_EQ(dateSerial(2023, 2, 29), 0);
}


// Sheets carried from a user's book into another keep what the layer does not
// understand (chart, picture, comment) with their relationships, and their
// styles, conditional format, protection and cross-sheet formulas.
TEST(XlsxCopyBetweenBooks, ChartPictureCommentFormulaAndProtectionSurvive) {
    TempHome home;
    const fs::path rich = home / "rich.xlsx";
    ASSERT_TRUE(makeBook("rich", rich));
    Book source = Book::open(rich);
    Book target = makeTemplate();
    // a name already taken here gets the programs' suffix; the formula follows it
    target.addSheet("売上");
    auto names = target.copySheetsFrom(source, {"売上", "集計", "保護"}, "抽出条件");
    EXPECT_EQ(names, (std::vector<std::string>{"売上 (2)", "集計", "保護"}));
    // the same sheets once more: every part gets a name of its own
    auto again = target.copySheetsFrom(source, {"売上", "集計"});
    EXPECT_EQ(again, (std::vector<std::string>{"売上 (3)", "集計 (2)"}));
    const fs::path out = home / "out.xlsx";
    target.save(out);

    std::string error;
    QJsonObject r = readBack(out, &error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_EQ(r["sheets"].toArray(),
              QJsonArray({"元シート", "売上 (2)", "集計", "保護", "抽出条件", "売上", "売上 (3)", "集計 (2)"}));
    QJsonObject sales = sheetOf(r, "売上 (2)");
    EXPECT_EQ(sales["cells"].toObject()["A2"].toString(), "本店");
    EXPECT_EQ(sales["fills"].toObject()["A1"].toString(), "00FFCC99");
    EXPECT_EQ(sales["fonts"].toObject()["A1"].toDouble(), 14);
    EXPECT_EQ(sales["formats"].toObject()["B2"].toString(), "#,##0");
    EXPECT_EQ(sales["comments"].toObject()["B2"].toString(), "本店の数字は速報");
    EXPECT_EQ(sales["conditional"].toInt(), 1);
    EXPECT_EQ(sales["widths"].toObject()["A"].toDouble(), 20);
    EXPECT_EQ(sales["printTitles"].toString(), "1:1");
    QJsonObject total = sheetOf(r, "集計");
    EXPECT_EQ(total["cells"].toObject()["B1"].toString(), "=SUM('売上 (2)'!B2:B4)");
    EXPECT_EQ(total["charts"].toInt(), 1);
    EXPECT_EQ(total["images"].toInt(), 1);
    EXPECT_TRUE(sheetOf(r, "保護")["protected"].toBool());
    EXPECT_EQ(sheetOf(r, "集計 (2)")["cells"].toObject()["B1"].toString(), "=SUM('売上 (3)'!B2:B4)");
    EXPECT_EQ(sheetOf(r, "集計 (2)")["charts"].toInt(), 1);
    EXPECT_EQ(sheetOf(r, "売上 (3)")["comments"].toObject()["B2"].toString(), "本店の数字は速報");
    // the second chart reads the second copy of its data
    bool found = false;
    for (int i = 1; i <= 4 && !found; ++i)
        found = zipEntry(out, "xl/charts/chart" + std::to_string(i) + ".xml").find("'売上 (3)'!$B$2:$B$4") != std::string::npos;
    EXPECT_TRUE(found);
    // the book opens again in this layer as well
    EXPECT_EQ(Book::open(out).sheetNames().size(), 8u);
}

TEST(XlsxCopyBetweenBooks, ASheetThatNeedsOneLeftBehindIsRefusedAndNothingChanges) {
    TempHome home;
    ASSERT_TRUE(makeBook("rich", home / "rich.xlsx"));
    Book source = Book::open(home / "rich.xlsx");
    Book target = makeTemplate();
    EXPECT_EQ(source.copyProblem({"売上"}), "");
    const std::string why = source.copyProblem({"集計"});
    EXPECT_NE(why.find("シート「集計」のセルB1の参照「'売上'!B2」は対象外のシート「売上」を参照している"), std::string::npos) << why;
    EXPECT_THROW(target.copySheetsFrom(source, {"集計"}), XlsxError);
    EXPECT_EQ(target.sheetNames(), (std::vector<std::string>{"元シート", "抽出条件"}));
}

TEST(XlsxCopyBetweenBooks, AfterADeletedSheetTheNewPartsAreWritten) {
    TempHome home;
    ASSERT_TRUE(makeBook("plain", home / "a.xlsx", {"一", "二", "三"}));
    ASSERT_TRUE(makeBook("plain", home / "b.xlsx", {"四"}));
    Book base = Book::open(home / "a.xlsx");
    base.deleteSheet("三"); // its part name must not be handed to the copy
    Book other = Book::open(home / "b.xlsx");
    base.copySheetsFrom(other, {"四"});
    base.save(home / "c.xlsx");
    QJsonObject r = readBack(home / "c.xlsx");
    EXPECT_EQ(r["sheets"].toArray(), QJsonArray({"一", "二", "四"}));
    EXPECT_EQ(sheetOf(r, "四")["cells"].toObject()["A1"].toString(), "四");
}

// The shape numbers of a copied comment drawing move to a block no drawing
// of the book uses, however long the numbers a book holds (a number of many
// thousand digits once ended the program).
TEST(XlsxCopyBetweenBooks, CommentDrawingsGetAFreeBlockOfShapeNumbersWhateverTheirLength) {
    TempHome home;
    ASSERT_TRUE(makeBook("rich", home / "target.xlsx"));
    ASSERT_TRUE(makeBook("rich", home / "source.xlsx"));
    const std::string vml = "xl/drawings/commentsDrawing1.vml";
    const std::string stored = zipEntry(home / "source.xlsx", vml);
    ASSERT_NE(stored.find("data=\"1\""), std::string::npos);
    ASSERT_NE(stored.find("_x0000_s1026"), std::string::npos);
    const std::string longNumber(300000, '7');
    // the target's drawings take blocks 1 and 2 (and a number too long to be one)
    addEntry(home / "target.xlsx", "xl/drawings/other.vml",
             "<xml><o:shapelayout><o:idmap data=\"2," + longNumber + "\"/></o:shapelayout></xml>");
    std::string source = stored;
    source.insert(source.rfind("</xml>"), "<v:shape id=\"_x0000_s" + longNumber + "\"/>");
    addEntry(home / "source.xlsx", vml, source);

    Book target = Book::open(home / "target.xlsx");
    Book from = Book::open(home / "source.xlsx");
    target.copySheetsFrom(from, {"売上"});
    target.save(home / "out.xlsx");
    std::string copy;
    for (int i = 2; i <= 3 && copy.empty(); ++i)
        copy = zipEntry(home / "out.xlsx", "xl/drawings/commentsDrawing" + std::to_string(i) + ".vml");
    ASSERT_FALSE(copy.empty());
    EXPECT_NE(copy.find("data=\"3\""), std::string::npos);
    EXPECT_NE(copy.find("_x0000_s3074"), std::string::npos);
    EXPECT_EQ(copy.find("_x0000_s1026"), std::string::npos);
    EXPECT_NE(copy.find("_x0000_s" + longNumber + "\""), std::string::npos) << "a number too long is kept as it is";
    EXPECT_EQ(zipEntry(home / "out.xlsx", vml), stored) << "the target's own drawing stays";
}

TEST(XlsxPageProperties, ReadWriteAndRefuse) {
    Book book = makeTemplate();
    Sheet s = book.sheet("元シート");
    EXPECT_EQ(s.pageProperty("Orientation"), "2");
    EXPECT_EQ(s.pageProperty("PaperSize"), "9");
    EXPECT_EQ(s.pageProperty("Zoom"), "0") << "fitted to one page across";
    EXPECT_EQ(s.pageProperty("CenterHeader"), "&A");
    EXPECT_EQ(s.pageProperty("RightFooter"), "&P / &N");
    EXPECT_EQ(s.pageProperty("LeftMargin"), "50.4");
    EXPECT_EQ(s.pageProperty("PrintTitleRows"), "$1:$1");
    EXPECT_EQ(s.pageProperty("FirstPageNumber"), "");
    const std::pair<const char*, const char*> set[] = {
        {"Orientation", "1"}, {"Zoom", "85"}, {"LeftMargin", "36"}, {"LeftHeader", "&F"},
        {"CenterHeader", ""}, {"PrintTitleColumns", "$A:$B"}, {"PrintTitleRows", ""}, {"FirstPageNumber", "3"},
        {"Order", "2"}, {"PrintGridlines", "1"}, {"PrintQuality", "600"}, {"BlackAndWhite", "1"}};
    for (auto [name, value] : set) s.setPageProperty(name, value);
    for (auto [name, value] : set) EXPECT_EQ(s.pageProperty(name), value) << name;
    for (auto [name, value] : {std::pair{"Zoom", "5"}, {"Orientation", "3"}, {"LeftMargin", "-1"},
                               {"PrintTitleRows", "$A:$B"}, {"Nothing", "1"}, {"Draft", "yes"}})
        EXPECT_THROW(s.setPageProperty(name, value), XlsxError) << name;
    TempHome home;
    book.save(home / "p.xlsx");
    QJsonObject p = sheetOf(readBack(home / "p.xlsx"), "元シート");
    EXPECT_EQ(p["orientation"].toString(), "portrait");
    EXPECT_EQ(p["printTitles"].toString(), "");
}

} // namespace
} // namespace tmv::test
