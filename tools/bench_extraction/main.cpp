// Times the extraction run on generated customer masters of 100,000 and
// 1,000,000 customers beside the time SQLite takes for one hand-written query
// that selects the same customers from the same file, and the run as a whole
// program beside the sqlite3 command.
//
//   bench_extraction [--steps] [--only=TEXT] [--program] [customers ...]
//                                        (default: 100000 1000000)
//
// Run and query alternate over the rounds; medians of wall time with CPU time
// beside. --steps adds the median time of each step of the run (the marks the
// run reports to its wait window); --only runs the conditions whose name holds
// TEXT. Beside the run and the query, "key file ms" is the time that writing
// the query's result as a key file takes by itself: the floor of every run
// that has to write one. For masters of up to 200,000 customers (and with
// --program alone) the extraction for e-mail also runs as a whole program
// (bench_extraction_program, linked as the programs are: start-up, databases,
// run, key file, end) beside the sqlite3 command writing the same member
// numbers to a file, CPU of the child processes beside wall time.
//
// The masters are generated deterministically and kept in a private folder
// under the temporary folder ($TMPDIR or /tmp), so later runs start at once.
#include "extraction/ExtractRun.h"
#include "extraction/KeyFile.h"
#include "extraction/MasterSchema.h"
#include "foundation/Databases.h"
#include "platform/db/Database.h"
#include "tools/BenchSupport.h"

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

