#include "extraction/KeyFile.h"

#include "extraction/CustMstRec.h"
#include "extraction/ExtractError.h"
#include "extraction/ExtractRun.h"
#include "foundation/Databases.h"
#include "tests/extraction/ExtractFixture.h"
#include "tests/support/ChildPeak.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include <sqlite3.h>


namespace tmv::extraction {
namespace {

using namespace tmv::extraction::test;

std::string keyFile(std::initializer_list<int> numbers) {
    std::string bytes;
    for (int n : numbers)
        bytes += formatExtractKeyRec(memberNo(n), kNow);
    return bytes;
}

std::vector<std::string> column(db::Database& work, const std::string& sql) {
    std::vector<std::string> values;
    auto statement = work.prepare(sql);
    while (statement.step())
        values.push_back(statement.text(0));
    return values;
}

class KeyFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbs_ = openTestDatabases(home_.path());
        insertSampleCustomers(dbs_.master);
    }
    std::filesystem::path path(const char* name) const { return home_ / name; }
    // Every customer into the key file `key`; the number written.
    std::int64_t extractEveryone(const std::filesystem::path& key) {
        ExtractCondRec cond;
        clearExtractCond(cond, Purpose::None);
        ExtractRequest request;
        request.mode = RunMode::Create;
        request.keyPath = key;
        return runExtract(dbs_.work, cond, request).written;
    }

    tmv::test::TempHome home_;
    TestDatabases dbs_;
};

TEST_F(KeyFileTest, RecordLayout) {
    EXPECT_EQ(formatExtractKeyRec("0000123", "20240531123456"),
              "0000123 20240531123456" + std::string(26, ' '));
    EXPECT_EQ(formatExtractKeyRec("12", "20240531123456").substr(0, 8), "12      ");
}

TEST_F(KeyFileTest, WorkKeyTableHoldsTheCustomersOfTheFile) {
    tmv::test::writeFile(path("EM00003.DAT"), keyFile({2, 5, 40}));
    const WorkKeyTable tables{"WorkML送信"};
    EXPECT_EQ(tables.build(dbs_.work, path("EM00003.DAT")), 3);
    EXPECT_EQ(column(dbs_.work, "SELECT TmpKaiBan FROM \"WorkML送信_1\" ORDER BY 1"),
              (std::vector<std::string>{"0000002", "0000005", "0000040"}));

    // The result rows carry every customer column, as the master row does.
    auto fromResult = dbs_.work.prepare("SELECT * FROM \"WorkML送信_2\" WHERE M1KaiBan = '0000005'");
    ASSERT_TRUE(fromResult.step());
    CustMstRec loaded, found;
    loadCustMstRec(fromResult, loaded);
    ASSERT_TRUE(findCustMstRec(dbs_.master, "0000005", found));
    EXPECT_EQ(loaded, found);
    EXPECT_EQ(loaded.M1KhADD1, "大阪府大阪市中央区5");
}

TEST_F(KeyFileTest, DeletedCustomersDropOutAndRebuildsReplaceTheTables) {
    tmv::test::writeFile(path("DM00001.DAT"), keyFile({1, 2, 3}));
    dbs_.master.execute("DELETE FROM \"M1_お客様マスタ\" WHERE M1KaiBan = ?", {memberNo(2)});
    const WorkKeyTable tables{"WorkDM印刷"};
    EXPECT_EQ(tables.build(dbs_.work, path("DM00001.DAT")), 3);
    EXPECT_EQ(column(dbs_.work, "SELECT M1KaiBan FROM \"WorkDM印刷_2\" ORDER BY 1"),
              (std::vector<std::string>{"0000001", "0000003"}));

    tmv::test::writeFile(path("DM00001.DAT"), keyFile({7}));
    EXPECT_EQ(tables.build(dbs_.work, path("DM00001.DAT")), 1);
    EXPECT_EQ(column(dbs_.work, "SELECT TmpKaiBan FROM \"WorkDM印刷_1\""),
              (std::vector<std::string>{"0000007"}));
    EXPECT_EQ(column(dbs_.work, "SELECT M1KaiBan FROM \"WorkDM印刷_2\""),
              (std::vector<std::string>{"0000007"}));
}

