// The marker, the return table and the folder test, on real files.
#include "foundation/Chaining.h"
#include "platform/records/FixedRecord.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace tmv::foundation {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// Bytes of a return table with the given slots (1-based) in use; the other
// slots hold `free` bytes.
std::string tableBytes(const std::vector<std::tuple<int, std::string, std::string, std::string>>& slots,
                       char free) {
    // The 256 slots are held as three arrays, one after the other: states of 3 bytes from 0,
    // return programs of 8 bytes from 768 (256 * 3) and programs of 8 bytes from 2816 (768 + 256 *
    // 8), 4864 bytes in all. Slot 3, for example, has its state at byte 6, its return program at
    // 784 and its program at 2832.
    std::string bytes(4864, free);
    for (const auto& [k, state, returnTo, program] : slots) {
        // Fills with blanks or cuts to the exact width, so that replace never changes the length
        // and the later offsets stay right.
        auto pad = [](std::string s, std::size_t w) {
            s.resize(w, ' ');
            return s;
        };
        bytes.replace(3 * (k - 1), 3, pad(state, 3));
        bytes.replace(768 + 8 * (k - 1), 8, pad(returnTo, 8));
        bytes.replace(2816 + 8 * (k - 1), 8, pad(program, 8));
    }
    return bytes;
}

class ReturnTableTest : public testing::Test {
protected:
    test::TempHome home_;
    // Built from home_, which therefore has to be declared first.
    fs::path file_ = home_ / "MODORI.DAT";
};

TEST_F(ReturnTableTest, FirstEntryOfANewFileByteForByte) {
    // The program to return to comes before the program being started; swapping the two would
    // enter the caller under its own callee.
    ASSERT_EQ(writeModori(file_, "TMVM910", "TMVS700"), ModoriWrite::Written);
    // A new file's slots are zero bytes, which count as free.
    EXPECT_EQ(readFile(file_), tableBytes({{1, "YUK", "TMVM910", "TMVS700"}}, '\0'));
}

// resetModori fills the table with blanks, which count as free just as zero bytes do. TMVS700
// takes slot 3 and keeps it when entered again; only its return program changes, from TMVM910 to
// TMVM010.
TEST_F(ReturnTableTest, EntriesFillFromSlotOneAndAProgramKeepsItsSlot) {
    ASSERT_TRUE(resetModori(file_));
    EXPECT_EQ(readFile(file_), std::string(4864, ' '));
    ASSERT_EQ(writeModori(file_, "TMVM000", "TMVM010"), ModoriWrite::Written);
    ASSERT_EQ(writeModori(file_, "TMVM010", "TMVM910"), ModoriWrite::Written);
    ASSERT_EQ(writeModori(file_, "TMVM910", "TMVS700"), ModoriWrite::Written);
    ASSERT_EQ(writeModori(file_, "TMVS700", "TMVR010"), ModoriWrite::Written);
    // Started again by another caller: the same slot, nothing else changes.
    ASSERT_EQ(writeModori(file_, "TMVM010", "TMVS700"), ModoriWrite::Written);
    EXPECT_EQ(readFile(file_), tableBytes({{1, "YUK", "TMVM000", "TMVM010"},
                                           {2, "YUK", "TMVM010", "TMVM910"},
                                           {3, "YUK", "TMVM010", "TMVS700"},
                                           {4, "YUK", "TMVS700", "TMVR010"}},
                                          ' '));
}

// The code is brought to 8 characters before it is compared, and the state is ignored. TMVP410PXYZ
// is cut to TMVP410P and matches slot 2, TMVS700 gains a blank and matches slot 3 before slot 4,
// while TMVS70 with two blanks matches nothing.
TEST_F(ReturnTableTest, LookUpByEightCharacterKey) {
    // Slot 1 not in use but holding TMVL020: found all the same; the lower of
    // two slots of the same program wins.
    writeFile(file_, tableBytes({{1, "   ", "TMVM010", "TMVL020"},
                                 {2, "YUK", "TMVP010", "TMVP410P"},
                                 {3, "YUK", "TMVM910", "TMVS700"},
                                 {4, "YUK", "TMVM000", "TMVS700"}},
                                ' '));
    struct Case {
        std::string code;
        ModoriStatus status;
        std::string returnTo;
    };
    const Case cases[] = {
        {"TMVL020", ModoriStatus::Found, "TMVM010"},     {"TMVP410P", ModoriStatus::Found, "TMVP010"},
        {"TMVP410PXYZ", ModoriStatus::Found, "TMVP010"}, // compared on its first 8
        {"TMVS700", ModoriStatus::Found, "TMVM910"},     {"TMVS700 ", ModoriStatus::Found, "TMVM910"},
        {"tmvs700", ModoriStatus::NotFound, ""}, // case counts
        {"TMVS70", ModoriStatus::NotFound, ""},          {"TMVA010", ModoriStatus::NotFound, ""},
    };
    for (const auto& c : cases) {
        auto lookup = readModori(file_, c.code);
        EXPECT_EQ(lookup.status, c.status) << c.code;
        EXPECT_EQ(lookup.returnTo, c.returnTo) << c.code;
    }
}

