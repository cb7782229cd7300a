/*
 * Runs the installer inside the test process against a temporary HOME and checks what it leaves on
 * disk. The free-space checks stand alone; the other tests share a fixture whose PC has folders
 * but no installation, so that each can first lay out the state it needs: nothing, a half-finished
 * installation, another user's settings, an unusable base or an obstacle. They then call install
 * and compare its reported step with the files, permissions and databases found. Several also
 * follow isFirstRun, which must stay true until an installation has completed.
 */
#include "launcher/Installer.h"
#include "extraction/MasterSchema.h"
#include "foundation/FileUtil.h"
#include "foundation/SettingsFile.h"
#include "platform/codec/Cp932.h"
#include "platform/db/Database.h"
#include "platform/records/FixedRecord.h"
#include "tests/launcher/Fixture.h"

#include <QImage>
#include <gtest/gtest.h>

namespace tmv::test {
namespace {

using launcher::Installer;
using launcher::InstallStep;

// Exactly 300'000'000 bytes are still refused, 301'000'000 pass. The message counts in millions of
// bytes, so 299'400'000 reads "299", and the case of 5'000'000'000'000 lies far beyond 32 bits.
TEST(InstallerFreeSpace, MoreThanThreeHundredMillionBytesAreNeeded) {
    struct Case {
        std::uintmax_t bytes;
        bool ok;
        const char* megabytes;
    };
    const Case cases[] = {
        {300'000'000, false, "300"}, {301'000'000, true, ""},
        {150'000'000, false, "150"}, {0, false, "0"},
        {299'400'000, false, "299"}, {5'000'000'000'000, true, ""},
    };
    for (const Case& c : cases) {
        const launcher::SpaceCheck check = launcher::checkFreeSpace(c.bytes);
        EXPECT_EQ(check.ok, c.ok) << c.bytes;
        // A passed check must carry no message at all.
        const std::string expected =
            c.ok ? std::string()
                 : std::string("そのドライブの空き要領は\n") + c.megabytes +
                       " MB　です\n少なくとも３００ＭＢ以上の空きがあるドライブを指定してください\n";
        EXPECT_EQ(check.message, expected) << c.bytes;
    }
}

// The folders "not" and "yet" are never made, so their nearest existing parent is the temporary
// HOME and both readings concern the same disk.
TEST(InstallerFreeSpace, IsReadFromTheFolderOrItsNearestParent) {
    TempHome home;
    EXPECT_GT(launcher::freeSpaceOf(home.path()), 0u);
    // Other tests write to the same disk meanwhile: the two readings agree
    // within what they may write in between.
    const double missing = static_cast<double>(launcher::freeSpaceOf(home / "not" / "yet"));
    const double existing = static_cast<double>(launcher::freeSpaceOf(home.path()));
    EXPECT_GT(missing, 0.0);
    EXPECT_NEAR(missing, existing, 512.0 * 1024 * 1024);
}

class InstallerTest : public ::testing::Test {
protected:
    // Must stay declared before `installer`: members are initialised in order of declaration, and
    // the installer is built from this PC's folders.
    InstalledHome pc{false};
    Installer installer = pc.installer();
};

// Walks through everything a fresh installation leaves behind: folders, settings, permissions,
// databases, default data files, print formats, postcard picture and shortcut.
TEST_F(InstallerTest, FirstInstallationMakesTheFoldersFilesAndSettings) {
    EXPECT_TRUE(installer.isFirstRun());
    const launcher::InstallResult result = installer.install(pc.base());
    ASSERT_EQ(result.step, InstallStep::Done) << result.message;
    EXPECT_FALSE(installer.isFirstRun());

    EXPECT_TRUE(fs::is_directory(pc.local() / "ZIP"));
    for (const char* sub : {"DATA", "DMDT", "DMFR", "ELDT", "ELFR", "ELHB", "INI"})
        EXPECT_TRUE(fs::is_directory(pc.system() / sub)) << sub;

    const auto settings = foundation::readSettingsRecord(pc.system() / "INI" / "F0SysCmTMV.QXS");
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->localDir(), "~/TMV/LOCAL/"); // each user's own
    // Folder settings end in a slash, which the path from system() lacks, hence the one added here
    // and for the location file below.
    EXPECT_EQ(settings->systemDir(), pc.system().string() + "/");
    EXPECT_EQ(settings->menuCheck(), 1);
    EXPECT_EQ(settings->debugFlag(), 2);
    EXPECT_EQ(settings->outputDevice(), "LPT");
    // The location file on the user's side holds the path of the shared INI folder, and so ties
    // this HOME to the system folder.
    EXPECT_EQ(foundation::readLocationFile(pc.home() / "TMV" / "INI" / "場所TMV.QXS"),
              (pc.system() / "INI").string() + "/");
    // The program folder is left as it was delivered.
    EXPECT_TRUE(fs::is_empty(pc.programs()));