// Member numbers shorter than seven characters (older data, rows written by
// other tools) are stored blank-padded in the key file and must still meet
// their customers in every reader.
TEST_F(KeyFileTest, ShortMemberNumbersMeetTheirCustomers) {
    EXPECT_EQ(sqliteCommand(dbs_.masterPath, "INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ) VALUES "
                                             "('12', '短'), ('345', '中'), ('1 2', '空き')"),
              "");
    ASSERT_EQ(extractEveryone(path("TMVC100.KEY")), 43);
    const std::string bytes = tmv::test::readFile(path("TMVC100.KEY"));
    EXPECT_EQ(bytes.substr(40 * kExtractKeyRecLength, 8), "1 2     ") << "the file keeps the blank-padded form";

    const std::vector<std::string> keys = readExtractKeys(path("TMVC100.KEY"));
    ASSERT_EQ(keys.size(), 43u);
    EXPECT_EQ(std::vector<std::string>(keys.end() - 3, keys.end()),
              (std::vector<std::string>{"1 2", "12", "345"}));

    const WorkKeyTable tables{"WorkTMVC100P"};
    EXPECT_EQ(tables.build(dbs_.work, path("TMVC100.KEY")), 43);
    EXPECT_EQ(column(dbs_.work, "SELECT count(*) FROM \"WorkTMVC100P_2\""), (std::vector<std::string>{"43"}));
    EXPECT_EQ(column(dbs_.work, "SELECT M1KhNamZ FROM \"WorkTMVC100P_2\" WHERE M1KaiBan IN ('12', '345', '1 2') "
                                "ORDER BY M1KaiBan"),
              (std::vector<std::string>{"空き", "短", "中"}));
    // Consumers that compare the key table with other tables directly.
    EXPECT_EQ(column(dbs_.work, "SELECT count(*) FROM \"WorkTMVC100P_1\" WHERE TmpKaiBan IN "
                                "(SELECT M1KaiBan FROM \"M1_お客様マスタ\")"),
              (std::vector<std::string>{"43"}));
}

// Numbers stored blank-padded ("120    ", as older data or another tool
// writes them) meet their keys: the readers drop the padding and every
// comparison takes the stored number in the same form.
TEST_F(KeyFileTest, BlankPaddedStoredNumbersMeetTheirKeys) {
    EXPECT_EQ(sqliteCommand(dbs_.masterPath, "INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ) VALUES "
                                             "('120    ', '埋め'), ('12', '短'), ('1200', '長')"),
              "");
    ASSERT_EQ(extractEveryone(path("TMVC100.KEY")), 43);
    const WorkKeyTable tables{"WorkTMVC100P"};
    EXPECT_EQ(tables.build(dbs_.work, path("TMVC100.KEY")), 43);
    EXPECT_EQ(column(dbs_.work, "SELECT M1KhNamZ FROM \"WorkTMVC100P_2\" WHERE rtrim(M1KaiBan) IN ('12', '120', "
                                "'1200') ORDER BY M1KaiBan"),
              (std::vector<std::string>{"短", "埋め", "長"}));
    // the comparisons the consumers make, against a table of either form
    dbs_.work.exec("CREATE TABLE hist (MBKaiBan TEXT)");
    dbs_.work.exec("INSERT INTO hist VALUES ('120    '), ('120'), ('12 '), ('1201'), ('99')");
    EXPECT_EQ(column(dbs_.work, "SELECT count(*) FROM hist WHERE " +
                                    memberInKeysSql("MBKaiBan", "main.\"WorkTMVC100P_1\"")),
              (std::vector<std::string>{"3"}));
    EXPECT_EQ(column(dbs_.work, "SELECT h.MBKaiBan FROM \"WorkTMVC100P_1\" AS k JOIN hist AS h ON " +
                                    sameMemberSql("h.MBKaiBan", "k.TmpKaiBan") + " ORDER BY 1"),
              (std::vector<std::string>{"12 ", "120", "120    "}));
}

