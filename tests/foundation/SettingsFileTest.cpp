// The settings record, the location file and what a fresh installation writes.
#include "foundation/SettingsFile.h"
#include "foundation/SysStartUp.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace tmv::foundation {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test::readFile;
using test::writeFile;

// "店舗" in code page 932.
const std::string kShopCp932 = "\x93\x58\x95\xDC";

std::string padded(std::string bytes, std::size_t width) {
    bytes.resize(width, ' ');
    return bytes;
}

// The 4025 bytes an installation writes, laid out field by field.
std::string expectedInstallerRecord(const std::string& localCp932, const std::string& systemCp932) {
    std::string r(4025, '\0');
    auto put = [&](std::size_t offset, const std::string& bytes) { r.replace(offset, bytes.size(), bytes); };
    put(0, std::string("\x02\x00", 2)); // debug flag 2
    put(2, std::string("\x01\x00", 2)); // menu check 1
    put(4, "LPT");
    put(7, padded("TEST.TXT", 64));
    put(72, std::string(8, ' ')); // no maintenance password
    put(80, "    ");
    put(84, " ");
    put(341, padded(localCp932, 128));
    put(469, padded(systemCp932, 128));
    put(853, std::string(64, ' '));
    put(917, "     ");
    put(922, " ");
    put(939, " ");
    put(940, "      ");
    put(946, "00000 ");
    return r;
}

TEST(SettingsInstall, WritesTheRecordAndTheLocationFileByteForByte) {
    test::TempHome home;
    const fs::path base = home / "店舗";
    const fs::path location = home / "bin" / "場所TMV.QXS";
    auto result = writeInstallerFiles(location, base);
    ASSERT_TRUE(result.ok) << result.message;

    const std::string homeBytes = home.path().string(); // ASCII
    const std::string systemCp932 = homeBytes + "/" + kShopCp932 + "/TMV_SVR/TMV_SYS/";
    EXPECT_EQ(result.settingsFile, (base / "TMV_SVR/TMV_SYS/INI/F0SysCmTMV.QXS").string());
    // The local folder is stored home-relative: each user of a shared system
    // folder works in their own.
    EXPECT_EQ(readFile(result.settingsFile), expectedInstallerRecord("~/TMV/LOCAL/", systemCp932));
    EXPECT_EQ(readFile(location), ";\r\n;\r\n" + systemCp932 + "INI/\r\n");

    // Read back, trimmed, as every program sees it.
    auto rec = readSettingsRecord(result.settingsFile);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->debugFlag(), 2);
    EXPECT_EQ(rec->menuCheck(), 1);
    EXPECT_EQ(rec->outputDevice(), "LPT");
    EXPECT_EQ(rec->outputFile(), "TEST.TXT");
    EXPECT_EQ(rec->localDir(), "~/TMV/LOCAL/");
    EXPECT_EQ(expandLocalDir(rec->localDir(), "/home/hanako"), "/home/hanako/TMV/LOCAL/");
    EXPECT_EQ(expandLocalDir("/srv/local/", "/home/hanako"), "/srv/local/");
    EXPECT_EQ(rec->systemDir(), (base / "TMV_SVR/TMV_SYS/").string());
    EXPECT_EQ(rec->ruledLineOption(), ""); // zero bytes read as empty
    EXPECT_EQ(rec->webSendMonth(), "");
    EXPECT_EQ(rec->webSendCount(), "00000");
    EXPECT_EQ(readLocationFile(location), (base / "TMV_SVR/TMV_SYS/INI/").string());
}

TEST(SettingsInstall, KeepsTheBytesAfterTheRecordOfAnExistingFile) {
    test::TempHome home;
    const fs::path file = home / "F0SysCmTMV.QXS";
    const std::string tail = "set-up copy tail";
    writeFile(file, std::string(4025, 'x') + tail);
    writeSettingsRecord(file, installerSettings("/l/", "/s/"));
    const std::string bytes = readFile(file);
    EXPECT_EQ(bytes.size(), 4025 + tail.size());
    EXPECT_EQ(bytes.substr(4025), tail);
}

TEST(SettingsInstall, RefusesFoldersTheRecordCannotHold) {
    EXPECT_THROW(installerSettings("/" + std::string(127, 'a') + "/", "/s/"), records::RecordError);
    EXPECT_NO_THROW(installerSettings("/" + std::string(126, 'a') + "/", "/s/"));
    // Full-width characters count two bytes: "/" + 63 of them + "/" is 128.
    std::string wide = "/";
    for (int i = 0; i < 63; ++i)
        wide += "店";
    EXPECT_NO_THROW(installerSettings("/l/", wide + "/"));
    EXPECT_THROW(installerSettings("/l/", wide + "店/"), records::RecordError);
    EXPECT_THROW(installerSettings("/l/", "/s/😀/"), codec::CodecError);

    test::TempHome home;
    auto result = writeInstallerFiles(home / "場所TMV.QXS", home / "😀");
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.message.empty());
    EXPECT_FALSE(fs::exists(home / "場所TMV.QXS"));
}

