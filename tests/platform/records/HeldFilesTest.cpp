// Files written in place by their holder (lock holder records, send marks)
// and the leftovers of killed writers.
#include "platform/records/FileOps.h"
#include "platform/records/Permissions.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tmv::records {
namespace {

namespace fs = std::filesystem;
using test::TempHome;
using test::writeFile;

struct stat statOf(const fs::path& file) {
    struct stat st {};
    ::lstat(file.c_str(), &st);
    return st;
}

// A file left at the name (a hard link to another file, a stale record) is
// made anew, never written into; a held one is refused as held; anything but
// a file is refused by its kind.
TEST(HeldFile, AStaleFileIsMadeAnewAndAHeldOneRefused) {
    TempHome home;
    const fs::path shared = home / "ELDT";
    makeSharedFolder(shared);
    const fs::path victim = home / "victim.txt";
    writeFile(victim, "private");
    const fs::path mark = shared / "EM1.LCK";
    ASSERT_EQ(::link(victim.c_str(), mark.c_str()), 0);

    const int fd = takeHeldFile(mark);
    ASSERT_GE(fd, 0) << fileErrorText(mark, errno);
    ASSERT_TRUE(writeAll(fd, "PC1 TMVM030 42\n"));
    EXPECT_EQ(test::readFile(victim), "private");
    EXPECT_EQ(statOf(victim).st_nlink, 1u);
    EXPECT_EQ(statOf(mark).st_nlink, 1u);
    EXPECT_EQ(statOf(mark).st_mode & 07777, 0660u);
    EXPECT_EQ(test::readFile(mark), "PC1 TMVM030 42\n");

    // Held: a second taker is told so, and the holder's text stays.
    EXPECT_LT(takeHeldFile(mark), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_EQ(test::readFile(mark), "PC1 TMVM030 42\n");
    ::close(fd);

    const fs::path fifo = shared / "EM2.LCK";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_LT(takeHeldFile(fifo), 0);
    EXPECT_EQ(errno, ENXIO);
    fs::create_symlink(victim, shared / "EM3.LCK");
    EXPECT_LT(takeHeldFile(shared / "EM3.LCK"), 0);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(test::readFile(victim), "private");
}

// A temporary of a writer of this PC that was killed goes at the next sweep
// whatever its age; a fresh one of a live writer stays.
TEST(HeldFile, TemporariesOfKilledWritersOfThisPcGoAtOnce) {
    TempHome home;
    const fs::path folder = home / "DMDT";
    fs::create_directories(folder);
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string host = ownerTag().substr(0, ownerTag().rfind('~'));
    const std::string dead = ".DM1.DAT." + host + "~" + std::to_string(child) + ".a1B2c3";
    const std::string live = ".DM2.DAT." + ownerTag() + ".q1w2e3";
    const std::string otherPc = ".DM3.DAT.elsewhere~" + std::to_string(child) + ".z9y8x7";
    for (const std::string& name : {dead, live, otherPc})
        writeFile(folder / name, "x");
    EXPECT_EQ(removeStaleTemporaries(folder), 1u);
    EXPECT_FALSE(fs::exists(folder / dead));
    EXPECT_TRUE(fs::exists(folder / live));
    EXPECT_TRUE(fs::exists(folder / otherPc));

    // The staged writer's own temporary carries this process as its owner.
    StagedFile staged(folder / "DM4.DAT");
    bool found = false;
    for (const auto& e : fs::directory_iterator(folder))
        found = found || e.path().filename().string().starts_with(".DM4.DAT." + ownerTag() + ".");
    EXPECT_TRUE(found);
}

} // namespace
} // namespace tmv::records
