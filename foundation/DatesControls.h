// The date routines that put dates into date boxes (ImDate).
#pragma once

#include <string_view>

class QLineEdit;

namespace tmv::ui {
class ImDate;
}

namespace tmv::foundation {

// The box shows the date of a "YYYYMMDD" text; a text that is no date clears
// the box. No message.
void SP_SetDateCtlNumber(ui::ImDate& control, std::string_view date);

// The same for a month and day "MMDD" without a year: shown in the year 1996
// (a leap year, so 0229 is taken); a month-day that is no date clears the box.
void SP_SetDateCtlMonthDay(ui::ImDate& control, std::string_view monthDay);

// "日付設定": the target gets the source's date plus the months of the months
// box (stepped by the calendar: 31 January + 1 month = 28 or 29 February).
// Without a source date, or with a count that is not a whole number from 1 to
// 32767, the message "指定してください" (stop icon) is shown and the focus goes
// to the source box or the months box.
void SP_DateCtlAddMonths(ui::ImDate& target, ui::ImDate& source, QLineEdit& monthsBox);

} // namespace tmv::foundation
