// Users' books that are large or crafted: a part that unpacks far beyond its
// packed size is refused as a damaged book, and reading or indexing a large
// book keeps the process within four times the book's file size plus 100 MB
// (measured as the peak memory of a child process, tmv_xlsx_probe).
#include "platform/xlsx/Xlsx.h"
#include "tests/platform/xlsx/ReadBack.h"
#include "tests/support/TempHome.h"
#include "tests/support/TimeFactor.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <QProcess>
#include <QString>

#include <map>

namespace tmv::test {
namespace {

using namespace tmv::xlsx;
namespace fs = std::filesystem;

bool bigBook(const QStringList& args) {
    QProcess p;
    p.start("/usr/bin/python3", QStringList{QString(TMV_SOURCE_DIR) + "/tests/platform/xlsx/bigbook.py"} + args);
    return p.waitForFinished(tmv::test::scaledMs(120000)) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// "key value" lines of the probe.
std::map<std::string, std::string> probe(const QStringList& args, int* exitCode = nullptr) {
    QProcess p;
    p.start(TMV_XLSX_PROBE, args);
    p.waitForFinished(tmv::test::scaledMs(120000));
    if (exitCode) *exitCode = p.exitCode();
    std::map<std::string, std::string> out;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        const auto space = line.indexOf(' ');
        if (space > 0) out[line.left(space).toStdString()] = line.mid(space + 1).toStdString();
    }
    return out;
}

std::string rowsOf(const std::string& sheetXml) {
    const auto begin = sheetXml.find("<sheetData");
    const auto end = sheetXml.find("</sheetData>");
    return begin == std::string::npos || end == std::string::npos ? std::string() : sheetXml.substr(begin, end - begin);
}

TEST(XlsxLargeBooks, APartThatUnpacksFarBeyondItsSizeIsRefusedAsDamaged) {
    TempHome home;
    // 40 MB from about 130 KB; the second book's headers claim 1000 bytes;
    // the third holds 40 parts of 10 MB, each within the bound alone
    for (const char* kind : {"bomb", "lying", "many"}) {
        const fs::path book = home / (std::string(kind) + ".xlsx");
        ASSERT_TRUE(bigBook({kind, QString::fromStdString(book.string()), kind == std::string("many") ? "10" : "40"}));
        int code = 0;
        auto seen = probe({"read", QString::fromStdString(book.string())}, &code);
        EXPECT_EQ(code, 2) << kind;
        EXPECT_NE(seen["error"].find("壊れています"), std::string::npos) << kind << ": " << seen["error"];
        EXPECT_LT(std::stol(seen["peak"]), 60 * 1024) << kind; // refused before it was unpacked
        seen = probe({"index", QString::fromStdString(book.string()), QString::fromStdString((home / "out.xlsx").string())},
                     &code);
        EXPECT_EQ(code, 2) << kind;
        EXPECT_NE(seen["error"].find("壊れています"), std::string::npos) << kind;
        EXPECT_FALSE(fs::exists(home / "out.xlsx"));
    }
}

TEST(XlsxLargeBooks, AMillionSharedTextsAreReadAndIndexedWithinTheMemoryBound) {
    TempHome home;
    const fs::path book = home / "big.xlsx";
    ASSERT_TRUE(bigBook({"shared", QString::fromStdString(book.string()), "250000", "4"}));
    const long fileKb = static_cast<long>(fs::file_size(book) / 1024);
    const long boundKb = 4 * fileKb + 100 * 1024;

    auto read = probe({"read", QString::fromStdString(book.string())});
    ASSERT_EQ(read["cells"], "1000000") << read["error"];
    EXPECT_EQ(read["rows"], "250000");
    EXPECT_EQ(read["bytes"], std::to_string(1000000 * (std::string("顧客").size() + 7)));
    EXPECT_LE(std::stol(read["peak"]), boundKb) << "file " << fileKb << " kB";

    // the sheet is changed outside its rows only: they are written back as stored
    const fs::path out = home / "out.xlsx";
    auto index = probe({"index", QString::fromStdString(book.string()), QString::fromStdString(out.string())});
    ASSERT_TRUE(index["error"].empty()) << index["error"];
    EXPECT_LE(std::stol(index["peak"]), boundKb) << "file " << fileKb << " kB";
    const std::string before = zipEntry(book, "xl/worksheets/sheet1.xml");
    const std::string after = zipEntry(out, "xl/worksheets/sheet1.xml");
    ASSERT_FALSE(rowsOf(before).empty());
    EXPECT_TRUE(rowsOf(before) == rowsOf(after));
    EXPECT_NE(after.find("<oddFooter>&amp;C&amp;P</oddFooter>"), std::string::npos);
    EXPECT_NE(after.find("tabSelected=\"1\""), std::string::npos);
    Book saved = Book::open(out);
    auto rows = saved.readSheetText("大量", 2);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], (std::vector<std::string>{"顧客0000004", "顧客0000005", "顧客0000006", "顧客0000007"}));

    // copied into another book: rows rewritten as a stream, texts inline
    const fs::path base = home / "base.xlsx";
    Book::create("表紙").save(base);
    const fs::path combined = home / "combined.xlsx";
    auto combine = probe({"combine", QString::fromStdString(base.string()), QString::fromStdString(book.string()),
                          QString::fromStdString(combined.string())});
    ASSERT_TRUE(combine["error"].empty()) << combine["error"];
    EXPECT_LE(std::stol(combine["peak"]), boundKb) << "file " << fileKb << " kB";
    Book both = Book::open(combined);
    EXPECT_EQ(both.sheetNames(), (std::vector<std::string>{"表紙", "大量"}));
    std::size_t cells = 0;
    std::vector<std::string> last;
    both.readSheetRows("大量", [&](std::size_t, const std::vector<std::string>& row) {
        cells += row.size();
        last = row;
        return true;
    });
    EXPECT_EQ(cells, 1000000u);
    EXPECT_EQ(last.back(), "顧客0999999");
}

} // namespace
} // namespace tmv::test
