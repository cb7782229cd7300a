#include "launcher/WorkDbBuild.h"

#include "extraction/MasterSchema.h"
#include "foundation/Databases.h"
#include "platform/db/Database.h"
#include "platform/records/FileOps.h"

#include <string_view>
#include <system_error>
#include <vector>

namespace tmv::launcher {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLinkedAtLogin[] = {
    extraction::kCustomerMasterTable,   extraction::kShopMasterTable, extraction::kDmMasterTable,
    extraction::kNumberAllocTable,      extraction::kMailMasterTable, extraction::kCustomerDmHistTable,
    extraction::kCustomerMailHistTable,
};

// Super-journals of the work database ("TMV_TRN.MDB-mj…", left by a program
// that ended in the middle of a commit over both databases). The master is
// read first, so that SQLite rolls back a master journal that still names
// one; a super-journal the master's journal names after that is kept.
void removeStaleSuperJournals(const fs::path& workDb, const fs::path& masterDb) {
    const std::string prefix = workDb.filename().string() + "-mj";
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(workDb.parent_path(), ec))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            found.push_back(entry.path());
    if (found.empty())
        return;
    try {
        db::Database master = db::Database::open(masterDb, db::Database::Mode::ReadWrite);
        master.scalar("SELECT COUNT(*) FROM sqlite_master");
    } catch (const std::exception&) {
        return; // the master cannot be read now: keep them for a later login
    }
    const auto journal = records::readWholeFile(masterDb.string() + "-journal");
    for (const fs::path& file : found)
        if (!journal || journal->find(file.filename().string()) == std::string::npos)
            records::removeFile(file);
}

WorkDbResult failed(const std::string& what, const fs::path& file) {
    return {false, "作業用データベースを作成できません\n" + what + "\n" + file.string()};
}

} // namespace

WorkDbResult createWorkDb(const fs::path& workDb, const fs::path& masterDb) {
    auto lock = foundation::WorkDbLock::tryExclusive(workDb);
    if (!lock)
        return {false, kWorkDbInUseMessage};

    removeStaleSuperJournals(workDb, masterDb);
    if (records::removeFile(workDb) != 0)
        return {false, kWorkDbInUseMessage};
    // A journal left beside the old file must not be played into the new one.
    if (records::removeFile(fs::path(workDb.string() + "-journal")) != 0)
        return {false, kWorkDbInUseMessage};

    db::Database work;
    try {
        work = db::Database::open(workDb, db::Database::Mode::ReadWriteCreate);
    } catch (const db::DbError&) {
        return {false, kWorkDbInUseMessage};
    }
    try {
        std::error_code ec;
        if (!fs::exists(masterDb, ec))
            return failed("マスタデータベースがありません", masterDb);
        work.attach(masterDb, foundation::kMasterSchema);
        for (std::string_view table : kLinkedAtLogin)
            foundation::linkMasterTable(work, table);
    } catch (const std::exception& e) {
        return failed(e.what(), masterDb);
    }
    return {true, {}};
}

WorkDbResult ensureMailErrorTable(const fs::path& workDb, const fs::path& masterDb) {
    try {
        db::Database master = db::Database::open(masterDb, db::Database::Mode::ReadWrite);
        // A master made by an earlier build becomes plain SQL with field rules.
        extraction::upgradeMasterSchema(master);
        if (!master.tableExists(extraction::kMailErrorTable, "main"))
            extraction::createTable(master, extraction::kMailErrorTable);
    } catch (const std::exception& e) {
        return failed(e.what(), masterDb);
    }
    auto lock = foundation::WorkDbLock::shared(workDb);
    if (!lock)
        return {false, kWorkDbInUseMessage};
    try {
        db::Database work = db::Database::open(workDb, db::Database::Mode::ReadWrite);
        work.attach(masterDb, foundation::kMasterSchema);
        foundation::linkMasterTable(work, extraction::kMailErrorTable);
    } catch (const std::exception& e) {
        return failed(e.what(), workDb);
    }
    return {true, {}};
}

} // namespace tmv::launcher
