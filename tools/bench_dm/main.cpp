// Times the save of a DM number on the edit screen of the DM preparation
// (rule 2, a random pick from every customer who takes DMs) beside the
// extraction run alone with the same conditions, pick and planned count, on
// one generated installation.
//
//   bench_dm [customers] [planned] [rounds]     (default: 100000 10000 5)
//
// The save is the whole F12 of the edit screen: checks, the wait window, the
// extraction into the key file, the row and the condition file. Medians of
// the rounds are printed with their ratio. Runs offscreen; the installation
// lives in a private folder under $TMPDIR (or /tmp) and is removed at the end.
#include "tools/ToolArgs.h"
#include "dm/DmPrep.h"
#include "extraction/CondFormControl.h"
#include "extraction/ExtractRun.h"
#include "extraction/KeyFile.h"
#include "extraction/MasterSchema.h"
#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/SettingsFile.h"
#include "foundation/SysStartUp.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QRadioButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace tmv;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F> double millis(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void fail(const std::string& why) {
    std::fprintf(stderr, "bench_dm: %s\n", why.c_str());
    std::exit(1);
}

} // namespace

int main(int argc, char** argv) {
    tmv::tools::checkToolArguments(argc, argv, 3, "bench_dm [customers [planned [rounds]]]");
    const long customers = argc > 1 ? std::atol(argv[1]) : 100000;
    const int planned = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ui::setMessageHook([](const ui::MessageRequest& r) {
        std::fprintf(stderr, "message: %s\n", r.text.c_str());
        return ui::defaultAnswer(r);
    });

    const char* tmp = std::getenv("TMPDIR");
    const fs::path base = fs::path(tmp && *tmp ? tmp : "/tmp") / ("bench_dm." + std::to_string(::getpid()));
    fs::create_directories(base);
    fs::permissions(base, fs::perms::owner_all);
    const std::string local = (base / "TMV/LOCAL").string() + "/";
    fs::create_directories(local);
    const auto written = foundation::writeInstallerFiles(foundation::fallbackLocationFile(base), base, local);
    if (!written.ok)
        fail(written.message);
    const std::string system = foundation::systemDirFor(base);
    for (const char* folder : {"DATA", "INI", "DMFR", "DMDT"})
        fs::create_directories(fs::path(system) / folder);
    foundation::Sys().StartMode = "MN";
    if (foundation::sysStartUp(foundation::Sys(), base, base).status != foundation::StartUpStatus::Ready)
        fail("the start-up did not finish");
    const auto& paths = foundation::Sys().paths;
    {
        auto master = db::Database::open(paths.MasterDbPath, db::Database::Mode::ReadWriteCreate);
        extraction::createMasterSchema(master);
        db::Transaction transaction(master);
        auto insert = master.prepare("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ, M1KhADD1, M1KhSraB, "
                                     "M1DmmOsr, M1EmaOsr, M1SakRgk) VALUES (?, '顧客　太郎', '東京都中央区銀座１－１', "
                                     "'20200401', ?, '2', ?)");
        char number[24];
        for (long n = 1; n <= customers; ++n) {
            std::snprintf(number, sizeof number, "%07ld", n);
            insert.reset();
            insert.bindAll({std::string(number), std::string(n % 10 == 0 ? "2" : "1"),
                            static_cast<std::int64_t>((n * 7919) % 100000)});
            insert.run();
        }
        master.execute("INSERT INTO \"M4_ＤＭマスタ\" (M4DmmBan, M4KihYot, M4KihMem, M4TyuYts, M4TyuOvf, M4PrnYMD, "
                       "M4PrnHMS, M4PrnKaz) VALUES ('00001', '20240601', '計測', ?, '2', '', '', 0)",
                       {static_cast<std::int64_t>(planned)});
        transaction.commit();
        db::Database::open(paths.WorkDbPath, db::Database::Mode::ReadWriteCreate);
    }
    const auto opened = foundation::openDataBases(paths.MasterDbPath, paths.WorkDbPath);
    if (!opened.ok)
        fail(opened.message());

    extraction::ExtractCondRec cond;
    extraction::clearExtractCond(cond, extraction::Purpose::DM);
    extraction::writeExtractCond(foundation::SP_DmfrDmSysPath("00001"), cond);

    dm::DmPrep program(foundation::MasterDb());
    program.start();

    std::vector<double> alone, save;
    auto runAlone = [&] {
        alone.push_back(millis([&] {
            extraction::ExtractRequest request;
            request.mode = extraction::RunMode::Create;
            request.purpose = extraction::Purpose::DM;
            request.keyPath = paths.DmdtDir + "ALONE.DAT";
            request.pick = extraction::PickMode::Random;
            request.planned = planned;
            extraction::runExtract(foundation::WorkDb(), cond, request);
        }));
    };
    auto runSave = [&] {
        program.numberForm().txtDmmBan->SetText("00001");
        program.SP_DmEditOpen(dm::DmEditMode::Modify);
        if (!program.editForm().isVisible() || !program.editForm().optTyuOvf_2->isChecked())
            fail("the edit screen did not open on rule 2");
        save.push_back(millis([&] { program.SP_DmSave(); }));
        if (!program.numberForm().isVisible())
            fail("the save did not finish");
        if (extraction::countExtractKeys(foundation::SP_DmdtDmDatPath("00001")) != std::min<long>(planned, customers))
            fail("the save wrote an unexpected number of keys");
    };
    // Alternating which goes first, so that neither profits from the other's
    // warm caches alone.
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            runAlone();
            runSave();
        } else {
            runSave();
            runAlone();
        }
    }
    // What the save writes besides the key file, by itself: the row on the
    // master database (a commit that waits for the disk) and the condition file.
    std::vector<double> writes;
    for (int round = 0; round < rounds; ++round)
        writes.push_back(millis([&] {
            dm::updateDmOwnFields(foundation::MasterDb(), "00001", {"20240601", "計測", planned, "2"});
            extraction::ExtractCondRec copy = cond;
            extraction::writeExtractCond(foundation::SP_DmfrDmSysPath("00001"), copy);
        }));
    const double a = median(alone), s = median(save);
    std::printf("customers %ld, planned %d, rounds %d\n", customers, planned, rounds);
    std::printf("extraction alone  %9.1f ms (median)\n", a);
    std::printf("save (F12)        %9.1f ms (median)\n", s);
    std::printf("ratio save/alone  %9.3f\n", s / a);
    std::printf("row + conditions  %9.1f ms (median, measured apart)\n", median(writes));

    extraction::unloadCondForm();
    foundation::SP_CloseDataBases();
    fs::remove_all(base);
    return 0;
}
