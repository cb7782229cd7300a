// The rules of the condition form FRM_DMSentk1 without the screen: which
// control shows which slot of the condition record, how a record is put into
// the controls and read back, which controls a condition greys out when it is
// not used, and what the purposes lock.
//
// The rules reach the controls through CondControls, by the controls' names.
// A control array (the four mode options of a condition, the twelve month
// boxes, ...) is a set of controls that share one name and differ by their
// member number ("Index"). Names that a form does not have are passed over.
#pragma once

#include "extraction/ExtractCondRec.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::extraction {

// The member number that stands for every member of an array.
inline constexpr int kAllMembers = -1;
// The member number of a control that belongs to no array.
inline constexpr int kSingle = 9999;

// A mode group: the option array whose selected member (1 to 4) is the mode
// of one condition, and the slot of that mode.
struct CondModeGroup {
    std::string_view name;
    int slot;
};

// The 22 mode groups of the form, in slot order.
inline constexpr std::array<CondModeGroup, 22> kCondModeGroups{{
    {"optKihKai", 1},  {"optKihSeI", 4},  {"optKihHjm", 6},  {"optKihZip", 10}, {"optKihAdr", 13},
    {"optMisBan", 15}, {"optTosTan", 17}, {"optTosTuk", 20}, {"optTosNen", 33}, {"optTosBar", 36},
    {"optDmkHas", 57}, {"optDmkHKs", 59}, {"optDmkOSR", 62}, {"optEmlHas", 64}, {"optEmlHKs", 66},
    {"optEmlOSR", 69}, {"optEmlSbt", 71}, {"optKhmemo", 75}, {"optBun1", 77},   {"optBun2", 98},
    {"optBun3", 119},  {"optBun4", 140},
}};

// What the form rules read and set of a form.
class CondControls {
public:
    virtual ~CondControls() = default;
    // Option buttons and check boxes: member `index` of the array `name`
    // (kSingle for a control that is no member of an array).
    virtual bool checked(std::string_view name, int index) const = 0;
    virtual void setChecked(std::string_view name, int index, bool on) = 0;
    // Entry boxes.
    virtual std::string text(std::string_view box) const = 0;
    virtual void setText(std::string_view box, const std::string& text) = 0;
    // Date boxes: the date as YYYYMMDD, 0 for none. The setters clear the box
    // for a text that names no date.
    virtual int dateNumber(std::string_view box) const = 0;
    virtual void setDateNumber(std::string_view box, std::string_view yyyymmdd) = 0;
    virtual void setMonthDay(std::string_view box, std::string_view mmdd) = 0;
    // Classification lists: an item counts as chosen when its box is ticked.
    virtual int itemCount(std::string_view list) const = 0;
    virtual bool itemChecked(std::string_view list, int item) const = 0;
    virtual void setItemChecked(std::string_view list, int item, bool on) = 0;
};

// "DM", "EL", "P1"; anything else is no purpose.
Purpose purposeFromCode(std::string_view code);

// The selected member 1 to 4 of a mode group, 0 when none of them is.
int selectedMode(const CondControls& form, std::string_view group);

// Record to form: normalises the record, then shows it. A mode or consent
// value that names no option leaves the option as it was; a date that is no
// date clears its box. Slots 0 and 38 to 56 are not shown.
void condRecToControls(ExtractCondRec& cond, CondControls& form);
// Form to record. A mode group without a selected option keeps its slot; the
// address and the memo lose their outer half-width blanks; the flags of the
// classification items beyond a list's length are "0". Slots 0 and 38 to 56
// keep their values.
void condControlsToRec(const CondControls& form, ExtractCondRec& cond);

// One control that a condition switches: enabled while the condition is
// used, and for a box also white (else the info-background colour).
struct CondSwitch {
    std::string_view name;
    int index; // kSingle, a member number, or kAllMembers
    bool box;
};
struct CondSwitchRow {
    std::string_view modeGroup;
    std::vector<CondSwitch> controls;
};
// The conditions in the order of the refresh with the controls they switch
// (the classification lists are not among them).
const std::vector<CondSwitchRow>& condSwitchTable();

// The enabling the refresh gives each control: the conditions (off while
// option 1 "指定しない" is selected), then the classification lists and their
// buttons, then the locks of the purpose (the consent modes of DM or EL
// disabled, those of the other purposes enabled). Later entries win over
// earlier ones.
struct CondEnable {
    std::string name;
    int index;
    bool enabled;
    bool box;
};
std::vector<CondEnable> condEnabling(const CondControls& form, Purpose purpose);

// The options that "全て指定しないに" selects, in order (a pair of array name
// and member number).
std::vector<std::pair<std::string_view, int>> condAllNotSpecifiedSteps(Purpose purpose);

// The presets of a loaded template: DM and EL fix their consent at "and
// also, consenting"; P1 sets the mail consent mode to "and also" and keeps the
// last-visit slots 47 to 50 of the previous record.
void applyTemplatePresets(ExtractCondRec& cond, Purpose purpose, const ExtractCondRec& previous);

} // namespace tmv::extraction