// Every comparison of a stored member number with a key table goes through
// sameMemberSql or memberInKeysSql; a new one written by hand fails here.
TEST(KeyFileSource, KeysAreComparedOnlyInTheNormalForm) {
    namespace fs = std::filesystem;
    const std::regex handWritten(R"(KaiBan\s*=\s*\w+\.TmpKaiBan|TmpKaiBan\s*=\s*\w+\.\w*KaiBan\b|)"
                                 R"(IN \(SELECT TmpKaiBan)");
    std::vector<std::string> found;
    for (const char* folder : {"customers", "dm", "excel", "exchange", "extraction", "mail", "menus", "reports",
                               "settings", "websend", "programs", "print"}) {
        const fs::path root = fs::path(TMV_SOURCE_DIR) / folder;
        if (!fs::exists(root))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h")
                continue;
            // the extraction run's own tables hold the numbers as stored
            if (entry.path().filename() == "ExtractRun.cpp" || entry.path().filename() == "KeyFile.cpp")
                continue;
            const std::string text = tmv::test::readFile(entry.path());
            if (std::regex_search(text, handWritten))
                found.push_back(entry.path().string());
        }
    }
    EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

TEST_F(KeyFileTest, MissingOrEmptyFilesGiveEmptyTablesAndAreNeverCreated) {
    const WorkKeyTable tables{"WorkTMVC100P"};
    EXPECT_EQ(countExtractKeys(path("EM00009.DAT")), 0);
    EXPECT_EQ(tables.build(dbs_.work, path("EM00009.DAT")), 0);
    EXPECT_FALSE(std::filesystem::exists(path("EM00009.DAT")));
    EXPECT_TRUE(column(dbs_.work, "SELECT M1KaiBan FROM \"WorkTMVC100P_2\"").empty());

    tmv::test::writeFile(path("empty.KEY"), "");
    EXPECT_EQ(tables.build(dbs_.work, path("empty.KEY")), 0);
    EXPECT_TRUE(column(dbs_.work, "SELECT TmpKaiBan FROM \"WorkTMVC100P_1\"").empty());
}

TEST_F(KeyFileTest, DamagedFilesAreRefusedAndTheTablesKept) {
    const WorkKeyTable tables{"WorkTMVS700P"};
    tmv::test::writeFile(path("TMVS700.KEY"), keyFile({4}));
    tables.build(dbs_.work, path("TMVS700.KEY"));

    tmv::test::writeFile(path("TMVS700.KEY"), keyFile({1, 2}).substr(0, 70));
    EXPECT_THROW(countExtractKeys(path("TMVS700.KEY")), ExtractError);
    EXPECT_THROW(tables.build(dbs_.work, path("TMVS700.KEY")), ExtractError);

    tmv::test::writeFile(path("TMVS700.KEY"), keyFile({1, 2, 1}));
    try {
        tables.build(dbs_.work, path("TMVS700.KEY"));
        ADD_FAILURE() << "a member number twice was taken";
    } catch (const ExtractError& e) {
        EXPECT_NE(std::string(e.what()).find("同じ会員番号が二度あります：0000001"), std::string::npos) << e.what();
    }
    EXPECT_EQ(column(dbs_.work, "SELECT TmpKaiBan FROM \"WorkTMVS700P_1\""),
              (std::vector<std::string>{"0000004"}));
}

// The table is filled block by block: a file of many blocks fills it whole,
// and a member number whose second record lies in a later block is still
// named and leaves the tables as they were.
TEST_F(KeyFileTest, LongFilesFillTheTableAcrossBlocksAndDuplicatesAcrossBlocksAreNamed) {
    const WorkKeyTable tables{"WorkTMVC100P"};
    std::string bytes;
    for (int n = 1; n <= 10000; ++n)
        bytes += formatExtractKeyRec(memberNo(n), kNow);
    tmv::test::writeFile(path("TMVC100.KEY"), bytes);
    EXPECT_EQ(extractKeyToTable(dbs_.work, path("TMVC100.KEY"), tables.keyTable()), 10000);
    EXPECT_EQ(column(dbs_.work, "SELECT count(*) || ',' || min(TmpKaiBan) || ',' || max(TmpKaiBan) FROM "
                                "\"WorkTMVC100P_1\""),
              (std::vector<std::string>{"10000,0000001,0010000"}));

    bytes += formatExtractKeyRec(memberNo(17), kNow); // record 10,001, block 3
    tmv::test::writeFile(path("TMVC100.KEY"), bytes);
    try {
        extractKeyToTable(dbs_.work, path("TMVC100.KEY"), tables.keyTable());
        ADD_FAILURE() << "a member number twice was taken";
    } catch (const ExtractError& e) {
        EXPECT_NE(std::string(e.what()).find("同じ会員番号が二度あります：0000017"), std::string::npos) << e.what();
    }
    EXPECT_EQ(column(dbs_.work, "SELECT count(*) FROM \"WorkTMVC100P_1\""), (std::vector<std::string>{"10000"}));
}

