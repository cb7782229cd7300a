// Read-ahead for a statement that reads a database file from end to end.
//
// Every connection of Database::open goes through a pass-through SQLite VFS
// ("tmv-readahead") that wraps the default unix VFS. It changes nothing
// unless a ReadAhead is alive on the connection: then a page read of a
// database file of that connection is served from the block of 64 KiB of
// the file that holds the page, read at its first miss, so a scan in file
// order costs one pread per 16 pages of 4 KiB instead of one per page, each
// a system call with its own walk of the kernel's cache of the file.
//
// When the block is dropped (the next read goes to the file again):
//   - the file's lock goes below SHARED: from then on another connection or
//     process may change the file, and our next transaction must see it. While
//     we hold SHARED nobody else can write the file (a writer needs EXCLUSIVE,
//     so it waits on its busy timeout as it always did);
//   - anything is written or truncated through the same file, or a file
//     control that may change its bytes is made;
//   - the ReadAhead ends.
// A file in WAL mode (its shared memory used) is never served from the block:
// there another connection's checkpoint writes the file while we hold
// SHARED. Journals, WAL files and temporary files are not wrapped at all;
// locks, shared memory, sync and sizes pass straight to the unix VFS, so the
// files and their locking are exactly those of the unix VFS.
//
// Only a read near the end of the one before reads a block: rows looked up
// in an index's order (all over the file) are read page by page as before,
// at the cost of a comparison.
//
// Cost: 64 KiB of memory a file while alive. A writer that ignores the locks
// (a tool on a shared folder whose locks do not work) would be missed until
// our lock ends, as SQLite's own page cache would miss it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

struct sqlite3_file;

namespace tmv::db {

class Database;

// The name of the VFS, registered on the first call (not as the default
// one); nullptr when it could not be registered (the connections then use
// the default VFS and ReadAhead does nothing).
const char* readAheadVfsName();

class ReadAhead {
public:
    // On the database file of `schema` ("main" or an attached name) of the
    // connection, or on all its files when `schema` is empty. Never throws: a
    // file that is not opened through the VFS is left alone. The connection
    // must outlive the object; a file detached meanwhile is passed over at
    // the end.
    explicit ReadAhead(Database& db, std::string_view schema = {});
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The number of files it reads ahead on (0: it does nothing).
    int files() const { return static_cast<int>(files_.size()); }
    // Blocks read from those files (still open) since it began, for tests
    // and measuring.
    std::int64_t blocksRead() const;

private:
    struct Held {
        sqlite3_file* file;
        std::uint64_t serial; // tells the file from a later one at the same address
        std::int64_t blocksBefore;
    };
    Database& db_;
    std::vector<Held> files_;
};

} // namespace tmv::db
