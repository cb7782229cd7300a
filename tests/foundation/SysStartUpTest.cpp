// The start-up: where the settings are found, what is read from them, and
// when a start is refused.
#include "foundation/SysStartUp.h"
#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/SettingsFile.h"
#include "foundation/SystemFolderSwap.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace tmv::foundation {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// The folder is the third line, after two that hold only ";". A file that ends before it counts as
// unreadable.
std::string locationContent(const std::string& folder) {
    return ";\r\n;\r\n" + folder + "\r\n";
}

// An installation under the test's HOME: the settings folder named by the
// fall-back location file, and a program folder of its own.
class StartUpTest : public testing::Test {
protected:
    // Writes the location file and the settings record as the installer does. If this fails, the
    // ASSERT keeps the test body from running on half an installation.
    void SetUp() override {
        programFolder_ = home_ / "bin";
        fs::create_directories(programFolder_);
        auto result = writeInstallerFiles(fallbackLocationFile(home_.path()), home_.path());
        ASSERT_TRUE(result.ok) << result.message;
        settingsFile_ = result.settingsFile;
        settingsDir_ = settingsDirFor(home_.path());
        // The "/" at the end is needed, since file names are appended to this string directly, as
        // in localDir_ + "MENU.DAT".
        localDir_ = (home_ / "TMV/LOCAL/").string();
        fs::create_directories(localDir_);
    }

    // Begins with a fresh state, so a second start within a test cannot pass on values left by the
    // first. The state stays in state_ for checks after the call.
    StartUpOutcome start(const std::string& mode = "") {
        state_ = SysState{};
        state_.StartMode = mode;
        return sysStartUp(state_, programFolder_, home_.path());
    }

    // Reduces messages to their wording for easy comparison; icon and buttons are checked where
    // they matter.
    static std::vector<std::string> texts(const std::vector<ui::MessageRequest>& messages) {
        std::vector<std::string> out;
        for (const auto& m : messages)
            out.push_back(m.text);
        return out;
    }

    test::TempHome home_;
    fs::path programFolder_;
    std::string settingsFile_, settingsDir_, localDir_;
    SysState state_;
};

TEST_F(StartUpTest, LocationFileSearchOrder) {
    // Three installations, one per place a location file can be.
    const std::string iniDir = (home_ / "viaIni/").string();
    const std::string qxsDir = (home_ / "viaQxs/").string();
    for (const auto& dir : {iniDir, qxsDir}) {
        fs::create_directories(dir);
        // Only the folder is looked up in this test, so the system folder "/s/" is a mere filler
        // and need not exist.
        writeSettingsRecord(dir + "F0SysCmTMV.QXS", installerSettings(localDir_, "/s/"));
    }
    const fs::path ini = programFolder_ / "場所TMV.INI";
    const fs::path qxs = programFolder_ / "場所TMV.QXS";

    struct Case {
        bool withIni, withQxs;
        std::string expected;
    };
    const Case cases[] = {
        {true, true, iniDir}, // .INI wins over .QXS
        {false, true, qxsDir},
        {true, false, iniDir},
        {false, false, settingsDir_}, // the fall-back under HOME
    };
    for (const auto& c : cases) {
        // Both files go before each case, so none inherits a file from the one before; removing a
        // file that is not there is no error.
        fs::remove(ini);
        fs::remove(qxs);
        if (c.withIni)
            writeFile(ini, locationContent(iniDir));
        if (c.withQxs)
            writeFile(qxs, locationContent(qxsDir));
        // The fall-back file written by SetUp exists in all four cases, so the first three also
        // show that a file in the program folder wins over it.
        auto out = locateSettingsDir(programFolder_, home_.path());
        EXPECT_EQ(out.folder, c.expected) << c.withIni << c.withQxs;
        EXPECT_TRUE(out.messages.empty());
    }
}

