#include "platform/db/Database.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace tmv::db {
namespace {

using test::TempHome;

TableDef shortTable() {
    return TableDef{"T_短い", {{"コード", "TEXT", 4}, {"名前", "TEXT", 4}, {"数", "INTEGER"}}, {"コード"}};
}

class DbTest : public ::testing::Test {
protected:
    TempHome home;
    std::filesystem::path file = home / "TMV_TEST.MDB";
    Database db = Database::open(file, Database::Mode::ReadWriteCreate);
};

// ---------------------------------------------------------------- widths

struct WidthCase {
    const char* text;
    bool fits;
};

TEST_F(DbTest, TextWidthsCountCp932BytesOnInsertAndUpdate) {
    db.exec(createTableSql(shortTable()));
    const WidthCase cases[] = {
        {"ABCD", true}, {"ABCDE", false},  // half-width letters: 1 byte each
        {"あい", true}, {"あいう", false}, // full-width: 2 bytes each
        {"ｱｲｳｴ", true}, {"ｱｲｳｴｵ", false},  // half-width kana: 1 byte each
        {"aあa", true}, {"aあaa", false},  // mixed
        {"", true},
    };
    int key = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string code = std::to_string(++key);
        // Insert.
        try {
            db.execute("INSERT INTO \"T_短い\" (\"コード\", \"名前\") VALUES (?, ?)",
                       {code, std::string(c.text)});
            EXPECT_TRUE(c.fits);
        } catch (const DbError& e) {
            EXPECT_FALSE(c.fits) << e.what();
            EXPECT_TRUE(e.constraint());
            EXPECT_TRUE(e.tooLong());
            EXPECT_EQ(e.column(), "名前");
            EXPECT_EQ(e.width(), 4);
            EXPECT_NE(std::string(e.what()).find("名前"), std::string::npos);
            db.execute("INSERT INTO \"T_短い\" (\"コード\", \"名前\") VALUES (?, 'x')", {code});
        }
        // Update of an existing row.
        try {
            db.execute("UPDATE \"T_短い\" SET \"名前\" = ? WHERE \"コード\" = ?",
                       {std::string(c.text), code});
            EXPECT_TRUE(c.fits);
        } catch (const DbError& e) {
            EXPECT_FALSE(c.fits) << e.what();
            EXPECT_EQ(e.column(), "名前");
        }
        auto stored = db.scalar("SELECT \"名前\" FROM \"T_短い\" WHERE \"コード\" = ?", {code});
        ASSERT_TRUE(stored);
        EXPECT_EQ(std::get<std::string>(*stored), c.fits ? std::string(c.text) : std::string("x"));
    }
}

TEST_F(DbTest, WidthFunctionOnEveryConnectionAndNullStaysNull) {
    db.exec(createTableSql(shortTable()));
    db.execute("INSERT INTO \"T_短い\" (\"コード\", \"名前\") VALUES ('1', NULL)");
    auto second = Database::open(file);
    EXPECT_EQ(std::get<std::int64_t>(*second.scalar("SELECT tmv_cp932_width(?)", {std::string("ｶﾞあA")})), 5);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(*second.scalar("SELECT tmv_cp932_width(NULL)")));
    EXPECT_THROW(second.execute("INSERT INTO \"T_短い\" (\"コード\", \"名前\") VALUES ('2', 'ABCDE')"),
                 DbError);
}

// ---------------------------------------------------------------- keys and values

TEST_F(DbTest, PrimaryKeyIsNamedFrmkeyAndRefusesDuplicatesAndNull) {
    TableDef table{"T_鍵", {{"店番", "TEXT", 3}, {"連番", "INTEGER"}, {"金額", "REAL"}}, {"店番", "連番"}};
    db.exec(createTableSql(table));
    EXPECT_NE(createTableSql(table).find("CONSTRAINT \"FRMKEY\" PRIMARY KEY (\"店番\", \"連番\")"),
              std::string::npos);
    db.execute("INSERT INTO \"T_鍵\" VALUES ('001', 1, 10.5)");
    db.execute("INSERT INTO \"T_鍵\" VALUES ('001', 2, 0)");
    try {
        db.execute("INSERT INTO \"T_鍵\" VALUES ('001', 1, 3)");
        FAIL() << "duplicate key accepted";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.constraint());
        EXPECT_FALSE(e.tooLong());
        EXPECT_EQ(e.code(), SQLITE_CONSTRAINT_PRIMARYKEY);
    }
    try {
        db.execute("INSERT INTO \"T_鍵\" VALUES (NULL, 3, 3)");
        FAIL() << "Null key accepted";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), SQLITE_CONSTRAINT_NOTNULL);
    }
    // IF NOT EXISTS leaves the table and its rows alone.
    db.exec(createTableSql(table, true));
    EXPECT_EQ(std::get<std::int64_t>(*db.scalar("SELECT count(*) FROM \"T_鍵\"")), 2);
}

