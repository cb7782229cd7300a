/*
 * Reads the schema's current cache_size, sets the new one, and keeps the statement that undoes it
 * for the destructor.
 */
#include "platform/db/CacheScope.h"

#include "platform/db/Database.h"

#include <variant>

namespace tmv::db {

CacheScope::CacheScope(Database& db, std::string_view schema, int pages) : db_(db) {
    try {
        const std::string pragma = "PRAGMA " + quoteIdentifier(schema) + ".cache_size";
        const auto previous = db.scalar(pragma);
        if (!previous || !std::holds_alternative<std::int64_t>(*previous))
            return;
        db.exec(pragma + " = " + std::to_string(pages));
        restore_ = pragma + " = " + std::to_string(std::get<std::int64_t>(*previous));
    } catch (const DbError&) {
        // the cache stays as it is
    }
}

CacheScope::~CacheScope() {
    if (restore_.empty())
        return;
    // A DbError leaving the destructor would end the program.
    try {
        db_.exec(restore_);
    } catch (const DbError&) {
    }
}

} // namespace tmv::db
