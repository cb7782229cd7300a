// The backup without its screens: archive names and memos, the archive list,
// the free-space rule, and archives of a real system folder checked by lha
// and by the standard sqlite3 command.
#include "exchange/Backup.h"
#include "foundation/DiskSpace.h"
#include "foundation/SysStartUp.h"
#include "platform/lzh/Lzh.h"
#include "tests/exchange/ExchangeSupport.h"
#include "tests/launcher/Fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

namespace tmv::exchange {
namespace {

namespace fs = std::filesystem;
using test::InstalledHome;

TEST(BackupNames, MemoBlanksAreReplacedAndTheNameStaysWithin255Bytes) {
    EXPECT_EQ(archiveName("20240102030405", "月次 締め　前"), "BATMV20240102030405月次_締め＿前.LZH");
    EXPECT_EQ(archiveName("20240102030405", ""), "BATMV20240102030405.LZH");
    const std::string longName = archiveName("20240102030405", std::string(200, 'x') + std::string(40, 'y'));
    EXPECT_EQ(longName.size(), 255u);
    std::string memo;
    for (int i = 0; i < 100; ++i)
        memo += "あ";
    const std::string kana = archiveName("20240102030405", memo);
    EXPECT_LE(kana.size(), 255u);
    EXPECT_EQ((kana.size() - 23) % 3, 0u); // never cut inside a character
}

TEST(BackupNames, MemosThatCannotNameAFileAreRefused) {
    for (const char* bad : {"a/b", "tab\there", "line\nbreak", "\xF0\x9F\x8D\xA3"})
        EXPECT_FALSE(memoProblem(bad).empty()) << bad;
    for (const char* good : {"", "月次バックアップ", "①ｶﾅ abc"})
        EXPECT_TRUE(memoProblem(good).empty()) << good;
    std::string sixty;
    for (int i = 0; i < 60; ++i)
        sixty += i % 2 ? "あ" : "a";
    EXPECT_TRUE(memoProblem(sixty).empty());
    EXPECT_EQ(memoProblem(sixty + "ｶ"), "「メモ」に入力できるのは60文字までです（入力は61文字）。\n短くしてください。");
}

TEST(BackupNames, DisplayLineInEraDateAndFullWidth) {
    EXPECT_EQ(archiveDisplayLine("BATMV20040115093000.LZH"), "平成１６年０１月１５日　０９時３０分００秒　");
    EXPECT_EQ(archiveDisplayLine("BATMV20240501120000月次_a.LZH"), "令和０６年０５月０１日　１２時００分００秒　月次＿ａ");
}

TEST(BackupList, TwelveArchivesArePrunedToTheNewestTen) {
    test::TempHome home;
    const fs::path folder = home / "TMV_BACKUP";
    fs::create_directories(folder);
    for (int i = 1; i <= 12; ++i)
        test::writeFile(folder / ("BATMV202401" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "000000.LZH"),
                        "x");
    test::writeFile(folder / "OTHER.LZH", "x");
    const ArchiveList list = listBackupArchives(folder, kArchivePrefix, kKeepArchives);
    ASSERT_EQ(list.paths.size(), 10u);
    EXPECT_EQ(list.paths.front().filename(), "BATMV20240112000000.LZH");
    EXPECT_EQ(list.paths.back().filename(), "BATMV20240103000000.LZH");
    EXPECT_FALSE(fs::exists(folder / "BATMV20240101000000.LZH"));
    EXPECT_FALSE(fs::exists(folder / "BATMV20240102000000.LZH"));
    EXPECT_TRUE(fs::exists(folder / "OTHER.LZH"));
    EXPECT_TRUE(listBackupArchives(home / "none", kArchivePrefix, kKeepArchives).paths.empty());
}

TEST(BackupFreeSpace, MoreThan100MillionBytesInSinglePrecision) {
    test::TempHome home;
    struct Case {
        std::optional<std::uintmax_t> free;
        bool ok;
    };
    for (const Case c : {Case{100'000'000, false}, Case{100'000'004, false}, Case{101'000'000, true},
                         Case{std::nullopt, false}}) {
        foundation::setFreeSpaceReader([&](const fs::path&) { return c.free; });
        const FreeSpaceCheck check = checkBackupFreeSpace(home.path());
        EXPECT_EQ(check.ok, c.ok) << c.free.value_or(0);
        if (!c.ok) {
            EXPECT_NE(check.message.find("１００ＭＢ以上"), std::string::npos);
        }
    }
    foundation::setFreeSpaceReader([](const fs::path&) { return std::optional<std::uintmax_t>(99'400'000); });
    EXPECT_EQ(checkBackupFreeSpace(home.path()).message,
              "そのドライブの空き要領は\n99 MB　です\n少なくとも１００ＭＢ以上の空きがあるドライブを指定してください\n");
    foundation::setFreeSpaceReader({});
}

TEST(BackupBaseFolder, RememberedPerUserAndTheRecordKeepsItsLayout) {
    InstalledHome pc;
    pc.startUp();
    EXPECT_EQ(loadBaseFolder("TMVR010"), foundation::homeFolder());
    ASSERT_TRUE(saveBaseFolder("TMVR010", pc.local(), pc.base()));
    EXPECT_EQ(loadBaseFolder("TMVR010"), pc.base());
    EXPECT_EQ(loadBaseFolder("TMVR100"), foundation::homeFolder());
    EXPECT_EQ(fs::file_size(pc.local() / "TMVR010.PRM"), kDriveRecLength);
    fs::remove_all(pc.base());
    EXPECT_EQ(loadBaseFolder("TMVR010"), foundation::homeFolder());
}

class BackupRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc.startUp();
        test::writeFile(pc.system() / "ELHB" / "HN00001.TXT", "body");
        test::writeFile(pc.system() / "DATA" / "TMV_MST.MDB-journal", "stale journal");
        // The lock file that programs with the master open hold.
        test::writeFile(pc.system() / "DATA" / "TMV_MST.MDB.lock", "");
    }
    InstalledHome pc;
};

