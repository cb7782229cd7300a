/*
 * Fills date boxes from date texts. Each routine ends in SP_SetDateCtlNumber, which turns the text
 * into a number and clears the box when the text is not one or the box refuses it.
 */
#include "foundation/DatesControls.h"

#include "foundation/Dates.h"
#include "foundation/Focus.h"
#include "foundation/TextUtil.h"
#include "platform/ui/ImDate.h"
#include "platform/ui/MessageBox.h"

#include <QLineEdit>

#include <string>

namespace tmv::foundation {
namespace {

// The number a date text holds: digits only, blanks around them allowed.
int dateTextNumber(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    // Nine digits at most keep the sum below within int; -1 stands for a text that is no number.
    if (text.empty() || text.size() > 9)
        return -1;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

} // namespace

void SP_SetDateCtlNumber(ui::ImDate& control, std::string_view date) {
    const int n = dateTextNumber(date);
    if (n < 0 || !control.SetNumber(n))
        control.SetNumber(0);
}

void SP_SetDateCtlMonthDay(ui::ImDate& control, std::string_view monthDay) {
    SP_SetDateCtlNumber(control, "1996" + std::string(monthDay.substr(0, 4)));
}

void SP_DateCtlAddMonths(ui::ImDate& target, ui::ImDate& source, QLineEdit& monthsBox) {
    // A missing source date is reported before a bad month count, so the focus moves to the months
    // box only once the source has a date. On either failure the target keeps its content.
    QWidget* focusTarget = &source;
    if (source.Number() != 0) {
        const std::int64_t months = SP_ToCurSafe(monthsBox.text().toStdString()).rounded();
        if (months > 0 && months <= 32767) {
            SP_SetDateCtlNumber(target,
                                SP_MonthsAfter(std::to_string(source.Number()), static_cast<int>(months)));
            return;
        }
        focusTarget = &monthsBox;
    }
    ui::showMessage("指定してください", ui::Buttons::Ok, ui::Icon::Critical);
    SP_SafeSetFocus(focusTarget);
}

} // namespace tmv::foundation
