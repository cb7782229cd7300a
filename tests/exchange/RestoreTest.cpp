// The restore without its screens, on a real installed system folder: what is
// put back, what is kept, and every refusal leaving the data as it was.
#include "exchange/Backup.h"
#include "foundation/Databases.h"
#include "foundation/SettingsFile.h"
#include "foundation/SysStartUp.h"
#include "platform/lzh/Lzh.h"
#include "platform/records/FixedRecord.h"
#include "tests/launcher/Fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace tmv::exchange {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// Every test starts one step after a backup: the archive holds A.DAT as "old" and the January log,
// while the system folder has moved on to "new", a B.DAT and a February log. Which of these is
// found afterwards tells which tree is in place. A test spoils the archive or takes a lock, calls
// restoreArchive(request()) and, on a refusal, calls expectUnchanged().
class RestoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc.startUp();
        writeFile(sys() / "DATA" / "A.DAT", "old");
        writeFile(sys() / "ELOG" / "ELG202401.TXT", "log of january");
        const BackupOutcome b = makeBackup(sys(), pc.home(), "", "20240102030405");
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without an
        // archive.
        ASSERT_TRUE(b.ok) << b.message;
        archive = b.archive;
        // What happens after the backup.
        writeFile(sys() / "DATA" / "A.DAT", "new");
        // Not in the archive, so a finished restore must make it disappear.
        writeFile(sys() / "DATA" / "B.DAT", "added later");
        // Not in the archive either, but this one has to survive a restore.
        writeFile(sys() / "ELOG" / "ELG202402.TXT", "log of february");
    }

    fs::path sys() const { return pc.system(); }
    fs::path settingsFile() const { return sys() / "INI" / "F0SysCmTMV.QXS"; }

    // Reads the archive path and the settings record at the moment of the call. A test that
    // replaces the archive or changes the settings must do so before calling it.
    RestoreRequest request() const {
        records::FixedRecord rec(foundation::SysSettingsRec::kRecordLength);
        // EXPECT and not ASSERT, since the ASSERT macros return without a value and this method
        // has one to return.
        EXPECT_TRUE(records::readRecord(settingsFile(), 1, rec));
        return {sys(), pc.local() / "TMV_TRN.MDB", archive, settingsFile(), rec.bytes()};
    }

    // For use after a refusal only: a restore that went through would leave "old" in A.DAT and no
    // B.DAT.
    void expectUnchanged() const {
        EXPECT_EQ(readFile(sys() / "DATA" / "A.DAT"), "new");
        EXPECT_TRUE(fs::exists(sys() / "DATA" / "B.DAT"));
        EXPECT_TRUE(fs::exists(sys() / "DATA" / "TMV_MST.MDB"));
        // No staging or old tree left beside the system folder.
        int entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(sys().parent_path()))
            ++entries;
        // The one entry is the system folder itself.
        EXPECT_EQ(entries, 1);
    }

    test::InstalledHome pc;
    fs::path archive;
};

