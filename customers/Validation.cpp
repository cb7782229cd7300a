/*
 * Checks the customer edit fields and reports through a result string. The form overloads look the
 * entry widgets up by object name, wrap them as EditField and pass them to the overload that works
 * on CustInputFields. That one runs checkFields first and, only if it passes and an address is
 * present, checkAddress; either returns false to stop the run with "NG" in the result. Helpers
 * from other modules report through string arguments, which are read straight after each call. The
 * checks can also change the screen, since an accepted question writes a new address or mail kind
 * into its field.
 */
#include "customers/Validation.h"

#include "customers/BadAddrList.h"
#include "customers/EraDate.h"
#include "customers/MailCheck.h"
#include "foundation/Dates.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "platform/ui/MessageBox.h"

#include <QString>
#include <QVariant>
#include <QWidget>

#include <cctype>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tmv::customers {
namespace {

std::string trimmed(const EditField& f) {
    return foundation::plainTrim(f.text());
}

// A disabled or hidden field is left alone; the finding still stands, only the cursor does not
// move.
void safeFocus(EditField& f) {
    if (f.enabled() && f.visible())
        f.setFocus();
}

// A hard error: focus, message with the stop icon, "NG".
void refuse(EditField& f, std::string_view message, std::string& result) {
    safeFocus(f);
    ui::showMessage(message, ui::Buttons::Ok, ui::Icon::Critical);
    result = "NG";
}

bool askYes(std::string_view question) {
    return ui::showMessage(question, ui::Buttons::YesNo, ui::Icon::Information) == ui::Answer::Yes;
}

// A number as the old IsNumeric takes it: a sign, digits with at most one
// decimal point (blanks around it already trimmed).
bool isNumeric(std::string_view text) {
    // At least one digit is required, so "+", "." and empty text fail while "-5", "1." and ".5"
    // pass; a second point or a sign further in fails.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    bool digits = false, point = false;
    for (; i < text.size(); ++i) {
        // The cast matters because bytes of UTF-8 text can be negative as char, which std::isdigit
        // must not be given.
        if (std::isdigit(static_cast<unsigned char>(text[i])))
            digits = true;
        else if (text[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits;
}

// Any other guess, including an empty one, gives an empty line, so askKindDiffers still forms a
// complete question.
std::string guessLine(std::string_view guess) {
    if (guess == kMailKindPc)
        return "1:PC   と思われます。";
    if (guess == kMailKindMobile)
        return "2:携帯 と思われます。";
    return {};
}

// Steps 1 to 16: the fields other than the e-mail address. False after a finding.
bool checkFields(CustInputFields& f, std::string& result) {
    foundation::SP_CheckAllowedValue(*f.txtKhSeib, " 12", "NULLOK", result);
    if (result == "NG")
        return false;

    // Empty parts pass here, because the birth date is optional; the tests below treat 0 as not
    // given.
    for (EditField* field : {f.txtKhBart_yy, f.txtKhBart_mm, f.txtKhBart_dd}) {
        const std::string text = trimmed(*field);
        if (!text.empty() && !isNumeric(text)) {
            refuse(*field, kMsgNotNumeric, result);
            return false;
        }
    }
    const int year = foundation::SP_ToIntSafe(trimmed(*f.txtKhBart_yy));
    const int month = foundation::SP_ToIntSafe(trimmed(*f.txtKhBart_mm));
    const int day = foundation::SP_ToIntSafe(trimmed(*f.txtKhBart_dd));
    if (month < 0 || month > 12) {
        refuse(*f.txtKhBart_mm, kMsgBadMonth, result);
        return false;
    }
    // This limit ignores the month: day 31 with month 4 passes here and is caught below only when
    // a year is given as well.
    if (day < 0 || day > 31) {
        refuse(*f.txtKhBart_dd, kMsgBadDay, result);
        return false;
    }

    foundation::SP_CheckAllowedValue(*f.txtKhBart_gg, kEraLetters, "NULLOK", result);
    if (result == "NG")
        return false;
    const std::string era = trimmed(*f.txtKhBart_gg);
    // Era and year must come as a pair, since neither fixes a year alone. Month and day without
    // both are accepted.
    if (!era.empty() && trimmed(*f.txtKhBart_yy).empty()) {
        refuse(*f.txtKhBart_yy, kMsgEraWithoutYear, result);
        return false;
    }
    if (!trimmed(*f.txtKhBart_yy).empty() && era.empty()) {
        refuse(*f.txtKhBart_gg, kMsgYearWithoutEra, result);
        return false;
    }
    // Only a complete date is tested against the calendar. Era S, year 60, month 12, day 31
    // becomes "S601231" for hiduke. Its western year is then combined with the month and day as
    // typed, so that 29 February is judged by the right leap year.
    if (year != 0 && month != 0 && day != 0) {
        std::string letter = era;
        for (char& c : letter)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string eraDate = letter + foundation::SP_FormatRight(year, "00") +
                                    foundation::SP_FormatRight(month, "00") +
                                    foundation::SP_FormatRight(day, "00");
        const HidukeResult western = hiduke(kEraToWestern, eraDate, "0", "YMD");
        if (!foundation::Ymd{western.year, month, day}.valid()) {
            refuse(*f.txtKhBart_mm, kMsgBadDate, result);
            return false;
        }
    }

    foundation::SP_CheckAllowedValue(*f.txtEmaOsr, "123", "NULLNG", result);
    if (result == "NG")
        return false;
    foundation::SP_CheckAllowedValue(*f.txtDmmOsr, "12", "NULLNG", result);
    if (result == "NG")
        return false;
    if (trimmed(*f.txtDmmOsr) == "1") {
        if (trimmed(*f.txtKhNamZ).empty()) {
            refuse(*f.txtKhNamZ, kMsgDmNeedsName, result);
            return false;
        }
        if (trimmed(*f.txtKhADD1).empty()) {
            refuse(*f.txtKhADD1, kMsgDmNeedsAddress, result);
            return false;
        }
    }
    // Only notice "1" makes the address compulsory; with "2" or "3" it may stay empty, and
    // checkAddress is then skipped.
    if (trimmed(*f.txtEmaOsr) == "1" && trimmed(*f.txtEmaAdr).empty()) {
        refuse(*f.txtEmaAdr, kMsgMailNeedsAddress, result);
        return false;
    }
    foundation::SP_CheckAllowedValue(*f.txtEmaSbt, "12", "NULLOK", result);
    if (result == "NG")
        return false;
    // This helper answers into its own variable, and only "NG" is carried over to the result.
    std::string digits;
    foundation::SP_CheckDigitsOnly(*f.txtKhNenS, digits);
    if (digits == "NG") {
        result = "NG";
        return false;
    }
    return true;
}

// Steps 17 to 22: the questions and warnings about the e-mail address.
bool checkAddress(CustInputFields& f, const std::filesystem::path& elogDir, std::string& result) {
    // The syntax and domain case checks get the text exactly as typed, the guess and the
    // bad-address lists the trimmed form.
    const std::string typed = f.txtEmaAdr->text();
    const std::string address = foundation::SP_TrimBlanks(typed);

    std::string syntax;
    SP_ChkEmailSyntax(typed, syntax);
    // The question appears only after "NG", because && stops before askYes otherwise. Answering No
    // falls through to the next check.
    if (syntax == "NG" && askYes(kAskBadSyntax)) {
        safeFocus(*f.txtEmaAdr);
        result = "NG";
        return false;
    }

    std::string domainCase, suggestion;
    SP_ChkEmailDomainCase(typed, domainCase, suggestion);
    if (domainCase == "NG" && askYes(kAskDomainCase)) {
        f.txtEmaAdr->setText(suggestion);
        safeFocus(*f.txtEmaAdr);
        result = "NG";
        return false;
    }

    std::string guess;
    SP_GuessEmailKind(address, guess);
    const std::string kind = trimmed(*f.txtEmaSbt);
    // Nothing is asked when kind and guess are both empty or agree. With kind "1" and guess "2"
    // the second branch asks, and Yes writes "2" into the field. An empty guess against a typed
    // kind also counts as a difference.
    if (kind.empty() && !guess.empty()) {
        if (askYes(askKindNotGiven(guess))) {
            f.txtEmaSbt->setText(guess);
            result = "NG";
            safeFocus(*f.txtEmaSbt);
            return false;
        }
    } else if (!kind.empty() && guess != kind) {
        if (askYes(askKindDiffers(kind, guess))) {
            f.txtEmaSbt->setText(guess);
            result = "NG";
            safeFocus(*f.txtEmaSbt);
            return false;
        }
    }

    std::string warned;
    SP_AddrErrWarnDomain(elogDir, address, warned);
    if (warned == "NG") {
        safeFocus(*f.txtEmaAdr);
        result = "NG";
        return false;
    }
    // Cleared so that an answer left by the domain check cannot be read as the answer of the
    // address check.
    warned.clear();
    SP_AddrErrWarnAddr(elogDir, address, warned);
    if (warned == "NG") {
        safeFocus(*f.txtEmaAdr);
        result = "NG";
        return false;
    }
    return true;
}

} // namespace

// Going through the Qt property lets one wrapper serve every widget class that has a "text"
// property, without a cast.
void WidgetEditField::setText(const std::string& text) {
    widget_->setProperty("text", QString::fromStdString(text));
}

std::string askKindNotGiven(std::string_view guess) {
    return "メール種別が入力されていませんが \n" + guessLine(guess) + "\n自動設定しますか？";
}

std::string askKindDiffers(std::string_view typed, std::string_view guess) {
    return "メール種別が " + std::string(typed) + " と入力していますが\n" + guessLine(guess) +
           "\n自動修正しますか？";
}

void SP_ChkCustomerInput(CustInputFields& fields, const std::filesystem::path& elogDir, std::string& result) {
    // An "NG" left over from the caller's previous run must not be taken for a new finding, as
    // checkFields compares this string after its helper calls.
    result.clear();
    if (!checkFields(fields, result))
        return;
    if (!trimmed(*fields.txtEmaAdr).empty() && !checkAddress(fields, elogDir, result))
        return;
    result = "OK";
}

void SP_ChkCustomerInput(QWidget* form, const std::filesystem::path& elogDir, std::string& result) {
    // Owns the wrappers until the check returns. CustInputFields holds plain pointers to them,
    // which stay valid while the vector grows because each wrapper is allocated separately.
    std::vector<std::unique_ptr<WidgetEditField>> owned;
    auto field = [&](const char* name) {
        auto* w = form->findChild<QWidget*>(QString::fromLatin1(name));
        // A form lacking one of the names throws here, before any check has run or any message is
        // shown, so no null pointer reaches the checks. Renaming a widget on the form therefore
        // requires the same change in the list below.
        if (!w)
            throw std::logic_error(std::string("入力欄がありません: ") + name);
        owned.push_back(std::make_unique<WidgetEditField>(w));
        return owned.back().get();
    };
    CustInputFields f;
    f.txtKhSeib = field("txtKhSeib");
    f.txtKhBart_gg = field("txtKhBart_gg");
    f.txtKhBart_yy = field("txtKhBart_yy");
    f.txtKhBart_mm = field("txtKhBart_mm");
    f.txtKhBart_dd = field("txtKhBart_dd");
    f.txtEmaOsr = field("txtEmaOsr");
    f.txtDmmOsr = field("txtDmmOsr");
    f.txtKhNamZ = field("txtKhNamZ");
    f.txtKhADD1 = field("txtKhADD1");
    f.txtEmaAdr = field("txtEmaAdr");
    f.txtEmaSbt = field("txtEmaSbt");
    f.txtKhNenS = field("txtKhNenS");
    SP_ChkCustomerInput(f, elogDir, result);
}

// The folder is read from the settings at each call, so they must be loaded before the first
// check.
void SP_ChkCustomerInput(QWidget* form, std::string& result) {
    SP_ChkCustomerInput(form, foundation::Sys().paths.ElogDir, result);
}

} // namespace tmv::customers
