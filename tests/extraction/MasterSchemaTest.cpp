/*
 * Builds the master database in a temporary directory and compares what SQLite reports with a
 * column layout and a schema text that are kept apart from the module's own definitions. The
 * fixture only opens an empty database, so a test first calls createMasterSchema, or
 * makeEarlierMaster for the form that the upgrade starts from. Layout strings are parsed into
 * columns, and these drive both the structural comparison and the generated inserts and updates
 * that fill a field exactly or exceed it by one byte. The later tests run the sqlite3 command on
 * the same file, which shows whether the schema works without functions registered by the
 * application.
 */
#include "extraction/MasterSchema.h"

#include "tests/extraction/ExtractFixture.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <map>
#include <sstream>

namespace tmv::extraction {
namespace {

using db::Database;
using db::DbError;
using db::Value;

// The layout of every master table, written out independently of the module:
// "column:width" for text (width 0 = long memo), "column:I" for integers, a
// leading "*" marks the key columns.
const std::map<std::string, std::string> kExpectedLayout = {
    {"M1_お客様マスタ",
     "*M1KaiBan:7 M1CtlYMD:8 M1CtlHMS:6 M1Ct2YMD:8 M1Ct2HMS:6 M1KhSraB:8 M1MisBan:4 M1KikBan:2 "
     "M1KhNamH:32 M1KhNamZ:32 M1KhSeib:1 M1KhBart:8 M1KhNenS:2 M1KhZIPC:7 M1KhADD1:40 M1KhADD2:40 "
     "M1KhADD3:40 M1KhTEL1:14 M1KhTEL2:14 M1KhMemo:60 M1EmaOsr:1 M1EmaAdr:64 M1DmmOsr:1 M1SakEka:I "
     "M1SakSfb:8 M1SakDmk:I M1SakDmH:8 M1SakRgk:I M1SakRik:I M1SakHby:8 M1SakHbh:6 M1SakGak:I "
     "M1SakRak:1 M1SakPoG:I M1SakPoL:I M1SakPoZ:I M1SakPoK:I M1EmaSbt:1 M1BunJh1:20 M1BunJC1:2 "
     "M1BunJh2:20 M1BunJC2:2 M1BunJh3:20 M1BunJC3:2 M1BunJh4:20 M1BunJC4:2"},
    {"M3_店番マスタ",
     "*M3ShpCod:4 M3ShpNam:40 M3ShpZip:7 M3ShpAd1:40 M3ShpAd2:40 M3ShpAd3:40 M3ShpDw1:14 M3ShpDw2:14 "
     "M3ShpMem:96 M3EmaSMP:32 M3EmaPOP:32 M3EmaAdr:32 M3EmaPsw:32 M3EmaSym:0 M3SMTP2008:1 M3PORT2008:4"},
    {"M4_ＤＭマスタ",
     "*M4DmmBan:5 M4KihYot:8 M4KihMem:96 M4TyuYts:I M4TyuOvf:1 M4PrnYMD:8 M4PrnHMS:6 M4PrnKaz:I"},
    {"M5_発番マスタ", "*M5HatKey:5 M5HatBan:I"},
    {"M6_メールマスタ",
     "*M6EmlBan:5 M6KihYot:8 M6KihMem:96 M6HbnFnm:196 M6TyuYts:I M6TyuOvf:1 M6PrnYMD:8 M6PrnHMS:6 "
     "M6PrnKaz:I"},
    {"MB_お客様ＤＭ履歴", "*MBDmmBan:5 *MBKaiBan:7 MBPrnYMD:8 MBPrnHMS:6"},
    {"MC_お客様メール履歴", "*MCEmlBan:5 *MCKaiBan:7 MCPrnYMD:8 MCPrnHMS:6"},
    {"L1_メールエラー", "*L1ErrMad:64 L1EmaDma:32 L1StaTus:1 L1DatSak:8 L1DatUpd:8 L1EmaAdr:64"},
};

// Integers and long memos both keep width 0, so the integer flag has to be looked at before a
// width of 0 can be read as "no limit".
struct ExpectedColumn {
    std::string name;
    bool integer = false;
    int width = 0;
    bool key = false;
};

// Splits on blanks and keeps the order, since the tests compare position by position:
// "*M1KaiBan:7" becomes name M1KaiBan, width 7, key; "M1SakEka:I" becomes an integer with width 0.
std::vector<ExpectedColumn> expectedColumns(const std::string& layout) {
    std::vector<ExpectedColumn> columns;
    std::istringstream in(layout);
    std::string item;
    while (in >> item) {
        ExpectedColumn c;
        // The mark goes before the name is cut out, otherwise the star would become part of the
        // column name.
        if (item[0] == '*') {
            c.key = true;
            item.erase(0, 1);
        }
        // An item without a colon does not pass silently: npos + 1 wraps to 0, the whole item is
        // taken as the type, and stoi throws on its leading letter.
        auto colon = item.find(':');
        c.name = item.substr(0, colon);
        std::string type = item.substr(colon + 1);
        if (type == "I")
            c.integer = true;
        else
            c.width = std::stoi(type);
        columns.push_back(c);
    }
    return columns;
}

// A text of exactly `bytes` CP932 bytes: full-width characters, and one
// half-width kana when the width is odd.
std::string textOfWidth(int bytes) {
    std::string s;
    // Width 7 gives three kanji and one kana: 3 x 2 + 1 = 7 CP932 bytes, yet 12 bytes in UTF-8 and
    // only 4 characters. A rule counting either of those instead would be caught by the width
    // test.
    for (int i = 0; i < bytes / 2; ++i)
        s += "漢";
    if (bytes % 2)
        s += "ｱ";
    return s;
}

// The database path is built from home, so home must stay declared first. Destruction runs in
// reverse, which ends the connection before home goes.
class MasterSchemaTest : public ::testing::Test {
protected:
    tmv::test::TempHome home;
    Database db = Database::open(home / "TMV_MST.MDB", Database::Mode::ReadWriteCreate);
};

TEST_F(MasterSchemaTest, DatabaseHoldsEveryTableWithTheGivenColumnsInOrder) {
    createMasterSchema(db);
    // The equal count catches a table that the module has and the layout lacks; the look-up of
    // each name below catches the opposite.
    ASSERT_EQ(masterTables().size(), kExpectedLayout.size());
    for (const auto& [table, layout] : kExpectedLayout) {
        SCOPED_TRACE(table);
        ASSERT_NE(findMasterTable(table), nullptr);
        auto expected = expectedColumns(layout);
        auto info = db.prepare("SELECT name, type, pk FROM pragma_table_info(?) ORDER BY cid");
        info.bind(1, table);
        std::size_t i = 0;
        while (info.step()) {
            // Stops the test before expected[i] is read past its end.
            ASSERT_LT(i, expected.size()) << "extra column " << info.text(0);
            EXPECT_EQ(info.text(0), expected[i].name);
            EXPECT_EQ(info.text(1), expected[i].integer ? "INTEGER" : "TEXT") << expected[i].name;
            // pk is 0 outside the key and otherwise the 1-based place within it, so MBKaiBan
            // reports 2. Only membership is compared here; the order inside the key shows in the
            // stored schema text.
            EXPECT_EQ(info.int64(2) != 0, expected[i].key) << expected[i].name;
            // SQLite knows these columns just as TEXT, so the width has to come from the module's
            // own definition.
            const auto* def = findMasterTable(table)->column(expected[i].name);
            ASSERT_NE(def, nullptr);
            EXPECT_EQ(def->width, expected[i].width) << expected[i].name;
            ++i;
        }
        // The loop also ends early when trailing columns are absent; this count makes that a
        // failure.
        EXPECT_EQ(i, expected.size());
        // The key is the one named FRMKEY.
        auto sql = db.scalar("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?", {table});
        // Must be an ASSERT, because the next line dereferences the result.
        ASSERT_TRUE(sql);
        EXPECT_NE(std::get<std::string>(*sql).find("CONSTRAINT \"FRMKEY\" PRIMARY KEY"), std::string::npos);
    }
}

// The schema as the sqlite3 tool and files on disk see it: every table,
// index and field rule (with its label) to the letter, as the master of the
// first release was made. A change of a table's text, a column's order, width
// or label, or an index shows here.
TEST_F(MasterSchemaTest, SchemaTextAndFieldRulesStayAsStored) {
    createMasterSchema(db);
    std::string made;
    // Sorted by type and name, so that creating the objects in another order does not change the
    // text.
    auto objects = db.prepare("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
    while (objects.step())
        made += objects.text(0) + " " + objects.text(1) + " ON " + objects.text(2) + ": " + objects.text(3) + "\n";
    auto rules = db.prepare(
        "SELECT TableName, RuleNo, FieldName, Width, Label FROM MS_FieldRules ORDER BY TableName, RuleNo");
    while (rules.step())
        made += "rule " + rules.text(0) + " " + rules.text(1) + " " + rules.text(2) + " " + rules.text(3) + " " +
                rules.text(4) + "\n";
    made += "user_version " + std::to_string(std::get<std::int64_t>(*db.scalar("PRAGMA user_version"))) + "\n";
    // One comparison covers the entire dump, so the separators and the newline after each entry
    // are part of the expected file too.
    EXPECT_EQ(made, tmv::test::readFile(std::filesystem::path(TMV_SOURCE_DIR) /
                                        "tests/extraction/MasterSchema.txt"));
}

TEST_F(MasterSchemaTest, EveryTextColumnTakesItsWidthInCp932BytesAndNoMore) {
    createMasterSchema(db);
    for (const auto& [table, layout] : kExpectedLayout) {
        SCOPED_TRACE(table);
        auto columns = expectedColumns(layout);
        std::string names, marks;
        // Collects the quoted names and one placeholder per column in the same pass, which keeps
        // them in step with the values pushed into row below.
        for (const auto& c : columns) {
            names += (names.empty() ? "" : ", ") + db::quoteIdentifier(c.name);
            marks += marks.empty() ? "?" : ", ?";
        }
        const std::string insert =
            "INSERT INTO " + db::quoteIdentifier(table) + " (" + names + ") VALUES (" + marks + ")";
        // A full row: every text at its full width, integers at the 32-bit limits.
        std::vector<Value> row;
        // A long memo has no width to fill, so it gets 3000 bytes, far more than the widest
        // limited column (196).
        for (const auto& c : columns)
            row.push_back(c.integer ? Value{std::int64_t{2147483647}}
                                    : Value{textOfWidth(c.width ? c.width : 3000)});
        ASSERT_NO_THROW(db.execute(insert, row));

        // The same key again is refused by FRMKEY.
        try {
            db.execute(insert, row);
            ADD_FAILURE() << "second row with the same key";
        } catch (const DbError& e) {
            // Both kinds of refusal arrive as DbError; the two flags must tell a duplicate key
            // from a text that is too long.
            EXPECT_TRUE(e.constraint());
            EXPECT_FALSE(e.tooLong());
        }

        // One byte more in any width column is refused, naming the column.
        for (std::size_t i = 0; i < columns.size(); ++i) {
            // Integers and long memos have no byte limit to exceed.
            if (columns[i].integer || columns[i].width == 0)
                continue;
            // No WHERE is needed: the second insert was refused, so the table holds a single row.
            // For the same reason key columns can be changed here without meeting a duplicate.
            const std::string update = "UPDATE " + db::quoteIdentifier(table) + " SET " +
                                       db::quoteIdentifier(columns[i].name) + " = ?";
            try {
                // For width 7 this is four kanji, 8 bytes but only 4 characters, so counting
                // characters would wrongly let it through.
                db.execute(update, {textOfWidth(columns[i].width + 1)});
                ADD_FAILURE() << columns[i].name << " took one byte more than its width";
            } catch (const DbError& e) {
                // Named by the field's screen label, never the column name.
                const std::string label = findMasterTable(table)->column(columns[i].name)->label;
                EXPECT_EQ(e.column(), label);
                EXPECT_NE(label, columns[i].name);
                EXPECT_EQ(std::string(e.what()).find(columns[i].name), std::string::npos) << e.what();
                EXPECT_EQ(e.width(), columns[i].width);
            }
            // Half-width kana count one byte each: the full width of them fits.
            EXPECT_NO_THROW(db.execute(update, {std::string(columns[i].width, 'x')}));
            // The ASCII text above is one byte per character in UTF-8 as well, so it cannot tell
            // the encodings apart. Kana can: 40 of them are 40 bytes in CP932 but 120 in UTF-8.
            std::string kana;
            for (int k = 0; k < columns[i].width; ++k)
                kana += "ｶ";
            EXPECT_NO_THROW(db.execute(update, {kana})) << columns[i].name;
        }
        db.execute("DELETE FROM " + db::quoteIdentifier(table));
    }
}

TEST_F(MasterSchemaTest, CreatingAgainKeepsTablesAndRows) {
    createMasterSchema(db);
    // The value 41 is what a table dropped and made anew would lose. Without a column list the
    // values follow the column order, key first.
    db.execute("INSERT INTO \"M5_発番マスタ\" VALUES ('00001', 41)");
    EXPECT_NO_THROW(createMasterSchema(db));
    EXPECT_NO_THROW(createTable(db, kNumberAllocTable));
    EXPECT_EQ(std::get<std::int64_t>(*db.scalar("SELECT M5HatBan FROM \"M5_発番マスタ\"")), 41);
}

TEST_F(MasterSchemaTest, SingleTableGoesIntoTheGivenDatabaseEvenBesideAnAttachedMaster) {
    createMasterSchema(db);
    // The fixture's connection is closed before another one attaches the same file.
    db.close();
    auto work = Database::open(home / "TMV_TRN.MDB", Database::Mode::ReadWriteCreate);
    work.attach(home / "TMV_MST.MDB", "master");
    // The attached master already has a table of this name, and SQLite resolves an unqualified
    // name through attached databases too. An existence check that did not name main would find
    // that one and create nothing.
    createTable(work, kMailErrorTable);
    EXPECT_TRUE(work.tableExists(kMailErrorTable, "main"));
    EXPECT_FALSE(work.tableExists(kCustomerMasterTable, "main"));
    EXPECT_THROW(createTable(work, "M9_無い表"), std::out_of_range);
    // The look-up distinguishes case, although SQLite itself treats ASCII letters in table names
    // as equal.
    EXPECT_THROW(masterTable("m1_お客様マスタ"), std::out_of_range);
}

// ---------------------------------------------------------------- standard tools and upgrade

using test::sqliteCommand;

TEST_F(MasterSchemaTest, StandardToolsCheckAndWriteTheMaster) {
    createMasterSchema(db);
    db.execute("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ) VALUES ('0000001', '山田')");
    // integrity_check also evaluates CHECK constraints, so it needs every function they call to be
    // known to the command.
    EXPECT_EQ(sqliteCommand(home / "TMV_MST.MDB", "PRAGMA integrity_check"), "ok");
    // A write from outside the application must pass through the field rules as well, which works
    // only when these need no function registered by the suite.
    EXPECT_EQ(
        sqliteCommand(
            home / "TMV_MST.MDB",
            "UPDATE \"M1_お客様マスタ\" SET M1KhNamH = 'ヤマダ'; SELECT M1KhNamH FROM \"M1_お客様マスタ\""),
        "ヤマダ");
    // Searches the stored SQL of all object types, so a suite function left in a trigger or an
    // index is found as well as one in a table.
    auto suite = db.prepare("SELECT type || ' ' || name FROM sqlite_master WHERE sql LIKE '%tmv%'");
    while (suite.step())
        ADD_FAILURE() << "suite function in " << suite.text(0);
    EXPECT_EQ(std::get<std::int64_t>(*db.scalar("PRAGMA user_version")), kMasterSchemaVersion);
}

// Deleting a customer's history and looking customers up by address read an
// index, not the whole table.
TEST_F(MasterSchemaTest, HistoryAndAddressLookUpsUseAnIndex) {
    createMasterSchema(db);
    const std::pair<const char*, const char*> lookUps[] = {
        {"DELETE FROM \"MB_お客様ＤＭ履歴\" WHERE MBKaiBan = ?", "MB_IX_KaiBan"},
        {"DELETE FROM \"MC_お客様メール履歴\" WHERE MCKaiBan = ?", "MC_IX_KaiBan"},
        {"SELECT M1KaiBan FROM \"M1_お客様マスタ\" WHERE M1EmaAdr = ?", "M1_IX_EmaAdr"},
    };
    for (const auto& [sql, index] : lookUps) {
        // EXPLAIN QUERY PLAN only describes the statement, so the DELETEs remove nothing and the
        // tables can stay empty.
        auto plan = db.prepare(std::string("EXPLAIN QUERY PLAN ") + sql);
        plan.bind(1, "x");
        std::string detail;
        while (plan.step())
            detail += plan.text(3) + "\n";
        // Column 3 of the plan is its readable detail, which names the index when one is used; a
        // full scan would leave the name out.
        EXPECT_NE(detail.find(index), std::string::npos) << sql << "\n" << detail;
    }
}

// The master as earlier builds made it: width CHECKs named "<column>/<width>"
// that call tmv_cp932_width, the rank index, no field rules, version 0.
void makeEarlierMaster(Database& old) {
    // Uses the current table definitions and changes only how the rules are attached, so the
    // columns copied by the upgrade have the same names and order on both sides.
    for (const auto& table : masterTables()) {
        std::string sql = "CREATE TABLE " + db::quoteIdentifier(table.name) + " (";
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            const auto& c = table.columns[i];
            sql += (i ? ", " : "") + db::quoteIdentifier(c.name) + " " + c.type;
            // SQLite accepts NULL in a primary key that is not an INTEGER PRIMARY KEY, so the key
            // columns have to say NOT NULL themselves.
            if (std::find(table.primaryKey.begin(), table.primaryKey.end(), c.name) != table.primaryKey.end())
                sql += " NOT NULL";
            // Width 7 of M1KaiBan becomes the constraint "M1KaiBan/7" with the condition <= 7;
            // integers and long memos have width 0 and get none.
            if (c.width > 0)
                sql += " CONSTRAINT " + db::quoteIdentifier(c.name + "/" + std::to_string(c.width)) +
                       " CHECK (tmv_cp932_width(" + db::quoteIdentifier(c.name) +
                       ") <= " + std::to_string(c.width) + ")";
        }
        sql += ", CONSTRAINT \"FRMKEY\" PRIMARY KEY (";
        for (std::size_t i = 0; i < table.primaryKey.size(); ++i)
            sql += (i ? ", " : "") + db::quoteIdentifier(table.primaryKey[i]);
        old.exec(sql + "))");
    }
    // The address index and the two history indexes are left out on purpose, which makes the
    // upgrade responsible for adding them.
    old.exec("CREATE INDEX \"M1_IX_Rank\" ON \"M1_お客様マスタ\" (M1SakRgk DESC, M1KaiBan)");
}

TEST_F(MasterSchemaTest, EarlierMasterIsUpgradedKeepingEveryRow) {
    makeEarlierMaster(db);
    db::Transaction rows(db);
    for (int i = 1; i <= 30; ++i) {
        // Gives 1000001 to 1000030, seven digits each, which just fits the key's width.
        const std::string no = std::to_string(1000000 + i);
        db.execute(
            "INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ, M1EmaAdr, M1SakRgk) VALUES (?, ?, ?, ?)",
            {no, "顧客" + std::to_string(i), "c" + std::to_string(i) + "@example.jp", std::int64_t{i * 100}});
        db.execute("INSERT INTO \"MB_お客様ＤＭ履歴\" VALUES ('00001', ?, '20240101', '101010')", {no});
        db.execute("INSERT INTO \"MC_お客様メール履歴\" VALUES ('00002', ?, '20240102', '')", {no});
    }
    db.execute("INSERT INTO \"M5_発番マスタ\" VALUES ('00001', 41)");
    // The memo holds a CRLF and text on both sides of it, so a copy that altered line ends would
    // show.
    db.execute("INSERT INTO \"M3_店番マスタ\" (M3ShpCod, M3ShpNam, M3EmaSym) VALUES ('0001', '本店', ?)",
               {std::string("署名\r\n二行目")});
    rows.commit();
    // Joins four columns of all customers into one string, so a single comparison after the
    // upgrade covers the 30 rows.
    const std::string before = std::get<std::string>(*db.scalar(
        "SELECT group_concat(M1KaiBan || M1KhNamZ || M1EmaAdr || M1SakRgk, '|') FROM \"M1_お客様マスタ\""));
    db.close();

    // The standard command cannot check what earlier builds made.
    EXPECT_NE(sqliteCommand(home / "TMV_MST.MDB", "PRAGMA integrity_check"), "ok");

    db = Database::open(home / "TMV_MST.MDB");
    EXPECT_TRUE(upgradeMasterSchema(db));
    EXPECT_FALSE(upgradeMasterSchema(db)); // done once
    EXPECT_EQ(std::get<std::string>(*db.scalar("SELECT group_concat(M1KaiBan || M1KhNamZ || M1EmaAdr || "
                                               "M1SakRgk, '|') FROM \"M1_お客様マスタ\"")),
              before);
    EXPECT_EQ(std::get<std::int64_t>(*db.scalar("SELECT count(*) FROM \"MB_お客様ＤＭ履歴\"")), 30);
    EXPECT_EQ(std::get<std::int64_t>(*db.scalar("SELECT count(*) FROM \"MC_お客様メール履歴\"")), 30);
    EXPECT_EQ(std::get<std::int64_t>(*db.scalar("SELECT M5HatBan FROM \"M5_発番マスタ\"")), 41);
    EXPECT_EQ(std::get<std::string>(*db.scalar("SELECT M3EmaSym FROM \"M3_店番マスタ\"")), "署名\r\n二行目");
    EXPECT_FALSE(db.scalar("SELECT 1 FROM sqlite_master WHERE sql LIKE '%tmv%'"));
    // The rank index existed before and must survive; the other three are new to this file.
    for (const char* index : {"M1_IX_Rank", "M1_IX_EmaAdr", "MB_IX_KaiBan", "MC_IX_KaiBan"})
        EXPECT_TRUE(
            db.scalar("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?", {std::string(index)}))
            << index;
    // The keys are as before.
    EXPECT_THROW(db.execute("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan) VALUES ('1000001')"), DbError);
    // The rules hold again, now by label, on this and on later connections.
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass uses the connection that did the upgrade, the second a fresh one, so
        // rules that lived only in the upgrading connection would fail.
        try {
            // The character has no CP932 code, so it is refused even though a single character is
            // far below the 32 bytes of the field.
            db.execute("UPDATE \"M1_お客様マスタ\" SET M1KhNamH = 'ヷ' WHERE M1KaiBan = '1000001'");
            ADD_FAILURE() << "ヷ stored";
        } catch (const DbError& e) {
            EXPECT_EQ(e.column(), "お名前（カナ）");
        }
        db.close();
        db = Database::open(home / "TMV_MST.MDB");
    }
    // The loop leaves a reopened connection behind; it is closed so that the command checks the
    // file on its own.
    db.close();
    EXPECT_EQ(sqliteCommand(home / "TMV_MST.MDB", "PRAGMA integrity_check"), "ok");
}

} // namespace
} // namespace tmv::extraction
