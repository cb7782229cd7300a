// A database file the suite creates, and its journal, are private in a
// private folder and group-shared in a shared one; never open to others.
#include "platform/db/Database.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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

} // namespace
} // namespace tmv::db