TEST_F(StartUpTest, UnreadableLocationFileEndsTheStart) {
    // A location file in the program folder that is too short: no fall-through
    // to the next candidate.
    writeFile(programFolder_ / "場所TMV.INI", ";\r\n;\r\n");
    auto out = locateSettingsDir(programFolder_, home_.path());
    EXPECT_TRUE(out.endProcess);
    EXPECT_EQ(out.folder, "");
    // The message names the file that stopped the search, although the fall-back file is intact
    // and would have led to a valid folder.
    EXPECT_EQ(texts(out.messages),
              std::vector<std::string>{"実行に必要な " + (programFolder_ / "場所TMV.INI").string() +
                                       " が見つかりません\n処理続行不可能"});

    // No location file anywhere.
    fs::remove(programFolder_ / "場所TMV.INI");
    // With no candidate left, the message names the fall-back path, the last place searched.
    fs::remove(fallbackLocationFile(home_.path()));
    out = locateSettingsDir(programFolder_, home_.path());
    EXPECT_TRUE(out.endProcess);
    EXPECT_EQ(texts(out.messages),
              std::vector<std::string>{"実行に必要な " + fallbackLocationFile(home_.path()).string() +
                                       " が見つかりません\n処理続行不可能"});
    // The whole start turns the failed search into NoSettings.
    EXPECT_EQ(start().status, StartUpStatus::NoSettings);
}

TEST_F(StartUpTest, MissingSettingsFileEndsTheStartAndIsNotCreated) {
    fs::remove(settingsFile_);
    // "MN" satisfies the menu check, so the refusal can only come from the missing file.
    auto out = start("MN");
    EXPECT_EQ(out.status, StartUpStatus::NoSettings);
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(out.messages[0].text, "下記システム緒言ファイルがありません\n" + settingsFile_);
    EXPECT_EQ(out.messages[0].icon, ui::Icon::Critical);
    // A start must not make up a settings file: an empty one would hide that the installation is
    // incomplete.
    EXPECT_FALSE(fs::exists(settingsFile_));
    EXPECT_FALSE(state_.started);
}

// A restore cut short between its two renames leaves the system folder
// renamed beside its place: the next start puts it back, but not while the
// restore still holds it, and never a folder that holds no settings file.
TEST_F(StartUpTest, AStartPutsBackTheSystemFolderThatARestoreLeftRenamed) {
    // settingsDir_ ends in "/", so the first parent_path only strips that slash and the second
    // drops INI, which leaves the system folder.
    const fs::path sys = fs::path(settingsDir_).parent_path().parent_path();
    ASSERT_EQ(sys.filename(), "TMV_SYS");
    // Serves as a witness: finding this text again later shows that the same tree came back, not a
    // newly made one.
    writeFile(sys / "DATA" / "A.DAT", "data");
    // Both names carry the prefix that marks a set-aside system folder. Only this one will hold
    // the settings file; the other stays empty and must be passed over.
    const fs::path old = sys.parent_path() / (oldTreePrefix(sys) + "a1B2c3");
    const fs::path empty = sys.parent_path() / (oldTreePrefix(sys) + "zzzzzz");
    fs::create_directories(empty);
    fs::rename(sys, old);
    {
        // The lock on the master database inside the renamed tree marks the restore as still
        // running. The block ends before the next start so that the lock is released by then.
        auto restoring = MasterDbLock::tryExclusive(old / "DATA" / "TMV_MST.MDB");
        ASSERT_TRUE(restoring.has_value());
        EXPECT_EQ(start("MN").status, StartUpStatus::NoSettings);
        // The start must not only fail but also leave the renamed tree alone while the lock is
        // held.
        EXPECT_FALSE(fs::exists(sys));
    }
    const auto out = start("MN");
    EXPECT_EQ(out.status, StartUpStatus::Ready) << testing::PrintToString(texts(out.messages));
    EXPECT_EQ(readFile(sys / "DATA" / "A.DAT"), "data");
    EXPECT_FALSE(fs::exists(old));
    // The empty folder is neither moved into place nor cleared away.
    EXPECT_TRUE(fs::is_directory(empty));
    // With the system folder in place nothing beside it is touched.
    EXPECT_EQ(start("MN").status, StartUpStatus::Ready);
    EXPECT_TRUE(fs::is_directory(empty));
}

