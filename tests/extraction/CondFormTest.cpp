// The condition form and its control: entries on the form become the saved
// last conditions, Esc restores, the greying and purpose locks, the host
// modes, "全て指定しないに", templates and the last-conditions mode.
#include "tests/extraction/CondFormTestSupport.h"

#include "extraction/CondDescribe.h"
#include "extraction/ConditionClauses.h"
#include "extraction/ExtractError.h"
#include "foundation/TemplateForm.h"
#include "platform/codec/Cp932.h"

#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace tmv::extraction {
namespace {

using namespace tmv::extraction::test;

// A record as the tests load it: cleared and tagged, with point conditions,
// which the form carries without showing them.
ExtractCondRec baseRecord() {
    // The point, last-visit and rank slots get values that differ from a cleared record, so a form
    // that dropped or reset them would show up in the slot comparisons.
    ExtractCondRec r = clearedRecord();
    r[slot::kPointsMode] = "3";
    r[slot::kPointsFrom] = "100";
    r[slot::kLastVisitMode] = "2";
    r[slot::kLastVisitFrom] = "20240101";
    r[slot::kLastVisitTo] = "20240131";
    r[slot::kLastVisitMonths] = "1";
    r[slot::kRankMode] = "4";
    r[slot::kRankTo] = "50";
    return r;
}

// What the form gives back for baseRecord() untouched: an empty date box
// reads as "0".
ExtractCondRec baseAsForm() {
    // Use this as the expected record whenever the form has been opened with baseRecord() and read
    // back. Comparing with baseRecord() itself would fail on the four date slots, although nothing
    // had been changed.
    ExtractCondRec r = baseRecord();
    for (int s : {slot::kFirstVisitFrom, slot::kFirstVisitTo, slot::kBirthDateFrom, slot::kBirthDateTo})
        r[s] = "0";
    return r;
}

// The file is read without insisting on the tag. A failed read is recorded with EXPECT_TRUE, since
// ASSERT macros cannot be used in a function that returns a value; the caller still gets a record
// and goes on to compare it.
ExtractCondRec savedLastCond() {
    ExtractCondRec r;
    EXPECT_TRUE(readExtractCondUntagged(lastCondPath(), r));
    return r;
}

// Every slot is compared, and a mismatch does not stop the loop, so one run lists all slots that
// differ, with their index.
void expectSameSlots(const ExtractCondRec& actual, const ExtractCondRec& expected, const std::string& what) {
    for (std::size_t i = 0; i < kExtractCondSlots; ++i)
        EXPECT_EQ(actual[i], expected[i]) << what << ": slot " << i;
}

// A null widget counts as not enabled, so a check that expects an enabled control fails there
// instead of crashing.
bool enabled(QWidget* w) {
    return w && w->isEnabled();
}

// The base role is the background of text boxes and lists. The widget must not be null here,
// unlike in enabled().
QColor baseColour(QWidget* w) {
    return w->palette().color(QPalette::Base);
}

// Greyed boxes are expected in the application's tooltip background. It is read from the palette
// and not fixed, so the checks hold under another colour scheme.
QColor infoColour() {
    return QApplication::palette().color(QPalette::ToolTipBase);
}

using CondFormTest = CondFormTestBase;

// ---------------------------------------------------------------- entries become the saved record

using CondFormEntryTest = CondFormTestBase;

// Each case opens the same record, works some controls, presses F12 and compares the whole saved
// file with that record plus the listed changes. A case therefore also proves that its entries
// leave the other slots alone.
TEST_F(CondFormEntryTest, EntriesOnTheFormAreSavedAsTheLastConditionsByF12) {
    using T = CondFormEntryTest;
    struct Case {
        const char* name;
        std::function<void(T&)> enter;
        // Pairs of slot number and expected text. Slots are given as plain numbers here, so a
        // change to the record's layout has to be followed in this table by hand.
        std::vector<std::pair<int, const char*>> changes; // against baseAsForm()
    };
    const std::vector<Case> cases = {
        {"member numbers padded when left",
         [](T& t) {
             // Member numbers are filled up to seven digits when the box is left: "123" becomes
             // "0000123". Without the leave() calls the case would not show that step.
             t.mode("optKihKai", 2);
             t.type("txtKihKai_F", "123");
             t.leave("txtKihKai_F");
             t.type("txtKihKai_T", "4567");
             t.leave("txtKihKai_T");
         },
         {{1, "2"}, {2, "0000123"}, {3, "0004567"}}},
        {"sex",
         [](T& t) {
             t.mode("optKihSeI", 3);
             t.click("optKihSeI_A", 2);
         },
         {{4, "3"}, {5, "2"}}},
        {"first visit by the period button 前月",
         [](T& t) {
             // The period runs from the first day of the previous month up to 17 May 2024, the
             // same day that the birthday case below gets as today, "0517".
             t.mode("optKihHjm", 4);
             t.click("cmdAA");
         },
         {{6, "4"}, {7, "20240401"}, {8, "20240517"}}},
        {"first visit with the months count",
         [](T& t) {
             // The period button sets the start, 20240501. The months button then derives the end
             // from it: three months on is 20240801. The count itself is saved too, in slot 9.
             t.mode("optKihHjm", 2);
             t.click("cmdA0");
             t.type("txtKihHjm_X", "3");
             t.click("cmdKihHjm_X");
         },
         {{6, "2"}, {7, "20240501"}, {8, "20240801"}, {9, "3"}}},
        {"postal code head only",
         [](T& t) {
             // Only the first part is typed, so slot 12, the second part, must keep the value it
             // had in the opened record.
             t.mode("optKihZip", 2);
             t.type("txtKihZip_A", "123");
         },
         {{10, "2"}, {11, "123"}}},
        {"address without outer blanks",
         [](T& t) {
             // Only the outer blanks go; the one between the two words is part of the address and
             // stays.
             t.mode("optKihAdr", 3);
             t.type("txtKihAdr_A", "  銀座 4丁目 ");
         },
         {{13, "3"}, {14, "銀座 4丁目"}}},
        {"shop number padded when left",
         [](T& t) {
             // Shop numbers are filled up to four digits, not seven as member numbers are: "12"
             // becomes "0012".
             t.mode("optMisBan", 2);
             t.type("txtMisBan_A", "12");
             t.leave("txtMisBan_A");
         },
         {{15, "2"}, {16, "0012"}}},
        {"birth date typed in the era form",
         [](T& t) {
             // S45 is the year Showa 45, which is 1925 + 45 = 1970, so the slot holds the western
             // date 19700101. The end box stays empty and reads as "0".
             t.mode("optTosTan", 2);
             t.type("imdTosTan_F", "S450101");
         },
         {{17, "2"}, {18, "19700101"}}},
        {"birth months",
         [](T& t) {
             // Month m is kept in slot 20 + m, so months 1, 3 and 12 land in slots 21, 23 and 32.
             t.mode("optTosTuk", 4);
             for (int m : {1, 3, 12})
                 t.click("chkTosTuk", m);
         },
         {{20, "4"}, {21, "1"}, {23, "1"}, {32, "1"}}},
        {"age by Min and Max",
         [](T& t) {
             // The two buttons fill in the ends of the permitted range, which are 1 and 99 for the
             // age.
             t.mode("optTosNen", 3);
             t.click("cmdTosNen_F");
             t.click("cmdTosNen_T");
         },
         {{33, "3"}, {34, "1"}, {35, "99"}}},
        {"birthday today",
         [](T& t) {
             t.mode("optTosBar", 2);
             t.click("cmdNow");
         },
         {{36, "2"}, {37, "0517"}}},
        {"months since the last DM beyond the slider",
         [](T& t) {
             // The typed number must be saved as it stands, even where the slider beside the box
             // cannot follow it.
             t.mode("optDmkHas", 3);
             t.type("txtDmkHas_A", "150");
         },
         {{57, "3"}, {58, "150"}}},
        {"DM count",
         [](T& t) {
             // The lower end comes from its button, which gives "0", and the upper end is typed,
             // so both ways of entry meet in one range.
             t.mode("optDmkHKs", 2);
             t.click("cmdDmkHKs_F");
             t.type("txtDmkHKs_T", "5");
         },
         {{59, "2"}, {60, "0"}, {61, "5"}}},
        {"DM consent refusing",
         [](T& t) {
             t.mode("optDmkOSR", 3);
             t.click("optDmkYNo", 2);
         },
         {{62, "3"}, {63, "2"}}},
        {"months since the last mail",
         [](T& t) {
             t.mode("optEmlHas", 4);
             t.type("txtEmlHas_A", "6");
         },
         {{64, "4"}, {65, "6"}}},
        {"mail count Max",
         [](T& t) {
             // Only the upper end is set, to 999. Slot 67, the lower end, is not listed and so
             // must stay unchanged.
             t.mode("optEmlHKs", 3);
             t.click("cmdEmlHKs_T");
         },
         {{66, "3"}, {68, "999"}}},
        {"mail kinds with the mail consent in use",
         [](T& t) {
             // Two groups are used together: the consent in slots 69 and 70, and the kinds from
             // slot 71. Kind k is kept in slot 71 + k, so kinds 1 and 3 give slots 72 and 74.
             t.mode("optEmlOSR", 2);
             t.click("optEmlYNo", 3);
             t.mode("optEmlSbt", 3);
             t.click("chkEmlSbt", 1);
             t.click("chkEmlSbt", 3);
         },
         {{69, "2"}, {70, "3"}, {71, "3"}, {72, "1"}, {74, "1"}}},
        {"memo without outer blanks",
         [](T& t) {
             t.mode("optKhmemo", 4);
             t.type("txtKhmemo_A", " 退会 ");
         },
         {{75, "4"}, {76, "退会"}}},
        {"classification items",
         [](T& t) {
             // List rows count from 0 and the item slots from 1 after the mode slot: row r of the
             // second group goes to slot 99 + r, so rows 0 and 2 give 99 and 101.
             t.mode("optBun2", 3);
             t.tick("lstZok2", 0);
             t.tick("lstZok2", 2);
         },
         {{98, "3"}, {99, "1"}, {101, "1"}}},
        {"classification select all",
         [](T& t) {
             // Button index 0 belongs to the first group. That group has three named items, so
             // only slots 78 to 80 are set and the slots after them must stay unchanged.
             t.mode("optBun1", 2);
             t.click("cmdBunKai0", 0);
         },
         {{77, "2"}, {78, "1"}, {79, "1"}, {80, "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file of the previous case is removed, so a save that did not happen cannot pass on
        // an older file.
        std::filesystem::remove(lastCondPath());
        open(baseRecord());
        c.enter(*this);
        // The counter is reset after the entries, so the check below counts the host call made by
        // F12 alone.
        selects = 0;
        click("cmdF12");
        EXPECT_EQ(selects, 1);
        EXPECT_FALSE(form().isVisible());
        // The message list is not cleared within the loop, so a message from any case, during
        // entry or saving, ends the test here and is shown.
        ASSERT_TRUE(messages.empty()) << lastMessage();

        ExtractCondRec expected = baseAsForm();
        // The expected record is what the form gives back untouched, with only the slots of this
        // case replaced.
        for (auto [s, value] : c.changes)
            expected[s] = value;
        expectSameSlots(savedLastCond(), expected, c.name);
        const std::string bytes = tmv::test::readFile(lastCondPath());
        const std::string encoded = encodeExtractCond(expected);
        // Only the start of the file is compared with the encoded record, as the file may hold
        // more bytes after it.
        EXPECT_EQ(bytes.substr(0, encoded.size()), encoded);
    }
}

// ---------------------------------------------------------------- the host modes

TEST_F(CondFormTest, TakingTheConditionsRightAfterOpeningGivesTheRecordAsTheFormHoldsIt) {
    // The record is opened with values the form cannot show as they stand, and is taken back at
    // once. Reading goes through the controls, so such values come back corrected, while the tag
    // and the slots without a control come back unchanged.
    ExtractCondRec r = baseRecord();
    r[slot::kTag] = "OLDTAG";
    r[slot::kAddressMode] = "2";
    r[slot::kAddress] = "  丸の内 ";
    r[slot::kSex] = "9";                   // no such sex: the form shows 女
    r[slot::kClassMode[0] + 5] = "1";      // item 5 of a group of 3 items
    r[slot::kClassMode[0] + 2] = "1";      // item 2
    r[slot::kFirstVisitFrom] = "20240230"; // no date: the box stays empty
    open(r);
    const ExtractCondRec got = taken();
    EXPECT_EQ(got[slot::kTag], "OLDTAG");
    // The range from the points mode to the end of the rank has no controls on the form, so these
    // slots must come back exactly as they went in.
    for (int s = slot::kPointsMode; s <= slot::kRankTo; ++s)
        EXPECT_EQ(got[s], r[s]) << "slot " << s;
    EXPECT_EQ(got[slot::kAddress], "丸の内");
    EXPECT_EQ(got[slot::kSex], "2");
    // Item 2 exists in the list and survives. Item 5 has no row in a group of three items, so it
    // reads back as not ticked.
    EXPECT_EQ(got[slot::kClassMode[0] + 2], "1");
    EXPECT_EQ(got[slot::kClassMode[0] + 5], "0");
    EXPECT_EQ(got[slot::kFirstVisitFrom], "0");
}

// "CL" works on the record it is given and sets the module's purpose. The form, the working record
// and the previous record must keep what was opened before, which the memo text shows.
TEST_F(CondFormTest, ClearGivesThePurposePresetsAndLeavesTheFormAlone) {
    ExtractCondRec a = baseRecord();
    a[slot::kMemoMode] = "4";
    a[slot::kMemo] = "休眠";
    open(a);
    ExtractCondRec fresh = baseRecord();
    // The record starts with a shop condition in use, so the loop below can tell clearing from
    // leaving the record as it was.
    fresh[slot::kShopMode] = "3";
    SP_ExtractCondForm("CL", "DM", fresh);
    // Every mode goes to "1", not used, except the DM consent, which the purpose presets to "3"
    // with the value "1".
    for (const CondModeGroup& g : kCondModeGroups)
        EXPECT_EQ(fresh[g.slot], g.slot == slot::kDmConsentMode ? "3" : "1") << g.name;
    EXPECT_EQ(fresh[slot::kDmConsent], "1");
    EXPECT_EQ(fresh[slot::kPointsMode], "1");
    EXPECT_EQ(extractModule().purpose, "DM");
    EXPECT_EQ(extractModule().previous[slot::kMemo], "休眠");
    EXPECT_EQ(extractModule().working[slot::kMemo], "休眠");
    EXPECT_EQ(text("txtKhmemo_A"), "休眠");
}

// "SR" fills the controls only. The box stays enabled although its mode is "1", and the summary
// stays empty; greying and the visible window come with opening the same record.
TEST_F(CondFormTest, LoadingWithoutShowingNeitherShowsNorGreys) {
    ExtractCondRec r = baseRecord();
    r[slot::kMemberMode] = "1";
    r[slot::kMemberFrom] = "0000010";
    SP_ExtractCondForm("SR", "", r);
    EXPECT_FALSE(form().isVisible());
    EXPECT_TRUE(enabled(w("txtKihKai_F")));
    EXPECT_EQ(text("txtKihKai_F"), "0000010");
    EXPECT_TRUE(summary().empty());
    open(r);
    EXPECT_TRUE(form().isVisible());
    EXPECT_FALSE(enabled(w("txtKihKai_F")));
}

// A host loads its record before the form is ever used: the form is not
// built for it, and once used it shows that record and gives it back
// normalised, as a form built at once would.
TEST_F(CondFormTest, LoadingBeforeTheFormIsBuiltWaitsForIt) {
    // An earlier record with another memo is loaded first, so the checks below would show it if it
    // were used in place of the later one.
    ExtractCondRec earlier = baseRecord();
    earlier[slot::kMemo] = "前";
    SP_ExtractCondForm("SR", "", earlier);
    ExtractCondRec r = baseRecord();
    r[slot::kMemoMode] = "2";
    r[slot::kMemo] = "休眠";
    r[slot::kMemberMode] = "1";
    r[slot::kMemberFrom] = "0000010";
    unloadCondForm();
    SP_ExtractCondForm("SR", "", r);
    // Loading must not have built the form. This has to be checked before the first access to a
    // control, because that access builds it.
    EXPECT_FALSE(condFormLoaded());
    // The working record is already normalised while there is still no form, so code that reads it
    // need not wait for the form.
    ExtractCondRec normalised = r;
    normaliseExtractCond(normalised);
    expectSameSlots(extractModule().working, normalised, "working record");

    // Reading the box is the first use of the form: it is built here and takes up the record that
    // was waiting.
    EXPECT_EQ(text("txtKhmemo_A"), "休眠");
    EXPECT_TRUE(summary().empty());
    ExtractCondRec back;
    // "GT" reads the record back from the form. The points slot shows that conditions without
    // controls survive the late build as well.
    SP_ExtractCondForm("GT", "", back);
    EXPECT_EQ(back[slot::kMemoMode], "2");
    EXPECT_EQ(back[slot::kMemo], "休眠");
    EXPECT_EQ(back[slot::kPointsFrom], "100");

    // A form unloaded and built again starts empty, as before.
    unloadCondForm();
    // The waiting record was used up by the first build, so a second build must not load it again.
    EXPECT_EQ(text("txtKhmemo_A"), "");
}

// Record A is loaded first and so becomes the previous record when B is opened. After an entry on
// top of B, Esc must bring A back to both the working record and the controls.
TEST_F(CondFormTest, EscRestoresThePreviousConditionsAndCallsTheHost) {
    ExtractCondRec a = baseRecord();
    a[slot::kSexMode] = "3";
    a[slot::kSex] = "1";
    SP_ExtractCondForm("SR", "", a);
    ExtractCondRec b = baseRecord();
    b[slot::kZipMode] = "2";
    b[slot::kZipHead] = "530";
    // This copy shows that neither the entries nor Esc write into the record the host passed in.
    const ExtractCondRec hostRecord = b;
    open(b, "EL");
    mode("optKihAdr", 2);
    type("txtKihAdr_A", "梅田");

    click("cmdEsc");
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(selects, 0);
    EXPECT_FALSE(form().isVisible());
    // The purpose goes back as well: A was loaded without one, and B was opened under "EL".
    EXPECT_EQ(extractModule().purpose, "");
    EXPECT_EQ(b, hostRecord);
    // The working record is A as it was loaded; the form reads back as A.
    expectSameSlots(extractModule().working, a, "working record");
    // Read back through the form, A has "0" in its empty date boxes, so it is compared with
    // baseAsForm() and not with A itself.
    ExtractCondRec expected = baseAsForm();
    expected[slot::kSexMode] = "3";
    expectSameSlots(taken(), expected, "form");
    // Esc must not save: no file of last conditions may appear.
    EXPECT_FALSE(std::filesystem::exists(lastCondPath()));
}

// The window's own close must take the same path as cmdEsc: the host's cancel call is made once
// and the memo mode of B gives way to that of the previous record.
TEST_F(CondFormTest, ClosingTheWindowActsAsEsc) {
    ExtractCondRec a = clearedRecord();
    SP_ExtractCondForm("SR", "", a);
    ExtractCondRec b = clearedRecord();
    b[slot::kMemoMode] = "2";
    b[slot::kMemo] = "x";
    open(b);
    form().close();
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(form().isVisible());
    EXPECT_EQ(extractModule().working[slot::kMemoMode], "1");
}

TEST_F(CondFormTest, AFailingCheckKeepsTheFormOpenWithoutHookOrCount) {
    // Two conditions are left incomplete, an address without text and birth months without a
    // month. Checking stops at the first, so one F12 gives one message.
    open(baseRecord());
    mode("optKihAdr", 2);
    mode("optTosTuk", 2); // no month: reported after the empty address
    // Another page is brought to the front, so the later check on page 0 shows that the failing
    // check switches back to the page of the faulty entry.
    form().SSTab1()->setCurrentIndex(4);
    click("cmdF12");
    EXPECT_EQ(selects, 0);
    EXPECT_TRUE(form().isVisible());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "指定してください");
    EXPECT_EQ(form().SSTab1()->currentIndex(), 0);
    EXPECT_FALSE(std::filesystem::exists(lastCondPath()));

    // F1 runs the same check before it counts. The messages are not cleared in between, so its
    // report is the second one, and the label stays empty.
    click("cmdF1");
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(form().lblKen()->text(), "");
}

TEST_F(CondFormTest, FailedSaveOfTheLastConditionsIsReportedAndTheHostStillGetsThem) {
    // A folder of the same name makes writing the file fail without any change to access rights.
    std::filesystem::create_directories(lastCondPath()); // a folder in the file's place
    open(baseRecord());
    mode("optKihSeI", 3);
    click("cmdF12");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].text.find("前回の抽出条件を保存できませんでした。"), std::string::npos);
    EXPECT_EQ(messages[0].icon, ui::Icon::Critical);
    // The failed save is reported, but the selection goes on: the host is called once and can take
    // the conditions.
    EXPECT_EQ(selects, 1);
    EXPECT_EQ(taken()[slot::kSexMode], "3");
}

// ---------------------------------------------------------------- greying and locks

TEST_F(CondFormTest, EverythingNotUsedIsGreyedAndTheSummaryIsEmpty) {
    // In a cleared record every condition is "not used", so none of the value controls may be
    // usable. The list samples each kind of control: boxes, options, dates, buttons, sliders and
    // lists.
    open(clearedRecord());
    // The value controls of every condition, as the user sees them.
    const std::vector<std::pair<const char*, int>> values = {
        {"txtKihKai_F", kSingle}, {"optKihSeI_A", 1},       {"imdSeiFR", kSingle},
        {"cmdA0", kSingle},       {"cmdKihHjm_X", kSingle}, {"sldKihHjm", kSingle},
        {"txtKihZip_B", kSingle}, {"txtKihAdr_A", kSingle}, {"txtMisBan_A", kSingle},
        {"imdTosTan_T", kSingle}, {"chkTosTuk", 12},        {"cmdCLR", kSingle},
        {"imdTosBar_A", kSingle}, {"cmdNow2", kSingle},     {"txtTosNen_T", kSingle},
        {"updTosNen_F", kSingle}, {"txtDmkHas_A", kSingle}, {"cmdDmkHKs_T", kSingle},
        {"optDmkYNo", 2},         {"sldEmlHas_A", kSingle}, {"txtEmlHKs_F", kSingle},
        {"optEmlYNo", 3},         {"chkEmlSbt", 2},         {"txtKhmemo_A", kSingle},
        {"lstZok3", kSingle},     {"cmdBunKai0", 0},        {"cmdBunKai1", 3},
    };
    // An index picks one control of an array; kSingle marks a control that stands alone.
    for (auto [name, index] : values)
        EXPECT_FALSE(enabled(w(name, index))) << name << " " << index;
    // Boxes and lists show their state by background too, so the colour is checked apart from the
    // enabled flag.
    for (const char* box :
         {"txtKihKai_T", "imdSeiTO", "txtKihHjm_X", "imdTosTan_F", "txtEmlHas_A", "lstZok1"})
        EXPECT_EQ(baseColour(w(box)), infoColour()) << box;
    EXPECT_TRUE(summary().empty());
}

// Greying follows the mode in both directions. Modes 2 and 4 stand for the modes in use, and going
// back to 1 must grey the same controls again.
TEST_F(CondFormTest, ChoosingAModeEnablesItsControlsAndNotUsedGreysThemKeepingTheValues) {
    struct Case {
        const char* group;
        std::vector<std::pair<const char*, int>> controls;
        // Null for a group whose controls have no text background to compare, such as the month
        // check boxes.
        const char* box; // a box whose colour follows
    };
    const std::vector<Case> cases = {
        {"optKihKai", {{"txtKihKai_F", kSingle}, {"txtKihKai_T", kSingle}}, "txtKihKai_T"},
        {"optTosTuk", {{"chkTosTuk", 1}, {"chkTosTuk", 12}, {"cmdCLR", kSingle}}, nullptr},
        {"optKihHjm", {{"cmdD0", kSingle}, {"updKihHjm", kSingle}, {"imdSeiTO", kSingle}}, "imdSeiFR"},
        {"optEmlHKs", {{"cmdEmlHKs_F", kSingle}, {"sldEmlHKs_T", kSingle}}, "txtEmlHKs_T"},
        {"optBun4", {{"lstZok4", kSingle}, {"cmdBunKai0", 3}, {"cmdBunKai1", 3}}, "lstZok4"},
    };
    open(clearedRecord());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        for (int m : {2, 4}) {
            mode(c.group, m);
            for (auto [name, index] : c.controls)
                EXPECT_TRUE(enabled(w(name, index))) << name;
            if (c.box) {
                EXPECT_EQ(baseColour(w(c.box)), QColor(Qt::white));
            }
        }
        mode(c.group, 1);
        for (auto [name, index] : c.controls)
            EXPECT_FALSE(enabled(w(name, index))) << name;
        if (c.box) {
            EXPECT_EQ(baseColour(w(c.box)), infoColour());
        }
    }
    // The other classification buttons stay off.
    EXPECT_FALSE(enabled(w("cmdBunKai0", 0)));

