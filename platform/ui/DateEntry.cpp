/*
 * Holds a date while it is typed, one character per place, and turns it into a yyyymmdd number, a
 * display text and cursor positions. The format decides how many places there are and, through
 * layout(), where each part starts. Typing changes the places and keeps the change only if
 * plausible() still sees a possible date, so half-filled dates are allowed but impossible ones are
 * not. Zero stands for the empty date throughout, and nullopt for an unfinished or refused one.
 */
#include "platform/ui/DateEntry.h"

#include "platform/ui/Era.h"

#include <cctype>
#include <chrono>

namespace tmv::ui {
namespace {

int lastDay(int year, int month) {
    using namespace std::chrono;
    return static_cast<int>(static_cast<unsigned>(year_month_day_last{
        std::chrono::year{year}, month_day_last{std::chrono::month{static_cast<unsigned>(
                                     month)}}}.day()));
}

// Splits the number and checks the day against its month: 20230229 gives day 29 where lastDay is
// 28, so it is refused. The month is checked before lastDay uses it.
bool realDate(int yyyymmdd) {
    int y = yyyymmdd / 10000, m = yyyymmdd / 100 % 100, d = yyyymmdd % 100;
    return y >= 1 && m >= 1 && m <= 12 && d >= 1 && d <= lastDay(y, m);
}

std::string twoDigits(int v) {
    return std::string{char('0' + v / 10 % 10), char('0' + v % 10)};
}

} // namespace

DateEntry::DateEntry(DateFormat format) : format_(format) {
    // '\0' marks an unfilled place; a filled one holds a digit character or, in the era place, the
    // era's letter.
    places_.assign(format == DateFormat::Western ? 8 : format == DateFormat::Era ? 7 : 4, '\0');
}

void DateEntry::setFormat(DateFormat format) {
    // Set before clear(), which sizes the places by the format; what was entered is dropped.
    format_ = format;
    clear();
}

// Gives the first place of the era letter, era year, western year, month and day; -1 means the
// format lacks that part.
DateEntry::Layout DateEntry::layout() const {
    switch (format_) {
    case DateFormat::Western:
        return {-1, -1, 0, 4, 6};
    case DateFormat::Era:
        return {0, 1, -1, 3, 5};
    case DateFormat::MonthDay:
        break;
    }
    return {-1, -1, -1, 0, 2};
}

bool DateEntry::acceptable(int yyyymmdd, DateFormat format) {
    if (yyyymmdd == 0)
        return true;
    if (!realDate(yyyymmdd) || yyyymmdd < kFirstDate || yyyymmdd > kLastDate)
        return false;
    if (format == DateFormat::Era) {
        auto era = toEraDate(yyyymmdd);
        // The era year has only two places.
        return era && era->year <= 99;
    }
    return true;
}

void DateEntry::clear() {
    places_.assign(format_ == DateFormat::Western ? 8 : format_ == DateFormat::Era ? 7 : 4, '\0');
}

void DateEntry::load(int yyyymmdd) {
    clear();
    // A date the format cannot show leaves the entry empty. Passing this check also guarantees
    // that toEraDate has an answer below.
    if (yyyymmdd == 0 || !acceptable(yyyymmdd, format_))
        return;
    const Layout l = layout();
    int y = yyyymmdd / 10000, m = yyyymmdd / 100 % 100, d = yyyymmdd % 100;
    auto put = [&](int first, const std::string& digits) {
        for (std::size_t i = 0; i < digits.size(); ++i)
            places_[first + i] = digits[i];
    };
    if (l.year >= 0)
        put(l.year, twoDigits(y / 100) + twoDigits(y % 100));
    if (l.era >= 0) {
        auto era = toEraDate(yyyymmdd);
        places_[l.era] = era->era->letter;
        put(l.eraYear, twoDigits(era->year));
    }
    put(l.month, twoDigits(m));
    put(l.day, twoDigits(d));
}

bool DateEntry::isEmpty() const {
    for (char c : places_)
        if (c)
            return false;
    return true;
}

bool DateEntry::isComplete() const {
    for (char c : places_)
        if (!c)
            return false;
    return true;
}

// Reads neighbouring places as one number, or nullopt as soon as one of them is unfilled.
std::optional<int> DateEntry::number(int first, int count) const {
    int v = 0;
    for (int i = first; i < first + count; ++i) {
        if (!places_[i])
            return std::nullopt;
        v = v * 10 + (places_[i] - '0');
    }
    return v;
}

// Puts the number together without checking that the day exists; value() and plausible() do that.
// Places 2024, 03 and 05 give 20240305.
std::optional<int> DateEntry::completeDate() const {
    if (!isComplete())
        return std::nullopt;
    const Layout l = layout();
    int year = kMonthDayYear;
    if (l.year >= 0)
        year = *number(l.year, 4);
    if (l.era >= 0)
        year = westernYear(places_[l.era], *number(l.eraYear, 2));
    return year * 10000 + *number(l.month, 2) * 100 + *number(l.day, 2);
}

// Judges only what is filled in so far: a part with an unfilled place is passed over, apart from a
// tens digit that no month or day can start with. Once every place is filled, the whole date must
// also be acceptable.
bool DateEntry::plausible() const {
    const Layout l = layout();
    std::optional<int> year;
    if (l.year >= 0) {
        year = number(l.year, 4);
        if (year && *year == 0)
            return false;
    } else if (l.era >= 0) {
        std::optional<int> eraYear = number(l.eraYear, 2);
        if (eraYear && *eraYear == 0)
            return false;
        if (eraYear && places_[l.era])
            year = westernYear(places_[l.era], *eraYear);
    } else {
        year = kMonthDayYear;
    }
    std::optional<int> month = number(l.month, 2);
    if (places_[l.month] && places_[l.month] > '1')
        return false;
    if (month && (*month < 1 || *month > 12))
        return false;
    std::optional<int> day = number(l.day, 2);
    if (places_[l.day] && places_[l.day] > '3')
        return false;
    if (day) {
        // An unknown month allows 31 days, so 31 typed before the month passes and is judged again
        // when the month comes.
        int most = month ? lastDay(year.value_or(2000), *month) : 31; // 2000: February may have 29 days
        if (*day < 1 || *day > most)
            return false;
    }
    if (std::optional<int> date = completeDate())
        return acceptable(*date, format_);
    return true;
}

std::optional<int> DateEntry::value() const {
    if (isEmpty())
        return 0;
    std::optional<int> date = completeDate();
    if (date && plausible())
        return date;
    return std::nullopt;
}

std::string DateEntry::text(bool editing) const {
    const Layout l = layout();
    auto digits = [&](int first, int count) {
        std::string s;
        for (int i = first; i < first + count; ++i)
            s += places_[i] ? places_[i] : '_';
        return s;
    };
    std::string s;
    if (l.year >= 0)
        s += digits(l.year, 4) + "年";
    if (l.era >= 0) {
        const EraInfo* era = places_[l.era] ? eraByLetter(places_[l.era]) : nullptr;
        s += era ? std::string(era->name) : std::string("____");
        s += " ";
        std::optional<int> eraYear = number(l.eraYear, 2);
        // The first era year reads 元 only outside editing: placePosition counts on two characters
        // for the year.
        if (!editing && eraYear && *eraYear == 1 && isComplete())
            s += "元";
        else
            s += digits(l.eraYear, 2);
        s += "年";
    }
    s += digits(l.month, 2) + "月" + digits(l.day, 2) + "日";
    return s;
}

// Counts characters of text(true), not bytes. With an era name set, the month's place 3 is at 2 +
// 3 + 1 = 6, after the name, the space, two year digits and 年.
int DateEntry::placePosition(int place) const {
    const Layout l = layout();
    const int eraWidth = (l.era >= 0 && !places_[l.era]) ? 4 : 2; // "____" or the era name
    auto position = [&](int p) {
        switch (format_) {
        case DateFormat::Western: // yyyy年mm月dd日
            return p < 4 ? p : p < 6 ? p + 1 : p + 2;
        case DateFormat::Era: // gg ee年mm月dd日
            if (p == 0)
                return 0;
            return p < 3 ? eraWidth + p : p < 5 ? eraWidth + p + 1 : eraWidth + p + 2;
        case DateFormat::MonthDay: // mm月dd日
            break;
        }
        return p < 2 ? p : p + 1;
    };
    // Past the last place the cursor stands right behind the last digit, before 日.
    if (place >= placeCount())
        return position(placeCount() - 1) + 1;
    return position(place < 0 ? 0 : place);
}

// A position on a separator goes to the next place: in yyyy年mm月dd日, position 4 gives place 4, the
// first digit of the month.
int DateEntry::placeAt(int position) const {
    for (int p = 0; p < placeCount(); ++p)
        if (placePosition(p) >= position)
            return p;
    return placeCount();
}

// Answers the place to type in next, which may be placeCount() after the last one, or -1 with the
// places unchanged when the character is refused.
int DateEntry::type(int place, char32_t c) {
    if (place < 0 || place >= placeCount())
        return -1;
    const Layout l = layout();
    const std::vector<char> before = places_;
    int next = -1;
    if (c >= U'0' && c <= U'9') {
        if (place == l.era) {
            if (!places_[l.era])
                return -1;
            // A digit typed on a filled era place goes to the first digit of the era year.
            place += 1;
        }
        char digit = static_cast<char>(c);
        if ((place == l.month && digit > '1') || (place == l.day && digit > '3')) {
            places_[place] = '0'; // 5 in the tens of the month means 05
            places_[place + 1] = digit;
            next = place + 2;
        } else {
            places_[place] = digit;
            next = place + 1;
        }
    } else if (l.era >= 0 && c < 0x80 && eraByLetter(static_cast<char>(std::toupper(static_cast<int>(c))))) {
        places_[l.era] = static_cast<char>(std::toupper(static_cast<int>(c)));
        next = place == l.era ? place + 1 : place;
    } else {
        return -1;
    }
    // Undoes the whole keystroke, including both places of a filled-in zero: 1 after a day's 3 is
    // refused when the month is 04.
    if (!plausible()) {
        places_ = before;
        return -1;
    }
    return next;
}

void DateEntry::clearPlace(int place) {
    if (place >= 0 && place < placeCount())
        places_[place] = '\0';
}

// Reads pasted or given text without touching the places. Separators are skipped, and an era
// letter counts only before the first digit.
std::optional<int> DateEntry::parse(const std::string& text) const {
    std::string digits;
    char letter = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digits += c;
        else if (!letter && digits.empty() &&
                 eraByLetter(static_cast<char>(std::toupper(static_cast<unsigned char>(c)))))
            letter = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    std::optional<int> date;
    // Eight digits are yyyymmdd in every format; six need an era letter before them (eemmdd), and
    // four are mmdd.
    if (digits.size() == 8 && !letter)
        date = std::stoi(digits);
    else if (format_ == DateFormat::Era && letter && digits.size() == 6 && std::stoi(digits.substr(0, 2)) > 0)
        date = westernYear(letter, std::stoi(digits.substr(0, 2))) * 10000 + std::stoi(digits.substr(2));
    else if (format_ == DateFormat::MonthDay && digits.size() == 4 && !letter)
        date = kMonthDayYear * 10000 + std::stoi(digits);
    // Zero is ruled out here because acceptable() takes it as the empty date.
    if (date && *date != 0 && acceptable(*date, format_))
        return date;
    return std::nullopt;
}

} // namespace tmv::ui