TEST_F(StartUpTest, FolderLinesThatNameNoSettingsFolder) {
    // Without its trailing "/" the folder and the file name run together.
    const std::string noSlash = settingsDir_.substr(0, settingsDir_.size() - 1);
    // Next to the missing slash, a relative folder and an empty line are tried. The empty one
    // leaves just the bare file name in the message.
    for (const std::string& folder : {noSlash, std::string("TMV_SVR/TMV_SYS/INI/"), std::string()}) {
        writeFile(fallbackLocationFile(home_.path()), locationContent(folder));
        auto out = start("MN");
        EXPECT_EQ(out.status, StartUpStatus::NoSettings) << folder;
        ASSERT_FALSE(out.messages.empty());
        // Looks at the last message only, since a reason may come before it.
        EXPECT_EQ(out.messages.back().text,
                  "下記システム緒言ファイルがありません\n" + folder + "F0SysCmTMV.QXS");
    }
}

TEST_F(StartUpTest, SettingsFolderThatIsADirectoryShowsTheReasonFirst) {
    fs::remove(settingsFile_);
    // Something does exist under the file's name but cannot be read as a file. So the reason is
    // shown first and the usual message follows, whereas a plainly missing file gives the usual
    // message alone.
    fs::create_directory(settingsFile_);
    auto out = start("MN");
    EXPECT_EQ(out.status, StartUpStatus::NoSettings);
    ASSERT_EQ(out.messages.size(), 2u);
    EXPECT_FALSE(out.messages[0].text.empty());
    EXPECT_EQ(out.messages[1].text, "下記システム緒言ファイルがありません\n" + settingsFile_);
}

TEST_F(StartUpTest, StartedFromMenuCheck) {
    // One start: the mode passed in, the check value stored in the settings, and whether MENU.DAT
    // lies in the local folder.
    struct Case {
        std::string mode;
        std::int16_t menuCheck;
        bool marker;
        StartUpStatus expected;
    };
    // Mode "MN", a check value of 2 or the marker file is each enough to start. The value 0 does
    // not switch the check off, and the mode is case-sensitive, so "mn" is refused.
    const Case cases[] = {
        {"", 1, false, StartUpStatus::NotFromMenu}, {"", 0, false, StartUpStatus::NotFromMenu},
        {"MN", 1, false, StartUpStatus::Ready},     {"", 2, false, StartUpStatus::Ready},
        {"", 1, true, StartUpStatus::Ready},        {"mn", 1, false, StartUpStatus::NotFromMenu},
    };
    for (const auto& c : cases) {
        // The value is written to the file because each start reads the settings from disk again.
        ASSERT_TRUE(
            updateSettingsRecord(settingsFile_, [&](SysSettingsRec& r) { r.setMenuCheck(c.menuCheck); }));
        fs::remove(localDir_ + "MENU.DAT");
        if (c.marker)
            writeFile(localDir_ + "MENU.DAT", ""); // an empty marker counts
        auto out = start(c.mode);
        EXPECT_EQ(out.status, c.expected) << c.mode << " " << c.menuCheck << " " << c.marker;
        if (c.expected == StartUpStatus::NotFromMenu) {
            ASSERT_EQ(out.messages.size(), 1u);
            EXPECT_EQ(out.messages[0].text, "メニューからしか起動できません");
            EXPECT_EQ(out.messages[0].buttons, ui::Buttons::Ok);
            EXPECT_EQ(out.messages[0].icon, ui::Icon::None);
        } else {
            EXPECT_TRUE(out.messages.empty());
        }
        // The started flag must agree with the status in both directions.
        EXPECT_EQ(state_.started, c.expected == StartUpStatus::Ready);
    }
}

