// A database file the suite creates, and its journal, are private in a
// private folder and group-shared in a shared one; never open to others.
#include "platform/db/CheckedOpen.h"
#include "platform/db/Database.h"
#include "tests/support/TempHome.h"
#include "tests/support/TimeFactor.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tmv::db {
namespace {

namespace fs = std::filesystem;

TEST(DbPermissions, NewDatabasesTakeTheModeOfTheirFolder) {
    test::TempHome home;
    const mode_t oldMask = ::umask(0);
    fs::create_directories(home / "private");
    fs::create_directories(home / "shared");
    fs::permissions(home / "shared", fs::perms(02770), fs::perm_options::replace);
    for (const auto& [folder, mode] : {std::pair{home / "private", fs::perms(0600)},
                                       std::pair{home / "shared", fs::perms(0660)}}) {
        const fs::path file = folder / "TMV_MST.MDB";
        Database db = Database::open(file, Database::Mode::ReadWriteCreate);
        db.exec("CREATE TABLE t(a)");
        {
            Transaction tx(db);
            db.exec("INSERT INTO t VALUES (1)");
            // The rollback journal exists while the transaction is open.
            ASSERT_TRUE(fs::exists(file.string() + "-journal"));
            EXPECT_EQ(fs::status(file.string() + "-journal").permissions() & fs::perms::mask, mode) << folder;
            tx.commit();
        }
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask, mode) << folder;
    }
    ::umask(oldMask);
}

// The exit code of a child that checks a refusal; -1 when it still ran at the
// bound (then killed: it hung) or did not exit by itself.
int childExit(pid_t child) {
    int status = -1;
    const auto until = std::chrono::steady_clock::now() + test::scaled(std::chrono::seconds(20));
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A FIFO or a folder planted at the name of a database's journal: the
// program neither waits on it nor uses it; the refusal names the journal.
// Run in a child process, so that a hang ends the child, not the test.
TEST(DbPermissions, ANonFileAtTheJournalsNameIsRefusedByNameWithoutWaiting) {
    test::TempHome home;
    const fs::path file = home / "TMV_MST.MDB";
    {
        Database db = Database::open(file, Database::Mode::ReadWriteCreate);
        db.exec("CREATE TABLE t(a)");
        db.exec("INSERT INTO t VALUES (1)");
    }
    const fs::path journal = file.string() + "-journal";
    for (const bool fifo : {true, false}) {
        if (fifo)
            ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
        else
            fs::create_directory(journal);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int status = 3;
            try {
                Database db = Database::open(file, Database::Mode::ReadWrite);
                db.exec("INSERT INTO t VALUES (2)");
                status = 2; // neither refused nor hung
            } catch (const DbError& e) {
                const std::string text = e.what();
                status = text.find(journal.string()) != std::string::npos &&
                                 text.find("ファイルではありません") != std::string::npos
                             ? 0
                             : 1;
            }
            ::_exit(status);
        }
        EXPECT_EQ(childExit(child), 0) << (fifo ? "FIFO" : "folder") << ": -1 hung, 1 refused unnamed, 2 used it";
        fs::remove(journal);
    }
    // The data is as it was.
    fs::remove(journal);
    Database db = Database::open(file, Database::Mode::ReadOnly);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM t"), Value(std::int64_t{1}));
}

// A bare connection (the backup's online copy takes one) reads a database
// of the shared tree as every connection does: a FIFO at its journal's name
// is refused by name, also in a process that has opened no database before.
// The database is made with SQLite's plain open, so nothing of the suite's
// is set up before the connection under test.
TEST(DbPermissions, ABareConnectionRefusesAFifoAtTheJournalsName) {
    test::TempHome home;
    const fs::path file = home / "SHARED.MDB";
    const fs::path journal = file.string() + "-journal";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sqlite3* made = nullptr;
        const bool ok = sqlite3_open(file.c_str(), &made) == SQLITE_OK &&
                        sqlite3_exec(made, "CREATE TABLE t(a); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr) ==
                            SQLITE_OK;
        sqlite3_close(made);
        if (!ok || ::mkfifo(journal.c_str(), 0600) != 0)
            ::_exit(4);
        sqlite3* db = nullptr;
        int status = 3;
        if (openBareConnection(file, SQLITE_OPEN_READWRITE, &db) == SQLITE_OK) {
            const int rc = sqlite3_exec(db, "SELECT count(*) FROM t", nullptr, nullptr, nullptr);
            const std::string refused = takeOpenRefusal();
            status = rc == SQLITE_OK ? 2 : refused.find(journal.string()) != std::string::npos ? 0 : 1;
        }
        sqlite3_close(db);
        ::_exit(status);
    }
    EXPECT_EQ(childExit(child), 0) << "-1 hung, 1 refused unnamed, 2 read through, 3 not opened";
}

} // namespace
} // namespace tmv::db
