// bench_exchange: the CSV export, the backup and the restore on a generated
// system folder (100,000 customers by default), each beside its reference
// measured in the same run:
//   export   against a plain SELECT of the same rows written with buffered I/O,
//            and against `sqlite3 -csv` of the same rows piped through
//            `iconv -t CP932`
//   backup   against the LZH layer on the same files plus 1.5 x `cp` of the
//            databases
//   restore  against 1.5 x `lha x` of the same archive
//
// Each figure is the median of alternating rounds (at least 3; the reference
// goes first in every other round), CPU beside wall.
//
//   bench_exchange [customers] [work-folder] [rounds]
//
// Without a work folder a new one under $TMPDIR is used and removed afterwards.
#include "tools/BenchSupport.h"
#include "tools/ToolArgs.h"
#include "exchange/Backup.h"
#include "exchange/CsvExport.h"
#include "extraction/KeyFile.h"
#include "extraction/MasterSchema.h"
#include "foundation/Databases.h"
#include "platform/lzh/Lzh.h"
#include "platform/records/FixedRecord.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tmv;

namespace {

int run(const std::string& cmd) {
    return std::system(cmd.c_str());
}

const char* kNames[] = {"佐藤", "鈴木", "高橋", "田中", "伊藤", "渡辺", "山本", "中村", "小林", "加藤"};
const char* kKana[] = {"ｻﾄｳ", "ｽｽﾞｷ", "ﾀｶﾊｼ", "ﾀﾅｶ", "ｲﾄｳ", "ﾜﾀﾅﾍﾞ", "ﾔﾏﾓﾄ", "ﾅｶﾑﾗ", "ｺﾊﾞﾔｼ", "ｶﾄｳ"};

void makeSystemFolder(const fs::path& sys, int customers) {
    for (const char* d : {"DATA", "DMFR", "DMDT", "ELFR", "ELDT", "ELHB", "TMPL", "ELOG", "GLOG", "INI"})
        fs::create_directories(sys / d);
    auto master = db::Database::open(sys / "DATA" / "TMV_MST.MDB", db::Database::Mode::ReadWriteCreate);
    extraction::createMasterSchema(master);
    std::mt19937 rng(7);
    db::Transaction tx(master);
    auto ins = master.prepare(
        "INSERT INTO M1_お客様マスタ (M1KaiBan, M1KhSraB, M1MisBan, M1KhNamH, M1KhNamZ, M1KhSeib, M1KhBart,"
        " M1KhZIPC, M1KhADD1, M1KhADD2, M1KhTEL1, M1KhMemo, M1EmaOsr, M1EmaAdr, M1BunJC1)"
        " VALUES (?, ?, '0001', ?, ?, ?, ?, ?, ?, ?, ?, ?, '1', ?, ?)");
    for (int i = 1; i <= customers; ++i) {
        char no[16], zip[16], tel[24], mail[40];
        std::snprintf(no, sizeof no, "%07d", i);
        std::snprintf(zip, sizeof zip, "%07d", static_cast<int>(rng() % 9999999));
        std::snprintf(tel, sizeof tel, "03-%04d-%04d", static_cast<int>(rng() % 10000), static_cast<int>(rng() % 10000));
        std::snprintf(mail, sizeof mail, "user%d@example.jp", i);
        const int n = static_cast<int>(rng() % 10);
        ins.reset();
        ins.bindAll({std::string(no), std::string("20200101"), std::string(kKana[n]) + " ﾀﾛｳ",
                     std::string(kNames[n]) + "　太郎", std::string(i % 2 ? "1" : "2"), std::string("19700315"),
                     std::string(zip), std::string("東京都千代田区千代田１－１"), std::string("第一ビル２０３号"),
                     std::string(tel), std::string("いつも\"特売\"の日に来店, 駐車場あり"), std::string(mail),
                     std::string("0") + std::to_string(1 + n % 5)});
        ins.run();
    }
    tx.commit();
    for (int i = 0; i < 300; ++i)
        std::ofstream(sys / "ELHB" / ("HN" + std::to_string(10000 + i) + ".TXT")) << std::string(8000, 'a' + i % 26);
    std::ofstream(sys / "ELOG" / "ELG202401.TXT") << std::string(2'000'000, 'L');
    records::FixedRecord settings(4096);
    records::writeRecord(sys / "INI" / "F0SysCmTMV.QXS", 1, settings);
}

} // namespace

