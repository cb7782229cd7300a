/*
 * Drives the Database layer against real SQLite files: field rules counted in CP932 bytes, keys
 * and values, nested transactions, locks between connections, and opening or attaching files. Most
 * tests create a table, write through one connection and then judge by what can be read back,
 * often from a second connection or a raw sqlite3 handle. Failures arrive as DbError, whose code,
 * column, width, text and detail are checked separately. A Transaction that is destroyed without
 * commit() rolls back, and many tests end a block for just that effect. Lock tests release the
 * lock from a helper thread and join it before using that connection again.
 */
#include "platform/db/Database.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

namespace tmv::db {
namespace {

using test::TempHome;

// Two text fields of 4 bytes, the first being the key, and an integer without a width. The
// Japanese names must be quoted in SQL.
TableDef shortTable() {
    return TableDef{"T_短い", {{"コード", "TEXT", 4}, {"名前", "TEXT", 4}, {"数", "INTEGER"}}, {"コード"}};
}

// The order of the members matters: file is built from home and db from file. Destruction runs the
// other way, so the connection closes before the temporary home goes.
class DbTest : public ::testing::Test {
protected:
    TempHome home;
    std::filesystem::path file = home / "TMV_TEST.MDB";
    Database db = Database::open(file, Database::Mode::ReadWriteCreate);
};

// ---------------------------------------------------------------- widths

struct WidthCase {
    // Tried against a field of 4 bytes; fits says whether the text must be accepted.
    const char* text;
    bool fits;
};

// Each text goes through an INSERT and then an UPDATE of the same row, as both ways of writing
// must apply the same rule. A text that does not fit must be refused by both.
TEST_F(DbTest, TextWidthsCountCp932BytesOnInsertAndUpdate) {
    createTable(db, shortTable());
    const WidthCase cases[] = {
        {"ABCD", true}, {"ABCDE", false},  // half-width letters: 1 byte each
        {"あい", true}, {"あいう", false}, // full-width: 2 bytes each
        {"ｱｲｳｴ", true}, {"ｱｲｳｴｵ", false},  // half-width kana: 1 byte each
        {"aあa", true}, {"aあaa", false},  // mixed
        {"", true},
    };
    // A new key for each case keeps the primary key out of the result. One digit is well within
    // the key's own 4 bytes.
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
            // The refused INSERT left no row. This one gives the UPDATE below something to act on,
            // without which it would match nothing and raise no error.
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
        // A refused UPDATE must leave the 'x' of the replacement row in place.
        EXPECT_EQ(std::get<std::string>(*stored), c.fits ? std::string(c.text) : std::string("x"));
        // The check reads the values; they are stored as the texts they were.
        EXPECT_EQ(std::get<std::string>(*db.scalar(
                      "SELECT typeof(\"名前\") || typeof(\"コード\") FROM \"T_短い\" WHERE \"コード\" = ?", {code})),
                  "texttext");
    }
}

// A file another tool made with UTF-16 texts: the rules count the same
// CP932 bytes there, for bound texts and for texts copied from its tables.
TEST(DbFiles, RulesCountCp932BytesInAFileOfUtf16Texts) {
    TempHome home;
    const auto file = home / "TMV_UTF16.MDB";
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, "PRAGMA encoding = 'UTF-16le'; CREATE TABLE other (k, x)", nullptr, nullptr,
                               nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    }
    Database db = Database::open(file);
    ASSERT_EQ(std::get<std::string>(*db.scalar("PRAGMA encoding")), "UTF-16le");
    createTable(db, shortTable());
    const WidthCase cases[] = {{"ABCD", true}, {"ABCDE", false}, {"あい", true}, {"あいう", false}, {"ｱｲｳｴ", true}};
    int key = 0;
    for (const auto& c : cases) {
        // Every text is tried twice: bound as a parameter, and moved by INSERT ... SELECT from a
        // table where it is already stored as UTF-16. For example "あい" takes 4 bytes in UTF-16 and
        // in CP932, but "ABCD" takes 8 in UTF-16 and still has to fit.
        for (const bool copied : {false, true}) {
            SCOPED_TRACE(std::string(c.text) + (copied ? " copied" : " bound"));
            const std::string k = std::to_string(++key);
            try {
                if (copied) {
                    // The source table has no rule, so even the texts that are too long get in
                    // here; the refusal has to come from the copy.
                    db.execute("INSERT INTO other (k, x) VALUES (?, ?)", {k, std::string(c.text)});
                    db.execute("INSERT INTO \"T_短い\" (\"コード\", \"名前\") SELECT k, x FROM other WHERE k = ?", {k});
                } else {
                    db.execute("INSERT INTO \"T_短い\" (\"コード\", \"名前\") VALUES (?, ?)", {k, std::string(c.text)});
                }
                EXPECT_TRUE(c.fits);
                EXPECT_EQ(std::get<std::string>(*db.scalar("SELECT \"名前\" FROM \"T_短い\" WHERE \"コード\" = ?", {k})),
                          c.text);
            } catch (const DbError& e) {
                EXPECT_FALSE(c.fits) << e.what();
                EXPECT_TRUE(e.tooLong());
            }
        }
    }
}

