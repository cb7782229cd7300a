// The CSV export without its screen: item values, quoting, the remembered
// screen values and the writer over a real work table.
#include "exchange/CsvExport.h"
#include "exchange/ImportItems.h"
#include "extraction/KeyFile.h"
#include "extraction/MasterSchema.h"
#include "foundation/Databases.h"
#include "foundation/FileUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FixedRecord.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <array>
#include <sys/stat.h>
#include <unistd.h>

namespace tmv::exchange {
namespace {

namespace fs = std::filesystem;
using extraction::ClassGroupRec;
using extraction::CustMstRec;

std::array<ClassGroupRec, 4> sampleGroups() {
    std::array<ClassGroupRec, 4> g;
    for (int i = 0; i < 4; ++i) {
        g[i].name = "分類" + std::to_string(i + 1);
        for (int k = 0; k < 20; ++k) {
            char code[3];
            std::snprintf(code, sizeof code, "%02d", k + 1);
            g[i].codes[k] = code;
        }
    }
    g[0].names[4] = "常連";
    return g;
}

TEST(CsvItemValue, FollowsTheItemRules) {
    const auto groups = sampleGroups();
    CustMstRec r;
    r.M1KaiBan = "0000012";
    r.M1KhSraB = "";
    r.M1MisBan = " 01 ";
    r.M1KhSeib = "2";
    r.M1KhBart = "00000315";
    r.M1KhZIPC = "";
    r.M1KhMemo = "　メモ ";
    r.M1BunJC1 = "05";
    r.M1BunJC2 = "99";
    struct Case {
        std::string_view field;
        std::string expected;
    };
    for (const Case& c : {Case{"M1KaiBan", "0000012"}, Case{"M1KhSraB", std::string(10, ' ')},
                          Case{"M1MisBan", "01"}, Case{"M1KhSeib", "女"}, Case{"M1KhBart", "/03/15"},
                          Case{"M1KhZIPC", "-"}, Case{"M1KhMemo", "メモ"}, Case{"M1BunJC1", "05:常連"},
                          Case{"M1BunJC2", "99"}, Case{"M1Unknown", ""}})
        EXPECT_EQ(csvItemValue(c.field, r, groups), c.expected) << c.field;

    r.M1KhSeib = "1";
    r.M1KhZIPC = "1234567";
    r.M1KhBart = "";
    r.M1KhSraB = "20240102";
    EXPECT_EQ(csvItemValue("M1KhSeib", r, groups), "男");
    EXPECT_EQ(csvItemValue("M1KhZIPC", r, groups), "123-4567");
    EXPECT_EQ(csvItemValue("M1KhBart", r, groups), "");
    EXPECT_EQ(csvItemValue("M1KhSraB", r, groups), "2024/01/02");
    // Without classification groups the code is written alone.
    EXPECT_EQ(csvItemValue("M1BunJC1", r, {}), "05");
}

TEST(CsvItems, ClassificationCaptionsCarryTheGroupNames) {
    const auto groups = sampleGroups();
    const auto items = csvExportItems(groups);
    ASSERT_EQ(items.size(), 23u);
    EXPECT_EQ(items[0].caption(), "000:会員番号");
    EXPECT_EQ(items[19].caption(), "190:分類1");
    EXPECT_EQ(csvExportItems({})[22].caption(), "220:");
}

// A classification group is titled by its name alone: a group without a name
// (or a caption stored while it had none) heads an empty title, and every
// other caption stored without a title still heads its item's own name.
TEST(CsvItems, AGroupWithoutANameHeadsAnEmptyTitle) {
    auto groups = sampleGroups();
    groups[1].name = "";
    groups[3].name = "";
    const auto items = csvExportItems(groups);
    EXPECT_EQ(items[19].caption(), "190:分類1");
    EXPECT_EQ(items[20].caption(), "200:");
    EXPECT_EQ(items[22].caption(), "220:");
    const std::vector<std::string> chosen = {items[19].caption(), items[20].caption(), "210:", "150:"};
    EXPECT_EQ(csvHeaderLine(chosen), "\"分類1\",\"\",\"\",\"メモ\"");
}

TEST(CsvLines, QuotesInsideValuesAreDoubledAndReadBackAsOneField) {
    const auto groups = sampleGroups();
    CustMstRec r;
    r.M1KaiBan = "0000001";
    r.M1KhMemo = "a\"b,c";
    const std::vector<std::string> chosen = {"000:会員番号", "150:メモ", "190:分類1"};
    EXPECT_EQ(csvHeaderLine(chosen), "\"会員番号\",\"メモ\",\"分類1\"");
    const std::string line = csvCustomerLine(r, chosen, groups);
    EXPECT_EQ(line, "\"0000001\",\"a\"\"b,c\",\"\"");
    EXPECT_EQ(foundation::SP_SplitCsvLine(line), (std::vector<std::string>{"0000001", "a\"b,c", ""}));
}

// A memo's line breaks are written inside its quotes as they are stored, and
// the import takes them back into the memo; other control characters, and a
// line break in another item, become blanks.
TEST(CsvLines, AMemoKeepsItsLineBreaksThroughExportAndImport) {
    CustMstRec r;
    r.M1KaiBan = "0000001";
    r.M1KhMemo = "一行目\r\n二行目\n三\t行目";
    r.M1KhNamZ = "山\r\n田";
    const std::vector<std::string> chosen = {"000:会員番号", "050:お名前（漢字）", "150:メモ"};
    EXPECT_EQ(csvCustomerLine(r, chosen, {}), "\"0000001\",\"山  田\",\"一行目\r\n二行目\n三 行目\"");
    r.M1KhNamZ = "山田";
    const std::string line = csvCustomerLine(r, chosen, {});

    // the file as the export writes it, read by the import with the memo bound
    const std::string file = csvHeaderLine(chosen) + "\r\n" + line + "\r\n";
    ImportSettings s;
    s.header = true;
    s.column[kItemMemberNo] = 1;
    s.column[kItemKanjiName1] = 2;
    s.column[kItemMemo] = 3;
    s.longestMemberNo = 7;
    ImportErrors errors;
    checkImportData(file, s, errors);
    EXPECT_EQ(errors.count(), 0u) << (errors.count() ? errors.messages()[0] : "");
    auto reader = ImportInput(file).reader();
    ImportRecord rec;
    ASSERT_TRUE(reader->next(rec) && reader->next(rec));
    const auto values = RowConverter(s).convertAll(rec.fields, rec.number, nullptr);
    EXPECT_EQ(values[kItemMemberNo], "0000001");
    EXPECT_EQ(values[kItemKanjiName1], "山田");
    EXPECT_EQ(values[kItemMemo], "一行目\r\n二行目\n三　行目"); // the blank widened as any memo
}

TEST(CsvLines, AnItemChosenUnderTwoCaptionsStaysUnderEachTitle) {
    CustMstRec r;
    r.M1KaiBan = "0000001";
    r.M1BunJC1 = "03";
    const std::vector<std::string> chosen = {"000:会員番号", "190:旧名", "190:新名"};
    EXPECT_EQ(foundation::SP_SplitCsvLine(csvHeaderLine(chosen)).size(),
              foundation::SP_SplitCsvLine(csvCustomerLine(r, chosen, {})).size());
}

TEST(CsvExtension, AddedUnlessTheFourthLastCharacterIsAPoint) {
    EXPECT_EQ(withCsvExtension("list"), "list.CSV");
    EXPECT_EQ(withCsvExtension("list.txt"), "list.txt");
    EXPECT_EQ(withCsvExtension("a.b"), "a.b.CSV");
    EXPECT_EQ(withCsvExtension(".cs"), ".cs.CSV");
}

TEST(CsvExportPrm, RoundTripKeepsCaptionsBeyondTheCountAndTheRestOfTheRecord) {
    test::TempHome home;
    const fs::path file = home / "TMVC100.PRM";
    records::FixedRecord filler(kCsvPrmLength);
    filler.setRaw(0, std::string(kCsvPrmLength, 'x'));
    records::writeRecord(file, 1, filler);

    writeCsvExportPrm(file, {"/tmp/" + std::string(300, 'a'), {"000:会員番号", "150:メモ"}});
    const CsvExportPrm back = readCsvExportPrm(file);
    EXPECT_EQ(back.path.size(), 255u);
    EXPECT_EQ(back.captions, (std::vector<std::string>{"000:会員番号", "150:メモ"}));
    const std::string bytes = test::readFile(file);
    EXPECT_EQ(bytes.substr(255, 2), "02");
    EXPECT_EQ(bytes[257 + 64 * 2], 'x'); // third caption slot untouched
    EXPECT_EQ(bytes.substr(2177), std::string(kCsvPrmLength - 2177, 'x'));
    EXPECT_TRUE(readCsvExportPrm(home / "missing.PRM").captions.empty());
    EXPECT_FALSE(fs::exists(home / "missing.PRM"));
}

class CsvWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        master = home / "TMV_MST.MDB";
        work = home / "TMV_TRN.MDB";
        {
            auto m = db::Database::open(master, db::Database::Mode::ReadWriteCreate);
            extraction::createMasterSchema(m);
            auto add = [&](const char* no, const char* memo, const char* zip) {
                m.execute("INSERT INTO M1_お客様マスタ (M1KaiBan, M1KhMemo, M1KhZIPC, M1KhSraB) VALUES (?, ?, ?, '')",
                          {no, memo, zip});
            };
            add("0000003", "三番", "1000001");
            add("0000001", "引用\"あり", "");
            add("0000002", "普通", "5300000");
        }
        { db::Database::open(work, db::Database::Mode::ReadWriteCreate); }
        const auto opened = foundation::openDataBases(master, work);
        ASSERT_TRUE(opened.ok) << opened.errorText;
        extraction::ExtractKeyFileWriter keys([] { return std::string("20240101000000"); });
        for (const char* no : {"0000001", "0000002", "0000003"})
            keys.add(no);
        keys.save(home / "TMVC100.KEY");
        extraction::WorkKeyTable{"WorkTMVC100P"}.build(foundation::WorkDb(), home / "TMVC100.KEY");
    }
    void TearDown() override { foundation::SP_CloseDataBases(); }

