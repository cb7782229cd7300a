#include "platform/db/ReadAhead.h"

#include "platform/db/CheckedOpen.h"
#include "platform/db/Database.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tmv::db {
// Named, not anonymous: the folder is built as one unit with Database.cpp.
namespace readahead_vfs {

constexpr int kBlockBytes = 64 * 1024;
constexpr int kNearBytes = 16 * 1024;
constexpr const char* kVfsName = "tmv-readahead";

// A database file opened through the VFS: the unix VFS's own file follows
// this header in the same allocation (SQLite allocates szOsFile bytes).
struct File {
    sqlite3_file base; // pMethods: one of kMethods
    sqlite3_file* real;
    std::uint64_t serial;
    int readers;       // live ReadAhead objects on this file
    bool sharedMemory; // WAL in use: never served from the block
    unsigned char* block;
    sqlite3_int64 blockStart;
    int blockBytes;        // 0: no block
    sqlite3_int64 lastEnd; // where the last read while read ahead ended; -1: none
    std::int64_t blocksRead;
};

constexpr std::size_t kHeaderBytes = (sizeof(File) + 15) & ~std::size_t{15};

sqlite3_vfs* realVfs = nullptr;
sqlite3_vfs vfs{};
std::atomic<std::uint64_t> nextSerial{1};

File* self(sqlite3_file* file) {
    return reinterpret_cast<File*>(file);
}

void drop(File* f) {
    f->blockBytes = 0;
}

void release(File* f) {
    drop(f);
    f->lastEnd = -1;
    sqlite3_free(f->block);
    f->block = nullptr;
}

// Reads the block that holds `amount` bytes at `offset`: the aligned block
// of 64 KiB that holds them (a page never crosses one: page sizes are powers
// of two up to 64 KiB), else the block that starts at `offset`. False when
// the file cannot give it (an I/O error, or nothing there): the caller then
// reads as usual, which reports the error or the short read itself.
bool fill(File* f, int amount, sqlite3_int64 offset) {
    drop(f);
    const sqlite3_int64 aligned = offset & ~static_cast<sqlite3_int64>(kBlockBytes - 1);
    if (offset + amount <= aligned + kBlockBytes)
        offset = aligned;
    if (!f->block) {
        f->block = static_cast<unsigned char*>(sqlite3_malloc(kBlockBytes));
        if (!f->block)
            return false;
    }
    const int rc = f->real->pMethods->xRead(f->real, f->block, kBlockBytes, offset);
    if (rc == SQLITE_OK) {
        f->blockBytes = kBlockBytes;
    } else if (rc == SQLITE_IOERR_SHORT_READ) {
        // Near the end of the file: only the bytes the file holds count (the
        // rest of the buffer was zeroed, not read).
        sqlite3_int64 size = 0;
        if (f->real->pMethods->xFileSize(f->real, &size) != SQLITE_OK || size <= offset)
            return false;
        f->blockBytes = static_cast<int>(std::min<sqlite3_int64>(size - offset, kBlockBytes));
    } else {
        return false;
    }
    f->blockStart = offset;
    ++f->blocksRead;
    return true;
}

bool inBlock(const File* f, int amount, sqlite3_int64 offset) {
    return f->blockBytes > 0 && offset >= f->blockStart && offset + amount <= f->blockStart + f->blockBytes;
}

int xClose(sqlite3_file* file) {
    File* f = self(file);
    release(f);
    return f->real->pMethods->xClose(f->real);
}

// A read outside the block reads a new one only when it starts at most
// kNearBytes after the end of the read before, as the next leaf of a scan
// does (past the odd page of an index between). Rows looked up in the order
// of an index land all over the file: reading 64 KiB for each of them made
// such a query several times slower than plain reads, so they, and the
// leaves of an index that lie pages apart, are read page by page as before.
int xRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
    File* f = self(file);
    if (f->readers > 0 && !f->sharedMemory && amount > 0 && amount <= kBlockBytes) {
        const bool near = f->lastEnd >= 0 && offset >= f->lastEnd && offset - f->lastEnd <= kNearBytes;
        f->lastEnd = offset + amount;
        if (inBlock(f, amount, offset) || (near && fill(f, amount, offset) && inBlock(f, amount, offset))) {
            std::memcpy(out, f->block + (offset - f->blockStart), static_cast<std::size_t>(amount));
            return SQLITE_OK;
        }
    }
    return f->real->pMethods->xRead(f->real, out, amount, offset);
}

int xWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    File* f = self(file);
    drop(f);
    return f->real->pMethods->xWrite(f->real, data, amount, offset);
}

int xTruncate(sqlite3_file* file, sqlite3_int64 size) {
    File* f = self(file);
    drop(f);
    return f->real->pMethods->xTruncate(f->real, size);
}

int xSync(sqlite3_file* file, int flags) {
    File* f = self(file);
    return f->real->pMethods->xSync(f->real, flags);
}

int xFileSize(sqlite3_file* file, sqlite3_int64* size) {
    File* f = self(file);
    return f->real->pMethods->xFileSize(f->real, size);
}

int xLock(sqlite3_file* file, int level) {
    File* f = self(file);
    return f->real->pMethods->xLock(f->real, level);
}

// Below SHARED another process may change the file before our next read.
int xUnlock(sqlite3_file* file, int level) {
    File* f = self(file);
    if (level < SQLITE_LOCK_SHARED)
        drop(f);
    return f->real->pMethods->xUnlock(f->real, level);
}

int xCheckReservedLock(sqlite3_file* file, int* out) {
    File* f = self(file);
    return f->real->pMethods->xCheckReservedLock(f->real, out);
}

// True for the controls that only ask or set options of the file and leave
// its bytes alone. Any other (a size hint grows the file, a rollback of a
// batch write puts back bytes written before, controls unknown here) drops
// the block.
bool leavesBytes(int op) {
    switch (op) {
    case SQLITE_FCNTL_LOCKSTATE:
    case SQLITE_FCNTL_LAST_ERRNO:
    case SQLITE_FCNTL_CHUNK_SIZE:
    case SQLITE_FCNTL_PERSIST_WAL:
    case SQLITE_FCNTL_VFSNAME:
    case SQLITE_FCNTL_POWERSAFE_OVERWRITE:
    case SQLITE_FCNTL_PRAGMA:
    case SQLITE_FCNTL_BUSYHANDLER:
    case SQLITE_FCNTL_TEMPFILENAME:
    case SQLITE_FCNTL_MMAP_SIZE:
    case SQLITE_FCNTL_HAS_MOVED:
    case SQLITE_FCNTL_SYNC:
    case SQLITE_FCNTL_COMMIT_PHASETWO:
    case SQLITE_FCNTL_PDB:
        return true;
    default:
        return false;
    }
}

int xFileControl(sqlite3_file* file, int op, void* arg) {
    File* f = self(file);
    if (!leavesBytes(op))
        drop(f);
    return f->real->pMethods->xFileControl(f->real, op, arg);
}

int xSectorSize(sqlite3_file* file) {
    File* f = self(file);
    return f->real->pMethods->xSectorSize(f->real);
}

int xDeviceCharacteristics(sqlite3_file* file) {
    File* f = self(file);
    return f->real->pMethods->xDeviceCharacteristics(f->real);
}

// Shared memory means WAL: from then on reads go to the file as they come.
void useSharedMemory(File* f) {
    f->sharedMemory = true;
    drop(f);
}

int xShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    File* f = self(file);
    useSharedMemory(f);
    return f->real->pMethods->xShmMap(f->real, region, size, extend, out);
}

int xShmLock(sqlite3_file* file, int offset, int n, int flags) {
    File* f = self(file);
    useSharedMemory(f);
    return f->real->pMethods->xShmLock(f->real, offset, n, flags);
}

void xShmBarrier(sqlite3_file* file) {
    File* f = self(file);
    f->real->pMethods->xShmBarrier(f->real);
}

int xShmUnmap(sqlite3_file* file, int deleteFlag) {
    File* f = self(file);
    return f->real->pMethods->xShmUnmap(f->real, deleteFlag);
}

int xFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
    File* f = self(file);
    return f->real->pMethods->xFetch(f->real, offset, amount, out);
}

int xUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    File* f = self(file);
    return f->real->pMethods->xUnfetch(f->real, offset, page);
}

