// The editing state of a date box: its digit places (and the era letter),
// how it is shown, what a typed character does, and which dates it holds.
// Plain C++, no screen; ImDate puts it on the screen.
//
// Shown forms (an empty place shows "_"):
//   Western   "yyyy年mm月dd日"     2024年02月29日      ____年__月__日
//   Era       "ggg ee年mm月dd日"   令和 06年02月29日   ____ __年__月__日
//             (away from the keyboard the first year shows as 元: 令和 元年05月01日)
//   MonthDay  "mm月dd日"           02月29日            __月__日
// In the era form the era is typed as its letter (M, T, S, H, R); a month-day
// box holds its month and day in the year 1996, a leap year.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tmv::ui {

enum class DateFormat { Western, Era, MonthDay };

class DateEntry {
public:
    static constexpr int kMonthDayYear = 1996;
    static constexpr int kFirstDate = 18680101; // the first day of the era table
    static constexpr int kLastDate = 99991231;

    explicit DateEntry(DateFormat format = DateFormat::Western);

    DateFormat format() const { return format_; }
    void setFormat(DateFormat format);

    // True for 0 (no date) and for a real date YYYYMMDD that the format can
    // show (from 1868 on; in the era form up to the 99th year of the era).
    static bool acceptable(int yyyymmdd, DateFormat format);

    // Fills the places from a date (0 empties them). The date must be acceptable.
    void load(int yyyymmdd);
    void clear();

    bool isEmpty() const;
    bool isComplete() const;
    // 0 when every place is empty, the date YYYYMMDD when every place is
    // filled and names an acceptable date, nullopt while the entry is unfinished.
    std::optional<int> value() const;

    // The shown text (UTF-8); `editing` keeps the era year in digits.
    std::string text(bool editing) const;
    int placeCount() const { return static_cast<int>(places_.size()); }
    // Character index of a place in text(true); placeCount() gives the index
    // after the last place.
    int placePosition(int place) const;
    // The first place at or after a character index (placeCount() past the last).
    int placeAt(int position) const;

    // Types one character at a place. Answers the place where typing goes on,
    // or -1 when the character is refused (not a digit or era letter, no place
    // left, or the entry would name no date); a refused character changes nothing.
    int type(int place, char32_t c);
    void clearPlace(int place);

    // A date read from a pasted text: eight digits YYYYMMDD, or an era letter
    // and six digits in the era form, or four digits MMDD in a month-day box.
    std::optional<int> parse(const std::string& text) const;

private:
    struct Layout {
        int era = -1;     // place of the era letter
        int eraYear = -1; // first of two places
        int year = -1;    // first of four places
        int month = 0;    // first of two places
        int day = 0;      // first of two places
    };
    Layout layout() const;
    std::optional<int> number(int first, int count) const;
    bool plausible() const;
    // The western date the places name, when they are all filled.
    std::optional<int> completeDate() const;

    DateFormat format_;
    std::vector<char> places_; // '\0' empty, a digit, or the era letter
};

} // namespace tmv::ui
