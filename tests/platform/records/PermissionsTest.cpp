// Who may read what the suite's writers make: private outside the shared
// folders, group-shared inside them, never open to others, whatever the umask.
#include "platform/records/FileOps.h"
#include "platform/records/FixedRecord.h"
#include "platform/records/Permissions.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tmv::records {
namespace {

namespace fs = std::filesystem;
using test::TempHome;
using test::writeFile;

fs::perms modeOf(const fs::path& p) {
    return fs::symlink_status(p).permissions() & fs::perms::mask;
}

// A world-friendly umask, as a desktop session has: the writers must not rely
// on it.
class Umask {
public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

TEST(Permissions, EveryWriterGivesTheModeOfItsFolder) {
    TempHome home;
    Umask open(0);
    const fs::path priv = home / "private";
    const fs::path shared = home / "shared";
    fs::create_directories(priv);
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms(02770), fs::perm_options::replace);

    struct WriterCase {
        const char* what;
        std::function<void(const fs::path& file)> make;
    };
    const WriterCase writers[] = {
        {"atomic replacement", [](const fs::path& f) { replaceFileAtomically(f, "x"); }},
        {"fixed record", [](const fs::path& f) { writeRecord(f, 1, FixedRecord(16)); }},
        {"lock file", [](const fs::path& f) { FileLock lock(f); }},
        {"open or create", [](const fs::path& f) { ::close(openOrCreate(f, O_WRONLY)); }},
    };
    struct Place {
        fs::path folder;
        fs::perms file, folderMode;
    };
    for (const Place& place : {Place{priv, fs::perms(0600), fs::perms(0700)},
                               Place{shared, fs::perms(0660), fs::perms(02770)}}) {
        for (const WriterCase& w : writers) {
            const fs::path file = place.folder / (std::string(w.what) + ".DAT");
            w.make(file);
            EXPECT_EQ(modeOf(file), place.file) << w.what << " in " << place.folder;
        }
        makeFolders(place.folder / "A" / "B");
        EXPECT_EQ(modeOf(place.folder / "A"), place.folderMode) << place.folder;
        EXPECT_EQ(modeOf(place.folder / "A" / "B"), place.folderMode) << place.folder;
        makeFolder(place.folder / "C");
        EXPECT_EQ(modeOf(place.folder / "C"), place.folderMode) << place.folder;
    }

    // A file that exists keeps its mode when a record is written into it; an
    // atomic replacement gives the folder's mode (an old 0644 is not carried on).
    writeFile(priv / "OLD.DAT", "old");
    fs::permissions(priv / "OLD.DAT", fs::perms(0644), fs::perm_options::replace);
    replaceFileAtomically(priv / "OLD.DAT", "new");
    EXPECT_EQ(modeOf(priv / "OLD.DAT"), fs::perms(0600));

    // The roots of the trees: made with their mode, and mended when ours.
    fs::create_directories(home / "old-share");
    fs::permissions(home / "old-share", fs::perms(0755), fs::perm_options::replace);
    makeSharedFolder(home / "old-share");
    makeSharedFolder(home / "new-share");
    makePrivateFolder(home / "new-private");
    EXPECT_EQ(modeOf(home / "old-share"), fs::perms(02770));
    EXPECT_EQ(modeOf(home / "new-share"), fs::perms(02770));
    EXPECT_EQ(modeOf(home / "new-private"), fs::perms(0700));
    EXPECT_THROW(makeFolder(home / "no" / "parent"), fs::filesystem_error);
}

// The temporaries of an interrupted atomic write (".<name>.XXXXXX") go once
// nobody holds them; one being written, a fresh one and other dot files stay.
TEST(StaleTemporaries, OnlyThoseNobodyWritesAreRemoved) {
    TempHome home;
    const fs::path folder = home / "DMDT";
    for (const char* name : {".DM00001.DAT.a1B2c3", ".DM00002.DAT.Zz9Yy8", "DM00003.DAT", ".hidden", ".x.conf"})
        writeFile(folder / name, "x");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& entry : fs::directory_iterator(folder))
        fs::last_write_time(entry.path(), old);
    const int writer = ::open((folder / ".DM00002.DAT.Zz9Yy8").c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    writeFile(folder / ".DM00004.DAT.q1w2e3", "just begun");

    EXPECT_EQ(removeStaleTemporaries(folder), 1u);
    EXPECT_FALSE(fs::exists(folder / ".DM00001.DAT.a1B2c3"));
    for (const char* name : {".DM00002.DAT.Zz9Yy8", ".DM00004.DAT.q1w2e3", "DM00003.DAT", ".hidden", ".x.conf"})
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    ::close(writer);
    EXPECT_EQ(removeStaleTemporaries(folder), 1u);
    EXPECT_FALSE(fs::exists(folder / ".DM00002.DAT.Zz9Yy8"));
    EXPECT_EQ(removeStaleTemporaries(home / "no such folder"), 0u);
}

} // namespace
} // namespace tmv::records