// Applying the rules again keeps the checks when nothing changed and follows
// a changed width; detaching and attaching again checks as before.
TEST_F(DbTest, ChecksFollowTheRulesWhenAppliedAgain) {
    createTable(db, shortTable());
    // True when the row went in, false when it was refused. A refusal for another reason than the
    // width also fails the test, so a duplicate key cannot pass for a working check.
    auto fits = [](Database& d, const char* code, const char* name) {
        try {
            d.execute("INSERT INTO \"T_短い\" (\"コード\", \"名前\") VALUES (?, ?)",
                      {std::string(code), std::string(name)});
            return true;
        } catch (const DbError& e) {
            EXPECT_TRUE(e.tooLong()) << e.what();
            return false;
        }
    };
    // Nothing has changed since createTable, and five letters must still be refused.
    db.applyFieldRules();
    EXPECT_FALSE(fits(db, "1", "ABCDE"));
    TableDef wider = shortTable();
    wider.columns[1].width = 6;
    // Writing the rules and applying them are two steps: the new width is stored first, then the
    // connection takes it up. The table itself is not altered; the limit moves from 4 to 6, so 6
    // letters pass and 7 do not.
    writeFieldRules(db, wider);
    db.applyFieldRules();
    EXPECT_TRUE(fits(db, "2", "ABCDEF"));
    EXPECT_FALSE(fits(db, "3", "ABCDEFG"));

    auto work = Database::open(home / "work.MDB", Database::Mode::ReadWriteCreate);
    // The second round attaches the same file again under the same name after a detach. The codes
    // 40 and 41 differ, so the row kept from the first round does not collide. Three full-width
    // letters are 6 bytes and fit, four are 8 and do not.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        work.attach(file, "master");
        work.applyFieldRules("master");
        EXPECT_TRUE(fits(work, ("4" + std::to_string(round)).c_str(), "あいう"));
        EXPECT_FALSE(fits(work, ("5" + std::to_string(round)).c_str(), "あいうえ"));
        work.detach("master");
    }
    // A table made again (its checks went with the old one) is checked again;
    // the rule of a field it no longer has is passed over.
    db.exec("DROP TABLE \"T_短い\"");
    // The new table has no "名前", although a rule for it is still stored. Applying the rules must
    // get past it and still check "コード" at 4 bytes.
    db.exec("CREATE TABLE \"T_短い\" (\"コード\" TEXT, \"数\" INTEGER)");
    db.applyFieldRules();
    EXPECT_THROW(db.execute("INSERT INTO \"T_短い\" (\"コード\") VALUES ('ABCDE')"), DbError);
    EXPECT_NO_THROW(db.execute("INSERT INTO \"T_短い\" (\"コード\") VALUES ('ABCD')"));
}

