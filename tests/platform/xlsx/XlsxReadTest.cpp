// Reading users' books: cells as their number formats display them (also
// after the old format's conversion), and sheets changed only outside their
// rows keep those rows as stored, yet can still be edited.
#include "platform/xlsx/OfficeConvert.h"
#include "platform/xlsx/Xlsx.h"
#include "tests/platform/xlsx/ReadBack.h"
#include "tests/support/TempHome.h"
#include "tests/support/TimeFactor.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace tmv::test {
namespace {

using namespace tmv::xlsx;
namespace fs = std::filesystem;

// A customer list as users keep it: numbers with the formats put on such columns.
void makeCustomerBook(const fs::path& file) {
    // The cells hold bare numbers and a date; the text a user sees comes from the number formats
    // the script sets on A2 to F2. G2 is written without one, so it covers a plain number.
    QProcess p;
    p.start("/usr/bin/python3",
            {"-c", "import openpyxl,datetime,sys\n"
                   "wb=openpyxl.Workbook(); ws=wb.active; ws.title='顧客'\n"
                   "ws.append(['会員番号','電話','郵便','生年月日','ポイント','率'])\n"
                   "ws.append([12,312345678,1000001,datetime.date(1980,4,1),1234567,0.125])\n"
                   "for col,fmt in zip('ABCDEF',['0000000','0000000000','000-0000','yyyy\"年\"m\"月\"d\"日\"','#,##0','0.0%']):\n"
                   "    ws[col+'2'].number_format=fmt\n"
                   "ws['G2']=3.5\n"
                   "wb.save(sys.argv[1])",
             QString::fromStdString(file.string())});
    // ASSERT macros return from the function they stand in, so this helper has to return void; a
    // failure here ends the helper, not the test that called it.
    ASSERT_TRUE(p.waitForFinished(tmv::test::scaledMs(60000)));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// Row 2 of the customer book as text: 12 under seven zeros gives 0000012, the nine digits of the
// phone number gain their leading 0 from ten, 1000001 splits into 100-0001, and 0.125 shows as
// 12.5%. The date is expected as 1980/04/01, not with the 年月日 its format spells out.
const std::vector<std::string> kShown = {"0000012", "0312345678", "100-0001", "1980/04/01", "1,234,567", "12.5%", "3.5"};

TEST(XlsxRead, CellsReadAsTheirNumberFormatShowsThem) {
    TempHome home;
    const fs::path file = home / "顧客.xlsx";
    makeCustomerBook(file);
    Book book = Book::open(file);
    auto rows = book.readSheetText("顧客");
    // Row 0 is the headings, row 1 the customer. The size is asserted first, since indexing past
    // the end would be undefined.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], kShown);
}

TEST(XlsxRead, AnOldFormatBookReadsTheSameAfterItsConversion) {
    // The conversion depends on an office program on the machine; where there is none the test is
    // skipped, not failed.
    if (!officeAvailable()) GTEST_SKIP() << officeMissingMessage();
    TempHome home;
    const fs::path file = home / "顧客.xlsx";
    makeCustomerBook(file);
    ASSERT_TRUE(officeConvert(file, home / "顧客.xls").ok);
    // The way back gets a file name of its own, so the book read below can't be the one the script
    // wrote.
    const ConvertResult back = officeConvert(home / "顧客.xls", home / "戻し.xlsx");
    ASSERT_TRUE(back.ok) << back.message;
    auto rows = Book::open(home / "戻し.xlsx").readSheetText("顧客");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], kShown);
}

// Three sheets, three treatments: 売上 gets a page setting only, 保護 is only asked about, and 集計 gets
// a column width and a new cell. The saved book is then read back to see that each kept what it
// had.
TEST(XlsxRead, ASheetChangedOutsideItsRowsKeepsThemAndCanStillBeEdited) {
    TempHome home;
    const fs::path file = home / "rich.xlsx";
    ASSERT_TRUE(makeBook("rich", file));
    {
        Book book = Book::open(file);
        // The value "2" is what the read-back below reports as "landscape".
        book.sheet("売上").setPageProperty("Orientation", "2");
        EXPECT_TRUE(book.sheet("保護").isProtected());
        book.activateFirstSheet();
        // rows asked for after the sheet was held without them
        EXPECT_EQ(book.sheet("売上").cellAt(2, 1)->text, "本店");
        book.sheet("集計").setColumnWidth(3, 20);
        // Row comes first, then column, both counted from 1: (5, 1) is A5, as column 3 above is C.
        book.sheet("集計").setCell(5, 1, Cell::str("追記"));
        book.save(home / "out.xlsx");
    }
    std::string error;
    QJsonObject r = readBack(home / "out.xlsx", &error);
    ASSERT_TRUE(error.empty()) << error;
    const QJsonObject sales = sheetOf(r, "売上"), total = sheetOf(r, "集計");
    EXPECT_EQ(sales["orientation"].toString(), "landscape");
    EXPECT_EQ(sales["cells"].toObject()["A2"].toString(), "本店");
    EXPECT_EQ(sales["cells"].toObject()["B4"].toDouble(), 45);
    // The formula was in the sheet before the edit, so it shows that adding A5 kept the other
    // cells of an edited sheet.
    EXPECT_EQ(total["cells"].toObject()["B1"].toString(), "=SUM('売上'!B2:B4)");
    EXPECT_EQ(total["cells"].toObject()["A5"].toString(), "追記");
    EXPECT_EQ(total["widths"].toObject()["C"].toDouble(), 20);
    EXPECT_EQ(sheetOf(r, "保護")["cells"].toObject()["A1"].toString(), "変更不可");
    // the untouched sheet's rows are the stored bytes
    Book again = Book::open(home / "out.xlsx");
    // Index 3 is the fourth row, A4 and B4; the 45 checked as a number above comes back here as
    // text.
    EXPECT_EQ(again.readSheetText("売上").at(3), (std::vector<std::string>{"南口", "45"}));
}

