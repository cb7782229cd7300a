// Small files packed ahead of the archive writer on other threads: the same
// archive bytes as when the writer compresses them itself, handed out in
// order, a file that cannot be read failing at its own turn.

#include "platform/lzh/PackAhead.h"
#include "platform/lzh/ArchiveWriter.h"
#include "platform/lzh/LzhError.h"
#include "tests/platform/lzh/LzhTestSupport.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>

namespace fs = std::filesystem;

namespace tmv::lzh {
namespace {

using fixture::randomBytes;
using fixture::textLike;
using tmv::test::TempHome;

TEST(PackAhead, AddPackedWritesTheSameArchiveAsAddFile) {
    TempHome home;
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"empty.dat", ""},
        {"one.txt", "A"},
        {"noise.bin", randomBytes(300000, 1)}, // stored: it does not shrink
        {"text.txt", textLike(200000, 2)},
        {"largest.txt", textLike(PackAhead::kLargestFile, 3)},
        {"mixed.txt", textLike(700000, 4) + randomBytes(5000, 5)},
    };
    for (const auto& f : files)
        test::writeFile(home / "src" / f.name, f.bytes);

    for (const Method method : {Method::Lh5, Method::Lh7}) {
        SCOPED_TRACE(methodId(method));
        const fs::path direct = home / "direct.lzh";
        const fs::path ahead = home / "ahead.lzh";
        {
            ArchiveWriter a = ArchiveWriter::create(direct);
            ArchiveWriter b = ArchiveWriter::create(ahead);
            FilePacker packer(method);
            for (const auto& f : files) {
                EntryHeader h;
                h.directory = "src";
                h.name = f.name;
                h.mtime = 1700000000;
                h.unixMode = 0100644;
                a.addFile(h, home / "src" / f.name, method);
                b.addPacked(h, packer.pack(home / "src" / f.name));
            }
            a.finish();
            b.finish();
        }
        EXPECT_TRUE(test::readFile(direct) == test::readFile(ahead));
        const auto tested = fixture::runTool({"lha", "t", ahead.string()}, home.path());
        EXPECT_EQ(tested.status, 0) << tested.output;
    }
}

TEST(PackAhead, HandsOutTheFilesInOrderAndAFailureAtItsOwnTurn) {
    TempHome home;
    std::vector<fs::path> paths;
    for (std::uint32_t i = 0; i < 30; ++i) {
        paths.push_back(home / ("f" + std::to_string(i) + ".txt"));
        if (i != 17) // this one is gone by the time it is packed
            test::writeFile(paths.back(), textLike(1000 + 3000 * i, i));
    }
    FilePacker reference(Method::Lh7);
    PackAhead ahead(paths, Method::Lh7, 4);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(i);
        if (i == 17) {
            try {
                ahead.take();
                ADD_FAILURE() << "a missing file was packed";
            } catch (const LzhError& e) {
                EXPECT_EQ(e.kind(), ErrorKind::Io);
                EXPECT_NE(std::string(e.what()).find("f17.txt"), std::string::npos) << e.what();
            }
            continue;
        }
        const PackedFile got = ahead.take();
        const PackedFile want = reference.pack(paths[i]);
        EXPECT_EQ(got.method, Method::Lh7);
        EXPECT_EQ(got.original, want.original);
        EXPECT_EQ(got.crc, want.crc);
        EXPECT_TRUE(got.data == want.data);
    }

    // Left before all are taken (the writer failed on another file): the
    // workers stop without waiting for the writer.
    PackAhead abandoned(paths, Method::Lh7, 2);
    EXPECT_EQ(abandoned.take().original, 1000u);
}

} // namespace
} // namespace tmv::lzh
