// A symbolic link, a folder or a special file where a file of the suite should
// be: no writer follows or replaces it, no reader follows it or hangs on it,
// and the refusal names the file.
#include "platform/records/FileOps.h"
#include "platform/records/FixedRecord.h"
#include "platform/records/Permissions.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tmv::records {
namespace {

namespace fs = std::filesystem;
using test::TempHome;
using test::writeFile;

struct Writer {
    const char* what;
    // Answers the Japanese refusal, or "" when the write went through.
    std::function<std::string(const fs::path&)> write;
};

std::string refusalOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const RecordError& e) {
        return e.what();
    }
    return "";
}

const Writer kWriters[] = {
    {"atomic replacement",
     [](const fs::path& f) { return refusalOf([&] { replaceFileAtomically(f, "forged"); }); }},
    {"fixed record",
     [](const fs::path& f) {
         FixedRecord rec(8);
         rec.setText(0, 8, "forged");
         return refusalOf([&] { writeRecord(f, 1, rec); });
     }},
    {"open or create",
     [](const fs::path& f) {
         const int fd = openOrCreate(f, O_WRONLY | O_APPEND);
         if (fd < 0)
             return fileErrorText(f, errno);
         [[maybe_unused]] auto n = ::write(fd, "forged", 6);
         ::close(fd);
         return std::string();
     }},
    {"staged file",
     [](const fs::path& f) {
         StagedFile staged(f);
         staged.append("forged");
         return staged.commit() ? std::string() : fileErrorText(f, staged.error());
     }},
    {"open under the folder",
     [](const fs::path& f) {
         const int dir = openFolder(f.parent_path());
         const int fd = openOrCreateAt(dir, f.filename().string(), O_WRONLY | O_APPEND);
         const int error = errno;
         ::close(dir);
         if (fd < 0)
             return fileErrorText(f, error);
         [[maybe_unused]] auto n = ::write(fd, "forged", 6);
         ::close(fd);
         return std::string();
     }},
};

TEST(Links, NoWriterFollowsALinkPlantedInTheFilesPlace) {
    TempHome home;
    const fs::path victim = home / "victim" / ".bashrc";
    fs::create_directories(victim.parent_path());
    writeFile(victim, "private\n");
    for (const Writer& w : kWriters) {
        const fs::path planted = home / (std::string(w.what) + ".TXT");
        fs::create_symlink(victim, planted);
        const std::string refusal = w.write(planted);
        EXPECT_NE(refusal.find(planted.string()), std::string::npos) << w.what << ": " << refusal;
        EXPECT_NE(refusal.find("リンク"), std::string::npos) << w.what << ": " << refusal;
        EXPECT_EQ(test::readFile(victim), "private\n") << w.what;
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(planted))) << w.what;
    }
}

TEST(Links, AFolderInTheFilesPlaceIsRefusedByName) {
    TempHome home;
    for (const Writer& w : kWriters) {
        const fs::path folder = home / (std::string(w.what) + ".PRM");
        fs::create_directories(folder);
        const std::string refusal = w.write(folder);
        EXPECT_NE(refusal.find(folder.string()), std::string::npos) << w.what << ": " << refusal;
        EXPECT_TRUE(fs::is_directory(folder)) << w.what;
    }
}

TEST(Links, TheFolderHandleRefusesALinkInTheFoldersPlace) {
    TempHome home;
    fs::create_directories(home / "elsewhere");
    fs::create_directory_symlink(home / "elsewhere", home / "ELOG");
    EXPECT_LT(openFolder(home / "ELOG"), 0);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_LT(openOrCreateAt(AT_FDCWD, "../escape", O_WRONLY), 0); // one name, never a path
}