    // Clicking "指定しない" leaves the box (leading zeros) and greys it; the number stays.
    mode("optKihKai", 3);
    type("txtKihKai_F", "77");
    mode("optKihKai", 1);
    EXPECT_EQ(text("txtKihKai_F"), "0000077");
    EXPECT_FALSE(enabled(w("txtKihKai_F")));
}

// A purpose that fixes a consent condition greys all four of its mode options and holds the mode
// at "3". "P1" and the empty purpose lock neither of the two.
TEST_F(CondFormTest, PurposesLockTheirConsentCondition) {
    struct Case {
        const char* purpose;
        bool dmLocked;
        bool mailLocked;
    };
    for (const Case& c : {Case{"DM", true, false}, Case{"EL", false, true}, Case{"P1", false, false},
                          Case{"", false, false}}) {
        SCOPED_TRACE(c.purpose);
        ExtractCondRec r;
        // The presets come from "CL", and the same purpose is given again on opening, so record
        // and locks agree.
        SP_ExtractCondForm("CL", c.purpose, r);
        open(r, c.purpose);
        // Changes elsewhere refresh the form; the locks hold.
        mode("optKihSeI", 2);
        mode("optKihSeI", 1);
        for (int i = 1; i <= 4; ++i) {
            // The locks are independent: "DM" greys only the DM consent and "EL" only the mail
            // consent.
            EXPECT_EQ(enabled(w("optDmkOSR", i)), !c.dmLocked) << i;
            EXPECT_EQ(enabled(w("optEmlOSR", i)), !c.mailLocked) << i;
        }
        // The consent values: greyed, as their mode is "指定しない" or locked.
        for (int i = 1; i <= 2; ++i)
            EXPECT_FALSE(enabled(w("optDmkYNo", i))) << i;
        for (int i = 1; i <= 3; ++i)
            EXPECT_FALSE(enabled(w("optEmlYNo", i))) << i;
        const ExtractCondRec got = taken();
        EXPECT_EQ(got[slot::kDmConsentMode], c.dmLocked ? "3" : "1");
        EXPECT_EQ(got[slot::kMailConsentMode], c.mailLocked ? "3" : "1");
        // Where the DM consent is not locked, choosing a mode must still free its values. The mode
        // is set back to 1 afterwards, so the form is left as it was.
        if (!c.dmLocked) {
            mode("optDmkOSR", 2);
            EXPECT_TRUE(enabled(w("optDmkYNo", 2)));
            mode("optDmkOSR", 1);
        }
    }
}

