// The key tables filled again in the same work database: the second and third
// run of a day against the first.
//
// For each size (customers in the master, all of them in the key file) a
// fresh process opens the databases as the programs do (the work database's
// settings, the master attached) and fills the key and result tables through
// WorkKeyTable::build three times, printing its peak resident size after
// each; the reference is a fresh process filling them once in a new work
// database. The tables are checked after every fill (every member, every
// customer row). Goal: the second and third fill within 10 MB of the first.
//
//   bench_keytables [sizes]        (default: 10000,100000; e.g. 10000,100000,1000000)
#include "extraction/KeyFile.h"
#include "extraction/MasterSchema.h"
#include "foundation/Databases.h"
#include "tools/BenchSupport.h"
#include "tools/ToolArgs.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tmv;

namespace {

constexpr const char* kTool = "bench_keytables";

void makeMaster(const fs::path& path, long customers) {
    auto master = db::Database::open(path, db::Database::Mode::ReadWriteCreate);
    extraction::createMasterSchema(master);
    db::Transaction tx(master);
    auto insert = master.prepare(
        "INSERT INTO M1_お客様マスタ (M1KaiBan, M1KhSraB, M1MisBan, M1KhNamZ, M1KhSeib, M1KhBart, M1KhZIPC, "
        "M1KhADD1, M1KhADD2, M1KhTEL1, M1EmaOsr, M1EmaAdr) VALUES (?, '20200101', '0001', '佐藤　太郎', '1', "
        "'19700315', '1000001', '東京都千代田区千代田１－１', '第一ビル２０３号', '03-1234-5678', '1', ?)");
    for (long n = 1; n <= customers; ++n) {
        insert.reset();
        insert.bindAll({tools::member(n), "user" + std::to_string(n) + "@example.jp"});
        insert.run();
    }
    tx.commit();
}

// The child: `fills` fills in the work database `work`; one line of peaks (kB).
int fillChild(const fs::path& master, const fs::path& work, const fs::path& keys, long customers, int fills) {
    { db::Database::open(work, db::Database::Mode::ReadWriteCreate); } // a new work database
    const foundation::OpenResult opened = foundation::openDataBases(master, work);
    if (!opened.ok)
        tools::fail(kTool, "cannot open the databases: " + opened.message());
    const extraction::WorkKeyTable tables{"WorkTMVC100P"};
    std::string line;
    for (int i = 0; i < fills; ++i) {
        if (tables.build(foundation::WorkDb(), keys) != customers)
            tools::fail(kTool, "the key table does not hold every member");
        const auto rows = foundation::WorkDb().scalar("SELECT count(*) FROM \"WorkTMVC100P_2\"");
        if (!rows || std::get<std::int64_t>(*rows) != customers)
            tools::fail(kTool, "the result table does not hold every customer");
        line += (i ? " " : "") + std::to_string(tools::peakKb());
    }
    foundation::SP_CloseDataBases();
    std::printf("%s\n", line.c_str());
    return 0;
}

std::vector<long> runChild(const fs::path& master, const fs::path& work, const fs::path& keys, long customers,
                           int fills) {
    const fs::path out = work.parent_path() / "peaks.txt";
    const tools::Figure f = tools::runCommandMeasured(
        {fs::read_symlink("/proc/self/exe").string(), "--fill", master.string(), work.string(), keys.string(), std::to_string(customers),
         std::to_string(fills)},
        {}, out.string());
    if (f.status != 0)
        tools::fail(kTool, "a fill process failed");
    std::ifstream in(out);
    std::vector<long> peaks;
    for (long kb = 0; in >> kb;)
        peaks.push_back(kb);
    if (static_cast<int>(peaks.size()) != fills)
        tools::fail(kTool, "a fill process printed no peaks");
    return peaks;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::string(argv[1]) == "--fill")
        return fillChild(argv[2], argv[3], argv[4], std::atol(argv[5]), std::atoi(argv[6]));
    tools::checkToolArguments(argc, argv, 1, "bench_keytables [sizes]");
    std::vector<long> sizes;
    {
        std::stringstream list(argc > 1 ? argv[1] : "10000,100000");
        for (std::string item; std::getline(list, item, ',');)
            if (const long n = std::atol(item.c_str()); n > 0)
                sizes.push_back(n);
    }
    const fs::path base = tools::benchFolder(kTool);
    for (const long customers : sizes) {
        const fs::path dir = base / std::to_string(customers);
        fs::create_directories(dir);
        const fs::path master = dir / "TMV_MST.MDB", keys = dir / "TMVC100.KEY";
        makeMaster(master, customers);
        {
            std::ofstream out(keys, std::ios::binary);
            for (long n = 1; n <= customers; ++n)
                out << extraction::formatExtractKeyRec(tools::member(n), "20240101120000");
        }
        tools::printLoad("before");
        const std::vector<long> reference = runChild(master, dir / "TMV_TRN_REF.MDB", keys, customers, 1);
        const std::vector<long> product = runChild(master, dir / "TMV_TRN.MDB", keys, customers, 3);
        std::printf("%ld customers: reference (one fill, fresh work database) %.1f MB; three fills in one work "
                    "database %.1f / %.1f / %.1f MB\n",
                    customers, reference[0] / 1024.0, product[0] / 1024.0, product[1] / 1024.0,
                    product[2] / 1024.0);
        std::printf("  second fill %+.1f MB, third %+.1f MB over the first (goal <= +10 MB); ratios to the "
                    "reference %.2f / %.2f / %.2f; %s\n",
                    (product[1] - product[0]) / 1024.0, (product[2] - product[0]) / 1024.0,
                    double(product[0]) / reference[0], double(product[1]) / reference[0],
                    double(product[2]) / reference[0], tools::loadText().c_str());
        std::fflush(stdout);
    }
    fs::remove_all(base);
    return 0;
}
