// The two databases of every program: the master database TMV_MST.MDB in the
// system folder (shared by all PCs) and the work database TMV_TRN.MDB in the
// local folder (one per PC).
//
// Opening the work database ATTACHes the master database under the schema
// name "master", so that the master tables are reached by their plain names in
// queries on the work database; tables the work database makes itself (work
// tables) live in its main schema. The start screen records which master
// tables it links into a fresh work database (linkMasterTable); the record is
// the table MS_LinkedTables of the work database (its name begins with "MS",
// like the database's own tables, so table listings leave it out).
//
// The database locks. Linux lets an open file be deleted or renamed away,
// so a database file alone cannot keep a program from replacing one that
// another program still uses. Instead every program that holds a database
// open also holds a shared flock on the lock file beside it ("<database>.lock"):
//  - the work database (one per PC): the start screen rebuilds it only while
//    it holds the exclusive lock (WorkDbLock::tryExclusive fails at once while
//    any program of this PC, this process included, holds it); a program that
//    opens the work database while a rebuild runs waits for it (up to ten
//    seconds);
//  - the master database (in the system folder that every user and PC
//    shares): the restore replaces the whole system folder only while it
//    holds the exclusive lock, so it refuses while anybody works on the data;
//    a program that starts during a restore waits for it and then opens the
//    restored master. A lock is taken on the file that its path names when
//    the lock is granted (a restore swaps the folder that holds it).
// openDataBases takes both and closeDataBases gives them back.
#pragma once

#include "platform/db/Database.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::foundation {

// Schema name of the master database inside the work database connection.
inline constexpr std::string_view kMasterSchema = "master";
// The work database's record of its linked master tables.
inline constexpr std::string_view kLinkTable = "MS_LinkedTables";

// ---------------------------------------------------------------- lock

class DbFileLock {
public:
    // "<database>.lock", beside the database.
    static std::filesystem::path lockFileFor(const std::filesystem::path& database);

    // The lock of a program that uses the database. Waits up to `wait` while
    // the exclusive lock is held; nullopt when the wait runs out or the lock
    // file cannot be opened or made.
    static std::optional<DbFileLock> shared(const std::filesystem::path& database,
                                            std::chrono::milliseconds wait = std::chrono::seconds(10));
    // The exclusive lock (work database rebuild, restore): never waits;
    // nullopt while any program holds the database (or the lock file cannot
    // be made).
    static std::optional<DbFileLock> tryExclusive(const std::filesystem::path& database);

    DbFileLock(DbFileLock&& other) noexcept;
    DbFileLock& operator=(DbFileLock&& other) noexcept;
    DbFileLock(const DbFileLock&) = delete;
    DbFileLock& operator=(const DbFileLock&) = delete;
    ~DbFileLock();

    void release();

private:
    explicit DbFileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
    // The holder record of a shared lock: "<lock>.<host>.<pid>" beside the
    // lock, holding "<host> <user>", locked while the lock is held.
    int holder_ = -1;
    std::filesystem::path holderPath_;
};
using WorkDbLock = DbFileLock;
using MasterDbLock = DbFileLock;

// Why openDataBases could not take the master database lock, for the user.
inline constexpr std::string_view kMasterRestoringMessage =
    "他のユーザーまたは他のＰＣでデータの復元が行われています。\n復元が終わってから、もう一度起動してください"
    "。";
// "" when the lock file of `database` is missing or a regular file; else a
// text naming it as damaged (a link, a folder, a FIFO or another non-file).
std::string lockFileProblem(const std::filesystem::path& database);
// Who holds `database` shared: "<host> <user>" of every live holder record
// beside its lock (records whose program ended are removed on the way).
std::vector<std::string> lockHolders(const std::filesystem::path& database);
// True for the name of a holder record ("….lock.<host>.<pid>").
bool isLockHolderRecord(const std::filesystem::path& file);

// Why MasterDbLock::shared failed, for the user: a restore holds it, or the
// lock file cannot be made.
std::string masterLockFailureText(const std::filesystem::path& masterPath);

// ---------------------------------------------------------------- open and close

// The outcome of opening the databases.
struct OpenResult {
    bool ok = false;
    std::filesystem::path failedPath;  // the database that could not be opened
    std::string errorText;             // what went wrong, in Japanese, for the user
    // The message box text: the error text, a line break, then
    // "データベース OPEN ERR " and the path.
    std::string message() const;
};

// The process-wide handles. They throw std::logic_error while the databases
// are not open.
db::Database& MasterDb();
db::Database& WorkDb();
// True after the databases were opened and until they are closed.
bool DbOpened();

// Open the master database, then the work database (taking the shared work
// database lock and attaching the master), into the process-wide handles.
// Databases that were open before are closed first. A failure leaves both
// closed and answers which file failed; the process goes on.
OpenResult openDataBases(const std::filesystem::path& masterPath, const std::filesystem::path& workPath);

// The connection settings of a work database: it is a per-PC scratch
// database that the start screen makes afresh at every login, so its commits
// do not wait for the disk (synchronous OFF), its page cache is larger and
// temporary tables and sorts stay in memory. The rollback journal stays, so a
// failing statement is still undone. An attached master database keeps its
// safe settings. openDataBases applies them; a tool that opens a work
// database itself calls this.
void applyWorkDbSettings(db::Database& work);

// As openDataBases; on a failure shows its message (OK button, no icon) and
// ends the process.
void SP_OpenDataBases(const std::filesystem::path& masterPath, const std::filesystem::path& workPath);
// The same with the program's data paths (MasterDbPath, WorkDbPath of Sys()).
void SP_OpenDataBases();

// Close the master database, then the work database, and give back the work
// database lock. Does nothing when they are not open; never fails.
void SP_CloseDataBases();

// ---------------------------------------------------------------- linked tables

// Link a master table into the work database: the table must exist in the
// attached master database, and the work database must have no table of its
// own by that name. Linking a linked name again changes nothing. Throws
// DbError otherwise (with a Japanese message).
void linkMasterTable(db::Database& work, std::string_view table);
// The linked table names of a work database, in the order they were linked.
std::vector<std::string> linkedTables(db::Database& work);

// linkMasterTable on the process-wide work database.
void SP_LinkMasterTable(std::string_view table);

} // namespace tmv::foundation
