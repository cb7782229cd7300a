/*
 * Feeds dates in western and era form through SP_HIDUKE, and texts through SP_FitDispWidth and
 * birthDateColumn, and compares what comes out with literal results. Two parameter tables serve
 * one test body each, so a further case is a further row and needs no new code. Outputs come back
 * through reference arguments, and wrong modes or formats are read from the result of hiduke()
 * instead. Widths are counted by codec::byteWidth, where a full-width character takes two columns
 * and a half-width one takes one.
 */
#include "customers/EraDate.h"

#include "platform/codec/Cp932.h"

#include <gtest/gtest.h>

namespace tmv::customers {
namespace {

// The first letter of mode tells how date is written and the last how the display is: S is western
// YYYYMMDD, W is an era letter with six digits. S2W thus turns 19890107 into 昭和６４年, and W2S turns
// R060229 into ２０２４年.
struct HidukeCase {
    const char* mode;
    const char* date;
    // "1" puts 末日, or 末 in the dotted style, in place of the day; "0" shows the day itself.
    const char* endOfMonth;
    const char* format;
    const char* display;
    // The year within the era for S2W but the western year for the other modes, even for W2W:
    // H190401 displays 平成１９年 and gives 2007. Dates that are empty or refused give 0.
    int year;
    // The era letter, a blank for S2S, or "G" when the date is empty or refused.
    const char* letter;
};

class HidukeTable : public ::testing::TestWithParam<HidukeCase> {};

TEST_P(HidukeTable, ConvertsAndRenders) {
    const HidukeCase& c = GetParam();
    std::string display, letter;
    // No row expects -1 or an empty display or letter, so an output left unset fails the row.
    int year = -1;
    SP_HIDUKE(c.mode, c.date, c.endOfMonth, c.format, display, year, letter);
    EXPECT_EQ(display, c.display);
    EXPECT_EQ(year, c.year);
    EXPECT_EQ(letter, c.letter);
}

// The era is chosen by comparing dates, so 19890000, with no month or day, falls before 19890108
// and stays 昭和６４. In the other direction an era year may run past the end of its era: T99 is 1912
// + 99 - 1 = 2010. Era letters must be capitals, as the s500101 row shows, and a refused date is
// echoed in full-width characters inside the error text.
INSTANTIATE_TEST_SUITE_P(
    Eras, HidukeTable,
    ::testing::Values(
        // The last day of 昭和 and the first of 平成; the aligned style.
        HidukeCase{"S2W", "19890107", "0", "YMD", "昭和６４年１月７日", 64, "S"},
        HidukeCase{"S2W", "19890108", "0", "YMD", "平成元年１月８日", 1, "H"},
        HidukeCase{"S2W", "19890108", "0", "ymd", "平成　元年　１月　８日", 1, "H"},
        HidukeCase{"S2W", "19891231", "0", "YMD", "平成元年１２月３１日", 1, "H"},
        // 大正 and 昭和 begin with the whole western year.
        HidukeCase{"S2W", "19111231", "0", "YMD", "明治４４年１２月３１日", 44, "M"},
        HidukeCase{"S2W", "19120101", "0", "YMD", "大正元年１月１日", 1, "T"},
        HidukeCase{"S2W", "19251231", "0", "YMD", "大正１４年１２月３１日", 14, "T"},
        HidukeCase{"S2W", "19260601", "0", "YMD", "昭和元年６月１日", 1, "S"},
        HidukeCase{"S2W", "18680101", "0", "YMD", "明治元年１月１日", 1, "M"},
        // 令和 from 1 May 2019.
        HidukeCase{"S2W", "20190430", "0", "YMD", "平成３１年４月３０日", 31, "H"},
        HidukeCase{"S2W", "20190501", "0", "YMD", "令和元年５月１日", 1, "R"},
        HidukeCase{"S2W", "20240229", "0", "ymd", "令和　６年　２月２９日", 6, "R"},
        HidukeCase{"S2W", "20190501", "0", ".YMD", "令和元年５．１", 1, "R"},
        HidukeCase{"W2S", "R060229", "0", "YMD", "２０２４年２月２９日", 2024, "R"},
        HidukeCase{"W2W", "R010501", "0", "ymd", "令和　元年　５月　１日", 2019, "R"},
        // Month and day not given.
        HidukeCase{"S2W", "19890000", "0", "YMD", "昭和６４年月日", 64, "S"},
        HidukeCase{"S2W", "19890000", "0", "ymd", "昭和６４年　　月　　日", 64, "S"},
        HidukeCase{"S2W", "20190000", "0", "YM", "平成３１年月", 31, "H"},
        // The other modes and formats.
        HidukeCase{"W2S", "S500125", "0", "YMD", "１９７５年１月２５日", 1975, "S"},
        HidukeCase{"W2S", "H010105", "0", "YMD", "１９８９年１月５日", 1989, "H"},
        HidukeCase{"W2S", "T990101", "0", "YMD", "２０１０年１月１日", 2010, "T"},
        HidukeCase{"S2S", "20070401", "0", ".YMD", "２００７．４．１", 2007, " "},
        HidukeCase{"S2S", "19750125", "0", ".YM", "１９７５．１．", 1975, " "},
        HidukeCase{"S2S", "20070401", "0", "MD", "４月１日", 2007, " "},
        HidukeCase{"S2S", "20070401", "0", "md", "　４月　１日", 2007, " "},
        HidukeCase{"W2W", "H190401", "0", "YM", "平成１９年４月", 2007, "H"},
        HidukeCase{"S2S", "20070430", "1", "YMD", "２００７年４月末日", 2007, " "},
        HidukeCase{"S2S", "20070430", "1", ".YMD", "２００７．４．末", 2007, " "},
        // Empty, non-numeric and unknown dates.
        HidukeCase{"S2W", "", "0", "YMD", "　　　　年　　月　　日", 0, "G"},
        HidukeCase{"S2W", "", "0", ".YM", "　　．　　", 0, "G"},
        HidukeCase{"W2S", "", "0", "md", "　　月　　日", 0, "G"},
        HidukeCase{"S2W", "00000000", "0", ".YMD", "　　　　．　　．　　", 0, "G"},
        HidukeCase{"S2W", "", "0", "Ymd", "■■年月日不正■■()", 0, "G"},
        HidukeCase{"S2W", "2007AB01", "0", "YMD", "和暦／西暦で■■年月日不正■■(２００７ＡＢ０１)", 0, "G"},
        HidukeCase{"W2S", "X500101", "0", "YMD", "■■年月日不正■■(Ｘ５００１０１)", 0, "G"},
        HidukeCase{"W2S", "s500101", "0", "YMD", "■■年月日不正■■(ｓ５００１０１)", 0, "G"}));

// A bad mode or format is reported apart from a bad date: it fills callerError with the offending
// argument, whereas a bad date ends up in the display text.
TEST(Hiduke, UnknownModeOrFormatIsACallerError) {
    EXPECT_EQ(hiduke("X2Y", "S500125", "0", "YMD").callerError, " SP_HIDUKE strInFcd 不正 (X2Y)");
    EXPECT_EQ(hiduke("S2W", "20070401", "0", "DM").callerError, " SP_HIDUKE strInFmt 不正 (DM)");
    EXPECT_TRUE(hiduke("S2W", "20070401", "0", "ymd").callerError.empty());
}

struct FitCase {
    const char* text;
    int width;
    const char* result;
};

class FitTable : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitTable, FitsToTheByteWidth) {
    const FitCase& c = GetParam();
    std::string result;
    SP_FitDispWidth(c.text, c.width, result);
    EXPECT_EQ(result, c.result);
    // Checks the row as well as the code: an expected text typed with a blank too few fails here.
    EXPECT_EQ(codec::byteWidth(result), static_cast<std::size_t>(c.width));
}

// A text that is too wide keeps at most width - 1 columns and is then filled with blanks. The kana
// row is 7 + 4 × 2 = 15 wide, so three of the four double-byte characters stay, 13 columns, and
// one blank makes 14.
INSTANTIATE_TEST_SUITE_P(
    Widths, FitTable,
    ::testing::Values(FitCase{"abcdefghijklmn", 14, "abcdefghijklmn"},  // exactly as wide
                      FitCase{"abcdefghijklmno", 14, "abcdefghijklm "}, // single bytes keep width - 1
                      FitCase{"山田太郎花子", 11, "山田太郎花 "},       // a double-byte char is not split
                      FitCase{"山田太郎花子", 12, "山田太郎花子"},
                      FitCase{"0123456789", 14, "0123456789    "},      // padded
                      FitCase{"ﾔﾏﾀﾞﾀﾛｳ山田太郎", 14, "ﾔﾏﾀﾞﾀﾛｳ山田太 "}, // half-width kana count 1
                      FitCase{"", 2, "  "}));

// 元 is as wide as two digits, so the first year of an era needs no padding: 4 + 2 + 2 for 平成元年,
// then 4 each for month and day, makes 16.
TEST(BirthDateColumn, EraFormInSixteenColumns) {
    EXPECT_EQ(birthDateColumn("19650412"), "昭和40年 4月12日");
    EXPECT_EQ(birthDateColumn("19890108"), "平成元年 1月 8日");
    EXPECT_EQ(birthDateColumn("20190501"), "令和元年 5月 1日");
    EXPECT_EQ(birthDateColumn(""), "　　  年  月  日");
    // The last two dates have no expected text above, but a missing day or an unreadable date must
    // still fill the column exactly.
    for (const char* date : {"19650412", "19890108", "", "19651200", "2007AB01"})
        EXPECT_EQ(codec::byteWidth(birthDateColumn(date)), 16u) << date;
}

} // namespace
} // namespace tmv::customers
