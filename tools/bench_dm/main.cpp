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
#include "dm/DmPrep.h"
#include "extraction/CondFormControl.h"
#include "extraction/ExtractRun.h"
#include "extraction/KeyFile.h"
#include "extraction/MasterSchema.h"
#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/SysStartUp.h"
#include "platform/ui/ImText.h"
#include "tools/BenchInstallation.h"
#include "tools/BenchSupport.h"
#include "tools/ToolArgs.h"

#include <QApplication>
#include <QRadioButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tmv;
using tools::median;
using tools::millis;

namespace {

void fail(const std::string& why) {
    tools::fail("bench_dm", why);
}

} // namespace

int main(int argc, char** argv) {
    tmv::tools::checkToolArguments(argc, argv, 3, "bench_dm [customers [planned [rounds]]]");
    const long customers = argc > 1 ? std::atol(argv[1]) : 100000;
    const int planned = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    tools::printMessagesOnStderr();
    const fs::path base = tools::installForBench("bench_dm").base;
    const auto& paths = foundation::Sys().paths;
    {
        auto master = db::Database::open(paths.MasterDbPath, db::Database::Mode::ReadWriteCreate);
        extraction::createMasterSchema(master);
        db::Transaction transaction(master);
        auto insert = master.prepare("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ, M1KhADD1, M1KhSraB, "
                                     "M1DmmOsr, M1EmaOsr, M1SakRgk) VALUES (?, '顧客　太郎', '東京都中央区銀座１－１', "
                                     "'20200401', ?, '2', ?)");
        for (long n = 1; n <= customers; ++n) {
            insert.reset();
            insert.bindAll({tools::member(n), std::string(n % 10 == 0 ? "2" : "1"),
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
    tmv::tools::printLoad("the machine at the end");
    return 0;
}
