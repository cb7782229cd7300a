// A schema's page cache held to a few pages while one job streams through
// it, and set back when the job ends.
//
// SQLite keeps every page it reads or writes until the cache is full (the
// work database's main schema may take 32 MiB, an attached one 2 MiB), and
// each new cached page is memory touched for the first time: a page fault,
// which on a virtual machine costs as much as reading several pages again.
// A job that reads or fills its tables in one pass in key order needs only
// the pages on the path down each B-tree; the rest are never read again.
// Shrinking the cache frees the unused pages it holds; the freed memory is
// what the next pages reuse.
//
// Cost: a page that the job does read again is read from the file again (a
// pread from the system's cache). Dirty pages beyond the limit are written
// into the file before the transaction ends (the journal already holds
// their old content), so a transaction rolled back still leaves the file as
// it was.
//
// Never throws: a schema that is not there, or a pragma refused, leaves the
// cache as it is (only the cost changes).
#pragma once

#include <string>
#include <string_view>

namespace tmv::db {

class Database;

class CacheScope {
public:
    // Holds the cache of `schema` ("main" or an attached name) of the
    // connection to `pages` pages until the object ends. The connection must
    // outlive it.
    CacheScope(Database& db, std::string_view schema, int pages);
    ~CacheScope();
    CacheScope(const CacheScope&) = delete;
    CacheScope& operator=(const CacheScope&) = delete;

private:
    Database& db_;
    std::string restore_; // the statement that sets the size back; empty: nothing to do
};

} // namespace tmv::db
