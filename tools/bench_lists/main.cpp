// bench_lists: figures for the customer lists, each measured in a child
// process of its own (time and peak resident memory from wait4):
//   1. the customer list (the worker of TMVYP40X) over 65,000 customers, from
//      the key file to the saved book (65,000 rows x 29 columns);
//   2. the same 29 texts per row written by openpyxl's write-only mode
//      (Debian's python3), timed inside python from the first row to the
//      saved book (reading the values from a file beforehand is not counted);
//   3. the customers' DM history over 50,000 customers, every other one with
//      a history entry, as a whole program in a fresh process
//      (bench_lists_program: start-up, databases, progress window, key
//      table, list, saved book, end);
//   4. the same joined, ordered SELECT run by the sqlite3 command, also a
//      fresh process, on the same databases, writing the rows as CSV to a
//      file, as the reference of 3. Every round checks that the book holds
//      the rows of the CSV (member, number and memo, in order, one empty row
//      between customers); the ratio is the median of the rounds' ratios.
// Usage: bench_lists [rounds] [list|hist] [customers]   (default 3 rounds of
// both, at least 3; product and reference alternate, and the median round of
// each figure is shown with the child's CPU time beside its wall time). With
// `customers` (e.g. 1000000) both lists run over that many customers of a
// master generated at run time instead of 65,000 and 50,000. With
// TMV_BENCH_AGAINST=<folder of another build's programs> the history list
// also runs that build's bench_lists_program in every round (its book checked
// the same way), in turn with this build's, for old-against-new figures.
#include "excel/lists/CustomerHistory.h"
#include "excel/lists/CustomerList.h"
#include "extraction/KeyFile.h"
#include "extraction/MasterSchema.h"
#include "foundation/Databases.h"
#include "foundation/SysStartUp.h"
#include "launcher/WorkDbBuild.h"
#include "platform/db/Database.h"
#include "tools/BenchSupport.h"
#include "tools/ToolArgs.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tmv;
using tools::Figure;
using tools::inChild;
using tools::member;

namespace {

const char* kNames[] = {"山田 太郎", "鈴木 花子", "佐藤 一郎", "高橋 美咲", "田中 健"};
const char* kKana[] = {"ﾔﾏﾀﾞ ﾀﾛｳ", "ｽｽﾞｷ ﾊﾅｺ", "ｻﾄｳ ｲﾁﾛｳ", "ﾀｶﾊｼ ﾐｻｷ", "ﾀﾅｶ ｹﾝ"};

void makeMaster(const fs::path& dir, int customers) {
    auto master = db::Database::open(dir / "TMV_MST.MDB", db::Database::Mode::ReadWriteCreate);
    extraction::createMasterSchema(master);
    db::Transaction t(master);
    auto insert = master.prepare(
        "INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1MisBan, M1KikBan, M1KhSraB, M1KhSeib, M1KhBart, M1KhNenS, "
        "M1DmmOsr, M1SakDmk, M1SakDmH, M1EmaOsr, M1SakEka, M1SakSfb, M1EmaSbt, M1EmaAdr, M1BunJC1, M1KhNamH, "
        "M1KhNamZ, M1KhZIPC, M1KhADD1, M1KhADD2, M1KhTEL1, M1KhMemo) "
        "VALUES (?, '001', '01', ?, ?, ?, '30', '1', ?, ?, '2', ?, ?, '1', ?, '01', ?, ?, '1040061', ?, '銀座ビル', "
        "?, 'メモ')");
    auto hist = master.prepare("INSERT INTO \"MB_お客様ＤＭ履歴\" VALUES (?, ?, ?, '101500')");
    for (int n = 1; n <= customers; ++n) {
        char ymd[12];
        std::snprintf(ymd, sizeof ymd, "%04d%02d%02d", 1950 + n % 50, n % 12 + 1, n % 28 + 1);
        insert.reset();
        insert.bindAll({member(n), std::string("20200401"), std::string(n % 2 ? "1" : "2"), std::string(ymd),
                        static_cast<std::int64_t>(n % 30), std::string("20240501"), static_cast<std::int64_t>(n % 20),
                        std::string("20240601"), "user" + std::to_string(n) + "@example.jp",
                        std::string(kKana[n % 5]), std::string(kNames[n % 5]),
                        "東京都中央区銀座" + std::to_string(n % 9 + 1) + "丁目", "03-1234-" + std::to_string(1000 + n % 9000)});
        insert.run();
        if (n % 2 == 0) {
            char dm[8];
            std::snprintf(dm, sizeof dm, "%05d", n % 50 + 1);
            hist.reset();
            hist.bindAll({std::string(dm), member(n), std::string("20240501")});
            hist.run();
        }
    }
    auto dm = master.prepare("INSERT INTO \"M4_ＤＭマスタ\" (M4DmmBan, M4KihMem) VALUES (?, ?)");
    for (int d = 1; d <= 40; ++d) {
        char no[8];
        std::snprintf(no, sizeof no, "%05d", d);
        dm.reset();
        dm.bindAll({std::string(no), "ＤＭ第" + std::to_string(d) + "号"});
        dm.run();
    }
    t.commit();
}

void writeKeys(const fs::path& file, int customers) {
    extraction::ExtractKeyFileWriter keys([] { return std::string("20261215120000"); });
    for (int n = 1; n <= customers; ++n) keys.add(member(n));
    keys.save(file);
}

// The generator's worker on the databases of `dir`, as the program runs it.
int worker(const fs::path& dir, const std::string& code, int argc, char** argv,
           const std::function<excel::WorkResult(excel::GenContext&)>& work) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    foundation::Sys().paths.LocalDir = dir.string() + "/";
    foundation::Sys().paths.DataDir = (dir / "DATA").string() + "/";
    foundation::SP_OpenDataBases(dir / "TMV_MST.MDB", dir / "TMV_TRN.MDB");
    excel::GenContext ctx;
    ctx.code = code;
    excel::TemplateBook book(fs::path(TMV_BIN_DIR) / (code + ".EXL"));
    ctx.book = &book;
    work(ctx);
    book.finish();
    book.book().save(dir / (code + ".xlsx"));
    return 0;
}