// The checks of a connection are made only when a statement first writes
// their schema, and a rollback that takes them does not let a later write
// through: neither a new statement nor one prepared before the rollback,
// after a transaction, a savepoint of a nested transaction or a plain
// ROLLBACK.
TEST_F(DbTest, ChecksAreMadeAtTheFirstWriteAndOutliveRollbacks) {
    createTable(db, shortTable());
    // The work below is done on connections opened afterwards, each of which starts without having
    // written anything.
    db.close();
    // The checks are entries of the temp schema, which belongs to one connection and is not part
    // of the file. Counting them there shows whether this connection has made its own yet.
    auto checks = [](Database& d) {
        return std::get<std::int64_t>(
            *d.scalar("SELECT count(*) FROM temp.sqlite_master WHERE name LIKE 'tmv_rule%'"));
    };
    // True for a refusal because of the width alone. A write that goes through and one that fails
    // for another reason both give false.
    auto refused = [](const std::function<void()>& write) {
        try {
            write();
            return false;
        } catch (const DbError& e) {
            return e.tooLong();
        }
    };
    // The name is fixed at five letters, one byte over, so each run of this statement must be
    // refused, whatever code is bound.
    const std::string insert = "INSERT INTO \"T_短い\" (\"コード\", \"名前\") VALUES (?, 'ABCDE')";

    // Opened, then attached: reading makes no checks, the first write does.
    Database own = Database::open(file);
    Database work = Database::open(home / "work.MDB", Database::Mode::ReadWriteCreate);
    work.attach(file, "master");
    // The same table is reached once as the main schema and once through the attachment.
    for (Database* d : {&own, &work}) {
        d->scalar("SELECT count(*) FROM \"T_短い\"");
        EXPECT_EQ(checks(*d), 0);
        EXPECT_TRUE(refused([&] { d->execute(insert, {std::string("1")}); }));
        // The refused INSERT leaves the checks behind, as they had to exist before it could be
        // refused.
        EXPECT_GT(checks(*d), 0);
    }

    struct Case {
        const char* name;
        std::function<void(Database&, Statement&)> roundTrip; // makes the checks, then rolls them back
    };
    const Case cases[] = {
        {"transaction",
         [&](Database& d, Statement& kept) {
             // No commit follows, so leaving the lambda rolls back. The statement in kept was
             // compiled before that and outlives it.
             Transaction t(d);
             kept = d.prepare(insert);
             d.execute("INSERT INTO \"T_短い\" (\"コード\", \"名前\") VALUES ('a', 'AB')");
         }},
        {"savepoint of a nested transaction",
         [&](Database& d, Statement& kept) {
             // Just the inner unit is rolled back. The outer transaction is still open, and a
             // write inside it must be refused as well before it commits.
             Transaction outer(d);
             {
                 Transaction inner(d);
                 kept = d.prepare(insert);
             }
             EXPECT_TRUE(refused([&] { d.execute(insert, {std::string("2")}); }));
             outer.commit();
         }},
        {"plain rollback",
         [&](Database& d, Statement& kept) {
             // BEGIN and ROLLBACK are plain SQL here, with no Transaction object to tell that the
             // checks may be gone.
             d.exec("BEGIN");
             kept = d.prepare(insert);
             d.exec("ROLLBACK");
         }},
        {"several statements in one",
         [&](Database& d, Statement& kept) {
             // BEGIN takes effect, the INSERT is refused and COMMIT is not reached. The
             // transaction therefore stays open, and the ROLLBACK below has to end it.
             EXPECT_TRUE(refused([&] {
                 d.exec("BEGIN; INSERT INTO \"T_短い\" (\"コード\", \"名前\") VALUES ('b', 'ABCDE'); COMMIT");
             }));
             kept = d.prepare(insert);
             d.exec("ROLLBACK");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Database d = Database::open(file);
        // A placeholder that the round trip replaces. Declared after d, it is destroyed first,
        // while its connection is still open.
        Statement kept = d.prepare("SELECT 1");
        c.roundTrip(d, kept);
        kept.bind(1, std::string("4"));
        // The older statement goes first, since it must not depend on a newer one having brought
        // the checks back.
        EXPECT_TRUE(refused([&] { kept.run(); }));
        EXPECT_TRUE(refused([&] { d.execute(insert, {std::string("3")}); }));
        // Looks at the outcome as well as the errors: no row with the long name may be left by any
        // of the attempts.
        EXPECT_FALSE(d.scalar("SELECT 1 FROM \"T_短い\" WHERE \"名前\" = 'ABCDE'"));
    }
}

TEST_F(DbTest, RulesHoldOnEveryConnectionAndNullStaysNull) {
    createTable(db, shortTable());
    db.execute("INSERT INTO \"T_短い\" (\"コード\", \"名前\") VALUES ('1', NULL)");
    auto second = Database::open(file);
    EXPECT_THROW(second.execute("INSERT INTO \"T_短い\" (\"コード\", \"名前\") VALUES ('2', 'ABCDE')"),
                 DbError);
    // The row still has a Null name. Changing another field must not trip over it.
    EXPECT_NO_THROW(second.execute("UPDATE \"T_短い\" SET \"数\" = 5"));
}

// Text that code page 932 cannot hold never reaches a field, whatever its
// width, and the refusal names the field by its label and the character.
TEST_F(DbTest, TextThatCp932CannotHoldIsRefusedByItsLabel) {
    // Memo has width 0, which sets no limit: it takes the two bytes of 'あ' just below. The
    // characters are still checked. Code has no label, while the other two have labels that differ
    // from their column names.
    TableDef table{"T_名簿",
                   {{"Code", "TEXT", 4},
                    {"Kana", "TEXT", 32, false, "お名前（カナ）"},
                    {"Memo", "TEXT", 0, false, "メモ"}},
                   {"Code"}};
    createTable(db, table);
    db.execute("INSERT INTO \"T_名簿\" VALUES ('1', 'ヤマダ', 'あ')");
    // Kana missing from the code page, alone and after text that is valid, and a character of four
    // UTF-8 bytes. A check that stops at the first good characters would miss the second.
    const char* bad[] = {"ヷ", "ヤマダ　ヸ", "\xF0\x9F\x98\x80", "ㇰ"};
    for (const char* text : bad) {
        for (const char* field : {"Kana", "Memo"}) {
            SCOPED_TRACE(std::string(text) + " in " + field);
            try {
                db.execute(std::string("UPDATE \"T_名簿\" SET ") + field + " = ?", {std::string(text)});
                ADD_FAILURE() << "stored";
            } catch (const DbError& e) {
                EXPECT_TRUE(e.constraint());
                EXPECT_EQ(e.fieldFault(), DbError::FieldFault::NotCp932);
                const std::string label = std::string(field) == "Kana" ? "お名前（カナ）" : "メモ";
                EXPECT_EQ(e.column(), label);
                EXPECT_NE(std::string(e.what()).find("「" + label + "」"), std::string::npos) << e.what();
                // The label takes the place of the column name in the message; the name itself
                // must not show.
                EXPECT_EQ(std::string(e.what()).find(field), std::string::npos) << e.what();
            }
        }
    }
    try {
        // 17 half-width letters and 10 full-width ones make 17 + 20 = 37 bytes, but only 27
        // characters. Counting characters would let the text into the 32.
        db.execute("INSERT INTO \"T_名簿\" VALUES ('2', ?, '')",
                   {std::string(17, 'x') + "あいうえおかきくけこ"});
        ADD_FAILURE() << "37 bytes stored in 32";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.tooLong());
        EXPECT_EQ(std::string(e.what()), "「お名前（カナ）」が長すぎます（32バイトまで）");
    }
    // One row is all there is, with its first values: none of the refused writes changed or added
    // anything.
    EXPECT_EQ(std::get<std::string>(*db.scalar("SELECT Kana || Memo FROM \"T_名簿\"")), "ヤマダあ");
}

// A wide table: every field is checked, the last ones of a long row too.
TEST_F(DbTest, EveryFieldOfAWideTableIsChecked) {
    // F1 is the key, and each of the 95 columns holds 2 bytes and has a numbered label, so an
    // error tells exactly which field was caught.
    TableDef wide{"T_広い", {}, {"F1"}};
    for (int i = 1; i <= 95; ++i)
        wide.columns.push_back({"F" + std::to_string(i), "TEXT", 2, false, "項目" + std::to_string(i)});
    createTable(db, wide);
    db.execute("INSERT INTO \"T_広い\" (F1, F95) VALUES ('1', 'ab')");
    // Samples from the start, from both sides of 40 and of 80, and the last column. F1 is left out
    // because the INSERT below names it already.
    for (int i : {2, 40, 41, 80, 81, 95}) {
        const std::string field = "F" + std::to_string(i);
        try {
            // Without a WHERE the statement touches the single row stored above. If no row
            // matched, nothing would be checked.
            db.execute("UPDATE \"T_広い\" SET " + field + " = 'abc'");
            ADD_FAILURE() << field << " took 3 bytes";
        } catch (const DbError& e) {
            EXPECT_EQ(e.column(), "項目" + std::to_string(i));
        }
        EXPECT_THROW(db.execute("INSERT INTO \"T_広い\" (F1, " + field + ") VALUES ('x', 'ヷ')"), DbError) << field;
    }
}

// The file holds no function of the suite: a standard connection without the
// suite's functions reads, writes and checks it.
TEST_F(DbTest, SchemaNeedsNoFunctionOfTheSuite) {
    createTable(db, shortTable());
    db.execute("INSERT INTO \"T_短い\" (\"コード\", \"名前\") VALUES ('1', 'ｱｲ')");
    sqlite3* plain = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &plain, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* error = nullptr;
    std::string result;
    // If a trigger or constraint in the file called a function this connection lacks, SQLite would
    // refuse to compile the UPDATE or INSERT. Those two return no rows, so the callback collects
    // just the answer of integrity_check, a single "ok" for a sound file.
    const int rc = sqlite3_exec(
        plain,
        "PRAGMA integrity_check; UPDATE \"T_短い\" SET \"名前\" = 'ｶｷ'; INSERT INTO \"T_短い\" (\"コード\") "
        "VALUES ('2')",
        [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) += values[0] ? values[0] : "";
            return 0;
        },
        &result, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(plain);
    EXPECT_EQ(result, "ok");
    EXPECT_FALSE(db.scalar("SELECT 1 FROM sqlite_master WHERE sql LIKE '%tmv%'"));
}

// ---------------------------------------------------------------- keys and values

TEST_F(DbTest, PrimaryKeyIsNamedFrmkeyAndRefusesDuplicatesAndNull) {
    // A key of two columns: '001' may occur twice as long as the second number differs.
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
        // The extended result code tells a duplicate key from other broken constraints, which
        // share the same primary code.
        EXPECT_EQ(e.code(), SQLITE_CONSTRAINT_PRIMARYKEY);
    }
    try {
        // SQLite accepts Null in a primary key of an ordinary table unless the column is declared
        // NOT NULL or is the integer row id. The generated SQL therefore has to say so itself.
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
    // The integer is 2^53 + 1, which a double cannot hold: passing through one would give
    // 9007199254740992. The columns have no type, so SQLite converts nothing on storing.
    db.execute("INSERT INTO v VALUES (?, ?, ?, ?)",
               {Value{std::int64_t{9007199254740993}}, Value{2.5}, Value{tricky}, Value{}});
    auto s = db.prepare("SELECT a AS Amount, b, c, d FROM v");
    ASSERT_TRUE(s.step());
    // The alias is the name that counts, and upper or lower case makes no difference. An unknown
    // name gives -1 rather than an error.
    EXPECT_EQ(s.columnIndex("AMOUNT"), 0);
    EXPECT_EQ(s.columnIndex("nope"), -1);
    EXPECT_EQ(std::get<std::int64_t>(s.value(0)), 9007199254740993);
    EXPECT_DOUBLE_EQ(std::get<double>(s.value(1)), 2.5);
    EXPECT_EQ(s.text(2), tricky);
    EXPECT_TRUE(s.isNull(3));
    // As text, Null and an empty string look the same. A caller that must tell them apart has to
    // ask isNull() or value().
    EXPECT_EQ(s.text(3), "");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(s.value(3)));
    EXPECT_FALSE(s.step());

    // A statement is reused after reset with new bindings.
    auto count = db.prepare("SELECT count(*) FROM v WHERE c = ?");
    count.bind(1, tricky);
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.int64(0), 1);
    // SQLite refuses to bind to a statement that has been stepped and not reset, so this comes
    // before the new value.
    count.reset();
    count.bind(1, "other");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.int64(0), 0);
}

