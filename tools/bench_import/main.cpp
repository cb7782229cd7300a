// bench_import
//
// Times the customer import of 100,000 CSV rows (checks excluded: the run
// itself, with its survey, conversions, batch commits and the field rules of
// the database) into an empty customer master, against the reference: the
// db module inserting the same 100,000 customer rows with one prepared
// statement in one transaction, into another empty master of the same
// schema. Both on the same disk, in the same run; prints both and the ratio.
#include "exchange/ImportRun.h"
#include "extraction/CustMstRec.h"
#include "extraction/MasterSchema.h"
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

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    tools::checkToolArguments(argc, argv, 0, "bench_import");
    const fs::path folder = fs::temp_directory_path() / ("bench_import." + std::to_string(getpid()));
    fs::create_directories(folder);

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

    // The import.
    auto importMaster = freshMaster(folder / "import.MDB");
    exchange::ImportRunSource source{"2", "", "", "/bench/customers.csv"};
    exchange::ImportRunHooks hooks;
    std::int32_t ticks = 0;
    hooks.progress = [&](std::int32_t, std::int32_t) { ++ticks; };
    hooks.cancelled = [] { return false; };
    auto start = std::chrono::steady_clock::now();
    const auto result = exchange::runImport(importMaster, text, s, source, hooks);
    const double importSeconds = seconds(start);
    if (!result.ok || result.added != kRows) {
        std::fprintf(stderr, "import failed: %s (%lld rows)\n", result.message.c_str(),
                     static_cast<long long>(result.added));
        return 1;
    }

    // The reference: the same rows, one prepared INSERT, one transaction.
    std::vector<extraction::CustMstRec> rows;
    {
        extraction::CustMstRec rec;
        auto read = importMaster.prepare("SELECT * FROM " + db::quoteIdentifier(extraction::kCustMstTable) +
                                         " ORDER BY M1KaiBan");
        while (read.step()) {
            extraction::loadCustMstRec(read, rec);
            rows.push_back(rec);
        }
    }
    auto reference = freshMaster(folder / "reference.MDB");
    std::string marks;
    for (std::size_t i = 0; i < extraction::custMstColumns().size(); ++i)
        marks += i == 0 ? "?" : ", ?";
    start = std::chrono::steady_clock::now();
    {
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
    }
    const double referenceSeconds = seconds(start);

    std::printf("import of %d rows          %8.3f s  (%d progress calls)\n", kRows, importSeconds, ticks);
    std::printf("db inserts, one transaction %8.3f s\n", referenceSeconds);
    std::printf("ratio                        %8.2f\n", importSeconds / referenceSeconds);
    fs::remove_all(folder);
    return 0;
}
