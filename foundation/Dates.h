// Date texts of the suite and the exchange sort of two parallel arrays.
//
// Dates are stored as "YYYYMMDD" texts (a year part "0000" marks a month and
// day without a year, as for birthdays stored without the year) and times as
// "YYYYMMDDHHMMSS". The routines take the parts by position and validate them
// only where stated. Routines that depend on today's date take it as a last
// argument that defaults to the system clock's local date.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::foundation {

// A calendar date (proleptic Gregorian).
struct Ymd {
    int year = 0;
    int month = 0;
    int day = 0;

    // The local date of the system clock.
    static Ymd today();
    // A "YYYYMMDD" text of eight digits that names a real date, else nullopt.
    static std::optional<Ymd> parse(std::string_view yyyymmdd);
    static Ymd fromNumber(int yyyymmdd) { return {yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100}; }

    bool valid() const;
    int number() const { return year * 10000 + month * 100 + day; }
    std::string text() const; // "YYYYMMDD"

    friend auto operator<=>(const Ymd&, const Ymd&) = default;
};

// Days of a month (February by the leap-year rule); 0 for a month outside 1..12.
int daysInMonth(int year, int month);
Ymd addDays(Ymd date, int days);
// Calendar months; a day that the month lacks becomes its last day
// (31 January + 1 month = 28 or 29 February).
Ymd addMonths(Ymd date, int months);

// ---- formatting for display -------------------------------------------------
// A text whose numeric value is 0 (empty, zeros only, no leading number) gives
// blanks of the full width; a year part of value 0 is shown as four blanks.

std::string SP_FmtDateKanji(std::string_view date);    // "YYYY年MM月DD日" or 14 blanks
std::string SP_FmtDateSlash(std::string_view date);    // "YYYY/MM/DD" or 10 blanks
std::string SP_FmtDateTime(std::string_view dateTime); // "YYYY/MM/DD HH:MM:SS" or 19 blanks

// ---- month arithmetic -------------------------------------------------------
// The date text stepped by whole months (nothing for 0 or fewer months). The
// day is kept, except that a day the resulting month lacks becomes that
// month's last day, leap years counted. The result is "YYYYMMDD" with leading
// zeros.
std::string SP_MonthsBefore(std::string_view date, int months);
std::string SP_MonthsAfter(std::string_view date, int months);

// ---- periods -----------------------------------------------------------------
// from = the first day of the month `offset` months from today's month,
// to = today.
void SP_RangeMonthToToday(int offset, std::string& from, std::string& to, Ymd today = Ymd::today());
// from as above, to = today moved by `offset` days.
void SP_MonthOffsetDates(int offset, std::string& from, std::string& to, Ymd today = Ymd::today());

// ---- age -----------------------------------------------------------------------
// Whole years from the date up to today; no date gives 0. A 29 February
// birthday counts from 1 March in years without that day; a future date gives
// a negative number.
int SP_AgeInYears(std::optional<Ymd> date, Ymd today = Ymd::today());
// The age of a customer, at most 99: from the birthday when its year is given
// (month "00" is read as February and day "00" as the 1st, and that rewrite is
// written back into `birthday`), else the registered age plus the years since
// the registration date, else 0. A birthday whose year is given but which is
// no real date gives 0.
int SP_CalcAge(std::string& birthday, std::string_view registrationDate, std::string_view registeredAge,
               Ymd today = Ymd::today());

// ---- exchange sort of two parallel arrays ------------------------------------------
// Sorts the first `count` elements (indices 0 .. count-1; the rest untouched)
// by key, comparing by character code (byte order of UTF-8, which is code
// point order), and moves the values with their keys. Equal keys are not
// swapped with each other, but the order of equal keys is not kept.
void SP_SortPairDesc(std::vector<std::string>& keys, std::vector<std::string>& values, int count);
void SP_SortPairAsc(std::vector<std::string>& keys, std::vector<std::string>& values, int count);

} // namespace tmv::foundation