TEST_F(DbTest, QuotedIdentifiersSurviveQuotes) {
    // A quote inside a name is doubled and the whole is quoted: a"b becomes "a""b".
    EXPECT_EQ(quoteIdentifier("a\"b"), "\"a\"\"b\"");
    // The table and column names hold a double quote, which ends an identifier, and the label a
    // single quote, which ends an SQL string. Rules built from any of them must stay valid SQL.
    TableDef table{"名\"前", {{"列\"1", "TEXT", 2, false, "ラベル'1"}}, {"列\"1"}};
    createTable(db, table);
    db.execute("INSERT INTO " + quoteIdentifier(table.name) + " VALUES ('ab')");
    EXPECT_TRUE(db.tableExists("名\"前"));
    try {
        db.execute("INSERT INTO " + quoteIdentifier(table.name) + " VALUES ('abc')");
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ(e.column(), "ラベル'1");
    }
}

TEST_F(DbTest, PrepareRefusesSecondStatementAndBadSql) {
    EXPECT_THROW(db.prepare("SELECT 1; SELECT 2"), DbError);
    EXPECT_NO_THROW(db.prepare("SELECT 1;  "));
    EXPECT_THROW(db.prepare("SELEKT 1"), DbError);
    // SQLite compiles empty text without an error and returns no statement, so the refusal has to
    // come from prepare() itself.
    EXPECT_THROW(db.prepare(""), DbError);
    // The statement has one parameter, and parameters count from 1, so 2 is out of range.
    EXPECT_THROW(db.prepare("SELECT ?").bind(2, 1), DbError);
}

