// WBXL020 reached from its web-menu item, back to the menu, and through the
// recipient list print, as real processes in a temporary HOME.
#include "extraction/KeyFile.h"
#include "extraction/MasterSchema.h"
#include "foundation/HandOver.h"
#include "mail/prepare/MailMaster.h"
#include "platform/db/Database.h"
#include "tests/launcher/Fixture.h"
#include "websend/Wbxl020Core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace tmv::test {
namespace {

// The web-sending menu, started from the main menu, and its submission item.
class Wbxl020RoadTest : public MenuRoadTest<> {
protected:
    Wbxl020RoadTest() : MenuRoadTest("TMVM010", "WBXLM10", "WBXL020") {}
    void useDriver() {
        pc.addExecutable(fs::path(TMV_WEBSEND_TOOLS_DIR) / "tmv_wbxl020_driver", "WBXL020");
    }
};

TEST_F(Wbxl020RoadTest, TheMenuItemStartsTheRealProgramWhichStaysOnItsScreen) {
    pc.addProgram("WBXL020");
    EXPECT_EQ(menuClicksItem(), 0);
    int pid = 0;
    ASSERT_TRUE(waitFor([&] { return (pid = runningProgram(pc.programs() / "WBXL020")) > 0; }));
    started.push_back(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(running(pid)) << (pc.messages().empty() ? "" : pc.messages().back());
    EXPECT_TRUE(pc.messages().empty());
}

TEST_F(Wbxl020RoadTest, EscReturnsToTheMenuAndRemembersTheScreen) {
    useDriver();
    pc.addStandIn("WBXLM10");
    setenv("TMV_DRIVE_WBXL020", "text:txtMailBan=00042|text:txtEmaAdr=from@shop.example|key:Escape", 1);
    EXPECT_EQ(menuClicksItem(), 0);
    ASSERT_TRUE(standInLogged("WBXLM10 marker=- back=TMVM010"))
        << (pc.messages().empty() ? "" : pc.messages().back());
    EXPECT_FALSE(fs::exists(pc.local() / "MENU.DAT"));
    const auto prm = websend::readWbxl020Prm(pc.local() / "WBXL020.PRM");
    EXPECT_EQ(prm.mailNo, "00042");
    EXPECT_EQ(prm.sender, "from@shop.example");
    EXPECT_TRUE(pc.messages().empty());
}

TEST_F(Wbxl020RoadTest, F7HandsTheMailToTheListPrintWhichComesBack) {
    {
        auto master = db::Database::open(pc.system() / "DATA" / "TMV_MST.MDB", db::Database::Mode::ReadWrite);
        mail::MailMstRec rec;
        rec.EmlBan = "00042";
        rec.KihMem = "件名";
        mail::SP_StoreMailMstRec(master, rec, mail::StoreMode::Add);
    }
    extraction::ExtractKeyFileWriter writer([] { return std::string("20250101000000"); });
    writer.add("0000001");
    writer.save(pc.system() / "ELDT" / "EM00042.DAT");
    websend::Wbxl020PrmRec prm;
    prm.mailNo = "00042";
    prm.date = "20270305";
    prm.time = "1015";
    prm.reserved = "    ";
    ASSERT_EQ(websend::writeWbxl020Prm(pc.local() / "WBXL020.PRM", prm), "");
    useDriver();
    pc.addStandIn("TMVL100P");
    setenv("TMV_DRIVE_WBXL020", "key:F7", 1);
    EXPECT_EQ(menuClicksItem(), 0);
    const bool listStarted = standInLogged("TMVL100P marker=WBXLM10 back=");
    std::string seen;
    for (const auto& l : pc.standInLines())
        seen += l + "; ";
    for (const auto& m : pc.messages())
        seen += "message " + m + "; ";
    ASSERT_TRUE(listStarted) << seen;
    std::array<std::string, 25> handed;
    ASSERT_EQ(foundation::readHandOverFile(pc.local() / "Fctykn1.SYS", handed), foundation::HandOverIo::Ok);
    EXPECT_EQ(handed[0], "WBXL020");
    EXPECT_EQ(handed[1], "SCR");
    EXPECT_EQ(handed[4], "00042");
    EXPECT_EQ(handed[11], "1");
}

} // namespace
} // namespace tmv::test