void runSize(long customers, const Options& opts) {
    const fs::path masterPath = masterFor(customers);
    const fs::path workPath = cacheFolder() / ("TMV_TRN-" + std::to_string(customers) + ".MDB");
    const fs::path keyPath = cacheFolder() / "BENCH.KEY";
    const fs::path referenceKeyPath = cacheFolder() / "REFERENCE.KEY";
    fs::remove(workPath);
    auto work = db::Database::open(workPath, db::Database::Mode::ReadWriteCreate);
    foundation::applyWorkDbSettings(work); // as the programs open it
    work.attach(masterPath, "master");
    auto reference = db::Database::open(masterPath, db::Database::Mode::ReadOnly);
    const int runs = customers > 200000 ? 3 : 5;

    std::printf("\n%ld customers (medians of %d alternating rounds, of 41 below 20 ms; CPU ms in brackets)\n",
                customers, runs);
    std::printf("%-28s %9s %17s %17s %7s %6s %11s\n", "condition", "matches", "run ms", "query ms", "ratio",
                "CPU", "key file ms");
    for (const auto& bench : benches()) {
        if (!opts.only.empty() && bench.name.find(opts.only) == std::string::npos)
            continue;
        ExtractCondRec cond;
        clearExtractCond(cond, Purpose::None);
        bench.set(cond);
        ExtractRequest request;
        request.mode = RunMode::Create;
        request.purpose = bench.purpose;
        request.keyPath = keyPath;
        ExtractOptions options;
        options.now = [] { return std::string(kNow); };

        std::vector<double> fileTimes;
        std::map<std::string, std::vector<double>> phases;
        ExtractResult result;
        std::vector<std::string> queried;
        auto product = [&] {
            std::vector<std::pair<int, std::chrono::steady_clock::time_point>> marks;
            options.onStep = [&](int n) { marks.emplace_back(n, std::chrono::steady_clock::now()); };
            const auto start = std::chrono::steady_clock::now();
            const auto t = tools::timed([&] { result = runExtract(work, cond, request, options); });
            addPhases(phases, marks, start, std::chrono::steady_clock::now());
            return t;
        };
        auto query = [&] {
            return tools::timed([&] {
                queried.clear();
                auto statement = reference.prepare(bench.sql);
                while (statement.step())
                    queried.push_back(statement.text(0));
            });
        };
        // The first round warms the page cache; short runs vary more, so they
        // take the median of more rounds.
        const double first = product().wall * 1000;
        query();
        phases.clear();
        const int rounds = first < 20 ? 41 : runs;
        const tools::Comparison c = tools::alternate(rounds, product, query);
        // What writing the same result as a key file costs by itself
        // (replaced through a temporary file, as the run does).
        for (int i = 0; i < 3; ++i)
            fileTimes.push_back(millis([&] {
                fs::remove(referenceKeyPath);
                ExtractKeyFileWriter writer(options.now);
                writer.reserve(static_cast<std::int64_t>(queried.size()));
                for (const auto& no : queried)
                    writer.add(no);
                writer.save(referenceKeyPath);
            }));
        const bool same = readExtractKeys(keyPath) == queried;
        std::printf("%-28s %9lld %8.1f (%6.1f) %8.1f (%6.1f) %6.2fx %5.2fx %11.1f%s\n", bench.name.c_str(),
                    static_cast<long long>(result.count), c.product.wall * 1000, c.product.cpu * 1000,
                    c.reference.wall * 1000, c.reference.cpu * 1000, c.ratio(), c.cpuRatio(), median(fileTimes),
                    same ? "" : "  (results differ!)");
        if (opts.steps) {
            std::printf("    ");
            for (const char* phase : {"setup", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8"})
                if (phases.count(phase))
                    std::printf(" %s %.1f", phase, median(phases[phase]));
            std::printf("\n");
        }
    }
    fs::remove(keyPath);
    fs::remove(referenceKeyPath);
}

// The extraction for e-mail as a whole program (bench_extraction_program:
// start-up, databases, run, key file, end) against the sqlite3 command
// writing the same member numbers to a file.
void runProgram(long customers, int rounds) {
    const fs::path masterPath = masterFor(customers);
    const fs::path workPath = cacheFolder() / "TMV_TRN-program.MDB";
    const fs::path keyPath = cacheFolder() / "PROGRAM.KEY";
    const fs::path numbers = cacheFolder() / "NUMBERS.TXT";
    fs::remove(workPath);
    db::Database::open(workPath, db::Database::Mode::ReadWriteCreate).close(); // as the start screen leaves it
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string program = std::string(TMV_BIN_DIR) + "/bench_extraction_program";
    const std::string sql = "SELECT M1KaiBan FROM \"M1_お客様マスタ\" WHERE M1EmaOsr = '1' AND trim(M1EmaAdr) <> '' "
                            "ORDER BY M1KaiBan";
    bool ok = true;
    auto product = [&] {
        ok = tools::runCommand({program, masterPath.string(), workPath.string(), keyPath.string(), "EL"}) == 0 && ok;
    };
    auto reference = [&] {
        ok = tools::runCommand({"/usr/bin/sqlite3", "-readonly", masterPath.string(), sql}, {}, numbers.string()) == 0 &&
             ok;
    };
    product(); // the first of each warms the page cache and makes the work database
    reference();
    const tools::Comparison c = tools::alternate(rounds, [&] { return tools::timed(product); },
                                                 [&] { return tools::timed(reference); });
    std::vector<std::string> listed;
    {
        std::ifstream in(numbers);
        for (std::string line; std::getline(in, line);)
            listed.push_back(line);
    }
    const std::string label = "\nwhole program, purpose e-mail, " + std::to_string(customers) +
                              " customers, against sqlite3 writing the numbers to a file" +
                              (ok && readExtractKeys(keyPath) == listed ? "" : "  (failed or results differ!)");
    tools::printComparison(label.c_str(), c, rounds, 1.3);
    fs::remove(keyPath);
    fs::remove(numbers);
    fs::remove(workPath);
}

} // namespace

int main(int argc, char** argv) {
    Options opts;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        char* end = nullptr;
        const long size = std::strtol(arg.c_str(), &end, 10);
        if (arg == "--steps") {
            opts.steps = true;
        } else if (arg == "--program") {
            opts.program = true;
        } else if (arg.starts_with("--only=") && arg.size() > 7) {
            opts.only = arg.substr(7);
        } else if (!arg.empty() && *end == '\0' && size > 0) {
            opts.sizes.push_back(size);
        } else {
            std::cerr << "usage: bench_extraction [--steps] [--only=<query>] [--program] [customers ...]\n";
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
                runProgram(customers, 5);
        }
    } catch (const std::exception& e) {
        std::cerr << "bench_extraction: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
