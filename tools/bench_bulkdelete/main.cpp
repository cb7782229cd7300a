// Benchmark of the bulk deletion (TMVS700): 50,000 of 100,000 customers with
// 1,000,000 DM and 1,000,000 mail history rows, deleted by the program's
// deletion step (result list, one transaction over the work database with
// the master attached, three set-based deletes from the key table), against
// the same three DELETE statements run by the sqlite3 command on a copy of
// the same master that holds the same key table. Then the compaction (VACUUM
// in place, through the program's own connection) against a bare VACUUM of a
// copy of the master after the deletion. The sqlite3 command cannot VACUUM the
// master: its width checks call the suite's function tmv_cp932_width, which
// only the suite's connections provide; so the reference VACUUM is the same
// statement on a fresh connection of the db module, with nothing else around
// it. Each figure is the median of alternating rounds (at least 3) on fresh
// copies, CPU beside wall. Prints the times and the ratios; run by hand:
//   build/bin/bench_bulkdelete [rounds [folder]]   (default 3, a new folder under $TMPDIR)
#include "tools/BenchSupport.h"
#include "tools/ToolArgs.h"
#include "extraction/KeyFile.h"
#include "extraction/MasterSchema.h"
#include "foundation/Databases.h"
#include "platform/db/Database.h"
#include "settings/BulkDeleteCore.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tmv;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCustomers = 100'000;
constexpr int kHistoryPerCustomer = 10;

std::string member(int n) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%07d", n);
    return buffer;
}

double seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Runs the sqlite3 command (no shell) and answers its wall and CPU time.
tools::Timing runSqlite3(const fs::path& db, const std::string& sql) {
    return tools::timed([&] {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/usr/bin/sqlite3", "sqlite3", db.c_str(), sql.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "sqlite3 failed\n");
        std::exit(1);
    }
    });
}

void fill(const fs::path& masterPath) {
    auto master = db::Database::open(masterPath, db::Database::Mode::ReadWriteCreate);
    extraction::createMasterSchema(master);
    db::Transaction t(master);
    auto customer = master.prepare("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhSraB, M1KhNamZ, M1KhADD1, "
                                   "M1EmaAdr, M1EmaOsr, M1DmmOsr) VALUES (?, '20230401', '山田　太郎', "
                                   "'東京都中央区銀座１－２－３', ?, '1', '1')");
    auto dm = master.prepare("INSERT INTO \"MB_お客様ＤＭ履歴\" (MBDmmBan, MBKaiBan, MBPrnYMD, MBPrnHMS) "
                             "VALUES (?, ?, '20240501', '101500')");
    auto mail =
        master.prepare("INSERT INTO \"MC_お客様メール履歴\" (MCEmlBan, MCKaiBan, MCPrnYMD, MCPrnHMS) VALUES "
                       "(?, ?, '20240502', '090000')");
    for (int n = 1; n <= kCustomers; ++n) {
        const std::string no = member(n);
        customer.reset();
        customer.bindAll({no, "c" + no + "@example.jp"});
        customer.run();
        for (int k = 1; k <= kHistoryPerCustomer; ++k) {
            char number[8];
            std::snprintf(number, sizeof number, "%05d", k);
            dm.reset();
            dm.bindAll({std::string(number), no});
            dm.run();
            mail.reset();
            mail.bindAll({std::string(number), no});
            mail.run();
        }
    }
    t.commit();
}

} // namespace

