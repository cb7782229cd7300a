// Times the extraction run on generated customer masters of 100,000 and
// 1,000,000 customers beside the time SQLite takes for one hand-written query
// that selects the same customers from the same file, and the run as a whole
// program beside the sqlite3 command. Every run and every query is a fresh
// process (a program runs one extraction; a heap grown by an earlier run in
// the same process would flatter the next one), and each pair is checked to
// have chosen the same members.
//
//   bench_extraction [--steps] [--only=TEXT] [--program] [--rounds=N] [--against=FOLDER]
//                    [customers ...]     (default: 100000 1000000)
//
// Run and query alternate over the rounds; medians of wall time with CPU time
// beside, and as ratios the medians of the ratios of each round's pair (both
// of a pair ran under the same load). --steps adds the median time of each step of the run (the marks the
// run reports to its wait window); --only runs the conditions whose name holds
// TEXT. Beside the run and the query, "key file ms" is the time that writing
// the query's result as a key file takes by itself: the floor of every run
// that has to write one. For masters of up to 200,000 customers (and with
// --program alone) the extraction for e-mail also runs as a whole program
// (bench_extraction_program, linked as the programs are: start-up, databases,
// run, key file, end), and for DM likewise, beside the sqlite3 command writing
// the same member numbers to a file, CPU of the child processes beside wall
// time and the peak memory of each. Beside them runs the same program with
// --start-only (Qt application, databases opened and closed, no run): the
// floor that every program of the suite pays before its work, so that the
// part of the whole program that the run itself takes shows as well.
// --against names the program folder of another build (its
// bench_extraction_program): the whole program of that build then runs in the
// same rotation, checked to write the same member numbers, with its ratio to
// the sqlite3 command and the ratio of this build to it.
//
// The masters are generated deterministically and kept in a private folder
// under the temporary folder ($TMPDIR or /tmp), so later runs start at once.
#include "extraction/ExtractRun.h"
#include "extraction/KeyFile.h"
#include "extraction/MasterSchema.h"
#include "foundation/Databases.h"
#include "platform/db/Database.h"
#include "tools/BenchSupport.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace tmv;
using namespace tmv::extraction;

using tools::median;
using tools::millis;

namespace {

constexpr const char* kNow = "20240531120000";

// A small deterministic generator (splitmix64).
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
};

std::string digits(long value, int width) {
    std::string s = std::to_string(value);
    return std::string(width > static_cast<int>(s.size()) ? width - s.size() : 0, '0') + s;
}

std::string date(Random& r, int fromYear, int toYear) {
    return digits(fromYear + r.below(toYear - fromYear + 1), 4) + digits(1 + r.below(12), 2) +
           digits(1 + r.below(28), 2);
}

const std::vector<std::string> kPlaces = {
    "東京都中央区銀座",       "東京都千代田区丸の内", "東京都港区芝",           "東京都新宿区西新宿",
    "東京都世田谷区三軒茶屋", "大阪府大阪市中央区",   "大阪府大阪市北区梅田",   "神奈川県横浜市中区",
    "神奈川県川崎市幸区",     "愛知県名古屋市中区",   "北海道札幌市中央区",     "福岡県福岡市博多区",
    "京都府京都市下京区",     "兵庫県神戸市中央区",   "埼玉県さいたま市大宮区", "千葉県千葉市中央区"};