// A table that is not there and one without the program are told apart: no file gives Missing, and
// a file of 0 bytes gives NotFound.
TEST_F(ReturnTableTest, ReadingAMissingTableCreatesNothing) {
    auto lookup = readModori(file_, "TMVS100");
    EXPECT_EQ(lookup.status, ModoriStatus::Missing);
    EXPECT_EQ(lookup.returnTo, "");
    EXPECT_FALSE(fs::exists(file_));
    writeFile(file_, "");
    EXPECT_EQ(readModori(file_, "TMVS100").status, ModoriStatus::NotFound);
}

TEST_F(ReturnTableTest, FullTableRefusesANewProgramAndStaysAsItWas) {
    ASSERT_TRUE(resetModori(file_));
    for (int k = 0; k < 256; ++k) {
        char code[9];
        // Three letters and five digits use the full 8 characters, and the ninth byte takes the
        // closing zero. PRG00000 to PRG00255 fill all 256 slots.
        std::snprintf(code, sizeof code, "PRG%05d", k);
        ASSERT_EQ(writeModori(file_, "TMVM010", code), ModoriWrite::Written) << code;
    }
    const std::string before = readFile(file_);
    EXPECT_EQ(writeModori(file_, "TMVM010", "TMVS100"), ModoriWrite::Full);
    EXPECT_EQ(readFile(file_), before);
    // A program that has a slot can still be entered again.
    EXPECT_EQ(writeModori(file_, "TMVM910", "PRG00100"), ModoriWrite::Written);
    EXPECT_EQ(readModori(file_, "PRG00100").returnTo, "TMVM910");
}

TEST_F(ReturnTableTest, WriteFailsWithoutTheLocalFolder) {
    std::string error;
    EXPECT_EQ(writeModori(home_ / "gone" / "MODORI.DAT", "TMVM010", "TMVS100", &error), ModoriWrite::Failed);
    EXPECT_FALSE(error.empty());
}

TEST(MenuMarker, WrittenAsOneLineAndDeleted) {
    test::TempHome home;
    // The path ends with a slash because the file name is appended to it directly.
    const std::string local = (home / "LOCAL/").string();
    fs::create_directory(local);
    ASSERT_TRUE(writeMenuDat(local, "TMVM010"));
    EXPECT_EQ(readFile(local + "MENU.DAT"), "TMVM010\r\n");
    ASSERT_TRUE(writeMenuDat(local, "TMVM910")); // replaced, not appended
    EXPECT_EQ(readFile(local + "MENU.DAT"), "TMVM910\r\n");
    EXPECT_FALSE(writeMenuDat((home / "gone/").string(), "TMVM010"));
    EXPECT_FALSE(writeMenuDat("", "TMVM010"));

    // SP_KillMenuDat takes no folder and finds the marker through the shared Sys() paths, so these
    // must point at the test's folder first.
    Sys().paths = buildDataPaths(local, "/s/");
    SP_KillMenuDat();
    EXPECT_FALSE(fs::exists(local + "MENU.DAT"));
    SP_KillMenuDat(); // no such file: nothing happens
    // Sys() is shared by the process; without this, later tests would still see the paths of this
    // test's folder.
    Sys() = SysState{};
}

// CHK asks only whether the path exists, so a plain file passes too, and it creates nothing. GEN
// creates the last folder of the path; a missing parent makes it throw and is not created.
TEST(EnsureFolder, CheckOrCreateOneLevel) {
    test::TempHome home;
    writeFile(home / "file.txt", "x");
    EXPECT_EQ(SP_EnsureFolder("CHK", home.path()), "OK");
    EXPECT_EQ(SP_EnsureFolder("CHK", home / "file.txt"), "OK");
    EXPECT_EQ(SP_EnsureFolder("CHK", home / "new"), "NG");
    EXPECT_FALSE(fs::exists(home / "new"));
    EXPECT_EQ(SP_EnsureFolder("GEN", home / "new"), "OK");
    EXPECT_TRUE(fs::is_directory(home / "new"));
    EXPECT_THROW(SP_EnsureFolder("GEN", home / "a" / "b"), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(home / "a"));
}

} // namespace
} // namespace tmv::foundation
