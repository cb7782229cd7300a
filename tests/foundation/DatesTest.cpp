// Date texts: display forms, month stepping by the calendar, periods, ages and
// the exchange sort.
#include "foundation/Dates.h"

#include <gtest/gtest.h>

namespace tmv::foundation {
namespace {

// A missing date gives blanks as wide as the formatted text, so columns stay aligned: 14 for the
// kanji form (eight digits and three double-width characters), 10 for slashes, 19 with the time. A
// zero year alone blanks just its four digits and keeps month and day, while eight zeros count as
// no date at all.
TEST(Dates, FormatsForDisplay) {
    EXPECT_EQ(SP_FmtDateKanji("20240105"), "2024年01月05日");
    EXPECT_EQ(SP_FmtDateKanji(""), std::string(14, ' '));
    EXPECT_EQ(SP_FmtDateKanji("00000315"), "    年03月15日");
    EXPECT_EQ(SP_FmtDateSlash("20240105"), "2024/01/05");
    EXPECT_EQ(SP_FmtDateSlash(""), std::string(10, ' '));
    EXPECT_EQ(SP_FmtDateSlash("00000000"), std::string(10, ' '));
    EXPECT_EQ(SP_FmtDateSlash("abc"), std::string(10, ' '));
    EXPECT_EQ(SP_FmtDateSlash("00000315"), "    /03/15");
    EXPECT_EQ(SP_FmtDateTime("20240105093007"), "2024/01/05 09:30:07");
    EXPECT_EQ(SP_FmtDateTime(""), std::string(19, ' '));
}

// `after` picks the function under test: true steps forward with SP_MonthsAfter, false steps back
// with SP_MonthsBefore. `months` is the distance in that direction, and a negative distance is
// expected to leave the date as it is.
struct StepCase {
    const char* date;
    int months;
    bool after;
    const char* expected;
};

class MonthStepping : public ::testing::TestWithParam<StepCase> {};

TEST_P(MonthStepping, StepsByTheCalendar) {
    const StepCase& c = GetParam();
    EXPECT_EQ(c.after ? SP_MonthsAfter(c.date, c.months) : SP_MonthsBefore(c.date, c.months), c.expected);
}

// The day is kept if the target month has it and otherwise cut to that month's last day. For
// example, 31 January 2024 plus 13 months lands in February 2025 and becomes the 28th. The last
// argument builds the test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonthStepping,
    ::testing::Values(StepCase{"20240115", 1, false, "20231215"}, // across the year
                      StepCase{"20241215", 1, true, "20250115"},
                      StepCase{"20240331", 1, false, "20240229"}, // leap February keeps its 29th
                      StepCase{"20230331", 1, false, "20230228"}, StepCase{"20240131", 1, true, "20240229"},
                      StepCase{"20230131", 1, true, "20230228"}, StepCase{"20231130", 3, true, "20240229"},
                      StepCase{"21000131", 1, true, "21000228"},  // 2100 is no leap year
                      StepCase{"20240531", 1, false, "20240430"}, // the 31st into a 30-day month
                      StepCase{"20240831", 1, true, "20240930"}, StepCase{"20240131", 13, true, "20250228"},
                      StepCase{"20240230", 0, false, "20240229"}, // no step, the day still fitted
                      StepCase{"20240115", -3, true, "20240115"}, // no negative steps
                      StepCase{"20240115", 36, false, "20210115"}),
    [](const auto& testCase) {
        // GoogleTest allows only letters, digits and underscores in these names, so a minus sign
        // is spelled out: -3 months after 20240115 becomes 20240115_After_Minus3. The names must
        // also be unique, which is why date, direction and count all go in.
        return std::string(testCase.param.date) + (testCase.param.after ? "_After" : "_Before") +
               (testCase.param.months < 0 ? "_Minus" + std::to_string(-testCase.param.months)
                                          : "_" + std::to_string(testCase.param.months));
    });

// Today is passed in, so the results do not depend on the day the test runs. SP_RangeMonthToToday
// starts on the first of the month reached by the offset and ends today: -6 from 31 March 2024
// gives 1 September 2023 to 31 March 2024.
TEST(Dates, PeriodsFromToday) {
    std::string from, to;
    SP_RangeMonthToToday(0, from, to, {2024, 5, 17});
    EXPECT_EQ(from + "-" + to, "20240501-20240517");
    SP_RangeMonthToToday(-1, from, to, {2024, 5, 1});
    EXPECT_EQ(from + "-" + to, "20240401-20240501");
    SP_RangeMonthToToday(-12, from, to, {2024, 5, 17});
    EXPECT_EQ(from + "-" + to, "20230501-20240517");
    SP_RangeMonthToToday(-6, from, to, {2024, 3, 31});
    EXPECT_EQ(from + "-" + to, "20230901-20240331");

    // Here the offset moves the start by months and the end by the same number of days. With -2
    // from 1 January 2024 the start is 1 November 2023 and the end 30 December 2023; with 0 both
    // are today.
    SP_MonthOffsetDates(-1, from, to, {2024, 3, 1});
    EXPECT_EQ(from + "-" + to, "20240201-20240229");
    SP_MonthOffsetDates(-2, from, to, {2024, 1, 1});
    EXPECT_EQ(from + "-" + to, "20231101-20231230");
    SP_MonthOffsetDates(0, from, to, {2024, 1, 1});
    EXPECT_EQ(from + "-" + to, "20240101-20240101");
}

struct AgeCase {
    Ymd birthday;
    Ymd today;
    int age;
};

class AgeInYears : public ::testing::TestWithParam<AgeCase> {};

TEST_P(AgeInYears, CountsFullYears) {
    const AgeCase& c = GetParam();
    EXPECT_EQ(SP_AgeInYears(c.birthday, c.today), c.age);
}

// A year counts once the birthday's month and day are reached. Someone born on 29 February
// therefore turns a year older on 1 March in a common year. A birthday in the future is not raised
// to zero: 2025 seen from 2024 gives -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, AgeInYears,
    ::testing::Values(AgeCase{{1980, 5, 17}, {2024, 5, 17}, 44}, // birthday today
                      AgeCase{{1980, 5, 18}, {2024, 5, 17}, 43}, AgeCase{{1980, 12, 31}, {2025, 1, 1}, 44},
                      AgeCase{{2000, 2, 29}, {2023, 2, 28}, 22}, // not yet a year older
                      AgeCase{{2000, 2, 29}, {2023, 3, 1}, 23}, AgeCase{{2000, 2, 29}, {2024, 2, 28}, 23},
                      AgeCase{{2000, 2, 29}, {2024, 2, 29}, 24}, AgeCase{{2025, 1, 1}, {2024, 5, 17}, -1}),
    [](const auto& testCase) {
        return testCase.param.birthday.text() + "_On_" + testCase.param.today.text();
    });