TEST_F(CondFormTest, TheBannerShowsWhatThePurposeLeavesOut) {
    ExtractCondRec r;
    SP_ExtractCondForm("CL", "", r);
    // isVisibleTo() tells whether the banner would show if the form did. The form is not opened in
    // this test, so isVisible() would be false in each case.
    EXPECT_FALSE(form().picHelp9()->isVisibleTo(&form()));
    SP_ExtractCondForm("CL", "EL", r);
    EXPECT_TRUE(form().picHelp9()->isVisibleTo(&form()));
    SP_ExtractCondForm("CL", "EL", r);
    EXPECT_EQ(form().lblHelp9()->text(), "メールを拒否している人は対象になりません");
    SP_ExtractCondForm("CL", "DM", r);
    EXPECT_EQ(form().lblHelp9()->text(), "ＤＭを拒否している人は対象になりません");
}

// ---------------------------------------------------------------- refresh

TEST_F(CondFormTest, EveryChangeBlanksTheCountAndKeepsTheSummaryCurrent) {
    open(clearedRecord());
    // The changes build on each other, so after the last one three conditions are in use: sex,
    // address and the second classification group.
    const std::vector<std::function<void()>> changes = {
        [&] { mode("optKihSeI", 3); }, [&] { mode("optKihAdr", 2); }, [&] { type("txtKihAdr_A", "東"); },
        [&] { mode("optBun2", 4); },   [&] { tick("lstZok2", 1); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // The label is filled by hand as if F1 had counted, so that each change has something to
        // blank without running a count.
        form().lblKen()->setText(QStringLiteral("該当 ５ 人"));
        changes[i]();
        EXPECT_EQ(form().lblKen()->text(), "") << "change " << i;
    }
    const std::vector<std::string> lines = summary();
    // The summary is ordered by mode, not by entry: the mode 3 condition comes first, then the
    // mode 2 one after its separator line, then the mode 4 one. That makes three conditions and
    // two separators.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[0].find("性別"), std::string::npos);
    EXPECT_EQ(lines[1], includeSeparatorLine());
    EXPECT_NE(lines[2].find("住所"), std::string::npos);
    EXPECT_NE(lines[2].find("東"), std::string::npos);
    EXPECT_EQ(lines[3], excludeSeparatorLine());
    // Row 1 of the list is item 02, as rows count from 0 and item codes from 1.
    EXPECT_NE(lines[4].find("02:紹介 "), std::string::npos);

    // The months count and the demonstration options on the explanation tab
    // change nothing that is shown.
    form().lblKen()->setText(QStringLiteral("該当 ５ 人"));
    mode("optKihHjm", 1);
    // The label is filled once more, since choosing a mode may blank it. What follows then tests
    // the months count alone.
    form().lblKen()->setText(QStringLiteral("該当 ５ 人"));
    type("txtKihHjm_X", "4");
    EXPECT_EQ(form().lblKen()->text(), "該当 ５ 人");
    for (int demo : {6, 7, 0})
        click("optEmlSbt", demo);
    // The demonstration options share the name of the real mode options and differ only by index,
    // so the mode slot is checked to be untouched by them.
    EXPECT_EQ(extractModule().working[slot::kMailKindMode], "1");
    EXPECT_EQ(summary(), lines);
}

// ---------------------------------------------------------------- classification lists

TEST_F(CondFormTest, ClassificationListsShowTheGroupsAndTheirButtonsTickAll) {
    // The list ends with the last named item, so this group has three rows. A group without any
    // named item shows all 20 codes, each with nothing after the colon.
    EXPECT_EQ(w<QGroupBox>("frmBun1")->title(), "地域");
    auto* list1 = w<QListWidget>("lstZok1");
    ASSERT_EQ(list1->count(), 3);
    EXPECT_EQ(list1->item(2)->text(), "03:県外");
    EXPECT_EQ(w<QListWidget>("lstZok3")->count(), 20); // no item named: all 20 codes
    EXPECT_EQ(w<QListWidget>("lstZok3")->item(19)->text(), "20:");
    EXPECT_EQ(extractModule().classNames.groups[1], "来店動機");
    // Groups and items count from 0 in the names: items[1][4] is item 05 of the second group.
    EXPECT_EQ(extractModule().classNames.items[1][4], "雑誌");

    open(clearedRecord());
    mode("optBun2", 3);
    auto* list2 = w<QListWidget>("lstZok2");
    // A row is made current first, so that the button's clearing of it, back to -1, can be seen.
    list2->setCurrentRow(2);
    click("cmdBunKai0", 1);
    EXPECT_EQ(list2->currentRow(), -1);
    ExtractCondRec got = taken();
    for (int i = 1; i <= 20; ++i)
        EXPECT_EQ(got[98 + i], i <= 5 ? "1" : "0") << i;
    click("cmdBunKai1", 1);
    got = taken();
    for (int i = 1; i <= 20; ++i)
        EXPECT_EQ(got[98 + i], "0") << i;
}

// The names are read into the module first and reach the lists with "JB". The file gives only two
// of the groups, which also shows what happens to those it leaves out.
TEST_F(CondFormTest, ClassificationFileOfTheDataFolderFillsTheLists) {
    const std::filesystem::path data = home_ / "TMV_SVR" / "TMV_SYS" / "DATA";
    std::filesystem::create_directories(data);
    // The folder is given with its closing slash, as std::filesystem's string() does not add one.
    foundation::Sys().paths.DataDir = data.string() + "/";
    // Builds one line of the file: the quoted number and name, then always 20 pairs of a two-digit
    // code and an item text, empty where the caller names none.
    auto line = [](const std::string& number, const std::string& name, std::vector<std::string> items) {
        std::string out = "\"" + number + "\",\"" + name + "\",";
        for (int i = 1; i <= 20; ++i) {
            const std::string code = (i < 10 ? "0" : "") + std::to_string(i);
            const std::string item = i <= static_cast<int>(items.size()) ? items[i - 1] : "";
            out += "\"" + code + "\",\"" + item + "\",";
        }
        return out + "\r\n";
    };
    // The file is written in CP932, not in the UTF-8 of these literals, so reading it back tests
    // the conversion too.
    tmv::test::writeFile(data / "S3BUNRU.DAT",
                         codec::toCp932(line("01", "年代", {"１０代", "２０代", " ３０代 "}) +
                                        line("02", "職業", {"会社員", "", "自営業"})));
    ASSERT_TRUE(SP_ReadExtractClassGroups());
    ExtractCondRec none;
    SP_ExtractCondForm("JB", "", none);
    EXPECT_EQ(w<QGroupBox>("frmBun1")->title(), "年代");
    auto* list1 = w<QListWidget>("lstZok1");
    ASSERT_EQ(list1->count(), 3);
    // The blanks around the item's text in the file are gone in the list.
    EXPECT_EQ(list1->item(2)->text(), "03:３０代");
    auto* list2 = w<QListWidget>("lstZok2");
    // An empty item between named ones keeps its row. Dropping it would move item 03 up to row 1
    // and break the link between row and slot.
    ASSERT_EQ(list2->count(), 3);
    EXPECT_EQ(list2->item(1)->text(), "02:");
    // Groups 3 and 4 have no line: they keep what they held.
    EXPECT_EQ(w<QGroupBox>("frmBun3")->title(), "趣味");

    std::filesystem::remove(data / "S3BUNRU.DAT");
    // A missing file is reported by the return value alone; no message may appear.
    EXPECT_FALSE(SP_ReadExtractClassGroups());
    EXPECT_TRUE(messages.empty());
}

// "JB" keeps the names for the descriptions at once; the form, costly to
// build, shows the lists when it is first used, and a form built again after
// the program unloaded it starts empty as before.
TEST_F(CondFormTest, ClassListsWaitForTheFormToBeUsed) {
    unloadCondForm();
    // The names are emptied, so those found below can only have come from "JB".
    extractModule().classNames = {};
    ExtractCondRec none;
    SP_ExtractCondForm("JB", "", none);
    EXPECT_FALSE(condFormLoaded());
    EXPECT_EQ(extractModule().classNames.groups[1], "来店動機");
    EXPECT_EQ(extractModule().classNames.items[1][3], "ホームページ");

    // This access builds the form, and the names kept since "JB" now fill its lists, with no item
    // ticked.
    EXPECT_EQ(w<QGroupBox>("frmBun2")->title(), "来店動機");
    auto* list = w<QListWidget>("lstZok2");
    ASSERT_EQ(list->count(), 5);
    EXPECT_EQ(list->item(3)->text(), "04:ホームページ");
    EXPECT_EQ(list->item(3)->checkState(), Qt::Unchecked);

    unloadCondForm();
    // A form built again without another "JB" has no rows at all, not even bare codes.
    EXPECT_EQ(w<QListWidget>("lstZok2")->count(), 0);
}

// ---------------------------------------------------------------- all not specified

TEST_F(CondFormTest, AllNotSpecifiedAsksFirstAndKeepsTheValues) {
    // Several conditions are put in use, some with values, so the test can tell apart what is
    // reset, the modes, from what is kept, the entries.
    ExtractCondRec r = baseRecord();
    for (int s :
         {slot::kMemberMode, slot::kSexMode, slot::kMemoMode, slot::kMailCountMode, slot::kClassMode[2]})
        r[s] = "2";
    r[slot::kMemberFrom] = "0000100";
    r[slot::kMemo] = "要連絡";
    // The mail consent differs from the preset of "EL" in both mode and value, so a reset that
    // missed either would be seen.
    r[slot::kMailConsent] = "2";
    r[slot::kMailConsentMode] = "4";

    open(r, "EL");
    // The answers are queued before the click, because the question is asked and answered within
    // it. Cancel must leave the modes as they are.
    answers = {ui::Answer::Cancel};
    click("cmdAllDel");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "すべてを指定しないにしてもよろしいですか？");
    EXPECT_EQ(messages[0].buttons, ui::Buttons::OkCancel);
    EXPECT_EQ(messages[0].icon, ui::Icon::Question);
    EXPECT_EQ(taken()[slot::kMemoMode], "2");

    answers = {ui::Answer::Ok};
    click("cmdAllDel");
    const ExtractCondRec got = taken();
    // Every mode group of the form goes to "1", except the consent that the purpose fixes: under
    // "EL" it goes back to "3" with the value "1".
    for (const CondModeGroup& g : kCondModeGroups)
        EXPECT_EQ(got[g.slot], g.slot == slot::kMailConsentMode ? "3" : "1") << g.name;
    EXPECT_EQ(got[slot::kMailConsent], "1");
    EXPECT_EQ(got[slot::kPointsMode], "3"); // not on the form
    EXPECT_EQ(text("txtKihKai_F"), "0000100");
    EXPECT_EQ(text("txtKhmemo_A"), "要連絡");
    EXPECT_FALSE(enabled(w("txtKhmemo_A")));
    // The summary: the mail consent and the point conditions the form does not show.
    for (const std::string& line : summary())
        for (const char* gone : {"会員番号", "性別", "メモ", "趣味", "メール送信回数"})
            EXPECT_EQ(line.find(gone), std::string::npos) << line;
    const std::vector<std::string> lines = summary();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("メール送信許諾") != std::string::npos;
    }));
}