// ---------------------------------------------------------------- transactions

TEST_F(DbTest, TransactionRollsBackOnExceptionAndKeepsCommitted) {
    db.exec("CREATE TABLE t (x INTEGER)");
    try {
        // The exception leaves the block before any commit, and the destructor on the way out
        // takes both rows back.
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
            // The inner unit ends without commit(), which must undo row 4 but leave row 3 and the
            // outer transaction alone.
            db.execute("INSERT INTO t VALUES (4)");
        }
        tx.commit();
    }
    // A second connection sees what reached the file, not what the first one holds in memory.
    auto reopened = Database::open(file);
    EXPECT_EQ(std::get<std::string>(*reopened.scalar("SELECT group_concat(x) FROM t")), "3");
}

TEST_F(DbTest, ConstraintFailureInsideTransactionRollsBackEverything) {
    createTable(db, shortTable());
    // The second code has 5 bytes. Its refusal skips the commit, so the valid first row has to
    // disappear too.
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

    // Held by pointer, so that its lifetime is not tied to a block while another thread commits
    // it.
    auto holder = std::make_unique<Transaction>(db);
    db.execute("INSERT INTO t VALUES (1)");

    // With no waiting time the lock shows at once as a busy error.
    other.setBusyTimeout(0);
    try {
        other.execute("INSERT INTO t VALUES (2)");
        FAIL() << "write while another connection holds the lock";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.busy()) << e.what();
    }

    // With the normal timeout the second writer waits until the first commits.
    other.setBusyTimeout(10000);
    // From here until join() the connection db belongs to this thread, while the main thread works
    // on other. The count is read after the join for that reason.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        holder->commit();
    });
    EXPECT_NO_THROW(other.execute("INSERT INTO t VALUES (2)"));
    release.join();
    EXPECT_EQ(std::get<std::int64_t>(*db.scalar("SELECT count(*) FROM t")), 2);
}