// Texts longer than the reader's window, inline and shared, with references,
// CR LF breaks and three-byte characters at every offset against the
// window's ends: they read whole, or cut to the bytes asked for at a
// character's start; a shared table read with a cut is read again whole for
// a caller that wants whole texts.
TEST(XlsxRead, LongTextsReadWholeOrCutAsAsked) {
    TempHome home;
    const fs::path file = home / "long.xlsx";
    QProcess p;
    // One repeated unit takes 10 bytes as stored: 5 for the reference, 2 for CR LF, 3 for the
    // character. Leading runs of 0 to 9 x's therefore shift it through every offset. Row 1 holds
    // the ten texts inline, row 2 the same ten by shared index.
    p.start("/usr/bin/python3",
            {"-c",
             "import sys,zipfile\n"
             "NS='xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"'\n"
             "R='http://schemas.openxmlformats.org/officeDocument/2006/relationships'\n"
             "texts=['x'*pad+'&amp;\\r\\n\u5b57'*30000 for pad in range(10)]\n"
             "inline=''.join('<c r=\"%s1\" t=\"inlineStr\"><is><t>%s</t></is></c>'%(chr(65+i),t) for i,t in enumerate(texts))\n"
             "shared=''.join('<c r=\"%s2\" t=\"s\"><v>%d</v></c>'%(chr(65+i),i) for i in range(10))\n"
             "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
             "z.writestr('[Content_Types].xml','<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>')\n"
             "z.writestr('_rels/.rels','<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"r1\" Type=\"'+R+'/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>')\n"
             "z.writestr('xl/workbook.xml','<workbook %s xmlns:r=\"%s\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"r1\"/>"
             "</sheets></workbook>'%(NS,R))\n"
             "z.writestr('xl/_rels/workbook.xml.rels','<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"r1\" Type=\"'+R+'/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
             "<Relationship Id=\"r2\" Type=\"'+R+'/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>')\n"
             "z.writestr('xl/sharedStrings.xml','<sst %s>%s</sst>'%(NS,''.join('<si><t>%s</t></si>'%t for t in texts)))\n"
             "z.writestr('xl/worksheets/sheet1.xml','<worksheet %s><sheetData><row r=\"1\">%s</row><row r=\"2\">%s</row>"
             "</sheetData></worksheet>'%(NS,inline,shared))\n"
             "z.close()\n",
             QString::fromStdString(file.string())});
    ASSERT_TRUE(p.waitForFinished(tmv::test::scaledMs(60000)));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    // The unit as read has 5 bytes: the reference becomes &, and CR LF becomes one line feed, as
    // XML normalises line ends.
    std::string units;
    for (int i = 0; i < 30000; ++i)
        units += "&\n字";
    // Collects a sheet's rows from the row callback; a cut of 0 asks for whole texts.
    auto read = [&](Book& book, std::size_t cut) {
        std::vector<std::vector<std::string>> rows;
        book.readSheetRows(
            "S", [&](std::size_t, const std::vector<std::string>& cells) {
                rows.push_back(cells);
                return true;
            },
            cut);
        return rows;
    };
    Book book = Book::open(file);
    // All three passes use the same Book, so the last one would show texts left short by the pass
    // cut at 1000.
    for (const std::size_t cut : {std::size_t(0), std::size_t(1000), std::size_t(0)}) {
        SCOPED_TRACE("cut " + std::to_string(cut));
        const auto rows = read(book, cut);
        ASSERT_EQ(rows.size(), 2u);
        for (const auto& row : rows) {
            ASSERT_EQ(row.size(), 10u);
            for (std::size_t pad = 0; pad < 10; ++pad) {
                const std::string whole = std::string(pad, 'x') + units;
                std::size_t end = cut ? cut : whole.size(); // the cut falls at a character's start
                // Bytes of the form 10xxxxxx continue a UTF-8 character, so the end steps back to
                // a first byte. With pad 1 and a cut of 1000, bytes 1000 and 998+1 are
                // continuations... the end moves to 997.
                while (end < whole.size() && (static_cast<unsigned char>(whole[end]) & 0xC0) == 0x80)
                    --end;
                EXPECT_EQ(row[pad], whole.substr(0, end)) << "pad " << pad;
            }
        }
    }
}

} // namespace
} // namespace tmv::test
