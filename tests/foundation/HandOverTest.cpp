// The hand-over record between a program and the print or Excel program it
// starts.
#include "foundation/HandOver.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace tmv::foundation {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// Builds one slot as the file holds it: a two-byte length, low byte first, then the text.
// "TMVP010" starts with 07 00. The argument must already be in CP932, as nothing is converted here
// and the length counts bytes.
std::string slotBytes(const std::string& cp932) {
    std::string b;
    b += static_cast<char>(cp932.size() & 0xFF);
    b += static_cast<char>(cp932.size() >> 8);
    return b + cp932;
}

// Each test gets its own empty home. The path is built from the home, so the home must be declared
// first.
class HandOverTest : public testing::Test {
protected:
    test::TempHome home_;
    fs::path file_ = home_ / "Fctykn1.SYS";
};

// An empty slot is just its two-byte zero length, so 25 slots make 50 bytes and the 35 of the
// extended record make 70.
TEST_F(HandOverTest, EmptyRecordsAreZeroCountsOnly) {
    HandOverRec common;
    ASSERT_EQ(writeHandOverFile(file_, common.slot), HandOverIo::Ok);
    EXPECT_EQ(readFile(file_), std::string(50, '\0'));
    HandOverRecExt ext;
    ASSERT_EQ(writeHandOverFile(file_, ext.slot), HandOverIo::Ok);
    EXPECT_EQ(readFile(file_), std::string(70, '\0'));
}

// The expected bytes are put together without the writer, so a mistake shared by writer and reader
// cannot pass as a clean round trip.
TEST_F(HandOverTest, SlotsAreByteCountsAndCp932Text) {
    HandOverRec rec;
    rec.slot[0] = "TMVP010";
    rec.slot[1] = "SCR";
    rec.slot[2] = "OUT";
    rec.slot[3] = "TEST.TXT";
    rec.slot[4] = "顧客一覧";
    rec.slot[24] = "ｶﾅ";
    ASSERT_EQ(writeHandOverFile(file_, rec.slot), HandOverIo::Ok);
    std::string expected = slotBytes("TMVP010") + slotBytes("SCR") + slotBytes("OUT") +
                           slotBytes("TEST.TXT") +
                           slotBytes("\x8C\xDA\x8B\x71\x88\xEA\x97\x97"); // 8 bytes for 4 characters
    for (int i = 5; i < 24; ++i)
        expected += std::string(2, '\0');
    expected += slotBytes("\xB6\xC5"); // half-width kana: one byte each
    EXPECT_EQ(readFile(file_), expected);

    HandOverRec back;
    ASSERT_EQ(readHandOverFile(file_, back.slot), HandOverIo::Ok);
    EXPECT_EQ(back.slot, rec.slot);
}

TEST_F(HandOverTest, ReaderTakesAPrefixOfTheSlots) {
    HandOverRec rec;
    for (std::size_t i = 0; i < rec.slot.size(); ++i)
        rec.slot[i] = "s" + std::to_string(i);
    ASSERT_EQ(writeHandOverFile(file_, rec.slot), HandOverIo::Ok);

    // A print program reads 23 slots: 23 and 24 stay empty.
    Sys().paths = buildDataPaths(home_.path().string() + "/", "/s/");
    HandOverRec printSide;
    // Old text past the requested count must be cleared, not kept.
    printSide.slot[23] = "old";
    ASSERT_EQ(SP_ReadHandOver(printSide, 23), "OK");
    EXPECT_EQ(printSide.slot[22], "s22");
    EXPECT_EQ(printSide.slot[23], "");
    EXPECT_EQ(printSide.slot[24], "");
    // The paths are shared by the whole process, so they are put back for the tests that follow.
    Sys() = SysState{};

    // A record shorter than the reader's form: the missing slots are empty.
    HandOverRecExt ext;
    // Filled first, so that an empty slot after reading shows the reader emptied it: the file
    // holds 25 slots and this record 35.
    ext.slot.fill("x");
    ASSERT_EQ(readHandOverFile(file_, ext.slot), HandOverIo::Ok);
    EXPECT_EQ(ext.slot[24], "s24");
    EXPECT_EQ(ext.slot[25], "");
    EXPECT_EQ(ext.group(10), "");
}

// The normal record loses slots 0 to 16 and keeps 17 to 24; the extended one keeps slot 21 alone,
// so the value set through group(1) goes too.
TEST_F(HandOverTest, ClearsKeepTheSlotsTheCallerSetsEachTime) {
    HandOverRec rec;
    rec.slot.fill("v");
    SP_ClearHandOver(rec);
    for (std::size_t i = 0; i < rec.slot.size(); ++i)
        EXPECT_EQ(rec.slot[i], i <= 16 ? "" : "v") << i;

    HandOverRecExt ext;
    ext.slot.fill("v");
    ext.group(1) = "g1";
    SP_ClearFctykn1Ext(ext);
    for (std::size_t i = 0; i < ext.slot.size(); ++i)
        EXPECT_EQ(ext.slot[i], i == 21 ? "v" : "") << i;
}

// The record may take 4096 bytes, of which 25 lengths use 50 and leave 4046 for text. One byte
// more is refused, as is a character without a CP932 form, and in both cases the old file stays
// whole.
TEST_F(HandOverTest, RecordsThatCannotBeWrittenLeaveTheFileAsItWas) {
    writeFile(file_, "previous");
    HandOverRec tooLong;
    tooLong.slot[5] = std::string(4096 - 50 + 1, 'a'); // one byte past the record
    EXPECT_EQ(writeHandOverFile(file_, tooLong.slot), HandOverIo::TooLong);
    HandOverRec notCp932;
    notCp932.slot[4] = "顧客😀";
    EXPECT_EQ(writeHandOverFile(file_, notCp932.slot), HandOverIo::NotRepresentable);
    EXPECT_EQ(readFile(file_), "previous");

    HandOverRec fits;
    fits.slot[5] = std::string(4096 - 50, 'a'); // exactly the record length
    EXPECT_EQ(writeHandOverFile(file_, fits.slot), HandOverIo::Ok);
    EXPECT_EQ(fs::file_size(file_), 4096u);
}

// A missing file is no error: it reads as empty slots and is not created.
TEST_F(HandOverTest, MissingAndDamagedFiles) {
    HandOverRec rec;
    rec.slot[0] = "x";
    EXPECT_EQ(readHandOverFile(file_, rec.slot), HandOverIo::Ok);
    EXPECT_EQ(rec.slot[0], "");
    EXPECT_FALSE(fs::exists(file_));

    // The second slot announces 0x20 = 32 bytes but only 5 follow. The file counts as damaged, yet
    // the slot read before that point keeps its text.
    writeFile(file_, slotBytes("TMVP010") + std::string("\x20\x00", 2) + "short");
    EXPECT_EQ(readHandOverFile(file_, rec.slot), HandOverIo::Damaged);
    EXPECT_EQ(rec.slot[0], "TMVP010");
}

} // namespace
} // namespace tmv::foundation
