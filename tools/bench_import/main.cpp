// bench_import
//
// Times the customer import of 100,000 CSV rows (checks excluded: the run
// itself, with its survey, conversions, batch commits and the field rules of
// the database) into an empty customer master, against two references that
// insert the same 100,000 customer rows into another empty master of the same
// schema, in one transaction:
//   1. the customer row insert that every writer shares (one prepared
//      statement of the db module);
//   2. Debian's python3 sqlite3 module, executemany. Its rows are written to
//      a file beforehand; it is timed inside python from the first insert to
//      the commit, and also as a whole process (start-up and reading of the
//      rows included).
// All on the same disk, in the same run, in alternating rounds (at least 3,
// the order turned round every other round; a first import makes the
// references' rows and is not counted). Prints the medians, CPU beside wall,
// and the ratios.
//
//   bench_import [rounds] [rows]   (default 3 rounds of 100,000 rows)
#include "customers/CustStore.h"
#include "exchange/ImportRun.h"
#include "extraction/CustMstRec.h"
#include "extraction/MasterSchema.h"
#include "tools/BenchSupport.h"
#include "tools/ToolArgs.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <variant>

namespace fs = std::filesystem;
using namespace tmv;

namespace {

db::Database freshMaster(const fs::path& file) {
    fs::remove(file);
    auto master = db::Database::open(file, db::Database::Mode::ReadWriteCreate);
    extraction::createMasterSchema(master);
    master.applyFieldRules();
    return master;
}

// Reads the rows (a line of column names, a line of kinds: s text, i
// integer, then one line per row, tab-separated) and inserts them with
// executemany in one transaction; prints the seconds from the first insert
// to the commit.
const char* kPython = R"PY(
import sqlite3, sys, time
with open(sys.argv[1], encoding="utf-8") as f:
    names = f.readline().rstrip("\n").split("\t")
    kinds = f.readline().rstrip("\n").split("\t")
    rows = []
    for line in f:
        values = line.rstrip("\n").split("\t")
        rows.append(tuple(int(v) if k == "i" else v for v, k in zip(values, kinds)))
con = sqlite3.connect(sys.argv[2])
sql = 'INSERT INTO "%s" (%s) VALUES (%s)' % (sys.argv[3], ", ".join(names), ", ".join("?" * len(names)))
start = time.perf_counter()
con.executemany(sql, rows)
con.commit()
elapsed = time.perf_counter() - start
if con.execute('SELECT count(*) FROM "%s"' % sys.argv[3]).fetchone()[0] != len(rows):
    sys.exit("rows missing")
con.close()
print("%.6f" % elapsed)
)PY";

std::string pragma(db::Database& db, const std::string& name) {
    const auto v = db.scalar("PRAGMA " + name);
    if (!v)
        return "?";
    if (const auto* i = std::get_if<std::int64_t>(&*v))
        return std::to_string(*i);
    if (const auto* s = std::get_if<std::string>(&*v))
        return *s;
    return "?";
}

} // namespace

