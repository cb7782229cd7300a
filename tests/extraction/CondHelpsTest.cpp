// The input helps of the condition form: leading zeros, period and birthday
// buttons, "日付設定", sliders, up-downs and Min/Max, the jump to the next
// box, the calendar hint, "クリア" and the keys F1 and F12.
#include "tests/extraction/CondFormTestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

namespace tmv::extraction {
namespace {

using namespace tmv::extraction::test;

using CondHelpsTest = CondFormTestBase;

// Builds a record with just the listed mode slots set to kModeInclude. The other slots stay as
// clearedRecord() leaves them, so a test opens the form with only the groups it works on.
ExtractCondRec withModes(std::initializer_list<int> modeSlots) {
    ExtractCondRec r = clearedRecord();
    for (int s : modeSlots)
        r[s] = kModeInclude;
    return r;
}

// Typed digits are padded on the left when the box is left: member numbers to seven places, shop
// numbers to four. The empty cases differ: an empty member box stays empty and a lone 0 stays 0,
// but an empty shop box becomes 0000.
TEST_F(CondHelpsTest, MemberAndShopNumbersGetTheirLeadingZerosWhenLeft) {
    struct Case {
        const char* box;
        const char* typed;
        const char* shown;
    };
    // Keep the empty shop row last: the check after the loop reads the record that this row leaves
    // behind.
    const Case cases[] = {
        {"txtKihKai_F", "123", "0000123"}, {"txtKihKai_T", "1234567", "1234567"}, {"txtKihKai_F", "0", "0"},
        {"txtKihKai_T", "", ""},           {"txtMisBan_A", "12", "0012"},         {"txtMisBan_A", "", "0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.typed);
        open(withModes({slot::kMemberMode, slot::kShopMode}));
        // type() only sends keys and does not empty the box, so old content has to go first.
        form().get<ui::ImText>(c.box)->SetText(QString());
        type(c.box, QString::fromUtf8(c.typed));
        leave(c.box);
        EXPECT_EQ(text(c.box), c.shown);
        // Shows that the Tab really moved the focus; the padding is tied to leaving the box.
        EXPECT_NE(form().focusWidget(), w(c.box));
    }
    // The padded number is what the record gets.
    EXPECT_EQ(taken()[slot::kShop], "0000");
}

TEST_F(CondHelpsTest, PeriodButtonsRunFromAFirstOfTheMonthToToday) {
    struct Case {
        const char* now;
        const char* button;
        int from;
        int to;
    };
    // From 17 May 2024 the buttons go back 0, 1, 2, 6 and 12 months and take the first of that
    // month. The January row crosses the year: one month back from 15 January 2024 starts on 1
    // December 2023.
    const Case cases[] = {
        {"20240517101500", "cmdA0", 20240501, 20240517}, {"20240517101500", "cmdAA", 20240401, 20240517},
        {"20240517101500", "cmdB0", 20240301, 20240517}, {"20240517101500", "cmdC0", 20231101, 20240517},
        {"20240517101500", "cmdD0", 20230501, 20240517}, {"20240301090000", "cmdAA", 20240201, 20240301},
        {"20240115090000", "cmdAA", 20231201, 20240115},
    };
    open(withModes({slot::kFirstVisitMode}));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.now) + " " + c.button);
        // The clock function outlives this pass of the loop, so it captures its own copy of the
        // string.
        const std::string now = c.now;
        setCondFormClock([now] { return now; });
        click(c.button);
        EXPECT_EQ(date("imdSeiFR"), c.from);
        EXPECT_EQ(date("imdSeiTO"), c.to);
        EXPECT_EQ(taken()[slot::kFirstVisitFrom], std::to_string(c.from));
    }
}

