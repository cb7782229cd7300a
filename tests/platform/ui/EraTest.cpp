// The era table: the first days of the eras, the first year (元年), and the
// whole-year rule of the customer records.
#include "platform/ui/Era.h"

#include <gtest/gtest.h>

namespace tmv::ui {
namespace {

// One row of the table: a date as a yyyymmdd integer, the rule to apply, and the era letter and
// year expected. With letter 0 the year is not checked.
struct EraCase {
    int date;
    EraRule rule;
    char letter; // 0: no era
    int year;
};

class EraOf : public ::testing::TestWithParam<EraCase> {};

TEST_P(EraOf, WesternDateGivesEraAndYear) {
    const EraCase& c = GetParam();
    std::optional<EraDate> era = toEraDate(c.date, c.rule);
    if (c.letter == 0) {
        EXPECT_FALSE(era.has_value());
        return;
    }
    // Stops the test here on an empty result, since the lines below dereference it.
    ASSERT_TRUE(era.has_value());
    EXPECT_EQ(era->era->letter, c.letter);
    EXPECT_EQ(era->year, c.year);
    // Month and day are the date's own digits, even when zero: 19890000 must come back as month 0,
    // day 0, not be refused.
    EXPECT_EQ(era->month, c.date / 100 % 100);
    EXPECT_EQ(era->day, c.date % 100);
}

constexpr EraRule X = EraRule::ExactDay;
constexpr EraRule W = EraRule::WholeYear;

// Rows sit on both sides of each change of era. Under WholeYear, 1912 and 1926 belong wholly to
// the new era, but 1989 and 2019 still split on the day. That rule also has no lower limit: 1850
// counts back from 1868 as 1850 - 1868 + 1 = -17.
INSTANTIATE_TEST_SUITE_P(Boundaries, EraOf,
                         ::testing::Values(EraCase{18671231, X, 0, 0}, EraCase{18680101, X, 'M', 1},
                                           EraCase{19120729, X, 'M', 45}, EraCase{19120730, X, 'T', 1},
                                           EraCase{19261224, X, 'T', 15}, EraCase{19261225, X, 'S', 1},
                                           EraCase{19890107, X, 'S', 64}, EraCase{19890108, X, 'H', 1},
                                           EraCase{19891231, X, 'H', 1}, EraCase{20190430, X, 'H', 31},
                                           EraCase{20190501, X, 'R', 1}, EraCase{20240229, X, 'R', 6},
                                           // the records' rule: whole years for 大正 and 昭和
                                           EraCase{19120101, W, 'T', 1}, EraCase{19111231, W, 'M', 44},
                                           EraCase{19260601, W, 'S', 1}, EraCase{19890107, W, 'S', 64},
                                           EraCase{19890000, W, 'S', 64}, EraCase{19890108, W, 'H', 1},
                                           EraCase{20190430, W, 'H', 31}, EraCase{20190501, W, 'R', 1},
                                           EraCase{18500101, W, 'M', -17}),
                         [](const auto& testCase) {
                             // Test names must be unique, so the rule is added to the date:
                             // 19890107 is listed under both.
                             return std::to_string(testCase.param.date) +
                                    (testCase.param.rule == EraRule::ExactDay ? "_ExactDay" : "_WholeYear");
                         });

TEST(Era, LettersNamesAndYears) {
    EXPECT_EQ(eraByLetter('R')->name, "令和");
    EXPECT_EQ(eraByLetter('H')->name, "平成");
    EXPECT_EQ(eraByLetter('r'), nullptr);
    EXPECT_EQ(eraByLetter('X'), nullptr);
    // Year 1 is the era's first western year, so 1926 + 50 - 1 = 1975.
    EXPECT_EQ(westernYear('S', 50), 1975);
    EXPECT_EQ(westernYear('R', 1), 2019);
    EXPECT_EQ(westernYear('H', 1), 1989);
    EXPECT_EQ(westernYear('Q', 1), 0);
    EXPECT_EQ(eraLetterList(), "M,T,S,H,R");
    EXPECT_EQ(eraYearText(1), "元");
    EXPECT_EQ(eraYearText(64), "64");
}

} // namespace
} // namespace tmv::ui
