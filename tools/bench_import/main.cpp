// bench_import
//
// Times the customer import of 100,000 CSV rows (checks excluded: the run
// itself, with its survey, conversions, batch commits and the field rules of
// the database) into an empty customer master, against the reference: the
// db module inserting the same 100,000 customer rows with one prepared
// statement in one transaction, into another empty master of the same
// schema. Both on the same disk, in the same run, in alternating rounds (at
// least 3; a first import makes the reference's rows and is not counted);
// prints the medians, CPU beside wall, and the ratio.
//
//   bench_import [rounds]   (default 3)
#include "exchange/ImportRun.h"
#include "extraction/CustMstRec.h"
#include "extraction/MasterSchema.h"
#include "tools/BenchSupport.h"
#include "tools/ToolArgs.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <type_traits>
#include <variant>

namespace fs = std::filesystem;
using namespace tmv;

namespace {

constexpr int kRows = 100000;

db::Database freshMaster(const fs::path& file) {
    fs::remove(file);
    auto master = db::Database::open(file, db::Database::Mode::ReadWriteCreate);
    extraction::createMasterSchema(master);
    master.applyFieldRules();
    return master;
}

} // namespace

int main(int argc, char** argv) {
    tools::checkToolArguments(argc, argv, 1, "bench_import [rounds]");
    const int rounds = std::max(3, argc > 1 ? std::atoi(argv[1]) : 3);
    const fs::path folder = tools::benchFolder("bench_import");

    std::string text = "番号,氏名,カナ,郵便,住所,電話,メール,メモ\r\n";
    for (int i = 1; i <= kRows; ++i)
        text += std::to_string(i) + ",山田　太郎" + std::to_string(i % 100) + ",ﾔﾏﾀﾞ ﾀﾛｳ,123-4567,東京都港区芝公園" +
                std::to_string(i % 50) + "丁目,03-1234-5678,taro" + std::to_string(i) + "@example.jp,常連のお客様\r\n";

    exchange::ImportSettings s;
    s.header = true;
    const int columns[][2] = {{exchange::kItemMemberNo, 1}, {exchange::kItemKanjiName1, 2},
                              {exchange::kItemKanaName1, 3}, {exchange::kItemZip1, 4},
                              {exchange::kItemAddress1, 5}, {exchange::kItemPhone1, 6},
                              {exchange::kItemMailAddr, 7}, {exchange::kItemMemo, 8}};
    for (const auto& c : columns)
        s.column[c[0]] = c[1];

    // The import into a fresh master; answers the progress calls it made.
    std::int32_t ticks = 0;
    auto runOnce = [&] {
        auto importMaster = freshMaster(folder / "import.MDB");
        exchange::ImportRunSource source{"2", "", "", "/bench/customers.csv"};
        exchange::ImportRunHooks hooks;
        ticks = 0;
        hooks.progress = [&](std::int32_t, std::int32_t) { ++ticks; };
        hooks.cancelled = [] { return false; };
        const auto result = exchange::runImport(importMaster, text, s, source, hooks);
        if (!result.ok || result.added != kRows) {
            std::fprintf(stderr, "import failed: %s (%lld rows)\n", result.message.c_str(),
                         static_cast<long long>(result.added));
            std::exit(1);
        }
        return importMaster;
    };

    // The reference's rows: those of a first import, read back.
    std::vector<extraction::CustMstRec> rows;
    {
        auto importMaster = runOnce();
        extraction::CustMstRec rec;
        auto read = importMaster.prepare("SELECT * FROM " + db::quoteIdentifier(extraction::kCustMstTable) +
                                         " ORDER BY M1KaiBan");
        while (read.step()) {
            extraction::loadCustMstRec(read, rec);
            rows.push_back(rec);
        }
    }
    std::string marks;
    for (std::size_t i = 0; i < extraction::custMstColumns().size(); ++i)
        marks += i == 0 ? "?" : ", ?";

    // The reference: the same rows, one prepared INSERT, one transaction.
    auto referenceRun = [&] {
        auto reference = freshMaster(folder / "reference.MDB");
        return tools::timed([&] {
            db::Transaction tx(reference);
            auto insert = reference.prepare("INSERT INTO " + db::quoteIdentifier(extraction::kCustMstTable) + " (" +
                                            extraction::custMstColumnList() + ") VALUES (" + marks + ")");
            for (const auto& rec : rows) {
                insert.reset();
                int i = 1;
                for (const auto& column : extraction::custMstColumns())
                    std::visit(
                        [&](auto member) {
                            using Field = std::remove_cvref_t<decltype(rec.*member)>;
                            if constexpr (std::is_same_v<Field, std::string>)
                                insert.bind(i++, rec.*member);
                            else
                                insert.bind(i++, static_cast<std::int64_t>(rec.*member));
                        },
                        column.field);
                insert.run();
            }
            tx.commit();
        });
    };
    // The import makes its empty master inside the timing (about a
    // millisecond); the reference's is made outside.
    auto importRun = [&] { runOnce(); };
    const tools::Comparison c = tools::alternate(rounds, importRun, referenceRun);
    std::printf("import of %d rows (%d progress calls)\n", kRows, ticks);
    tools::printComparison("import against db inserts in one transaction", c, rounds, 2.0);
    fs::remove_all(folder);
    return 0;
}