// A transaction of a work database takes no write lock on the attached
// master: another connection saves into the master meanwhile without
// waiting. Once the transaction has read the master, a save waits for its
// end (the reading lock) within the busy timeout instead of failing.
TEST(DbLocks, WorkTransactionLeavesTheAttachedMasterFreeForOtherWriters) {
    TempHome home;
    auto masterFile = home / "master.MDB";
    auto master = Database::open(masterFile, Database::Mode::ReadWriteCreate);
    master.exec("CREATE TABLE m (x INTEGER)");
    auto work = Database::open(home / "work.MDB", Database::Mode::ReadWriteCreate);
    work.attach(masterFile, "master");
    // The next save into the master would fail at once if the work transaction had locked it, so
    // its success is the proof.
    master.setBusyTimeout(0);

    auto tx = std::make_unique<Transaction>(work);
    work.exec("CREATE TABLE main.w (x INTEGER)");
    EXPECT_NO_THROW(master.execute("INSERT INTO m VALUES (1)"));

    // Reading m takes a shared lock on the master that lasts until the transaction ends. A writer
    // there can prepare its change but cannot finish it before that.
    work.execute("INSERT INTO main.w SELECT x FROM m");
    master.setBusyTimeout(10000);
    std::thread commit([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        tx->commit();
    });
    EXPECT_NO_THROW(master.execute("INSERT INTO m VALUES (2)"));
    commit.join();
    // The copy ran when m held just the value 1; the 2 was saved after it.
    EXPECT_EQ(std::get<std::int64_t>(*work.scalar("SELECT count(*) FROM main.w")), 1);

    // A work transaction that writes the master still does so as one unit.
    {
        // Left without commit, this must undo the rows in both files: the master keeps 1 and 2,
        // the work table its single row.
        Transaction both(work);
        work.execute("INSERT INTO main.w VALUES (3)");
        work.execute("INSERT INTO m VALUES (4)");
    }
    EXPECT_EQ(std::get<std::int64_t>(*master.scalar("SELECT count(*) FROM m")), 2);
    EXPECT_EQ(std::get<std::int64_t>(*work.scalar("SELECT count(*) FROM main.w")), 1);
}

// The write lock of a work database is taken without writing it: a
// transaction that changes nothing leaves the file as it was, while another
// writer of the same file still waits for it. A database that cannot be
// written fails at once.
TEST(DbLocks, WorkTransactionLocksTheOwnFileWithoutWritingIt) {
    // The dropped table leaves a file that has pages but no tables, so taking the lock cannot rely
    // on finding one.
    const struct {
        const char* name;
        const char* schema;
    } cases[] = {
        {"with a table", "CREATE TABLE w (x INTEGER); INSERT INTO w VALUES (1)"},
        {"without tables, with a free page", "CREATE TABLE w (x INTEGER); DROP TABLE w"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const auto masterFile = home / "master.MDB";
        const auto workFile = home / "work.MDB";
        Database::open(masterFile, Database::Mode::ReadWriteCreate).exec("CREATE TABLE m (x INTEGER)");
        Database::open(workFile, Database::Mode::ReadWriteCreate).exec(c.schema);
        // The whole file is kept as bytes. Comparing rows would not show a rewritten header or
        // page.
        const std::string before = test::readFile(workFile);
        auto work = Database::open(workFile);
        work.attach(masterFile, "master");
        auto other = Database::open(workFile);
        other.setBusyTimeout(0);
        {
            Transaction tx(work);
            // A transaction that has done nothing yet must already keep the other writer out.
            EXPECT_THROW(other.exec("CREATE TABLE o (x INTEGER)"), DbError);
            tx.commit();
        }
        EXPECT_EQ(test::readFile(workFile), before);
        EXPECT_FALSE(std::filesystem::exists(home / "work.MDB-journal"));
        EXPECT_NO_THROW(other.exec("CREATE TABLE o (x INTEGER)"));

        // Held by another writer, the lock is waited for, not refused.
        other.exec("BEGIN IMMEDIATE");
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            other.exec("COMMIT");
        });
        EXPECT_NO_THROW({
            Transaction waited(work);
            work.exec("CREATE TABLE main.n (x INTEGER)");
            waited.commit();
        });
        release.join();

        auto readOnly = Database::open(workFile, Database::Mode::ReadOnly);
        readOnly.attach(masterFile, "master");
        // The constructor itself must throw, and the line below checks that no half-begun
        // transaction stays open on the connection.
        EXPECT_THROW(Transaction{readOnly}, DbError);
        EXPECT_FALSE(readOnly.inTransaction());
    }
}

