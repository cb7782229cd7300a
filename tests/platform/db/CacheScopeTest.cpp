#include "platform/db/CacheScope.h"
#include "platform/db/Database.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <string>

namespace tmv::db {
namespace {

using test::TempHome;

std::int64_t cacheSize(Database& db, const std::string& schema) {
    const auto value = db.scalar("PRAGMA " + schema + ".cache_size");
    return value ? std::get<std::int64_t>(*value) : 0;
}

TEST(CacheScopeTest, HoldsTheSchemasCacheAndSetsItBack) {
    TempHome home;
    auto other = Database::open(home.path() / "other.db", Database::Mode::ReadWriteCreate);
    other.exec("CREATE TABLE T (n INTEGER)");
    auto db = Database::open(home.path() / "main.db", Database::Mode::ReadWriteCreate);
    db.attach(home.path() / "other.db", "other");
    // SQLite reads a negative size as KiB and a positive one as pages. One schema has each form,
    // so setting back must keep the sign.
    db.exec("PRAGMA main.cache_size = -32768");
    db.exec("PRAGMA other.cache_size = 500");
    {
        const CacheScope main(db, "main", 16);
        const CacheScope attached(db, "other", 8);
        EXPECT_EQ(cacheSize(db, "main"), 16);
        EXPECT_EQ(cacheSize(db, "other"), 8);
    }
    EXPECT_EQ(cacheSize(db, "main"), -32768);
    EXPECT_EQ(cacheSize(db, "other"), 500);
}

TEST(CacheScopeTest, ASchemaThatIsNotThereChangesNothing) {
    TempHome home;
    auto db = Database::open(home.path() / "main.db", Database::Mode::ReadWriteCreate);
    db.exec("PRAGMA main.cache_size = 321");
    {
        const CacheScope missing(db, "nosuch", 8);
        EXPECT_EQ(cacheSize(db, "main"), 321);
    }
    EXPECT_EQ(cacheSize(db, "main"), 321);
    db.exec("CREATE TABLE T (n INTEGER)"); // the connection is still usable
}

// With a cache of a few pages a large transaction writes pages into the file
// before it ends; rolled back, the file must be as it was, and committed, it
// must hold everything.
TEST(CacheScopeTest, ATransactionLargerThanTheCacheRollsBackAndCommitsWhole) {
    TempHome home;
    auto db = Database::open(home.path() / "main.db", Database::Mode::ReadWriteCreate);
    db.exec("CREATE TABLE K (k TEXT NOT NULL, CONSTRAINT FRMKEY PRIMARY KEY (k)) WITHOUT ROWID");
    const auto numbers = [](int count, const char* format) {
        return "WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < " + std::to_string(count) +
               ") SELECT printf('" + format + "', v, hex(zeroblob(40))) FROM n";
    };
    db.exec("INSERT INTO K " + numbers(2000, "%08d"));
    const CacheScope small(db, "main", 4);
    // The rollback comes first: it must leave the 2000 short keys, from which the committing round
    // then starts.
    for (const bool keep : {false, true}) {
        Transaction transaction(db);
        db.exec("DELETE FROM K");
        // Each key is 8 digits, a dash and 80 zeros, 89 bytes. 20000 of them are about 1.8 MB, far
        // more than four pages hold.
        db.exec("INSERT INTO K " + numbers(20000, "%08d-%s"));
        EXPECT_EQ(db.scalar("SELECT count(*) FROM K"), Value(std::int64_t{20000}));
        if (keep)
            transaction.commit();
        else
            transaction.rollback();
        const std::int64_t rows = keep ? 20000 : 2000;
        EXPECT_EQ(db.scalar("SELECT count(*) FROM K"), Value(rows)) << keep;
        EXPECT_EQ(db.scalar("SELECT max(k) FROM K"),
                  Value(std::string(keep ? "00020000-" + std::string(80, '0') : "00002000")))
            << keep;
        EXPECT_EQ(db.scalar("PRAGMA integrity_check"), Value(std::string("ok"))) << keep;
    }
}

} // namespace
} // namespace tmv::db