TEST_F(StartUpTest, KeepsSettingsAndFormsEveryPath) {
    // These three fields are set by the test; the other values expected below come from the
    // installation as SetUp made it.
    ASSERT_TRUE(updateSettingsRecord(settingsFile_, [](SysSettingsRec& r) {
        r.setOutputDevice("SCR");
        r.setWidePlacement("HIDA");
        r.setDebugFlag(1);
    }));
    ASSERT_EQ(start("MN").status, StartUpStatus::Ready);
    const std::string sys = (home_ / "TMV_SVR/TMV_SYS/").string();
    const SysSettings& s = state_.settings;
    EXPECT_EQ(s.debugFlag, 1);
    EXPECT_EQ(s.menuCheck, 1);
    EXPECT_EQ(s.outputDevice, "SCR");
    EXPECT_EQ(s.outputFile, "TEST.TXT");
    EXPECT_EQ(s.widePlacement, "HIDA");
    EXPECT_EQ(s.localDir, localDir_);
    EXPECT_EQ(s.systemDir, sys);
    EXPECT_EQ(s.exitProgram, "");
    EXPECT_EQ(state_.WebSendLimitPerSend, 3000);
    EXPECT_EQ(state_.WebSendLimitPerMonth, 30000);

    const SysDataPaths& p = state_.paths;
    // Pairs of formed path and expected text. The work database, the login file and ZIP/ lie under
    // the local folder, the shared data under the system folder. BackupDirName alone is a bare
    // name without a folder in front.
    const std::pair<std::string, std::string> expected[] = {
        {p.LocalDir, localDir_},
        {p.SystemDir, sys},
        {p.DataDir, sys + "DATA/"},
        {p.DmfrDir, sys + "DMFR/"},
        {p.DmdtDir, sys + "DMDT/"},
        {p.ElfrDir, sys + "ELFR/"},
        {p.EldtDir, sys + "ELDT/"},
        {p.ElhbDir, sys + "ELHB/"},
        {p.TmplDir, sys + "TMPL/"},
        {p.ElogDir, sys + "ELOG/"},
        {p.PrintFormatFile, sys + "INI/FPRINTSYO.SYS"},
        {p.DeviceKindFile, sys + "INI/KIKISYU.SYS"},
        {p.MasterDbPath, sys + "DATA/TMV_MST.MDB"},
        {p.WorkDbPath, localDir_ + "TMV_TRN.MDB"},
        {p.LoginIdPath, localDir_ + "F0SysCmTMV.ID"},
        {p.PostcardImagePath, sys + "DATA/TMV_HAGAKI.GIF"},
        {p.SendScheduleFile, sys + "DATA/MJIKANSOU.SYS"},
        {p.ZipDir, localDir_ + "ZIP/"},
        {p.BackupDirName, "TMV_BACKUP/"},
    };
    for (const auto& [actual, want] : expected)
        EXPECT_EQ(actual, want);

    // A change written after this start is seen by the next start only.
    ASSERT_TRUE(putWebSendCount(settingsFile_, "202405", "000123"));
    // The settings in state_ are a copy taken at the start, so the new count in the file does not
    // reach it.
    EXPECT_EQ(state_.settings.webSendCount, "00000");
    ASSERT_EQ(start("MN").status, StartUpStatus::Ready);
    EXPECT_EQ(state_.settings.webSendMonth, "202405");
    // The count is kept as text: its leading zeros and all six characters survive.
    EXPECT_EQ(state_.settings.webSendCount, "000123");
}