TEST(SettingsRecord, TextFieldsReadTrimmed) {
    records::FixedRecord raw(SysSettingsRec::kRecordLength);
    raw.setRaw(4, "SCR");
    raw.setRaw(7, std::string(64, '\0'));
    raw.setRaw(341, "\x81\x40/home/a/TMV/LOCAL/\x81\x40\0\0 "s); // full-width blanks and NULs around
    raw.setRaw(917, "MIGI ");
    raw.setRaw(932, "BO");
    const SysSettingsRec rec(raw);
    EXPECT_EQ(rec.outputDevice(), "SCR");
    EXPECT_EQ(rec.outputFile(), "");
    EXPECT_EQ(rec.localDir(), "/home/a/TMV/LOCAL/");
    EXPECT_EQ(rec.widePlacement(), "MIGI");
    EXPECT_EQ(rec.ruledLineOption(), "BO");
}

TEST(SettingsRecord, MaintenancePasswordIsOnlyCompared) {
    SysSettingsRec rec = installerSettings("/l/", "/s/");
    EXPECT_FALSE(rec.maintenancePasswordMatches("")); // a blank password lets nobody in
    EXPECT_FALSE(rec.maintenancePasswordMatches("        "));
    rec.setMaintenancePassword("Hosyu7");
    EXPECT_EQ(rec.record().raw(72, 8), "Hosyu7  ");
    EXPECT_TRUE(rec.maintenancePasswordMatches("Hosyu7"));
    EXPECT_FALSE(rec.maintenancePasswordMatches("HOSYU7"));
    EXPECT_FALSE(rec.maintenancePasswordMatches("Hosyu"));
    EXPECT_FALSE(rec.maintenancePasswordMatches("Hosyu77"));
}

TEST(SettingsWebSendCount, RewritesOnlyMonthAndCount) {
    test::TempHome home;
    const fs::path file = home / "F0SysCmTMV.QXS";
    std::string original(4096, '\0');
    for (std::size_t i = 0; i < original.size(); ++i)
        original[i] = static_cast<char>('A' + i % 26);
    writeFile(file, original);

    ASSERT_TRUE(putWebSendCount(file, "202405", "1234567")); // a longer count keeps its first six
    std::string expected = original;
    expected.replace(940, 12, "2024051234567", 12);
    EXPECT_EQ(readFile(file), expected);

    ASSERT_TRUE(putWebSendCount(file, "202406", "")); // the empty count clears it
    expected.replace(940, 12, "202406      ");
    EXPECT_EQ(readFile(file), expected);
}

