/*
 * Walks the conditions entered on the form and stops at the first one that cannot be used. Each
 * helper answers an empty optional for a pass and a filled CondFault otherwise, so runChecks only
 * has to return the first filled one. The form is read through CondFormView; WidgetCondFormView
 * implements it over real widgets and looks each control up again at every read, so no state is
 * kept between calls. The SP_ functions build that view, run the check and pass a fault to
 * applyCondFault before they return with "NG".
 */
#include "extraction/CondCheck.h"

#include "extraction/ExtractUtil.h"
#include "foundation/Focus.h"
#include "foundation/TextUtil.h"
#include "platform/ui/ImDate.h"
#include "platform/ui/MessageBox.h"

#include <QAbstractButton>
#include <QListWidget>
#include <QTabWidget>
#include <QVariant>
#include <QWidget>

namespace tmv::extraction {
namespace {

using Fault = std::optional<CondFault>;

// The message is copied into the fault, so the view may point into a local string of the caller.
// The default index marks a control that stands alone; for an array, pass the member number that
// gets the focus.
CondFault fault(int tab, std::string control, std::string_view message, int index = kNoControlIndex) {
    return CondFault{tab, std::move(control), index, std::string(message)};
}

// Empty after removing half-width blanks at both ends.
bool isEmpty(const CondFormView& form, std::string_view box) {
    return util::trimHalfBlanks(form.text(box)).empty();
}

// The digit test of one box: every character of the trimmed text a digit
// 0-9; an empty text, and a box that takes no input, pass.
Fault digits(const CondFormView& form, std::string_view box, int tab) {
    if (!form.takesInput(box))
        return std::nullopt;
    const std::string t = foundation::plainTrim(form.text(box));
    // On an empty string the search finds nothing, so an empty box passes here; a box that must be
    // filled needs its own test first. "-5" and "1.5" fail on the sign and the point, and
    // full-width digits fail because they are multi-byte in UTF-8.
    if (t.find_first_not_of("0123456789") != std::string::npos)
        return fault(tab, std::string(box), kMsgDigitsOnly);
    return std::nullopt;
}

// A number range: the range test (focus in the from-box), then the digits of
// both boxes, from-box first.
Fault numberRange(const CondFormView& form, std::string_view from, std::string_view to, int tab) {
    // The range test ignores a side it cannot read as a number: "abc" to "5" passes it, and the
    // digit test below then faults the from-box. Both steps are needed to refuse such input.
    const std::string message = checkNumberRange(form.text(from), form.text(to));
    if (!message.empty())
        return fault(tab, std::string(from), message);
    if (Fault f = digits(form, from, tab))
        return f;
    return digits(form, to, tab);
}

// No digit test follows, because the view already delivers each date as an integer.
Fault dateRange(const CondFormView& form, std::string_view from, std::string_view to, int tab) {
    const std::string message = checkDateRange(form.dateNumber(from), form.dateNumber(to));
    if (!message.empty())
        return fault(tab, std::string(from), message);
    return std::nullopt;
}

// A box that must hold a value, then (when asked) only digits.
Fault required(const CondFormView& form, std::string_view box, int tab, bool digitsOnly) {
    if (isEmpty(form, box))
        return fault(tab, std::string(box), kMsgSpecify);
    return digitsOnly ? digits(form, box, tab) : std::nullopt;
}

// Members are numbered from 1, matching the "Index" property, so `count` is also the last member
// looked at.
bool anyChecked(const CondFormView& form, std::string_view array, int count) {
    for (int i = 1; i <= count; ++i)
        if (form.checked(array, i))
            return true;
    return false;
}

// Each block asks inUse first, so values left behind in a condition that is switched off raise no
// fault. The order of the blocks decides which fault the user sees when several exist; it follows
// rising tab indices. A new condition belongs in the block sequence of its tab.
Fault runChecks(const CondFormView& form, const std::array<std::string, 4>& groupNames) {
    using namespace condtab;
    // 会員番号
    if (form.inUse("optKihKai"))
        if (Fault f = numberRange(form, "txtKihKai_F", "txtKihKai_T", kBasic))
            return f;
    // 性別: nothing to check.
    // 初回来店日
    if (form.inUse("optKihHjm"))
        if (Fault f = dateRange(form, "imdSeiFR", "imdSeiTO", kBasic))
            return f;
    // 郵便番号: one of the two parts is enough.
    if (form.inUse("optKihZip")) {
        // Only two empty parts are a fault: "150" with an empty second part goes on to the digit
        // tests, which let the empty part pass.
        if (isEmpty(form, "txtKihZip_A") && isEmpty(form, "txtKihZip_B"))
            return fault(kBasic, "txtKihZip_A", kMsgSpecify);
        if (Fault f = digits(form, "txtKihZip_A", kBasic))
            return f;
        if (Fault f = digits(form, "txtKihZip_B", kBasic))
            return f;
    }
    // 住所
    if (form.inUse("optKihAdr"))
        if (Fault f = required(form, "txtKihAdr_A", kBasic, false))
            return f;
    // 登録店番
    if (form.inUse("optMisBan"))
        if (Fault f = required(form, "txtMisBan_A", kBasic, true))
            return f;
    // 生年月日
    if (form.inUse("optTosTan"))
        if (Fault f = dateRange(form, "imdTosTan_F", "imdTosTan_T", kAge))
            return f;
    // 誕生月
    if (form.inUse("optTosTuk") && !anyChecked(form, "chkTosTuk", 12))
        return fault(kAge, "chkTosTuk", kMsgCheckOne, 1);
    // 誕生日
    if (form.inUse("optTosBar") && form.dateNumber("imdTosBar_A") == 0)
        return fault(kAge, "imdTosBar_A", kMsgSpecify);
    // 年齢/推定年齢
    if (form.inUse("optTosNen"))
        if (Fault f = numberRange(form, "txtTosNen_F", "txtTosNen_T", kAge))
            return f;
    // 前回ＤＭ発送日から
    if (form.inUse("optDmkHas"))
        if (Fault f = required(form, "txtDmkHas_A", kDm, true))
            return f;
    // DM送付回数
    if (form.inUse("optDmkHKs"))
        if (Fault f = numberRange(form, "txtDmkHKs_F", "txtDmkHKs_T", kDm))
            return f;
    // DM送付許諾: nothing to check.
    // 前回メール送信日から
    if (form.inUse("optEmlHas"))
        if (Fault f = required(form, "txtEmlHas_A", kMail, true))
            return f;
    // メール送信回数
    if (form.inUse("optEmlHKs"))
        if (Fault f = numberRange(form, "txtEmlHKs_F", "txtEmlHKs_T", kMail))
            return f;
    // メール送付許諾: checked together with the e-mail kind.
    // メール種別
    if (form.inUse("optEmlSbt")) {
        if (!anyChecked(form, "chkEmlSbt", 3))
            return fault(kMail, "chkEmlSbt", kMsgCheckOne, 1);
        // The mode of the consent condition matters only here. With a kind ticked and consent not
        // in use, the focus still goes to the first kind box, not to the consent options.
        if (!form.inUse("optEmlOSR"))
            return fault(kMail, "chkEmlSbt", kMsgMailKindNeedsConsent, 1);
    }
    // メモ
    if (form.inUse("optKhmemo"))
        if (Fault f = required(form, "txtKhmemo_A", kMemo, false))
            return f;
    // 分類１ to 分類４
    for (int group = 1; group <= 4; ++group) {
        // The group number completes the control name, "optBun1" to "optBun4", while groupNames
        // counts from 0, hence group - 1 below.
        if (!form.inUse("optBun" + std::to_string(group)))
            continue;
        if (Fault f = checkClassSelected(form, group, groupNames[group - 1]))
            return f;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- widgets

// The controls of the form's own window named `name`; with an index other
// than 9999 only the member with that "Index".
QWidget* findControl(QWidget* form, std::string_view name, int index = kNoControlIndex) {
    if (!form)
        return nullptr;
    // The length is passed along because a string_view need not end in a NUL.
    const QString wanted = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    // findChildren searches the whole tree below the form, so controls on nested tab pages are
    // found too.
    for (QWidget* w : form->findChildren<QWidget*>(wanted)) {
        if (index == kNoControlIndex)
            return w;
        const QVariant own = w->property("Index");
        // A widget without an "Index" property gives an invalid QVariant, whose toInt() is 0.
        // Without the isValid() test it would pass for member 0.
        if (own.isValid() && own.toInt() == index)
            return w;
    }
    return nullptr;
}

} // namespace

std::string checkNumberRange(std::string_view from, std::string_view to) {
    const std::string a = foundation::plainTrim(from);
    const std::string b = foundation::plainTrim(to);
    if (a.empty() && b.empty())
        return std::string(kMsgRangeMissing);
    const auto low = util::parseDigits(a);
    const auto high = util::parseDigits(b);
    // The bounds are compared as numbers, so "9" to "10" passes although "9" sorts after "10" as
    // text. Equal bounds pass as well. Both optionals must be filled before they are dereferenced.
    if (low && high && *low > *high)
        return std::string(kMsgRangeWrong);
    return {};
}

std::string checkDateRange(int from, int to) {
    if (from == 0 && to == 0)
        return std::string(kMsgRangeMissing);
    // Plain integer order is calendar order for YYYYMMDD: 20240131 is below 20240201. The zero
    // tests come first, since an open end of 0 would otherwise look smaller than every start date.
    if (from != 0 && to != 0 && from > to)
        return std::string(kMsgRangeWrong);
    return {};
}

std::optional<CondFault> checkExtractCond(const CondFormView& form,
                                          const std::array<std::string, 4>& groupNames) {
    return runChecks(form, groupNames);
}

// Does not ask whether the condition is in use; the caller decides that. For group 2 named "職業"
// the fault points at lstZok2 with the message "職業の項目を１つ以上してください".
std::optional<CondFault> checkClassSelected(const CondFormView& form, int group, std::string_view groupName) {
    if (form.anyClassItemSelected(group))
        return std::nullopt;
    return fault(condtab::kClass, "lstZok" + std::to_string(group),
                 std::string(groupName) + "の" + std::string(kMsgClassItemSuffix));
}

// Only member 1 of the option group is read. qobject_cast passes a null pointer through, so a
// missing group answers false and its checks are skipped.
bool WidgetCondFormView::inUse(std::string_view modeGroup) const {
    auto* notUsed = qobject_cast<QAbstractButton*>(findControl(form_, modeGroup, 1));
    return notUsed && !notUsed->isChecked();
}

// Reading through the property system serves different entry widgets without knowing their
// classes. The result is UTF-8.
std::string WidgetCondFormView::text(std::string_view box) const {
    QWidget* w = findControl(form_, box);
    return w ? w->property("text").toString().toStdString() : std::string();
}

bool WidgetCondFormView::takesInput(std::string_view box) const {
    QWidget* w = findControl(form_, box);
    // isHidden() is true only for a box that was itself hidden, whereas isVisible() would also be
    // false for a box on a tab page in the background. With isVisible() the digit test would skip
    // each page but the front one.
    return w && !w->isHidden() && w->isEnabled();
}

int WidgetCondFormView::dateNumber(std::string_view box) const {
    QWidget* w = findControl(form_, box);
    if (auto* date = qobject_cast<ui::ImDate*>(w))
        return date->Number();
    // Another widget class can stand in for the date box by offering a "Number" property; without
    // one the value is 0.
    return w ? w->property("Number").toInt() : 0;
}

bool WidgetCondFormView::checked(std::string_view array, int index) const {
    auto* box = qobject_cast<QAbstractButton*>(findControl(form_, array, index));
    return box && box->isChecked();
}

bool WidgetCondFormView::anyClassItemSelected(int group) const {
    auto* list = qobject_cast<QListWidget*>(findControl(form_, "lstZok" + std::to_string(group)));
    if (!list)
        return false;
    for (int i = 0; i < list->count(); ++i) {
        // A list with check boxes chooses by its ticks (a highlighted item is not
        // chosen); a plain list by its selection.
        const QListWidgetItem* item = list->item(i);
        // An item that was never given a check state has no data in this role, and checkState()
        // would read it as unchecked. The choice between tick and selection is therefore made for
        // each item, not once for the list.
        const bool hasCheckBox = item->data(Qt::CheckStateRole).isValid();
        const bool chosen = hasCheckBox ? item->checkState() == Qt::Checked : item->isSelected();
        if (chosen)
            return true;
    }
    return false;
}

// The order matters: the page has to be in front before its control can usefully take the focus,
// and the message box holds the focus until it is closed, so focusing comes last. With a null form
// the message is still shown.
void applyCondFault(QWidget* form, const CondFault& fault) {
    if (form)
        if (auto* tabs = form->findChild<QTabWidget*>(QStringLiteral("SSTab1")))
            tabs->setCurrentIndex(fault.tab);
    ui::showMessage(fault.message, ui::Buttons::Ok, ui::Icon::Critical);
    foundation::SP_SafeSetFocus(findControl(form, fault.control, fault.index));
}

void SP_CheckExtractCond(QWidget* form, const std::array<std::string, 4>& groupNames, std::string& result) {
    // Starts from "NG", so the early return below leaves the right answer; "OK" is written only
    // after all checks have passed.
    result = "NG";
    const WidgetCondFormView view(form);
    if (std::optional<CondFault> f = checkExtractCond(view, groupNames)) {
        applyCondFault(form, *f);
        return;
    }
    result = "OK";
}

// Tests the list whatever the mode options say, so call it only for a group whose condition is in
// use.
void SP_CheckClassSelected(QWidget* form, int group, std::string_view groupName, std::string& result) {
    result = "OK";
    const WidgetCondFormView view(form);
    if (std::optional<CondFault> f = checkClassSelected(view, group, groupName)) {
        applyCondFault(form, *f);
        result = "NG";
    }
}

} // namespace tmv::extraction