TEST_F(DbTest, ValuesRoundTripAndColumnsAreFoundByName) {
    db.exec("CREATE TABLE v (a, b, c, d)");
    const std::string tricky = "O'Neil\"; DROP TABLE v; --";
    db.execute("INSERT INTO v VALUES (?, ?, ?, ?)",
               {Value{std::int64_t{9007199254740993}}, Value{2.5}, Value{tricky}, Value{}});
    auto s = db.prepare("SELECT a AS Amount, b, c, d FROM v");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.columnIndex("AMOUNT"), 0);
    EXPECT_EQ(s.columnIndex("nope"), -1);
    EXPECT_EQ(std::get<std::int64_t>(s.value(0)), 9007199254740993);
    EXPECT_DOUBLE_EQ(std::get<double>(s.value(1)), 2.5);
    EXPECT_EQ(s.text(2), tricky);
    EXPECT_TRUE(s.isNull(3));
    EXPECT_EQ(s.text(3), "");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(s.value(3)));
    EXPECT_FALSE(s.step());

    // A statement is reused after reset with new bindings.
    auto count = db.prepare("SELECT count(*) FROM v WHERE c = ?");
    count.bind(1, tricky);
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.int64(0), 1);
    count.reset();
    count.bind(1, "other");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.int64(0), 0);
}

TEST_F(DbTest, QuotedIdentifiersSurviveQuotes) {
    EXPECT_EQ(quoteIdentifier("a\"b"), "\"a\"\"b\"");
    TableDef table{"名\"前", {{"列\"1", "TEXT", 2}}, {"列\"1"}};
    db.exec(createTableSql(table));
    db.execute("INSERT INTO " + quoteIdentifier(table.name) + " VALUES ('ab')");
    EXPECT_TRUE(db.tableExists("名\"前"));
    try {
        db.execute("INSERT INTO " + quoteIdentifier(table.name) + " VALUES ('abc')");
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ(e.column(), "列\"1");
    }
}

TEST_F(DbTest, PrepareRefusesSecondStatementAndBadSql) {
    EXPECT_THROW(db.prepare("SELECT 1; SELECT 2"), DbError);
    EXPECT_NO_THROW(db.prepare("SELECT 1;  "));
    EXPECT_THROW(db.prepare("SELEKT 1"), DbError);
    EXPECT_THROW(db.prepare(""), DbError);
    EXPECT_THROW(db.prepare("SELECT ?").bind(2, 1), DbError);
}

// ---------------------------------------------------------------- transactions

TEST_F(DbTest, TransactionRollsBackOnExceptionAndKeepsCommitted) {
    db.exec("CREATE TABLE t (x INTEGER)");
    try {
        Transaction tx(db);
        db.execute("INSERT INTO t VALUES (1)");
        db.execute("INSERT INTO t VALUES (2)");
        throw std::runtime_error("half-way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(std::get<std::int64_t>(*db.scalar("SELECT count(*) FROM t")), 0);

    {
        Transaction tx(db);
        db.execute("INSERT INTO t VALUES (3)");
        {
            // A failing inner unit rolls back only its own rows.
            Transaction inner(db);
            db.execute("INSERT INTO t VALUES (4)");
        }
        tx.commit();
    }
    auto reopened = Database::open(file);
    EXPECT_EQ(std::get<std::string>(*reopened.scalar("SELECT group_concat(x) FROM t")), "3");
}

TEST_F(DbTest, ConstraintFailureInsideTransactionRollsBackEverything) {
    db.exec(createTableSql(shortTable()));
    EXPECT_THROW(
        {
            Transaction tx(db);
            db.execute("INSERT INTO \"T_短い\" (\"コード\") VALUES ('1')");
            db.execute("INSERT INTO \"T_短い\" (\"コード\") VALUES ('12345')");
            tx.commit();
        },
        DbError);
    EXPECT_EQ(std::get<std::int64_t>(*db.scalar("SELECT count(*) FROM \"T_短い\"")), 0);
}

TEST_F(DbTest, WriterWaitsForAnotherConnectionWithinTheBusyTimeout) {
    db.exec("CREATE TABLE t (x INTEGER)");
    auto other = Database::open(file);

    auto holder = std::make_unique<Transaction>(db);
    db.execute("INSERT INTO t VALUES (1)");

    other.setBusyTimeout(0);
    try {
        other.execute("INSERT INTO t VALUES (2)");
        FAIL() << "write while another connection holds the lock";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.busy()) << e.what();
    }

    // With the normal timeout the second writer waits until the first commits.
    other.setBusyTimeout(10000);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        holder->commit();
    });
    EXPECT_NO_THROW(other.execute("INSERT INTO t VALUES (2)"));
    release.join();
    EXPECT_EQ(std::get<std::int64_t>(*db.scalar("SELECT count(*) FROM t")), 2);
}

