// The roads between the callers and the print programs as real processes in
// a program folder of the test's own: the caller writes the hand-over record
// and ends, the print program prints (to PDF files by the print-to-file
// setting) and starts the caller of slot 0 again, with the started-from-menu
// marker left in place.
#include "tests/reports/ReportFixture.h"

#include "customers/RegistrationCore.h"
#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/HandOver.h"
#include "foundation/SysStartUp.h"
#include "foundation/SettingsFile.h"
#include "print/framework/PrinterSettings.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/ProcessScan.h"

#include <fstream>
#include <sstream>
#include <thread>

namespace tmv::test {
namespace {

std::vector<fs::path> pdfsIn(const fs::path& folder) {
    std::vector<fs::path> out;
    if (fs::exists(folder))
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ".pdf")
                out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

class RoadTest : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        // The menu started the caller: its marker and its return entry.
        ASSERT_TRUE(foundation::writeMenuDat(pc->local().string() + "/", "TMVM010"));
        ASSERT_EQ(foundation::writeModori(pc->local() / "MODORI.DAT", "TMVM010", "TMVE010"),
                  foundation::ModoriWrite::Written);
    }
    void TearDown() override {
        for (const char* v : {"TMV_DRIVE_TMVE010_1", "TMV_DRIVE_TMVE010_2", "TMV_DRIVE_TMVM010_1", "TMV_DRIVE_TMVM010_2",
                              "TMV_DRIVE_TMVP010_1", "TMV_DRIVE_TMVP010_2", "TMV_DRIVE_TMVP030_1", "TMV_DRIVE_TMVP030_2",
                              "TMV_DRIVE_TMVP040_1", "TMV_DRIVE_TMVP040_2"})
            unsetenv(v);
        ReportTest::TearDown();
    }
    fs::path outFolder() const { return pc->home() / "out"; }
    // The closing message of a print into `pdf` as the transcript has it.
    static std::string filesToldLine(const fs::path& pdf) {
        return "印刷はファイルに出力しました。\\n出力先：" + pdf.parent_path().string() + "\\n" + pdf.filename().string();
    }
    std::string pdfText(const fs::path& pdf) const { return runCommand({"pdftotext", "-layout", pdf.string(), "-"}); }
    int driveCount(const std::string& code) const {
        int n = 0;
        std::ifstream(pc->home() / ("drive-" + code + ".count")) >> n;
        return n;
    }
};

TEST_F(RoadTest, ShopSettingsPrintsTheShopAndComesBack) {
    addRow("M3_店番マスタ", {{"M3ShpCod", "0001"}, {"M3ShpNam", "本店"}, {"M3EmaPsw", "abcd"}});
    foundation::SP_CloseDataBases();
    pc->addProgram("TMVE010P");
    pc->addExecutable(fs::path(TMV_TOOLS_DIR) / "tmv_driver", "TMVE010");
    // First visit: number 0001, F8 and the confirmation answered OK; the
    // second visit (started by the print program) ends at once.
    setenv("TMV_DRIVE_TMVE010_1", "text:txtShpCod=0001|click:cmdF8", 1);
    setenv("TMV_DRIVE_TMVE010_2", "quit", 1);
    const int pid = startDetached(pc->programs() / "TMVE010", {});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitFor([&] { return driveCount("TMVE010") >= 2; }, std::chrono::seconds(40)))
        << (pc->messages().empty() ? "" : pc->messages().front());
    const auto pdfs = pdfsIn(outFolder());
    ASSERT_EQ(pdfs.size(), 1u);
    const std::string text = pdfText(pdfs[0]);
    EXPECT_NE(text.find("本店"), std::string::npos) << text;
    EXPECT_NE(text.find("パスワード：****"), std::string::npos);
    EXPECT_TRUE(fs::exists(pc->local() / "MENU.DAT")); // the marker stayed for the restarted caller
}

TEST_F(RoadTest, CustomerPrintGoesBackToTheRegistrationWithTheMarker) {
    addCustomer("0000123", {{"M1KhNamZ", "高橋"}});
    foundation::SP_CloseDataBases();
    pc->addProgram("TMVA010P");
    pc->addStandIn("TMVA010");
    foundation::HandOverRec record;
    foundation::SysSettings settings = foundation::Sys().settings;
    settings.outputDevice = "LPT";
    customers::fillPrintHandOver(record, "LPT", settings, "0000123");
    std::vector<std::string> slots(record.slot.begin(), record.slot.end());
    ASSERT_EQ(foundation::writeHandOverFile(pc->local() / "Fctykn1.SYS", slots), foundation::HandOverIo::Ok);
    EXPECT_EQ(runAndWait(pc->programs() / "TMVA010P", {}), 0);
    ASSERT_TRUE(waitFor([&] { return !pc->standInLines().empty(); }));
    EXPECT_EQ(pc->standInLines().front(), "TMVA010 marker=TMVM010 back=");
    const auto pdfs = pdfsIn(outFolder());
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_NE(pdfText(pdfs[0]).find("1:0000123 高橋"), std::string::npos);
}