    // Who may read what was made: the local folder is private; the system
    // folder tree is shared by the group (set-group-ID folders, so that what
    // any user makes there belongs to it); nothing is open to others.
    auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; };
    EXPECT_EQ(mode(pc.home() / "TMV"), fs::perms(0700));
    EXPECT_EQ(mode(pc.local()), fs::perms(0700));
    EXPECT_EQ(mode(pc.local() / "ZIP"), fs::perms(0700));
    EXPECT_EQ(mode(pc.home() / "TMV" / "INI" / "場所TMV.QXS"), fs::perms(0600));
    // The permission mask includes the set-group-ID bit, so a folder with plain 0770 fails here.
    // The iteration covers what lies below TMV_SVR, not TMV_SVR itself.
    for (const auto& entry : fs::recursive_directory_iterator(pc.base() / "TMV_SVR"))
        EXPECT_EQ(mode(entry.path()), fs::perms(entry.is_directory() ? 02770 : 0660)) << entry.path();

    db::Database master = db::Database::open(pc.system() / "DATA" / "TMV_MST.MDB");
    for (const db::TableDef& table : extraction::masterTables())
        EXPECT_TRUE(master.tableExists(table.name, "main")) << table.name;

    // The user file starts empty; the first login of FirstLoginTest builds on this and uses the
    // master word.
    EXPECT_EQ(readFile(pc.system() / "DATA" / "S1PASID.DAT"), "");
    EXPECT_EQ(codec::fromCp932(readFile(pc.system() / "DATA" / "S2TACKS.DAT")),
              "1,A4 12面,20.3,83.8,42.3,3.8,20.3,2,6\r\n");
    const std::vector<std::string> groups =
        foundation::SP_SplitLines(codec::fromCp932(readFile(pc.system() / "DATA" / "S3BUNRU.DAT")));
    // Fatal on a wrong count, because the lines are indexed below; the same holds for the fields
    // of a line.
    ASSERT_EQ(groups.size(), 8u);
    const std::vector<std::string> fields = foundation::SP_SplitCsvLine(groups[2]);
    // Two leading fields and twenty pairs make 42. Pair k, counted from 0, begins at index 2 + 2k,
    // so the last one is at 40 and holds "20". The comma that closes the line adds no 43rd field.
    ASSERT_EQ(fields.size(), 42u);
    EXPECT_EQ(fields[0], "03");
    EXPECT_EQ(fields[2], "01");
    EXPECT_EQ(fields[40], "20");
    // Every field quoted and followed by a comma, the last one included.
    EXPECT_EQ(groups[0].substr(0, 21), "\"01\",\"\",\"01\",\"\",\"02\",");
    // The nine characters are the end of the line: a comma, the quoted 20 with its comma, and the
    // empty last field with its comma.
    EXPECT_EQ(groups[7].substr(groups[7].size() - 9), ",\"20\",\"\",");

    const std::string formats = readFile(pc.system() / "INI" / "FPRINTSYO.SYS");
    ASSERT_EQ(formats.size(), 512u);
    for (int n = 0; n < 2; ++n) {
        records::FixedRecord rec(256);
        // Two records of 256 bytes lie one after the other, at offsets 0 and 256, and each begins
        // with its own number counted from 1.
        rec.bytes() = formats.substr(256 * n, 256);
        EXPECT_EQ(rec.int16(0), n + 1);
        EXPECT_EQ(rec.int16(84), 9);              // A4
        EXPECT_EQ(rec.int16(86), n == 0 ? 1 : 2); // portrait, landscape
        EXPECT_GT(rec.int16(80), 0);              // lines per page
    }