TEST(Links, ReadersTellEveryKindOfBadFileByName) {
    TempHome home;
    writeFile(home / "secret", "secret");
    fs::create_symlink(home / "secret", home / "LINK.DAT");
    fs::create_directories(home / "FOLDER.DAT");
    ASSERT_EQ(::mkfifo((home / "FIFO.DAT").c_str(), 0600), 0);
    writeFile(home / "BIG.DAT", std::string(64, 'x'));
    writeFile(home / "GOOD.DAT", "good");

    struct Case {
        const char* name;
        FileRead::Status status;
    };
    for (const Case& c : {Case{"LINK.DAT", FileRead::Status::Link}, Case{"FOLDER.DAT", FileRead::Status::NotAFile},
                          Case{"FIFO.DAT", FileRead::Status::NotAFile}, Case{"BIG.DAT", FileRead::Status::TooLarge},
                          Case{"MISSING.DAT", FileRead::Status::Missing}, Case{"GOOD.DAT", FileRead::Status::Read}}) {
        const fs::path file = home / c.name;
        const FileRead read = readRegularFile(file, 32);
        EXPECT_EQ(read.status, c.status) << c.name;
        const std::string text = readProblemText(file, read);
        if (c.status == FileRead::Status::Read) {
            EXPECT_EQ(read.bytes, "good");
            EXPECT_EQ(text, "");
        } else {
            EXPECT_TRUE(read.bytes.empty()) << c.name;
            EXPECT_NE(text.find(file.string()), std::string::npos) << text;
        }
        EXPECT_EQ(readWholeFile(file, 32).has_value(), c.status == FileRead::Status::Read) << c.name;
    }

    // A fixed record is never read through a link or from a folder.
    FixedRecord rec(6);
    EXPECT_FALSE(readRecord(home / "LINK.DAT", 1, rec));
    EXPECT_FALSE(readRecord(home / "FOLDER.DAT", 1, rec));
    EXPECT_FALSE(readRecord(home / "FIFO.DAT", 1, rec));
    EXPECT_EQ(rec.bytes(), std::string(6, ' '));
}

