// The Japanese eras: the table of era letters, names and year offsets, and the
// conversion of a western date to an era date and back. Plain C++, usable
// without a screen.
//
// Dates are YYYYMMDD integers. A month or day of 0 ("not given") is allowed in
// the conversions and orders before the first day of its month or year.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tmv::ui {

struct EraInfo {
    char letter;           // 'M', 'T', 'S', 'H', 'R'
    std::string_view name; // "明治", "大正", "昭和", "平成", "令和"
    int offset;            // western year = era year + offset
    int start;             // first day of the era, YYYYMMDD
    int wholeYearStart;    // first day when eras change on 1 January (see EraRule)
};

// How the era of a western date is found.
//  ExactDay:  each era starts on its own first day (大正 on 30 July 1912,
//             昭和 on 25 December 1926, 平成 on 8 January 1989, 令和 on
//             1 May 2019); the whole of 1868 counts as 明治元年 and no era is
//             given to earlier dates. The date control shows dates this way.
//  WholeYear: the customer records' rule: 大正 and 昭和 begin with the whole
//             year (1912 and 1926 are 大正元年 and 昭和元年 from 1 January), 平成
//             and 令和 on their own first day; every date before 大正 is 明治.
enum class EraRule { ExactDay, WholeYear };

// Oldest first.
std::span<const EraInfo> eraTable();

// The era of an upper-case letter, or nullptr.
const EraInfo* eraByLetter(char letter);

// The era that a western date falls in, or nullptr (ExactDay only: before 1868).
const EraInfo* eraOf(int yyyymmdd, EraRule rule = EraRule::ExactDay);

struct EraDate {
    const EraInfo* era = nullptr;
    int year = 0; // era year, 1 for the first year (元年)
    int month = 0;
    int day = 0;
};

// The era date of a western date; nullopt when no era applies.
std::optional<EraDate> toEraDate(int yyyymmdd, EraRule rule = EraRule::ExactDay);

// The western year of an era year (offset only: nothing checks that the year
// lies inside the era); 0 for an unknown letter.
int westernYear(char letter, int eraYear);

// The era letters for the guides of the era entry fields: "M,T,S,H,R".
std::string eraLetterList();

// The guide of an era entry field: the caption followed by the era letters,
// "生年月日" -> "生年月日(M,T,S,H,R)".
std::string eraGuide(std::string_view caption);

// "元" for the first year of an era, else the year's digits ("64").
std::string eraYearText(int eraYear);

} // namespace tmv::ui
