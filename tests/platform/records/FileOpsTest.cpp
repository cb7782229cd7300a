/*
 * Runs atomic replacement, whole-file reads and the file lock against real files under a TempHome,
 * judging each by what is left on disk: content, mode and number of entries. Where a test needs a
 * second process, to hold or contend for a lock or to run under a lowered resource limit, it
 * forks, and the child reports through its exit status or a pipe. Assertions stay in the parent,
 * since a failure recorded in a child would be lost with it.
 */
#include "platform/records/FileOps.h"

#include "platform/records/FixedRecord.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tmv::records;
using tmv::test::readFile;
using tmv::test::TempHome;
using tmv::test::writeFile;
namespace fs = std::filesystem;

namespace {

// Runs `body` in a child process and answers its exit status (-1 when it did
// not exit normally).
template <typename F> int inChild(F body) {
    // The result of `body` travels as an exit status, so only its low 8 bits arrive. `_exit` skips
    // exit handlers and stream flushing, which would otherwise run a second time on state copied
    // from the parent.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Counts hidden names too, so a forgotten temporary shows whatever it is called; subfolders count
// as one entry and are not entered.
std::size_t entriesIn(const fs::path& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
        ++n;
    return n;
}

TEST(ReplaceFile, ReplacesContentWithTheModeOfItsFolder) {
    TempHome home;
    const auto file = home / "DATA" / "S3BUNRU.DAT";
    // Longer than the new content (26 bytes against 5), so writing over it without truncation
    // would leave a visible tail.
    writeFile(file, "old content that is longer");
    fs::permissions(file, fs::perms(0644), fs::perm_options::replace);

    replaceFileAtomically(file, "new\r\n");
    EXPECT_EQ(readFile(file), "new\r\n");
    // A private folder: the old world-readable mode is not carried over.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0600));
    EXPECT_EQ(entriesIn(home / "DATA"), 1u); // no temporary file left behind

    // A name that does not exist yet and empty content: the result is an empty file, not an error.
    replaceFileAtomically(home / "DATA" / "NEW.DAT", "");
    EXPECT_EQ(readFile(home / "DATA" / "NEW.DAT"), "");
}

TEST(ReplaceFile, AReaderKeepsTheOldContentWhole) {
    TempHome home;
    const auto file = home / "MJIKANSOU.SYS";
    writeFile(file, "first version\r\n");
    // Opened before the replacement, the descriptor stays bound to the old file. Truncating and
    // rewriting in place would change what it reads; putting a new file under the name does not.
    const int reader = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    replaceFileAtomically(file, "second\r\n");
    char buffer[64] = {};
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    // A failed read gives -1, which as a string length would become a huge number.
    EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), "first version\r\n");
    EXPECT_EQ(readFile(file), "second\r\n");
}

TEST(ReplaceFile, AFailedWriteLeavesTheOldFile) {
    TempHome home;
    const auto file = home / "LOG.TXT";
    writeFile(file, "kept");
    // A file size limit makes the write of the new content fail half way.
    const int status = inChild([&] {
        // The default action of SIGXFSZ ends the process; ignored, the signal gives way to a write
        // error that the code under test can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // 5000 bytes against a limit of 1000. The limit is set in the child because it would
        // otherwise hold for every later test in this process.
        rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            replaceFileAtomically(file, std::string(5000, 'x'));
        } catch (const RecordError&) {
            return 0;
        }
        return 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readFile(file), "kept");
    EXPECT_EQ(entriesIn(home.path()), 4u); // LOG.TXT and TempHome's .config, .local, .runtime
}

TEST(ReplaceFile, AFolderThatCannotHoldTheFileIsAnError) {
    TempHome home;
    writeFile(home / "plain", "a file, not a folder");
    // The parent is a plain file in the first call and absent in the second; both have to surface
    // as RecordError.
    EXPECT_THROW(replaceFileAtomically(home / "plain" / "X.DAT", "x"), RecordError);
    EXPECT_THROW(replaceFileAtomically(home / "missing" / "X.DAT", "x"), RecordError);
    EXPECT_EQ(readFile(home / "plain"), "a file, not a folder");
}

TEST(ReadWholeFile, ReadsBytesAndNeverCreates) {
    TempHome home;
    // The explicit length keeps the embedded NUL; without it the string would end after two bytes.
    const std::string bytes("\x8E\x52\0\r\n", 5);
    writeFile(home / "A.TXT", bytes);
    EXPECT_EQ(readWholeFile(home / "A.TXT"), bytes);
    EXPECT_EQ(readWholeFile(home / "B.TXT"), std::nullopt);
    EXPECT_FALSE(fs::exists(home / "B.TXT"));
    EXPECT_EQ(readWholeFile(home.path()), std::nullopt); // a folder
}

TEST(FileLock, ExcludesOtherProcesses) {
    TempHome home;
    const auto file = home / "EMLCHKFL.LCK";
    // Tries the lock without waiting and from another process: 1 means it was obtained, 0 that it
    // was refused.
    auto tryIn = [&](FileLock::Mode mode) {
        return inChild([&] { return FileLock(file, mode, false).locked() ? 1 : 0; });
    };
    {
        FileLock exclusive(file);
        ASSERT_TRUE(exclusive.locked());
        EXPECT_TRUE(fs::exists(file));
        EXPECT_EQ(tryIn(FileLock::Mode::Exclusive), 0);
        EXPECT_EQ(tryIn(FileLock::Mode::Shared), 0);
    }
    {
        FileLock shared(file, FileLock::Mode::Shared);
        ASSERT_TRUE(shared.locked());
        EXPECT_EQ(tryIn(FileLock::Mode::Shared), 1);
        EXPECT_EQ(tryIn(FileLock::Mode::Exclusive), 0);
    }
    EXPECT_EQ(tryIn(FileLock::Mode::Exclusive), 1); // released with the object
}

TEST(FileLock, ABlockingLockWaitsForTheHolder) {
    TempHome home;
    const auto file = home / "SCHEDULE.LCK";
    // `ready` carries a byte from the holder to the parent, `release` one back. The handshake
    // fixes the order of events, so no sleep is needed.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        // Taken before the byte is sent, so the parent's probe is sure to meet a held lock.
        // `_exit` runs no destructor: the lock lasts until the process ends, after its write.
        FileLock lock(file);
        char c = 'r';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
        writeFile(file, "written by the holder");
        ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_FALSE(FileLock(file, FileLock::Mode::Exclusive, false).locked());
    (void)!::write(release[1], &c, 1);
    FileLock waiting(file); // returns once the holder has written and ended
    EXPECT_TRUE(waiting.locked());
    // The text is written only after the release byte and under the lock, so seeing it shows that
    // the constructor really waited.
    EXPECT_EQ(readFile(file), "written by the holder");
    ::waitpid(holder, nullptr, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
}

TEST(FileLock, IsNotInheritedByStartedPrograms) {
    TempHome home;
    FileLock lock(home / "X.LCK");
    ASSERT_TRUE(lock.locked());
    // Without the flag, a program started by exec would keep the lock file's descriptor open.
    EXPECT_TRUE(::fcntl(lock.fd(), F_GETFD) & FD_CLOEXEC);
}

TEST(FileLock, AnUnopenableFileIsNotLocked) {
    TempHome home;
    // The failure is told by `locked()`, not by an exception, and the missing folder is not made.
    FileLock lock(home / "missing" / "X.LCK", FileLock::Mode::Exclusive, false);
    EXPECT_FALSE(lock.locked());
    EXPECT_FALSE(fs::exists(home / "missing"));
}

} // namespace
