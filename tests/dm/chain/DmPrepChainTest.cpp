// The DM preparation as a real process: started from its main-menu item in a
// program folder of the test's own, and back to the main menu by Esc.
#include "dm/DmPrepCore.h" // first: its records have members named like a Qt keyword
#include "dm/AddrPrintCore.h"
#include "extraction/KeyFile.h"
#include "platform/db/Database.h"
#include "print/framework/PrinterSettings.h"
#include "foundation/Chaining.h"
#include "launcher/WorkDbBuild.h"
#include "platform/db/Database.h"
#include "platform/records/FixedRecord.h"
#include "print/framework/PrinterSettings.h"
#include "tests/launcher/Fixture.h"
#include "tests/support/TimeFactor.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <string>

namespace tmv::test {
namespace {

// The process whose executable is that file, 0 when none runs.
int processOf(const fs::path& executable) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code ec;
        if (fs::read_symlink(entry.path() / "exe", ec) == executable && running(std::stoi(name)))
            return std::stoi(name);
    }
    return 0;
}

class DmPrepChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc.writeLogin("taro", "1");
        const fs::path work = pc.local() / "TMV_TRN.MDB", master = pc.system() / "DATA" / "TMV_MST.MDB";
        ASSERT_TRUE(launcher::createWorkDb(work, master).ok);
        ASSERT_TRUE(launcher::ensureMailErrorTable(work, master).ok);
        // The start screen started the main menu.
        ASSERT_EQ(foundation::writeModori(pc.local() / "MODORI.DAT", "TMVM000", "TMVM010"),
                  foundation::ModoriWrite::Written);
    }
    void TearDown() override {
        for (int pid : leftRunning)
            endProgram(pid);
        unsetenv("TMV_DRIVE_TMVD010");
        print::setPrintToFileSetting("");
        unsetenv("TMV_DRIVE_TMVD020");
    }

    // A script-driven copy of the menu and the DM preparation under a code.
    void addDmDriver(const std::string& code) const {
        pc.addExecutable(fs::path(TMV_DM_TOOLS_DIR) / "tmv_dm_driver", code);
    }

    // A DM number 00001 with one prepared customer and the shop 0001, and the
    // address print's screen remembering both.
    void prepareDm() const {
        auto master = db::Database::open(pc.system() / "DATA" / "TMV_MST.MDB");
        master.execute("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ, M1KhADD1, M1DmmOsr, M1EmaOsr) "
                       "VALUES ('0000001', '山田花子', '東京都中央区銀座１－１', '1', '2')");
        master.execute("INSERT INTO \"M4_ＤＭマスタ\" (M4DmmBan, M4KihMem, M4PrnKaz) VALUES ('00001', '春', 0)");
        master.execute("INSERT INTO \"M3_店番マスタ\" (M3ShpCod, M3ShpNam) VALUES ('0001', '本店')");
        extraction::ExtractKeyFileWriter keys([] { return std::string("20240401120000"); });
        keys.add("0000001");
        keys.save(pc.system() / "DMDT" / "DM00001.DAT");
        dm::DmPrintPrmRec prm;
        prm.dmNo = "00001";
        prm.shop = "0001";
        ASSERT_EQ(dm::saveDmPrintPrm(pc.local() / "TMVD020.PRM", prm), "");
    }

    InstalledHome pc;
    std::vector<int> leftRunning;
};

TEST_F(DmPrepChainTest, TheMenuItemStartsTheProgramItself) {
    pc.addProgram("TMVD010");
    pc.addDriver();
    EXPECT_EQ(runAndWait(pc.programs() / "driver", {"TMVM010", "click:cmdTMVD010"}), 0);
    int pid = 0;
    ASSERT_TRUE(waitFor([&] { return (pid = processOf(pc.programs() / "TMVD010")) > 0; }));
    leftRunning.push_back(pid);
    // It stays with its number screen: neither a start-up refusal nor a failure.
    std::this_thread::sleep_for(scaled(std::chrono::milliseconds(800)));
    EXPECT_TRUE(running(pid));
    EXPECT_TRUE(pc.messages().empty()) << pc.messages().front();
    EXPECT_TRUE(fs::exists(pc.local() / "MENU.DAT"));
}