TEST_F(BackupRunTest, TheArchiveIsListedAndTestedByLhaAndNamedToTheUser) {
    fs::create_directories(pc.home() / "bk");
    const BackupOutcome out = makeBackup(pc.system(), pc.home() / "bk", "月次", "20240102030405");
    ASSERT_TRUE(out.ok) << out.message;
    EXPECT_EQ(out.archive, pc.home() / "bk" / "TMV_BACKUP" / "BATMV20240102030405月次.LZH");
    EXPECT_NE(out.message.find(out.archive.string()), std::string::npos);
    EXPECT_EQ(test::runCommand({"lha", "t", out.archive.string()}).status, 0);
    const std::string listing = test::runCommand({"lha", "l", out.archive.string()}).output;
    EXPECT_NE(listing.find("TMV_SVR/TMV_SYS/DATA/TMV_MST.MDB"), std::string::npos) << listing;
    EXPECT_NE(listing.find("TMV_SVR/TMV_SYS/ELHB/HN00001.TXT"), std::string::npos);
    EXPECT_EQ(listing.find("-journal"), std::string::npos);
    EXPECT_EQ(listing.find(".lock"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(out.archive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    ASSERT_EQ(::stat((pc.home() / "bk" / "TMV_BACKUP").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02770u);
}

TEST_F(BackupRunTest, AFailureOfTheArchiveLayerIsToldWithItsMessage) {
    ASSERT_EQ(::mkfifo((pc.system() / "DATA" / "pipe").c_str(), 0600), 0);
    const BackupOutcome out = makeBackup(pc.system(), pc.home(), "", "20240102030405");
    EXPECT_FALSE(out.ok);
    EXPECT_NE(out.message.find("バックアップできませんでした"), std::string::npos);
    EXPECT_NE(out.message.find("書庫に入れられない種類のファイルです"), std::string::npos) << out.message;
    EXPECT_FALSE(fs::exists(pc.home() / "TMV_BACKUP" / "BATMV20240102030405.LZH"));

    EXPECT_FALSE(makeBackup(pc.system(), pc.home(), "a/b", "20240102030405").ok);
    // An archive inside the folder it packs would hold the older archives.
    fs::remove(pc.system() / "DATA" / "pipe");
    const BackupOutcome inside = makeBackup(pc.system(), pc.system() / "DATA", "", "20240102030405");
    EXPECT_FALSE(inside.ok);
    EXPECT_FALSE(fs::exists(pc.system() / "DATA" / "TMV_BACKUP"));
}

TEST_F(BackupRunTest, ADatabaseInTheMiddleOfAWriteIsArchivedAsACommittedSnapshot) {
    const fs::path master = pc.system() / "DATA" / "TMV_MST.MDB";
    fs::remove(pc.system() / "DATA" / "TMV_MST.MDB-journal");
    // A second process writes many rows in one transaction with a tiny page
    // cache, so that changed pages reach the file before the commit, and
    // holds the transaction open for two seconds.
    std::string script = "PRAGMA cache_size=2;\nBEGIN;\nCREATE TABLE big(t TEXT);\n";
    for (int i = 0; i < 400; ++i)
        script += "INSERT INTO big VALUES (hex(randomblob(500)));\n";
    script += ".shell sleep 2\nCOMMIT;\n";
    test::writeFile(pc.home() / "writer.sql", script);
    // The backup starts once changed pages of the open transaction have
    // reached the file (it has grown by more than its 64 KB before), which
    // the writer does only under its exclusive lock, held to the commit. The
    // journal alone would not do: on a slow machine the backup could then
    // read the state before the transaction, a committed snapshot too, but
    // not the one this test is about.
    const auto sizeBefore = fs::file_size(master);
    std::thread writer([&] {
        test::runCommand({"sh", "-c", "sqlite3 '" + master.string() + "' < '" + (pc.home() / "writer.sql").string() + "'"});
    });
    EXPECT_TRUE(test::waitFor([&] {
        std::error_code ec;
        const auto size = fs::file_size(master, ec);
        return !ec && size > sizeBefore + 64 * 1024;
    }));
    const BackupOutcome out = makeBackup(pc.system(), pc.home(), "", "20240102030405");
    writer.join();
    ASSERT_TRUE(out.ok) << out.message;

    ASSERT_TRUE(lzh::extract(out.archive, pc.home() / "check").ok());
    const fs::path copy = pc.home() / "check" / "TMV_SVR" / "TMV_SYS" / "DATA" / "TMV_MST.MDB";
    EXPECT_FALSE(fs::exists(copy.string() + "-journal"));
    EXPECT_EQ(test::runCommand({"sqlite3", copy.string(), "PRAGMA integrity_check;"}).output, "ok\n");
    EXPECT_EQ(test::runCommand({"sqlite3", copy.string(), "SELECT count(*) FROM big;"}).output, "400\n");
}

} // namespace
} // namespace tmv::exchange