TEST(Dates, AgeWithoutDateIsZero) {
    EXPECT_EQ(SP_AgeInYears(std::nullopt, {2024, 5, 17}), 0);
}

// SP_CalcAge also writes to its first argument: missing parts of the birthday are filled in, so
// the text is checked after the call as well as the age.
TEST(Dates, CalcAgeFromBirthdayOrRegisteredAge) {
    const Ymd today{2024, 5, 17};
    std::string birthday = "19800000";
    EXPECT_EQ(SP_CalcAge(birthday, "", "", today), 44); // from 1 February 1980
    EXPECT_EQ(birthday, "19800201");

    // A missing day becomes the first of the month, so the age changes between 31 May and 1 June.
    birthday = "19800600";
    EXPECT_EQ(SP_CalcAge(birthday, "", "", {2024, 5, 31}), 43);
    EXPECT_EQ(birthday, "19800601");
    EXPECT_EQ(SP_CalcAge(birthday, "", "", {2024, 6, 1}), 44);

    // From 1 April 2010 to 17 May 2024 are 14 full years, and 30 + 14 = 44. This way needs both
    // the registration date and a registered age above zero; without either the result is 0.
    birthday = "00000315"; // month and day only: the registered age counts on
    EXPECT_EQ(SP_CalcAge(birthday, "20100401", "30", today), 44);
    birthday = "";
    EXPECT_EQ(SP_CalcAge(birthday, "20100401", "30", today), 44);
    EXPECT_EQ(SP_CalcAge(birthday, "20100401", "", today), 0);
    EXPECT_EQ(SP_CalcAge(birthday, "20100401", "0", today), 0);
    EXPECT_EQ(SP_CalcAge(birthday, "", "30", today), 0);
    // 74 years have passed since the registration, and 40 + 74 = 114 is cut to the upper limit of
    // 99. The limit holds for an age taken from the birthday too.
    EXPECT_EQ(SP_CalcAge(birthday, "19500101", "40", today), 99);

    birthday = "19040101"; // 120 years back
    EXPECT_EQ(SP_CalcAge(birthday, "", "", today), 99);
    // Month 13 gives 0 although a registered age is at hand: that age stands in for a missing
    // birthday or year, not for an impossible date.
    birthday = "19801301"; // no real date
    EXPECT_EQ(SP_CalcAge(birthday, "20100401", "30", today), 0);
}