TEST(SettingsWebSendCount, MissingSettingsFileIsNotCreated) {
    test::TempHome home;
    const fs::path file = home / "INI" / "F0SysCmTMV.QXS";
    fs::create_directories(file.parent_path());
    std::string error;
    EXPECT_FALSE(putWebSendCount(file, "202405", "000001", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(addWebSendCount(file, "202405", 1));
    EXPECT_FALSE(fs::exists(file));
}

// Runs `adder` in `processes` child processes at once (each told its index)
// and expects every one of them to end with true.
void runAddersAtOnce(int processes, const std::function<bool(int)>& adder) {
    std::vector<pid_t> children;
    for (int c = 0; c < processes; ++c) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            ::_exit(adder(c) ? 0 : 1);
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

TEST(SettingsWebSendCount, CountsOfTwoProgramsAtOnceAreAllKept) {
    test::TempHome home;
    const fs::path file = home / "F0SysCmTMV.QXS";
    writeSettingsRecord(file, installerSettings("/l/", "/s/"));
    ASSERT_TRUE(putWebSendCount(file, "202405", "000010"));

    constexpr int kAdds = 200;
    runAddersAtOnce(2, [&](int) {
        bool ok = true;
        for (int i = 0; i < kAdds; ++i)
            ok = addWebSendCount(file, "202405", 1) && ok;
        return ok;
    });
    auto rec = readSettingsRecord(file);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->webSendCount(), "000410");

    long total = 0;
    ASSERT_TRUE(addWebSendCount(file, "202406", 3, &total)); // a new month starts from zero
    EXPECT_EQ(total, 3);
    EXPECT_EQ(readSettingsRecord(file)->webSendCount(), "000003");
    EXPECT_EQ(readSettingsRecord(file)->webSendMonth(), "202406");
}

// Staged adds (the new file renamed over the settings file) and in-place
// adds from four processes at once: every add is kept, the bytes around the
// count stay as they were, and the file keeps its mode.
TEST(SettingsWebSendCount, StagedAndInPlaceAddsAtOnceAreAllKept) {
    test::TempHome home;
    const fs::path file = home / "F0SysCmTMV.QXS";
    std::string original(4096 + 100, '\0');
    for (std::size_t i = 0; i < original.size(); ++i)
        original[i] = static_cast<char>('A' + i % 26);
    writeFile(file, original);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                    fs::perm_options::replace);
    ASSERT_TRUE(putWebSendCount(file, "202405", "000010"));

    constexpr int kAdds = 100;
    runAddersAtOnce(4, [&](int c) {
        bool ok = true;
        for (int i = 0; i < kAdds; ++i) {
            if (c % 2 == 0) {
                ok = addWebSendCount(file, "202405", 1) && ok;
                continue;
            }
            bool told = false;
            ok = addWebSendCountStaged(file, "202405", 1, newStagedSettingsName(),
                                       [&](const StagedSettings& s) { told = s.inode != 0; }) &&
                 told && ok;
        }
        return ok;
    });
    EXPECT_EQ(readSettingsRecord(file)->webSendCount(), "000410");
    std::string expected = original;
    expected.replace(940, 12, "202405000410");
    EXPECT_TRUE(readFile(file) == expected) << "bytes beside the count changed";
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    for (const auto& e : fs::directory_iterator(home.path()))
        EXPECT_FALSE(isStagedSettingsName(e.path().filename().string())) << e.path();
}

// The staged file is there until the rename and gone after it; a rename that
// never came leaves it, "not applied", until its owner removes it.
TEST(SettingsWebSendCount, AStagedAddIsAppliedExactlyWhenItsFileIsGone) {
    test::TempHome home;
    const fs::path file = home / "F0SysCmTMV.QXS";
    writeSettingsRecord(file, installerSettings("/l/", "/s/"));
    ASSERT_TRUE(putWebSendCount(file, "202405", "000010"));
    const std::string name = newStagedSettingsName();
    EXPECT_FALSE(records::isAtomicWriteTemporary(name)); // never taken by the sweep of stale temporaries
    StagedSettings seen;
    ASSERT_TRUE(addWebSendCountStaged(file, "202405", 5, name, [&](const StagedSettings& s) {
        seen = s;
        EXPECT_EQ(stagedSettingsState(file, s), StagedSettingsState::Staged);
        EXPECT_EQ(readSettingsRecord(file)->webSendCount(), "000010"); // not yet
    }));
    EXPECT_EQ(seen.name, name);
    EXPECT_EQ(stagedSettingsState(file, seen), StagedSettingsState::Gone);
    EXPECT_EQ(readSettingsRecord(file)->webSendCount(), "000015");
    // The name in use refuses a second staging under it; nothing changes.
    writeFile(home / name, "x");
    std::string error;
    EXPECT_FALSE(addWebSendCountStaged(file, "202405", 5, name, nullptr, nullptr, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readSettingsRecord(file)->webSendCount(), "000015");
    EXPECT_TRUE(removeStagedSettings(file, name));
    EXPECT_FALSE(fs::exists(home / name));
    EXPECT_TRUE(removeStagedSettings(file, name)); // not there: nothing to do
    EXPECT_FALSE(removeStagedSettings(file, "F0SysCmTMV.QXS")); // not a staged name
    EXPECT_TRUE(fs::exists(file));
}

TEST(LocationFile, ThirdLineIsTheFolder) {
    test::TempHome home;
    const fs::path file = home / "場所TMV.INI";
    struct Case {
        std::string content;
        std::optional<std::string> folder;
    };
    const Case cases[] = {
        {";\r\n;\r\n  /srv/TMV_SVR/TMV_SYS/INI/  \r\n", "/srv/TMV_SVR/TMV_SYS/INI/"},
        {"a\nb\n/srv/INI/\nignored\n", "/srv/INI/"},
        {";\r\n;\r\n/srv/" + kShopCp932 + "/INI/", "/srv/店舗/INI/"}, // no line end after line 3
        {";\r\n;\r\n", std::nullopt},
        {";\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        writeFile(file, c.content);
        EXPECT_EQ(readLocationFile(file), c.folder) << c.content;
    }
    EXPECT_EQ(readLocationFile(home / "none.QXS"), std::nullopt);
}

} // namespace
} // namespace tmv::foundation