// A damaged settings record ends the start with a message that says what is
// wrong; nothing is formed from it and nothing is written anywhere (a padded
// short record would give relative folders, and lock files where the program
// happens to run).
TEST_F(StartUpTest, ADamagedSettingsRecordEndsTheStartAndWritesNothing) {
    const std::string good = readFile(settingsFile_);
    namespace f = settings_field;
    // Replaces one fixed-width field in the good record. The value is filled with blanks or cut to
    // the field's width, so the record keeps its length and the other fields their offsets. An
    // empty value thus becomes a field of blanks.
    auto withField = [&](f::Field field, const std::string& bytes) {
        std::string content = good;
        std::string value = bytes;
        value.resize(field.width, ' ');
        content.replace(field.offset, field.width, value);
        return content;
    };
    struct Case {
        const char* what;
        std::string content;
        const char* reason;
    };
    // Each record has a single fault, and reason is the part of the message that must name it. The
    // first is cut to 600 bytes; the others keep their full length.
    const Case cases[] = {
        {"short", good.substr(0, 600), "短すぎます"},
        {"local empty", withField(f::LocalDir, ""), "ローカルフォルダが空です"},
        {"local relative", withField(f::LocalDir, "TMV/LOCAL/"), "ローカルフォルダが絶対パスではありません"},
        {"system relative", withField(f::SystemDir, "TMV_SVR/TMV_SYS/"), "システムフォルダが絶対パスではありません"},
        {"local not CP932", withField(f::LocalDir, "/home/\x85\x40/"), "ローカルフォルダにシフトJIS"},
        {"system without slash", withField(f::SystemDir, "/srv/TMV_SYS"), "システムフォルダの末尾"},
    };
    const fs::path cwd = fs::current_path();
    // Makes the empty program folder the current one, so any file created through a relative path
    // would land there and be caught by the is_empty check.
    fs::current_path(home_.path() / "bin");
    for (const Case& c : cases) {
        writeFile(settingsFile_, c.content);
        const StartUpOutcome out = start("MN");
        EXPECT_EQ(out.status, StartUpStatus::NoSettings) << c.what;
        // Exactly one message: the usual line about a missing settings file must not follow, since
        // the file is there.
        ASSERT_EQ(out.messages.size(), 1u) << c.what;
        EXPECT_NE(out.messages[0].text.find("システム緒言ファイルが壊れています"), std::string::npos) << c.what;
        EXPECT_NE(out.messages[0].text.find(c.reason), std::string::npos) << c.what << ": " << out.messages[0].text;
        EXPECT_NE(out.messages[0].text.find(settingsFile_), std::string::npos) << c.what;
        EXPECT_FALSE(state_.started) << c.what;
        // No path may be formed even from the fields that are still good.
        EXPECT_EQ(state_.paths.LocalDir, "") << c.what;
        EXPECT_EQ(readFile(settingsFile_), c.content) << c.what; // not padded or mended
        EXPECT_TRUE(fs::is_empty(home_.path() / "bin")) << c.what;
        EXPECT_TRUE(fs::is_empty(localDir_)) << c.what;
    }
    // The current folder belongs to the whole process, so it is put back before the temporary home
    // goes away and other tests run.
    fs::current_path(cwd);

    // The home-relative local folder of an installation is each user's own.
    writeFile(settingsFile_, withField(f::LocalDir, "~/TMV/LOCAL/"));
    ASSERT_EQ(start("MN").status, StartUpStatus::Ready);
    // The "~" is replaced by the home folder handed to the start, so one shared settings record
    // gives each user a separate local folder.
    EXPECT_EQ(state_.paths.LocalDir, home_.path().string() + "/TMV/LOCAL/");
}

TEST_F(StartUpTest, MaintenancePasswordOfTheSettingsReadAtStart) {
    ASSERT_TRUE(
        updateSettingsRecord(settingsFile_, [](SysSettingsRec& r) { r.setMaintenancePassword("Ab12"); }));
    ASSERT_EQ(start("MN").status, StartUpStatus::Ready);
    EXPECT_TRUE(SP_MaintenancePasswordMatches("Ab12"));
    // The comparison is case-sensitive, and below an empty entry is turned down too.
    EXPECT_FALSE(SP_MaintenancePasswordMatches("AB12"));
    EXPECT_FALSE(SP_MaintenancePasswordMatches(""));
}

TEST(PathBuilders, InsertTheNumberUnchanged) {
    // The path functions take only a number and read the folders from the shared state behind
    // Sys(), so that is filled first.
    Sys().paths = buildDataPaths("/l/", "/s/");
    EXPECT_EQ(SP_ElhbHnTxtPath("00012"), "/s/ELHB/HN00012.TXT");
    EXPECT_EQ(SP_EldtEmDatPath("00012"), "/s/ELDT/EM00012.DAT");
    EXPECT_EQ(SP_ElfrEmSysPath("00012"), "/s/ELFR/EM00012.SYS");
    EXPECT_EQ(SP_DmdtDmDatPath("00003"), "/s/DMDT/DM00003.DAT");
    EXPECT_EQ(SP_DmfrDmSysPath("00003"), "/s/DMFR/DM00003.SYS");
    // Nothing pads the number: "7" gives BUN7.EXF, just as "00012" above keeps its zeros.
    EXPECT_EQ(SP_EldtBunExfPath("7"), "/s/ELDT/BUN7.EXF");
    // Resets the shared state so that tests running later in this process do not see these
    // folders.
    Sys() = SysState{};
}

