// The office program as a converter: a book to the old format and back with
// its sheets, and the messages when it cannot run.
#include "platform/xlsx/OfficeConvert.h"
#include "platform/xlsx/Xlsx.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace tmv::test {
namespace {

using namespace tmv::xlsx;
namespace fs = std::filesystem;

TEST(OfficeConvert, ABookGoesToTheOldFormatAndBackWithItsSheets) {
    if (!officeAvailable()) GTEST_SKIP() << officeMissingMessage();
    TempHome home;
    Book book = Book::create("売上");
    book.sheet("売上").setCell(1, 1, Cell::str("合計"));
    book.addSheet("メモ");
    const fs::path src = home / "元の本.xlsx";
    book.save(src);
    const fs::path old = home / "古い形式.xls";
    ConvertResult r = officeConvert(src, old);
    ASSERT_TRUE(r.ok) << r.message;
    const fs::path back = home / "戻し.xlsx";
    r = officeConvert(old, back);
    ASSERT_TRUE(r.ok) << r.message;
    Book again = Book::open(back);
    EXPECT_EQ(again.sheetNames(), (std::vector<std::string>{"売上", "メモ"}));
    EXPECT_EQ(again.readSheetText("売上").at(0).at(0), "合計");
    for (const auto& e : fs::directory_iterator(home.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmv-tmp"), std::string::npos);
}

TEST(OfficeConvert, RefusalsSayWhatIsWrongAndWriteNothing) {
    TempHome home;
    setOfficeProgramForTests(home / "no-office");
    Book::create("a").save(home / "a.xlsx");
    ConvertResult r = officeConvert(home / "a.xlsx", home / "a.xls");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.message.empty());
    EXPECT_FALSE(fs::exists(home / "a.xls"));
    setOfficeProgramForTests({});
    r = officeConvert(home / "missing.xlsx", home / "b.pdf");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("ファイルがありません"), std::string::npos) << r.message;
    r = officeConvert(home / "a.xlsx", home / "a.txt");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(officeMissingMessage().find("libreoffice-calc-nogui") == std::string::npos);
}

} // namespace
} // namespace tmv::test