// Works through three states in order: no start date, a month count of 0, then both present. Each
// refusal shows the same message, and only the focus tells which box is wanted.
TEST_F(CondHelpsTest, DateSettingAddsTheMonthsOrAsksForWhatIsMissing) {
    open(withModes({slot::kFirstVisitMode}));
    type("txtKihHjm_X", "1");
    click("cmdKihHjm_X");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "指定してください");
    EXPECT_EQ(form().focusWidget(), w("imdSeiFR"));

    type("imdSeiFR", "20240131");
    form().get<ui::ImText>("txtKihHjm_X")->SetText(QStringLiteral("0"));
    click("cmdKihHjm_X");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, "指定してください");
    EXPECT_EQ(form().focusWidget(), w("txtKihHjm_X"));
    // A refused click leaves the end date empty, which the date box reports as 0.
    EXPECT_EQ(date("imdSeiTO"), 0);

    form().get<ui::ImText>("txtKihHjm_X")->SetText(QString());
    type("txtKihHjm_X", "1");
    click("cmdKihHjm_X");
    EXPECT_EQ(messages.size(), 2u);
    // 31 January plus one month has no 31st to land on, so it ends on the last day of February,
    // the 29th in leap year 2024.
    EXPECT_EQ(date("imdSeiTO"), 20240229);
    const ExtractCondRec got = taken();
    EXPECT_EQ(got[slot::kFirstVisitTo], "20240229");
    EXPECT_EQ(got[slot::kFirstVisitMonths], "1");
}

TEST_F(CondHelpsTest, BirthdayButtonsWriteTodayOrTomorrowAsMonthAndDay) {
    struct Case {
        const char* now;
        const char* button;
        const char* monthDay;
    };
    // Tomorrow is worked out on the full date before the year is dropped: 28 February 2024 gives
    // 0229, and the last second of 31 December gives 0101.
    const Case cases[] = {
        {"20240228120000", "cmdNow", "0228"},
        {"20240228120000", "cmdNow2", "0229"},
        {"20231231235959", "cmdNow2", "0101"},
    };
    open(withModes({slot::kBirthdayMode}));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.now) + " " + c.button);
        const std::string now = c.now;
        setCondFormClock([now] { return now; });
        click(c.button);
        EXPECT_EQ(taken()[slot::kBirthday], c.monthDay);
    }
}

TEST_F(CondHelpsTest, SlidersFollowTheirBoxesAndWriteIntoThem) {
    open(withModes({slot::kDmMonthsMode, slot::kDmCountMode, slot::kMailCountMode, slot::kFirstVisitMode}));
    auto slider = [&](const char* name) { return w<QSlider>(name)->value(); };

    click("cmdDmkHKs_T");
    EXPECT_EQ(text("txtDmkHKs_T"), "999");
    EXPECT_EQ(slider("sldDmkHKs_T"), 999);

    // Beyond the slider's end the box and the record keep the typed value.
    type("txtDmkHas_A", "150");
    EXPECT_EQ(text("txtDmkHas_A"), "150");
    // The slider stops at its end, 120, and must not write that back over the typed 150.
    EXPECT_EQ(slider("sldDmkHas_A"), 120);
    EXPECT_EQ(taken()[slot::kDmMonths], "150");

    // The other direction: moving the slider fills the box and the record.
    w<QSlider>("sldDmkHKs_F")->setValue(7);
    EXPECT_EQ(text("txtDmkHKs_F"), "7");
    EXPECT_EQ(taken()[slot::kDmCountFrom], "7");

    // The mail counts follow their boxes like every other slider.
    click("cmdEmlHKs_T");
    EXPECT_EQ(text("txtEmlHKs_T"), "999");
    EXPECT_EQ(slider("sldEmlHKs_T"), 999);
    type("txtEmlHKs_F", "12");
    EXPECT_EQ(slider("sldEmlHKs_F"), 12);

    // The months box and its slider stay equal without refreshing anything.
    form().lblKen()->setText(QStringLiteral("該当 ３ 人"));
    // The count text set above and this copy of the summary act as markers: both must be unchanged
    // after the box has moved the slider and the slider has moved the box.
    const std::vector<std::string> before = summary();
    type("txtKihHjm_X", "4");
    EXPECT_EQ(slider("sldKihHjm"), 4);
    w<QSlider>("sldKihHjm")->setValue(9);
    EXPECT_EQ(text("txtKihHjm_X"), "9");
    EXPECT_EQ(form().lblKen()->text(), "該当 ３ 人");
    EXPECT_EQ(summary(), before);
}