// ---------------------------------------------------------------- files

TEST(DbFiles, OpenRefusesMissingAndForeignFiles) {
    TempHome home;
    auto missing = home / "none.MDB";
    try {
        Database::open(missing);
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ(e.code() & 0xff, SQLITE_CANTOPEN);
    }
    EXPECT_FALSE(std::filesystem::exists(missing));

    auto foreign = home / "foreign.MDB";
    test::writeFile(foreign, std::string(4096, '\x01'));
    try {
        Database::open(foreign);
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), SQLITE_NOTADB);
    }
}

TEST(DbFiles, RollbackJournalEvenForAFileLeftInWalMode) {
    TempHome home;
    auto file = home / "wal.MDB";
    {
        auto db = Database::open(file, Database::Mode::ReadWriteCreate);
        db.exec("PRAGMA journal_mode=WAL; CREATE TABLE t (x)");
    }
    auto db = Database::open(file);
    EXPECT_EQ(std::get<std::string>(*db.scalar("PRAGMA journal_mode")), "delete");
}

TEST(DbFiles, ReadOnlyRefusesWrites) {
    TempHome home;
    auto file = home / "ro.MDB";
    Database::open(file, Database::Mode::ReadWriteCreate).exec("CREATE TABLE t (x)");
    auto db = Database::open(file, Database::Mode::ReadOnly);
    EXPECT_TRUE(db.tableExists("t"));
    EXPECT_THROW(db.execute("INSERT INTO t VALUES (1)"), DbError);
}

TEST(DbFiles, AttachedTablesAnswerByPlainNameAndAreNeverDroppedAsWorkTables) {
    TempHome home;
    auto masterFile = home / "master.MDB";
    {
        auto master = Database::open(masterFile, Database::Mode::ReadWriteCreate);
        master.exec(createTableSql(shortTable()));
        master.execute("INSERT INTO \"T_短い\" (\"コード\", \"名前\") VALUES ('1', 'ｱｲ')");
    }
    auto work = Database::open(home / "work.MDB", Database::Mode::ReadWriteCreate);
    work.attach(masterFile, "master");
    EXPECT_TRUE(work.tableExists("T_短い"));
    EXPECT_TRUE(work.tableExists("t_短い", "master"));
    EXPECT_FALSE(work.tableExists("T_短い", "main"));
    EXPECT_FALSE(work.tableExists("T_短い", "nosuchschema"));
    EXPECT_EQ(std::get<std::string>(*work.scalar("SELECT \"名前\" FROM \"T_短い\"")), "ｱｲ");
    // Widths hold through the attachment too.
    EXPECT_THROW(work.execute("UPDATE \"T_短い\" SET \"名前\" = 'あいう'"), DbError);

    work.dropTableIfExists("T_短い");
    EXPECT_TRUE(work.tableExists("T_短い", "master"));

    work.detach("master");
    EXPECT_FALSE(work.tableExists("T_短い"));
}

TEST(DbFiles, AttachRefusesMissingOrForeignFileWithoutCreatingIt) {
    TempHome home;
    auto work = Database::open(home / "work.MDB", Database::Mode::ReadWriteCreate);
    EXPECT_THROW(work.attach(home / "none.MDB", "master"), DbError);
    EXPECT_FALSE(std::filesystem::exists(home / "none.MDB"));
    test::writeFile(home / "foreign.MDB", std::string(4096, 'x'));
    EXPECT_THROW(work.attach(home / "foreign.MDB", "master"), DbError);
    EXPECT_FALSE(work.schemaAttached("master"));
    // A file name with quotes is a bound value, never SQL.
    auto odd = home / "a'b\"c.MDB";
    Database::open(odd, Database::Mode::ReadWriteCreate).exec("CREATE TABLE z (x)");
    work.attach(odd, "master");
    EXPECT_TRUE(work.tableExists("z", "master"));
}

} // namespace
} // namespace tmv::db
