#include "foundation/Databases.h"
#include "platform/db/CheckedOpen.h"
#include "platform/records/FileOps.h"
#include "platform/records/Permissions.h"

#include "foundation/SysStartUp.h"
#include "platform/process/Programs.h"
#include "platform/ui/MessageBox.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <pwd.h>
#include <fcntl.h>
#include <csignal>
#include <mutex>
#include <set>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tmv::foundation {
namespace {

// ---------------------------------------------------------------- lock helpers

int openLockFile(const std::filesystem::path& file) {
    // A regular file only, never through a link (the permission layer walks
    // the path and refuses a link, a folder or a FIFO in the lock's place).
    int fd = records::openOrCreate(file, O_RDWR);
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = records::openRegular(file, O_RDONLY); // a lock needs no write access
    return fd;
}

// flock without waiting; true when taken.
bool tryFlock(int fd, int operation) {
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// ---------------------------------------------------------------- process-wide state

struct OpenDatabases {
    db::Database master;
    db::Database work;
    std::optional<DbFileLock> masterLock;
    std::optional<DbFileLock> workLock;
    bool opened = false;
};

OpenDatabases& databasesState() {
    static OpenDatabases databases;
    return databases;
}

void closeAll(OpenDatabases& s) {
    s.master.close();
    s.work.close();
    s.workLock.reset();
    s.masterLock.reset();
    s.opened = false;
}

// What went wrong, for the user.
std::string errorTextFor(const db::DbError& e, const std::filesystem::path& file) {
    // A file of the database (its journal, say) refused by name and fault,
    // or the database file itself named as a link, a folder or a FIFO.
    if (std::string_view(e.what()).starts_with(db::kRefusedFileText) ||
        std::string_view(e.what()).find(file.string()) != std::string_view::npos)
        return e.what();
    switch (e.code() & 0xff) {
    case SQLITE_CANTOPEN: {
        std::error_code ec;
        if (!std::filesystem::exists(file, ec))
            return "データベースファイルが見つかりません。";
        return "データベースファイルを開けません。フォルダとファイルの権限を確かめてください。";
    }
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return "データベースファイルが壊れているか、データベースではありません。";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "データベースが他のプログラムに使用されています。";
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
        return "データベースファイルを開く権限がありません。";
    default:
        return e.what(); // the database layer's own Japanese text
    }
}

OpenResult failure(const std::filesystem::path& file, std::string text) {
    OpenResult result;
    result.failedPath = file;
    result.errorText = std::move(text);
    return result;
}

} // namespace

// ---------------------------------------------------------------- DbFileLock

namespace {

// True while `fd` is the file that `path` names (a restore may have swapped
// the folder that holds it after the file was opened).
bool stillNamed(int fd, const std::filesystem::path& path) {
    struct stat held {
    }, named{};
    std::string name;
    const int dir = records::openFolderOf(path, name);
    if (dir < 0)
        return false;
    const bool same = ::fstat(fd, &held) == 0 && ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                      held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    ::close(dir);
    return same;
}

std::string makeHolderText() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    const passwd* pw = ::getpwuid(::geteuid());
    std::string user = pw && pw->pw_name ? pw->pw_name : std::to_string(::geteuid());
    std::string text = std::string(host) + " " + user;
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return text;
}

// "<host> <user>" of this process, for the holder record beside a lock.
// Made once: looking the user up may load the name services (a few
// milliseconds in a fresh process), and neither changes while it runs.
const std::string& holderText() {
    static const std::string text = makeHolderText();
    return text;
}

constexpr std::string_view kHolderMark = ".lock.";

// Removes the holder records of processes of this PC that are gone (killed
// programs leave theirs), once per lock and process.
void removeDeadHolders(const std::filesystem::path& lockFile, const std::string& host) {
    static std::mutex mutex;
    static std::set<std::string> swept;
    {
        std::lock_guard guard(mutex);
        if (!swept.insert(lockFile.string()).second)
            return;
    }
    const std::string prefix = lockFile.filename().string() + "." + host + ".";
    records::removeStaleFiles(
        lockFile.parent_path(),
        [&](const std::string& name) {
            if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
                name.size() - prefix.size() > 10 ||
                name.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
                return false;
            const long long pid = std::stoll(name.substr(prefix.size()));
            return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        },
        std::chrono::seconds(0));
}

// The holder record of this process: "<lock>.<host>.<pid>", holding "<host>
// <user>", kept locked for as long as the lock is held. Best effort: a
// holder that cannot write it still holds the lock. -1 when none was made.
int writeHolderRecord(const std::filesystem::path& lockFile, std::filesystem::path& record) {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        std::snprintf(host, sizeof host, "pc");
    for (char* c = host; *c; ++c)
        if (*c == '/' || static_cast<unsigned char>(*c) < 0x20)
            *c = '_';
    record = lockFile;
    record += "." + std::string(host) + "." + std::to_string(::getpid());
    removeDeadHolders(lockFile, host);
    // Made anew (O_EXCL) when a record of a dead process of this number is
    // there, so the text never goes into a hard link planted at the name.
    const int fd = records::takeHeldFile(record);
    if (fd < 0)
        return -1;
    if (!records::writeAll(fd, holderText() + "\n")) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Takes the lock on the file the path names: opens it, locks it and checks
// that the path still names it, else tries the new file. -1 when the file
// cannot be made or the lock is held until the deadline.
int lockNamedFile(const std::filesystem::path& file, int operation,
                  std::chrono::steady_clock::time_point deadline) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = openLockFile(file);
        if (fd < 0)
            return -1;
        bool locked = false;
        for (;;) {
            if (tryFlock(fd, operation)) {
                locked = true;
                break;
            }
            if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (locked && stillNamed(fd, file))
            return fd;
        ::close(fd);
        if (!locked)
            return -1;
    }
    return -1;
}

} // namespace