// One table for each version the unix VFS's file may have: ours never claims
// more than the file it wraps can do (SQLite decides by the version whether
// WAL and memory mapping are there).
sqlite3_io_methods methodsOfVersion(int version) {
    sqlite3_io_methods m{};
    m.iVersion = version;
    m.xClose = xClose;
    m.xRead = xRead;
    m.xWrite = xWrite;
    m.xTruncate = xTruncate;
    m.xSync = xSync;
    m.xFileSize = xFileSize;
    m.xLock = xLock;
    m.xUnlock = xUnlock;
    m.xCheckReservedLock = xCheckReservedLock;
    m.xFileControl = xFileControl;
    m.xSectorSize = xSectorSize;
    m.xDeviceCharacteristics = xDeviceCharacteristics;
    if (version >= 2) {
        m.xShmMap = xShmMap;
        m.xShmLock = xShmLock;
        m.xShmBarrier = xShmBarrier;
        m.xShmUnmap = xShmUnmap;
    }
    if (version >= 3) {
        m.xFetch = xFetch;
        m.xUnfetch = xUnfetch;
    }
    return m;
}

const sqlite3_io_methods kMethods[3] = {methodsOfVersion(1), methodsOfVersion(2), methodsOfVersion(3)};

bool ours(const sqlite3_file* file) {
    return file && (file->pMethods == &kMethods[0] || file->pMethods == &kMethods[1] ||
                    file->pMethods == &kMethods[2]);
}

// Only main database files are wrapped; a journal, WAL or temporary file is
// the unix VFS's own file in our allocation, with its own methods.
int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    if (!(flags & SQLITE_OPEN_MAIN_DB))
        return realVfs->xOpen(realVfs, name, file, flags, outFlags);
    File* f = self(file);
    f->base.pMethods = nullptr;
    f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kHeaderBytes);
    f->real->pMethods = nullptr;
    f->serial = nextSerial.fetch_add(1);
    f->readers = 0;
    f->sharedMemory = false;
    f->block = nullptr;
    f->blockStart = 0;
    f->blockBytes = 0;
    f->lastEnd = -1;
    f->blocksRead = 0;
    const int rc = realVfs->xOpen(realVfs, name, f->real, flags, outFlags);
    if (!f->real->pMethods)
        return rc == SQLITE_OK ? SQLITE_CANTOPEN : rc;
    if (rc != SQLITE_OK) {
        // SQLite closes no file whose open failed.
        f->real->pMethods->xClose(f->real);
        return rc;
    }
    const int version = std::clamp(f->real->pMethods->iVersion, 1, 3);
    f->base.pMethods = &kMethods[version - 1];
    return SQLITE_OK;
}

int xDelete(sqlite3_vfs*, const char* name, int syncDir) {
    return realVfs->xDelete(realVfs, name, syncDir);
}
int xAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return realVfs->xAccess(realVfs, name, flags, out);
}
int xFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return realVfs->xFullPathname(realVfs, name, size, out);
}
void* xDlOpen(sqlite3_vfs*, const char* name) {
    return realVfs->xDlOpen(realVfs, name);
}
void xDlError(sqlite3_vfs*, int size, char* out) {
    realVfs->xDlError(realVfs, size, out);
}
void (*xDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return realVfs->xDlSym(realVfs, handle, symbol);
}
void xDlClose(sqlite3_vfs*, void* handle) {
    realVfs->xDlClose(realVfs, handle);
}
int xRandomness(sqlite3_vfs*, int size, char* out) {
    return realVfs->xRandomness(realVfs, size, out);
}
int xSleep(sqlite3_vfs*, int microseconds) {
    return realVfs->xSleep(realVfs, microseconds);
}
int xCurrentTime(sqlite3_vfs*, double* out) {
    return realVfs->xCurrentTime(realVfs, out);
}
int xGetLastError(sqlite3_vfs*, int size, char* out) {
    return realVfs->xGetLastError ? realVfs->xGetLastError(realVfs, size, out) : 0;
}
int xCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    return realVfs->xCurrentTimeInt64(realVfs, out);
}
int xSetSystemCall(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call) {
    return realVfs->xSetSystemCall(realVfs, name, call);
}
sqlite3_syscall_ptr xGetSystemCall(sqlite3_vfs*, const char* name) {
    return realVfs->xGetSystemCall(realVfs, name);
}
const char* xNextSystemCall(sqlite3_vfs*, const char* name) {
    return realVfs->xNextSystemCall(realVfs, name);
}

