// The per-user settings file holds the delivery service's passwords: its
// folder is the user's alone, whatever the umask and whatever an older build
// left behind.
#include "menus/UserSettings.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tmv::menus {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(UserSettings, TheFolderAndTheFileAreTheUsersAlone) {
    test::TempHome home;
    const mode_t old = ::umask(022);
    const fs::path folder = UserSettings::file().parent_path();
    // A first write makes the folder.
    const bool first = UserSettings::setValue("Service", "SmtpPassword", "secret");
    EXPECT_EQ(modeOf(folder), 0700u);
    // A folder an older build made 0755 is narrowed at the next write.
    ::chmod(folder.c_str(), 0755);
    const bool second = UserSettings::setValue("Service", "WebAccount", "AB12345678");
    ::umask(old);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(UserSettings::file()), 0600u);
    EXPECT_EQ(UserSettings::value("Service", "SmtpPassword"), "secret");
}

} // namespace
} // namespace tmv::menus