TEST_F(RestoreTest, PutsTheDataBackKeepsOtherFilesAndTheSettingsOfBefore) {
    // The settings changed after the backup (another local folder): the
    // restore keeps the settings in force when it started.
    ASSERT_TRUE(foundation::updateSettingsRecord(
        settingsFile(), [](foundation::SysSettingsRec& r) { r.setExitProgram("TMVM910"); }));
    // Taken after the update above, so its record differs from the settings file inside the
    // archive. The comparison below can therefore tell the two apart.
    const RestoreRequest req = request();
    const RestoreOutcome out = restoreArchive(req);
    ASSERT_EQ(out.status, RestoreStatus::Done) << out.message;
    EXPECT_EQ(out.message, kRestoreDoneMessage);

    EXPECT_EQ(readFile(sys() / "DATA" / "A.DAT"), "old");
    // DATA comes back as it was in the archive, so a later file is gone, while ELOG keeps the log
    // written since the backup.
    EXPECT_FALSE(fs::exists(sys() / "DATA" / "B.DAT"));
    EXPECT_EQ(readFile(sys() / "ELOG" / "ELG202402.TXT"), "log of february");
    // Compares the first record only; whatever follows it in the file is not looked at.
    EXPECT_EQ(readFile(settingsFile()).substr(0, req.settingsRecord.size()), req.settingsRecord);
    struct stat st {};
    ASSERT_EQ(::stat(sys().c_str(), &st), 0);
    // The mask drops the file type bits. 02770 is full access for owner and group, none for
    // others, plus the setgid bit, which hands the folder's group on to files created in it.
    EXPECT_EQ(st.st_mode & 07777, 02770u);
    ASSERT_EQ(::stat((sys() / "DATA" / "A.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    // The restored master opens.
    auto master = db::Database::open(sys() / "DATA" / "TMV_MST.MDB");
    // count(*) gives a row even for an empty table, so this proves that the table can be read, not
    // that it has customers.
    EXPECT_TRUE(master.scalar("SELECT count(*) FROM M1_お客様マスタ").has_value());
    // The old tree waits beside it until it is discarded.
    EXPECT_EQ(readFile(out.leftover / "DATA" / "B.DAT"), "added later");
    // Has to come after the look into out.leftover, as it removes that tree.
    discardRestoreLeftovers(sys());
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(sys().parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(RestoreTest, ATruncatedArchiveIsRefusedAndTheDataStays) {
    const std::string bytes = readFile(archive);
    // The first half stays byte for byte, so a look at the start of the archive alone would not
    // notice the cut.
    writeFile(archive, bytes.substr(0, bytes.size() / 2));
    const RestoreOutcome out = restoreArchive(request());
    EXPECT_EQ(out.status, RestoreStatus::Refused);
    EXPECT_NE(out.message.find("壊れている"), std::string::npos) << out.message;
    EXPECT_NE(out.message.find("データは元のままです"), std::string::npos);
    expectUnchanged();
}

TEST_F(RestoreTest, DamagedDataInsideTheArchiveIsFoundBeforeTheSwap) {
    std::string bytes = readFile(archive);
    // XOR with a value other than zero changes each of the 16 bytes for certain (0x00 becomes
    // 0x5A), and the length stays the same, so the size cannot give the damage away.
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 16; ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    writeFile(archive, bytes);
    const RestoreOutcome out = restoreArchive(request());
    EXPECT_EQ(out.status, RestoreStatus::Refused) << out.message;
    EXPECT_NE(out.message.find("データは元のままです"), std::string::npos);
    expectUnchanged();
}

TEST_F(RestoreTest, AnArchiveWithAnEntryOutsideTheSystemFolderIsRefused) {
    const fs::path src = pc.home() / "evil";
    writeFile(src / "TMV_SVR" / "TMV_SYS" / "DATA" / "A.DAT", "evil");
    writeFile(src / ".profile", "evil");
    archive = pc.home() / "TMV_BACKUP" / "BATMV20240103000000.LZH";
    // Paths are stored relative to src, so .profile lands in the archive beside TMV_SVR and not
    // below it, next to a system folder entry of the usual form.
    ASSERT_TRUE(lzh::archive({src / "TMV_SVR", src / ".profile"}, src, archive).ok());
    const RestoreOutcome out = restoreArchive(request());
    EXPECT_EQ(out.status, RestoreStatus::Refused);
    EXPECT_NE(out.message.find(".profile"), std::string::npos) << out.message;
    expectUnchanged();
    // expectUnchanged() looks only at the system folder and its neighbours, so the place of the
    // stray entry is checked separately.
    EXPECT_FALSE(fs::exists(pc.base() / ".profile"));
}

TEST_F(RestoreTest, RefusedWhileAProgramHoldsTheWorkDatabase) {
    // A shared hold is enough to keep the restore out. It is on the same path that request()
    // passes and must live until restoreArchive() has returned.
    auto held = foundation::WorkDbLock::shared(pc.local() / "TMV_TRN.MDB");
    ASSERT_TRUE(held.has_value());
    const RestoreOutcome out = restoreArchive(request());
    EXPECT_EQ(out.status, RestoreStatus::Refused);
    EXPECT_NE(out.message.find(kInUseMessage), std::string::npos);
    expectUnchanged();
}

// Archives that are well formed but would leave the shop with unusable data:
// every database they bring is checked before the swap.
TEST_F(RestoreTest, ArchivesWithUnusableDatabasesOrNoArchiveAtAllAreRefused) {
    struct Case {
        const char* name;
        // Receives the root of the copy, so DATA/TMV_MST.MDB below it is the master that goes into
        // the archive.
        std::function<void(const fs::path& staged)> spoil; // on a copy of the system folder
        const char* expected;                              // in the message
    };
    const fs::path masterRel = fs::path("DATA") / "TMV_MST.MDB";
    const Case cases[] = {
        {"master is a text file", [&](const fs::path& t) { writeFile(t / masterRel, "顧客データ\r\n"); },
         "データベースではありません"},
        {"master damaged",
         [&](const fs::path& t) {
             std::string bytes = readFile(t / masterRel);
             // Makes sure that the loop stays inside the string. A failure here leaves only the
             // lambda, not the test.
             ASSERT_GT(bytes.size(), 3 * 4096u);
             // Overwrites bytes 4096 to 12287. The SQLite header in the first 100 bytes stays
             // valid, so the file still looks like a database until its contents are checked.
             for (std::size_t i = 4096; i < 3 * 4096; ++i)
                 bytes[i] = static_cast<char>(0xA5);
             writeFile(t / masterRel, bytes);
         },
         "TMV_MST.MDB"},
        {"master of a newer build",
         [&](const fs::path& t) { db::Database::open(t / masterRel).exec("PRAGMA user_version = 99"); },
         "新しい版"},
        {"no master", [&](const fs::path& t) { fs::remove(t / masterRel); }, "マスタデータベース"},
        {"another database is a text file",
         [&](const fs::path& t) { writeFile(t / "DATA" / "TMV_SUB.MDB", "text"); }, "TMV_SUB.MDB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path src = pc.home() / "crafted";
        // Each case starts from an empty folder: a leftover TMV_SUB.MDB would spoil the next case
        // too, and fs::copy fails on files that already exist.
        fs::remove_all(src);
        // fs::copy creates the last folder of its target but not the parents.
        fs::create_directories(src / "TMV_SVR");
        // The live folder can serve as the source each time because the refusals before have left
        // it as it was.
        fs::copy(sys(), src / "TMV_SVR" / "TMV_SYS", fs::copy_options::recursive);
        // No error when there is no lock file: fs::remove then just returns false.
        fs::remove(src / "TMV_SVR" / "TMV_SYS" / "DATA" / "TMV_MST.MDB.lock");
        c.spoil(src / "TMV_SVR" / "TMV_SYS");
        archive = pc.home() / "TMV_BACKUP" / "BATMV20240104000000.LZH";
        ASSERT_TRUE(lzh::archive({src / "TMV_SVR"}, src, archive).ok());
        const RestoreOutcome out = restoreArchive(request());
        EXPECT_EQ(out.status, RestoreStatus::Refused) << out.message;
        EXPECT_NE(out.message.find(c.expected), std::string::npos) << out.message;
        EXPECT_NE(out.message.find("データは元のままです"), std::string::npos) << out.message;
        expectUnchanged();
    }

    // A file of no bytes is no archive.
    writeFile(archive, "");
    // The path is still that of the last crafted archive, now emptied.
    const RestoreOutcome empty = restoreArchive(request());
    EXPECT_EQ(empty.status, RestoreStatus::Refused) << empty.message;
    EXPECT_NE(empty.message.find("空のファイル"), std::string::npos) << empty.message;
    expectUnchanged();
}

// Another user or PC on the same system folder has the master open (a
// program of the suite holds its lock), or a program outside the suite
// writes it: refused, in Japanese, nothing changed.
TEST_F(RestoreTest, RefusedWhileAnotherUserOrPcWorksOnTheMaster) {
    const fs::path master = sys() / "DATA" / "TMV_MST.MDB";
    {
        // Released at the end of this block, so the second refusal below can only come from the
        // open transaction.
        auto held = foundation::MasterDbLock::shared(master);
        ASSERT_TRUE(held.has_value());
        const RestoreOutcome out = restoreArchive(request());
        EXPECT_EQ(out.status, RestoreStatus::Refused);
        EXPECT_NE(out.message.find(kOthersWorkingMessage), std::string::npos) << out.message;
        expectUnchanged();
    }
    auto writer = db::Database::open(master);
    // IMMEDIATE takes SQLite's write lock at once instead of at the first write, and keeps it
    // until the ROLLBACK.
    writer.exec("BEGIN IMMEDIATE");
    writer.exec("CREATE TABLE \"作業中\" (x)");
    const RestoreOutcome out = restoreArchive(request());
    EXPECT_EQ(out.status, RestoreStatus::Refused);
    EXPECT_NE(out.message.find(kOthersWorkingMessage), std::string::npos) << out.message;
    // The English error text of SQLite, such as "database is locked", must not reach the user.
    EXPECT_EQ(out.message.find("lock"), std::string::npos) << out.message;
    writer.exec("ROLLBACK");
    expectUnchanged();
}

} // namespace
} // namespace tmv::exchange
