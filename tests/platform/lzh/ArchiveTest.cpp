// Backup-style archives of a folder tree: written by us, read back by us and
// by Debian's lha command, byte for byte.

#include "platform/lzh/Lzh.h"
#include "tests/platform/lzh/LzhTestSupport.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace tmv::lzh {
namespace {

using fixture::methodName;
using fixture::randomBytes;
using fixture::readTree;
using fixture::runTool;
using fixture::textLike;
using tmv::test::readFile;
using tmv::test::TempHome;
using tmv::test::writeFile;

// A system folder with the kinds of files a backup meets.
fs::path makeSystemFolder(const fs::path& base) {
    // The source folder lies two levels below the base, so stored paths start with
    // TMV_SVR/TMV_SYS/ although the archive is given TMV_SYS alone. The listing checks of the
    // round trip name these paths and sizes, so a change here must be followed there.
    const fs::path sys = base / "TMV_SVR" / "TMV_SYS";
    writeFile(sys / "DATA" / "empty.dat", "");
    // 5u << 20 is 5,242,880 bytes; the listing check wants less than half of that, 2,621,440,
    // after packing.
    writeFile(sys / "DATA" / "TMV_MST.MDB", textLike(5u << 20, 1));     // several MB
    writeFile(sys / "DATA" / "random.bin", randomBytes(400000, 2));     // does not shrink
    writeFile(sys / "DATA" / "repeat.txt", std::string(2u << 20, 'z')); // shrinks to almost nothing
    // 表 and ソ end in the byte '\' in CP932; ｶﾅ are single bytes.
    writeFile(sys / "ELHB" / "表示ソフト申込.TXT", textLike(30000, 3));
    writeFile(sys / "ELHB" / "半角ｶﾅ　全角空白.txt", "x");
    writeFile(sys / "ELHB" / "日本語フォルダ" / "ネスト" / "深い階層.txt", textLike(5000, 4));
    // With no file in it, the folder comes back from an extraction only if the archive holds an
    // entry for the folder itself.
    fs::create_directories(sys / "TMPL"); // an empty folder
    writeFile(sys / "INI" / "F0SysCmTMV.QXS", std::string(4096, ' '));
    return sys;
}

// Entries with the same path collapse into the last one, so a count on the map is 0 or 1.
std::map<std::string, Entry> byPath(const std::vector<Entry>& entries) {
    std::map<std::string, Entry> m;
    for (const auto& e : entries)
        m[e.path] = e;
    return m;
}

// Nanoseconds since 1970.
std::int64_t mtimeOf(const fs::path& file) {
    // A failed stat gives -1. The caller cuts the expected time to whole seconds, which turns -1
    // into 0, so two missing files do not compare equal.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return -1;
    return std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

class ArchiveRoundTrip : public ::testing::TestWithParam<Method> {};

TEST_P(ArchiveRoundTrip, OurReaderAndLhaGiveBackTheSameTree) {
    TempHome home;
    const fs::path base = home / "base";
    const fs::path sys = makeSystemFolder(base);
    // 400 days back: a file that extraction merely creates would carry the current time and fail
    // the check, so the time has to come from the archive.
    const auto stamp = fs::last_write_time(sys / "DATA" / "TMV_MST.MDB") - std::chrono::hours(24 * 400);
    fs::last_write_time(sys / "DATA" / "TMV_MST.MDB", stamp);
    // archive() does not make the folder of its target; without this line it would answer
    // ErrorKind::Io.
    fs::create_directories(base / "TMV_BACKUP");
    // The archive lies beside TMV_SVR, not in it, so it is neither packed into itself nor part of
    // the tree compared below.
    const fs::path archivePath = base / "TMV_BACKUP" / "BATMV20240115093000メモ.LZH";

    const Result made = archive({sys}, base, archivePath, GetParam());
    ASSERT_TRUE(made.ok()) << made.message();

    // Listing: paths from the base folder, compressed where it pays, stored where not.
    const Listing listing = list(archivePath);
    ASSERT_TRUE(listing.result.ok()) << listing.result.message();
    const auto entries = byPath(listing.entries);
    // This id follows the parameter, while the entries that do not shrink show -lh0- in both runs.
    const std::string packed = methodId(GetParam());
    ASSERT_EQ(entries.count("TMV_SVR/TMV_SYS/DATA/TMV_MST.MDB"), 1u);
    EXPECT_EQ(entries.at("TMV_SVR/TMV_SYS/DATA/TMV_MST.MDB").method, packed);
    EXPECT_LT(entries.at("TMV_SVR/TMV_SYS/DATA/TMV_MST.MDB").compressedSize, (5u << 20) / 2);
    EXPECT_EQ(entries.at("TMV_SVR/TMV_SYS/DATA/repeat.txt").method, packed);
    EXPECT_EQ(entries.at("TMV_SVR/TMV_SYS/DATA/random.bin").method, "-lh0-");
    EXPECT_EQ(entries.at("TMV_SVR/TMV_SYS/DATA/empty.dat").method, "-lh0-");
    EXPECT_EQ(entries.at("TMV_SVR/TMV_SYS/TMPL").type, Entry::Type::Directory);
    EXPECT_EQ(entries.at("TMV_SVR/TMV_SYS/ELHB/表示ソフト申込.TXT").size, 30000u);
    EXPECT_EQ(entries.count("TMV_SVR"), 0u) << "folders above the source are not entries";
    EXPECT_TRUE(test(archivePath).ok());

    // One reference for both extractions, so our reader and lha are held to the same names,
    // folders and bytes.
    const auto original = readTree(base / "TMV_SVR");

    // Our extraction below another base folder.
    const fs::path restored = home / "restored";
    const Result extracted = extract(archivePath, restored);
    ASSERT_TRUE(extracted.ok()) << extracted.message();
    EXPECT_EQ(readTree(restored / "TMV_SVR"), original);
    // Our extraction gives back whole seconds, so the source's time is cut by integer division
    // before the comparison: 5,987,654,321 ns becomes 5,000,000,000 ns.
    EXPECT_EQ(mtimeOf(restored / "TMV_SVR/TMV_SYS/DATA/TMV_MST.MDB"),
              mtimeOf(sys / "DATA/TMV_MST.MDB") / 1000000000 * 1000000000)
        << "the modification time to the second";

    // Debian's lha: it tests every CRC and extracts with the names as stored
    // (CP932 bytes, whatever the locale), which readTree decodes.
    const auto tested = runTool({"lha", "t", archivePath.string()}, home.path());
    EXPECT_EQ(tested.status, 0) << tested.output;
    // lha extracts into its working directory, so this folder is made first and handed to runTool.
    const fs::path byLha = home / "by-lha";
    fs::create_directories(byLha);
    const auto unpacked = runTool({"lha", "xq", archivePath.string()}, byLha);
    ASSERT_EQ(unpacked.status, 0) << unpacked.output;
    EXPECT_EQ(readTree(byLha / "TMV_SVR", true), original);
}

INSTANTIATE_TEST_SUITE_P(Methods, ArchiveRoundTrip, ::testing::Values(Method::Lh5, Method::Lh7), methodName);

TEST(Archive, DefaultsToLh7AndExtractsWithTheModesOfTheDestination) {
    TempHome home;
    // The text has to shrink: otherwise the entry would show -lh0- and tell nothing about the
    // default method.
    writeFile(home / "src" / "a.txt", textLike(100000, 9));
    writeFile(home / "src" / "run.sh", "#!/bin/sh\necho hello\n");
    fs::permissions(home / "src" / "run.sh", fs::perms(0777), fs::perm_options::replace);
    ASSERT_TRUE(archive({home / "src"}, home.path(), home / "a.lzh").ok());
    EXPECT_EQ(byPath(list(home / "a.lzh").entries).at("src/a.txt").method, "-lh7-");
    // perms::all covers the rwx bits, 0777. The checks below use perms::mask, 07777, because the
    // set-group-ID bit of a shared folder counts there.
    EXPECT_EQ(fs::status(home / "a.lzh").permissions() & fs::perms::all, fs::perms(0600));

    // The stored 0777 never widens what the destination gives: private
    // below a private folder, group-shared below a shared one.
    fs::create_directories(home / "shared");
    fs::permissions(home / "shared", fs::perms(02770), fs::perm_options::replace);
    struct Case {
        fs::path dest;
        fs::perms file, folder;
    };
    // Neither destination exists yet, so extract makes it. Below the 02770 folder, new folders are
    // expected at 02770 again and files at 0660. In both cases run.sh loses the execute bits it
    // was archived with.
    for (const Case& c : {Case{home / "out", fs::perms(0600), fs::perms(0700)},
                          Case{home / "shared" / "out", fs::perms(0660), fs::perms(02770)}}) {
        ASSERT_TRUE(extract(home / "a.lzh", c.dest).ok());
        EXPECT_EQ(fs::status(c.dest / "src/run.sh").permissions() & fs::perms::mask, c.file) << c.dest;
        EXPECT_EQ(fs::status(c.dest / "src/a.txt").permissions() & fs::perms::mask, c.file) << c.dest;
        EXPECT_EQ(fs::status(c.dest / "src").permissions() & fs::perms::mask, c.folder) << c.dest;
    }
}

TEST(Archive, FollowsTheNamedSourceButTakesOnlyFilesAndFoldersBelowIt) {
    TempHome home;
    writeFile(home / "real" / "DATA" / "a.txt", "a");
    fs::create_directories(home / "base");
    // The link's own name, SYS, becomes the top folder of the stored paths; its target's name,
    // real, does not appear in the extracted tree.
    fs::create_directory_symlink(home / "real", home / "base" / "SYS");

    ASSERT_TRUE(archive({home / "base" / "SYS"}, home / "base", home / "a.lzh").ok());
    ASSERT_TRUE(extract(home / "a.lzh", home / "dest").ok());
    EXPECT_EQ(readTree(home / "dest"),
              (std::map<std::string, std::string>{{"SYS/", "<dir>"}, {"SYS/DATA/", "<dir>"}, {"SYS/DATA/a.txt", "a"}}));

    // Below the named source a link (to another user's private file, say),
    // a link to a folder and a FIFO are refused by name: the private file
    // never reaches the archive, and the FIFO is never waited on.
    writeFile(home / "victim" / "secret.txt", "private");
    fs::permissions(home / "victim" / "secret.txt", fs::perms(0600), fs::perm_options::replace);
    // plant makes the odd entry at the given path. It returns void because ASSERT_EQ, used for the
    // FIFO, leaves its function with a bare return; such a failure ends the lambda, not the test.
    struct Planted {
        const char* name;
        std::function<void(const fs::path&)> plant;
    };
    const Planted planted[] = {
        {"leak.TXT", [&](const fs::path& p) { fs::create_symlink(home / "victim" / "secret.txt", p); }},
        {"loop", [&](const fs::path& p) { fs::create_directory_symlink(home / "victim", p); }},
        {"pipe.TXT", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    };
    for (const Planted& c : planted) {
        const fs::path at = home / "real" / "DATA" / c.name;
        c.plant(at);
        // A target name of its own: a.lzh exists from the first part, so the check for a missing
        // file would mean nothing with it.
        const Result r = archive({home / "base" / "SYS"}, home / "base", home / "b.lzh");
        EXPECT_EQ(r.error(), ErrorKind::Io) << c.name;
        EXPECT_NE(r.message().find(c.name), std::string::npos) << r.message();
        EXPECT_FALSE(fs::exists(home / "b.lzh")) << c.name;
        // This removes a link itself, not what it points to, so victim stays for the next case and
        // DATA holds one planted entry at a time.
        fs::remove(at);
    }
}

TEST(Extract, ReplacesExistingFilesKeepsOthersAndLeavesNoTemporaryFiles) {
    TempHome home;
    writeFile(home / "src" / "TMV_SYS" / "DATA" / "TMV_MST.MDB", "new database");
    writeFile(home / "src" / "TMV_SYS" / "ELHB" / "HN1.TXT", "new body");
    ASSERT_TRUE(archive({home / "src" / "TMV_SYS"}, home / "src", home / "b.lzh").ok());

    const fs::path dest = home / "dest";
    // Longer than the 12 bytes of the new content: writing over it without truncation would leave
    // a tail that the comparison below finds.
    writeFile(dest / "TMV_SYS" / "DATA" / "TMV_MST.MDB", "old database, longer than the new one");
    // Read-only, so an ordinary user could not open it for writing; the extraction must still put
    // the new content in its place.
    fs::permissions(dest / "TMV_SYS" / "DATA" / "TMV_MST.MDB", fs::perms(0444), fs::perm_options::replace);
    writeFile(dest / "TMV_SYS" / "ELOG" / "ELG202401.TXT", "a log the archive does not hold");

    const Result r = extract(home / "b.lzh", dest);
    ASSERT_TRUE(r.ok()) << r.message();
    // The whole tree is compared, so a leftover under another name would fail as an extra key.
    EXPECT_EQ(readTree(dest), (std::map<std::string, std::string>{
                                  {"TMV_SYS/", "<dir>"},
                                  {"TMV_SYS/DATA/", "<dir>"},
                                  {"TMV_SYS/DATA/TMV_MST.MDB", "new database"},
                                  {"TMV_SYS/ELHB/", "<dir>"},
                                  {"TMV_SYS/ELHB/HN1.TXT", "new body"},
                                  {"TMV_SYS/ELOG/", "<dir>"},
                                  {"TMV_SYS/ELOG/ELG202401.TXT", "a log the archive does not hold"},
                              }));
}

TEST(Archive, ANameOutsideCp932FailsAndKeepsTheOlderArchive) {
    TempHome home;
    writeFile(home / "src" / "ok.txt", "fine");
    // With the folder out still missing the call must fail; the same call goes through once the
    // folder exists.
    EXPECT_EQ(archive({home / "src"}, home.path(), home / "out" / "a.lzh").error(), ErrorKind::Io)
        << "the folder of the archive does not exist";
    fs::create_directories(home / "out");
    ASSERT_TRUE(archive({home / "src"}, home.path(), home / "out" / "a.lzh").ok());
    const std::string before = readFile(home / "out" / "a.lzh");

    // The emoji has no code in CP932, and one such name fails the whole archive instead of being
    // left out of it.
    writeFile(home / "src" / "絵文字😀.txt", "emoji");
    const Result r = archive({home / "src"}, home.path(), home / "out" / "a.lzh");
    EXPECT_EQ(r.error(), ErrorKind::BadName);
    EXPECT_NE(r.message().find("😀"), std::string::npos) << r.message();
    EXPECT_EQ(readFile(home / "out" / "a.lzh"), before);
    // The one key is a.lzh; a second would be a partly written archive left behind.
    EXPECT_EQ(readTree(home / "out").size(), 1u) << "no temporary file left";
}

TEST(Archive, RefusesSourcesOutsideTheBaseFolder) {
    TempHome home;
    writeFile(home / "a" / "x.txt", "x");
    fs::create_directories(home / "b");
    // Seen from b the source would be ../a/x.txt, a path that leads out of the base, so it is
    // refused and no archive appears.
    const Result r = archive({home / "a" / "x.txt"}, home / "b", home / "c.lzh");
    EXPECT_EQ(r.error(), ErrorKind::Unsafe);
    EXPECT_FALSE(r.message().empty());
    EXPECT_FALSE(fs::exists(home / "c.lzh"));
}

} // namespace
} // namespace tmv::lzh
