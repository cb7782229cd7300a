// Times F12 ("設定完了") on the edit screen of an unchanged mail over a
// generated customer master beside a bare extraction run of the same
// conditions, in the same process and on the same files, alternating.
//
//   bench_mailprep [customers] [rounds]      (default: 100000 7)
//
// F12 is the program's own completion on its (offscreen) screens: the checks,
// the body file, the mail-master row, the extraction with its wait window and
// key file, and the condition file. The bare run is SP_RunExtract writing a
// key file of its own. Both are given as the median and the fastest round; the
// ratio is F12 / bare. The wait window's share of F12 is timed on its own.
#include "tools/BenchInstallation.h"
#include "tools/ToolArgs.h"
#include "extraction/ExtractCondRec.h"
#include "extraction/ExtractServices.h"
#include "extraction/MasterSchema.h"
#include "foundation/Databases.h"
#include "foundation/SysStartUp.h"
#include "foundation/Wait.h"
#include "mail/prepare/MailPrep.h"
#include "platform/codec/Cp932.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace tmv;

namespace {

// Builds a throwaway installation in a temporary folder, then times two routes to the same
// extraction and prints how they compare. One scope fills the master, adds the mail row and
// creates the work database; the body and condition files follow, and only then are the shared
// databases opened for the program and the bare run. Mail number 00001 ties the row, both files
// and the screen together. Each round reopens the edit screen, then times the completion, the bare
// run and the wait window in that order. Messages are collected throughout and decide the exit
// code.
std::string digits(long value, int width) {
    std::string s = std::to_string(value);
    return std::string(width > static_cast<int>(s.size()) ? width - s.size() : 0, '0') + s;
}

// Fills the master with rows that are identical on every run, because the seed is fixed; timings
// of two runs with the same count therefore cover the same data.
void generate(db::Database& master, long customers) {
    extraction::createMasterSchema(master);
    // One transaction spans all the inserts, so the cost of a commit is paid once and not per row.
    db::Transaction transaction(master);
    auto insert = master.prepare("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ, M1KhNamH, M1KhSeib, "
                                 "M1MisBan, M1KikBan, M1EmaOsr, M1EmaAdr, M1DmmOsr, M1KhADD1, M1SakRgk) "
                                 "VALUES (?, ?, ?, ?, ?, '01', ?, ?, '1', ?, ?)");
    std::uint64_t state = 20250401;
    for (long n = 1; n <= customers; ++n) {
        // Unsigned arithmetic wraps modulo 2^64, which this generator relies on. The shift by 33
        // keeps the top 31 bits, so r fits an unsigned int.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const unsigned r = static_cast<unsigned>(state >> 33);
        const std::string no = digits(n, 7);
        // For example, r = 47 gives "1" (odd), "0008" (1 + 47 % 20), "2" (47 % 10 is not below 7),
        // a district ending in 2, and the amount 47.
        insert.bindAll({no, "見本　太郎" + std::to_string(n % 1000), "ﾐﾎﾝ ﾀﾛｳ", (r % 2) ? "1" : "2",
                        digits(1 + r % 20, 4), (r % 10) < 7 ? "1" : "2", "user" + no + "@example.jp",
                        "東京都中央区" + std::to_string(r % 9), std::int64_t(r % 2000000)});
        insert.run();
        insert.reset();
    }
    transaction.commit();
    extraction::ensureExtractIndexes(master);
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty. Seven
// values give index 3, the middle; eight give index 4, the upper of the two middle ones.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Uses the steady clock, so a change of system time cannot distort a measurement. What f returns
// is dropped; callers pass results out through captured references, as with found.
template <typename F> double millis(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    tmv::tools::checkToolArguments(argc, argv, 2, "bench_mailprep [customers [rounds]]");
    const long customers = argc > 1 ? std::atol(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    // Must run before QApplication is constructed, since Qt picks its platform plugin there. A
    // value already in the environment wins.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    const char* tmp = std::getenv("TMPDIR");
    // The process id keeps simultaneous runs in separate folders.
    const fs::path root =
        fs::path(tmp && *tmp ? tmp : "/tmp") / ("tmv-bench-mailprep-" + std::to_string(::getpid()));
    const std::string local = (root / "LOCAL").string() + "/", system = (root / "SYS").string() + "/";
    auto& sys = foundation::Sys();
    sys.paths = foundation::buildDataPaths(local, system);
    sys.settings.outputDevice = "LPT";
    sys.settings.localDir = local;
    sys.settings.systemDir = system;
    // The folders must exist before the databases and files below, as opening a file for writing
    // does not create its parent folder.
    for (const std::string& folder :
         {local, sys.paths.DataDir, sys.paths.ElhbDir, sys.paths.ElfrDir, sys.paths.EldtDir})
        fs::create_directories(folder);

    std::cout << "generating " << customers << " customers ..." << std::endl;
    {
        auto master = db::Database::open(sys.paths.MasterDbPath, db::Database::Mode::ReadWriteCreate);
        generate(master, customers);
        mail::MailMstRec rec;
        rec.EmlBan = "00001";
        rec.KihYot = "20250401";
        rec.KihMem = "春のご案内";
        rec.HbnFnm = sys.paths.ElhbDir + "HN00001.TXT";
        rec.TyuOvf = "1";
        mail::SP_StoreMailMstRec(master, rec, mail::StoreMode::Add);
        // Opened only to create the work database file; the handle is dropped at once.
        db::Database::open(sys.paths.WorkDbPath, db::Database::Mode::ReadWriteCreate);
    }
    std::string body;
    for (int i = 0; i < 40; ++i)
        body += "★Ａ★様　いつもご来店ありがとうございます。春の新商品のご案内です。\r\n";
    // Binary mode keeps the CRLF line ends as they are, and the temporary stream is flushed and
    // closed when the statement ends.
    std::ofstream(sys.paths.ElhbDir + "HN00001.TXT", std::ios::binary) << codec::toCp932(body);
    extraction::ExtractCondRec cond;
    extraction::clearExtractCond(cond, extraction::Purpose::EL);
    cond[extraction::slot::kSexMode] = "3"; // and also: women
    cond[extraction::slot::kSex] = "2";
    // The same cond goes to the program through this file and to the bare run directly, so both
    // extract by equal conditions.
    extraction::writeExtractCond(foundation::SP_ElfrEmSysPath("00001"), cond);

    if (!foundation::openDataBases(sys.paths.MasterDbPath, sys.paths.WorkDbPath).ok) {
        std::cerr << "cannot open the databases\n";
        return 1;
    }
    std::vector<std::string> shown;
    // Installed before the program starts, so its messages are answered with OK and recorded
    // instead of waiting for a user.
    tools::answerMessages([&](const ui::MessageRequest& r) {
        shown.push_back(r.text);
        return ui::Answer::Ok;
    });

    mail::MailPrep program(foundation::MasterDb());
    program.start();
    program.numberForm().setMailNo("00001");

    extraction::ExtractRequest bare;
    bare.mode = extraction::RunMode::Create;
    bare.purpose = extraction::Purpose::EL;
    bare.keyPath = sys.paths.EldtDir + "BARE.DAT";

    std::vector<double> f12, run, waitOnly;
    auto& waitWindow = foundation::Tyu_OMatI::instance();
    std::int64_t found = 0;
    // Counts from 0 to rounds inclusive: 7 rounds mean 8 passes, the first of which is left out of
    // f12 and run.
    for (int round = 0; round <= rounds; ++round) {
        program.SP_MailEditOpen(mail::kModeModify); // untimed: the screen as the user sees it before F12
        const double a = millis([&] { program.SP_MailEditComplete(); });
        const double b = millis([&] { found = extraction::SP_RunExtract(cond, bare).count; });
        waitOnly.push_back(millis([&] {
            waitWindow.show();
            for (int step = 1; step <= 8; ++step) {
                waitWindow.lblKen()->setText(QStringLiteral("Step  %1").arg(step));
                // Lets the window process its pending events at each step, while keyboard and
                // mouse input stays queued.
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            }
            waitWindow.hide();
        }));
        if (round == 0)
            continue; // warm-up
        f12.push_back(a);
        run.push_back(b);
    }
    // The printed ratio divides the two medians, not round by round: 120 ms against 100 ms gives
    // 1.2.
    const double f = median(f12), r = median(run);
    const double fMin = *std::min_element(f12.begin(), f12.end()),
                 rMin = *std::min_element(run.begin(), run.end());
    std::cout << "customers " << customers << ", chosen " << found << ", rounds " << rounds << "\n"
              << "F12 on an unchanged mail   " << f << " ms (median), " << fMin << " ms (fastest)\n"
              << "bare extraction run        " << r << " ms (median), " << rMin << " ms (fastest)\n"
              << "ratio F12 / bare           " << f / r << " (medians), " << fMin / rMin << " (fastest)\n"
              << "(of which the wait window  " << median(waitOnly) << " ms)\n";
    for (const auto& m : shown)
        std::cout << "message: " << m << "\n";
    foundation::SP_CloseDataBases();
    std::error_code ignored;
    // The error code overload does not throw, so a folder that cannot be removed leaves the exit
    // code unchanged.
    fs::remove_all(root, ignored);
    return shown.empty() ? 0 : 1;
}
