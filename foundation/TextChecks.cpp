/*
 * Checks screen fields through the TextInput interface, so the rules do not depend on Qt; the
 * QWidget overloads wrap the control in a WidgetTextInput for the length of the call. A failed
 * field check ends in refuse. The digit checks set "OK" first, but the allowed-value check writes
 * nothing on success, so its caller has to give the result a starting value. SP_CheckRange works
 * on two texts alone.
 */
#include "foundation/TextChecks.h"

#include "foundation/TextUtil.h"
#include "platform/ui/MessageBox.h"

#include <QVariant>
#include <QWidget>

namespace tmv::foundation {
namespace {

void refuse(TextInput& control, std::string_view message, std::string& result) {
    // The focus moves before the message appears, so the field is already the current one when the
    // box closes.
    control.setFocus();
    ui::showMessage(message, ui::Buttons::Ok, ui::Icon::Critical);
    result = "NG";
}

void checkDigits(TextInput& control, std::string_view allowedSet, std::string& result) {
    result = "OK";
    if (!control.visible() || !control.enabled())
        return;
    // An empty text passes, having nothing outside the set. " 12 " passes after the trim, while "1
    // 2" fails at the inner blank.
    const std::string t = plainTrim(control.text());
    // Any byte outside the set fails, so a full-width digit (several bytes,
    // none of them an ASCII digit) fails at its first byte.
    if (t.find_first_not_of(allowedSet) != std::string::npos)
        refuse(control, "数字以外は指定できません(マイナスも指定できません)", result);
}

} // namespace

std::string WidgetTextInput::text() const {
    QVariant v = widget_->property("text");
    // A combo box has no "text" property, so the first lookup gives an invalid value there.
    if (!v.isValid())
        v = widget_->property("currentText");
    return v.toString().toStdString();
}

bool WidgetTextInput::enabled() const {
    return widget_->isEnabled();
}

bool WidgetTextInput::visible() const {
    return !widget_->isHidden();
}

void WidgetTextInput::setFocus() {
    widget_->setFocus(Qt::OtherFocusReason);
}

void SP_CheckAllowedValue(TextInput& control, std::string_view allowed, std::string_view mode,
                          std::string& result) {
    const std::string text = control.text();
    if (mode != "NULLOK" && plainTrim(text).empty()) {
        refuse(control, "選択してください", result);
        return;
    }
    // An empty text is found at position 0 of any string, which is how it passes in "NULLOK".
    if (allowed.find(text) == std::string_view::npos)
        refuse(control, "その値は選択できません", result);
}

void SP_CheckAllowedValue(QWidget* control, std::string_view allowed, std::string_view mode,
                          std::string& result) {
    WidgetTextInput input(control);
    SP_CheckAllowedValue(input, allowed, mode, result);
}

void SP_CheckDigitsOnly(TextInput& control, std::string& result) {
    checkDigits(control, "0123456789", result);
}

void SP_CheckDigitsOnly(QWidget* control, std::string& result) {
    WidgetTextInput input(control);
    SP_CheckDigitsOnly(input, result);
}

void SP_CheckDigitsComma(TextInput& control, std::string& result) {
    checkDigits(control, "0123456789,", result);
}

void SP_CheckDigitsComma(QWidget* control, std::string& result) {
    WidgetTextInput input(control);
    SP_CheckDigitsComma(input, result);
}

void SP_CheckRange(std::string_view from, std::string_view to, std::string& message) {
    message.clear();
    if (plainTrim(from).empty() && plainTrim(to).empty()) {
        message = "範囲を指定してください";
        return;
    }
    const Currency a = SP_ToCurSafe(from);
    const Currency b = SP_ToCurSafe(to);
    const Currency zero{};
    // One given side is enough: "5" and "" pass as an open range, "0" and "abc" count as neither
    // given, and "10" to "3" is out of order.
    if (a == zero && b == zero)
        message = "範囲を指定してください";
    else if (a != zero && b != zero && a > b)
        message = "範囲の指定が間違っています。";
}

} // namespace tmv::foundation
