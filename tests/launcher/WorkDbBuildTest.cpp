/*
 * Tests how the work database is built at login and how the master database is brought up to date
 * with it. rebuild() takes the two steps in order: createWorkDb makes the local file with its
 * links to the master tables, then ensureMailErrorTable sees to the mail-error table in the master
 * and its link. The tests prepare one of the two files, call rebuild(), and open the files again
 * to see what was kept, replaced or refused. Connections used for preparation are mostly closed by
 * a block of their own before the rebuild.
 */
#include "launcher/WorkDbBuild.h"
#include "extraction/MasterSchema.h"
#include "foundation/Databases.h"
#include "platform/db/Database.h"
#include "tests/launcher/Fixture.h"
#include "tests/support/TimeFactor.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace tmv::test {
namespace {

using extraction::kMailErrorTable;

class WorkDbBuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A master database of an older installation: no mail-error table.
        db::Database master = db::Database::open(masterDb, db::Database::Mode::ReadWrite);
        master.exec("DROP TABLE \"L1_メールエラー\"");
        // A known row, read later through the work database to show that the link really reaches
        // this file.
        master.execute("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ) VALUES (?, ?)",
                       {std::string("0000001"), std::string("山田太郎")});
    }

    bool rebuild() {
        launcher::WorkDbResult r = launcher::createWorkDb(workDb, masterDb);
        // The second step needs the file made by the first, so it is skipped after a failure, and
        // message then holds the reason given by the first step.
        if (r.ok)
            r = launcher::ensureMailErrorTable(workDb, masterDb);
        message = r.message;
        return r.ok;
    }

    InstalledHome pc;
    // Both paths are built from pc, which therefore has to be declared before them.
    fs::path masterDb = pc.system() / "DATA" / "TMV_MST.MDB";
    fs::path workDb = pc.local() / "TMV_TRN.MDB";
    std::string message;
};

TEST_F(WorkDbBuildTest, ANewWorkDatabaseHoldsOnlyTheLinksToTheMasterTables) {
    {
        // A leftover table in the old file. It must be gone afterwards, which shows that the file
        // is made anew and not merely added to.
        db::Database old = db::Database::open(workDb, db::Database::Mode::ReadWriteCreate);
        old.exec("CREATE TABLE Work抽出 (x TEXT)");
    }
    // SQLite looks for a rollback journal under the database's name plus "-journal". One left from
    // the old file could be applied to the new one, so it has to go with the old file.
    writeFile(workDb.string() + "-journal", "a journal of the old file");
    ASSERT_TRUE(rebuild()) << message;
    EXPECT_FALSE(fs::exists(workDb.string() + "-journal"));

    ASSERT_TRUE(foundation::openDataBases(masterDb, workDb).ok);
    db::Database& work = foundation::WorkDb();
    EXPECT_FALSE(work.tableExists("Work抽出"));
    // The mail-error table comes last in the list although SetUp dropped it from the master, so
    // both the table and its link were made during the rebuild.
    EXPECT_EQ(foundation::linkedTables(work),
              (std::vector<std::string>{"M1_お客様マスタ", "M3_店番マスタ", "M4_ＤＭマスタ", "M5_発番マスタ",
                                        "M6_メールマスタ", "MB_お客様ＤＭ履歴", "MC_お客様メール履歴",
                                        "L1_メールエラー"}));
    EXPECT_EQ(std::get<std::string>(*work.scalar("SELECT M1KhNamZ FROM \"M1_お客様マスタ\"")), "山田太郎");
    // The connections opened by openDataBases are shared state reached through WorkDb(), so they
    // are closed before this test's files go away.
    foundation::SP_CloseDataBases();
}

TEST_F(WorkDbBuildTest, AMissingMailErrorTableIsMadeAndAnExistingOneKeepsItsRows) {
    ASSERT_TRUE(rebuild()) << message;
    {
        db::Database master = db::Database::open(masterDb);
        // Asks for "main" so that the table has to be in the master file itself.
        ASSERT_TRUE(master.tableExists(kMailErrorTable, "main"));
        master.execute(
            "INSERT INTO \"L1_メールエラー\" (L1ErrMad, L1EmaDma, L1StaTus, L1DatSak, L1DatUpd, L1EmaAdr)"
            " VALUES (?, ?, ?, ?, ?, ?)",
            {std::string(64, 'a'), std::string("example.jp"), std::string("1"), std::string("20240101"),
             std::string(""), std::string("")});
        // An address of 64 characters was accepted just above; 65 is one too many and the table
        // itself refuses it.
        EXPECT_THROW(
            master.execute("INSERT INTO \"L1_メールエラー\" (L1ErrMad) VALUES (?)", {std::string(65, 'b')}),
            db::DbError);
        // The key is the address.
        EXPECT_THROW(
            master.execute("INSERT INTO \"L1_メールエラー\" (L1ErrMad) VALUES (?)", {std::string(64, 'a')}),
            db::DbError);
    }
    ASSERT_TRUE(rebuild()) << message;
    db::Database master = db::Database::open(masterDb);
    // One row: the second rebuild kept the table, and neither of the refused inserts left anything
    // behind.
    EXPECT_EQ(std::get<std::int64_t>(*master.scalar("SELECT COUNT(*) FROM \"L1_メールエラー\"")), 1);
}

