// Reading users' books: cells as their number formats display them (also
// after the old format's conversion), and sheets changed only outside their
// rows keep those rows as stored, yet can still be edited.
#include "platform/xlsx/OfficeConvert.h"
#include "platform/xlsx/Xlsx.h"
#include "tests/platform/xlsx/ReadBack.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace tmv::test {
namespace {

using namespace tmv::xlsx;
namespace fs = std::filesystem;

// A customer list as users keep it: numbers with the formats put on such columns.
void makeCustomerBook(const fs::path& file) {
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
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

const std::vector<std::string> kShown = {"0000012", "0312345678", "100-0001", "1980/04/01", "1,234,567", "12.5%", "3.5"};

TEST(XlsxRead, CellsReadAsTheirNumberFormatShowsThem) {
    TempHome home;
    const fs::path file = home / "顧客.xlsx";
    makeCustomerBook(file);
    Book book = Book::open(file);
    auto rows = book.readSheetText("顧客");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], kShown);
}

TEST(XlsxRead, AnOldFormatBookReadsTheSameAfterItsConversion) {
    if (!officeAvailable()) GTEST_SKIP() << officeMissingMessage();
    TempHome home;
    const fs::path file = home / "顧客.xlsx";
    makeCustomerBook(file);
    ASSERT_TRUE(officeConvert(file, home / "顧客.xls").ok);
    const ConvertResult back = officeConvert(home / "顧客.xls", home / "戻し.xlsx");
    ASSERT_TRUE(back.ok) << back.message;
    auto rows = Book::open(home / "戻し.xlsx").readSheetText("顧客");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], kShown);
}

TEST(XlsxRead, ASheetChangedOutsideItsRowsKeepsThemAndCanStillBeEdited) {
    TempHome home;
    const fs::path file = home / "rich.xlsx";
    ASSERT_TRUE(makeBook("rich", file));
    {
        Book book = Book::open(file);
        book.sheet("売上").setPageProperty("Orientation", "2");
        EXPECT_TRUE(book.sheet("保護").isProtected());
        book.activateFirstSheet();
        // rows asked for after the sheet was held without them
        EXPECT_EQ(book.sheet("売上").cellAt(2, 1)->text, "本店");
        book.sheet("集計").setColumnWidth(3, 20);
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
    EXPECT_EQ(total["cells"].toObject()["B1"].toString(), "=SUM('売上'!B2:B4)");
    EXPECT_EQ(total["cells"].toObject()["A5"].toString(), "追記");
    EXPECT_EQ(total["widths"].toObject()["C"].toDouble(), 20);
    EXPECT_EQ(sheetOf(r, "保護")["cells"].toObject()["A1"].toString(), "変更不可");
    // the untouched sheet's rows are the stored bytes
    Book again = Book::open(home / "out.xlsx");
    EXPECT_EQ(again.readSheetText("売上").at(3), (std::vector<std::string>{"南口", "45"}));
}

} // namespace
} // namespace tmv::test
