// The check of one customer's input before it is saved: the fields of the
// edit screen FRM_TMVA0102 are tested in a fixed order and the check stops at
// the first finding.
//
// A hard error puts the focus on the field, shows its message (stop icon) and
// answers "NG". Findings about the e-mail address are questions: Yes corrects
// the screen (or only moves the focus) and answers "NG", so that the user
// saves again; No goes on. Listed bad addresses are put to the user in the
// warning window (customers/BadAddrList.h). "OK" when every step passes. The
// check never writes the database.
#pragma once

#include "foundation/TextChecks.h"

#include <filesystem>
#include <string>
#include <string_view>

class QWidget;

namespace tmv::customers {

// An entry field as the checks see it: readable, focusable and writable.
class EditField : public foundation::TextInput {
public:
    virtual void setText(const std::string& text) = 0;
};

// A Qt entry field (ImText, QLineEdit) through its "text" property.
class WidgetEditField : public EditField {
public:
    explicit WidgetEditField(QWidget* widget) : widget_(widget), input_(widget) {}
    std::string text() const override { return input_.text(); }
    bool enabled() const override { return input_.enabled(); }
    bool visible() const override { return input_.visible(); }
    void setFocus() override { input_.setFocus(); }
    void setText(const std::string& text) override;
    QWidget* widget() const { return widget_; }

private:
    QWidget* widget_;
    foundation::WidgetTextInput input_;
};

// The fields of the edit screen that the check reads (none may be null).
struct CustInputFields {
    EditField* txtKhSeib = nullptr;    // sex: "1", "2", a blank or empty
    EditField* txtKhBart_gg = nullptr; // era letter of the birth date: M, T, S, H, R
    EditField* txtKhBart_yy = nullptr; // era year
    EditField* txtKhBart_mm = nullptr; // month, 0 = not given
    EditField* txtKhBart_dd = nullptr; // day, 0 = not given
    EditField* txtEmaOsr = nullptr;    // mail notice: "1", "2", "3"
    EditField* txtDmmOsr = nullptr;    // direct mail: "1", "2"
    EditField* txtKhNamZ = nullptr;    // name in kanji
    EditField* txtKhADD1 = nullptr;    // address line 1
    EditField* txtEmaAdr = nullptr;    // e-mail address (may be corrected)
    EditField* txtEmaSbt = nullptr;    // mail kind "1" PC, "2" mobile (may be set)
    EditField* txtKhNenS = nullptr;    // age group, digits
};

// Messages of the check.
inline constexpr std::string_view kMsgNotNumeric = "数字以外入力できません";
inline constexpr std::string_view kMsgBadMonth = "あり得ない月です";
inline constexpr std::string_view kMsgBadDay = "あり得ない日です";
inline constexpr std::string_view kMsgEraWithoutYear = "元号が入力されていますので、年も入力してください";
inline constexpr std::string_view kMsgYearWithoutEra = "年が入力されていますので、元号も入力してください";
inline constexpr std::string_view kMsgBadDate = "日付が不正です";
inline constexpr std::string_view kMsgDmNeedsName = "ＤＭ送付をする場合\n名前は省略できません";
inline constexpr std::string_view kMsgDmNeedsAddress = "ＤＭ送付をする場合\n住所１は省略できません";
inline constexpr std::string_view kMsgMailNeedsAddress =
    "メールお知らせをする場合\nメールアドレスは省略できません";
inline constexpr std::string_view kAskBadSyntax =
    "メールアドレスが間違っているかもしれません。修正しますか？";
inline constexpr std::string_view kAskDomainCase =
    "メールアドレスの @ から後に大文字があります。\n@ "
    "から後は小文字が多いので確認します。\n小文字に変換しますか？";
// The era letters that the birth date takes.
inline constexpr std::string_view kEraLetters = "HSTMR";

// result = "OK" or "NG" (always set). `elogDir` is the folder of the
// known-bad-address list.
void SP_ChkCustomerInput(CustInputFields& fields, const std::filesystem::path& elogDir, std::string& result);
// The same on a form whose entry fields carry the names above as objectName.
void SP_ChkCustomerInput(QWidget* form, const std::filesystem::path& elogDir, std::string& result);
// The same with the ELOG folder of the settings read at start.
void SP_ChkCustomerInput(QWidget* form, std::string& result);

// The question text of a mail kind that is not given (guess "1" or "2").
std::string askKindNotGiven(std::string_view guess);
// The question text of a mail kind `typed` that differs from the guess
// (which may be empty).
std::string askKindDiffers(std::string_view typed, std::string_view guess);

} // namespace tmv::customers