TEST_F(DmPrepChainTest, EscGoesBackToTheMainMenuAndRemembersTheNumber) {
    pc.addDriver();
    pc.addProgram("TMVM010");
    addDmDriver("TMVD010");
    setenv("TMV_DRIVE_TMVD010", "text:txtDmmBan=7|click:txtJyunb|key:Escape", 1);
    EXPECT_EQ(runAndWait(pc.programs() / "driver", {"TMVM010", "click:cmdTMVD010"}), 0);
    // TMVD010 ran and started the main menu again, which now waits.
    ASSERT_TRUE(waitFor([&] { return fs::exists(pc.local() / "TMVD010.PRM"); }));
    const int menu = [&] {
        int pid = 0;
        waitFor([&] { return (pid = lockHolder(pc.local() / "TMVM010.lck")) > 0 && running(pid); });
        return pid;
    }();
    ASSERT_GT(menu, 0);
    leftRunning.push_back(menu);
    EXPECT_FALSE(fs::exists(pc.local() / "MENU.DAT")); // deleted by the end routine
    const dm::PrepNoPrmRec remembered = dm::loadDmPrepPrm(pc.local() / "TMVD010.PRM");
    EXPECT_EQ(remembered.dmNo, "00007");
    EXPECT_TRUE(pc.messages().empty()) << pc.messages().front();
}

// F8 reaches the real contents print, which prints the number and starts the
// DM preparation again under the same marker.
TEST_F(DmPrepChainTest, PrintReachesTheContentsPrintAndComesBack) {
    {
        auto master = db::Database::open(pc.system() / "DATA" / "TMV_MST.MDB");
        master.execute("INSERT INTO M4_ＤＭマスタ (M4DmmBan, M4KihMem) VALUES (?, ?)",
                       {db::Value(std::string("00001")), db::Value(std::string("秋の案内"))});
    }
    ASSERT_TRUE(print::setPrintToFileSetting((pc.home() / "out" / "job.pdf").string()));
    ASSERT_TRUE(foundation::writeMenuDat(pc.local().string() + "/", "TMVM010"));
    ASSERT_EQ(foundation::writeModori(pc.local() / "MODORI.DAT", "TMVM010", "TMVD010"),
              foundation::ModoriWrite::Written);
    pc.addProgram("TMVD010P");
    addDmDriver("TMVD010");
    // The first visit prints; the one the print program starts stays on its screen.
    setenv("TMV_DRIVE_TMVD010", ("first:" + (pc.home() / "once").string() + "|text:txtDmmBan=1|key:F8").c_str(), 1);
    const int first = startDetached(pc.programs() / "TMVD010", {});
    ASSERT_GT(first, 0);
    const fs::path pdf = pc.home() / "out" / "job-001.pdf";
    ASSERT_TRUE(waitFor([&] { return fs::exists(pdf); }, std::chrono::seconds(40)))
        << (pc.messages().empty() ? "" : pc.messages().back());
    int again = 0;
    ASSERT_TRUE(waitFor([&] {
        again = processOf(pc.programs() / "TMVD010");
        return again > 0 && again != first;
    }, std::chrono::seconds(20)));
    leftRunning.push_back(again);
    QProcess text;
    text.start("pdftotext", {"-layout", QString::fromStdString(pdf.string()), "-"});
    ASSERT_TRUE(text.waitForFinished(tmv::test::scaledMs(30000)));
    const std::string printed = text.readAllStandardOutput().toStdString();
    EXPECT_NE(printed.find("(TMVD010P)"), std::string::npos) << printed;
    EXPECT_NE(printed.find("秋の案内"), std::string::npos) << printed;
    EXPECT_TRUE(fs::exists(pc.local() / "MENU.DAT")); // the marker stayed for the restarted caller
    // The only messages were the question before printing and where the file went.
    for (const std::string& m : pc.messages())
        EXPECT_TRUE(m.find("印刷してもよろしいですか？") != std::string::npos ||
                    m == "TMVD010P\t印刷はファイルに出力しました。\\n出力先：" + pdf.parent_path().string() +
                             "\\njob-001.pdf")
            << m;
}

