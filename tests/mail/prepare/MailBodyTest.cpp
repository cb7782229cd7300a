// Body files read back and written as bytes: CP932, CR LF after every line.
#include "mail/prepare/MailBody.h"

#include "platform/codec/Cp932.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tmv::mail {
namespace {

namespace fs = std::filesystem;

// Feeds body files to readMailBody and SP_WriteMailBody in a temporary home that each test gets
// anew, with the folder SYS/ELHB made first. The read helper hands the reader a list that already
// holds a stale line, so an empty result shows that the reader cleared it. The answer OK or NG
// lands in the shared status member, which the next call overwrites, so it has to be checked
// straight after each call. Files are placed and compared as whole byte strings.
class MailBodyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Ends in a slash because the tests append file names to it directly.
        elhb = (home / "SYS" / "ELHB").string() + "/";
        fs::create_directories(elhb);
    }
    fs::path body(const std::string& name) const { return fs::path(elhb) / name; }
    MailBodyLines read(const std::string& path, const std::string& mode = "") {
        MailBodyLines lines{"stale"};
        readMailBody(path, mode, elhb, lines, status);
        return lines;
    }
    test::TempHome home;
    std::string elhb;
    std::string status;
};

TEST_F(MailBodyTest, LinesEndAtCrLfCrOrLfAndAnUnterminatedLastLineIsALine) {
    struct Case {
        std::string bytes;
        MailBodyLines lines;
    };
    const std::string hello = codec::toCp932("こんにちは");
    for (const Case& c : {
             // Blanks at the end of a line survive reading, and the last CR LF closes the third
             // line without opening a fourth.
             Case{hello + "\r\n\r\nabc  \r\n", {"こんにちは", "", "abc  "}},
             Case{"a\rb\nc", {"a", "b", "c"}},
             Case{"last line", {"last line"}},
             Case{"", {}},
             Case{"\r\n", {""}},
         }) {
        test::writeFile(body("HN00001.TXT"), c.bytes);
        EXPECT_EQ(read(elhb + "HN00001.TXT"), c.lines) << c.bytes;
        EXPECT_EQ(status, "OK");
    }
}

TEST_F(MailBodyTest, AtMost9999LinesAreRead) {
    // 9999 is the limit itself and 12000 goes beyond it. Each line holds its own number, so a last
    // line "9999" shows that the surplus is dropped from the end, still with status OK.
    for (int total : {9999, 12000}) {
        std::string bytes;
        for (int i = 1; i <= total; ++i)
            bytes += std::to_string(i) + "\r\n";
        test::writeFile(body("HN00002.TXT"), bytes);
        const auto lines = read(elhb + "HN00002.TXT");
        ASSERT_EQ(lines.size(), 9999u) << total;
        EXPECT_EQ(lines.back(), "9999");
        EXPECT_EQ(status, "OK");
    }
}

TEST_F(MailBodyTest, AStoredPathIsReadOnlyFromTheBodyFolderByItsFileName) {
    test::writeFile(body("HN00003.TXT"), "in the body folder\r\n");
    fs::create_directories(home / "elsewhere");
    test::writeFile(home / "elsewhere" / "HN00003.TXT", "somewhere else\r\n");
    test::writeFile(home / "secret.txt", "not a body\r\n");
    const std::string other = (home / "elsewhere" / "HN00003.TXT").string();

    // A path written on another PC, drive or folder finds the body here.
    for (const std::string& stored : {other, std::string("D:\\TMV_SVR\\TMV_SYS\\ELHB\\HN00003.TXT"),
                                      std::string("  ") + elhb + "HN00003.TXT  "}) {
        // All three stored paths end in HN00003.TXT once blanks are trimmed and backslashes count
        // as separators, so each one leads to the file in elhb.
        EXPECT_EQ(read(stored), MailBodyLines{"in the body folder"}) << stored;
        EXPECT_EQ(status, "OK");
    }
    // Only a path the user picked is read as given.
    EXPECT_EQ(read(other, "NO"), MailBodyLines{"somewhere else"});

    // Anything that is not HN<5 digits>.TXT is never opened.
    for (const std::string& stored :
         {(home / "secret.txt").string(), elhb + "../secret.txt", elhb + "HN3.TXT", elhb + "HN00003.txt",
          elhb + "HN00003.TXT/..", std::string("HN0000A.TXT")}) {
        // The match is exact: three digits, a letter among the digits and a lower-case extension
        // all fail, as does a valid name followed by "/..".
        EXPECT_TRUE(read(stored).empty()) << stored;
        EXPECT_EQ(status, "NG") << stored;
    }
}

TEST_F(MailBodyTest, ABlankPathOrAMissingFileGivesNgWithoutLines) {
    for (const std::string& path : {std::string("   "), std::string(), elhb + "HN09999.TXT"}) {
        EXPECT_TRUE(read(path).empty());
        EXPECT_EQ(status, "NG");
    }
    EXPECT_FALSE(fs::exists(body("HN09999.TXT")));
}

TEST_F(MailBodyTest, WritingGivesCp932WithCrLfAfterEveryLine) {
    SP_WriteMailBody(body("HN00004.TXT"), {"★Ａ★様", "", "ご来店ありがとう　", "ｶﾀｶﾅ～"}, status);
    EXPECT_EQ(status, "OK");
    EXPECT_EQ(test::readFile(body("HN00004.TXT")),
              codec::toCp932("★Ａ★様\r\n\r\nご来店ありがとう　\r\nｶﾀｶﾅ～\r\n"));
    // No lines means a file of zero bytes, not a lone CR LF, and the earlier content is gone.
    SP_WriteMailBody(body("HN00004.TXT"), {}, status);
    EXPECT_EQ(status, "OK");
    EXPECT_EQ(test::readFile(body("HN00004.TXT")), "");
}

TEST_F(MailBodyTest, AFailedWriteLeavesTheOldBodyWhole) {
    const std::string old = codec::toCp932("前の本文\r\n");
    test::writeFile(body("HN00005.TXT"), old);
    std::string error;
    // CP932 has no emoji, so the conversion fails and the error text names the character.
    SP_WriteMailBody(body("HN00005.TXT"), {"絵文字😀"}, status, &error);
    EXPECT_EQ(status, "NG");
    EXPECT_NE(error.find("😀"), std::string::npos);
    EXPECT_EQ(test::readFile(body("HN00005.TXT")), old);

    // A folder that cannot be written (not for root, which may write anyway).
    if (::geteuid() != 0) {
        ::chmod(elhb.c_str(), 0500);
        // The folder is read-only for this call alone; its mode is restored before the checks
        // because the next step creates a directory in it.
        SP_WriteMailBody(body("HN00005.TXT"), {"新しい本文"}, status, &error);
        ::chmod(elhb.c_str(), 0700);
        EXPECT_EQ(status, "NG");
        EXPECT_EQ(test::readFile(body("HN00005.TXT")), old);
    }
    // A folder in the way of the file.
    fs::create_directories(body("HN00006.TXT"));
    SP_WriteMailBody(body("HN00006.TXT"), {"x"}, status, &error);
    EXPECT_EQ(status, "NG");
    EXPECT_TRUE(fs::is_directory(body("HN00006.TXT")));
}

} // namespace
} // namespace tmv::mail