// Filled by the observer through its context pointer: the number of calls and the largest waiting
// time reported, in milliseconds.
struct Waits {
    int calls = 0;
    int longest = 0;
};

// A writer that meets a locked database waits up to its timeout, telling the
// observer while it waits, then fails with a Japanese message.
TEST_F(DbTest, BusyWaitIsObservedAndEndsInJapanese) {
    db.exec("CREATE TABLE t (x INTEGER)");
    auto other = Database::open(file);
    Transaction holder(db);
    db.execute("INSERT INTO t VALUES (1)");

    Waits waits;
    // The observer is a plain function without captures, so waits reaches it by address. The
    // former observer is kept and put back once the wait is over, as the slot must not point to
    // waits after this test ends.
    const BusyObserverSlot before = setBusyObserver({[](void* context, int waited) {
                                                         auto* w = static_cast<Waits*>(context);
                                                         ++w->calls;
                                                         w->longest = std::max(w->longest, waited);
                                                     },
                                                     &waits});
    other.setBusyTimeout(400);
    const auto start = std::chrono::steady_clock::now();
    try {
        other.execute("INSERT INTO t VALUES (2)");
        ADD_FAILURE() << "written past the lock";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.busy());
        const std::string what = e.what();
        EXPECT_NE(what.find("使用中"), std::string::npos) << what;
        // Neither SQLite's own wording nor the statement may show in the message.
        EXPECT_EQ(what.find("locked"), std::string::npos) << what;
        EXPECT_EQ(what.find("INSERT"), std::string::npos) << what;
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    setBusyObserver(before);
    // 20 ms less than the timeout, to allow for the coarseness of sleeps and clocks. The observer
    // must have been called several times and have seen at least half of the wait.
    EXPECT_GE(waited, std::chrono::milliseconds(380));
    EXPECT_GT(waits.calls, 2);
    EXPECT_GE(waits.longest, 200);
}

// ---------------------------------------------------------------- files

TEST(DbFiles, OpenRefusesMissingAndForeignFiles) {
    TempHome home;
    auto missing = home / "none.MDB";
    try {
        Database::open(missing);
        FAIL();
    } catch (const DbError& e) {
        // The low byte of an extended code is the primary one, so any variant of "cannot open"
        // will do.
        EXPECT_EQ(e.code() & 0xff, SQLITE_CANTOPEN);
    }
    EXPECT_FALSE(std::filesystem::exists(missing));

    auto foreign = home / "foreign.MDB";
    // SQLite opens a file without reading it, so a wrong header would show up at the first
    // statement. open() must find it out already.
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
        // WAL mode is recorded in the file and outlasts the connection, so the next open has to
        // change it back.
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
        createTable(master, shortTable());
        master.execute("INSERT INTO \"T_短い\" (\"コード\", \"名前\") VALUES ('1', 'ｱｲ')");
    }
    auto work = Database::open(home / "work.MDB", Database::Mode::ReadWriteCreate);
    work.attach(masterFile, "master");
    EXPECT_TRUE(work.tableExists("T_短い"));
    // The lower-case t is on purpose: table names are compared without regard to the case of ASCII
    // letters.
    EXPECT_TRUE(work.tableExists("t_短い", "master"));
    EXPECT_FALSE(work.tableExists("T_短い", "main"));
    // A schema that is not attached means "no such table", not an error.
    EXPECT_FALSE(work.tableExists("T_短い", "nosuchschema"));
    EXPECT_EQ(std::get<std::string>(*work.scalar("SELECT \"名前\" FROM \"T_短い\"")), "ｱｲ");
    // Widths hold through the attachment too.
    EXPECT_THROW(work.execute("UPDATE \"T_短い\" SET \"名前\" = 'あいう'"), DbError);
    // The value comes from a SELECT and not from a parameter, and its character is outside the
    // code page.
    EXPECT_THROW(work.execute("INSERT INTO \"T_短い\" (\"コード\", \"名前\") SELECT '9', 'ヷ'"), DbError);

    // SQLite finds an unqualified name in attached schemas too, so a plain DROP TABLE would hit
    // the master's table. The function must keep to the work database.
    work.dropTableIfExists("T_短い");
    EXPECT_TRUE(work.tableExists("T_短い", "master"));

    work.detach("master");
    EXPECT_FALSE(work.tableExists("T_短い"));
}

