#include "platform/db/ReadAhead.h"
#include "platform/db/Database.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace tmv::db {
namespace {

using test::TempHome;

constexpr int kRows = 3000; // about 200 pages of 4 KiB: several blocks, the last one short

// Row n: a text of its own that is found once in the file.
std::string rowText(int n) {
    return "row-" + std::to_string(100000 + n) + "-" + std::string(static_cast<std::size_t>(n % 200), 'x');
}

void makeTable(const std::filesystem::path& file, const char* journalMode = "DELETE") {
    auto db = Database::open(file, Database::Mode::ReadWriteCreate);
    db.exec(std::string("PRAGMA journal_mode=") + journalMode);
    db.exec("CREATE TABLE T (n INTEGER PRIMARY KEY, t TEXT)");
    db.exec("CREATE INDEX T_t ON T (t DESC)");
    Transaction transaction(db);
    auto insert = db.prepare("INSERT INTO T (n, t) VALUES (?, ?)");
    for (int n = 1; n <= kRows; ++n) {
        insert.bind(1, n).bind(2, rowText(n)).run();
        insert.reset();
    }
    transaction.commit();
}

// Every row in table order and in index order, as one text.
std::string everything(sqlite3* db) {
    std::string out;
    for (const char* sql :
         {"SELECT n, t FROM T", "SELECT n, t FROM T ORDER BY t DESC", "PRAGMA integrity_check"}) {
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const auto* text = sqlite3_column_text(stmt, c);
                out += text ? reinterpret_cast<const char*>(text) : "";
                out += '|';
            }
        sqlite3_finalize(stmt);
    }
    return out;
}

std::string textOf(Database& db, int n) {
    const auto value = db.scalar("SELECT t FROM T WHERE n = ?", {std::int64_t{n}});
    return value ? std::get<std::string>(*value) : "";
}

// Overwrites the bytes of `from` in the file with `to` (same length), behind
// SQLite's back: stands for a change that only a read of the file shows.
void patchFile(const std::filesystem::path& file, const std::string& from, const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    std::string bytes = test::readFile(file);
    const auto at = bytes.find(from);
    ASSERT_NE(at, std::string::npos);
    const int fd = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, to.data(), to.size(), static_cast<off_t>(at)), static_cast<ssize_t>(to.size()));
    ::close(fd);
}

class ReadAheadTest : public ::testing::Test {
protected:
    TempHome home;
    std::filesystem::path file = home / "TMV_TEST.MDB";
};

TEST_F(ReadAheadTest, ReadsThroughItEqualPlainReads) {
    makeTable(file);
    sqlite3* plain = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &plain, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const std::string expected = everything(plain);
    sqlite3_close(plain);
    ASSERT_NE(expected.find(rowText(kRows)), std::string::npos);

    auto db = Database::open(file, Database::Mode::ReadOnly);
    {
        const ReadAhead readAhead(db);
        EXPECT_EQ(readAhead.files(), 1);
        EXPECT_EQ(everything(db.handle()), expected);
        EXPECT_GT(readAhead.blocksRead(), 0);
    }
    EXPECT_EQ(everything(db.handle()), expected);
}

// A scan reads each block about once; rows looked up all over the file are
// read page by page (a block for each made such lookups several times
// slower).
TEST_F(ReadAheadTest, AScanReadsBlocksLookupsAllOverTheFileDoNot) {
    constexpr int kWideRows = 20000;
    {
        auto db = Database::open(file, Database::Mode::ReadWriteCreate);
        db.exec("CREATE TABLE W (n INTEGER PRIMARY KEY, t TEXT)");
        Transaction transaction(db);
        auto insert = db.prepare("INSERT INTO W (n, t) VALUES (?, ?)");
        for (int n = 1; n <= kWideRows; ++n) {
            insert.bind(1, n).bind(2, std::string(300, static_cast<char>('a' + n % 26))).run();
            insert.reset();
        }
        transaction.commit();
    }
    const auto blocksInFile = static_cast<std::int64_t>(std::filesystem::file_size(file) / (64 * 1024)) + 1;
    auto db = Database::open(file, Database::Mode::ReadOnly);
    db.exec("PRAGMA cache_size = 16");
    {
        const ReadAhead scan(db);
        EXPECT_EQ(db.scalar("SELECT count(*) FROM W WHERE t <> ''"), Value(std::int64_t{kWideRows}));
        EXPECT_GE(scan.blocksRead(), blocksInFile - 2);
        EXPECT_LE(scan.blocksRead(), blocksInFile + 2);
    }
    const ReadAhead lookups(db);
    auto row = db.prepare("SELECT t FROM W WHERE n = ?");
    constexpr int kLookups = 500;
    for (int k = 0; k < kLookups; ++k) {
        const int n =
            1 + static_cast<int>((static_cast<std::int64_t>(k) * 7919) % kWideRows); // all over the file
        ASSERT_TRUE(row.bind(1, n).step());
        EXPECT_EQ(row.text(0), std::string(300, static_cast<char>('a' + n % 26)));
        row.reset();
    }
    EXPECT_LT(lookups.blocksRead(), kLookups / 10);
}

