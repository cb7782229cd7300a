// WBXL110, WBXL030 and WBXL210 reached from their web-menu items and back to
// the menu, as real processes in a temporary HOME.
#include "tests/launcher/Fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace tmv::test {
namespace {

// The web-sending menu, started from the main menu, and the item of the
// program the test is given.
class WebSendRoadTest : public MenuRoadTest<::testing::TestWithParam<const char*>> {
protected:
    WebSendRoadTest() : MenuRoadTest("TMVM010", "WBXLM10", GetParam()) {}
};

TEST_P(WebSendRoadTest, TheMenuItemStartsTheRealProgramWhichStaysOnItsScreen) {
    pc.addProgram(GetParam());
    EXPECT_EQ(menuClicksItem(), 0);
    int pid = 0;
    ASSERT_TRUE(waitFor([&] { return (pid = runningProgram(pc.programs() / GetParam())) > 0; }));
    started.push_back(pid);
    std::this_thread::sleep_for(scaled(std::chrono::milliseconds(1500)));
    EXPECT_TRUE(running(pid)) << "messages: " << (pc.messages().empty() ? "" : pc.messages().back());
    EXPECT_TRUE(pc.messages().empty());
}

TEST_P(WebSendRoadTest, EscReturnsToTheMenu) {
    const std::string code = GetParam();
    pc.addExecutable(fs::path(TMV_WEBSEND_TOOLS_DIR) / "tmv_websend_driver", code);
    pc.addStandIn("WBXLM10");
    setenv(("TMV_DRIVE_" + code).c_str(), "key:Escape", 1);
    EXPECT_EQ(menuClicksItem(), 0);
    ASSERT_TRUE(waitFor([&] {
        const auto lines = pc.standInLines();
        return std::any_of(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("WBXLM10 marker=- back=TMVM010", 0) == 0; });
    })) << (pc.messages().empty() ? "" : pc.messages().back());
    EXPECT_FALSE(fs::exists(pc.local() / "MENU.DAT"));
    EXPECT_TRUE(pc.messages().empty());
    if (code == "WBXL210") {
        EXPECT_TRUE(fs::exists(pc.local() / "WBXL210.PRM"));
    }
    if (code == "WBXL110") {
        EXPECT_TRUE(fs::exists(pc.local() / "WBXL110.PRM"));
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, WebSendRoadTest, ::testing::Values("WBXL110", "WBXL030", "WBXL210"));

} // namespace
} // namespace tmv::test