// The two arrays are sorted as pairs: keys decide the order, and a value stays at the index of its
// key. The second sort starts from the ascending result, so it has to reverse it.
TEST(Dates, ExchangeSortMovesValuesWithKeys) {
    std::vector<std::string> keys{"b", "a", "c"}, values{"2", "1", "3"};
    SP_SortPairAsc(keys, values, 3);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(values, (std::vector<std::string>{"1", "2", "3"}));
    SP_SortPairDesc(keys, values, 3);
    EXPECT_EQ(keys, (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(values, (std::vector<std::string>{"3", "2", "1"}));

    // Only the first `count` elements; a count beyond the arrays is cut.
    keys = {"b", "a", "0"};
    // The key "0" would sort to the front, so finding it still last shows that the third element
    // was left out.
    values = {"2", "1", "x"};
    SP_SortPairAsc(keys, values, 2);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "0"}));
    SP_SortPairAsc(keys, values, 1);
    SP_SortPairAsc(keys, values, 0);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "0"}));
    SP_SortPairDesc(keys, values, 99);
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "0"}));
    EXPECT_EQ(values, (std::vector<std::string>{"2", "1", "x"}));

    // By character code, case counting: upper case before lower, kana after both.
    keys = {"b", "あ", "B", "a"};
    values = {"1", "2", "3", "4"};
    SP_SortPairAsc(keys, values, 4);
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "b", "あ"}));
    EXPECT_EQ(values, (std::vector<std::string>{"3", "4", "1", "2"}));
}

// A century year is a leap year only if 400 divides it, hence 28 days for February 1900 and 29 for
// 2000. A month outside the calendar has 0 days, and parsing refuses both impossible dates and
// texts that are too short.
TEST(Dates, CalendarHelpers) {
    EXPECT_EQ(daysInMonth(2024, 2), 29);
    EXPECT_EQ(daysInMonth(1900, 2), 28);
    EXPECT_EQ(daysInMonth(2000, 2), 29);
    EXPECT_EQ(daysInMonth(2024, 13), 0);
    EXPECT_EQ(addDays({2024, 2, 28}, 1).text(), "20240229");
    EXPECT_EQ(addDays({2024, 3, 1}, -1).text(), "20240229");
    EXPECT_EQ(addMonths({2024, 1, 31}, -2).text(), "20231130");
    EXPECT_TRUE(Ymd::parse("20240229").has_value());
    EXPECT_FALSE(Ymd::parse("20230229").has_value());
    EXPECT_FALSE(Ymd::parse("2024022").has_value());
}

} // namespace
} // namespace tmv::foundation