void generate(const fs::path& file, long customers) {
    fs::remove(file);
    auto master = db::Database::open(file, db::Database::Mode::ReadWriteCreate);
    createMasterSchema(master);
    db::Transaction transaction(master);
    auto insert = master.prepare(
        "INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1CtlYMD, M1CtlHMS, M1KhSraB, M1MisBan, M1KikBan, "
        "M1KhNamH, "
        "M1KhNamZ, M1KhSeib, M1KhBart, M1KhNenS, M1KhZIPC, M1KhADD1, M1KhADD2, M1KhTEL1, M1KhMemo, M1EmaOsr, "
        "M1EmaAdr, M1DmmOsr, M1SakEka, M1SakSfb, M1SakDmk, M1SakDmH, M1SakRgk, M1SakRik, M1SakHby, M1SakHbh, "
        "M1SakGak, M1SakRak, M1SakPoG, M1SakPoL, M1EmaSbt, M1BunJh1, M1BunJC1, M1BunJh2, M1BunJC2) VALUES "
        "(?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    Random r{20240531};
    for (long n = 1; n <= customers; ++n) {
        const std::string no = digits(n, 7);
        std::string birth =
            r.chance(85) ? date(r, 1940, 2005) : (r.chance(50) ? "0000" + date(r, 2000, 2000).substr(4) : "");
        const std::string age = birth.empty() || birth.starts_with("0000") ? digits(18 + r.below(60), 2) : "";
        const int place = r.below(static_cast<int>(kPlaces.size()));
        const int dm = r.below(100), mail = r.below(100);
        const std::int64_t purchase =
            r.chance(10) ? 0 : static_cast<std::int64_t>(r.below(200)) * 10000 + r.below(10000);
        insert.bindAll(
            {no,
             date(r, 2000, 2024),
             "120000",
             date(r, 2000, 2024),
             digits(1 + r.below(20), 4),
             "01",
             "ﾔﾏﾀﾞ ﾀﾛｳ",
             "山田　太郎" + std::to_string(n % 1000),
             r.chance(48) ? "1" : "2",
             birth,
             age,
             digits(r.below(10000000), 7),
             kPlaces[place] + std::to_string(1 + r.below(9)) + "-" + std::to_string(1 + r.below(30)),
             "サンプルマンション" + std::to_string(r.below(900)),
             "03-1234-" + digits(r.below(10000), 4),
             r.chance(3) ? "退会希望" : "",
             mail < 70   ? db::Value("1")
             : mail < 90 ? db::Value("2")
                         : db::Value("3"),
             "user" + no + "@example.jp",
             dm < 80   ? db::Value("1")
             : dm < 95 ? db::Value("2")
                       : db::Value(),
             std::int64_t{r.below(30)},
             r.chance(30) ? std::string() : date(r, 2018, 2024),
             std::int64_t{r.below(20)},
             r.chance(20) ? std::string() : date(r, 2015, 2024),
             purchase,
             std::int64_t{r.below(300)},
             date(r, 2015, 2024),
             "120000",
             std::int64_t{r.below(50000)},
             std::string(1, static_cast<char>('A' + r.below(5))),
             std::int64_t{r.below(10000)},
             std::int64_t{r.below(100000)},
             r.chance(60)   ? "1"
             : r.chance(50) ? "2"
                            : "",
             "会社員",
             digits(1 + r.below(11), 2),
             "釣り",
             digits(1 + r.below(11), 2)});
        insert.run();
        insert.reset();
    }
    transaction.commit();
    ensureExtractIndexes(master);
}

fs::path cacheFolder() {
    const char* tmp = std::getenv("TMPDIR");
    fs::path folder =
        fs::path(tmp && *tmp ? tmp : "/tmp") / ("tmv-bench-extraction-" + std::to_string(::getuid()));
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    return folder;
}

fs::path masterFor(long customers) {
    const fs::path file = cacheFolder() / ("TMV_MST-" + std::to_string(customers) + ".MDB");
    if (fs::exists(file)) {
        try {
            auto master = db::Database::open(file, db::Database::Mode::ReadOnly);
            auto count = master.scalar("SELECT COUNT(*) FROM \"M1_お客様マスタ\"");
            if (count && std::get<std::int64_t>(*count) == customers)
                return file;
        } catch (const std::exception&) {
        }
    }
    std::cout << "generating " << customers << " customers in " << file << " ..." << std::endl;
    generate(file, customers);
    return file;
}

struct Bench {
    std::string name;
    std::function<void(ExtractCondRec&)> set;
    Purpose purpose;
    std::string sql; // the equivalent query, member numbers in order
};

void mode(ExtractCondRec& c, int modeSlot, std::initializer_list<std::pair<int, const char*>> values,
          std::string_view how = kModeAndAlso) {
    c[modeSlot] = how;
    for (auto [slotNo, text] : values)
        c[slotNo] = text;
}

// The estimated age as one SQL expression, for the hand-written query.
const std::string kAgeSql =
    "CASE WHEN length(M1KhBart) = 8 AND substr(M1KhBart, 1, 4) <> '0000' THEN "
    "min(99, (20240531 - (CAST(substr(M1KhBart, 1, 4) AS INTEGER) * 10000 + "
    "CAST(replace(substr(M1KhBart, 5, 2), '00', '02') AS INTEGER) * 100 + "
    "CAST(replace(substr(M1KhBart, 7, 2), '00', '01') AS INTEGER))) / 10000) "
    "WHEN CAST(M1KhNenS AS INTEGER) = 0 OR CAST(M1KhSraB AS INTEGER) = 0 THEN 0 "
    "ELSE min(99, CAST(M1KhNenS AS INTEGER) + 2024 - CAST(substr(M1KhSraB, 1, 4) AS INTEGER)) END";

std::vector<Bench> benches() {
    const std::string m = "\"M1_お客様マスタ\"";
    return {
        {"address part 中央区",
         [](auto& c) {
             mode(c, slot::kAddressMode, {{slot::kAddress, "中央区"}});
         },
         Purpose::None, "SELECT M1KaiBan FROM " + m + " WHERE M1KhADD1 LIKE '%中央区%' ORDER BY M1KaiBan"},
        {"age 30 to 39",
         [](auto& c) {
             mode(c, slot::kAgeMode, {{slot::kAgeFrom, "30"}, {slot::kAgeTo, "39"}});
         },
         Purpose::None,
         "SELECT M1KaiBan FROM " + m + " WHERE (" + kAgeSql + ") BETWEEN 30 AND 39 ORDER BY M1KaiBan"},
        {"last visit in 2023",
         [](auto& c) {
             mode(c, slot::kLastVisitMode,
                  {{slot::kLastVisitFrom, "20230101"}, {slot::kLastVisitTo, "20231231"}});
         },
         Purpose::None,
         "SELECT M1KaiBan FROM " + m +
             " WHERE M1SakHby >= '20230101' AND M1SakHby <= '20231231' ORDER BY M1KaiBan"},
        // Chosen through the rank index, the rows then looked up in its
        // order: reads all over the master, the case a read-ahead must not
        // make dearer.
        {"purchase 1,500,000 yen up",
         [](auto& c) {
             mode(c, slot::kPurchaseMode, {{slot::kPurchaseFrom, "1500"}});
         },
         Purpose::None, "SELECT M1KaiBan FROM " + m + " WHERE M1SakRgk >= 1500000 ORDER BY M1KaiBan"},
        {"purchase rank 1 to 1000",
         [](auto& c) {
             mode(c, slot::kRankMode, {{slot::kRankFrom, "1"}, {slot::kRankTo, "1000"}});
         },
         Purpose::None,
         "SELECT M1KaiBan FROM (SELECT M1KaiBan FROM " + m +
             " ORDER BY M1SakRgk DESC, M1KaiBan LIMIT 1000) ORDER BY M1KaiBan"},
        {"purpose DM", [](auto& c) { clearExtractCond(c, Purpose::DM); }, Purpose::DM,
         "SELECT M1KaiBan FROM " + m + " WHERE M1DmmOsr = '1' AND trim(M1KhADD1) <> '' ORDER BY M1KaiBan"},
        {"purpose e-mail", [](auto& c) { clearExtractCond(c, Purpose::EL); }, Purpose::EL,
         "SELECT M1KaiBan FROM " + m + " WHERE M1EmaOsr = '1' AND trim(M1EmaAdr) <> '' ORDER BY M1KaiBan"},
        {"women or 中央区, not 退会",
         [](auto& c) {
             mode(c, slot::kSexMode, {{slot::kSex, "2"}});
             mode(c, slot::kAddressMode, {{slot::kAddress, "中央区"}}, kModeInclude);
             mode(c, slot::kMemoMode, {{slot::kMemo, "退会"}}, kModeExclude);
         },
         Purpose::None,
         "SELECT M1KaiBan FROM " + m +
             " WHERE (M1KhSeib = '2' OR M1KhADD1 LIKE '%中央区%') AND NOT coalesce(M1KhMemo LIKE '%退会%', "
             "0) "
             "ORDER BY M1KaiBan"},
    };
}

struct Options {
    std::vector<long> sizes;
    bool steps = false; // the time of each step of the run
    std::string only;   // only the conditions whose name holds this text
    bool program = false; // only the whole program against sqlite3
    int rounds = 0;       // rounds of each comparison; 0: by the size
    std::string against;  // program folder of another build to measure beside this one; "" = none
};

// The phases of one run, from the step marks the run reports: "setup" before
// step 1, then each step up to the return (step 8 includes the commit and the
// key file).
void addPhases(std::map<std::string, std::vector<double>>& phases,
               const std::vector<std::pair<int, std::chrono::steady_clock::time_point>>& marks,
               std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end) {
    auto ms = [](auto from, auto to) { return std::chrono::duration<double, std::milli>(to - from).count(); };
    if (marks.empty())
        return;
    phases["setup"].push_back(ms(start, marks.front().second));
    for (std::size_t k = 0; k < marks.size(); ++k)
        phases["s" + std::to_string(marks[k].first)].push_back(
            ms(marks[k].second, k + 1 < marks.size() ? marks[k + 1].second : end));
}

// What one measured child reports on its standard output: the wall and CPU
// seconds of its measured part, the number of members, and (run only) the
// milliseconds of each phase as "name=ms".
struct ChildFigure {
    tools::Timing timing;
    long long count = -1;
    std::map<std::string, double> phases;
};

ChildFigure readChildFigure(const fs::path& file) {
    ChildFigure f;
    std::ifstream in(file);
    in >> f.timing.wall >> f.timing.cpu >> f.count;
    for (std::string word; in >> word;)
        if (const auto eq = word.find('='); eq != std::string::npos)
            f.phases[word.substr(0, eq)] = std::atof(word.c_str() + eq + 1);
    return f;
}

// CPU seconds of this process alone.
double ownCpuSeconds() {
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    return self.ru_utime.tv_sec + self.ru_stime.tv_sec + (self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6;
}

// The product in a fresh process, as a program runs it: the work database
// opened with the programs' settings, the master attached, one run writing
// its key file. Measured from the open to the written key file.
int childRun(const std::string& masterPath, const std::string& workPath, std::size_t index,
             const std::string& keyPath) {
    const Bench bench = benches().at(index);
    ExtractCondRec cond;
    clearExtractCond(cond, Purpose::None);
    bench.set(cond);
    ExtractRequest request;
    request.mode = RunMode::Create;
    request.purpose = bench.purpose;
    request.keyPath = keyPath;
    ExtractOptions options;
    options.now = [] { return std::string(kNow); };
    std::vector<std::pair<int, std::chrono::steady_clock::time_point>> marks;
    options.onStep = [&](int n) { marks.emplace_back(n, std::chrono::steady_clock::now()); };
    const double cpu0 = ownCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    auto work = db::Database::open(workPath, db::Database::Mode::ReadWrite);
    foundation::applyWorkDbSettings(work);
    work.attach(masterPath, "master");
    const ExtractResult result = runExtract(work, cond, request, options);
    const auto end = std::chrono::steady_clock::now();
    const double cpu = ownCpuSeconds() - cpu0;
    std::map<std::string, std::vector<double>> phases;
    addPhases(phases, marks, start, end);
    std::printf("%.6f %.6f %lld", tools::seconds(start, end), cpu, static_cast<long long>(result.count));
    for (const auto& [name, ms] : phases)
        std::printf(" %s=%.3f", name.c_str(), ms.front());
    std::printf("\n");
    return 0;
}

// The reference in a fresh process: the master opened read-only, the
// hand-written query stepped through the C API, its member numbers written to
// a file one a line. Measured from the open to the written file.
int childQuery(const std::string& masterPath, std::size_t index, const std::string& numbersPath) {
    const Bench bench = benches().at(index);
    const double cpu0 = ownCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(masterPath.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return 1;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, bench.sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        return 1;
    std::FILE* out = std::fopen(numbersPath.c_str(), "w");
    if (!out)
        return 1;
    long long count = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::fwrite(sqlite3_column_text(statement, 0), 1, static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)),
                    out);
        std::fputc('\n', out);
        ++count;
    }
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    const bool written = std::fclose(out) == 0;
    const auto end = std::chrono::steady_clock::now();
    std::printf("%.6f %.6f %lld\n", tools::seconds(start, end), ownCpuSeconds() - cpu0, count);
    return written ? 0 : 1;
}