TEST(DbFiles, AttachRefusesMissingOrForeignFileWithoutCreatingIt) {
    TempHome home;
    auto work = Database::open(home / "work.MDB", Database::Mode::ReadWriteCreate);
    // By itself ATTACH would create the missing file on a connection that may create files. The
    // refusal therefore has to be joined by the file's absence.
    EXPECT_THROW(work.attach(home / "none.MDB", "master"), DbError);
    EXPECT_FALSE(std::filesystem::exists(home / "none.MDB"));
    test::writeFile(home / "foreign.MDB", std::string(4096, 'x'));
    EXPECT_THROW(work.attach(home / "foreign.MDB", "master"), DbError);
    // A foreign file can be noticed after ATTACH has succeeded. The name must be free again then,
    // or the attach below would fail.
    EXPECT_FALSE(work.schemaAttached("master"));
    // A file name with quotes is a bound value, never SQL.
    auto odd = home / "a'b\"c.MDB";
    Database::open(odd, Database::Mode::ReadWriteCreate).exec("CREATE TABLE z (x)");
    work.attach(odd, "master");
    EXPECT_TRUE(work.tableExists("z", "master"));
}

// What a message box may show of a database failure: Japanese only. SQLite's
// English text and the statement stay in detail(). The first case is a
// program writing to a master that a restore on another PC moved away.
TEST(DbFiles, FailuresSpeakJapaneseAndKeepSqlitesTextAsDetail) {
    TempHome home;
    const auto file = home / "t.MDB";
    Database::open(file, Database::Mode::ReadWriteCreate).exec("CREATE TABLE t (k TEXT PRIMARY KEY, v TEXT)");
    struct Case {
        const char* name;
        std::function<void()> fail;
        int primary;           // SQLite's primary result code
        const char* statement; // found in detail(); "" = any detail
    };
    // The three connections are opened before any case runs, because the first case swaps the file
    // under them.
    auto moved = Database::open(file);
    auto readOnly = Database::open(file, Database::Mode::ReadOnly);
    auto plain = Database::open(file);
    // This row is what the "duplicate key" case collides with.
    plain.execute("INSERT INTO t VALUES ('1', 'a')");
    const Case cases[] = {
        {"database moved away under the connection",
         [&] {
             // The open connection stays with the renamed file, while the path now leads to a
             // copy. Writing on would save into a file nobody opens by that name, and SQLite
             // reports this as read-only.
             std::filesystem::rename(file, home / "old.MDB");
             std::filesystem::copy_file(home / "old.MDB", file);
             moved.execute("INSERT INTO t VALUES ('2', 'b')");
         },
         SQLITE_READONLY, "INSERT INTO t"},
        {"read-only connection", [&] { readOnly.execute("INSERT INTO t VALUES ('3', 'c')"); },
         SQLITE_READONLY, "INSERT INTO t"},
        {"duplicate key", [&] { plain.execute("INSERT INTO t VALUES ('1', 'd')"); }, SQLITE_CONSTRAINT,
         "INSERT INTO t"},
        {"missing table", [&] { plain.execute("INSERT INTO none VALUES (1)"); }, SQLITE_ERROR,
         "INSERT INTO none"},
        {"not a database",
         [&] {
             test::writeFile(home / "text.MDB", std::string(4096, 'x'));
             Database::open(home / "text.MDB");
         },
         SQLITE_NOTADB, ""},
        {"attach of a missing file", [&] { plain.attach(home / "none.MDB", "master"); }, SQLITE_CANTOPEN, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.fail();
            ADD_FAILURE() << "no failure";
        } catch (const DbError& e) {
            const std::string what = e.what();
            EXPECT_EQ(e.code() & 0xff, c.primary) << e.detail();
            EXPECT_FALSE(what.empty());
            // No ASCII letter may appear. The cast is needed because isalpha() is undefined for
            // negative values, which the bytes of Japanese UTF-8 text become where char is signed.
            EXPECT_TRUE(std::none_of(what.begin(), what.end(), [](char ch) {
                return std::isalpha(static_cast<unsigned char>(ch));
            })) << what;
            EXPECT_FALSE(e.detail().empty());
            EXPECT_NE(e.detail().find(c.statement), std::string::npos) << e.detail();
        }
    }
}

} // namespace
} // namespace tmv::db