std::filesystem::path DbFileLock::lockFileFor(const std::filesystem::path& database) {
    std::filesystem::path file = database;
    file += ".lock";
    return file;
}

std::optional<DbFileLock> DbFileLock::shared(const std::filesystem::path& database,
                                             std::chrono::milliseconds wait) {
    const int fd = lockNamedFile(lockFileFor(database), LOCK_SH, std::chrono::steady_clock::now() + wait);
    if (fd < 0)
        return std::nullopt;
    DbFileLock lock(fd);
    lock.holder_ = writeHolderRecord(lockFileFor(database), lock.holderPath_);
    return lock;
}

std::optional<DbFileLock> DbFileLock::tryExclusive(const std::filesystem::path& database) {
    const int fd = lockNamedFile(lockFileFor(database), LOCK_EX, std::chrono::steady_clock::now());
    if (fd < 0)
        return std::nullopt;
    return DbFileLock(fd);
}

DbFileLock::DbFileLock(DbFileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), holder_(std::exchange(other.holder_, -1)),
      holderPath_(std::exchange(other.holderPath_, {})) {}

DbFileLock& DbFileLock::operator=(DbFileLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        holder_ = std::exchange(other.holder_, -1);
        holderPath_ = std::exchange(other.holderPath_, {});
    }
    return *this;
}

DbFileLock::~DbFileLock() {
    release();
}

void DbFileLock::release() {
    if (holder_ >= 0) {
        // The record goes first, and only while its name is still this file.
        std::string name;
        const int dir = records::openFolderOf(holderPath_, name);
        if (dir >= 0) {
            if (stillNamed(holder_, holderPath_))
                ::unlinkat(dir, name.c_str(), 0);
            ::close(dir);
        }
        ::close(holder_);
        holder_ = -1;
    }
    if (fd_ >= 0) {
        ::close(fd_); // closing the only descriptor gives the flock back
        fd_ = -1;
    }
}

// ---------------------------------------------------------------- open and close

std::string lockFileProblem(const std::filesystem::path& database) {
    const std::filesystem::path lock = DbFileLock::lockFileFor(database);
    std::string name;
    const int dir = records::openFolderOf(lock, name);
    if (dir < 0)
        return "";
    struct stat st {};
    const bool present = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(dir);
    if (!present || S_ISREG(st.st_mode))
        return "";
    return "ロックファイルが壊れています。" +
           records::fileErrorText(lock, S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : ENXIO) +
           "\n取り除いてから、もう一度実行してください。";
}