// A condition the form has no controls for, carried in from a saved record
// with a value no clause takes (lifetime points "-1"), is named with the way
// out, and "全て指定しないに" clears it while it keeps the usable ones.
TEST_F(CondFormTest, AllNotSpecifiedClearsACarriedConditionThatCannotBeUsed) {
    ExtractCondRec r = baseRecord();
    r[slot::kLifePointsMode] = "3";
    r[slot::kLifePointsFrom] = "-1";
    // The text of the error matters here, not just its type, so the exception is caught by hand;
    // ADD_FAILURE covers the case that nothing is thrown.
    try {
        buildExtractWhere(r, "20240601");
        ADD_FAILURE() << "the lifetime points -1 were taken";
    } catch (const ExtractError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("生涯ポイント"), std::string::npos) << message;
        EXPECT_NE(message.find("「全て指定しないに」で解除できます"), std::string::npos) << message;
    }

    open(r, "DM");
    answers = {ui::Answer::Ok};
    click("cmdAllDel");
    const ExtractCondRec got = taken();
    EXPECT_EQ(got[slot::kLifePointsMode], "1");
    EXPECT_EQ(got[slot::kPointsMode], "3"); // usable: kept
    EXPECT_EQ(got[slot::kLastVisitMode], "2");
    // The same function that refused the record above must accept it once the unusable condition
    // is cleared.
    EXPECT_NO_THROW(buildExtractWhere(got, "20240601"));
}

