#include "foundation/Databases.h"
#include "platform/records/Permissions.h"

#include "foundation/SysStartUp.h"
#include "platform/process/Programs.h"
#include "platform/ui/MessageBox.h"

#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tmv::foundation {
namespace {

// ---------------------------------------------------------------- lock helpers

int openLockFile(const std::filesystem::path& file) {
    int fd = records::openOrCreate(file, O_RDWR);
    if (fd < 0)
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC); // a lock needs no write access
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
    std::optional<WorkDbLock> workLock;
    bool opened = false;
};

OpenDatabases& state() {
    static OpenDatabases databases;
    return databases;
}

void closeAll(OpenDatabases& s) {
    s.master.close();
    s.work.close();
    s.workLock.reset();
    s.opened = false;
}

// What went wrong, for the user.
std::string errorTextFor(const db::DbError& e, const std::filesystem::path& file) {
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
        return std::string("データベースを開けません。(") + e.what() + ")";
    }
}

OpenResult failure(const std::filesystem::path& file, std::string text) {
    OpenResult result;
    result.failedPath = file;
    result.errorText = std::move(text);
    return result;
}

} // namespace

// ---------------------------------------------------------------- WorkDbLock

std::filesystem::path WorkDbLock::lockFileFor(const std::filesystem::path& workDb) {
    std::filesystem::path file = workDb;
    file += ".lock";
    return file;
}

std::optional<WorkDbLock> WorkDbLock::shared(const std::filesystem::path& workDb,
                                             std::chrono::milliseconds wait) {
    int fd = openLockFile(lockFileFor(workDb));
    if (fd < 0)
        return std::nullopt;
    WorkDbLock lock(fd);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (tryFlock(fd, LOCK_SH))
            return lock;
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::optional<WorkDbLock> WorkDbLock::tryExclusive(const std::filesystem::path& workDb) {
    int fd = openLockFile(lockFileFor(workDb));
    if (fd < 0)
        return std::nullopt;
    WorkDbLock lock(fd);
    if (!tryFlock(fd, LOCK_EX))
        return std::nullopt;
    return lock;
}

WorkDbLock::WorkDbLock(WorkDbLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

WorkDbLock& WorkDbLock::operator=(WorkDbLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

WorkDbLock::~WorkDbLock() {
    release();
}

void WorkDbLock::release() {
    if (fd_ >= 0) {
        ::close(fd_); // closing the only descriptor gives the flock back
        fd_ = -1;
    }
}

// ---------------------------------------------------------------- open and close

std::string OpenResult::message() const {
    return errorText + "\n" + "データベース OPEN ERR " + failedPath.string();
}

db::Database& MasterDb() {
    if (!state().opened)
        throw std::logic_error("the databases are not open");
    return state().master;
}

db::Database& WorkDb() {
    if (!state().opened)
        throw std::logic_error("the databases are not open");
    return state().work;
}

bool DbOpened() {
    return state().opened;
}

OpenResult openDataBases(const std::filesystem::path& masterPath, const std::filesystem::path& workPath) {
    auto& s = state();
    closeAll(s);

    try {
        s.master = db::Database::open(masterPath);
    } catch (const db::DbError& e) {
        closeAll(s);
        return failure(masterPath, errorTextFor(e, masterPath));
    }

    std::error_code ec;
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
    closeAll(state());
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
