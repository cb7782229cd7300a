/*
 * Checks the desktop shortcut from its text up to the tool that makes it. The first tests look at
 * the entry built for a program folder and at the icon it names; the next ones write shortcuts
 * into temporary homes, covering replacement, the choice of desktop folder and failure. The last
 * one drives the real tool as a process and compares its exit status and message with what is on
 * the disk.
 */
#include "launcher/DesktopShortcut.h"
#include "launcher/LauncherForms.h"
#include "tests/launcher/Fixture.h"

#include <gtest/gtest.h>

namespace tmv::test {
namespace {

TEST(DesktopShortcut, StartsTheLauncherOfTheProgramFolder) {
    // The folder is /opt/my "tmv" 100%\x. Exec is escaped twice, once as a quoted argument and
    // once as a string value: a quote gets two backslashes, one backslash becomes four, and % is
    // doubled. Path and Icon are plain string values, so only the backslash is doubled.
    const std::string entry = launcher::desktopEntry("/opt/my \"tmv\" 100%\\x");
    EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
    EXPECT_NE(entry.find("\nName=タムヴ\n"), std::string::npos);
    EXPECT_NE(entry.find("\nExec=\"/opt/my \\\\\"tmv\\\\\" 100%%\\\\\\\\x/LN1START\"\n"), std::string::npos)
        << entry;
    EXPECT_NE(entry.find("\nPath=/opt/my \"tmv\" 100%\\\\x\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=/opt/my \"tmv\" 100%\\\\x/tmv.svg\n"), std::string::npos) << entry;
}

// The icon the shortcut names is shipped in the program folder, and is an image.
TEST(DesktopShortcut, TheIconItNamesIsInTheProgramFolder) {
    const fs::path icon = fs::path(TMV_BIN_DIR) / launcher::kShortcutIconName;
    ASSERT_TRUE(fs::is_regular_file(icon)) << icon;
    EXPECT_NE(readFile(icon).find("<svg"), std::string::npos);
}

TEST(DesktopShortcut, ASecondRunReplacesTheShortcut) {
    TempHome home;
    const fs::path desktop = home / "Desktop";
    ASSERT_TRUE(launcher::createDesktopShortcut("/first", desktop).ok);
    const launcher::ShortcutResult second = launcher::createDesktopShortcut("/second", desktop);
    ASSERT_TRUE(second.ok) << second.error;
    // Exactly one entry shows that the second shortcut took the place of the first and that no
    // temporary file stayed behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(desktop), fs::directory_iterator()), 1);
    const std::string text = readFile(second.file);
    EXPECT_NE(text.find("Exec=\"/second/LN1START\""), std::string::npos);
    EXPECT_EQ(text.find("/first"), std::string::npos);
    // Some desktops start a shortcut only when its file is executable.
    EXPECT_NE(fs::status(second.file).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST(DesktopShortcut, TheDesktopFolderComesFromTheUserDirs) {
    TempHome home;
    // Without a user-dirs.dirs the folder falls back to Desktop in the home; once the file exists,
    // its entry wins and $HOME is expanded.
    EXPECT_EQ(launcher::desktopFolder(), home / "Desktop");
    writeFile(home / ".config" / "user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/デスクトップ\"\n");
    EXPECT_EQ(launcher::desktopFolder(), home / "デスクトップ");
}

TEST(DesktopShortcut, AShortcutThatCannotBeMadeIsReported) {
    TempHome home;
    // A plain file in place of the folder makes the creation fail for every user, even one whom
    // permissions would not stop.
    writeFile(home / "Desktop", "not a folder");
    const launcher::ShortcutResult result = launcher::createDesktopShortcut("/opt/tmv", home / "Desktop");
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.empty());
}

// The shortcut tool tells what really happened.
TEST(ShortcutTool, ReportsSuccessOnlyWhenTheShortcutWasMade) {
    InstalledHome pc(false);
    pc.addDriver();
    writeFile(pc.home() / "Desktop", "not a folder");
    EXPECT_EQ(runAndWait(pc.programs() / "driver", {"ln1iconCre", "click:cmdNext"}), 1);
    ASSERT_EQ(pc.messages().size(), 1u);
    EXPECT_NE(pc.messages()[0].find("ディスクトップにアイコンを作成できませんでした"), std::string::npos);

    fs::remove(pc.home() / "Desktop");
    // Clears the failure message, so that the count of one below belongs to the second run alone.
    fs::remove(pc.messagesFile());
    EXPECT_EQ(runAndWait(pc.programs() / "driver", {"ln1iconCre", "click:cmdNext"}), 0);
    ASSERT_EQ(pc.messages().size(), 1u);
    EXPECT_NE(pc.messages()[0].find("作成しました"), std::string::npos);
    EXPECT_NE(readFile(pc.home() / "Desktop" / "タムヴ.desktop").find((pc.programs() / "LN1START").string()),
              std::string::npos);
}

} // namespace
} // namespace tmv::test