int main(int argc, char** argv) {
    tools::checkToolArguments(argc, argv, 2, "bench_import [rounds] [rows]");
    const int rounds = std::max(3, argc > 1 ? std::atoi(argv[1]) : 3);
    const int kRows = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100000;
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

    // The references' rows: those of a first import, read back.
    std::vector<extraction::CustMstRec> rows;
    std::string journal, synchronous;
    {
        auto importMaster = runOnce();
        journal = pragma(importMaster, "journal_mode");
        synchronous = pragma(importMaster, "synchronous");
        extraction::CustMstRec rec;
        auto read = importMaster.prepare("SELECT * FROM " + db::quoteIdentifier(extraction::kCustMstTable) +
                                         " ORDER BY M1KaiBan");
        while (read.step()) {
            extraction::loadCustMstRec(read, rec);
            rows.push_back(rec);
        }
    }
    // The same rows for python, tab-separated, with the kind of each column.
    const fs::path rowsFile = folder / "rows.tsv", script = folder / "reference.py";
    {
        std::string names, kinds;
        for (const auto& column : extraction::custMstColumns()) {
            names += (names.empty() ? "" : "\t") + std::string(column.name);
            kinds += std::string(kinds.empty() ? "" : "\t") +
                     (std::holds_alternative<std::string extraction::CustMstRec::*>(column.field) ? "s" : "i");
        }
        std::string out = names + "\n" + kinds + "\n";
        for (const auto& rec : rows) {
            bool first = true;
            for (const auto& column : extraction::custMstColumns()) {
                std::string v = std::visit(
                    [&](auto member) {
                        using Field = std::remove_cvref_t<decltype(rec.*member)>;
                        if constexpr (std::is_same_v<Field, std::string>)
                            return rec.*member;
                        else
                            return std::to_string(rec.*member);
                    },
                    column.field);
                if (v.find_first_of("\t\r\n") != std::string::npos)
                    tools::fail("bench_import", "a value holds a tab or a line break");
                out += (first ? "" : "\t") + v;
                first = false;
            }
            out += "\n";
        }
        std::ofstream(rowsFile, std::ios::binary) << out;
        std::ofstream(script) << kPython;
    }

    // Reference 1: the same rows through the shared customer row insert, one
    // transaction. Its empty master is made outside the timing.
    auto dbReference = [&] {
        auto reference = freshMaster(folder / "reference.MDB");
        return tools::timed([&] {
            db::Transaction tx(reference);
            customers::CustRowInsert insert(reference);
            for (const auto& rec : rows)
                insert.insert(rec);
            tx.commit();
        });
    };
    // Reference 2: python's executemany; its empty master (the same schema)
    // is made outside the timing. The process is timed as a whole, and
    // python's own figure is kept.
    std::vector<double> pythonInner;
    auto pythonReference = [&] {
        const fs::path file = folder / "python.MDB";
        freshMaster(file).close();
        const fs::path inner = folder / "inner.txt";
        const std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" + rowsFile.string() + "' '" +
                                file.string() + "' '" + std::string(extraction::kCustMstTable) + "' > '" +
                                inner.string() + "'";
        const tools::Figure f = tools::inChild([&] { return std::system(cmd.c_str()) == 0 ? 0 : 1; });
        double seconds = 0;
        if (!(std::ifstream(inner) >> seconds))
            tools::fail("bench_import", "python reference failed");
        pythonInner.push_back(seconds);
        return tools::Timing{f.seconds, f.cpuSeconds};
    };
    // The import makes its empty master inside the timing (about a
    // millisecond); the references' are made outside.
    auto importRun = [&] { runOnce(); };

    std::vector<double> pw, pc, dw, dc, yw, yc;
    for (int r = 0; r < rounds; ++r) {
        tools::Timing p, d, y;
        if (r % 2 == 0) {
            p = tools::measureOnce(importRun);
            d = dbReference();
            y = pythonReference();
        } else {
            y = pythonReference();
            d = dbReference();
            p = tools::measureOnce(importRun);
        }
        pw.push_back(p.wall), pc.push_back(p.cpu), dw.push_back(d.wall), dc.push_back(d.cpu);
        yw.push_back(y.wall), yc.push_back(y.cpu);
    }
    const tools::Timing product{tools::median(pw), tools::median(pc)};
    const tools::Comparison byDb{product, {tools::median(dw), tools::median(dc)}};
    const tools::Comparison byPythonProcess{product, {tools::median(yw), tools::median(yc)}};
    const double inner = tools::median(pythonInner);

    std::printf("import of %d rows (%d progress calls); master journal_mode=%s synchronous=%s\n", kRows, ticks,
                journal.c_str(), synchronous.c_str());
    tools::printComparison("import against db inserts in one transaction", byDb, rounds, 2.0);
    tools::printComparison("import against the python3 process (start-up and reading of the rows included)",
                           byPythonProcess, rounds, 2.0);
    std::printf("import against python3 executemany, first insert to commit (timed inside python)\n"
                "  product   %8.3f s\n  reference %8.3f s\n  ratio %.2f wall (goal <= 2.00; medians of %d "
                "alternating rounds)\n",
                product.wall, inner, inner > 0 ? product.wall / inner : 0.0, rounds);
    fs::remove_all(folder);
    return 0;
}