// A print to PDF files on a disk with 4 KB free: the report cannot be
// written whole, the user is told, and no part of it is left under a name a
// reader would open.
TEST_F(RoadTest, APrintThatCannotBeWrittenWholeIsToldAndLeavesNoFile) {
    SmallDisk disk(4096);
    ASSERT_TRUE(disk.ready()) << disk.problem();
    addRow("M4_ＤＭマスタ", {{"M4DmmBan", "00001"}, {"M4KihMem", "春の案内"}});
    foundation::SP_CloseDataBases();
    ASSERT_TRUE(print::setPrintToFileSetting((disk.path() / "out" / "job.pdf").string()));
    ASSERT_TRUE(foundation::writeMenuDat(pc->local().string() + "/", "TMVM010"));
    pc->addProgram("TMVP170P");
    pc->addStandIn("TMVP030");
    std::vector<std::string> slots(foundation::HandOverRec::kSlots);
    slots[0] = "TMVP030";
    slots[1] = "LPT";
    slots[2] = "OUT";
    slots[4] = "00001";
    slots[5] = "99999";
    ASSERT_EQ(foundation::writeHandOverFile(pc->local() / "Fctykn1.SYS", slots), foundation::HandOverIo::Ok);
    EXPECT_EQ(runAndWait(pc->programs() / "TMVP170P", {}), 0);
    const auto told = pc->messages();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("TMVP170P\tプリンタに出力できません", 0), 0u) << told[0];
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(disk.path() / "out"))
        left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
    // Back to the caller all the same.
    ASSERT_TRUE(waitFor([&] { return !pc->standInLines().empty(); }));
    EXPECT_EQ(pc->standInLines().front(), "TMVP030 marker=TMVM010 back=");
}

struct ReturnCase {
    std::string code, caller;
    std::map<int, std::string> given;
    bool page; // a PDF is written
    std::string message;
};

// Runs the case's program as its caller starts it (hand-over slots: the
// caller, printer, the case's own) and waits until the caller, a stand-in,
// has come back and ended again.
template <typename Pc> void runFromCaller(Pc& pc, const ReturnCase& c) {
    fs::remove(pc->standInLog());
    // The stand-in of the caller ends as a program does: it deletes the marker.
    ASSERT_TRUE(foundation::writeMenuDat(pc->local().string() + "/", "TMVM010"));
    fs::remove(pc->messagesFile());
    pc->addProgram(c.code);
    pc->addStandIn(c.caller);
    std::vector<std::string> slots(foundation::HandOverRec::kSlots);
    slots[0] = c.caller;
    slots[1] = "LPT";
    slots[2] = "OUT";
    for (const auto& [i, v] : c.given)
        slots[static_cast<std::size_t>(i)] = v;
    ASSERT_EQ(foundation::writeHandOverFile(pc->local() / "Fctykn1.SYS", slots), foundation::HandOverIo::Ok);
    EXPECT_EQ(runAndWait(pc->programs() / c.code, {}), 0)
        << c.code << " " << (pc->messages().empty() ? "" : pc->messages().front());
    ASSERT_TRUE(waitFor([&] { return !pc->standInLines().empty(); })) << c.code;
    // The stand-in drops the marker as it ends: let it end before the
    // next case writes the marker again.
    ASSERT_TRUE(waitFor([&] { return runningProgram(pc->programs() / c.caller) == 0; })) << c.code;
    EXPECT_EQ(pc->standInLines().front().rfind(c.caller + " marker=TMVM010 back=", 0), 0u) << c.code;
}

// The messages of the print program `code` (those of the stand-in itself,
// which has no program to go back to, are not the print program's).
template <typename Pc> std::vector<std::string> ownMessages(Pc& pc, const std::string& code) {
    std::vector<std::string> own;
    for (const std::string& m : pc->messages())
        if (m.rfind(code + "\t", 0) == 0)
            own.push_back(m.substr(code.size() + 1));
    return own;
}

