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

#include <sys/stat.h>

namespace tmv::exchange {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

class RestoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc.startUp();
        writeFile(sys() / "DATA" / "A.DAT", "old");
        writeFile(sys() / "ELOG" / "ELG202401.TXT", "log of january");
        const BackupOutcome b = makeBackup(sys(), pc.home(), "", "20240102030405");
        ASSERT_TRUE(b.ok) << b.message;
        archive = b.archive;
        // What happens after the backup.
        writeFile(sys() / "DATA" / "A.DAT", "new");
        writeFile(sys() / "DATA" / "B.DAT", "added later");
        writeFile(sys() / "ELOG" / "ELG202402.TXT", "log of february");
    }

    fs::path sys() const { return pc.system(); }
    fs::path settingsFile() const { return sys() / "INI" / "F0SysCmTMV.QXS"; }

    RestoreRequest request() const {
        records::FixedRecord rec(foundation::SysSettingsRec::kRecordLength);
        EXPECT_TRUE(records::readRecord(settingsFile(), 1, rec));
        return {sys(), pc.local() / "TMV_TRN.MDB", archive, settingsFile(), rec.bytes()};
    }

    void expectUnchanged() const {
        EXPECT_EQ(readFile(sys() / "DATA" / "A.DAT"), "new");
        EXPECT_TRUE(fs::exists(sys() / "DATA" / "B.DAT"));
        EXPECT_TRUE(fs::exists(sys() / "DATA" / "TMV_MST.MDB"));
        // No staging or old tree left beside the system folder.
        int entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(sys().parent_path()))
            ++entries;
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
    const RestoreRequest req = request();
    const RestoreOutcome out = restoreArchive(req);
    ASSERT_EQ(out.status, RestoreStatus::Done) << out.message;
    EXPECT_EQ(out.message, kRestoreDoneMessage);

    EXPECT_EQ(readFile(sys() / "DATA" / "A.DAT"), "old");
    EXPECT_FALSE(fs::exists(sys() / "DATA" / "B.DAT"));
    EXPECT_EQ(readFile(sys() / "ELOG" / "ELG202402.TXT"), "log of february");
    EXPECT_EQ(readFile(settingsFile()).substr(0, req.settingsRecord.size()), req.settingsRecord);
    struct stat st {};
    ASSERT_EQ(::stat(sys().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02770u);
    ASSERT_EQ(::stat((sys() / "DATA" / "A.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    // The restored master opens.
    auto master = db::Database::open(sys() / "DATA" / "TMV_MST.MDB");
    EXPECT_TRUE(master.scalar("SELECT count(*) FROM M1_お客様マスタ").has_value());
    // The old tree waits beside it until it is discarded.
    EXPECT_EQ(readFile(out.leftover / "DATA" / "B.DAT"), "added later");
    discardRestoreLeftovers(sys());
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(sys().parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(RestoreTest, ATruncatedArchiveIsRefusedAndTheDataStays) {
    const std::string bytes = readFile(archive);
    writeFile(archive, bytes.substr(0, bytes.size() / 2));
    const RestoreOutcome out = restoreArchive(request());
    EXPECT_EQ(out.status, RestoreStatus::Refused);
    EXPECT_NE(out.message.find("壊れている"), std::string::npos) << out.message;
    EXPECT_NE(out.message.find("データは元のままです"), std::string::npos);
    expectUnchanged();
}

TEST_F(RestoreTest, DamagedDataInsideTheArchiveIsFoundBeforeTheSwap) {
    std::string bytes = readFile(archive);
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
    ASSERT_TRUE(lzh::archive({src / "TMV_SVR", src / ".profile"}, src, archive).ok());
    const RestoreOutcome out = restoreArchive(request());
    EXPECT_EQ(out.status, RestoreStatus::Refused);
    EXPECT_NE(out.message.find(".profile"), std::string::npos) << out.message;
    expectUnchanged();
    EXPECT_FALSE(fs::exists(pc.base() / ".profile"));
}

TEST_F(RestoreTest, RefusedWhileAProgramHoldsTheWorkDatabase) {
    auto held = foundation::WorkDbLock::shared(pc.local() / "TMV_TRN.MDB");
    ASSERT_TRUE(held.has_value());
    const RestoreOutcome out = restoreArchive(request());
    EXPECT_EQ(out.status, RestoreStatus::Refused);
    EXPECT_NE(out.message.find(kInUseMessage), std::string::npos);
    expectUnchanged();
}

} // namespace
} // namespace tmv::exchange