int main(int argc, char** argv) {
    tmv::tools::checkToolArguments(argc, argv, 2, "bench_bulkdelete [rounds [folder]]");
    const int rounds = std::max(3, argc > 1 ? std::atoi(argv[1]) : 3);
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : tools::benchFolder("bench_bulkdelete");
    fs::create_directories(folder);
    const fs::path pristine = folder / "pristine.MDB";
    const fs::path masterPath = folder / "TMV_MST.MDB";
    const fs::path workPath = folder / "TMV_TRN.MDB";
    const fs::path keyPath = folder / "TMVS700.KEY";

    auto start = Clock::now();
    fill(pristine);
    std::printf("fill: %.1f s (%d customers, %d DM and %d mail history rows)\n", seconds(start), kCustomers,
                kCustomers * kHistoryPerCustomer, kCustomers * kHistoryPerCustomer);

    // Every second customer chosen, as the extraction writes its key file.
    {
        extraction::ExtractKeyFileWriter writer([] { return std::string("20250101120000"); });
        for (int n = 2; n <= kCustomers; n += 2)
            writer.add(member(n));
        writer.save(keyPath);
    }
    // The reference's master holds the same key table.
    const fs::path referenceTemplate = folder / "reference-template.MDB";
    fs::copy_file(pristine, referenceTemplate);
    {
        auto copy = db::Database::open(referenceTemplate);
        copy.exec("CREATE TABLE keys (TmpKaiBan TEXT CONSTRAINT FRMKEY PRIMARY KEY)");
        db::Transaction t(copy);
        auto insert = copy.prepare("INSERT INTO keys VALUES (?)");
        for (int n = 2; n <= kCustomers; n += 2) {
            insert.reset();
            insert.bindAll({member(n)});
            insert.run();
        }
        t.commit();
    }

    // Each round works on fresh copies; the program and the reference take
    // turns at going first. Medians of the rounds, CPU beside wall.
    std::vector<double> tables, ours, oursCpu, refDelete, refDeleteCpu, ourVacuum, ourVacuumCpu, refVacuum,
        refVacuumCpu;
    std::int64_t chosen = 0;
    for (int r = 0; r < rounds; ++r) {
        auto program = [&] {
            fs::remove(masterPath), fs::remove(workPath);
            fs::copy_file(pristine, masterPath);
            db::Database::open(workPath, db::Database::Mode::ReadWriteCreate);
            auto work = db::Database::open(workPath);
            foundation::applyWorkDbSettings(work);
            work.attach(masterPath, foundation::kMasterSchema);
            tables.push_back(tools::timed([&] {
                chosen = extraction::WorkKeyTable{std::string(settings::kBulkWorkBase)}.build(work, keyPath);
            }).wall);
            settings::BulkDeleteOutcome outcome;
            std::string written;
            const tools::Timing t = tools::timed([&] {
                outcome = settings::deleteChosenCustomers(work, "20250101120000");
                written = settings::writeLinesFile(folder / "一括削除結果.TXT", outcome.lines);
            });
            if (!outcome.ok || !written.empty() || outcome.deleted != chosen) {
                std::fprintf(stderr, "deletion failed: %s %s\n", outcome.error.c_str(), written.c_str());
                std::exit(1);
            }
            ours.push_back(t.wall), oursCpu.push_back(t.cpu);
        };
        auto reference = [&] {
            const fs::path copy = folder / "reference.MDB";
            fs::remove(copy);
            fs::copy_file(referenceTemplate, copy);
            const tools::Timing t =
                runSqlite3(copy, "BEGIN;"
                                 "DELETE FROM \"M1_お客様マスタ\" WHERE M1KaiBan IN (SELECT TmpKaiBan FROM keys);"
                                 "DELETE FROM \"MB_お客様ＤＭ履歴\" WHERE MBKaiBan IN (SELECT TmpKaiBan FROM keys);"
                                 "DELETE FROM \"MC_お客様メール履歴\" WHERE MCKaiBan IN (SELECT TmpKaiBan FROM keys);"
                                 "COMMIT;");
            refDelete.push_back(t.wall), refDeleteCpu.push_back(t.cpu);
        };
        if (r % 2 == 0) program(), reference();
        else reference(), program();

        // The compaction of the master the program just thinned, against a
        // bare VACUUM of a copy of it.
        const fs::path vacuumCopy = folder / "vacuum.MDB";
        fs::remove(vacuumCopy);
        fs::copy_file(masterPath, vacuumCopy);
        auto bare = [&] {
            auto copy = db::Database::open(vacuumCopy);
            const tools::Timing t = tools::timed([&] { copy.exec("VACUUM"); });
            refVacuum.push_back(t.wall), refVacuumCpu.push_back(t.cpu);
        };
        auto compaction = [&] {
            auto master = db::Database::open(masterPath);
            settings::CompactOutcome compacted;
            const tools::Timing t = tools::timed([&] { compacted = settings::compactMasterDb(master); });
            if (!compacted.ok) {
                std::fprintf(stderr, "compaction failed: %s\n", compacted.error.c_str());
                std::exit(1);
            }
            ourVacuum.push_back(t.wall), ourVacuumCpu.push_back(t.cpu);
        };
        if (r % 2 == 0) compaction(), bare();
        else bare(), compaction();
    }

    using tools::median;
    std::printf("medians of %d alternating rounds\n", rounds);
    std::printf("work tables from the key file (%lld customers): %.2f s\n", static_cast<long long>(chosen),
                median(tables));
    std::printf("deletion: program %.2f s (CPU %.2f s), sqlite3 three DELETEs %.2f s (CPU %.2f s), ratio %.2f "
                "(limit 3)\n",
                median(ours), median(oursCpu), median(refDelete), median(refDeleteCpu),
                median(ours) / median(refDelete));
    std::printf("compaction: program %.2f s (CPU %.2f s), bare VACUUM on a copy %.2f s (CPU %.2f s), ratio %.2f "
                "(limit 1.5)\n",
                median(ourVacuum), median(ourVacuumCpu), median(refVacuum), median(refVacuumCpu),
                median(ourVacuum) / median(refVacuum));
    fs::remove_all(folder);
    tmv::tools::printLoad("the machine at the end");
    return 0;
}
