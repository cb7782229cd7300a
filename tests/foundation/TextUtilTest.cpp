/*
 * Checks the text helpers: trimming, widths in CP932 bytes, number formats, conversion from text
 * to numbers, environment lookup and the analysis marker in memos. Cases mostly stand in tables of
 * input and expected output, with the limits next to ordinary values. The environment tests create
 * a temporary home first, since the private temp folder is expected below it, and remove the
 * variables they set.
 */
#include "foundation/TextUtil.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace tmv::foundation {
namespace {

using namespace std::string_literals;

TEST(TextTrim, RemovesBlanksFullWidthBlanksAndNulsAtBothEnds) {
    struct Case {
        std::string value;
        std::string left, right, both;
    };
    // Built with a count, because a string made from a plain C literal would end at the NUL and
    // lose it.
    const std::string nul(1, '\0');
    const Case cases[] = {
        {"　 山田　太郎 　" + nul, "山田　太郎 　" + nul, "　 山田　太郎", "山田　太郎"},
        {" 　" + nul + " ", "", "", ""},
        {"\tA\t", "\tA\t", "\tA\t", "\tA\t"},
        {"A\r\n ", "A\r\n ", "A\r\n", "A\r\n"},
        {"", "", "", ""},
        {nul + "ｱ" + nul + "ｲ", "ｱ" + nul + "ｲ", nul + "ｱ" + nul + "ｲ", "ｱ" + nul + "ｲ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(SP_TrimLeft(c.value), c.left);
        EXPECT_EQ(SP_TrimRight(c.value), c.right);
        EXPECT_EQ(SP_TrimBlanks(c.value), c.both);
    }
    // A missing value is trimmed to an empty text, so callers get a string in either case.
    EXPECT_EQ(SP_TrimBlanks(std::optional<std::string>()), "");
    EXPECT_EQ(SP_TrimLeft(std::optional<std::string>()), "");
    EXPECT_EQ(SP_TrimBlanks(std::optional<std::string>(" x ")), "x");
    // The plain trim keeps NULs.
    EXPECT_EQ(plainTrim("　 1" + nul + " 　"), "1" + nul);
}

TEST(TextWidth, CountsCp932Bytes) {
    // Widths follow CP932 and not the UTF-8 of the string: "亜" counts 2 and "A" counts 1, which
    // makes 3. Half-width kana count 1 each.
    EXPECT_EQ(SP_AnsiByteLen("亜A"), 3);
    EXPECT_EQ(SP_AnsiByteLen("ｱｲｳｴｵ"), 5);
    EXPECT_EQ(SP_AnsiByteLen(""), 0);
    // Here a missing value stays missing, which keeps it apart from the empty text with its length
    // of 0.
    EXPECT_EQ(SP_AnsiByteLen(std::optional<std::string>()), std::nullopt);
    EXPECT_EQ(SP_AnsiByteLen(std::optional<std::string>("山田")), 4);
}

TEST(TextWidth, PaddingAddsBlanksAndNeverCuts) {
    struct Case {
        const char* text;
        int width;
        const char* out;
    };
    // The width is in CP932 bytes: "グループ" takes 8, so 6 blanks fill it up to 14. A text that is
    // already too long, such as "亜亜ｱ" with 5 bytes for 4, stays whole, and so does one with a
    // negative width.
    const Case cases[] = {
        {"亜", 4, "亜  "},
        {"亜亜ｱ", 4, "亜亜ｱ"},
        {"ｱｲ", 4, "ｱｲ  "},
        {"", 3, "   "},
        {"abc", 3, "abc"},
        {"abc", -1, "abc"},
        {"グループ", 14, "グループ      "},
    };
    for (const auto& c : cases) {
        std::string out = "previous";
        SP_PadRightBytes(c.text, c.width, out);
        EXPECT_EQ(out, c.out) << c.text << " / " << c.width;
    }
}

TEST(TextFormat, RightAlignsToTheLengthOfTheFormat) {
    struct Case {
        std::int64_t value;
        const char* format;
        const char* out;
    };
    // The result is filled with blanks on the left up to the length of the format: 1234 with
    // "###,##0" gives "1,234" and two blanks. A number too long for the format is not cut, and a
    // minus sign comes on top of the digits, so -5 with "0000" has five characters. Zero under
    // "###" shows no digit at all.
    const Case cases[] = {
        {7, "0000", "0007"},
        {5, "###", "  5"},
        {0, "###", "   "},
        {0, "#0", " 0"},
        {12345, "0000", "12345"},
        {1234567, "###,##0", "1,234,567"},
        {1234, "###,##0", "  1,234"},
        {0, "###,##0", "      0"},
        {999, "##,###", "   999"},
        {1000, "#,##0", "1,000"},
        {-1234, "#,##0", "-1,234"},
        {-5, "0000", "-0005"},
        {12, "###0", "  12"},
        {3, "0.00", "3.00"},
        {42, "#0 人", "42 人"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SP_FormatRight(c.value, c.format), c.out) << c.value << " " << c.format;

    EXPECT_EQ(SP_FormatRight(2.345, "0.00"), "2.35");
    // A value that rounds to zero loses its minus sign.
    EXPECT_EQ(SP_FormatRight(-0.004, "0.00"), "0.00");
    // A half goes away from zero here, while the conversions to whole numbers further down round
    // it to the even neighbour.
    EXPECT_EQ(SP_FormatRight(1234.5, "#,##0"), "1,235");
    EXPECT_EQ(SP_FormatRight(0.5, "#.##"), "  .5");
    // As a double, 1.005 lies slightly below the written value. Rounding its exact binary value
    // would give "1.00", so the rounding has to follow the decimal digits.
    EXPECT_EQ(SP_FormatRight(1.005, "0.00"), "1.01");
    EXPECT_EQ(SP_FormatRight(std::int16_t{7}, "000"), "007");
    // A text is formatted as the number it holds; other texts only aligned.
    EXPECT_EQ(SP_FormatRight("1234", "###,##0"), "  1,234");
    EXPECT_EQ(SP_FormatRight(" 12 ", "0000"), "0012");
    EXPECT_EQ(SP_FormatRight("abc", "00000"), "  abc");
    // An empty text is not taken as the number 0; it gives blanks alone.
    EXPECT_EQ(SP_FormatRight("", "###"), "   ");
}

TEST(TextConvert, WholeNumbersRoundHalfToEvenAndFailToZero) {
    struct Case {
        const char* text;
        std::int16_t asInt;
        std::int32_t asLong;
    };
    // The whole text must be a number apart from blanks at the ends, so "12abc" gives 0 and not
    // 12. Rounding comes before the range check: "32767.5" becomes 32768, which no longer fits 16
    // bits and gives 0, while the 32-bit result keeps it. Values out of range give 0 and are not
    // clipped to the limit.
    const Case cases[] = {
        {"123", 123, 123},
        {" 42 ", 42, 42},
        {"　7　", 7, 7},
        {"-15", -15, -15},
        {"+15", 15, 15},
        {"2.5", 2, 2},
        {"3.5", 4, 4},
        {"-2.5", -2, -2},
        {"2.51", 3, 3},
        {"0.49", 0, 0},
        {"1,234", 1234, 1234},
        {"1.5E2", 150, 150},
        {"32767", 32767, 32767},
        {"32767.5", 0, 32768},
        {"-32768", -32768, -32768},
        {"40000", 0, 40000},
        {"2147483647", 0, 2147483647},
        {"2147483648", 0, 0},
        {"-2147483648", 0, INT32_MIN},
        {"99999999999999999999999", 0, 0},
        {"", 0, 0},
        {"abc", 0, 0},
        {"12abc", 0, 0},
        {"1 2", 0, 0},
        {",12", 0, 0},
        {"-", 0, 0},
        {".", 0, 0},
        {"１２", 0, 0},
        {"1e", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SP_ToIntSafe(c.text), c.asInt);
        EXPECT_EQ(SP_ToLongSafe(c.text), c.asLong);
    }
}

TEST(TextConvert, CurrencyKeepsFourDecimals) {
    struct Case {
        const char* text;
        std::int64_t units;
    };
    // units counts ten-thousandths, so "1.2345" is 12345. A fifth decimal is rounded: 12345.5
    // becomes 12346 and 12344.5 becomes 12344. The limits are those of 64 bits, and one unit above
    // the highest gives 0.
    const Case cases[] = {
        {"1", 10000},
        {"1.2345", 12345},
        {"1.23455", 12346}, // a half goes to the even neighbour
        {"1.23445", 12344},
        {"-0.5", -5000},
        {"1,000.25", 10002500},
        {"922337203685477.5807", INT64_MAX},
        {"922337203685477.5808", 0},
        {"-922337203685477.5808", INT64_MIN},
        {"x", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SP_ToCurSafe(c.text).units, c.units) << c.text;
    EXPECT_LT(SP_ToCurSafe("3"), SP_ToCurSafe("9"));
    // rounded() also sends halves to the even neighbour: 2.5 becomes 2, while 3.5 becomes 4.
    EXPECT_EQ(SP_ToCurSafe("2.5").rounded(), 2);
    EXPECT_EQ(SP_ToCurSafe("3.5").rounded(), 4);
    EXPECT_EQ(SP_ToCurSafe("-3.5").rounded(), -4);
    EXPECT_EQ(SP_ToCurSafe("7.4999").rounded(), 7);
}

TEST(TextConvert, NumericValueReadsTheLeadingNumber) {
    struct Case {
        const char* text;
        double value;
    };
    // In contrast to the strict conversions, this reads as far as the text makes sense: "12ab" is
    // 12 and "1.2.3" stops at the second point. Blanks are skipped even between digits, so " 1 2
    // 3" is 123. A lone or doubled sign gives 0.
    const Case cases[] = {
        {"20240131", 20240131}, {"12ab", 12}, {" 1 2 3", 123}, {"-4.5x", -4.5}, {"ab", 0}, {"", 0}, {"0", 0},
        {"1.2.3", 1.2},         {"--1", 0},   {"+", 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(numericValue(c.text), c.value) << c.text;
}

TEST(TextEnv, MatchesTheWholeNameIgnoringCase) {
    tmv::test::TempHome home;
    // The variables with the value "wrong" have names that merely begin with a name asked for
    // below. Getting "wrong" back would mean that the lookup compares beginnings.
    setenv("TMV_TESTVALUE_LONGER", "wrong", 1);
    setenv("TMV_TESTVALUE", "a=b", 1);
    setenv("TMV_PREFIXONLYX", "wrong", 1);
    EXPECT_EQ(SP_GetEnvValue("TMV_TESTVALUE"), "a=b");
    EXPECT_EQ(SP_GetEnvValue("tmv_testvalue"), "a=b");
    EXPECT_EQ(SP_GetEnvValue("TMV_PREFIXONLY"), "");
    EXPECT_EQ(SP_GetEnvValue("TMV_NOT_SET_AT_ALL"), "");
    EXPECT_EQ(SP_GetEnvValue(""), "");
    // In the environment this variable reads "TMV_TESTVALUE=a=b", so a search for the name
    // followed by "=" would match here and answer "b". A name that contains "=" must find nothing.
    EXPECT_EQ(SP_GetEnvValue("TMV_TESTVALUE=a"), "");
    unsetenv("TMV_TESTVALUE_LONGER");
    unsetenv("TMV_TESTVALUE");
    unsetenv("TMV_PREFIXONLYX");
}

TEST(TextEnv, TempAnswersAPrivateFolderOfTheUser) {
    tmv::test::TempHome home;
    // The variable is set on purpose to show that it is ignored: the answer has to be the folder
    // below the user's home. TEMPLATE begins with the same letters and must not be taken for it.
    setenv("TEMP", "/tmp", 1);
    setenv("TEMPLATE", "/shared", 1);
    const std::string temp = SP_GetEnvValue("temp");
    EXPECT_EQ(temp, (home / "TMV" / "TEMP").string());
    EXPECT_EQ(SP_GetEnvValue("TMP"), temp);
    struct stat st {};
    // lstat does not follow links, so a link put in place of the folder would fail the check for a
    // directory.
    ASSERT_EQ(::lstat(temp.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder left open to others is closed again.
    ::chmod(temp.c_str(), 0777);
    EXPECT_EQ(privateTempFolder(), home / "TMV" / "TEMP");
    ASSERT_EQ(::lstat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    unsetenv("TEMP");
    unsetenv("TEMPLATE");
}

TEST(TextEnv, TempRefusesAFolderThatIsNotSafe) {
    tmv::test::TempHome home;
    // A link to a folder that others share.
    std::filesystem::create_directories(home / "TMV");
    std::filesystem::create_directories(home / "shared");
    ::chmod((home / "shared").c_str(), 01777);
    // The link stands exactly where the private folder is expected. Following it would put the
    // user's files into a folder that others can write to, so the answer is an empty path.
    std::filesystem::create_directory_symlink(home / "shared", home / "TMV" / "TEMP");
    EXPECT_EQ(privateTempFolder(), std::filesystem::path());
    EXPECT_EQ(SP_GetEnvValue("TEMP"), "");
    struct stat st {};
    ASSERT_EQ(::stat((home / "shared").c_str(), &st), 0);
    // The refusal must not change the folder behind the link. The mask 07777 includes the sticky
    // bit, so a change from 01777 to 0700 would be seen.
    EXPECT_EQ(st.st_mode & 07777, 01777u);

    tmv::test::TempHome other;
    // With a file in place of TMV the folder below it cannot be created, and this too ends in an
    // empty path.
    tmv::test::writeFile(other / "TMV", "a file where the folder belongs");
    EXPECT_EQ(privateTempFolder(), std::filesystem::path());
}

TEST(TextMemo, RecognisesTheAnalysisMarker) {
    // The marker has to stand at the very start and include the full-width colon; text after it is
    // optional. A leading blank or a half-width colon is enough to miss it.
    EXPECT_EQ(SP_IsAnalysisMemo("分析セット：2024年春"), "BUN");
    EXPECT_EQ(SP_IsAnalysisMemo("分析セット："), "BUN");
    EXPECT_EQ(SP_IsAnalysisMemo("分析セット"), "");
    EXPECT_EQ(SP_IsAnalysisMemo("分析"), "");
    EXPECT_EQ(SP_IsAnalysisMemo(" 分析セット：x"), "");
    EXPECT_EQ(SP_IsAnalysisMemo("分析セット:x"), ""); // half-width colon
}

} // namespace
} // namespace tmv::foundation