TEST(FileTests, ExistsAndOpenTest) {
    test::TempHome home;
    writeFile(home / "full.txt", "x");
    writeFile(home / "empty.txt", "");
    fs::create_directory(home / "folder");
    // The missing flag separates "nothing there" from "there but cannot be opened", which the
    // result "NG" alone does not tell.
    struct Case {
        fs::path path;
        std::string exists;
        std::string openTest;
        bool missing;
    };
    // A missing parent folder counts as missing too. A path that runs through a regular file does
    // not: like the folder, it is reported as a failure. An empty file is as good as a full one.
    const Case cases[] = {
        {home / "full.txt", "ARI", "OK", false}, {home / "empty.txt", "ARI", "OK", false},
        {home / "none.txt", "NAS", "NG", true},  {home / "nofolder/none.txt", "NAS", "NG", true},
        {home / "folder", "NAS", "NG", false},   {home / "full.txt/below", "NAS", "NG", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SP_FileExists(c.path), c.exists) << c.path;
        auto t = testFileOpen(c.path);
        EXPECT_EQ(t.result, c.openTest) << c.path;
        EXPECT_EQ(t.missing, c.missing) << c.path;
        // A system error text is due only for a failure other than a missing file, here the folder
        // and the path below full.txt.
        EXPECT_EQ(t.systemError.empty(), c.openTest == "OK" || c.missing) << c.path;
    }
}

TEST(LoginId, RecordBytesAndReading) {
    test::TempHome home;
    const fs::path file = home / "F0SysCmTMV.ID";
    writeLoginIdFile(file, "店長", "2");
    // The record has 8 + 1 + 1015 = 1024 bytes. The user's two characters take four bytes in
    // CP932, so four blanks fill the field of eight, then come the level and blanks to the end.
    EXPECT_EQ(readFile(file), std::string("\x93\x58\x92\xB7") + "    " + "2" + std::string(1015, ' '));
    auto login = readLoginIdFile(file);
    ASSERT_TRUE(login);
    // The padding is kept on reading. It is counted in CP932 bytes, so the decoded text has two
    // characters and four blanks, not eight characters.
    EXPECT_EQ(login->userId, "店長    ");
    EXPECT_EQ(login->level, "2");

    // No login yet: a blank user, and reading makes no file.
    const fs::path none = home / "other" / "F0SysCmTMV.ID";
    // The folder exists and only the file is missing, which is what sets this case apart from the
    // failing one at the end.
    fs::create_directory(home / "other");
    login = readLoginIdFile(none);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->userId, "        ");
    EXPECT_EQ(login->level, " ");
    EXPECT_FALSE(fs::exists(none));
    // Without the local folder the file cannot be read.
    EXPECT_FALSE(readLoginIdFile(home / "nofolder" / "F0SysCmTMV.ID"));
}

TEST(WindowCaption, BannerUserAndMaintenanceNote) {
    LoginIdRec user{"tanaka  ", "1"};
    // Six blanks separate the program's text from the id; the seventh seen here is the blank that
    // ends "(TMVM0101) ". The user's own padding stays in the caption.
    EXPECT_EQ(windowCaption("(TMVM0101) ", user), "Qxsystem タムヴV1 (TMVM0101)       id = tanaka  ");
    // Level "2" is what brings the added note; the user with level "1" above gets none.
    LoginIdRec keeper{"ADMIN001", "2"};
    EXPECT_EQ(windowCaption("(TMVM0101) ", keeper),
              "Qxsystem タムヴV1 (TMVM0101)       id = ADMIN001  (保守可)");
    // A default record shows as eight blanks after "id = ", so a caption can be formed before
    // anyone has logged in.
    EXPECT_EQ(windowCaption("X", LoginIdRec{}), "Qxsystem タムヴV1 X      id =         ");
}

} // namespace
} // namespace tmv::foundation
