// Several users of the shop work in one system folder: whatever umask a
// user's session has, every file the real programs make there is 0660 and
// every folder 02770, so that the next user can go on with it.
#include "foundation/HandOver.h"
#include "tests/launcher/Fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tmv::test {
namespace {

// Every entry of the tree whose mode is not the shared one, as "path mode".
std::vector<std::string> notShared(const fs::path& root) {
    std::vector<std::string> wrong;
    auto check = [&](const fs::path& p) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0)
            return;
        const mode_t mode = st.st_mode & 07777;
        const bool ok = S_ISDIR(st.st_mode) ? mode == 02770 : S_ISREG(st.st_mode) && mode == 0660;
        if (!ok) {
            char text[16];
            std::snprintf(text, sizeof text, " %04o", static_cast<unsigned>(mode));
            wrong.push_back(p.string() + text);
        }
    };
    check(root);
    for (const auto& entry : fs::recursive_directory_iterator(root))
        check(entry.path());
    return wrong;
}

class SharedModesTest : public ::testing::TestWithParam<mode_t> {};

TEST_P(SharedModesTest, EveryFileTheProgramsMakeInTheSystemFolderIsShared) {
    const mode_t old = ::umask(GetParam());
    {
        InstalledHome pc; // the installation itself runs under the umask too
        pc.addDriver();
        pc.addProgram("TMVL200");
        pc.addStandIn("TMVL020");
        pc.writeLogin("kanri", "2");
        const fs::path driver = pc.programs() / "driver";
        // Each program ends as started from the maintenance menu (its end takes the marker away).
        auto fromMenu = [&](std::vector<std::string> script) {
            writeFile(pc.local() / "MENU.DAT", "TMVM910\r\n");
            return runAndWait(driver, script);
        };
        // Settings: a user (the shared list files), a shop (the master database).
        EXPECT_NE(fromMenu({"TMVS100", "click:cmdF11", "text:txtID=kanri", "text:txtPS=Pass9",
                                      "text:txtMM=memo", "click:cmdF12", "click:cmdEsc"}),
                  -1);
        EXPECT_NE(fromMenu({"TMVE010", "text:txtShpCod=7", "click:cmdF11", "text:txtShpNam=ほんてん",
                                      "click:optSMTP0", "click:cmdF12", "click:cmdEsc"}),
                  -1);
        // A timed start of the tray sender that finds no sender settings: the
        // reason goes to the monthly send log in ELOG.
        foundation::HandOverRec job;
        job.slot[4] = "00007";
        job.slot[18] = "1";
        job.slot[19] = "1";
        job.slot[21] = "0001";
        job.slot[23] = "1";
        foundation::writeHandOverFile(pc.local() / "Fctykn1.SYS", job.slot);
        EXPECT_NE(runAndWait(pc.programs() / "TMVL200", {}, std::chrono::seconds(60)), -1);

        bool sendLog = false;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(pc.system() / "ELOG", ec))
            sendLog = sendLog || entry.path().filename().string().rfind("ELG", 0) == 0;
        EXPECT_TRUE(sendLog) << ::testing::PrintToString(pc.messages());
        EXPECT_NE(readFile(pc.system() / "DATA" / "S1PASID.DAT").find("kanri"), std::string::npos);
        EXPECT_EQ(notShared(pc.system()), std::vector<std::string>{}) << "umask " << GetParam();
    }
    ::umask(old);
}

INSTANTIATE_TEST_SUITE_P(Umasks, SharedModesTest, ::testing::Values(mode_t(022), mode_t(077)));

} // namespace
} // namespace tmv::test