const char* kPython = R"PY(
import sys, time, openpyxl
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1], encoding="utf-8")]
start = time.perf_counter()
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet("お客様一覧")
for r in rows:
    ws.append(r)
wb.save(sys.argv[2])
print("%.3f" % (time.perf_counter() - start))
)PY";

// The joined, ordered SELECT of the history list's rows by the sqlite3
// command, as a fresh process: the work database with the master attached,
// the rows written as CSV to a file.
Figure joinedSelect(const fs::path& dir) {
    const fs::path sql = dir / "hist.sql";
    std::ofstream(sql) << ".mode csv\nATTACH '" << (dir / "TMV_MST.MDB").string() << "' AS "
                       << foundation::kMasterSchema << ";\n"
                       << excel::custHistQuery(excel::custHistSpec(excel::CustHistKind::Dm), "WorkTMVYP51X_1")
                       << ";\n";
    const Figure f = tools::runCommandMeasured({"/usr/bin/sqlite3", "-readonly", (dir / "TMV_TRN.MDB").string()},
                                               sql.string(), (dir / "hist.csv").string());
    if (f.status != 0 || fs::file_size(dir / "hist.csv") == 0)
        std::fprintf(stderr, "sqlite3 failed (%d)\n", f.status);
    return f;
}

// The fields of one line of sqlite3's CSV output (quoted fields with doubled
// quotes; the rows here hold no line breaks).
std::vector<std::string> csvFields(const std::string& line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') out.back() += '"', ++i;
            else if (c == '"') quoted = false;
            else out.back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            out.emplace_back();
        } else if (c != '\r') {
            out.back() += c;
        }
    }
    return out;
}

std::string trimmedBlanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::size_t from = 0;
    while (from < text.size() && text[from] == ' ') ++from;
    return text.substr(from);
}