// ---------------------------------------------------------------- templates

TEST_F(CondFormTest, TemplatesSaveTheFormAndLoadWithThePurposePresets) {
    const std::filesystem::path file = home_ / "TMV" / "LOCAL" / "春の案内.T01";
    ExtractCondRec r = baseRecord();
    // The tag is emptied, so the saved template has none and has to be read back with the untagged
    // reader.
    r[slot::kTag].clear();
    r[slot::kMailConsentMode] = "4";
    r[slot::kMailConsent] = "2";
    // The template's last-visit mode is "3" and that of the record opened later is "2", so the
    // checks under P1 can tell which of them was kept.
    r[slot::kLastVisitMode] = "3";
    open(r);
    mode("optKihSeI", 2);
    ASSERT_TRUE(condSaveTemplate(file));
    ExtractCondRec saved;
    ASSERT_TRUE(readExtractCondUntagged(file, saved));
    EXPECT_EQ(saved[slot::kTag], ""); // as the form held it
    EXPECT_EQ(saved[slot::kSexMode], "2");

    // Loaded under P1: the last-visit slots of the previous record stay, and
    // the mail consent mode becomes "and also".
    ExtractCondRec p = clearedRecord();
    p[slot::kLastVisitMode] = "2";
    p[slot::kLastVisitFrom] = "20230101";
    p[slot::kLastVisitTo] = "";
    p[slot::kLastVisitMonths] = "6";
    // Loading p before opening it makes it the previous record as well, from which the last-visit
    // slots are kept.
    SP_ExtractCondForm("SR", "", p);
    open(p, "P1");
    ASSERT_TRUE(SP_CondLoadTemplate(file));
    ExtractCondRec got = taken();
    EXPECT_EQ(got[slot::kSexMode], "2");
    // The template holds mode "4" with the value "2". Under P1 only the mode is changed, to "3";
    // the value is kept.
    EXPECT_EQ(got[slot::kMailConsentMode], "3");
    EXPECT_EQ(got[slot::kMailConsent], "2");
    EXPECT_EQ(got[slot::kLastVisitMode], "2");
    EXPECT_EQ(got[slot::kLastVisitFrom], "20230101");
    EXPECT_EQ(got[slot::kLastVisitMonths], "6");

    // Loaded under DM: the DM consent is fixed.
    open(clearedRecord(Purpose::DM), "DM");
    ASSERT_TRUE(SP_CondLoadTemplate(file));
    got = taken();
    EXPECT_EQ(got[slot::kDmConsentMode], "3");
    EXPECT_EQ(got[slot::kDmConsent], "1");
    // The DM purpose fixes only the DM consent, so the mail consent comes from the template
    // unchanged.
    EXPECT_EQ(got[slot::kMailConsentMode], "4");
    EXPECT_TRUE(messages.empty());
}