// A shared folder (02770) in which another user swaps the folder being made
// for a link to a private folder of ours, as fast as they can: the private
// folder never changes mode, whatever the timing.
TEST(Links, ARacerSwappingAFolderForALinkNeverModesTheTarget) {
    TempHome home;
    const fs::path shared = home / "TMV_SYS";
    makeSharedFolder(shared);
    const fs::path victim = home / "private";
    fs::create_directories(victim);
    ::chmod(victim.c_str(), 0700);
    const fs::path name = shared / "DMFR";
    std::atomic<bool> stop{false};
    std::thread racer([&] {
        std::error_code ec;
        int round = 0;
        while (!stop) {
            const fs::path away = shared / ("away" + std::to_string(round++ % 4));
            fs::remove_all(away, ec);
            fs::rename(name, away, ec);
            fs::create_directory_symlink(victim, name, ec);
            fs::remove(name, ec);
        }
    });
    int refused = 0;
    for (int i = 0; i < 3000; ++i) {
        try {
            if (i % 3 == 0)
                makeSharedFolder(name);
            else if (i % 3 == 1)
                makeFolders(name / "SUB");
            else
                makeFolder(name);
        } catch (const fs::filesystem_error&) {
            ++refused; // a link or nothing where the folder was: refused
        }
    }
    stop = true;
    racer.join();
    struct stat st {};
    ASSERT_EQ(::lstat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_FALSE(fs::exists(victim / "SUB"));
}

// A link anywhere on the way, not only in the last place, is refused in the
// shared tree; a trailing "/" never makes a folder's link followed.
TEST(Links, ALinkOnTheWayOrBehindATrailingSlashIsRefused) {
    TempHome home;
    const fs::path shared = home / "TMV_SYS";
    makeSharedFolder(shared);
    const fs::path victim = home / "private";
    fs::create_directories(victim);
    writeFile(victim / "kept.txt", "kept");
    fs::create_directory_symlink(victim, shared / "ELOG");

    EXPECT_LT(openFolder(shared.string() + "/ELOG/"), 0);
    EXPECT_EQ(errno, ELOOP);
    const std::string refusal = refusalOf([&] { replaceFileAtomically(shared / "ELOG" / "ELG.TXT", "forged"); });
    EXPECT_NE(refusal.find((shared / "ELOG").string()), std::string::npos) << refusal;
    EXPECT_LT(openOrCreate(shared / "ELOG" / "ELG.TXT", O_WRONLY), 0);
    EXPECT_EQ(readRegularFile(shared / "ELOG" / "kept.txt").status, FileRead::Status::Link);
    EXPECT_THROW(makeFolders(shared / "ELOG" / "SUB"), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(victim / "ELG.TXT"));
    EXPECT_FALSE(fs::exists(victim / "SUB"));

    // A FIFO where a file is expected: refused at once, never waited on.
    ASSERT_EQ(::mkfifo((shared / "F0SysCmTMV.QXS").c_str(), 0666), 0);
    EXPECT_LT(openRegular(shared / "F0SysCmTMV.QXS", O_RDWR), 0);
    EXPECT_EQ(errno, ENXIO);
    EXPECT_LT(openOrCreate(shared / "F0SysCmTMV.QXS", O_WRONLY), 0);
    EXPECT_NE(lockFileDamage(shared / "F0SysCmTMV.QXS").find("F0SysCmTMV.QXS"), std::string::npos);
}

// A shared folder swapped for a link to a folder of the user: no removal,
// rename, staged write or tree removal through it reaches the user's files.
TEST(Links, NoFileOperationGoesThroughALinkedFolder) {
    TempHome home;
    const fs::path shared = home / "TMV_SYS";
    makeSharedFolder(shared);
    const fs::path victim = home / "private";
    fs::create_directories(victim / "sub");
    writeFile(victim / "EM1.DAT", "mine");
    writeFile(victim / "sub" / "kept.txt", "kept");
    fs::create_directory_symlink(victim, shared / "ELDT");
    const fs::path through = shared / "ELDT" / "EM1.DAT";

    EXPECT_EQ(removeFile(through), ELOOP);
    EXPECT_EQ(renameFile(through, shared / "moved.DAT"), ELOOP);
    EXPECT_EQ(renameFile(shared / "none", through), ELOOP);
    EXPECT_EQ(removeTree(shared / "ELDT" / "sub"), ELOOP);
    StagedFile staged(through);
    EXPECT_FALSE(staged.append("forged"));
    EXPECT_FALSE(staged.commit());
    EXPECT_EQ(staged.error(), ELOOP);
    EXPECT_EQ(test::readFile(victim / "EM1.DAT"), "mine");
    EXPECT_EQ(test::readFile(victim / "sub" / "kept.txt"), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(victim), fs::directory_iterator()), 2);

    // The link itself is what a removal takes, never what it leads to.
    EXPECT_EQ(removeTree(shared / "ELDT"), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(shared / "ELDT")));
    EXPECT_EQ(test::readFile(victim / "sub" / "kept.txt"), "kept");
    // A tree of our own goes whole, a link inside it removed, not followed.
    fs::create_directories(shared / "WORK" / "a");
    writeFile(shared / "WORK" / "a" / "x.txt", "x");
    fs::create_directory_symlink(victim, shared / "WORK" / "a" / "out");
    EXPECT_EQ(removeTree(shared / "WORK"), 0);
    EXPECT_FALSE(fs::exists(shared / "WORK"));
    EXPECT_EQ(test::readFile(victim / "EM1.DAT"), "mine");
    EXPECT_EQ(removeFile(shared / "none.txt"), 0);
}

// The link count and the owner of an append-only log.
TEST(Links, AnAppendOnlyLogRefusesASecondNameOfAFile) {
    TempHome home;
    const fs::path shared = home / "ELOG";
    makeSharedFolder(shared);
    writeFile(home / "private.txt", "private");
    ASSERT_EQ(::link((home / "private.txt").c_str(), (shared / "ELG202401.TXT").c_str()), 0);
    const int dir = openFolder(shared);
    const int fd = openOrCreateAt(dir, "ELG202401.TXT", O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(appendOnlyRefusal(dir, fd), EMLINK);
    ::close(fd);
    const int own = openOrCreateAt(dir, "ELG202402.TXT", O_WRONLY | O_APPEND);
    EXPECT_EQ(appendOnlyRefusal(dir, own), 0);
    ::close(own);
    ::close(dir);
}

} // namespace
} // namespace tmv::records