TEST_F(WorkDbBuildTest, TheMailErrorTableIsFoundAmongManyTables) {
    {
        db::Database master = db::Database::open(masterDb);
        // The names run from A1000 to A1139, so 140 tables come before the mail-error table, both
        // in order of creation and by name.
        for (int i = 0; i < 140; ++i)
            master.exec("CREATE TABLE \"A" + std::to_string(1000 + i) + "\" (x TEXT)");
        extraction::createTable(master, kMailErrorTable);
        // The row is the proof: if the lookup missed the table and it were made afresh, the count
        // would be 0.
        master.execute("INSERT INTO \"L1_メールエラー\" (L1ErrMad) VALUES (?)",
                       {std::string("x@example.jp")});
    }
    ASSERT_TRUE(rebuild()) << message;
    db::Database master = db::Database::open(masterDb);
    EXPECT_EQ(std::get<std::int64_t>(*master.scalar("SELECT COUNT(*) FROM \"L1_メールエラー\"")), 1);
}

TEST_F(WorkDbBuildTest, AWorkDatabaseInUseIsNotRebuilt) {
    ASSERT_TRUE(rebuild()) << message;
    {
        db::Database work = db::Database::open(workDb);
        // This table marks the file as the old one: it survives the refused rebuild and is gone
        // after the successful one.
        work.exec("CREATE TABLE Work一覧 (x TEXT)");
    }
    // A shared lock, such as a running program holds, is enough to stop the rebuild. The refusal
    // comes before the file is changed, and releasing the lock is all that is needed for the next
    // try to succeed.
    auto held = foundation::WorkDbLock::shared(workDb);
    ASSERT_TRUE(held.has_value());
    EXPECT_FALSE(rebuild());
    EXPECT_EQ(message, "このＰＣで他のポイントシステムが稼働しています");
    EXPECT_TRUE(db::Database::open(workDb).tableExists("Work一覧"));
    held->release();
    EXPECT_TRUE(rebuild()) << message;
    EXPECT_FALSE(db::Database::open(workDb).tableExists("Work一覧"));
}

TEST_F(WorkDbBuildTest, AMissingMasterDatabaseIsReported) {
    fs::remove(masterDb);
    EXPECT_FALSE(rebuild());
    EXPECT_NE(message.find(masterDb.string()), std::string::npos) << message;
    // SQLite can create a missing file when it opens one; an empty master made that way would hide
    // the loss.
    EXPECT_FALSE(fs::exists(masterDb));
}

// A master that an earlier build installed (width CHECKs that call a function
// of the suite, version 0) is upgraded at login: its rows stay, and the
// standard sqlite3 command checks it.
TEST_F(WorkDbBuildTest, LoginUpgradesAMasterOfAnEarlierBuild) {
    {
        db::Database master = db::Database::open(masterDb);
        // Puts the table back in its earlier form. The CHECK calls tmv_cp932_width, which exists
        // only on connections where the suite has registered it, so the plain sqlite3 command
        // cannot evaluate it.
        master.exec("DROP TABLE \"M5_発番マスタ\"");
        master.exec(
            "CREATE TABLE \"M5_発番マスタ\" (\"M5HatKey\" TEXT NOT NULL CONSTRAINT \"M5HatKey/5\" CHECK "
            "(tmv_cp932_width(\"M5HatKey\") <= 5), \"M5HatBan\" INTEGER, CONSTRAINT \"FRMKEY\" PRIMARY "
            "KEY (\"M5HatKey\"))");
        master.execute("INSERT INTO \"M5_発番マスタ\" VALUES ('00001', 77)");
        // Version 0 marks the file as not yet upgraded; after the rebuild it must carry
        // kMasterSchemaVersion.
        master.exec("PRAGMA user_version = 0");
    }
    ASSERT_TRUE(rebuild()) << message;
    QProcess cli;
    // Needs the sqlite3 command on the test machine. Its error output is added to the result, so
    // an unknown function in a CHECK would spoil the expected "ok".
    cli.start("sqlite3", {QString::fromStdString(masterDb.string()), "PRAGMA integrity_check"});
    ASSERT_TRUE(cli.waitForFinished(tmv::test::scaledMs(20000)));
    EXPECT_EQ((cli.readAllStandardOutput() + cli.readAllStandardError()).trimmed().toStdString(), "ok");
    db::Database master = db::Database::open(masterDb);
    EXPECT_EQ(std::get<std::int64_t>(*master.scalar("SELECT M5HatBan FROM \"M5_発番マスタ\"")), 77);
    EXPECT_EQ(std::get<std::int64_t>(*master.scalar("PRAGMA user_version")),
              extraction::kMasterSchemaVersion);
    // The upgrade must not lose the width limit: six characters are still refused in a key of at
    // most five.
    EXPECT_THROW(master.execute("UPDATE \"M5_発番マスタ\" SET M5HatKey = '123456'"), db::DbError);
}

} // namespace
} // namespace tmv::test
