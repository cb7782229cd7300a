// The date box: typed dates, refused impossible dates, the F4 calendar and the
// shown forms (western, era with 令和 and 元年, month-day).
#include "platform/ui/ImDate.h"
#include "platform/ui/CalendarPopup.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QClipboard>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace tmv::ui {
namespace {

using test::showActive;

// Two date boxes in a shown window: date is the box under test, and next gives the focus somewhere
// to go, so that a test can run the leave handling. Members are built in the order they are
// declared, so first comes before window: a QWidget cannot be created before the application
// object exists.
struct DateForm {
    test::AppFirst first;
    QWidget window;
    ImDate* date;
    ImDate* next;

    DateForm() {
        auto* layout = new QVBoxLayout(&window);
        date = new ImDate(&window);
        next = new ImDate(&window);
        layout->addWidget(date);
        layout->addWidget(next);
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function it stands
        // in and does not compile in a constructor.
        EXPECT_TRUE(showActive(window));
        date->setFocus();
        // The focus change is worked off here, so that the keys a test sends next meet a box that
        // is ready for them.
        QApplication::processEvents();
    }

    // Leaves the box under test.
    void leave() {
        // Moving the focus makes date lose it, which is what starts its leave handling; the
        // pending events then run before the caller checks the result.
        next->setFocus();
        QApplication::processEvents();
    }
};

struct TypedCase {
    // Becomes the end of the test's name, so it must be unique in the list and hold only letters,
    // digits and underscores.
    const char* name;
    DateFormat format;
    const char* keys;
    int number;   // Number after the keys and leaving the box
    bool refused; // a key was refused
};

class ImDateTyping : public ::testing::TestWithParam<TypedCase> {};

// Checks the number twice, before and after leaving, so a date that is taken only on leaving fails
// the case, and so does one that leaving changes.
TEST_P(ImDateTyping, TypedDateIsTakenOrRefused) {
    const TypedCase& c = GetParam();
    DateForm form;
    form.date->setDateFormat(c.format);
    QSignalSpy refusals(form.date, &ImDate::refused);
    QSignalSpy changes(form.date, &ImDate::numberChanged);

    QTest::keyClicks(form.date, c.keys);
    // Only whether a refusal came is compared, not how many: after one refused key, the keys
    // behind it may be refused as well.
    EXPECT_EQ(!refusals.isEmpty(), c.refused);
    EXPECT_EQ(form.date->Number(), c.number); // taken at the last digit, before leaving
    form.leave();
    EXPECT_EQ(form.date->Number(), c.number);
    // A number of 0 stands for no date, so a refused entry reports no change. A valid date is
    // reported once, when it is complete, and leaving must not report it again.
    EXPECT_EQ(changes.size(), c.number ? 1 : 0);
}

// Era years count from 1: s50 is 1925 + 50 = 1975, R01 is 2018 + 1 = 2019, and H05 is 1988 + 5 =
// 1993, which has no 29 February. In 202457 neither 5 nor 7 can start a two-digit month or day, so
// they become 05 and 07. A month-day entry gets the year 1996, a leap year, so that 0229 is
// possible.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImDateTyping,
    ::testing::Values(TypedCase{"LeapDay", DateFormat::Western, "20240229", 20240229, false},
                      TypedCase{"ThirtiethOfFebruary", DateFormat::Western, "20230230", 0, true},
                      TypedCase{"LeapDayInACommonYear", DateFormat::Western, "20230229", 0, true},
                      TypedCase{"MonthThirteen", DateFormat::Western, "202313", 0, true},
                      TypedCase{"YearZero", DateFormat::Western, "00000101", 0, true},
                      TypedCase{"BeforeTheEras", DateFormat::Western, "18671231", 0, true},
                      TypedCase{"SingleDigitMonthAndDay", DateFormat::Western, "202457", 20240507, false},
                      TypedCase{"EraShowa", DateFormat::Era, "s500125", 19750125, false},
                      TypedCase{"EraReiwaFirstYear", DateFormat::Era, "R010501", 20190501, false},
                      TypedCase{"EraYearZero", DateFormat::Era, "H00", 0, true},
                      TypedCase{"EraLeapDay", DateFormat::Era, "H050229", 0, true},
                      TypedCase{"DigitsBeforeTheEra", DateFormat::Era, "50", 0, true},
                      TypedCase{"MonthDayLeapDay", DateFormat::MonthDay, "0229", 19960229, false},
                      TypedCase{"MonthDayThirtyFirstOfApril", DateFormat::MonthDay, "0431", 0, true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A click anywhere into an empty box, from another field or within the box,
// lets the date be typed at once from its first place.
TEST(ImDate, AClickIntoAnEmptyBoxTakesTheDateTypedNext) {
    // The first round clicks into a box that has lost the focus, the second into one that still
    // has it. Each round builds its own form, so the box starts empty both times.
    for (bool fromElsewhere : {true, false}) {
        DateForm form;
        if (fromElsewhere)
            form.leave();
        // Eight pixels from the right edge, far from the first digit's place: if the caret stayed
        // there, the typed year would not begin at the front.
        const QPoint nearTheEnd(form.date->width() - 8, form.date->height() / 2);
        QTest::mouseClick(form.date, Qt::LeftButton, {}, nearTheEnd);
        QApplication::processEvents();
        ASSERT_TRUE(form.date->hasFocus());
        QTest::keyClicks(form.date, "20240229");
        EXPECT_EQ(form.date->Number(), 20240229) << fromElsewhere;
    }
    // A box holding a date keeps the caret where it was clicked.
    DateForm form;
    ASSERT_TRUE(form.date->SetNumber(20240115));
    // The focus goes away first, so that the click below both brings it back and places the caret.
    form.leave();
    QTest::mouseClick(form.date, Qt::LeftButton, {}, QPoint(form.date->width() - 8, form.date->height() / 2));
    QApplication::processEvents();
    // Only the start is ruled out, as the exact place under the click depends on the font and the
    // style.
    EXPECT_GT(form.date->cursorPosition(), 0);
}

TEST(ImDate, UnfinishedEntryIsTakenBackOnLeaving) {
    DateForm form;
    ASSERT_TRUE(form.date->SetNumber(20240115));
    // End and Backspace take away the last digit, so 15 becomes 1_ in the text while Number still
    // gives the last whole date.
    QTest::keyClick(form.date, Qt::Key_End);
    QTest::keyClick(form.date, Qt::Key_Backspace);
    EXPECT_EQ(form.date->text().toStdString(), "2024年01月1_日");
    EXPECT_EQ(form.date->Number(), 20240115);
    // Made after the Backspace, so that the one refusal counted below comes from leaving the box.
    QSignalSpy refusals(form.date, &ImDate::refused);
    form.leave();
    EXPECT_EQ(refusals.size(), 1);
    EXPECT_EQ(form.date->Number(), 20240115);
    EXPECT_EQ(form.date->text().toStdString(), "2024年01月15日");
}

// Each typed digit replaces the one at the caret, and the date is tested with that digit in place.
// A refused digit must leave the caret where it is: the 8 typed after the refused 3 lands on the
// fourth place and makes 2028.
TEST(ImDate, OverwritingADigitKeepsTheDateValid) {
    DateForm form;
    ASSERT_TRUE(form.date->SetNumber(20240229));
    QTest::keyClick(form.date, Qt::Key_Home);
    QTest::keyClicks(form.date, "2023"); // 29 February 2023 does not exist: the last 3 is refused
    EXPECT_EQ(form.date->Number(), 20240229);
    EXPECT_EQ(form.date->text().toStdString(), "2024年02月29日");
    QTest::keyClicks(form.date, "8"); // 2028 is a leap year
    EXPECT_EQ(form.date->Number(), 20280229);
}

// Emptying counts as a change to 0 and is reported at once, before leaving. Unlike a half-typed
// date, an empty box does not get its old date back when it is left.
TEST(ImDate, EmptiedBoxHoldsNoDate) {
    DateForm form;
    ASSERT_TRUE(form.date->SetNumber(20240115));
    QSignalSpy changes(form.date, &ImDate::numberChanged);
    form.date->selectAll();
    QTest::keyClick(form.date, Qt::Key_Delete);
    EXPECT_EQ(form.date->Number(), 0);
    EXPECT_EQ(changes.size(), 1);
    form.leave();
    EXPECT_EQ(form.date->text().toStdString(), "____年__月__日");
}

TEST(ImDate, AssigningAnImpossibleDateFails) {
    DateForm form;
    QSignalSpy changes(form.date, &ImDate::numberChanged);
    EXPECT_TRUE(form.date->SetNumber(20240229));
    EXPECT_FALSE(form.date->SetNumber(20230230));
    EXPECT_FALSE(form.date->SetNumber(20241301));
    EXPECT_FALSE(form.date->SetNumber(-1));
    EXPECT_EQ(form.date->Number(), 20240229);
    EXPECT_TRUE(form.date->SetNumber(0));
    EXPECT_EQ(form.date->Number(), 0);
    // One change for 20240229 and one for 0. The three failed assignments in between leave the
    // number as it was and report nothing.
    EXPECT_EQ(changes.size(), 2);
}

TEST(ImDate, PasteTakesAWholeDate) {
    DateForm form;
    QGuiApplication::clipboard()->setText("2024/02/29");
    QTest::keyClick(form.date, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(form.date->Number(), 20240229);
    // Pasted over a valid date, so the check after it shows that a refused paste leaves the old
    // number in place instead of emptying the box.
    QGuiApplication::clipboard()->setText("2023/02/29");
    QTest::keyClick(form.date, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(form.date->Number(), 20240229);
}

TEST(ImDate, F4OpensTheCalendarAndAPickSetsTheNumber) {
    DateForm form;
    ASSERT_TRUE(form.date->SetNumber(20240228));
    // Watches from after the assignment, so that the single change expected below is the pick.
    QSignalSpy changes(form.date, &ImDate::numberChanged);
    QTest::keyClick(form.date, Qt::Key_F4);
    CalendarPopup* popup = form.date->calendarPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->calendar()->selectedDate(), QDate(2024, 2, 28));

    // The day grid is an item view inside QCalendarWidget. QTest sends a key to the widget it is
    // given, so the keys must go to the grid and not to the popup.
    auto* days = popup->calendar()->findChild<QAbstractItemView*>();
    ASSERT_NE(days, nullptr);
    // Right moves from the 28th to the 29th, which exists in 2024, and Return picks it and closes
    // the popup.
    QTest::keyClick(days, Qt::Key_Right);
    QTest::keyClick(days, Qt::Key_Return);

    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(form.date->Number(), 20240229);
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(form.date->text().toStdString(), "2024年02月29日");
}

TEST(ImDate, EscClosesTheCalendarWithoutAPick) {
    DateForm form;
    QTest::keyClick(form.date, Qt::Key_F4);
    CalendarPopup* popup = form.date->calendarPopup();
    ASSERT_NE(popup, nullptr);
    // A box without a date opens its calendar on today.
    EXPECT_EQ(popup->calendar()->selectedDate(), QDate::currentDate());
    auto* days = popup->calendar()->findChild<QAbstractItemView*>();
    // Another day is selected before Esc, so a number of 0 afterwards shows that moving through
    // the calendar is not yet a pick.
    QTest::keyClick(days, Qt::Key_Right);
    QTest::keyClick(days, Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(form.date->Number(), 0);
}

struct ShownCase {
    DateFormat format;
    int number;
    const char* shown;
};

class ImDateShown : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ImDateShown, DateIsShownInItsForm) {
    const ShownCase& c = GetParam();
    // The application must exist before the box below is built. No window is needed, since the
    // form without the focus is the one checked.
    test::app();
    ImDate date;
    date.setDateFormat(c.format);
    ASSERT_TRUE(date.SetNumber(c.number));
    EXPECT_EQ(date.text().toStdString(), c.shown);
}

// The era cases stand on the borders: 29 July 1912 is still Meiji 45 (1867 + 45) and the next day
// is Taisho 1. The same pairs follow for 1989 and 2019. Year 1 is written 元, other years with two
// digits, so 2024 - 2018 gives 06. The number 0 shows the blanks of its form.
INSTANTIATE_TEST_SUITE_P(Forms, ImDateShown,
                         ::testing::Values(ShownCase{DateFormat::Western, 20240105, "2024年01月05日"},
                                           ShownCase{DateFormat::Western, 0, "____年__月__日"},
                                           ShownCase{DateFormat::Era, 0, "____ __年__月__日"},
                                           ShownCase{DateFormat::Era, 18680101, "明治 元年01月01日"},
                                           ShownCase{DateFormat::Era, 19120729, "明治 45年07月29日"},
                                           ShownCase{DateFormat::Era, 19120730, "大正 元年07月30日"},
                                           ShownCase{DateFormat::Era, 19261225, "昭和 元年12月25日"},
                                           ShownCase{DateFormat::Era, 19890107, "昭和 64年01月07日"},
                                           ShownCase{DateFormat::Era, 19890108, "平成 元年01月08日"},
                                           ShownCase{DateFormat::Era, 20190430, "平成 31年04月30日"},
                                           ShownCase{DateFormat::Era, 20190501, "令和 元年05月01日"},
                                           ShownCase{DateFormat::Era, 20240229, "令和 06年02月29日"},
                                           ShownCase{DateFormat::MonthDay, 19960229, "02月29日"},
                                           ShownCase{DateFormat::MonthDay, 0, "__月__日"}),
                         [](const auto& testCase) {
                             const char* form = testCase.param.format == DateFormat::Western ? "Western"
                                                : testCase.param.format == DateFormat::Era   ? "Era"
                                                                                             : "MonthDay";
                             // The format has to be part of the name, because the number 0 occurs
                             // once in each form: Western_0, Era_0 and MonthDay_0.
                             return std::string(form) + "_" + std::to_string(testCase.param.number);
                         });

TEST(ImDate, FirstEraYearIsTypedAsDigitsAndShownAsGannen) {
    DateForm form;
    form.date->setDateFormat(DateFormat::Era);
    QTest::keyClicks(form.date, "r010501");
    // While the box has the focus the year stays as the digits 01, which can be overwritten one by
    // one; 元 is written when it is left.
    EXPECT_EQ(form.date->text().toStdString(), "令和 01年05月01日");
    form.leave();
    EXPECT_EQ(form.date->text().toStdString(), "令和 元年05月01日");
}

TEST(ImDate, EraDateBeyondItsEraIsShownInTheRightEra) {
    DateForm form;
    form.date->setDateFormat(DateFormat::Era);
    // Heisei 31 is 1988 + 31 = 2019, but that era ended on 30 April. The day itself exists, so the
    // entry is taken, and leaving writes it in the era it belongs to.
    QTest::keyClicks(form.date, "H310501");
    EXPECT_EQ(form.date->Number(), 20190501);
    form.leave();
    EXPECT_EQ(form.date->text().toStdString(), "令和 元年05月01日");
}

TEST(ImDate, EnterMovesOnAndUpMovesBackUnlessSwitchedOff) {
    DateForm form;
    QTest::keyClick(form.date, Qt::Key_Return);
    EXPECT_TRUE(form.next->hasFocus());
    QTest::keyClick(form.next, Qt::Key_Up);
    EXPECT_TRUE(form.date->hasFocus());
    // The flags replace the former set; with the one for Up left out, Up must keep the focus in
    // the box.
    form.next->setMoveKeys(MoveOnEnter | MoveOnDown);
    form.next->setFocus();
    QTest::keyClick(form.next, Qt::Key_Up);
    EXPECT_TRUE(form.next->hasFocus());
}

} // namespace
} // namespace tmv::ui
