/*
 * Copies a condition record into the controls of a form and back, and works out which of them are
 * enabled. Constant tables pair slots with control names, and both directions walk the same
 * tables, so a row added there is shown and read back alike. Showing a record normalises it first;
 * reading the form writes over an existing record and leaves alone what the form does not decide.
 * The enabling depends on the options selected at that moment, so it is asked for after the record
 * has been shown. Purposes add their locks, extra steps and presets on top of these general rules.
 */
#include "extraction/CondFormModel.h"

#include "extraction/ExtractUtil.h"

#include <algorithm>
#include <string>

namespace tmv::extraction {
namespace {

// Slot and box of the plain text transfers (text = slot, slot = text).
struct TextSlot {
    int slot;
    std::string_view box;
    bool trimmed; // the form stores the text without outer half-width blanks
};
// Trimming concerns only the way back to the record: condRecToControls shows the address and the
// memo as the normalised record holds them.
constexpr std::array<TextSlot, 16> kTextSlots{{
    {slot::kMemberFrom, "txtKihKai_F", false},
    {slot::kMemberTo, "txtKihKai_T", false},
    {slot::kFirstVisitMonths, "txtKihHjm_X", false},
    {slot::kZipHead, "txtKihZip_A", false},
    {slot::kZipTail, "txtKihZip_B", false},
    {slot::kAddress, "txtKihAdr_A", true},
    {slot::kShop, "txtMisBan_A", false},
    {slot::kAgeFrom, "txtTosNen_F", false},
    {slot::kAgeTo, "txtTosNen_T", false},
    {slot::kDmMonths, "txtDmkHas_A", false},
    {slot::kDmCountFrom, "txtDmkHKs_F", false},
    {slot::kDmCountTo, "txtDmkHKs_T", false},
    {slot::kMailMonths, "txtEmlHas_A", false},
    {slot::kMailCountFrom, "txtEmlHKs_F", false},
    {slot::kMailCountTo, "txtEmlHKs_T", false},
    {slot::kMemo, "txtKhmemo_A", true},
}};

// Slots holding a full date are kept apart from the texts because they travel as numbers: an empty
// date box comes back as "0", not as an empty text.
struct DateSlot {
    int slot;
    std::string_view box;
};
// The birthday is not listed here, since its slot holds only month and day and needs its own
// conversion in both directions.
constexpr std::array<DateSlot, 4> kDateSlots{{
    {slot::kFirstVisitFrom, "imdSeiFR"},
    {slot::kFirstVisitTo, "imdSeiTO"},
    {slot::kBirthDateFrom, "imdTosTan_F"},
    {slot::kBirthDateTo, "imdTosTan_T"},
}};

// A value option array whose selected member is the slot's value.
struct ChoiceSlot {
    int slot;
    std::string_view array;
    int members;
};
// The member count limits what is accepted from the record as well as what is searched on the
// form: "3" selects an option of optEmlYNo but none of optDmkYNo.
constexpr std::array<ChoiceSlot, 2> kChoiceSlots{{
    {slot::kDmConsent, "optDmkYNo", 2},
    {slot::kMailConsent, "optEmlYNo", 3},
}};

// A check-box array: member i is the flag of slot first + i - 1.
struct FlagSlots {
    int first;
    std::string_view array;
    int members;
};
// The slots of one array must follow each other without a gap. With 12 members, month 3 is the
// flag in slot kBirthMonthFirst + 2.
constexpr std::array<FlagSlots, 2> kFlagSlots{{
    {slot::kBirthMonthFirst, "chkTosTuk", 12},
    {slot::kMailKindPc, "chkEmlSbt", 3},
}};

std::string listName(int group) {
    return "lstZok" + std::to_string(group);
}

// "1" to "n" as a member number, 0 for anything else.
int memberOf(std::string_view value, int members) {
    // The size is tested first, so an empty value is never indexed and "12" is refused instead of
    // being taken for 1. The comparison works on one digit, so members may be 9 at most.
    if (value.size() != 1 || value[0] < '1' || value[0] > '0' + members)
        return 0;
    return value[0] - '0';
}

// Should several members be checked, the lowest one wins. Members count from 1, which leaves 0
// free for "none" and lets callers use the result directly as a condition.
int selectedMember(const CondControls& form, std::string_view array, int members) {
    for (int i = 1; i <= members; ++i)
        if (form.checked(array, i))
            return i;
    return 0;
}

} // namespace

// The comparison is exact: "dm" or "DM " with a blank gives None.
Purpose purposeFromCode(std::string_view code) {
    if (code == "DM")
        return Purpose::DM;
    if (code == "EL")
        return Purpose::EL;
    if (code == "P1")
        return Purpose::P1;
    return Purpose::None;
}

int selectedMode(const CondControls& form, std::string_view group) {
    return selectedMember(form, group, 4);
}

void condRecToControls(ExtractCondRec& cond, CondControls& form) {
    // This works on the caller's own record, not on a copy, and has to come first because
    // everything below reads the normalised values.
    normaliseExtractCond(cond);
    // A mode of 0 is skipped because no option has that member number. An accepted mode only
    // switches its own option on; nothing here switches the others off.
    for (const CondModeGroup& group : kCondModeGroups)
        if (int mode = memberOf(cond[group.slot], 4))
            form.setChecked(group.name, mode, true);
    for (const ChoiceSlot& choice : kChoiceSlots)
        if (int member = memberOf(cond[choice.slot], choice.members))
            form.setChecked(choice.array, member, true);

    for (const TextSlot& t : kTextSlots)
        form.setText(t.box, cond[t.slot]);
    // One of the two options is selected in every case: "1" takes the first, and an empty or
    // unknown value takes the second.
    form.setChecked("optKihSeI_A", cond[slot::kSex] == "1" ? 1 : 2, true);
    for (const DateSlot& d : kDateSlots)
        form.setDateNumber(d.box, cond[d.slot]);
    form.setMonthDay("imdTosBar_A", cond[slot::kBirthday]);
    // Unlike the options, check boxes are set both ways, so ticks left from a record shown earlier
    // disappear.
    for (const FlagSlots& f : kFlagSlots)
        for (int i = 1; i <= f.members; ++i)
            form.setChecked(f.array, i, cond[f.first + i - 1] == kFlagOn);

    for (int group = 1; group <= 4; ++group) {
        const std::string list = listName(group);
        // The item flags follow directly after the mode slot of their group: with the mode in slot
        // 77, item 0 is in slot 78.
        const int first = slot::kClassMode[group - 1] + 1;
        // The smaller count guards both sides: a short list is not asked for items it lacks, and a
        // long one does not reach into the slots after its group.
        const int count = std::min(form.itemCount(list), slot::kClassItems);
        for (int item = 0; item < count; ++item)
            form.setItemChecked(list, item, cond[first + item] == kFlagOn);
    }
}

// The record passed in supplies the values of slots the form cannot answer for, so pass the
// current record rather than an empty one. The result is not normalised here.
void condControlsToRec(const CondControls& form, ExtractCondRec& cond) {
    for (const CondModeGroup& group : kCondModeGroups)
        if (int mode = selectedMode(form, group.name))
            cond[group.slot] = std::to_string(mode);
    for (const ChoiceSlot& choice : kChoiceSlots)
        if (int member = selectedMember(form, choice.array, choice.members))
            cond[choice.slot] = std::to_string(member);

    for (const TextSlot& t : kTextSlots) {
        const std::string text = form.text(t.box);
        cond[t.slot] = t.trimmed ? util::trimHalfBlanks(text) : text;
    }
    // There is no "not selected" result: if the first option is off, "2" is written even when the
    // second is off too.
    cond[slot::kSex] = form.checked("optKihSeI_A", 1) ? "1" : "2";
    for (const DateSlot& d : kDateSlots)
        cond[d.slot] = std::to_string(form.dateNumber(d.box));
    const std::string birthday = std::to_string(form.dateNumber("imdTosBar_A"));
    // The month and day are cut out of the eight digits: 20240315 gives "0315". An empty box gives
    // "0", which is too short, and so leaves the slot empty.
    cond[slot::kBirthday] = birthday.size() >= 8 ? birthday.substr(4, 4) : std::string();
    for (const FlagSlots& f : kFlagSlots)
        for (int i = 1; i <= f.members; ++i)
            cond[f.first + i - 1] = form.checked(f.array, i) ? kFlagOn : kFlagOff;

    for (int group = 1; group <= 4; ++group) {
        const std::string list = listName(group);
        const int first = slot::kClassMode[group - 1] + 1;
        // All flags of the group are cleared before the list is read. Otherwise a list that has
        // become shorter would leave old flags set in slots that no item shows any more.
        for (int item = 0; item < slot::kClassItems; ++item)
            cond[first + item] = kFlagOff;
        const int count = std::min(form.itemCount(list), slot::kClassItems);
        for (int item = 0; item < count; ++item)
            cond[first + item] = form.itemChecked(list, item) ? kFlagOn : kFlagOff;
    }
}

// The table is built at the first call and lives until the program ends, so the returned reference
// may be kept. The order of the rows is the order of the entries in condEnabling.
const std::vector<CondSwitchRow>& condSwitchTable() {
    constexpr bool B = true, C = false; // a box (coloured) or another control
    static const std::vector<CondSwitchRow> table = {
        {"optKihKai", {{"txtKihKai_F", kSingle, B}, {"txtKihKai_T", kSingle, B}}},
        {"optKihSeI", {{"optKihSeI_A", 1, C}, {"optKihSeI_A", 2, C}}},
        {"optKihHjm",
         {{"imdSeiFR", kSingle, B},
          {"imdSeiTO", kSingle, B},
          {"txtKihHjm_X", kSingle, B},
          {"cmdKihHjm_X", kSingle, C},
          {"updKihHjm", kSingle, C},
          {"sldKihHjm", kSingle, C},
          {"cmdA0", kSingle, C},
          {"cmdAA", kSingle, C},
          {"cmdB0", kSingle, C},
          {"cmdC0", kSingle, C},
          {"cmdD0", kSingle, C}}},
        {"optKihZip", {{"txtKihZip_A", kSingle, B}, {"txtKihZip_B", kSingle, B}}},
        {"optKihAdr", {{"txtKihAdr_A", kSingle, B}}},
        {"optMisBan", {{"txtMisBan_A", kSingle, B}}},
        {"optTosTan", {{"imdTosTan_F", kSingle, B}, {"imdTosTan_T", kSingle, B}}},
        {"optTosTuk", {{"chkTosTuk", kAllMembers, C}, {"cmdCLR", kSingle, C}}},
        {"optTosBar", {{"imdTosBar_A", kSingle, B}, {"cmdNow", kSingle, C}, {"cmdNow2", kSingle, C}}},
        {"optTosNen",
         {{"txtTosNen_F", kSingle, B},
          {"updTosNen_F", kSingle, C},
          {"sldTosNen_F", kSingle, C},
          {"cmdTosNen_F", kSingle, C},
          {"txtTosNen_T", kSingle, B},
          {"updTosNen_T", kSingle, C},
          {"sldTosNen_T", kSingle, C},
          {"cmdTosNen_T", kSingle, C}}},
        {"optDmkHas",
         {{"txtDmkHas_A", kSingle, B}, {"updDmkHas_A", kSingle, C}, {"sldDmkHas_A", kSingle, C}}},
        {"optDmkHKs",
         {{"txtDmkHKs_F", kSingle, B},
          {"updDmkHKs_F", kSingle, C},
          {"sldDmkHKs_F", kSingle, C},
          {"cmdDmkHKs_F", kSingle, C},
          {"txtDmkHKs_T", kSingle, B},
          {"updDmkHKs_T", kSingle, C},
          {"sldDmkHKs_T", kSingle, C},
          {"cmdDmkHKs_T", kSingle, C}}},
        {"optDmkOSR", {{"optDmkYNo", 1, C}, {"optDmkYNo", 2, C}}},
        {"optEmlHas",
         {{"txtEmlHas_A", kSingle, B}, {"updEmlHas_A", kSingle, C}, {"sldEmlHas_A", kSingle, C}}},
        {"optEmlHKs",
         {{"txtEmlHKs_F", kSingle, B},
          {"updEmlHKs_F", kSingle, C},
          {"sldEmlHKs_F", kSingle, C},
          {"cmdEmlHKs_F", kSingle, C},
          {"txtEmlHKs_T", kSingle, B},
          {"updEmlHKs_T", kSingle, C},
          {"sldEmlHKs_T", kSingle, C},
          {"cmdEmlHKs_T", kSingle, C}}},
        {"optEmlOSR", {{"optEmlYNo", 1, C}, {"optEmlYNo", 2, C}, {"optEmlYNo", 3, C}}},
        {"optEmlSbt", {{"chkEmlSbt", 1, C}, {"chkEmlSbt", 2, C}, {"chkEmlSbt", 3, C}}},
        {"optKhmemo", {{"txtKhmemo_A", kSingle, B}}},
    };
    return table;
}

// The result is a sequence and not a merged state: one control can appear several times with
// different values, so it must be applied from front to back.
std::vector<CondEnable> condEnabling(const CondControls& form, Purpose purpose) {
    std::vector<CondEnable> out;
    for (const CondSwitchRow& row : condSwitchTable()) {
        // Only a selected option 1 turns a condition off. A group in which nothing is selected
        // therefore counts as used, and its controls are enabled.
        const bool on = !form.checked(row.modeGroup, 1);
        for (const CondSwitch& c : row.controls)
            out.push_back({std::string(c.name), c.index, on, c.box});
    }
    // The buttons of all four groups are first disabled, and the loop below enables them again for
    // groups in use. Button members count from 0 while groups count from 1, so group 3 enables
    // member 2.
    for (int i = 0; i < 4; ++i) {
        out.push_back({"cmdBunKai0", i, false, false});
        out.push_back({"cmdBunKai1", i, false, false});
    }
    for (int group = 1; group <= 4; ++group) {
        const bool on = !form.checked("optBun" + std::to_string(group), 1);
        out.push_back({listName(group), kSingle, on, true});
        if (on) {
            out.push_back({"cmdBunKai0", group - 1, true, false});
            out.push_back({"cmdBunKai1", group - 1, true, false});
        }
    }
    // The consent modes of a purpose are locked; those of another purpose are
    // free again (the form outlives a purpose).
    out.push_back({"optDmkOSR", kAllMembers, purpose != Purpose::DM, false});
    out.push_back({"optEmlOSR", kAllMembers, purpose != Purpose::EL, false});
    // These entries must stay behind those of the table, which enable the same consent options
    // whenever their condition is used. No opposite entry is needed for other purposes, because
    // the table rows already give these options their normal state.
    if (purpose == Purpose::DM)
        out.push_back({"optDmkYNo", kAllMembers, false, false});
    else if (purpose == Purpose::EL)
        out.push_back({"optEmlYNo", kAllMembers, false, false});
    return out;
}

std::vector<std::pair<std::string_view, int>> condAllNotSpecifiedSteps(Purpose purpose) {
    // Besides the mode groups, the list resets the two consent values optDmkYNo and optEmlYNo to
    // their first member.
    std::vector<std::pair<std::string_view, int>> steps = {
        {"optKihKai", 1},
        {"optKihSeI", 1},
        {"optKihHjm", 1},
        {"optKihZip", 1},
        {"optKihAdr", 1},
        {"optMisBan", 1},
        {"optTosTan", 1},
        {"optTosTuk", 1},
        {"optTosBar", 1},
        {"optTosNen", 1},
        // The form has no controls for the point conditions; nothing to select for them.
        {"optDmkHas", 1},
        {"optDmkHKs", 1},
        {"optDmkOSR", 1},
        {"optDmkYNo", 1},
        {"optEmlHas", 1},
        {"optEmlHKs", 1},
        {"optEmlOSR", 1},
        {"optEmlYNo", 1},
        {"optEmlSbt", 1},
        {"optKhmemo", 1},
        {"optBun1", 1},
        {"optBun2", 1},
        {"optBun3", 1},
        {"optBun4", 1},
    };
    // The consent mode of the purpose is selected twice, first option 1 from the list and then
    // option 3, so the steps must run in order to end on 3.
    if (purpose == Purpose::DM)
        steps.push_back({"optDmkOSR", 3});
    else if (purpose == Purpose::EL)
        steps.push_back({"optEmlOSR", 3});
    return steps;
}

// Call this after the template has been loaded, or the load would overwrite the presets. For P1,
// previous must be a separate record holding the values from before the load; passing the same
// record twice would keep the template's slots.
void applyTemplatePresets(ExtractCondRec& cond, Purpose purpose, const ExtractCondRec& previous) {
    switch (purpose) {
    case Purpose::DM:
        cond[slot::kDmConsentMode] = kModeAndAlso;
        cond[slot::kDmConsent] = kFlagOn;
        break;
    case Purpose::EL:
        cond[slot::kMailConsentMode] = kModeAndAlso;
        cond[slot::kMailConsent] = kFlagOn;
        break;
    case Purpose::P1:
        // Only the mode is fixed for P1; the consent value itself stays as the template has it,
        // unlike for EL.
        cond[slot::kMailConsentMode] = kModeAndAlso;
        for (int s = slot::kLastVisitMode; s <= slot::kLastVisitMonths; ++s)
            cond[s] = previous[s];
        break;
    case Purpose::None:
        break;
    }
}

} // namespace tmv::extraction
