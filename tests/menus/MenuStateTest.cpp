/*
 * Checks how a menu's remembered state is read from and written to a small fixed-position record,
 * using files in a temporary home. Three characters hold the item, the fourth the picture and the
 * fifth the flag. Missing or non-numeric numbers read as 0, and a write replaces only the fields
 * it is given.
 */
#include "menus/MenuState.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace tmv::test {
namespace {

namespace fs = std::filesystem;
using menus::MenuStateFile;

TEST(MenuStateFile, AMissingFileReadsAsNothingRememberedAndIsNotCreated) {
    TempHome home;
    const MenuStateFile file = MenuStateFile::forMenu(home.path(), "TMVM010");
    EXPECT_EQ(file.path(), home / "TMVM010.PRM");
    const menus::MenuStateRec rec = file.read();
    EXPECT_EQ(rec.item, 0);
    EXPECT_EQ(rec.picture, 0);
    EXPECT_EQ(rec.flag, "");
    EXPECT_FALSE(fs::exists(file.path()));
}

TEST(MenuStateFile, FieldsAreReadAsNumbers) {
    TempHome home;
    struct Case {
        const char* bytes;
        int item, picture;
        const char* flag;
    };
    // 01251 splits into 012, 5 and 1. In 0a3xy one letter makes the whole item 0, yet the flag
    // after it is still read.
    const Case cases[] = {
        {"01251", 12, 5, "1"}, {"   7 ", 0, 7, ""}, {"0a3xy", 0, 0, "y"}, {"", 0, 0, ""}, {"999", 999, 0, ""},
    };
    for (const Case& c : cases) {
        writeFile(home / "WBXLM10.PRM", c.bytes);
        const menus::MenuStateRec rec = MenuStateFile::forMenu(home.path(), "WBXLM10").read();
        EXPECT_EQ(rec.item, c.item) << c.bytes;
        EXPECT_EQ(rec.picture, c.picture) << c.bytes;
        EXPECT_EQ(rec.flag, c.flag) << c.bytes;
    }
}

TEST(MenuStateFile, WritingChangesOnlyTheFieldsGivenAndKeepsTheRest) {
    TempHome home;
    const MenuStateFile file = MenuStateFile::forMenu(home.path(), "WBXLM10");
    // The z filler and the TAIL beyond 256 bytes would reveal a write that touches other bytes or
    // cuts the file.
    std::string record(256, 'z');
    record.replace(0, 5, "0213 ");
    writeFile(file.path(), record + "TAIL");

    ASSERT_TRUE(file.write(16, 4, nullptr)); // a program start keeps the flag
    std::string expected = record;
    expected.replace(0, 5, "0164 ");
    EXPECT_EQ(readFile(file.path()), expected + "TAIL");

    ASSERT_TRUE(file.write(-1, 6, "1")); // Esc keeps the item
    expected.replace(0, 5, "01661");
    EXPECT_EQ(readFile(file.path()), expected + "TAIL");
}

TEST(MenuStateFile, AFileThatCannotBeWrittenIsReported) {
    TempHome home;
    // The folder is never created, so the file cannot be either.
    const MenuStateFile file(home / "gone" / "TMVM910.PRM");
    EXPECT_FALSE(file.write(17, -1, nullptr));
}

} // namespace
} // namespace tmv::test
