#include "foundation/Databases.h"

#include "platform/ui/MessageBox.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <iostream>
#include <thread>

namespace tmv::foundation {
namespace {

using db::Database;
using db::DbError;

const db::TableDef kCustomers{
    "M1_お客様マスタ", {{"M1KaiBan", "TEXT", 7}, {"M1KhNamZ", "TEXT", 32}}, {"M1KaiBan"}};
const db::TableDef kShops{"M3_店番マスタ", {{"M3ShpCod", "TEXT", 4}, {"M3ShpNam", "TEXT", 40}}, {"M3ShpCod"}};

class DatabasesTest : public ::testing::Test {
protected:
    DatabasesTest() {
        std::filesystem::create_directories(masterPath.parent_path());
        std::filesystem::create_directories(workPath.parent_path());
        auto master = Database::open(masterPath, Database::Mode::ReadWriteCreate);
        db::createTable(master, kCustomers);
        db::createTable(master, kShops);
        master.execute("INSERT INTO \"M1_お客様マスタ\" VALUES ('0000001', '山田　太郎')");
        Database::open(workPath, Database::Mode::ReadWriteCreate).exec("CREATE TABLE \"Work抽出1\" (x)");
    }
    ~DatabasesTest() override { SP_CloseDataBases(); }

    test::TempHome home;
    std::filesystem::path masterPath = home / "TMV_SVR/TMV_SYS/DATA/TMV_MST.MDB";
    std::filesystem::path workPath = home / "TMV/LOCAL/TMV_TRN.MDB";
};

TEST_F(DatabasesTest, WorkDatabaseReachesMasterTablesByPlainName) {
    ASSERT_TRUE(openDataBases(masterPath, workPath).ok);
    EXPECT_TRUE(DbOpened());
    auto& work = WorkDb();
    EXPECT_EQ(std::get<std::string>(*work.scalar(
                  "SELECT M1KhNamZ FROM \"M1_お客様マスタ\" WHERE M1KaiBan = ?", {std::string("0000001")})),
              "山田　太郎");
    // Work tables are made in the work database, joined with master tables,
    // and a change through the work database lands in the master.
    work.exec("CREATE TABLE \"Work抽出2\" AS SELECT M1KaiBan FROM \"M1_お客様マスタ\"");
    EXPECT_TRUE(work.tableExists("Work抽出2", "main"));
    EXPECT_FALSE(MasterDb().tableExists("Work抽出2"));
    work.execute("UPDATE \"M1_お客様マスタ\" SET M1KhNamZ = '山田　花子'");
    EXPECT_EQ(std::get<std::string>(*MasterDb().scalar("SELECT M1KhNamZ FROM \"M1_お客様マスタ\"")),
              "山田　花子");
    // Widths hold through the work database too.
    EXPECT_THROW(work.execute("UPDATE \"M1_お客様マスタ\" SET M1KaiBan = '00000001'"), DbError);
}

// The work database is scratch and commits without waiting for the disk; the
// master, reached through the same connection, keeps its safe settings, and
// both keep their rollback journal.
TEST_F(DatabasesTest, OnlyTheWorkDatabaseGivesUpSafeCommits) {
    const auto safeSync = std::get<std::int64_t>(*Database::open(masterPath).scalar("PRAGMA synchronous"));
    ASSERT_NE(safeSync, 0);
    ASSERT_TRUE(openDataBases(masterPath, workPath).ok);
    auto& work = WorkDb();
    EXPECT_EQ(std::get<std::int64_t>(*work.scalar("PRAGMA main.synchronous")), 0);
    EXPECT_EQ(std::get<std::int64_t>(*work.scalar("PRAGMA master.synchronous")), safeSync);
    EXPECT_EQ(std::get<std::int64_t>(*MasterDb().scalar("PRAGMA synchronous")), safeSync);
    for (const char* schema : {"main", "master"})
        EXPECT_EQ(std::get<std::string>(*work.scalar(std::string("PRAGMA ") + schema + ".journal_mode")),
                  "delete");
    // A failing change of the work database is still undone.
    EXPECT_THROW(
        {
            db::Transaction transaction(work);
            work.exec("CREATE TABLE \"Work抽出A\" (M1KaiBan TEXT)");
            work.exec("INSERT INTO no_such_table VALUES (1)");
        },
        DbError);
    EXPECT_FALSE(work.tableExists("Work抽出A", "main"));
}

struct OpenFailureCase {
    const char* name;
    bool masterBad;           // else the work database is the bad one
    bool garbage;             // a file that is not a database; else a missing file
    const char* expectedText; // the first line of the message
};

TEST_F(DatabasesTest, FailureNamesTheFileThatCouldNotBeOpened) {
    const OpenFailureCase cases[] = {
        {"master missing", true, false, "データベースファイルが見つかりません。"},
        {"master damaged", true, true, "データベースファイルが壊れているか、データベースではありません。"},
        {"work missing", false, false, "データベースファイルが見つかりません。"},
        {"work damaged", false, true, "データベースファイルが壊れているか、データベースではありません。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bad = home / (std::string(c.name) + ".MDB");
        if (c.garbage)
            test::writeFile(bad, std::string(2048, 'Z'));
        auto master = c.masterBad ? bad : masterPath;
        auto work = c.masterBad ? workPath : bad;

        OpenResult result = openDataBases(master, work);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.failedPath, bad);
        EXPECT_EQ(result.message(), std::string(c.expectedText) + "\nデータベース OPEN ERR " + bad.string());
        EXPECT_FALSE(DbOpened());
        EXPECT_THROW(WorkDb(), std::logic_error);
        // A failed open leaves the work database free and creates no file.
        EXPECT_TRUE(WorkDbLock::tryExclusive(workPath).has_value());
        EXPECT_EQ(std::filesystem::exists(bad), c.garbage);
    }
}

TEST_F(DatabasesTest, FailedStartShowsTheMessageAndEndsTheProcess) {
    auto missingWork = home / "TMV/LOCAL/無い/TMV_TRN.MDB";
    EXPECT_EXIT(
        {
            ui::setMessageHook([](const ui::MessageRequest& request) {
                std::cerr << "[" << request.text << "]" << (request.buttons == ui::Buttons::Ok ? " OK" : " ?")
                          << (request.icon == ui::Icon::None ? " no-icon" : " icon") << std::endl;
                return ui::Answer::Ok;
            });
            SP_OpenDataBases(masterPath, missingWork);
            std::cerr << "still running" << std::endl;
            std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        "\\[データベースファイルが見つかりません。\nデータベース OPEN ERR .*/無い/TMV_TRN.MDB\\] OK no-icon");
}

TEST_F(DatabasesTest, CloseIsHarmlessTwiceAndBeforeAnyOpen) {
    SP_CloseDataBases();
    EXPECT_FALSE(DbOpened());
    ASSERT_TRUE(openDataBases(masterPath, workPath).ok);
    SP_CloseDataBases();
    SP_CloseDataBases();
    EXPECT_FALSE(DbOpened());
    EXPECT_THROW(MasterDb(), std::logic_error);
    // The start screen opens again after closing.
    ASSERT_TRUE(openDataBases(masterPath, workPath).ok);
    EXPECT_TRUE(WorkDb().tableExists("M3_店番マスタ"));
}

TEST_F(DatabasesTest, OpenWorkDatabaseKeepsARebuildOut) {
    ASSERT_TRUE(openDataBases(masterPath, workPath).ok);
    EXPECT_TRUE(std::filesystem::exists(WorkDbLock::lockFileFor(workPath)));
    EXPECT_FALSE(WorkDbLock::tryExclusive(workPath).has_value());
    // Other programs may hold it at the same time.
    EXPECT_TRUE(WorkDbLock::shared(workPath, std::chrono::milliseconds(0)).has_value());
    SP_CloseDataBases();
    EXPECT_TRUE(WorkDbLock::tryExclusive(workPath).has_value());
}

TEST_F(DatabasesTest, OpenWaitsForARebuildToFinish) {
    auto rebuild = WorkDbLock::tryExclusive(workPath);
    ASSERT_TRUE(rebuild.has_value());
    EXPECT_FALSE(WorkDbLock::shared(workPath, std::chrono::milliseconds(0)).has_value());

    std::thread finish([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        rebuild->release();
    });
    OpenResult result = openDataBases(masterPath, workPath);
    finish.join();
    EXPECT_TRUE(result.ok) << result.message();
}

// The holder record beside a lock is made anew, never written into a hard
// link planted at its name (the process numbers are easy to guess); and the
// records of programs of this PC that were killed go at the next start.
TEST_F(DatabasesTest, HolderRecordsAreMadeNewAndThoseOfDeadProgramsGo) {
    const std::filesystem::path lock = MasterDbLock::lockFileFor(masterPath);
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::filesystem::path victim = masterPath.parent_path().parent_path() / "victim.txt";
    tmv::test::writeFile(victim, "private");
    const std::string mine = lock.string() + "." + host + "." + std::to_string(::getpid());
    ASSERT_EQ(::link(victim.c_str(), mine.c_str()), 0);
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const std::string dead = lock.string() + "." + host + "." + std::to_string(child);
    const std::string elsewhere = lock.string() + ".elsewhere." + std::to_string(child);
    tmv::test::writeFile(dead, "killed");
    tmv::test::writeFile(elsewhere, "another PC");
    {
        auto held = MasterDbLock::shared(masterPath);
        ASSERT_TRUE(held.has_value());
        EXPECT_EQ(tmv::test::readFile(victim), "private");
        struct stat st {};
        ASSERT_EQ(::stat(mine.c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_NE(tmv::test::readFile(mine), "private");
        EXPECT_FALSE(std::filesystem::exists(dead));
        EXPECT_TRUE(std::filesystem::exists(elsewhere));
    }
    EXPECT_FALSE(std::filesystem::exists(mine));
}

// Every program with the master open holds its lock shared: a restore
// (exclusive) is kept out, and a program that starts during a restore waits
// and then opens the master that the restore put in place, not the old one.
TEST_F(DatabasesTest, OpenMasterKeepsARestoreOutAndAStartWaitsForTheSwappedMaster) {
    ASSERT_TRUE(openDataBases(masterPath, workPath).ok);
    EXPECT_FALSE(MasterDbLock::tryExclusive(masterPath).has_value());
    SP_CloseDataBases();

    auto restore = MasterDbLock::tryExclusive(masterPath);
    ASSERT_TRUE(restore.has_value());
    EXPECT_FALSE(MasterDbLock::shared(masterPath, std::chrono::milliseconds(0)).has_value());
    EXPECT_EQ(masterLockFailureText(masterPath), kMasterRestoringMessage);

    const auto data = masterPath.parent_path();
    std::thread swap([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::filesystem::rename(data, data.string() + ".old");
        std::filesystem::create_directories(data);
        std::filesystem::copy_file(data.string() + ".old/TMV_MST.MDB", masterPath);
        Database::open(masterPath).execute("UPDATE \"M1_お客様マスタ\" SET M1KhNamZ = '復元後'");
        restore->release();
    });
    const OpenResult opened = openDataBases(masterPath, workPath);
    swap.join();
    ASSERT_TRUE(opened.ok) << opened.message();
    EXPECT_EQ(std::get<std::string>(*WorkDb().scalar("SELECT M1KhNamZ FROM \"M1_お客様マスタ\"")), "復元後");
    // The lock held is the one of the new folder.
    EXPECT_FALSE(MasterDbLock::tryExclusive(masterPath).has_value());
    EXPECT_TRUE(MasterDbLock::tryExclusive(data.string() + ".old/TMV_MST.MDB").has_value());
}

TEST_F(DatabasesTest, LinksAreRecordedAndKeptForLaterOpenings) {
    ASSERT_TRUE(openDataBases(masterPath, workPath).ok);
    SP_LinkMasterTable("M3_店番マスタ");
    SP_LinkMasterTable("M1_お客様マスタ");
    SP_LinkMasterTable("M3_店番マスタ"); // again: no second entry

    try {
        SP_LinkMasterTable("M6_メールマスタ");
        FAIL() << "linked a table the master lacks";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("M6_メールマスタ"), std::string::npos);
    }
    // A work table of the same name would hide the master table.
    EXPECT_THROW(SP_LinkMasterTable("Work抽出1"), DbError);
    WorkDb().exec("CREATE TABLE \"M3_店番マスタ\" (x)");
    EXPECT_THROW(linkMasterTable(WorkDb(), "M3_店番マスタ"), DbError);
    WorkDb().exec("DROP TABLE main.\"M3_店番マスタ\"");
    SP_CloseDataBases();

    ASSERT_TRUE(openDataBases(masterPath, workPath).ok);
    EXPECT_EQ(linkedTables(WorkDb()), (std::vector<std::string>{"M3_店番マスタ", "M1_お客様マスタ"}));
    EXPECT_EQ(std::get<std::int64_t>(*WorkDb().scalar("SELECT count(*) FROM \"M1_お客様マスタ\"")), 1);
    // The record does not show among the master tables.
    EXPECT_FALSE(MasterDb().tableExists(kLinkTable));
}

} // namespace
} // namespace tmv::foundation