TEST_F(DmPrepChainTest, TheAddressPrintStartsFromItsMenuItemAndEscGoesBack) {
    pc.addProgram("TMVD020");
    pc.addDriver();
    EXPECT_EQ(runAndWait(pc.programs() / "driver", {"TMVM010", "click:cmdTMVD020"}), 0);
    int pid = 0;
    ASSERT_TRUE(waitFor([&] { return (pid = processOf(pc.programs() / "TMVD020")) > 0; }));
    leftRunning.push_back(pid);
    std::this_thread::sleep_for(scaled(std::chrono::milliseconds(800)));
    EXPECT_TRUE(running(pid)); // its screen, not "この機能はまだ使えません"
    EXPECT_TRUE(pc.messages().empty()) << pc.messages().front();
    endProgram(pid);
    leftRunning.clear();

    // The script-driven copy: a number typed, Esc, and the main menu again.
    fs::remove(pc.programs() / "TMVD020");
    addDmDriver("TMVD020");
    pc.addProgram("TMVM010");
    foundation::writeModori(pc.local() / "MODORI.DAT", "TMVM000", "TMVM010");
    setenv("TMV_DRIVE_TMVD020", "text:txtDmmBan=3|click:txtJyunb|key:Escape", 1);
    EXPECT_EQ(runAndWait(pc.programs() / "driver", {"TMVM010", "click:cmdTMVD020"}), 0);
    ASSERT_TRUE(waitFor([&] { return fs::exists(pc.local() / "TMVD020.PRM"); }));
    int menu = 0;
    ASSERT_TRUE(waitFor([&] { return (menu = lockHolder(pc.local() / "TMVM010.lck")) > 0 && running(menu); }));
    leftRunning.push_back(menu);
    EXPECT_EQ(dm::loadDmPrintPrm(pc.local() / "TMVD020.PRM").dmNo, "00003");
    EXPECT_TRUE(pc.messages().empty()) << pc.messages().front();
}

TEST_F(DmPrepChainTest, TheTargetListIsPrintedByTMVD100PWhichStartsTheAddressPrintAgain) {
    prepareDm();
    ASSERT_TRUE(print::setPrintToFileSetting((pc.home() / "out" / "list.pdf").string()));
    pc.addProgram("TMVD100P");
    addDmDriver("TMVD020");
    ASSERT_TRUE(foundation::writeMenuDat(pc.local().string() + "/", "TMVM010"));
    // First visit: F8 and its question (answered OK); the visit that the
    // list program starts again stays on its screen.
    setenv("TMV_DRIVE_TMVD020", ("first:" + (pc.home() / "first.mark").string() + "|key:F8").c_str(), 1);
    const int first = startDetached(pc.programs() / "TMVD020", {});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(waitFor([&] { return fs::exists(pc.home() / "out" / "list-001.pdf"); }, std::chrono::seconds(40)))
        << (pc.messages().empty() ? "" : pc.messages().back());
    int again = 0;
    ASSERT_TRUE(waitFor([&] {
        again = processOf(pc.programs() / "TMVD020");
        return again > 0 && again != first;
    }));
    leftRunning.push_back(again);
    EXPECT_EQ(pc.messages(), (std::vector<std::string>{"TMVD020\t印刷してもよろしいですか？",
                                                       "TMVD100P\t印刷はファイルに出力しました。\\n出力先：" +
                                                           (pc.home() / "out").string() + "\\nlist-001.pdf"}));
    EXPECT_TRUE(fs::exists(pc.local() / "MENU.DAT")); // kept for the program started again
}

} // namespace
} // namespace tmv::test
