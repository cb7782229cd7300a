/*
 * Checks readClassGroups against files written into a temporary home folder: complete lists, lists
 * that stop early, paths that are no plain list file, and a list longer than the array. The line
 * helper builds the text, each test converts it with toCp932 before writing, and the names are
 * compared after reading. The array of groups belongs to the caller, so a test can preset entries
 * and then see which ones the reader leaves alone.
 */
#include "extraction/ClassGroups.h"

#include "extraction/ExtractError.h"
#include "platform/codec/Cp932.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace tmv::extraction {
namespace {

// One line as the classification maintenance writes it: every field quoted
// and followed by a comma.
std::string line(const std::string& number, const std::string& name, const std::vector<std::string>& items) {
    // A line has 42 fields whatever items holds: number, name and 20 pairs of code and name, where
    // an item not given gets an empty name.
    std::string s = "\"" + number + "\",\"" + name + "\",";
    for (int i = 1; i <= 20; ++i) {
        const std::string code = (i < 10 ? "0" : "") + std::to_string(i);
        s += "\"" + code + "\",\"" + (i <= static_cast<int>(items.size()) ? items[i - 1] : "") + "\",";
    }
    return s + "\r\n";
}

TEST(ClassGroupsTest, ReadsTheLinesOfTheMaintenanceProgram) {
    tmv::test::TempHome home;
    const auto file = home / "S3BUNRU.DAT";
    std::string text = line("01", "職業", {"会社員", "管理職", "会社経営", "公務員", "自営業"}) +
                       line("02", " 興味 ", {" 釣り", "", "車"}) + line("03", "空", {}) +
                       line("04", "地域", {"\xE3\x80\x80北区"});
    // Groups 5 to 8 have neither a name nor items, but their numbers are still read, as groups[7]
    // shows below.
    for (int g = 5; g <= 8; ++g)
        text += line("0" + std::to_string(g), "", {});
    tmv::test::writeFile(file, codec::toCp932(text));

    std::array<ClassGroupRec, 8> groups;
    ASSERT_TRUE(readClassGroups(file, groups));
    EXPECT_EQ(groups[0].number, "01");
    EXPECT_EQ(groups[0].name, "職業");
    EXPECT_EQ(groups[0].itemCount, 5);
    EXPECT_EQ(groups[0].codes[4], "05");
    EXPECT_EQ(groups[0].names[4], "自営業");
    EXPECT_EQ(groups[0].codes[19], "20");
    EXPECT_EQ(groups[1].name, "興味"); // half-width blanks trimmed
    EXPECT_EQ(groups[1].names[0], "釣り");
    EXPECT_EQ(groups[1].names[1], ""); // item 2 without a name
    // The count is the position of the last named item, not the number of names: items 1 and 3 are
    // named, so it is 3.
    EXPECT_EQ(groups[1].itemCount, 3);
    EXPECT_EQ(groups[2].itemCount, 20);                // no item named
    EXPECT_EQ(groups[3].names[0], "\xE3\x80\x80北区"); // a full-width blank stays
    EXPECT_EQ(groups[7].number, "08");
}

TEST(ClassGroupsTest, ShortFilesFillOnlyTheirLinesAndMissingFilesNothing) {
    tmv::test::TempHome home;
    const auto file = home / "S3BUNRU.DAT";
    std::array<ClassGroupRec, 8> groups;
    // Preset values show that a missing file leaves the array untouched.
    groups[2].name = "前の分類";
    groups[2].itemCount = 4;
    EXPECT_FALSE(readClassGroups(file, groups));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(groups[2].name, "前の分類");

    // Two lines, the second cut after its name.
    tmv::test::writeFile(file, codec::toCp932(line("01", "職業", {"会社員"}) + "\"02\",\"興味\","));
    // A line that stops after a finished field is accepted: the name is taken, the codes stay
    // empty and the count is 20, as for a group without named items.
    ASSERT_TRUE(readClassGroups(file, groups));
    EXPECT_EQ(groups[0].names[0], "会社員");
    EXPECT_EQ(groups[1].name, "興味");
    EXPECT_EQ(groups[1].codes[0], "");
    EXPECT_EQ(groups[1].itemCount, 20);
    EXPECT_EQ(groups[2].name, "前の分類");
    EXPECT_EQ(groups[2].itemCount, 4);
}

// A file that is no classification list (a folder, a link, a FIFO) or one cut
// inside a line is named to the user, never taken for an empty list.
TEST(ClassGroupsTest, AFileThatIsNoListOrIsCutShortIsNamed) {
    tmv::test::TempHome home;
    const auto file = home / "S3BUNRU.DAT";
    tmv::test::writeFile(home / "other.txt", codec::toCp932(line("01", "他", {})));
    const std::string cut = codec::toCp932(line("01", "職業", {"会社員"}) + "\"02\",\"興");
    const std::function<void()> damages[] = {
        [&] { std::filesystem::create_directories(file); },
        [&] { std::filesystem::create_symlink(home / "other.txt", file); },
        [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
        [&] { tmv::test::writeFile(file, cut); }, // cut inside a field
    };
    for (const auto& damage : damages) {
        // Clears what the previous round left, be it folder, link or FIFO; for the link this
        // removes only the link, not other.txt.
        std::filesystem::remove_all(file);
        damage();
        std::array<ClassGroupRec, 8> groups;
        try {
            readClassGroups(file, groups);
            ADD_FAILURE() << "read without a word";
        } catch (const ExtractError& e) {
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
        }
    }
}

TEST(ClassGroupsTest, ExtraLinesBeyondTheArrayAreLeft) {
    tmv::test::TempHome home;
    const auto file = home / "S3BUNRU.DAT";
    std::string text;
    for (int g = 1; g <= 10; ++g)
        text += line((g < 10 ? "0" : "") + std::to_string(g), "分類" + std::to_string(g), {"a"});
    tmv::test::writeFile(file, codec::toCp932(text));
    std::array<ClassGroupRec, 4> groups;
    ASSERT_TRUE(readClassGroups(file, groups));
    EXPECT_EQ(groups[3].name, "分類4");
}

} // namespace
} // namespace tmv::extraction