TEST_F(CondHelpsTest, UpDownsStepTheirBoxesWithinTheirRange) {
    open(withModes({slot::kAgeMode, slot::kDmMonthsMode}));
    auto* up = w<CondUpDown>("updTosNen_T");
    up->stepBy(1);
    EXPECT_EQ(text("txtTosNen_T"), "1");
    click("cmdTosNen_T");
    up->upButton()->click();
    EXPECT_EQ(text("txtTosNen_T"), "99");
    // A large step down from 99 stops at 0 instead of going negative.
    up->stepBy(-100);
    EXPECT_EQ(text("txtTosNen_T"), "0");
    type("txtDmkHas_A", "150");
    // The step is taken first and then limited to the range: 150 becomes 149, which is cut to 120.
    // Limiting first would give 119.
    w<CondUpDown>("updDmkHas_A")->downButton()->click();
    EXPECT_EQ(text("txtDmkHas_A"), "120");
    EXPECT_EQ(taken()[slot::kAgeTo], "0");
}

// The third digit fills the first postcode box and moves the focus on, while a member number stays
// put even with all seven digits typed.
TEST_F(CondHelpsTest, FullBoxesMoveOnButMemberNumbersDoNot) {
    open(withModes({slot::kZipMode, slot::kMemberMode, slot::kDmCountMode}));
    type("txtKihZip_A", "12");
    EXPECT_EQ(form().focusWidget(), w("txtKihZip_A"));
    type("txtKihZip_A", "3");
    EXPECT_EQ(form().focusWidget(), w("txtKihZip_B"));
    type("txtKihKai_F", "1234567");
    EXPECT_EQ(form().focusWidget(), w("txtKihKai_F"));
    type("txtDmkHKs_F", "100");
    EXPECT_NE(form().focusWidget(), w("txtDmkHKs_F"));
}

TEST_F(CondHelpsTest, TheCalendarHintShowsWhileADateBoxHasTheFocus) {
    open(withModes({slot::kBirthDateMode}));
    // Typing an empty text sends no keys; it only shows the tab and sets the focus.
    type("imdTosTan_F", "");
    EXPECT_TRUE(form().picHelp2()->isVisible());
    leave("imdTosTan_F");
    // Must hold before going on, because the next Tab is meant to leave this second date box.
    ASSERT_EQ(form().focusWidget(), w("imdTosTan_T"));
    EXPECT_TRUE(form().picHelp2()->isVisible());
    leave("imdTosTan_T");
    EXPECT_FALSE(form().picHelp2()->isVisible());
}

TEST_F(CondHelpsTest, ClearUnticksTheBirthMonths) {
    open(withModes({slot::kBirthMonthMode}));
    for (int m : {2, 7, 11})
        click("chkTosTuk", m);
    ASSERT_EQ(summary().size(), 1u);
    EXPECT_NE(summary()[0].find("2月,7月,11月"), std::string::npos);
    click("cmdCLR");
    for (int m = 1; m <= 12; ++m)
        EXPECT_FALSE(w<QAbstractButton>("chkTosTuk", m)->isChecked()) << m;
    EXPECT_EQ(summary()[0].find("月,"), std::string::npos);
    // Month m is stored at kBirthMonthFirst + m - 1, so this is February, one of the ticked
    // months; unticked is stored as "0".
    EXPECT_EQ(taken()[slot::kBirthMonthFirst + 1], "0");
}

TEST_F(CondHelpsTest, F12AndF1KeysPressTheirButtonsUnlessTheyAreDisabled) {
    open(withModes({slot::kMemoMode}));
    type("txtKhmemo_A", "至急");
    w("cmdF1")->setEnabled(false);
    // The key goes to the focused memo box, not to the button, so the form has to pick it up from
    // there.
    key(form().focusWidget(), Qt::Key_F1);
    EXPECT_TRUE(messages.empty());
    w("cmdF1")->setEnabled(true);
    key(form().focusWidget(), Qt::Key_F1); // counts: no databases here, so a message says so
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].text.find("該当お客様数を数えられませんでした。"), std::string::npos);
    // After the count the keys are back in the field, not on the button.
    EXPECT_EQ(form().focusWidget(), w("txtKhmemo_A"));

    // Puts the focus in the memo box without changing its text, so the saved record still holds
    // the memo typed earlier.
    type("txtKhmemo_A", "");
    key(form().focusWidget(), Qt::Key_F12);
    // F12 must do all that selecting does: call the host's hook once, hide the form and store the
    // condition, which is read back below.
    EXPECT_EQ(selects, 1);
    EXPECT_FALSE(form().isVisible());
    ExtractCondRec saved;
    ASSERT_TRUE(readExtractCondUntagged(lastCondPath(), saved));
    EXPECT_EQ(saved[slot::kMemo], "至急");
}

} // namespace
} // namespace tmv::extraction