std::vector<std::string> lines(const fs::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Each condition: the run and the query alternate over the rounds, every one
// in a fresh process of its own (a run never finds the heap that an earlier
// run grew); medians of the measured parts, wall and CPU.
void runSize(long customers, const Options& opts) {
    const fs::path masterPath = masterFor(customers);
    const fs::path workPath = cacheFolder() / ("TMV_TRN-" + std::to_string(customers) + ".MDB");
    const fs::path keyPath = cacheFolder() / "BENCH.KEY";
    const fs::path numbersPath = cacheFolder() / "REFERENCE.TXT";
    const fs::path figurePath = cacheFolder() / "FIGURE.TXT";
    const fs::path referenceKeyPath = cacheFolder() / "REFERENCE.KEY";
    fs::remove(workPath);
    db::Database::open(workPath, db::Database::Mode::ReadWriteCreate).close();
    const int runs = opts.rounds > 0 ? opts.rounds : customers > 200000 ? 3 : 5;
    const std::string self = fs::read_symlink("/proc/self/exe").string();

    std::printf("\n%ld customers, each run and each query in a fresh process (medians of %d alternating rounds, "
                "of 11 below 20 ms; CPU ms in brackets; ratios: medians of pair ratios; %s)\n",
                customers, runs, tools::loadText().c_str());
    std::printf("%-28s %9s %17s %17s %7s %6s %11s\n", "condition", "matches", "run ms", "query ms", "ratio",
                "CPU", "key file ms");
    const std::vector<Bench> all = benches();
    for (std::size_t index = 0; index < all.size(); ++index) {
        const Bench& bench = all[index];
        if (!opts.only.empty() && bench.name.find(opts.only) == std::string::npos)
            continue;
        std::map<std::string, std::vector<double>> phases;
        long long count = -1;
        bool failed = false;
        auto product = [&] {
            fs::remove(figurePath);
            failed = tools::runCommand({self, "--child-run", masterPath.string(), workPath.string(),
                                        std::to_string(index), keyPath.string()},
                                       {}, figurePath.string()) != 0 ||
                     failed;
            const ChildFigure f = readChildFigure(figurePath);
            count = f.count;
            for (const auto& [name, ms] : f.phases)
                phases[name].push_back(ms);
            return f.timing;
        };
        auto query = [&] {
            fs::remove(figurePath);
            failed = tools::runCommand({self, "--child-query", masterPath.string(), std::to_string(index),
                                        numbersPath.string()},
                                       {}, figurePath.string()) != 0 ||
                     failed;
            return readChildFigure(figurePath).timing;
        };
        // The first round warms the page cache; short runs vary more, so they
        // take the median of more rounds.
        const double first = product().wall * 1000;
        query();
        phases.clear();
        const int rounds = first < 20 ? std::max(11, runs) : runs;
        const tools::Comparison c = tools::alternate(rounds, product, query);
        const std::vector<std::string> queried = lines(numbersPath);
        // What writing the same result as a key file costs by itself
        // (replaced through a temporary file, as the run does).
        std::vector<double> fileTimes;
        for (int i = 0; i < 3; ++i)
            fileTimes.push_back(millis([&] {
                fs::remove(referenceKeyPath);
                ExtractKeyFileWriter writer([] { return std::string(kNow); });
                writer.reserve(static_cast<std::int64_t>(queried.size()));
                for (const auto& no : queried)
                    writer.add(no);
                writer.save(referenceKeyPath);
            }));
        const bool same = !failed && readExtractKeys(keyPath) == queried;
        std::printf("%-28s %9lld %8.1f (%6.1f) %8.1f (%6.1f) %6.2fx %5.2fx %11.1f%s\n", bench.name.c_str(), count,
                    c.product.wall * 1000, c.product.cpu * 1000, c.reference.wall * 1000, c.reference.cpu * 1000,
                    c.pairRatio, c.pairCpuRatio, median(fileTimes), same ? "" : "  (failed or results differ!)");
        if (opts.steps) {
            std::printf("    ");
            for (const char* phase : {"setup", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8"})
                if (phases.count(phase))
                    std::printf(" %s %.1f", phase, median(phases[phase]));
            std::printf("\n");
        }
    }
    tools::printLoad("after");
    fs::remove(keyPath);
    fs::remove(numbersPath);
    fs::remove(figurePath);
    fs::remove(referenceKeyPath);
}

// The extraction for e-mail and for DM as a whole program
// (bench_extraction_program: start-up, databases, run, key file, end)
// against `sqlite3 -readonly MASTER < query.sql > numbers.txt`, and the same
// program with --start-only as the floor, all as fresh processes in turn (the
// order rotates each round); medians of wall and CPU, medians of the ratios
// of each round, the highest peak memory of each, and a check that product
// and reference wrote the same member numbers.
void runProgram(long customers, int rounds, const std::string& against) {
    const fs::path masterPath = masterFor(customers);
    const fs::path workPath = cacheFolder() / "TMV_TRN-program.MDB";
    const fs::path keyPath = cacheFolder() / "PROGRAM.KEY";
    const fs::path againstKeyPath = cacheFolder() / "PROGRAM-AGAINST.KEY";
    const fs::path numbers = cacheFolder() / "NUMBERS.TXT";
    const fs::path queryFile = cacheFolder() / "QUERY.SQL";
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string program = std::string(TMV_BIN_DIR) + "/bench_extraction_program";
    for (const Bench& bench : benches()) {
        if (bench.purpose != Purpose::EL && bench.purpose != Purpose::DM)
            continue;
        const char* code = bench.purpose == Purpose::DM ? "DM" : "EL";
        std::ofstream(queryFile) << bench.sql << ";\n";
        fs::remove(workPath);
        db::Database::open(workPath, db::Database::Mode::ReadWriteCreate).close(); // as the start screen leaves it
        bool ok = true;
        std::vector<std::vector<std::string>> commands = {
            {program, masterPath.string(), workPath.string(), keyPath.string(), code},
            {"/usr/bin/sqlite3", "-readonly", masterPath.string()},
            {program, "--start-only", masterPath.string(), workPath.string()}};
        if (!against.empty())
            commands.push_back({(fs::path(against) / "bench_extraction_program").string(), masterPath.string(),
                                workPath.string(), againstKeyPath.string(), code});
        const std::size_t count = commands.size();
        auto measure = [&](std::size_t which) {
            const tools::Figure f = which == 1 ? tools::runCommandMeasured(commands[1], queryFile.string(),
                                                                           numbers.string())
                                               : tools::runCommandMeasured(commands[which]);
            ok = f.status == 0 && ok;
            return f;
        };
        for (std::size_t which = 0; which < commands.size(); ++which)
            measure(which); // the first of each warms the page cache
        std::vector<tools::Figure> figures[4];
        std::vector<double> wallRatios, cpuRatios, runWallRatios, runCpuRatios;
        std::vector<double> againstWallRatios, againstCpuRatios, newOldWallRatios, newOldCpuRatios;
        for (int round = 0; round < rounds; ++round) {
            tools::Figure f[4];
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t which = (k + static_cast<std::size_t>(round)) % count;
                f[which] = measure(which);
                figures[which].push_back(f[which]);
            }
            wallRatios.push_back(f[0].seconds / f[1].seconds);
            cpuRatios.push_back(f[0].cpuSeconds / f[1].cpuSeconds);
            runWallRatios.push_back((f[0].seconds - f[2].seconds) / f[1].seconds);
            runCpuRatios.push_back((f[0].cpuSeconds - f[2].cpuSeconds) / f[1].cpuSeconds);
            if (count == 4) {
                againstWallRatios.push_back(f[3].seconds / f[1].seconds);
                againstCpuRatios.push_back(f[3].cpuSeconds / f[1].cpuSeconds);
                newOldWallRatios.push_back(f[0].seconds / f[3].seconds);
                newOldCpuRatios.push_back(f[0].cpuSeconds / f[3].cpuSeconds);
            }
        }
        const std::vector<std::string> numbered = lines(numbers);
        const bool same = ok && readExtractKeys(keyPath) == numbered &&
                          (count < 4 || readExtractKeys(againstKeyPath) == numbered);
        const tools::Figure product = tools::medianFigure(figures[0]), reference = tools::medianFigure(figures[1]),
                            floor = tools::medianFigure(figures[2]);
        std::printf("\nwhole program, %s, %ld customers, against sqlite3 -readonly MASTER < query.sql > "
                    "numbers.txt%s\n",
                    bench.name.c_str(), customers, same ? "" : "  (failed or results differ!)");
        std::printf("  product         %8.3f s (CPU %8.3f s)  peak %6ld kB\n", product.seconds, product.cpuSeconds,
                    product.peakKb);
        std::printf("  reference       %8.3f s (CPU %8.3f s)  peak %6ld kB\n", reference.seconds,
                    reference.cpuSeconds, reference.peakKb);
        std::printf("  start-only floor%8.3f s (CPU %8.3f s)  peak %6ld kB\n", floor.seconds, floor.cpuSeconds,
                    floor.peakKb);
        std::printf("  ratio %.2f wall, %.2f CPU (goal <= 1.30); without the floor %.2f wall, %.2f CPU\n"
                    "  (medians of pair ratios over %d rotating rounds; %s)\n",
                    median(wallRatios), median(cpuRatios), median(runWallRatios), median(runCpuRatios), rounds,
                    tools::loadText().c_str());
        if (count == 4) {
            const tools::Figure other = tools::medianFigure(figures[3]);
            std::printf("  against         %8.3f s (CPU %8.3f s)  peak %6ld kB  (%s)\n", other.seconds,
                        other.cpuSeconds, other.peakKb, against.c_str());
            std::printf("  against: ratio %.2f wall, %.2f CPU to sqlite3; this build to it %.2f wall, %.2f CPU\n",
                        median(againstWallRatios), median(againstCpuRatios), median(newOldWallRatios),
                        median(newOldCpuRatios));
        }
    }
    fs::remove(keyPath);
    fs::remove(againstKeyPath);
    fs::remove(numbers);
    fs::remove(queryFile);
    fs::remove(workPath);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--child-run")
        return childRun(argv[2], argv[3], std::strtoul(argv[4], nullptr, 10), argv[5]);
    if (argc == 5 && std::string(argv[1]) == "--child-query")
        return childQuery(argv[2], std::strtoul(argv[3], nullptr, 10), argv[4]);
    Options opts;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        char* end = nullptr;
        const long size = std::strtol(arg.c_str(), &end, 10);
        if (arg == "--steps") {
            opts.steps = true;
        } else if (arg == "--program") {
            opts.program = true;
        } else if (arg.starts_with("--rounds=") && std::atoi(arg.c_str() + 9) > 0) {
            opts.rounds = std::atoi(arg.c_str() + 9);
        } else if (arg.starts_with("--against=") && arg.size() > 10) {
            opts.against = arg.substr(10);
            opts.program = true;
        } else if (arg.starts_with("--only=") && arg.size() > 7) {
            opts.only = arg.substr(7);
        } else if (!arg.empty() && *end == '\0' && size > 0) {
            opts.sizes.push_back(size);
        } else {
            std::cerr << "usage: bench_extraction [--steps] [--only=<query>] [--program] [--rounds=<n>] "
                         "[--against=<program folder>] [customers ...]\n";
            return 2;
        }
    }
    if (opts.sizes.empty())
        opts.sizes = {100000, 1000000};
    try {
        for (long customers : opts.sizes) {
            if (!opts.program)
                runSize(customers, opts);
            if (opts.program || (opts.only.empty() && customers <= 200000))
                runProgram(customers, opts.rounds > 0 ? opts.rounds : 5, opts.against);
        }
    } catch (const std::exception& e) {
        std::cerr << "bench_extraction: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
