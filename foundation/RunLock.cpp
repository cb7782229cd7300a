/*
 * Keeps one flock lock for the process in a single static record. Taking it opens the lock file
 * once and then polls until the lock is granted or the wait is over. Releasing drops the lock but
 * keeps the file open and remembers the mode, so that retaking can ask for the same mode again.
 */
#include "foundation/RunLock.h"
#include "platform/records/FileOps.h"

#include "platform/records/Permissions.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tmv::foundation {
namespace fs = std::filesystem;

namespace {

struct RunLock {
    int fd = -1;
    int operation = 0; // LOCK_SH or LOCK_EX while held
    int released = 0;  // what releaseSuiteLock gave up
    fs::path folder;
};

RunLock& runLockState() {
    static RunLock lock;
    return lock;
}

// LOCK_NB makes the call answer at once. An interruption by a signal is retried, so after false
// errno holds the real reason for the caller.
bool flockNow(int fd, int operation) {
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

RunLockResult take(const fs::path& localDir, int operation, std::chrono::milliseconds wait) {
    RunLock& s = runLockState();
    if (s.fd >= 0 && s.folder != localDir) {
        ::close(s.fd);
        s.fd = -1;
    }
    if (s.fd < 0) {
        s.fd = records::openOrCreate(localDir / kRunLockName, O_RDWR);
        if (s.fd < 0)
            return {RunLockState::Failed, lockFolderProblem(localDir, errno)};
        s.folder = localDir;
    }
    // The lock is tried before the deadline is looked at, so even a wait of zero gets one try;
    // 1500 ms gives about 30 tries, 50 ms apart.
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (flockNow(s.fd, operation)) {
            s.operation = operation;
            s.released = 0;
            return {RunLockState::Held, {}};
        }
        if (errno != EWOULDBLOCK)
            return {RunLockState::Failed, lockFolderProblem(localDir, errno)};
        if (std::chrono::steady_clock::now() >= until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Changing the mode of a held flock may drop the old lock first, so after a busy answer
    // nothing is counted as held.
    s.operation = 0;
    return {RunLockState::Busy, {}};
}

} // namespace

RunLockResult holdSuiteShared(const fs::path& localDir) {
    return take(localDir, LOCK_SH, std::chrono::milliseconds(1500));
}

RunLockResult holdSuiteExclusive(const fs::path& localDir, std::chrono::milliseconds wait) {
    return take(localDir, LOCK_EX, wait);
}

void releaseSuiteLock() {
    RunLock& s = runLockState();
    if (s.fd < 0 || s.operation == 0)
        return;
    ::flock(s.fd, LOCK_UN);
    s.released = s.operation;
    s.operation = 0;
}

void retakeSuiteLock() {
    RunLock& s = runLockState();
    if (s.fd < 0 || s.released == 0)
        return;
    const int operation = s.released;
    // One try without waiting: when it fails, the remembered mode stays, and a later call can try
    // again.
    if (flockNow(s.fd, operation)) {
        s.operation = operation;
        s.released = 0;
    }
}

std::string lockFolderProblem(const fs::path& folder, int error) {
    std::string reason;
    // The folder walked by handle, as the lock itself is.
    records::Folder dir = records::Folder::open(folder);
    // The caller's error number is used only when the folder opens and is writable; otherwise the
    // folder's own problem is the reason given.
    if (!dir.ok())
        reason = errno == ENOENT   ? "フォルダがありません"
                 : errno == ELOOP  ? "フォルダがシンボリックリンクです"
                 : errno == ENOTDIR ? "フォルダではありません"
                                    : "フォルダを開けません（" + records::systemMessage(errno) + "）";
    else if (::faccessat(dir.fd(), ".", W_OK | X_OK, 0) != 0)
        reason = "フォルダに書き込む権限がありません";
    else
        reason = "ロックできません（" + records::systemMessage(error) + "）";
    return "起動確認用のファイルを作成できません\n" + folder.string() + "\n" + reason;
}

} // namespace tmv::foundation