    QImage card(QString::fromStdString((pc.system() / "DATA" / "TMV_HAGAKI.GIF").string()));
    // Must hold before size and pixels are read. Of the two pixels checked below, one lies on a
    // drawn line and the other on blank card.
    ASSERT_FALSE(card.isNull());
    EXPECT_EQ(card.size(), QSize(200, 296));
    EXPECT_EQ(card.pixelColor(88, 30), QColor(0xE0, 0x30, 0x30)); // left edge of the first postal-code box
    EXPECT_EQ(card.pixelColor(100, 150), QColor(Qt::white));

    // The reported flag and the file itself are both checked, so that a shortcut cannot be
    // reported without being there.
    EXPECT_TRUE(result.shortcutMade);
    EXPECT_TRUE(fs::exists(pc.home() / "Desktop" / "タムヴ.desktop"));
}

// The contents are made up; the test asks only for a copy that is equal byte for byte.
TEST_F(InstallerTest, ThePostalCodeDictionaryOfTheProgramFolderIsCopiedToTheLocalFolder) {
    writeFile(pc.programs() / "クス郵便番号KEY.QXS", "10000019999999");
    writeFile(pc.programs() / "クス郵便番号DAT.QXS", std::string(81, 'x'));
    ASSERT_EQ(installer.install(pc.base()).step, InstallStep::Done);
    EXPECT_EQ(readFile(pc.local() / "ZIP" / "クス郵便番号KEY.QXS"), "10000019999999");
    EXPECT_EQ(readFile(pc.local() / "ZIP" / "クス郵便番号DAT.QXS"), std::string(81, 'x'));
}

// The dictionary is optional: the ZIP folder is made all the same and the installation ends as
// Done.
TEST_F(InstallerTest, WithoutADictionaryTheInstallationStillCompletes) {
    ASSERT_EQ(installer.install(pc.base()).step, InstallStep::Done);
    EXPECT_TRUE(fs::is_directory(pc.local() / "ZIP"));
    EXPECT_FALSE(fs::exists(pc.local() / "ZIP" / "クス郵便番号KEY.QXS"));
}

// Lays out a user file and a master database with one table and one row, as if an installation had
// stopped midway. The second run must add what is lacking without resetting what is there.
TEST_F(InstallerTest, RunningAgainCompletesAHalfFinishedInstallationAndKeepsItsData) {
    fs::create_directories(pc.local());
    fs::create_directories(pc.system() / "DATA");
    writeFile(pc.system() / "DATA" / "S1PASID.DAT", "2,BOSS,secret,\r\n");
    {
        // The inner block ends this connection before the installer opens the same file.
        db::Database master =
            db::Database::open(pc.system() / "DATA" / "TMV_MST.MDB", db::Database::Mode::ReadWriteCreate);
        extraction::createTable(master, extraction::kCustomerMasterTable);
        master.execute("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan) VALUES (?)", {std::string("0000001")});
    }
    EXPECT_TRUE(installer.isFirstRun());
    ASSERT_EQ(installer.install(pc.base()).step, InstallStep::Done);
    EXPECT_FALSE(installer.isFirstRun());

    // A fresh installation writes this file empty, so the old content shows that an existing one
    // is not replaced.
    EXPECT_EQ(readFile(pc.system() / "DATA" / "S1PASID.DAT"), "2,BOSS,secret,\r\n");
    db::Database master = db::Database::open(pc.system() / "DATA" / "TMV_MST.MDB");
    // The count of 1 shows that the customer table was kept with its row, while the mail error
    // table, which was not created above, shows that lacking tables were added.
    EXPECT_EQ(std::get<std::int64_t>(*master.scalar("SELECT COUNT(*) FROM \"M1_お客様マスタ\"")), 1);
    EXPECT_TRUE(master.tableExists(extraction::kMailErrorTable, "main"));
}

// The case of a user joining a system folder that is already set up: its settings remain byte for
// byte, while this HOME still gets its own location file.
TEST_F(InstallerTest, TheSettingsOfASharedSystemFolderStayAsTheyAre) {
    fs::create_directories(pc.system() / "INI");
    foundation::SysSettingsRec other =
        foundation::installerSettings("/elsewhere/LOCAL/", pc.system().string() + "/");
    // Differs on purpose from the 2 that a fresh installation writes, so that overwritten settings
    // would show.
    other.setDebugFlag(1);
    other.setExitProgram("TMVM010");
    const fs::path settingsFile = pc.system() / "INI" / "F0SysCmTMV.QXS";
    foundation::writeSettingsRecord(settingsFile, other);
    const std::string before = readFile(settingsFile);

    ASSERT_EQ(installer.install(pc.base()).step, InstallStep::Done);
    EXPECT_EQ(readFile(settingsFile), before);
    EXPECT_EQ(foundation::readLocationFile(installer.locationFileTarget()),
              (pc.system() / "INI").string() + "/");
}