TEST_F(RoadTest, EveryPrintProgramReturnsToItsCaller) {
    addCustomer("0000001", {{"M1KhNamZ", "客"}});
    addRow("M4_ＤＭマスタ", {{"M4DmmBan", "00001"}});
    writeReportKeys({"0000001"});
    writeKeyFile(pc->system() / "DMDT" / "DM00001.DAT", {"0000001"});
    foundation::SP_CloseDataBases();
    const std::vector<ReturnCase> cases = {
        {"TMVP400P", "TMVP010", {{6, "01"}, {7, "1"}}, true, ""},
        {"TMVP410P", "TMVP010", {{6, "01"}, {7, "1"}}, true, ""},
        {"TMVP510P", "TMVP010", {{6, "01"}, {7, "1"}}, true, ""},
        {"TMVP520P", "TMVP010", {{6, "01"}, {7, "1"}}, true, ""},
        {"TMVD100P", "TMVD020", {{4, "00001"}, {5, "00001"}, {11, "1"}}, true, ""},
        // Nothing to list: the message, no page, and back to the caller.
        {"TMVL100P", "TMVL020", {{4, "00009"}, {5, "00009"}, {11, "1"}}, false,
         "条件にあてはまるデータはありませんでした"},
        // A bad device: the message, then back to the caller.
        {"TMVE010P", "TMVE010", {{1, "PRT"}}, false, "POUT:strIOkbn が LPT,SCR,FIL 以外 (PRT)"},
        {"TMVD010P", "TMVD010", {{4, "00001"}, {5, "00001"}}, true, ""},
        {"TMVL010P", "TMVL010", {{4, "00009"}, {5, "00009"}}, false, "条件にあてはまるデータはありませんでした"},
        {"TMVP170P", "TMVP030", {{4, "00001"}, {5, "99999"}}, true, ""},
        {"TMVP270P", "TMVP040", {{4, "00001"}, {5, "99999"}}, false, "条件にあてはまるデータはありませんでした"},
    };
    for (const ReturnCase& c : cases) {
        const std::size_t before = pdfsIn(outFolder()).size();
        runFromCaller(pc, c);
        if (HasFatalFailure())
            return;
        const auto pdfs = pdfsIn(outFolder());
        EXPECT_EQ(pdfs.size(), before + (c.page ? 1 : 0)) << c.code;
        const std::vector<std::string> own = ownMessages(pc, c.code);
        // A page printed into a PDF file is told with the file's folder and name.
        std::vector<std::string> expected;
        if (!c.message.empty())
            expected.push_back(c.message);
        if (c.page && !pdfs.empty())
            expected.push_back(filesToldLine(pdfs.back()));
        EXPECT_EQ(own, expected) << c.code;
    }
}

// A number the master holds beyond its record's field (a DM count above
// 32,767, written by another tool) ends no print program: the user is told
// which customer and which field, nothing is printed, and the caller comes
// back. TMVD100P is where it was seen; every print program passes through the
// same catch.
TEST_F(RoadTest, ANumberBeyondItsFieldIsNamedAndTheCallerComesBack) {
    addCustomer("0000001", {{"M1KhNamZ", "客"}, {"M1SakDmk", "40000"}});
    addRow("M4_ＤＭマスタ", {{"M4DmmBan", "00001"}});
    writeReportKeys({"0000001"});
    writeKeyFile(pc->system() / "DMDT" / "DM00001.DAT", {"0000001"});
    foundation::SP_CloseDataBases();
    const std::vector<ReturnCase> cases = {
        {"TMVD100P", "TMVD020", {{4, "00001"}, {5, "00001"}, {11, "1"}}, false, ""},
        {"TMVP400P", "TMVP010", {{6, "01"}, {7, "1"}}, false, ""},
        {"TMVP410P", "TMVP010", {{6, "01"}, {7, "1"}}, false, ""},
    };
    for (const ReturnCase& c : cases) {
        SCOPED_TRACE(c.code);
        runFromCaller(pc, c);
        if (HasFatalFailure())
            return;
        const std::vector<std::string> own = ownMessages(pc, c.code);
        if (c.code == "TMVD100P") {
            ASSERT_EQ(own.size(), 1u) << ::testing::PrintToString(pc->messages());
            EXPECT_EQ(pdfsIn(outFolder()).size(), 0u);
        }
        // whoever reads the count names the customer and the field
        for (const std::string& m : own) {
            EXPECT_NE(m.find("0000001（客）"), std::string::npos) << m;
            EXPECT_NE(m.find("M1SakDmk（ＤＭ送付回数）"), std::string::npos) << m;
            EXPECT_NE(m.find("40000"), std::string::npos) << m;
        }
    }
}

