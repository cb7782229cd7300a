// bench_exchange: the CSV export, the backup and the restore on a generated
// system folder (100,000 customers by default), each beside its reference
// measured in the same run:
//   export   against a plain SELECT of the same rows written with buffered I/O
//   backup   against the LZH layer on the same files plus 1.5 x `cp` of the
//            databases
//   restore  against 1.5 x `lha x` of the same archive
//
//   bench_exchange [customers] [work-folder]
//
// Without a work folder a temporary one is used and removed afterwards.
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

double seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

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
    tmv::tools::checkToolArguments(argc, argv, 2, "bench_exchange [customers [folder]]");
    const int customers = argc > 1 ? std::atoi(argv[1]) : 100'000;
    const bool temporary = argc <= 2;
    const fs::path work = temporary ? fs::temp_directory_path() / ("bench_exchange." + std::to_string(getpid()))
                                    : fs::path(argv[2]);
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
    if (!foundation::openDataBases(masterPath, workDb).ok)
        return 1;
    extraction::ExtractKeyFileWriter keys([] { return std::string("20240101000000"); });
    for (int i = 1; i <= customers; ++i) {
        char no[16];
        std::snprintf(no, sizeof no, "%07d", i);
        keys.add(no);
    }
    keys.save(local / "TMVC100.KEY");
    extraction::WorkKeyTable{"WorkTMVC100P"}.build(foundation::WorkDb(), local / "TMVC100.KEY");
    std::vector<std::string> chosen;
    for (const auto& item : exchange::csvExportItems({}))
        chosen.push_back(item.caption());
    // Warm the page cache once.
    foundation::WorkDb().scalar("SELECT count(*) FROM WorkTMVC100P_2");

    const double plain = seconds([&] {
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
    });
    const double csv = seconds([&] {
        exchange::CsvOutput out;
        out.open(work / "export.csv");
        const auto r = exchange::writeCsvFile(out, foundation::WorkDb(), exchange::kCsvResultTable, chosen, {},
                                              customers);
        if (!r.ok)
            std::printf("export failed: %s\n", r.error.c_str());
    });
    foundation::SP_CloseDataBases();
    std::printf("export   %.3f s, plain SELECT + buffered write %.3f s: ratio %.2f (limit 3)\n", csv, plain,
                csv / plain);

    // ---- backup ----------------------------------------------------------------------
    run("sync");
    const double lzhOnly = seconds([&] {
        const auto r = lzh::archive({sys}, base, work / "plain.lzh");
        if (!r.ok())
            std::printf("archive failed: %s\n", r.message().c_str());
    });
    const double cp = seconds([&] { run("cp '" + masterPath.string() + "' '" + (work / "copy.mdb").string() + "'"); });
    exchange::BackupOutcome b;
    const double backup = seconds([&] { b = exchange::makeBackup(sys, work, "", "20240102030405"); });
    if (!b.ok)
        std::printf("backup failed: %s\n", b.message.c_str());
    const double backupRef = lzhOnly + 1.5 * cp;
    std::printf("backup   %.3f s, LZH layer %.3f s + 1.5 x cp %.3f s = %.3f s: ratio %.2f (limit 1)\n", backup,
                lzhOnly, cp, backupRef, backup / backupRef);

    // ---- restore ---------------------------------------------------------------------
    fs::create_directories(work / "lhax");
    run("sync");
    const double lhax = seconds([&] {
        run("cd '" + (work / "lhax").string() + "' && lha xq '" + b.archive.string() + "' >/dev/null");
    });
    records::FixedRecord settings(4096);
    records::readRecord(sys / "INI" / "F0SysCmTMV.QXS", 1, settings);
    exchange::RestoreOutcome r;
    run("sync");
    const double restore = seconds([&] {
        r = exchange::restoreArchive({sys, workDb, b.archive, sys / "INI" / "F0SysCmTMV.QXS", settings.bytes()});
    });
    if (r.status != exchange::RestoreStatus::Done)
        std::printf("restore failed: %s\n", r.message.c_str());
    const double cleanup = seconds([&] { exchange::discardRestoreLeftovers(sys); });
    std::printf("restore  %.3f s, lha x %.3f s (x 1.5 = %.3f s): ratio %.2f (limit 1); old tree removed after "
                "the message in %.3f s more\n",
                restore, lhax, 1.5 * lhax, restore / (1.5 * lhax), cleanup);
    if (temporary)
        fs::remove_all(work);
    return 0;
}
