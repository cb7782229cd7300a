// The homes of the spreadsheet tests, over the launcher's installed PC: the
// in-process screens (settings read, both databases open, messages recorded)
// and the generators run as real processes (user "taro" logged in, the work
// database over the master, the Excel menu's marker, the job file as a front
// end leaves it, finished books reported to the test opener).
#pragma once
#include "excel/framework/ListGen.h"
#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/HandOver.h"
#include "foundation/SysStartUp.h"
#include "launcher/WorkDbBuild.h"
#include "tests/launcher/Fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tmv::test {

// The settings of `pc` read as a program's start-up does and both databases
// open (the work database made first). A failed step is a fatal failure.
inline void openExcelDatabases(const InstalledHome& pc) {
    pc.startUp();
    const auto& paths = foundation::Sys().paths;
    ASSERT_TRUE(launcher::createWorkDb(paths.WorkDbPath, paths.MasterDbPath).ok);
    ASSERT_TRUE(foundation::openDataBases(paths.MasterDbPath, paths.WorkDbPath).ok);
}

// The PC as the Excel menu leaves it for a generator or a front end: answers
// the master database's path. A failed step is a fatal failure.
inline void prepareExcelHome(const InstalledHome& pc, fs::path& master) {
    pc.writeLogin("taro", "1");
    master = pc.system() / "DATA" / "TMV_MST.MDB";
    ASSERT_TRUE(launcher::createWorkDb(pc.local() / "TMV_TRN.MDB", master).ok);
    ASSERT_TRUE(foundation::writeMenuDat(pc.local().string() + "/", "TMVYM10"));
}

// The job file LOCAL/Fctykn1.SYS as a front end writes it.
inline void writeExcelJob(const InstalledHome& pc, const excel::ExcelJobRec& job) {
    ASSERT_EQ(foundation::writeHandOverFile(pc.local() / "Fctykn1.SYS", job.slot), foundation::HandOverIo::Ok);
}

// The generators as real processes: each installed with its template and a
// stand-in for the front end it starts again; the books they would open are
// listed in opened().
class GeneratorChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        prepareExcelHome(pc, master);
        if (HasFatalFailure()) return;
        setenv("TMV_TEST_OPENED", opened().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TMV_TEST_OPENED");
        unsetenv("TMV_TEST_CANCEL_AFTER");
    }
    fs::path opened() const { return pc.home() / "opened.txt"; }
    void install(const std::string& code, const std::string& frontEnd, bool withTemplate = true) {
        pc.addProgram(code);
        if (withTemplate)
            pc.addExecutable(fs::path(TMV_BIN_DIR) / (code + ".EXL"), (code + ".EXL"));
        pc.addStandIn(frontEnd);
    }
    // The job as the front ends write it: the caller, device "EXC", mode
    // "OUT", the range and the book; `more` sets the other slots before the
    // file is written.
    void writeFrontEndJob(const std::string& caller, const std::string& from, const std::string& to,
                          const std::string& book, const std::function<void(excel::ExcelJobRec&)>& more = {}) {
        excel::ExcelJobRec job;
        job.slot[excel::job::ReturnProgram] = caller;
        job.slot[excel::job::OutputDevice] = "EXC";
        job.slot[excel::job::OpenMode] = "OUT";
        job.slot[excel::job::RangeFrom] = from;
        job.slot[excel::job::RangeTo] = to;
        job.slot[excel::job::BookName] = book;
        if (more) more(job);
        writeExcelJob(pc, job);
    }

    InstalledHome pc;
    fs::path master;
};

} // namespace tmv::test