TEST_F(CondFormTest, ATemplateThatCannotBeReadLeavesTheFormAsItWas) {
    ExtractCondRec r = baseRecord();
    r[slot::kShopMode] = "3";
    r[slot::kShop] = "0007";
    open(r);
    // The form's own reading is taken as the reference, not r, because the form normalises some
    // slots.
    const ExtractCondRec before = taken();
    const std::filesystem::path damaged = home_ / "TMV" / "LOCAL" / "壊れ.T01";
    // The length is given because the literal contains a zero byte; without it the string would
    // end there and hold a single byte.
    tmv::test::writeFile(damaged, std::string("\x06\x00V10", 5)); // cut off after its first slot
    // A damaged file and one that does not exist must behave alike: one message, and neither the
    // record nor the boxes change.
    for (const std::filesystem::path& path : {damaged, home_ / "TMV" / "LOCAL" / "無い.T01"}) {
        messages.clear();
        EXPECT_FALSE(SP_CondLoadTemplate(path));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].text.find("テンプレートを読み込めませんでした。"), std::string::npos);
        expectSameSlots(taken(), before, path.string());
        EXPECT_EQ(text("txtMisBan_A"), "0007");
    }
}

TEST_F(CondFormTest, TheTemplateButtonSavesThroughTheTemplateDialog) {
    open(baseRecord());
    mode("optKhmemo", 2);
    type("txtKhmemo_A", "ゴールド会員");
    // The timer is set before the click, so that it fires while the dialog is open. It types the
    // name and saves, which lets the click come back.
    QTimer::singleShot(0, [] {
        auto& dialog = foundation::templateForm();
        dialog.findChild<QLineEdit*>(QStringLiteral("txtSyosiki"))->setText(QStringLiteral("会員向け"));
        dialog.saveClicked();
    });
    click("cmdTeplate");
    ExtractCondRec saved;
    // The typed name becomes the file name, with the ending .T01 in the local folder.
    ASSERT_TRUE(readExtractCondUntagged(home_ / "TMV" / "LOCAL" / "会員向け.T01", saved));
    EXPECT_EQ(saved[slot::kMemo], "ゴールド会員");
    EXPECT_EQ(saved[slot::kMemoMode], "2");
}

