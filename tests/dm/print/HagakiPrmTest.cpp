// HAGAKI.PRM: defaults, corrections for the run, clamping of damaged values,
// the reserved bytes kept, an unwritable file reported.
#include "dm/HagakiPrm.h"
#include "tests/support/TimeFactor.h"
#include "dm/DmAddrData.h"
#include "dm/ExtDataNote.h"

#include "platform/codec/Cp932.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace tmv::dm {
namespace {

TEST(HagakiPrm, MissingOrForeignFileGivesDefaults) {
    test::TempHome home;
    const HagakiRun run{40, false, 6, 2};
    const auto d = SP_LoadHagakiPrm(home.path() / "HAGAKI.PRM", run);
    EXPECT_EQ(d.fontName, "ＭＳ 明朝");
    EXPECT_EQ(d.last, 40);
    EXPECT_EQ(d.frames, 2);
    EXPECT_FALSE(std::filesystem::exists(home.path() / "HAGAKI.PRM"));
    PostcardPrintSettings s;
    s.dash = 3;
    const std::string templ = formatHagakiRecord(s, "", kHagakiTemplateTag);
    EXPECT_EQ(parseHagakiRecord(templ, run).dash, 1); // a template's tag is not HAGAKI.PRM's
}

TEST(HagakiPrm, SaveLoadRoundTripWithCorrectionsAndReservedBytesKept) {
    test::TempHome home;
    const auto file = home.path() / "HAGAKI.PRM";
    std::string old(4096, 'x');
    std::ofstream(file, std::ios::binary) << old;
    PostcardPrintSettings s;
    s.first = 70;
    s.last = 100;
    s.hShift = 1.5f;
    s.namePt = 24;
    s.dash = 3;
    s.startRow = 5;
    s.startColumn = 2;
    s.fontName = "IPAPMincho";
    ASSERT_TRUE(SP_SaveHagakiPrm(file, s));
    const std::string rec = test::readFile(file);
    EXPECT_EQ(rec.size(), 4096u);
    EXPECT_EQ(rec.substr(22, 6), "1.5   ");
    EXPECT_EQ(rec.substr(63, 4), "24  ");
    EXPECT_EQ(rec.substr(67, 236), std::string(236, 'x'));
    EXPECT_EQ(rec.substr(431), std::string(4096 - 431, 'x'));

    const auto postcard = SP_LoadHagakiPrm(file, {40, false, 4, 2});
    EXPECT_EQ(postcard.first, 1);
    EXPECT_EQ(postcard.last, 40);
    EXPECT_EQ(postcard.dash, 3);
    EXPECT_EQ(postcard.startRow, 1); // row 5 on a sheet of 4 rows
    EXPECT_EQ(postcard.fontName, "IPAPMincho");
    EXPECT_FLOAT_EQ(postcard.hShift, 1.5f);
    EXPECT_EQ(SP_LoadHagakiPrm(file, {40, true, 6, 2}).dash, 1);
}

TEST(HagakiPrm, DamagedValuesAreClampedNeverZeroPointFonts) {
    PostcardPrintSettings s;
    std::string rec = formatHagakiRecord(s, "");
    rec.replace(59, 4, "0   ");  // address size
    rec.replace(63, 4, "99  ");  // name size
    rec.replace(22, 6, "-40   "); // shift
    rec.replace(57, 2, "7 ");    // size mode
    rec.replace(303, 128, std::string(128, ' '));
    const auto p = parseHagakiRecord(rec, {10, false, 6, 2});
    EXPECT_FLOAT_EQ(p.addrPt, 11);
    EXPECT_FLOAT_EQ(p.namePt, 32);
    EXPECT_FLOAT_EQ(p.hShift, 0);
    EXPECT_EQ(p.sizeMode, 1);
    EXPECT_EQ(p.fontName, "ＭＳ 明朝");
}

TEST(HagakiPrm, UnwritableFileIsReported) {
    test::TempHome home;
    EXPECT_FALSE(SP_SaveHagakiPrm(home.path() / "missing" / "HAGAKI.PRM", PostcardPrintSettings{}));
}

// The postcard settings, the extraction note and the address data: a link
// planted at their names is not read through (the defaults, "NG" or no data,
// as for a missing file), a FIFO is not waited on, and a save replaces the
// link without writing into what it points at.
TEST(HagakiPrm, APlantedLinkOrFifoIsNeitherFollowedNorWaitedOn) {
    test::TempHome home;
    const auto victim = home.path() / "private.txt";
    const std::string victimBytes = "1\r\n2\r\n3\r\n" + std::string(200, '9');
    const HagakiRun run{40, false, 6, 2};
    struct Row {
        const char* what;
        bool fifo;
    };
    for (const Row& row : {Row{"link", false}, Row{"FIFO", true}}) {
        SCOPED_TRACE(row.what);
        test::writeFile(victim, victimBytes);
        ::chmod(victim.c_str(), 0640);
        const auto prm = home.path() / "HAGAKI.PRM";
        const auto note = home.path() / "EXTDATA.TXT";
        const auto addr = home.path() / "ADDR.DAT";
        for (const auto& at : {prm, note, addr}) {
            std::filesystem::remove(at);
            if (row.fifo)
                ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
            else
                std::filesystem::create_symlink(victim, at);
        }
        auto done = std::async(std::launch::async, [&] {
            EXPECT_EQ(SP_LoadHagakiPrm(prm, run).fontName, "ＭＳ 明朝");
            EXPECT_EQ(SP_ReadExtDataNote(note).status, "NG");
            EXPECT_FALSE(SP_ReadDmAddrData(addr).found);
            SP_SaveHagakiPrm(prm, PostcardPrintSettings{});
        });
        if (done.wait_for(::tmv::test::scaled(std::chrono::seconds(20))) != std::future_status::ready) {
            ADD_FAILURE() << "hung";
            for (const auto& at : {prm, note, addr}) // set the reader free
                if (const int fd = ::open(at.c_str(), O_RDWR | O_NONBLOCK); fd >= 0)
                    ::close(fd);
        }
        done.wait();
        EXPECT_EQ(test::readFile(victim), victimBytes);
        struct stat st {};
        ASSERT_EQ(::stat(victim.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
}
} // namespace
} // namespace tmv::dm