    test::TempHome home;
    fs::path master, work;
    const std::vector<std::string> chosen = {"000:会員番号", "090:郵便番号", "150:メモ"};
};

TEST_F(CsvWriterTest, WritesCp932LinesInMemberOrderEachEndedByCrLf) {
    CsvOutput out;
    ASSERT_EQ(out.open(home / "out.csv"), "");
    const CsvRunResult r = writeCsvFile(out, foundation::WorkDb(), kCsvResultTable, chosen, {}, 3);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.written, 3);
    EXPECT_EQ(test::readFile(home / "out.csv"),
              codec::toCp932("\"会員番号\",\"郵便番号\",\"メモ\"\r\n"
                             "\"0000001\",\"-\",\"引用\"\"あり\"\r\n"
                             "\"0000002\",\"530-0000\",\"普通\"\r\n"
                             "\"0000003\",\"100-0001\",\"三番\"\r\n"));
}

// A file already at the confirmed name (readable by all, or a hard link to
// another file) is replaced by a new file of the user's, never written into:
// the other file keeps its content and nobody else reads the export.
TEST_F(CsvWriterTest, AnExistingFileIsReplacedNotWrittenInto) {
    const fs::path other = home / "other.txt";
    test::writeFile(other, "another file");
    ASSERT_EQ(::link(other.c_str(), (home / "linked.csv").c_str()), 0);
    test::writeFile(home / "open.csv", "old");
    ASSERT_EQ(::chmod((home / "open.csv").c_str(), 0666), 0);
    for (const char* name : {"linked.csv", "open.csv"}) {
        CsvOutput out;
        ASSERT_EQ(out.open(home / name), "");
        const CsvRunResult r = writeCsvFile(out, foundation::WorkDb(), kCsvResultTable, chosen, {}, 3);
        ASSERT_TRUE(r.ok) << r.error;
        struct stat st {};
        ASSERT_EQ(::stat((home / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 1u) << name;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
        EXPECT_EQ(test::readFile(home / name).substr(0, 10), codec::toCp932("\"会員番号\"").substr(0, 10)) << name;
    }
    EXPECT_EQ(test::readFile(other), "another file");
    // A run that fails leaves the file that was there as it was.
    CsvOutput failing;
    ASSERT_EQ(failing.open(home / "open.csv"), "");
    failing.writeLine("\"x\"");
    failing.discard();
    EXPECT_EQ(test::readFile(home / "open.csv").substr(0, 10), codec::toCp932("\"会員番号\"").substr(0, 10));
}

TEST_F(CsvWriterTest, AWriteFailureIsReportedAndStopsTheRun) {
    // A full disk (a device such as /dev/full is no output file: refused at open).
    test::SmallDisk disk(0);
    if (!disk.ready())
        GTEST_SKIP() << disk.problem();
    CsvOutput out;
    ASSERT_EQ(out.open(disk.path() / "out.csv"), "");
    int ticks = 0;
    const CsvRunResult r = writeCsvFile(out, foundation::WorkDb(), kCsvResultTable, chosen, {}, 3,
                                        [&](std::int64_t, std::int64_t) { ++ticks; });
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    EXPECT_NE(csvWriteFailureMessage(r.error).find("出力ファイルの書き出しに失敗しました\n"), std::string::npos);
    // The reason in Japanese, whatever the locale the program runs in.
    EXPECT_NE(r.error.find("ディスクの空きが足りません"), std::string::npos) << r.error;
    CsvOutput nowhere;
    const std::string refused = nowhere.open(home / "無い" / "out.csv");
    EXPECT_NE(refused.find("out.csv が見つかりません"), std::string::npos) << refused;
}

// A value the file cannot hold (a character outside code page 932) in the
// second customer: the message names that customer, and no file is left
// that could pass for the export (whether the failing line was in the first
// buffer or after many written ones).
TEST_F(CsvWriterTest, ACharacterTheFileCannotHoldNamesTheCustomerAndLeavesNoFile) {
    foundation::WorkDb().execute("UPDATE \"" + std::string(kCsvResultTable) +
                                     "\" SET M1KhMemo = ?, M1KhNamZ = ? WHERE M1KaiBan = '0000002'",
                                 {"寿司\xF0\x9F\x8D\xA3", "鈴木一郎"});
    for (const int filler : {0, 4000}) {
        // `filler` long lines of other customers before it: the first buffers
        // are on disk by the time the character comes.
        if (filler > 0)
            for (int i = 0; i < filler; ++i)
                foundation::WorkDb().execute("INSERT INTO \"" + std::string(kCsvResultTable) +
                                                 "\" (M1KaiBan, M1KhMemo, M1KhZIPC, M1KhSraB) VALUES (?, ?, '', '')",
                                             {"0000001-" + std::to_string(i), std::string(60, 'x')});
        CsvOutput out;
        ASSERT_EQ(out.open(home / "out.csv"), "");
        const CsvRunResult r = writeCsvFile(out, foundation::WorkDb(), kCsvResultTable, chosen, {}, 3);
        EXPECT_FALSE(r.ok) << filler;
        EXPECT_NE(r.error.find("0000002"), std::string::npos) << r.error;
        EXPECT_NE(r.error.find("鈴木一郎"), std::string::npos) << r.error;
        EXPECT_NE(r.error.find("シフトJIS"), std::string::npos) << r.error;
        EXPECT_FALSE(fs::exists(home / "out.csv")) << filler;
    }
}

TEST_F(CsvWriterTest, LinesBeforeAFailingBufferStayInTheFile) {
    // A line CP932 cannot hold stops the run there; what went before is kept.
    CsvOutput out;
    ASSERT_EQ(out.open(home / "out.csv"), "");
    out.writeLine("\"一行目\"");
    out.writeLine("\"\xF0\x9F\x8D\xA3\"");
    out.writeLine("\"三行目\"");
    EXPECT_FALSE(out.close());
    EXPECT_NE(out.error().find("シフトJIS"), std::string::npos);
    EXPECT_EQ(test::readFile(home / "out.csv"), codec::toCp932("\"一行目\"\r\n"));
}

} // namespace
} // namespace tmv::exchange