std::vector<std::string> lockHolders(const std::filesystem::path& database) {
    std::vector<std::string> holders;
    const std::filesystem::path lock = DbFileLock::lockFileFor(database);
    const std::string prefix = lock.filename().string() + ".";
    const int dir = records::openFolder(lock.parent_path());
    if (dir < 0)
        return holders;
    DIR* listing = ::fdopendir(dir);
    if (!listing) {
        ::close(dir);
        return holders;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const int fd = records::openRegularUnder(dir, name, O_RDONLY);
        if (fd < 0)
            continue;
        if (tryFlock(fd, LOCK_EX)) {
            // Nobody holds it: the record of a program that ended without
            // giving it back.
            ::unlinkat(dir, name.c_str(), 0);
        } else {
            char buffer[512];
            const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
            std::string text(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
            if (const auto end = text.find('\n'); end != std::string::npos)
                text.resize(end);
            if (!text.empty())
                holders.push_back(text);
        }
        ::close(fd);
    }
    ::closedir(listing);
    std::sort(holders.begin(), holders.end());
    holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
    return holders;
}

bool isLockHolderRecord(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    const auto mark = name.rfind(".lock.");
    return mark != std::string::npos && mark > 0;
}

std::string masterLockFailureText(const std::filesystem::path& masterPath) {
    if (const std::string damaged = lockFileProblem(masterPath); !damaged.empty())
        return damaged;
    std::error_code ec;
    if (!std::filesystem::is_directory(masterPath.parent_path(), ec))
        return "データベースのフォルダが見つかりません。";
    if (!std::filesystem::exists(MasterDbLock::lockFileFor(masterPath), ec))
        return "データベースのロックファイルを作成できません。フォルダの権限を確かめてください。";
    return std::string(kMasterRestoringMessage);
}

std::string OpenResult::message() const {
    return errorText + "\n" + "データベース OPEN ERR " + failedPath.string();
}

db::Database& MasterDb() {
    if (!databasesState().opened)
        throw std::logic_error("the databases are not open");
    return databasesState().master;
}

db::Database& WorkDb() {
    if (!databasesState().opened)
        throw std::logic_error("the databases are not open");
    return databasesState().work;
}

bool DbOpened() {
    return databasesState().opened;
}

OpenResult openDataBases(const std::filesystem::path& masterPath, const std::filesystem::path& workPath) {
    auto& s = databasesState();
    closeAll(s);

    // Held while the master is open: a restore swaps the system folder only
    // while nobody holds it.
    std::error_code ec;
    s.masterLock = MasterDbLock::shared(masterPath);
    if (!s.masterLock) {
        closeAll(s);
        return failure(masterPath, masterLockFailureText(masterPath));
    }
    try {
        s.master = db::Database::open(masterPath);
    } catch (const db::DbError& e) {
        closeAll(s);
        return failure(masterPath, errorTextFor(e, masterPath));
    }

    if (!std::filesystem::exists(workPath, ec)) {
        closeAll(s);
        return failure(workPath, "データベースファイルが見つかりません。");
    }
    s.workLock = WorkDbLock::shared(workPath);
    if (!s.workLock) {
        closeAll(s);
        return failure(workPath, "作業データベースが他のプログラムに使用されています。");
    }
    try {
        s.work = db::Database::open(workPath);
    } catch (const db::DbError& e) {
        closeAll(s);
        return failure(workPath, errorTextFor(e, workPath));
    }
    try {
        applyWorkDbSettings(s.work);
    } catch (const db::DbError& e) {
        closeAll(s);
        return failure(workPath, errorTextFor(e, workPath));
    }
    try {
        s.work.attach(masterPath, kMasterSchema);
    } catch (const db::DbError& e) {
        closeAll(s);
        return failure(masterPath, errorTextFor(e, masterPath));
    }

    s.opened = true;
    OpenResult result;
    result.ok = true;
    return result;
}

void applyWorkDbSettings(db::Database& work) {
    work.exec("PRAGMA main.synchronous = OFF");
    work.exec("PRAGMA main.cache_size = -32768"); // 32 MiB, taken only as the work tables grow
    work.exec("PRAGMA temp_store = MEMORY");
}

void SP_OpenDataBases(const std::filesystem::path& masterPath, const std::filesystem::path& workPath) {
    OpenResult result = openDataBases(masterPath, workPath);
    if (result.ok)
        return;
    ui::showMessage(result.message(), ui::Buttons::Ok, ui::Icon::None);
    process::endProcess(1);
}

void SP_OpenDataBases() {
    SP_OpenDataBases(Sys().paths.MasterDbPath, Sys().paths.WorkDbPath);
}

void SP_CloseDataBases() {
    closeAll(databasesState());
}

// ---------------------------------------------------------------- linked tables

void linkMasterTable(db::Database& work, std::string_view table) {
    if (!work.schemaAttached(kMasterSchema))
        throw db::DbError("作業データベースにマスタデータベースがつながっていません。", SQLITE_ERROR);
    if (!work.tableExists(table, kMasterSchema))
        throw db::DbError("マスタデータベースに表 " + std::string(table) + " がありません。", SQLITE_ERROR);
    if (work.tableExists(table, "main"))
        throw db::DbError("作業データベースに同じ名前の表 " + std::string(table) + " があります。",
                          SQLITE_ERROR);
    const std::string linkTable = "main." + db::quoteIdentifier(kLinkTable);
    db::Transaction transaction(work);
    work.exec("CREATE TABLE IF NOT EXISTS " + linkTable +
              " (\"LinkNo\" INTEGER PRIMARY KEY, \"TableName\" TEXT NOT NULL UNIQUE)");
    work.execute("INSERT OR IGNORE INTO " + linkTable + " (\"TableName\") VALUES (?)", {std::string(table)});
    transaction.commit();
}

std::vector<std::string> linkedTables(db::Database& work) {
    std::vector<std::string> names;
    if (!work.tableExists(kLinkTable, "main"))
        return names;
    auto statement = work.prepare("SELECT \"TableName\" FROM main." + db::quoteIdentifier(kLinkTable) +
                                  " ORDER BY \"LinkNo\"");
    while (statement.step())
        names.push_back(statement.text(0));
    return names;
}

void SP_LinkMasterTable(std::string_view table) {
    linkMasterTable(WorkDb(), table);
}

} // namespace tmv::foundation