// ---------------------------------------------------------------- last conditions

TEST_F(CondFormTest, TheLastConditionsModeShowsCtyuGetOrTheClearedRecordOfThePurpose) {
    // The file is written before "ZZ" is called, since that mode reads its conditions from there
    // and not from the record passed in.
    ExtractCondRec last = clearedRecord();
    last[slot::kZipMode] = "3";
    last[slot::kZipHead] = "060";
    writeExtractCond(lastCondPath(), last);
    ExtractCondRec unused;
    SP_ExtractCondForm("ZZ", "", unused);
    EXPECT_TRUE(form().isVisible());
    EXPECT_EQ(text("txtKihZip_A"), "060");
    EXPECT_TRUE(enabled(w("txtKihZip_A")));
    EXPECT_EQ(summary().size(), 1u);

    // A record without the tag reads as cleared, with the purpose's presets.
    last[slot::kTag] = "v10yuk";
    // The untagged writer keeps the tag as it stands in the record, so the file holds the wrong
    // one while its conditions are still complete.
    writeExtractCondUntagged(lastCondPath(), last);
    SP_ExtractCondForm("ZZ", "DM", unused);
    const ExtractCondRec got = taken();
    // The postal code mode "3" of the file must not come through: a record with a foreign tag is
    // dropped as a whole, and the DM presets apply.
    EXPECT_EQ(got[slot::kZipMode], "1");
    EXPECT_EQ(got[slot::kDmConsentMode], "3");
    EXPECT_EQ(got[slot::kDmConsent], "1");
}

