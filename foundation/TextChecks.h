// The input checks that screens run before they accept a field: allowed
// values, digits only, digits and commas, and a from-to range.
//
// A failed field check moves the focus to the control, shows the message (OK
// button, stop icon, the program's own caption) and sets the result to "NG".
#pragma once

#include <string>
#include <string_view>

class QWidget;

namespace tmv::foundation {

// What the checks use of a text-input control.
class TextInput {
public:
    virtual ~TextInput() = default;
    virtual std::string text() const = 0;
    virtual bool enabled() const = 0;
    virtual bool visible() const = 0;
    virtual void setFocus() = 0;
};

// A Qt input widget seen through its "text" property (line edits and the
// suite's text entry; "currentText" for combo boxes). Visible means not hidden
// by the program itself, so a field of a form that is not shown yet counts as
// visible.
class WidgetTextInput : public TextInput {
public:
    explicit WidgetTextInput(QWidget* widget) : widget_(widget) {}
    std::string text() const override;
    bool enabled() const override;
    bool visible() const override;
    void setFocus() override;

private:
    QWidget* widget_;
};

// The control's text must be one of the one-character values of `allowed`
// ("12" allows "1" and "2"; the test is a substring test, so a run of allowed
// characters passes too). An empty text (after the plain trim) passes only in
// mode "NULLOK". On success `result` is not touched.
void SP_CheckAllowedValue(TextInput& control, std::string_view allowed, std::string_view mode,
                          std::string& result);
void SP_CheckAllowedValue(QWidget* control, std::string_view allowed, std::string_view mode,
                          std::string& result);

// result = "OK", or "NG" when the trimmed text of a visible, enabled control
// holds a character other than "0123456789" (plus "," for the comma variant).
void SP_CheckDigitsOnly(TextInput& control, std::string& result);
void SP_CheckDigitsOnly(QWidget* control, std::string& result);
void SP_CheckDigitsComma(TextInput& control, std::string& result);
void SP_CheckDigitsComma(QWidget* control, std::string& result);

// message = "" when the from-to pair names a range; otherwise the text to show
// ("範囲を指定してください" when neither side is given, "範囲の指定が間違っています。"
// when from is greater than to). A value of 0, or a text that is no number,
// counts as not given. Shows nothing itself.
void SP_CheckRange(std::string_view from, std::string_view to, std::string& message);

} // namespace tmv::foundation