bool registerVfs() {
    if (sqlite3_initialize() != SQLITE_OK)
        return false;
    realVfs = sqlite3_vfs_find(nullptr);
    if (!realVfs)
        return false;
    // Every file SQLite opens (journals too) walked by handle, a regular file only.
    installCheckedOpen(realVfs);
    vfs.iVersion = std::min(realVfs->iVersion, 3);
    vfs.szOsFile = static_cast<int>(kHeaderBytes) + realVfs->szOsFile;
    vfs.mxPathname = realVfs->mxPathname;
    vfs.zName = kVfsName;
    vfs.xOpen = xOpen;
    vfs.xDelete = xDelete;
    vfs.xAccess = xAccess;
    vfs.xFullPathname = xFullPathname;
    vfs.xDlOpen = realVfs->xDlOpen ? xDlOpen : nullptr;
    vfs.xDlError = realVfs->xDlError ? xDlError : nullptr;
    vfs.xDlSym = realVfs->xDlSym ? xDlSym : nullptr;
    vfs.xDlClose = realVfs->xDlClose ? xDlClose : nullptr;
    vfs.xRandomness = xRandomness;
    vfs.xSleep = xSleep;
    vfs.xCurrentTime = xCurrentTime;
    vfs.xGetLastError = xGetLastError;
    if (vfs.iVersion >= 2)
        vfs.xCurrentTimeInt64 = realVfs->xCurrentTimeInt64 ? xCurrentTimeInt64 : nullptr;
    if (vfs.iVersion >= 3) {
        vfs.xSetSystemCall = realVfs->xSetSystemCall ? xSetSystemCall : nullptr;
        vfs.xGetSystemCall = realVfs->xGetSystemCall ? xGetSystemCall : nullptr;
        vfs.xNextSystemCall = realVfs->xNextSystemCall ? xNextSystemCall : nullptr;
    }
    return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
}

// The database files of the connection that go through the VFS: of
// `schema`, or of every schema when it is empty.
std::vector<File*> filesOf(sqlite3* db, std::string_view schema) {
    std::vector<File*> out;
    if (!db)
        return out;
    auto add = [&](const char* name) {
        sqlite3_file* file = nullptr;
        if (sqlite3_file_control(db, name, SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && ours(file))
            out.push_back(self(file));
    };
    if (!schema.empty()) {
        add(std::string(schema).c_str());
        return out;
    }
    sqlite3_stmt* list = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA database_list", -1, &list, nullptr) != SQLITE_OK)
        return out;
    while (sqlite3_step(list) == SQLITE_ROW)
        if (const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(list, 1)))
            add(name);
    sqlite3_finalize(list);
    return out;
}

} // namespace readahead_vfs

const char* readAheadVfsName() {
    static const bool registered = readahead_vfs::registerVfs();
    return registered ? readahead_vfs::kVfsName : nullptr;
}

ReadAhead::ReadAhead(Database& db, std::string_view schema) : db_(db) {
    for (readahead_vfs::File* f : readahead_vfs::filesOf(db.handle(), schema)) {
        ++f->readers;
        files_.push_back({&f->base, f->serial, f->blocksRead});
    }
}

std::int64_t ReadAhead::blocksRead() const {
    using readahead_vfs::File;
    const std::vector<File*> open = readahead_vfs::filesOf(db_.handle(), {});
    std::int64_t blocks = 0;
    for (const Held& held : files_) {
        File* f = readahead_vfs::self(held.file);
        if (std::find(open.begin(), open.end(), f) != open.end() && f->serial == held.serial)
            blocks += f->blocksRead - held.blocksBefore;
    }
    return blocks;
}

ReadAhead::~ReadAhead() {
    if (files_.empty())
        return;
    using readahead_vfs::File;
    const std::vector<File*> open = readahead_vfs::filesOf(db_.handle(), {});
    for (const Held& held : files_) {
        File* f = readahead_vfs::self(held.file);
        if (std::find(open.begin(), open.end(), f) == open.end() || f->serial != held.serial)
            continue; // detached meanwhile: its block went with it
        if (--f->readers == 0)
            readahead_vfs::release(f);
    }
}

} // namespace tmv::db
