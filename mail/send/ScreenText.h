// The small text helpers of the sending and web-submission screens: a UTF-8
// text as a QString, a text without the blanks around it (half- and
// full-width), and a message box with only OK. They cost what the calls
// they wrap cost and throw nothing of their own.
#pragma once

#include "foundation/TextUtil.h"
#include "platform/ui/MessageBox.h"

#include <QString>

#include <string>
#include <string_view>

namespace tmv::mail::screentext {

inline QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

inline std::string trimmed(std::string_view s) {
    return foundation::SP_TrimBlanks(s);
}

inline void message(const std::string& text, ui::Icon icon = ui::Icon::None) {
    ui::showMessage(text, ui::Buttons::Ok, icon);
}

} // namespace tmv::mail::screentext