// A base folder whose name the settings cannot hold is refused before
// anything is made, on the local side as on the shared one.
TEST_F(InstallerTest, AnUnusableBaseFolderIsRefusedBeforeAnythingIsMade) {
    struct Case {
        const char* what;
        fs::path base;
        bool create;
        const char* message;
    };
    // The too-long name adapts to the length of HOME: with a HOME of 20 bytes it has 100 letters,
    // and with the slash the path is 121 bytes. HOME itself must be shorter than 120 bytes for
    // this.
    const Case cases[] = {
        {"line break", pc.home() / "shop\ndata", true, "制御文字"},
        {"tab", pc.home() / "shop\tdata", true, "制御文字"},
        {"not CP932", pc.home() / "店😀", true, "シフトJIS（CP932）で表せない文字「😀」"},
        {"too long", pc.home() / std::string(120 - pc.home().string().size(), 'a'), true, "長すぎます"},
        {"missing", pc.home() / "nowhere", false, "指定されたフォルダがありません"},
        {"relative", "shop", false, "指定されたフォルダがありません"},
    };
    for (const Case& c : cases) {
        if (c.create)
            fs::create_directories(c.base);
        const launcher::InstallResult result = installer.install(c.base);
        EXPECT_EQ(result.step, InstallStep::BaseRefused) << c.what;
        EXPECT_NE(result.message.find(c.message), std::string::npos) << c.what << ": " << result.message;
        // The check can also be called on its own and must give the same text as install, so that
        // a caller can ask beforehand.
        EXPECT_EQ(launcher::baseFolderProblem(c.base), result.message) << c.what;
        // HOME is shared by all the cases, so anything made on the local side by one refusal would
        // also fail those after it.
        EXPECT_FALSE(fs::exists(pc.home() / "TMV")) << c.what;
        if (c.create) {
            EXPECT_TRUE(fs::is_empty(c.base)) << c.what;
        }
    }
    EXPECT_EQ(launcher::baseFolderProblem(pc.base()), "");
}

TEST_F(InstallerTest, AFailureIsReportedAndLeavesThePcToBeInstalledAgain) {
    // A plain file under the folder's name makes the creation fail whatever rights the test runs
    // with, which withheld permissions would not do for root.
    writeFile(pc.base() / "TMV_SVR", "a file where the folder belongs");
    const launcher::InstallResult result = installer.install(pc.base());
    EXPECT_EQ(result.step, InstallStep::SystemFailed);
    // rfind with position 0 looks only at the start of the text, so this is a prefix test.
    EXPECT_EQ(result.message.rfind("サーバフォルダの準備に失敗しました\n", 0), 0u) << result.message;
    EXPECT_NE(result.message.find("\nCD-ROMからやり直してください"), std::string::npos);
    // After a failure no location file may exist, and isFirstRun stays true, so the installation
    // is offered again.
    EXPECT_FALSE(fs::exists(installer.locationFileTarget()));
    EXPECT_TRUE(installer.isFirstRun());

    fs::remove(pc.base() / "TMV_SVR");
    // The same installer object succeeds once the obstacle is gone, so the failed run left nothing
    // in it that blocks a second one.
    EXPECT_EQ(installer.install(pc.base()).step, InstallStep::Done);
    EXPECT_FALSE(installer.isFirstRun());
}

TEST_F(InstallerTest, TheLaunchersFoldersAreRemovedOnlyWhenEmpty) {
    ASSERT_TRUE(installer.prepareLauncherFolders());
    EXPECT_TRUE(fs::is_directory(pc.local()));
    installer.removeEmptyLauncherFolders();
    EXPECT_FALSE(fs::exists(pc.home() / "TMV"));

    ASSERT_TRUE(installer.prepareLauncherFolders());
    writeFile(pc.home() / "TMV" / "note.txt", "kept");
    // LOCAL is empty and goes, but the note keeps its parent TMV in place; in the first round,
    // without the note, both went.
    installer.removeEmptyLauncherFolders();
    EXPECT_FALSE(fs::exists(pc.local()));
    EXPECT_TRUE(fs::exists(pc.home() / "TMV" / "note.txt"));
}

} // namespace
} // namespace tmv::test
