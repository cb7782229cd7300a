// The per-user settings file holds the delivery service's passwords: its
// folder is the user's alone, whatever the umask and whatever an older build
// left behind.
#include "foundation/UserConfig.h"
#include "tests/support/TimeFactor.h"
#include "menus/UserSettings.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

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

// The user's own settings file replaced by a link or a FIFO: nothing is
// written through the link (the target would get the passwords), nothing
// waits on the FIFO; the problem names the file.
TEST(UserSettings, ALinkOrAFifoInTheFilesPlaceIsNeverOpened) {
    test::TempHome home;
    ASSERT_TRUE(UserSettings::setValue("Service", "WebAccount", "AB12345678"));
    const fs::path file = UserSettings::file();
    const fs::path victim = home / "notes.txt";
    test::writeFile(victim, "my notes\n");
    for (int kind = 0; kind < 2; ++kind) {
        fs::remove(file);
        if (kind == 0)
            fs::create_symlink(victim, file);
        else
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        auto done = std::async(std::launch::async, [] {
            const bool wrote = UserSettings::setValue("Mail", "Password", "secret");
            return std::make_pair(wrote, UserSettings::value("Service", "WebAccount"));
        });
        if (done.wait_for(::tmv::test::scaled(std::chrono::seconds(20))) != std::future_status::ready) {
            const int fd = ::open(file.c_str(), O_RDWR | O_NONBLOCK); // set the hung call free
            done.wait();
            ::close(fd);
            ADD_FAILURE() << "hung on " << (kind ? "a FIFO" : "a link");
            continue;
        }
        const auto [wrote, read] = done.get();
        EXPECT_FALSE(wrote) << kind;
        EXPECT_EQ(read, std::nullopt) << kind;
        EXPECT_NE(foundation::userConfigFileProblem().find(file.string()), std::string::npos);
    }
    EXPECT_EQ(test::readFile(victim), "my notes\n");
}

} // namespace
} // namespace tmv::menus
