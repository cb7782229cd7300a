// The checks that the condition form FRM_DMSentk1 runs before it counts (F1)
// or hands its conditions to the host program (F12).
//
// The checks read the form, not the condition record. They walk the
// conditions in a fixed order and test the values of each condition in use
// (mode other than option 1 "指定しない"); the first fault ends the walk. A
// fault names the tab of SSTab1 that holds the condition, the control that
// gets the focus and the message to show. The core (checkExtractCond) only
// reads the form through CondFormView, so it runs without a screen; the Qt
// side (SP_CheckExtractCond) reads a real form and applies the fault: the tab
// comes to the front, the message box (error icon, OK) is shown, then the
// focus goes into the faulty control.
//
// Controls are named as on the form. A control array (the four mode options of
// a condition, the twelve month boxes, the three e-mail kind boxes) is a set
// of controls that share one objectName and carry their member number in the
// property "Index" (see foundation/Focus.h).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace tmv::extraction {

// Tabs of SSTab1 that the checks bring to the front.
namespace condtab {
inline constexpr int kBasic = 0; // 基本情報
inline constexpr int kAge = 1;   // 年齢情報
inline constexpr int kDm = 3;    // ＤＭ情報
inline constexpr int kMail = 4;  // メール情報
inline constexpr int kMemo = 5;  // 基本情報メモ欄
inline constexpr int kClass = 6; // 分類情報
} // namespace condtab

// Messages of the checks.
inline constexpr std::string_view kMsgSpecify = "指定してください";
inline constexpr std::string_view kMsgCheckOne = "１つは指定してください";
inline constexpr std::string_view kMsgMailKindNeedsConsent =
    "メール送信許諾が　指定しない　の場合は指定できません";
inline constexpr std::string_view kMsgRangeMissing = "範囲を指定してください";
inline constexpr std::string_view kMsgRangeWrong = "範囲の指定が間違っています。";
inline constexpr std::string_view kMsgDigitsOnly = "数字以外は指定できません(マイナスも指定できません)";
// group name & "の" & this: a classification condition without any item.
inline constexpr std::string_view kMsgClassItemSuffix = "項目を１つ以上してください";

inline constexpr int kNoControlIndex = 9999; // a control that is no member of an array

// The outcome of a failed check.
struct CondFault {
    int tab = 0;                 // index of the SSTab1 page to bring to the front
    std::string control;         // objectName of the control that gets the focus
    int index = kNoControlIndex; // its member number in a control array, else 9999
    std::string message;         // the text of the message box

    bool operator==(const CondFault&) const = default;
};

// What the checks read of the condition form.
class CondFormView {
public:
    virtual ~CondFormView() = default;
    // True unless option 1 ("指定しない") of the mode group (e.g. "optKihKai")
    // is selected.
    virtual bool inUse(std::string_view modeGroup) const = 0;
    // The text of an entry box (e.g. "txtKihKai_F").
    virtual std::string text(std::string_view box) const = 0;
    // True when the box takes input (not hidden by the program and enabled);
    // the digit test passes over a box that does not.
    virtual bool takesInput(std::string_view box) const = 0;
    // The date of a date box (e.g. "imdSeiFR") as YYYYMMDD, 0 when it holds none.
    virtual int dateNumber(std::string_view box) const = 0;
    // True when member `index` of a check-box array (e.g. "chkTosTuk", 1 to 12)
    // is checked.
    virtual bool checked(std::string_view array, int index) const = 0;
    // True when at least one item of the classification list lstZok<group>
    // (group 1 to 4) is selected; false for an empty list.
    virtual bool anyClassItemSelected(int group) const = 0;
};

// The range test of two number boxes (member number, age, the DM and mail
// counts). An empty side (after trimming half- and full-width blanks) is open;
// 0 is a real bound, as the extraction reads it, so "0 to 0" (customers never
// sent a DM) passes and "5 to 0" is refused. A side that is not a whole number
// counts as open here: the digit test that follows refuses it. Answers "" when
// the pair names a range, else the message.
std::string checkNumberRange(std::string_view from, std::string_view to);
// The range test of two date boxes: 0 is "no date", an open side.
std::string checkDateRange(int from, int to);

// Runs every check in order; nullopt when all conditions in use pass.
// `groupNames` are the four classification group names of the module state
// (for the message of an empty classification condition).
std::optional<CondFault> checkExtractCond(const CondFormView& form,
                                          const std::array<std::string, 4>& groupNames);
// The check of one classification list (group 1 to 4) whose condition is in
// use: a fault on tab 6 with the focus in lstZok<group> when no item is selected.
std::optional<CondFault> checkClassSelected(const CondFormView& form, int group, std::string_view groupName);

// ---------------------------------------------------------------- the real form

// CondFormView over a form's widgets, found by objectName (and "Index"):
// mode groups are QAbstractButtons, entry boxes anything with a "text"
// property, date boxes ui::ImDate, check boxes QAbstractButtons, the
// classification lists QListWidgets (in a list with check boxes an item is
// chosen when it is ticked, in a plain list when it is selected). A control the form lacks reads as
// "not in use", empty, 0 or unchecked.
class WidgetCondFormView : public CondFormView {
public:
    explicit WidgetCondFormView(QWidget* form) : form_(form) {}
    bool inUse(std::string_view modeGroup) const override;
    std::string text(std::string_view box) const override;
    bool takesInput(std::string_view box) const override;
    int dateNumber(std::string_view box) const override;
    bool checked(std::string_view array, int index) const override;
    bool anyClassItemSelected(int group) const override;

private:
    QWidget* form_;
};

// Shows a fault on the form: the page `tab` of the QTabWidget "SSTab1" comes
// to the front, the message box (error icon, OK button) is shown, then the
// focus goes to the control when it can take it.
void applyCondFault(QWidget* form, const CondFault& fault);

// The check of the form as F1 and F12 run it: result "OK" when every
// condition in use passes; else the fault is applied and result is "NG".
void SP_CheckExtractCond(QWidget* form, const std::array<std::string, 4>& groupNames, std::string& result);
// The check of one classification list: "OK", or "NG" after the fault was applied.
void SP_CheckClassSelected(QWidget* form, int group, std::string_view groupName, std::string& result);

} // namespace tmv::extraction
