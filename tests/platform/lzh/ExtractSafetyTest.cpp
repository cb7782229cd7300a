// Archives that must not be unpacked: entries that would land outside the
// destination, and damaged archives. Nothing at all may be written for them.

#include "platform/codec/Cp932.h"
#include "platform/lzh/ArchiveWriter.h"
#include "platform/lzh/Crc16.h"
#include "platform/lzh/Lzh.h"
#include "tests/platform/lzh/LzhTestSupport.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tmv::lzh {
namespace {

using fixture::randomBytes;
using fixture::readTree;
using fixture::textLike;
using tmv::test::readFile;
using tmv::test::TempHome;
using tmv::test::writeFile;

constexpr std::uint32_t kFile = S_IFREG | 0644;
constexpr std::uint32_t kLink = S_IFLNK | 0777;

struct Crafted {
    const char* name;
    EntryHeader header;
    bool link; // a -lhd- entry whose name carries "|target"
};

TEST(ExtractSafety, RefusesEntriesThatWouldLeaveTheDestination) {
    TempHome home;
    const fs::path outside = home / "outside";
    const std::vector<Crafted> cases = {
        {"parent folder", {"..", "evil.txt", 0, kFile}, false},
        {"parent folder deeper", {"TMV_SYS/../..", "evil.txt", 0, kFile}, false},
        {"parent in the file name", {"", "../evil.txt", 0, kFile}, false},
        {"parent with backslash", {"", "..\\evil.txt", 0, kFile}, false},
        {"absolute folder", {outside.string(), "evil.txt", 0, kFile}, false},
        {"absolute file name", {"", (outside / "evil.txt").string(), 0, kFile}, false},
        {"link to an absolute path", {"TMV_SYS", "ln|" + outside.string(), 0, kLink}, true},
        {"link upwards", {"TMV_SYS", "ln|../../outside", 0, kLink}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = home / "crafted.lzh";
        {
            auto w = ArchiveWriter::create(file);
            // A harmless entry first: it must not be written either.
            w.addBytes({"TMV_SYS", "ok.txt", 0, kFile}, "harmless", Method::Lh5);
            if (c.link)
                w.addDirectory(c.header);
            else
                w.addBytes(c.header, textLike(2000, 1), Method::Lh5);
            w.finish();
        }
        const fs::path dest = home / "dest";
        fs::create_directories(dest);

        const Result checked = test(file);
        EXPECT_EQ(checked.error(), ErrorKind::Unsafe) << checked.message();
        const Result r = extract(file, dest);
        EXPECT_EQ(r.error(), ErrorKind::Unsafe) << r.message();
        EXPECT_NE(r.message().find("展開できません"), std::string::npos) << r.message();
        EXPECT_TRUE(readTree(dest).empty());
        EXPECT_FALSE(fs::exists(home / "evil.txt"));
        EXPECT_FALSE(fs::exists(outside));
    }
}

// Entries that would meet on the way (a link loop, a folder and a file of one
// name, a file below a file), names with control characters, and names that
// collide with what the destination holds: refused before anything is written.
TEST(ExtractSafety, RefusesEntriesThatCollideOrPassThroughItsOwnLinks) {
    TempHome home;
    constexpr std::uint32_t kDir = S_IFDIR | 0755;
    struct Part {
        EntryHeader header;
        bool directory; // a -lhd- entry (folders and links)
    };
    struct Case {
        const char* name;
        std::vector<Part> parts;
        const char* destFile; // a file already in the destination, or nullptr
    };
    const std::vector<Case> cases = {
        {"link loop",
         {{{"TMV_SYS", "a|b", 0, kLink}, true}, {{"TMV_SYS", "b|a", 0, kLink}, true},
          {{"TMV_SYS/a", "x.txt", 0, kFile}, false}},
         nullptr},
        {"through a link into a folder of the archive",
         {{{"TMV_SYS/real", "", 0, kDir}, true}, {{"TMV_SYS", "ln|real", 0, kLink}, true},
          {{"TMV_SYS/ln", "x.txt", 0, kFile}, false}},
         nullptr},
        {"folder then file", {{{"TMV_SYS/D", "", 0, kDir}, true}, {{"TMV_SYS", "D", 0, kFile}, false}}, nullptr},
        {"file then folder", {{{"TMV_SYS", "D", 0, kFile}, false}, {{"TMV_SYS/D", "", 0, kDir}, true}}, nullptr},
        {"file below a file", {{{"TMV_SYS", "F", 0, kFile}, false}, {{"TMV_SYS/F", "x.txt", 0, kFile}, false}},
         nullptr},
        {"line break in a name", {{{"TMV_SYS", "a\nb.txt", 0, kFile}, false}}, nullptr},
        {"escape in a folder", {{{"TMV_SYS/\x1b[2J", "x.txt", 0, kFile}, false}}, nullptr},
        {"a file of the destination where a folder goes", {{{"TMV_SYS/DATA", "x.txt", 0, kFile}, false}},
         "TMV_SYS/DATA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = home / "crafted.lzh";
        {
            auto w = ArchiveWriter::create(file);
            w.addBytes({"TMV_SYS/NEW", "ok.txt", 0, kFile}, "harmless", Method::Lh5);
            for (const Part& p : c.parts) {
                if (p.directory)
                    w.addDirectory(p.header);
                else
                    w.addBytes(p.header, "data", Method::Lh5);
            }
            w.finish();
        }
        const fs::path dest = home / "dest";
        fs::remove_all(dest);
        fs::create_directories(dest);
        if (c.destFile)
            writeFile(dest / c.destFile, "keep");
        const auto before = readTree(dest);

        const Result r = extract(file, dest);
        EXPECT_EQ(r.error(), ErrorKind::Unsafe) << r.message();
        EXPECT_NE(r.message().find("展開できません"), std::string::npos) << r.message();
        EXPECT_EQ(r.message().find("エラー番号"), std::string::npos) << r.message();
        EXPECT_EQ(readTree(dest), before);
        EXPECT_FALSE(fs::is_symlink(dest / "TMV_SYS" / "a"));
        if (!c.destFile) {
            EXPECT_NE(test(file).error(), ErrorKind::None);
        }
    }
}

// A failure that only the writing meets (here a name the file system refuses)
// takes back everything the extraction made: folders, files, links.
TEST(ExtractSafety, AFailureHalfWayLeavesNothingBehind) {
    TempHome home;
    const fs::path file = home / "late.lzh";
    {
        auto w = ArchiveWriter::create(file);
        w.addBytes({"TMV_SYS/DATA", "a.txt", 0, kFile}, "first", Method::Lh5);
        w.addDirectory({"TMV_SYS", "ln|DATA", 0, kLink});
        w.addBytes({"TMV_SYS/NEW/DEEP", "b.txt", 0, kFile}, "second", Method::Lh5);
        w.addBytes({"TMV_SYS/NEW", std::string(300, 'x'), 0, kFile}, "too long", Method::Lh5);
        w.finish();
    }
    const fs::path dest = home / "dest";
    writeFile(dest / "TMV_SYS" / "DATA" / "a.txt", "old");
    const Result r = extract(file, dest);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(readTree(dest), (std::map<std::string, std::string>{
                                  {"TMV_SYS/", "<dir>"}, {"TMV_SYS/DATA/", "<dir>"}, {"TMV_SYS/DATA/a.txt", "old"}}));
    EXPECT_FALSE(fs::is_symlink(dest / "TMV_SYS" / "ln"));

    // Into a destination that does not exist yet: its folders go too.
    EXPECT_FALSE(extract(file, home / "new" / "deeper" / "dest").ok());
    EXPECT_FALSE(fs::exists(home / "new"));
}

// The temporary files of an interrupted archive or extraction are removed at
// the owner's next start, once nobody holds them; a file being written and
// other files stay.
TEST(ExtractSafety, StaleTemporariesAreRemovedOthersStay) {
    TempHome home;
    const fs::path folder = home / "TMV_BACKUP";
    const std::string stale = ".TMV_BACKUP.LZH.0123456789abcdef.tmp";
    const std::string busy = ".TMV_MST.MDB.fedcba9876543210.tmp";
    writeFile(folder / stale, "half an archive");
    writeFile(folder / busy, "being written");
    writeFile(folder / "TMV_BACKUP.LZH", "a finished archive");
    writeFile(folder / ".profile.tmp", "not ours");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    for (const char* name : {stale.c_str(), busy.c_str(), "TMV_BACKUP.LZH", ".profile.tmp"})
        fs::last_write_time(folder / name, old);
    const int writer = ::open((folder / busy).c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);

    EXPECT_EQ(removeStaleTemporaries(folder), 1u);
    EXPECT_FALSE(fs::exists(folder / stale));
    EXPECT_TRUE(fs::exists(folder / busy));
    EXPECT_TRUE(fs::exists(folder / "TMV_BACKUP.LZH"));
    EXPECT_TRUE(fs::exists(folder / ".profile.tmp"));
    ::close(writer);
    // A temporary that was written to a moment ago is left alone.
    writeFile(folder / stale, "fresh");
    EXPECT_EQ(removeStaleTemporaries(folder), 1u); // the busy one, now free
    EXPECT_TRUE(fs::exists(folder / stale));
}

TEST(ExtractSafety, AcceptsALinkThatStaysInside) {
    TempHome home;
    const fs::path file = home / "link.lzh";
    {
        auto w = ArchiveWriter::create(file);
        w.addBytes({"TMV_SYS/DATA", "a.txt", 0, kFile}, "data", Method::Lh5);
        w.addDirectory({"TMV_SYS", "current|DATA/a.txt", 0, kLink});
        w.finish();
    }
    const Result r = extract(file, home / "dest");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(fs::read_symlink(home / "dest/TMV_SYS/current"), fs::path("DATA/a.txt"));
    EXPECT_EQ(readFile(home / "dest/TMV_SYS/current"), "data");
}

// An archive of one stored file under a level-0 header, the form of old
// MS-DOS tools (folders separated by '\\', names in CP932).
std::string levelZeroArchive(const std::string& name, const std::string& data) {
    std::string h;
    h += "-lh0-";
    for (std::size_t size : {data.size(), data.size()})
        for (int i = 0; i < 4; ++i)
            h.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
    h += std::string(4, '\0'); // MS-DOS time
    h += '\x20';               // attribute
    h += '\0';                 // level 0
    h += static_cast<char>(name.size());
    h += name;
    const std::uint16_t crc = crc16(0, data.data(), data.size());
    h += static_cast<char>(crc & 0xFF);
    h += static_cast<char>(crc >> 8);
    unsigned sum = 0;
    for (unsigned char c : h)
        sum += c;
    return std::string(1, static_cast<char>(h.size())) + static_cast<char>(sum & 0xFF) + h + data + '\0';
}

TEST(ExtractSafety, ChecksTheNamesOfOlderHeadersToo) {
    TempHome home;
    writeFile(home / "old.lzh", levelZeroArchive("..\\evil.txt", "x"));
    EXPECT_EQ(extract(home / "old.lzh", home / "dest").error(), ErrorKind::Unsafe);
    EXPECT_FALSE(fs::exists(home / "evil.txt"));

    writeFile(home / "old.lzh", levelZeroArchive(codec::toCp932("DATA\\表示.TXT"), "old tool"));
    const Result r = extract(home / "old.lzh", home / "dest");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(readFile(home / "dest/DATA/表示.TXT"), "old tool");
}

// An archive of three files; answers its bytes and where each part begins.
struct Sample {
    std::string bytes;
    std::size_t secondHeader = 0; // start of the second entry's header
    std::size_t secondData = 0;   // start of its compressed data
};

Sample makeSample(const fs::path& file) {
    auto w = ArchiveWriter::create(file);
    w.addBytes({"TMV_SYS", "first.txt", 0, kFile}, textLike(3000, 1), Method::Lh7);
    w.addBytes({"TMV_SYS/DATA", "TMV_MST.MDB", 0, kFile}, textLike(200000, 2), Method::Lh7);
    w.addBytes({"TMV_SYS", "last.bin", 0, kFile}, randomBytes(1000, 3), Method::Lh7);
    w.finish();
    Sample s;
    s.bytes = readFile(file);
    // Level-2 headers start with their total size; the packed size is at offset 7.
    auto u16 = [&](std::size_t at) {
        return static_cast<unsigned char>(s.bytes[at]) | static_cast<unsigned char>(s.bytes[at + 1]) << 8;
    };
    auto u32 = [&](std::size_t at) {
        return static_cast<std::size_t>(u16(at)) | static_cast<std::size_t>(u16(at + 2)) << 16;
    };
    s.secondHeader = u16(0) + u32(7);
    s.secondData = s.secondHeader + u16(s.secondHeader);
    return s;
}

TEST(ExtractSafety, CutShortOrCorruptedArchivesFailAndWriteNothing) {
    TempHome home;
    const Sample sample = makeSample(home / "sample.lzh");
    ASSERT_TRUE(test(home / "sample.lzh").ok());

    struct Case {
        const char* name;
        std::string bytes;
    };
    auto cut = [&](std::size_t size) { return sample.bytes.substr(0, size); };
    auto flip = [&](std::size_t at) {
        std::string b = sample.bytes;
        b[at] = static_cast<char>(b[at] ^ 0x20);
        return b;
    };
    const std::vector<Case> cases = {
        {"empty file", ""},
        {"cut inside the first header", cut(15)},
        {"cut inside the second header", cut(sample.secondHeader + 30)},
        {"cut inside compressed data", cut(sample.secondData + 500)},
        {"cut one byte before the end mark", cut(sample.bytes.size() - 2)},
        {"byte changed in compressed data", flip(sample.secondData + 800)},
        {"byte changed in a stored name", flip(sample.secondHeader + 30)},
        {"byte changed in a packed size", flip(sample.secondHeader + 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = home / "damaged.lzh";
        writeFile(file, c.bytes);
        const fs::path dest = home / "dest";
        writeFile(dest / "TMV_SYS" / "first.txt", "kept as it was");

        const Result checked = test(file);
        EXPECT_EQ(checked.error(), ErrorKind::Damaged) << checked.message();
        // Checked whole before writing, or checked while writing (one pass).
        for (const bool checkFirst : {true, false}) {
            SCOPED_TRACE(checkFirst ? "checked first" : "checked while written");
            ExtractOptions options;
            options.checkFirst = checkFirst;
            const Result r = extract(file, dest, options);
            EXPECT_EQ(r.error(), ErrorKind::Damaged) << r.message();
            EXPECT_NE(r.message().find("damaged.lzh"), std::string::npos) << r.message();
            EXPECT_EQ(readTree(dest), (std::map<std::string, std::string>{
                                          {"TMV_SYS/", "<dir>"}, {"TMV_SYS/first.txt", "kept as it was"}}));
            // Nothing of a one-pass extraction is left in a fresh folder either.
            EXPECT_FALSE(extract(file, home / "fresh", options).ok());
            EXPECT_FALSE(fs::exists(home / "fresh"));
        }
        fs::remove_all(dest);
    }

    // Without its end mark the archive is still whole, as the LZH tools take it.
    writeFile(home / "no-end-mark.lzh", cut(sample.bytes.size() - 1));
    EXPECT_TRUE(test(home / "no-end-mark.lzh").ok());
    // An empty file lists as no archive at all.
    writeFile(home / "empty.lzh", "");
    EXPECT_EQ(list(home / "empty.lzh").result.error(), ErrorKind::Damaged);
    // A listing of a cut archive shows what was read and says it is damaged.
    writeFile(home / "cut.lzh", cut(sample.secondData + 500));
    const Listing listing = list(home / "cut.lzh");
    EXPECT_EQ(listing.result.error(), ErrorKind::Damaged);
    ASSERT_FALSE(listing.entries.empty());
    EXPECT_EQ(listing.entries.front().path, "TMV_SYS/first.txt");
}

TEST(ExtractSafety, AMissingArchiveIsAnError) {
    TempHome home;
    const Result r = extract(home / "none.lzh", home / "dest");
    EXPECT_EQ(r.error(), ErrorKind::Io);
    EXPECT_NE(r.message().find("none.lzh"), std::string::npos);
    EXPECT_FALSE(fs::exists(home / "dest"));
}

// A link or a FIFO already standing below the destination, where the archive
// needs a folder, is refused by name: nothing is written through it, whoever
// owns it, and nothing waits on the FIFO.
TEST(ExtractSafety, APlantedLinkOrFifoOnTheWayIsRefusedByName) {
    TempHome home;
    const fs::path file = home / "plain.lzh";
    {
        auto w = ArchiveWriter::create(file);
        w.addBytes({"TMV_SYS/DATA", "a.txt", 0, kFile}, "archived", Method::Lh5);
        w.finish();
    }
    const fs::path victim = home / "victim";
    struct Plant {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Plant> plants = {
        {"link to a folder", [&](const fs::path& at) { fs::create_directory_symlink(victim, at); }},
        {"link to a missing folder", [&](const fs::path& at) { fs::create_directory_symlink(victim / "new", at); }},
        {"FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0660), 0); }},
    };
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.what);
        const fs::path dest = home / "dest";
        fs::remove_all(dest);
        fs::remove_all(victim);
        writeFile(victim / "a.txt", "mine");
        ASSERT_EQ(::chmod(victim.c_str(), 0700), 0);
        fs::create_directories(dest / "TMV_SYS");
        plant.make(dest / "TMV_SYS" / "DATA");
        const Result r = extract(file, dest);
        EXPECT_FALSE(r.ok());
        EXPECT_NE(r.message().find((dest / "TMV_SYS" / "DATA").string()), std::string::npos) << r.message();
        EXPECT_EQ(readTree(victim), (std::map<std::string, std::string>{{"a.txt", "mine"}}));
        struct stat st {};
        ASSERT_EQ(::stat(victim.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
}

} // namespace
} // namespace tmv::lzh