// Filling the key table holds one block of the key file at a time: the peak
// memory of a child that fills it from 400,000 records is not the file's
// size (19 MB) and its member list (at least as much again) above that of
// one that fills it from 40,000. Whole, the two differ by 40 MB and more;
// streamed, by the table's pages in the work database's cache (about 6 MB).
TEST_F(KeyFileTest, FillingTheKeyTableHoldsOneBlockNotTheFile) {
    auto peakKb = [&](int records) {
        std::string bytes;
        bytes.reserve(static_cast<std::size_t>(records) * kExtractKeyRecLength);
        for (int n = 1; n <= records; ++n)
            bytes += formatExtractKeyRec(memberNo(n), kNow);
        tmv::test::writeFile(path("BIG.KEY"), bytes);
        std::string().swap(bytes);
        const tmv::test::ChildPeak child = tmv::test::peakInChild([&] {
            auto work = db::Database::open(home_ / ("work" + std::to_string(records) + ".db"),
                                           db::Database::Mode::ReadWriteCreate);
            work.exec("PRAGMA main.cache_size = -32768");
            return extractKeyToTable(work, path("BIG.KEY"), "WorkBig_1") == records ? 0 : 1;
        });
        EXPECT_EQ(child.exitCode, 0) << records;
        return child.peakKb;
    };
    const long small = peakKb(40000), large = peakKb(400000);
    EXPECT_LT(large - small, 16 * 1024) << small << " kB against " << large << " kB";
}

// The second and third fill of the same tables in a day take the memory of
// the first: replacing a table in one transaction with the work database's
// settings must not keep a copy in memory of the pages the dropped table
// leaves behind (a statement journal as large as the table). The SQLite heap's
// peak of each fill is compared; with that copy the later fills take about
// twice the first one's.
TEST_F(KeyFileTest, LaterFillsOfTheTablesTakeTheMemoryOfTheFirst) {
    foundation::applyWorkDbSettings(dbs_.work);
    dbs_.master.exec("WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 20099) "
                     "INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ, M1KhADD1, M1EmaAdr) "
                     "SELECT printf('%07d', i), '見本　花子', '沖縄県那覇市泉崎一丁目' || i, 'c' || i || '@example.jp' "
                     "FROM n");
    std::string bytes;
    for (int n = 100; n < 20100; ++n)
        bytes += formatExtractKeyRec(memberNo(n), kNow);
    tmv::test::writeFile(path("TMVC100.KEY"), bytes);
    const WorkKeyTable tables{"WorkTMVC100P"};
    // The heap's peak from where it stood before the first fill: the work
    // database's cache filled by the first fill stays for the next ones.
    const long long start = sqlite3_memory_used();
    std::vector<long long> peaks;
    for (int run = 0; run < 3; ++run) {
        sqlite3_memory_highwater(1);
        ASSERT_EQ(tables.build(dbs_.work, path("TMVC100.KEY")), 20000);
        peaks.push_back(sqlite3_memory_highwater(0) - start);
    }
    EXPECT_EQ(column(dbs_.work, "SELECT count(*) FROM \"WorkTMVC100P_2\""), (std::vector<std::string>{"20000"}));
    for (int run = 1; run < 3; ++run)
        EXPECT_LT(peaks[run], peaks[0] + peaks[0] / 4) << "fill " << run + 1 << ": " << peaks[run]
                                                       << " bytes against " << peaks[0];
}