// Target lists over two numbers in the modes that look up the history: the
// last customer checked for the first number has a history row for it, and
// the second number's key table is made after that look-up. Each number
// begins its own page and the numbering goes on.
TEST_F(RoadTest, TargetListsOfTwoNumbersGiveEachItsPagesAndTheNumberingGoesOn) {
    addCustomer("0000001", {{"M1KhNamZ", "青木"}, {"M1EmaAdr", "a@example.com"}});
    addCustomer("0000002", {{"M1KhNamZ", "伊藤"}, {"M1EmaAdr", "i@example.com"}});
    for (const char* n : {"00001", "00002"}) {
        addRow("M4_ＤＭマスタ", {{"M4DmmBan", n}});
        addRow("M6_メールマスタ", {{"M6EmlBan", n}});
        writeKeyFile(pc->system() / "DMDT" / ("DM" + std::string(n) + ".DAT"), {"0000001", "0000002"});
        writeKeyFile(pc->system() / "ELDT" / ("EM" + std::string(n) + ".DAT"), {"0000001", "0000002"});
    }
    addRow("MB_お客様ＤＭ履歴", {{"MBDmmBan", "00001"}, {"MBKaiBan", "0000002"}, {"MBPrnYMD", "20240501"}});
    addRow("MC_お客様メール履歴", {{"MCEmlBan", "00001"}, {"MCKaiBan", "0000002"}, {"MCPrnYMD", "20240501"}});
    foundation::SP_CloseDataBases();
    const std::vector<ReturnCase> cases = {
        {"TMVD100P", "TMVD020", {{11, "2"}}, true, ""},
        {"TMVD100P", "TMVD020", {{11, "3"}, {12, "10"}}, true, ""},
        {"TMVL100P", "TMVL020", {{11, "2"}}, true, ""},
        {"TMVL100P", "TMVL020", {{11, "5"}, {18, "10"}, {19, "5"}}, true, ""},
    };
    for (ReturnCase c : cases) {
        SCOPED_TRACE(c.code + " mode " + c.given.at(11));
        c.given.insert({{4, "00001"}, {5, "00002"}});
        const auto before = pdfsIn(outFolder());
        runFromCaller(pc, c);
        if (HasFatalFailure())
            return;
        std::vector<fs::path> added;
        for (const fs::path& pdf : pdfsIn(outFolder()))
            if (std::find(before.begin(), before.end(), pdf) == before.end())
                added.push_back(pdf);
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(pc->messages(), std::vector<std::string>{c.code + "\t" + filesToldLine(added[0])});
        std::vector<std::string> pages;
        std::istringstream text(runCommand({"pdftotext", "-layout", added[0].string(), "-"}));
        for (std::string page; std::getline(text, page, '\f');)
            if (!squeezeBlanks(page).empty())
                pages.push_back(squeezeBlanks(page));
        ASSERT_EQ(pages.size(), 2u);
        // Number 1: customer 2 has had it, so only customer 1.
        EXPECT_NE(pages[0].find(" 00001:"), std::string::npos) << pages[0];
        EXPECT_NE(pages[0].find("1: 0000001"), std::string::npos) << pages[0];
        EXPECT_EQ(pages[0].find("0000002"), std::string::npos) << pages[0];
        // Number 2: both, numbered on from 2.
        EXPECT_NE(pages[1].find(" 00002:"), std::string::npos) << pages[1];
        EXPECT_NE(pages[1].find("2: 0000001"), std::string::npos) << pages[1];
        EXPECT_NE(pages[1].find("3: 0000002"), std::string::npos) << pages[1];
        for (const auto& e : fs::directory_iterator(outFolder()))
            EXPECT_NE(e.path().extension(), ".part") << e.path();
    }
}

struct DialogRoad {
    std::string dialog;  // started from the main menu
    std::string actions; // on its first visit; the second presses Esc
    std::string print;   // the print program it starts
    std::string expected; // a text of the printed page
};