// ---------------------------------------------------------------- debug copy and help

TEST_F(CondFormTest, TheDebugCopyIsThereOnlyInDebugModeAndPutsTheSelectionOnTheClipboard) {
    open(clearedRecord());
    EXPECT_FALSE(w("cmdDebug")->isVisibleTo(&form()));
    // The flag is set while the form is already open; the record is then opened again, after which
    // the button has to be there.
    foundation::Sys().settings.debugFlag = 1;
    ExtractCondRec r = clearedRecord();
    r[slot::kAddressMode] = "3";
    r[slot::kAddress] = "O'Brien";
    open(r);
    EXPECT_TRUE(w("cmdDebug")->isVisibleTo(&form()));
    click("cmdDebug");
    EXPECT_EQ(lastMessage(), "クリップしました");
    const QString clip = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(clip.startsWith(QStringLiteral("抽出１\r\n"))) << clip.toStdString();
    // The quote in the address is doubled, so it stays inside the SQL text: O'Brien becomes
    // '%O''Brien%', with a wildcard on either side for a match anywhere in the address.
    EXPECT_TRUE(clip.contains(QStringLiteral("'%O''Brien%'"))) << clip.toStdString();
    EXPECT_TRUE(clip.contains(QStringLiteral("\r\n抽出2(FOR DELETE)\r\n")));
}

TEST_F(CondFormTest, HelpWindowOpensAndItsCloseButtonHidesIt) {
    open(clearedRecord());
    click("cmdHelp");
    Frm_TYuHelp1& help = form().helpWindow();
    EXPECT_TRUE(help.isVisible());
    EXPECT_EQ(help.windowTitle(), "抽出条件の説明");
    EXPECT_TRUE(help.imgHDCopy()->text().contains(QStringLiteral("除外する")));
    // The button must hide only the help window; the condition form behind it stays open.
    help.Command1()->click();
    EXPECT_FALSE(help.isVisible());
    EXPECT_TRUE(form().isVisible());
}

} // namespace
} // namespace tmv::extraction