// Whether the book's data sheet holds the rows of the reference's CSV: for
// every CSV row with a history entry, the member number, the DM number and
// the memo ("未登録" without a DM master row), in order, with one empty row
// between customers. Says what differs on standard error.
bool sameRows(const fs::path& book, const fs::path& csv) {
    std::vector<std::string> want;
    {
        std::ifstream in(csv);
        std::string line, last;
        while (std::getline(in, line)) {
            const auto f = csvFields(line);
            if (f.size() != 10) {
                std::fprintf(stderr, "CSV row of %zu fields\n", f.size());
                return false;
            }
            if (f[5].empty()) continue; // a customer without entries
            if (!last.empty() && f[2] != last) want.emplace_back("|");
            last = f[2];
            want.push_back(f[2] + "|" + f[5] + "|" + (f[8].empty() ? std::string("未登録") : trimmedBlanks(f[9])));
        }
    }
    std::vector<std::string> got;
    try {
        xlsx::Book b = xlsx::Book::open(book);
        const auto rows = b.readSheetText(excel::custHistSpec(excel::CustHistKind::Dm).title);
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const auto& cells = rows[r];
            auto at = [&](std::size_t c) { return c < cells.size() ? cells[c] : std::string(); };
            got.push_back(cells.empty() ? std::string("|") : at(2) + "|" + at(5) + "|" + at(9));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "book not read: %s\n", e.what());
        return false;
    }
    if (got == want) return true;
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    std::fprintf(stderr, "book and CSV differ at data row %zu of %zu/%zu: \"%s\" against \"%s\"\n", i + 2, got.size(),
                 want.size(), i < got.size() ? got[i].c_str() : "-", i < want.size() ? want[i].c_str() : "-");
    return false;
}

} // namespace

