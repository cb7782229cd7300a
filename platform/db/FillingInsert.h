// The INSERT that fills a work table made earlier in the same transaction.
#pragma once

#include "platform/db/Database.h"

#include <string>

namespace tmv::db {

// The start of the INSERT … SELECT that fills a table made earlier in the
// same transaction, for `db` before that transaction is opened. In a
// transaction the connection opens for it: "INSERT OR ROLLBACK INTO ", so that
// a conflict ends the whole transaction (which is thrown away on any error
// anyway) and SQLite keeps no statement journal: under temp_store = MEMORY
// that journal holds in memory a copy of every page the statement writes over,
// as large as the table dropped before it on the second run of a day. Inside a
// caller's transaction a conflict must end only the savepoint: "INSERT INTO ".
inline std::string fillingInsert(const Database& db) {
    return db.inTransaction() ? "INSERT INTO " : "INSERT OR ROLLBACK INTO ";
}

} // namespace tmv::db