// A fill that fails leaves the tables of the run before, never a part.
TEST_F(KeyFileTest, AFailedJoinLeavesTheTablesOfTheRunBefore) {
    const WorkKeyTable tables{"WorkTMVC100P"};
    tmv::test::writeFile(path("TMVC100.KEY"), keyFile({2, 5}));
    ASSERT_EQ(tables.build(dbs_.work, path("TMVC100.KEY")), 2);
    // A customer that occurs twice in what is joined: the key table made by
    // hand with a second row of a member.
    dbs_.work.exec("DROP TABLE \"WorkTMVC100P_1\"");
    dbs_.work.exec("CREATE TABLE \"WorkTMVC100P_1\" (TmpKaiBan TEXT)");
    dbs_.work.exec("INSERT INTO \"WorkTMVC100P_1\" VALUES ('0000002'), ('0000005'), ('0000005')");
    EXPECT_THROW(joinExtractKeyM1(dbs_.work, tables.keyTable(), tables.resultTable()), db::DbError);
    EXPECT_FALSE(dbs_.work.inTransaction());
    EXPECT_EQ(column(dbs_.work, "SELECT M1KaiBan FROM \"WorkTMVC100P_2\" ORDER BY 1"),
              (std::vector<std::string>{"0000002", "0000005"}));
}

TEST_F(KeyFileTest, WriterReplacesTheFileOnlyWhenSaved) {
    tmv::test::writeFile(path("TMVP010.KEY"), keyFile({9}));
    int tick = 0;
    ExtractKeyFileWriter writer([&] { return "2024053112345" + std::to_string(tick++); });
    writer.add("0000001");
    writer.add("0000002");
    EXPECT_EQ(tmv::test::readFile(path("TMVP010.KEY")), keyFile({9}));
    writer.save(path("TMVP010.KEY"));
    const std::string bytes = tmv::test::readFile(path("TMVP010.KEY"));
    ASSERT_EQ(bytes.size(), 96u);
    EXPECT_EQ(bytes.substr(48, 22), "0000002 20240531123451");
    EXPECT_EQ(countExtractKeys(path("TMVP010.KEY")), 2);
}

// A writer made with its file streams through a temporary beside it: the
// same bytes as one kept in memory across many blocks, nothing left in the
// folder when it is not saved or cannot be put in place, and the old file
// untouched until the save.
TEST_F(KeyFileTest, StreamingWriterWritesTheSameBytesAndLeavesNothingUnsaved) {
    auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(home_.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto before = entries();
    auto fill = [](ExtractKeyFileWriter& writer) {
        for (int n = 1; n <= 3000; ++n) // over two blocks of 64 KiB
            writer.add(memberNo(n));
    };
    int tick = 0;
    auto clock = [&] { return "202405311234" + std::to_string(10 + tick++ / 1000); };
    ExtractKeyFileWriter kept(clock);
    fill(kept);
    kept.save(path("KEPT.KEY"));
    tick = 0;
    tmv::test::writeFile(path("TMVP010.KEY"), keyFile({9}));
    {
        ExtractKeyFileWriter streamed(clock, path("TMVP010.KEY"));
        fill(streamed);
        EXPECT_EQ(tmv::test::readFile(path("TMVP010.KEY")), keyFile({9}));
        streamed.save(path("TMVP010.KEY"));
        EXPECT_EQ(streamed.count(), 3000);
    }
    EXPECT_EQ(tmv::test::readFile(path("TMVP010.KEY")), tmv::test::readFile(path("KEPT.KEY")));
    std::filesystem::remove(path("KEPT.KEY"));
    std::filesystem::remove(path("TMVP010.KEY"));
    {
        ExtractKeyFileWriter unsaved(clock, path("TMVP010.KEY"));
        fill(unsaved);
    }
    EXPECT_EQ(entries(), before);
    std::filesystem::create_directory(path("TMVP010.KEY"));
    {
        ExtractKeyFileWriter refused(clock, path("TMVP010.KEY"));
        fill(refused);
        EXPECT_THROW(refused.save(path("TMVP010.KEY")), ExtractError);
    }
    EXPECT_TRUE(std::filesystem::is_directory(path("TMVP010.KEY")));
    std::filesystem::remove(path("TMVP010.KEY"));
    EXPECT_EQ(entries(), before);
}

} // namespace
} // namespace tmv::extraction