// The whole road with the real programs: the main menu starts the report
// dialog, the dialog (F12, the question answered OK) starts the print
// program, the print program prints and starts the dialog again, and Esc
// there goes back to the menu.
TEST_F(RoadTest, MenuDialogPrintDialogMenu) {
    addCustomer("0000001", {{"M1KhNamZ", "一郎"}});
    addRow("M4_ＤＭマスタ", {{"M4DmmBan", "00002"}, {"M4KihMem", "秋の案内"}, {"M4TyuYts", "40"}});
    addRow("M6_メールマスタ", {{"M6EmlBan", "00003"}, {"M6KihMem", "冬のお知らせ"}});
    foundation::SP_CloseDataBases();
    const std::vector<DialogRoad> roads = {
        {"TMVP030", "text:txtDmmBan=00001|text:txtDmmBanA=00005|click:optPrnSybt(7)|click:cmdF12", "TMVP170P",
         "秋の案内"},
        {"TMVP040", "text:txtEmlBan=00003|text:txtEmlBanA=00003|click:cmdF12", "TMVL010P", "冬のお知らせ"},
        {"TMVP010", "click:optPrnSybt(1)|click:cmdF12", "TMVP400P", "0000001"},
    };
    const fs::path driver = fs::path(TMV_TOOLS_DIR) / "tmv_driver";
    pc->addExecutable(driver, "TMVM010");
    setenv("TMV_DRIVE_TMVM010_2", "quit", 1);
    for (const DialogRoad& r : roads) {
        for (const std::string& code : {std::string("TMVM010"), r.dialog})
            fs::remove(pc->home() / ("drive-" + code + ".count"));
        fs::remove(pc->local() / "MENU.DAT");
        pc->addExecutable(driver, r.dialog);
        pc->addProgram(r.print);
        setenv("TMV_DRIVE_TMVM010_1", ("click:cmd" + r.dialog).c_str(), 1);
        setenv(("TMV_DRIVE_" + r.dialog + "_1").c_str(), r.actions.c_str(), 1);
        setenv(("TMV_DRIVE_" + r.dialog + "_2").c_str(), "key:Escape", 1);
        const std::size_t before = pdfsIn(outFolder()).size();
        // The menu of the road before has ended (the one that counted its
        // second start may still be on its way out), so this start is not
        // refused as a second menu.
        const std::string menuProgram = (pc->programs() / "TMVM010").string();
        auto menuLockFree = [&] {
            std::ifstream lock(pc->local() / "TMVM010.lck");
            long owner = 0;
            if (!(lock >> owner) || owner <= 0)
                return true;
            return process::processEnded(static_cast<int>(owner));
        };
        ASSERT_TRUE(waitFor([&] { return processesMentioning(menuProgram).empty() && menuLockFree(); },
                            std::chrono::seconds(30)))
            << r.dialog;
        const int pid = startDetached(pc->programs() / "TMVM010", {});
        ASSERT_GT(pid, 0);
        // A start that met the menu of the road before on its way out was
        // refused as a second menu and did nothing: it is started once more.
        for (int again = 0; again < 4 && !waitFor([&] { return driveCount("TMVM010") >= 2; }, std::chrono::seconds(10)) &&
                            driveCount(r.dialog) == 0 && !pc->messages().empty() &&
                            pc->messages().back().find("すでに起動されています") != std::string::npos;
             ++again) {
            fs::remove(pc->home() / "drive-TMVM010.count");
            ASSERT_GT(startDetached(pc->programs() / "TMVM010", {}), 0);
        }
        ASSERT_TRUE(waitFor([&] { return driveCount("TMVM010") >= 2; }, std::chrono::seconds(60)))
            << r.dialog << " " << driveCount(r.dialog) << " "
            << (pc->messages().empty() ? "" : pc->messages().back());
        EXPECT_EQ(driveCount(r.dialog), 2) << r.dialog;
        const auto pdfs = pdfsIn(outFolder());
        ASSERT_EQ(pdfs.size(), before + 1) << r.dialog;
        EXPECT_NE(pdfText(pdfs.back()).find(r.expected), std::string::npos) << r.dialog;
        EXPECT_NE(pdfText(pdfs.back()).find("(" + r.print + ")"), std::string::npos) << r.dialog;
        // The dialog's Esc ended its visit from the menu: the marker is gone.
        EXPECT_FALSE(fs::exists(pc->local() / "MENU.DAT")) << r.dialog;
        EXPECT_TRUE(fs::exists(pc->local() / (r.dialog + ".PRM"))) << r.dialog;
    }
    const auto settings = foundation::readSettingsRecord(pc->system() / "INI" / "F0SysCmTMV.QXS");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->ruledLineOption(), "KN");
    EXPECT_EQ(readFile(pc->local() / "TMVP030.PRM").substr(0, 2), "07");
    // The only question asked, and each print program's word on its file.
    for (const std::string& m : pc->messages())
        if (m.find("すでに起動されています") == std::string::npos) { // a refused start, started again above
            EXPECT_TRUE(m.find("印刷してもよろしいですか？") != std::string::npos ||
                        m.find("\t印刷はファイルに出力しました。\\n出力先：" + outFolder().string()) != std::string::npos)
                << m;
        }
}

} // namespace
} // namespace tmv::test
