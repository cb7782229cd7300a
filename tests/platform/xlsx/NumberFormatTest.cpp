// Numbers read from a book show as their number format displays them.
#include "platform/xlsx/NumberFormat.h"

#include <gtest/gtest.h>

namespace tmv::test {
namespace {

using tmv::xlsx::displayNumber;

TEST(NumberFormat, NumbersShowAsTheirFormatDisplaysThem) {
    struct Case {
        double value;
        const char* code;
        const char* shown;
    };
    const Case cases[] = {
        // zero-padded codes of phone numbers, member numbers and postal codes
        {312345678, "0000000000", "0312345678"},
        {9012345678, "0000000000", "9012345678"},
        {12, "0000000", "0000012"},
        {1234567, "000-0000", "123-4567"},
        {1234567, "\"〒\"000-0000", "〒123-4567"},
        {312345678, "00-0000-0000", "03-1234-5678"},
        {312345678, "0##-####-####", "03-1234-5678"}, // a leading 0 placeholder keeps the zero
        // plain numbers, decimals and separators
        {3.14159, "0.00", "3.14"},
        {2.5, "0", "3"},
        {-2.5, "0", "-3"},
        {1234567.891, "#,##0", "1,234,568"},
        {1234567.891, "#,##0.00", "1,234,567.89"},
        {0, "#,##0", "0"},
        {0.5, "#.##", ".5"},
        {1.5, "0.0#", "1.5"},
        {1.25, "0.0#", "1.25"},
        {1234567, "#,##0,", "1,235"},
        {0.125, "0.0%", "12.5%"},
        {12345, "0.00E+00", "1.23E+04"},
        {0.00012, "0.00E+00", "1.20E-04"},
        // sections: negative without a minus of its own, zero, literals
        {-1234, "#,##0;(#,##0)", "(1,234)"},
        {-1234, "#,##0;[Red]\\-#,##0", "-1,234"},
        {0, "#,##0;-#,##0;\"ゼロ\"", "ゼロ"},
        {1500, "\"¥\"#,##0", "¥1,500"},
        {7, "0\"件\"", "7件"},
        {42, "@", "42"},
        {42, "General", "42"},
        {1234.5, "", "1234.5"},
        // dates and times
        {45292, "yyyy/m/d", "2024/01/01"},
        {45292.75, "yyyy\"年\"m\"月\"d\"日\" h:mm", "2024/01/01"},
        {0.75, "h:mm", "18:00"},
        {0.5 + 30.0 / 86400, "h:mm:ss", "12:00:30"},
        {45292, "[$-411]ggge\"年\"m\"月\"d\"日\"", "2024/01/01"},
        // what is not rendered falls back to the General form
        {0.5, "# ?/?", "0.5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(displayNumber(c.value, c.code), c.shown) << c.code << " " << c.value;
}

TEST(NumberFormat, BuiltInIdsAndDateDetection) {
    EXPECT_EQ(xlsx::builtinNumberFormat(1), "0");
    EXPECT_EQ(xlsx::builtinNumberFormat(3), "#,##0");
    EXPECT_EQ(xlsx::builtinNumberFormat(0), "");
    EXPECT_EQ(xlsx::builtinNumberFormat(57), "yyyy/m/d"); // a Japanese era format reads as a date
    EXPECT_TRUE(xlsx::isDateTimeFormat("yyyy-mm-dd"));
    EXPECT_TRUE(xlsx::isDateTimeFormat("h:mm"));
    EXPECT_FALSE(xlsx::isDateTimeFormat("0000000000"));
    EXPECT_FALSE(xlsx::isDateTimeFormat("0.00E+00"));
    EXPECT_FALSE(xlsx::isDateTimeFormat("\"day\"0")); // letters in quotes do not count
}

} // namespace
} // namespace tmv::test
