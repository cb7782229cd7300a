// The spreadsheet output as real processes: a front end driven by a script
// (TMVYP03, TMVYP04) hands a job to a real generator (TMVYP27X) or a
// stand-in; the generator's run check and its end (which book it wrote,
// where nothing can show it) are watched from outside.
#include "excel/framework/Analysis.h"
#include "excel/framework/ListGen.h"
#include "foundation/Chaining.h"
#include "foundation/HandOver.h"
#include "launcher/WorkDbBuild.h"
#include "platform/db/Database.h"
#include "tests/excel/framework/OfficeFixture.h"
#include "tests/excel/ExcelHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace tmv::test {
namespace {

class OutputRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        prepareExcelHome(pc, master);
        if (HasFatalFailure()) return;
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "TMV_TEST_OPENED"})
            if (const char* v = std::getenv(name)) saved.emplace_back(name, v);
        auto db = db::Database::open(master);
        db.execute("INSERT INTO \"M4_ＤＭマスタ\" (M4DmmBan, M4KihMem) VALUES ('00003', '春')");
        db.execute("INSERT INTO \"M6_メールマスタ\" (M6EmlBan, M6KihYot, M6KihMem, M6TyuYts, M6TyuOvf, M6PrnYMD, "
                   "M6PrnHMS, M6PrnKaz) VALUES ('00001', '20240301', '三月号', 10, '1', '20240302', '101500', 9)");
    }
    void TearDown() override {
        for (const char* name : {"TMV_DRIVE_TMVYP03", "TMV_DRIVE_TMVYP04", "TMV_TEST_RUNCHECK", "TMV_TEST_OPENED"})
            unsetenv(name);
        for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
    }
    // As on a PC where nothing can show a book: no display.
    void noDisplay() {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    void installGenerator() {
        pc.addProgram("TMVYP27X");
        pc.addExecutable(fs::path(TMV_BIN_DIR) / "TMVYP27X.EXL", "TMVYP27X.EXL");
    }
    void writeJob(const fs::path& book) {
        excel::ExcelJobRec job;
        job.slot[excel::job::ReturnProgram] = "TMVYP04";
        job.slot[excel::job::RangeFrom] = "00001";
        job.slot[excel::job::RangeTo] = "00001";
        job.slot[excel::job::BookName] = book.string();
        writeExcelJob(pc, job);
    }
    std::optional<std::string> jobBook() {
        excel::ExcelJobRec job;
        if (foundation::readHandOverFile(pc.local() / "Fctykn1.SYS", job.slot) != foundation::HandOverIo::Ok)
            return std::nullopt;
        return job.slot[excel::job::BookName];
    }
    std::string messageTexts() const {
        std::string all;
        for (const auto& m : pc.messages()) all += m + "\n";
        return all;
    }

    InstalledHome pc;
    fs::path master;
    std::vector<std::pair<std::string, std::string>> saved;
};

// The remembered report 9 is not carried: the screen shows report 10, and
// F12 starts report 10's generator.
TEST_F(OutputRoadTest, ARememberedReport9RunsTheReportTheScreenShows) {
    excel::AnalysisPrmRec prm;
    prm.report = 9;
    prm.from = prm.to = "00003";
    prm.order = "1";
    prm.months = prm.days = "6";
    prm.sheets = "250";
    prm.book = (pc.home() / "分析.xlsx").string();
    ASSERT_TRUE(excel::saveAnalysisPrm(pc.local() / "TMVYP03.PRM", prm));
    pc.addExecutable(fs::path(TMV_EXCEL_TOOLS_DIR) / "tmv_excel_driver", "TMVYP03");
    pc.addStandIn("TMVYP10X");
    pc.addStandIn("TMVYP19X");
    setenv("TMV_DRIVE_TMVYP03", "click:cmdF12", 1);
    const int pid = startDetached(pc.programs() / "TMVYP03", {});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitFor([&] { return !pc.standInLines().empty() || !pc.messages().empty(); }))
        << "nothing started, nothing said";
    EXPECT_TRUE(pc.messages().empty()) << messageTexts();
    ASSERT_FALSE(pc.standInLines().empty());
    EXPECT_EQ(pc.standInLines().front().rfind("TMVYP10X", 0), 0u) << pc.standInLines().front();
    auto back = excel::loadAnalysisPrm(pc.local() / "TMVYP03.PRM");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->report, 10) << "the screen as it ran";
}