TEST_F(ReadAheadTest, AnAttachedFileIsReadAheadByItsSchema) {
    makeTable(file);
    const auto work = home / "TMV_WORK.MDB";
    Database::open(work, Database::Mode::ReadWriteCreate).close();
    auto db = Database::open(work);
    db.attach(file, "master");
    {
        const ReadAhead onMaster(db, "master");
        EXPECT_EQ(onMaster.files(), 1);
        EXPECT_EQ(textOf(db, kRows), rowText(kRows));
    }
    const ReadAhead onAll(db);
    EXPECT_EQ(onAll.files(), 2);
    db.detach("master"); // its file goes while the object lives
}

// Another connection changes the file between two of our transactions: the
// block read in the first must not answer the second (SQLite itself tells
// by the change counter that it read from the file whether its cache holds).
TEST_F(ReadAheadTest, AChangeByAnotherConnectionAfterOurUnlockIsSeen) {
    for (const char* journalMode : {"DELETE", "WAL"}) {
        SCOPED_TRACE(journalMode);
        std::filesystem::remove(file);
        std::filesystem::remove(file.string() + "-wal");
        makeTable(file, journalMode);
        auto reader = Database::open(file, Database::Mode::ReadOnly);
        const ReadAhead readAhead(reader);
        ASSERT_EQ(readAhead.files(), 1);
        ASSERT_EQ(textOf(reader, 7), rowText(7));

        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open_v2(file.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "UPDATE T SET t = 'changed' WHERE n = 7", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // In WAL mode the change reaches the database file itself.
        ASSERT_EQ(sqlite3_exec(other, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(other);

        EXPECT_EQ(textOf(reader, 7), "changed");
    }
}

// With the lock kept (exclusive locking mode) only the drop on a write keeps
// the block from answering with the page as it was before our own write.
TEST_F(ReadAheadTest, AWriteThroughTheSameConnectionDropsTheBlock) {
    makeTable(file);
    auto db = Database::open(file);
    db.exec("PRAGMA locking_mode=EXCLUSIVE");
    const ReadAhead readAhead(db);
    sqlite3_db_release_memory(db.handle());
    ASSERT_EQ(textOf(db, 7), rowText(7));
    db.execute("UPDATE T SET t = 'written' WHERE n = 7");
    sqlite3_db_release_memory(db.handle()); // the page is read from the file again
    EXPECT_EQ(textOf(db, 7), "written");
}

// The lock is kept throughout, so only the end of the object can drop the
// block: a later ReadAhead must read the file as it is then.
TEST_F(ReadAheadTest, TheBlockEndsWithTheObject) {
    makeTable(file);
    auto db = Database::open(file);
    db.exec("PRAGMA locking_mode=EXCLUSIVE");
    db.execute("UPDATE T SET t = t WHERE n = 1"); // takes the lock for good
    {
        const ReadAhead readAhead(db);
        sqlite3_db_release_memory(db.handle());
        ASSERT_EQ(textOf(db, 7), rowText(7));
    }
    const std::string patched = "ROW-" + rowText(7).substr(4);
    patchFile(file, rowText(7), patched);
    sqlite3_db_release_memory(db.handle());
    EXPECT_EQ(textOf(db, 7), patched);
    sqlite3_db_release_memory(db.handle());
    const ReadAhead later(db);
    EXPECT_EQ(textOf(db, 7), patched);
}

} // namespace
} // namespace tmv::db