int main(int argc, char** argv) {
    tmv::tools::checkToolArguments(argc, argv, 3, "bench_exchange [customers [folder [rounds]]]");
    const int customers = argc > 1 ? std::atoi(argv[1]) : 100'000;
    const bool temporary = argc <= 2 || std::string(argv[2]).empty();
    const fs::path work = temporary ? tools::benchFolder("bench_exchange") : fs::path(argv[2]);
    const int rounds = std::max(3, argc > 3 ? std::atoi(argv[3]) : 3);
    fs::create_directories(work);
    setenv("HOME", work.c_str(), 1);
    const fs::path base = work / "share";
    const fs::path sys = base / "TMV_SVR" / "TMV_SYS";
    const fs::path local = work / "LOCAL";
    fs::create_directories(local);
    std::printf("generating %d customers in %s\n", customers, work.c_str());
    makeSystemFolder(sys, customers);
    const fs::path masterPath = sys / "DATA" / "TMV_MST.MDB";
    const fs::path workDb = local / "TMV_TRN.MDB";
    { db::Database::open(workDb, db::Database::Mode::ReadWriteCreate); }

    // ---- export --------------------------------------------------------------------
    tools::printLoad("start");
    {
        extraction::ExtractKeyFileWriter keys([] { return std::string("20240101000000"); });
        keys.reserve(customers);
        for (int i = 1; i <= customers; ++i) {
            char no[16];
            std::snprintf(no, sizeof no, "%07d", i);
            keys.add(no);
        }
        keys.save(local / "TMVC100.KEY");
    }
    std::vector<std::string> chosen;
    for (const auto& item : exchange::csvExportItems({}))
        chosen.push_back(item.caption());
    // The export's memory as the program has it, in a child of its own: the
    // key table and the chosen customers joined into the work table, then
    // every chosen item written (goal: at most 64 MB at any size).
    {
        const fs::path peakFile = work / "peak.txt";
        const tools::Figure whole = tools::inChild([&] {
            if (!foundation::openDataBases(masterPath, workDb).ok)
                return 1;
            extraction::WorkKeyTable{"WorkTMVC100P"}.build(foundation::WorkDb(), local / "TMVC100.KEY");
            const long joined = tools::peakKb();
            exchange::CsvOutput out;
            out.open(work / "export.csv");
            const auto r = exchange::writeCsvFile(out, foundation::WorkDb(), exchange::kCsvResultTable, chosen, {},
                                                  customers);
            std::ofstream(peakFile) << joined;
            return r.ok ? 0 : 1;
        });
        long joined = 0;
        std::ifstream(peakFile) >> joined;
        std::printf("export memory, %d customers: peak %ld kB after the work tables, %ld kB in all (goal <= 65536)\n",
                    customers, joined, whole.peakKb);
    }
    if (!foundation::openDataBases(masterPath, workDb).ok)
        return 1;
    extraction::WorkKeyTable{"WorkTMVC100P"}.build(foundation::WorkDb(), local / "TMVC100.KEY");
    // Warm the page cache once.
    foundation::WorkDb().scalar("SELECT count(*) FROM WorkTMVC100P_2");

    auto plain = [&] {
        std::FILE* f = std::fopen((work / "plain.csv").c_str(), "wb");
        std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
        auto rows = foundation::WorkDb().prepare("SELECT * FROM WorkTMVC100P_2 ORDER BY M1KaiBan");
        const int n = rows.columnCount();
        std::string line;
        while (rows.step()) {
            line.clear();
            for (int c = 0; c < n; ++c) {
                if (c)
                    line += ',';
                line += rows.text(c);
            }
            line += "\r\n";
            std::fwrite(line.data(), 1, line.size(), f);
        }
        std::fclose(f);
    };
    auto csv = [&] {
        exchange::CsvOutput out;
        out.open(work / "export.csv");
        const auto r = exchange::writeCsvFile(out, foundation::WorkDb(), exchange::kCsvResultTable, chosen, {},
                                              customers);
        if (!r.ok)
            std::printf("export failed: %s\n", r.error.c_str());
    };
    tools::printComparison("export against a plain SELECT + buffered write", tools::alternate(rounds, csv, plain),
                           rounds, 3.0);
    // The tools a shop would otherwise use: the sqlite3 shell writing the
    // same rows as CSV, piped through iconv into CP932.
    const std::string shell = "sqlite3 -csv '" + workDb.string() +
                              "' 'SELECT * FROM WorkTMVC100P_2 ORDER BY M1KaiBan' | iconv -f UTF-8 -t CP932 > '" +
                              (work / "shell.csv").string() + "'";
    auto sqliteIconv = [&] {
        if (run(shell) != 0)
            std::printf("sqlite3 | iconv failed\n");
    };
    tools::printComparison("export against sqlite3 -csv | iconv -t CP932",
                           tools::alternate(rounds, csv, sqliteIconv), rounds, 1.3);
    foundation::SP_CloseDataBases();

    // ---- backup ----------------------------------------------------------------------
    // The reference: the LZH layer on the same files plus 1.5 x cp of the master.
    run("sync");
    auto reference = [&] {
        const auto r = lzh::archive({sys}, base, work / "plain.lzh");
        if (!r.ok())
            std::printf("archive failed: %s\n", r.message().c_str());
    };
    std::vector<double> cpWall, cpCpu;
    auto cp = [&] {
        const tools::Timing t =
            tools::timed([&] { run("cp '" + masterPath.string() + "' '" + (work / "copy.mdb").string() + "'"); });
        cpWall.push_back(t.wall), cpCpu.push_back(t.cpu);
    };
    exchange::BackupOutcome b;
    auto backup = [&] {
        b = exchange::makeBackup(sys, work, "", "20240102030405");
        if (!b.ok)
            std::printf("backup failed: %s\n", b.message.c_str());
    };
    tools::Comparison bk = tools::alternate(rounds, backup, reference);
    for (int i = 0; i < rounds; ++i)
        cp();
    bk.reference.wall += 1.5 * tools::median(cpWall);
    bk.reference.cpu += 1.5 * tools::median(cpCpu);
    tools::printComparison("backup against the LZH layer + 1.5 x cp of the master", bk, rounds, 1.0);

    // ---- restore ---------------------------------------------------------------------
    fs::create_directories(work / "lhax");
    records::FixedRecord settings(4096);
    records::readRecord(sys / "INI" / "F0SysCmTMV.QXS", 1, settings);
    auto lhax = [&] {
        run("sync");
        return tools::timed(
            [&] { run("cd '" + (work / "lhax").string() + "' && lha xqf '" + b.archive.string() + "' >/dev/null"); });
    };
    std::vector<double> cleanups;
    auto restore = [&] {
        run("sync");
        exchange::RestoreOutcome r;
        const tools::Timing t = tools::timed([&] {
            r = exchange::restoreArchive({sys, workDb, b.archive, sys / "INI" / "F0SysCmTMV.QXS", settings.bytes()});
        });
        if (r.status != exchange::RestoreStatus::Done)
            std::printf("restore failed: %s\n", r.message.c_str());
        cleanups.push_back(tools::timed([&] { exchange::discardRestoreLeftovers(sys); }).wall);
        return t;
    };
    tools::Comparison rs = tools::alternate(rounds, restore, lhax);
    rs.reference.wall *= 1.5;
    rs.reference.cpu *= 1.5;
    tools::printComparison("restore against 1.5 x lha x of the same archive", rs, rounds, 1.0);
    std::printf("  old tree removed after the message in %.3f s more\n", tools::median(cleanups));
    if (temporary)
        fs::remove_all(work);
    return 0;
}