int main(int argc, char** argv) {
    static const char* kUsage = "bench_lists [rounds] [list|hist|both] [customers]   (default 3 rounds of both)";
    tools::checkToolArguments(argc, argv, 3, kUsage);
    std::string only = argc > 2 ? argv[2] : "";
    if (only == "both")
        only.clear();
    const long given = argc > 3 ? std::atol(argv[3]) : 0;
    if ((argc > 1 && std::atoi(argv[1]) <= 0) || (only != "" && only != "list" && only != "hist") ||
        (argc > 3 && (given <= 0 || given > 1'000'000))) {
        std::fprintf(stderr, "usage: %s\n", kUsage);
        return 2;
    }
    const bool doList = only != "hist", doHist = only != "list";
    setenv("QT_QPA_PLATFORM", "offscreen", 1); // the programs' windows, drawn without a display
    const int rounds = std::max(3, argc > 1 ? std::atoi(argv[1]) : 3);
    const fs::path dir = tools::benchFolder("bench_lists");
    fs::create_directories(dir / "DATA");
    const int listCustomers = given ? static_cast<int>(given) : 65000;
    const int histCustomers = given ? static_cast<int>(given) : 50000;
    makeMaster(dir, listCustomers);
    if (!launcher::createWorkDb(dir / "TMV_TRN.MDB", dir / "TMV_MST.MDB").ok) {
        std::fprintf(stderr, "work database not made\n");
        return 1;
    }
    // the reference's values: the 29 texts of every row, as the list writes them
    {
        foundation::SP_OpenDataBases(dir / "TMV_MST.MDB", dir / "TMV_TRN.MDB");
        std::ofstream tsv(dir / "rows.tsv");
        auto q = foundation::MasterDb().prepare("SELECT * FROM \"M1_お客様マスタ\" ORDER BY M1KaiBan");
        extraction::CustMstLoader loader(q);
        extraction::CustMstRec rec;
        std::vector<extraction::ClassGroupRec> groups(8);
        while (q.step()) {
            loader.load(q, rec);
            const auto texts = excel::customerListRow(rec, groups);
            for (std::size_t i = 0; i < texts.size(); ++i) tsv << (i ? "\t" : "") << texts[i];
            tsv << "\n";
        }
        foundation::SP_CloseDataBases();
    }
    const fs::path script = dir / "ref.py";
    std::ofstream(script) << kPython;

    // Product and reference alternate within each list: the reference goes
    // first in every other round. Medians of the rounds, CPU beside wall.
    const char* againstDir = std::getenv("TMV_BENCH_AGAINST");
    const std::string against =
        againstDir && *againstDir ? std::string(againstDir) + "/bench_lists_program" : "";
    std::vector<Figure> figures[5]; // list, openpyxl, history, sqlite3, the other build's history
    std::vector<double> againstRatios[2];
    std::vector<double> pythonInner;
    std::vector<double> histRatios[2]; // wall, CPU of each round
    for (int r = 0; r < rounds; ++r) {
        if (doList) {
            auto product = [&] {
                writeKeys(dir / "TMVYP01.KEY", listCustomers);
                figures[0].push_back(
                    inChild([&] { return worker(dir, "TMVYP40X", argc, argv, excel::SP_CustomerListRun); }));
            };
            auto reference = [&] {
                const std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" + (dir / "rows.tsv").string() +
                                        "' '" + (dir / "ref.xlsx").string() + "' > '" + (dir / "inner.txt").string() +
                                        "'";
                figures[1].push_back(inChild([&] { return std::system(cmd.c_str()) == 0 ? 0 : 1; }));
                std::ifstream in(dir / "inner.txt");
                double inner = 0;
                if (in >> inner) pythonInner.push_back(inner);
            };
            if (r % 2 == 0) product(), reference();
            else reference(), product();
        }
        if (doHist) {
            writeKeys(dir / "TMVYP01.KEY", histCustomers);
            auto runHist = [&](const std::string& program, std::vector<Figure>& into) {
                fs::remove(dir / "TMVYP51X.xlsx");
                into.push_back(tools::runCommandMeasured({program, dir.string()}));
                if (into.back().status != 0) tools::fail("bench_lists", (program + " failed").c_str());
                if (!sameRows(dir / "TMVYP51X.xlsx", dir / "hist.csv"))
                    tools::fail("bench_lists", "the book does not hold the rows of the joined SELECT");
            };
            auto product = [&] { runHist(TMV_BIN_DIR "/bench_lists_program", figures[2]); };
            auto other = [&] {
                if (!against.empty()) runHist(against, figures[4]);
            };
            auto reference = [&] { figures[3].push_back(joinedSelect(dir)); };
            if (r == 0) { // makes the key table and the CSV that the rounds read; not counted
                fs::remove(dir / "TMVYP51X.xlsx");
                if (tools::runCommandMeasured({TMV_BIN_DIR "/bench_lists_program", dir.string()}).status != 0)
                    tools::fail("bench_lists", "bench_lists_program failed");
                joinedSelect(dir);
                figures[3].clear();
            }
            if (r % 2 == 0) product(), reference(), other();
            else other(), reference(), product();
            histRatios[0].push_back(figures[2].back().seconds / figures[3].back().seconds);
            histRatios[1].push_back(figures[2].back().cpuSeconds / figures[3].back().cpuSeconds);
            if (!against.empty()) {
                againstRatios[0].push_back(figures[4].back().seconds / figures[3].back().seconds);
                againstRatios[1].push_back(figures[4].back().cpuSeconds / figures[3].back().cpuSeconds);
            }
        }
    }
    std::printf("rounds: %d, alternating (median time, CPU time of the child, highest peak memory)\n", rounds);
    if (doList) {
    const Figure list = tools::medianFigure(figures[0]), py = tools::medianFigure(figures[1]);
    const double inner = pythonInner.empty() ? 0 : tools::median(pythonInner);
    std::printf("TMVYP40X worker, %d x 29:           %.2f s (CPU %.2f s), peak %.1f MB\n", listCustomers,
                list.seconds, list.cpuSeconds, list.peakKb / 1024.0);
    std::printf("openpyxl write-only, same values:       %.2f s (CPU %.2f s; writing alone %.2f s), peak %.1f MB\n",
                py.seconds, py.cpuSeconds, inner, py.peakKb / 1024.0);
    std::printf("ratio TMVYP40X : openpyxl writing = %.2f (limit 2.0; peak limit 300 MB)\n", list.seconds / inner);
    }
    if (doHist) {
    const Figure hist = tools::medianFigure(figures[2]), sel = tools::medianFigure(figures[3]);
    std::printf("TMVYP51X as a program, %d customers: %.2f s (CPU %.2f s), peak %.1f MB\n", histCustomers,
                hist.seconds, hist.cpuSeconds, hist.peakKb / 1024.0);
    std::printf("sqlite3, the joined SELECT to CSV:      %.2f s (CPU %.2f s), peak %.1f MB\n", sel.seconds,
                sel.cpuSeconds, sel.peakKb / 1024.0);
    std::printf("ratio TMVYP51X : sqlite3 = %.2f wall, %.2f CPU (medians of the rounds' ratios; same rows checked; "
                "goal <= 1.3; %s)\n",
                tools::median(histRatios[0]), tools::median(histRatios[1]), tools::loadText().c_str());
    if (!against.empty()) {
        const Figure old = tools::medianFigure(figures[4]);
        std::printf("the other build's program (%s):  %.2f s (CPU %.2f s), peak %.1f MB; "
                    "ratio to sqlite3 %.2f wall, %.2f CPU\n",
                    against.c_str(), old.seconds, old.cpuSeconds, old.peakKb / 1024.0,
                    tools::median(againstRatios[0]), tools::median(againstRatios[1]));
    }
    }
    fs::remove_all(dir);
    tmv::tools::printLoad("the machine at the end");
    return 0;
}