// A bare book name goes to the documents folder (made when missing); the
// generator writes it there and says which book it wrote.
TEST_F(OutputRoadTest, ABareBookNameGoesToTheDocumentsFolder) {
    installGenerator();
    pc.addExecutable(fs::path(TMV_EXCEL_TOOLS_DIR) / "tmv_excel_driver", "TMVYP04");
    setenv("TMV_TEST_OPENED", (pc.home() / "opened.txt").c_str(), 1);
    const fs::path docs = pc.home() / "Documents";
    struct Case {
        const char* typed;
        const char* saved;
    } cases[] = {{"kokyaku_list", "kokyaku_list.xlsx"}, {"kokyaku_list2.xls", "kokyaku_list2.xlsx"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        fs::remove_all(docs);
        fs::remove(pc.messagesFile());
        fs::remove(pc.home() / ".drive-TMVYP04");
        // the front end started again by the generator leaves a picture and ends
        const fs::path back = pc.home() / (std::string(c.saved) + ".png");
        setenv("TMV_DRIVE_TMVYP04",
               ("text:txtEmlBan=00001|text:txtEmlBanA=00001|click:optPrnSybt_7|text:txtOtFname=" + std::string(c.typed) +
                "|click:cmdF12||shot:" + back.string() + "|quit")
                   .c_str(),
               1);
        runAndWait(pc.programs() / "TMVYP04", {});
        const fs::path book = docs / c.saved;
        ASSERT_TRUE(waitFor([&] { return fs::exists(back) && runningProgram(pc.programs() / "TMVYP04") == 0; }))
            << messageTexts();
        EXPECT_TRUE(fs::exists(book));
        EXPECT_EQ(jobBook().value_or(""), book.string());
        EXPECT_EQ(pc.messages(), std::vector<std::string>{"TMVYP27X\tExcelブックを作成しました。\\n" + book.string()});
    }
}

TEST_F(OutputRoadTest, ARefusedBookNameSaysWhy) {
    pc.addExecutable(fs::path(TMV_EXCEL_TOOLS_DIR) / "tmv_excel_driver", "TMVYP04");
    const fs::path missing = pc.home() / "無いフォルダ" / "一覧";
    setenv("TMV_DRIVE_TMVYP04",
           ("text:txtEmlBan=00001|text:txtEmlBanA=00001|click:optPrnSybt_7|text:txtOtFname=" + missing.string() +
            "|click:cmdF12|quit")
               .c_str(),
           1);
    EXPECT_EQ(runAndWait(pc.programs() / "TMVYP04", {}), 0);
    EXPECT_EQ(pc.messages(), std::vector<std::string>{"TMVYP04\t正しいファイル名ではありません\\nフォルダがありません: " +
                                                      missing.parent_path().string() + "/"});
}

// The office program that cannot show the book left its lock and ended: the
// book is written all the same, the stale lock is gone, and with nothing to
// show the book the message says where it was saved.
TEST_F(OutputRoadTest, AStaleLockIsIgnoredAndAnUnshowableBookIsOnlyNamed) {
    installGenerator();
    pc.addStandIn("TMVYP04");
    noDisplay();
    const fs::path book = pc.home() / "履歴.xlsx";
    writeFile(book, "old");
    const fs::path lock = pc.home() / ".~lock.履歴.xlsx#";
    writeFile(lock, lockLine(hostName(), "file://" + (pc.home() / "ended-profile").string(), myName()));
    writeJob(book);
    EXPECT_EQ(runAndWait(pc.programs() / "TMVYP27X", {}), 0);
    EXPECT_NE(readFile(book), "old");
    EXPECT_FALSE(fs::exists(lock));
    ASSERT_EQ(pc.messages().size(), 1u) << messageTexts();
    const std::string shown = pc.messages().front();
    EXPECT_EQ(shown.rfind("TMVYP27X\tExcelブックを作成しました。\\n" + book.string() + "\\n", 0), 0u) << shown;
    EXPECT_NE(shown.find("表示できるプログラムがない"), std::string::npos) << shown;
    ASSERT_TRUE(waitFor([&] { return !pc.standInLines().empty(); }));
    ::sleep(1);
    EXPECT_FALSE(fs::exists(lock)) << "the book was handed to no office program";
}

// The user's own office program has the book: the run check's "quit
// automatically" does not close it but says to close it there; stopping then
// leaves the book as it was and brings the front end back.
TEST_F(OutputRoadTest, ABookOpenInTheUsersOfficeIsNeverClosedForThem) {
    installGenerator();
    pc.addStandIn("TMVYP04");
    setenv("TMV_TEST_OPENED", (pc.home() / "opened.txt").c_str(), 1);
    const fs::path book = pc.home() / "履歴.xlsx";
    writeFile(book, "old");
    const std::string profile = "file://" + (pc.home() / ".config" / "office").string();
    writeFile(pc.home() / ".~lock.履歴.xlsx#", lockLine(hostName(), profile, myName()));
    FakeOffice office(pc.home() / "office", profile);
    ASSERT_TRUE(office.listed());
    writeJob(book);
    setenv("TMV_TEST_RUNCHECK", "optAutoQuit,optZokkou,optTyudan", 1);
    EXPECT_EQ(runAndWait(pc.programs() / "TMVYP27X", {}), 1);
    EXPECT_TRUE(office.alive());
    EXPECT_EQ(readFile(book), "old");
    auto shown = pc.messages();
    ASSERT_EQ(shown.size(), 2u) << messageTexts();
    EXPECT_NE(shown[0].find("自動では終了できません"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find(book.string()), std::string::npos);
    EXPECT_EQ(shown[1], "TMVYP27X\tExcel はまだ起動しています");
    ASSERT_TRUE(waitFor([&] { return !pc.standInLines().empty(); }));
    EXPECT_EQ(pc.standInLines().front().rfind("TMVYP04", 0), 0u);
    EXPECT_FALSE(fs::exists(pc.home() / "opened.txt"));
}

} // namespace
} // namespace tmv::test
