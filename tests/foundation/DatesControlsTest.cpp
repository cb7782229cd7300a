// Stored dates into date boxes, and "日付設定" (a date some months after another).
#include "foundation/DatesControls.h"
#include "platform/ui/ImDate.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"
#include "tests/foundation/FocusTestSupport.h"

#include <gtest/gtest.h>

#include <QVBoxLayout>

#include <vector>

namespace tmv::foundation {
namespace {

using test::showActive;

// A real date stands in the box before the impossible date and before the empty text, so the 0
// read afterwards shows that the call cleared the box rather than left it alone.
TEST(DatesControls, StoredDateIntoABox) {
    test::screenApp();
    ui::ImDate box;
    SP_SetDateCtlNumber(box, "20240229");
    EXPECT_EQ(box.Number(), 20240229);
    SP_SetDateCtlNumber(box, "20230229"); // no date: the box is cleared
    EXPECT_EQ(box.Number(), 0);
    SP_SetDateCtlNumber(box, "20240105");
    SP_SetDateCtlNumber(box, "");
    EXPECT_EQ(box.Number(), 0);
    SP_SetDateCtlNumber(box, "2024/01/05");
    EXPECT_EQ(box.Number(), 0);

    // With month and day alone the box still holds a full date, here in 1996. That is a leap year,
    // so 0229 is valid; month 13 is no date and clears the box.
    box.setDateFormat(ui::DateFormat::MonthDay);
    SP_SetDateCtlMonthDay(box, "0229");
    EXPECT_EQ(box.Number(), 19960229);
    EXPECT_EQ(box.text().toStdString(), "02月29日");
    SP_SetDateCtlMonthDay(box, "1332");
    EXPECT_EQ(box.Number(), 0);
}

// Focus starts on `other`, a field the tested function is not given, so focus found later on
// `from` or `months` was moved by the call.
struct PeriodForm {
    // Members are built in declaration order, and Qt needs its application object before the first
    // QWidget, so this stays above the window.
    test::AppFirst first;
    QWidget window;
    ui::ImDate* from = new ui::ImDate(&window);
    ui::ImDate* to = new ui::ImDate(&window);
    ui::ImText* months = new ui::ImText(&window);
    ui::ImText* other = new ui::ImText(&window);
    std::vector<ui::MessageRequest> messages;

    PeriodForm() {
        auto* layout = new QVBoxLayout(&window);
        for (QWidget* w : std::initializer_list<QWidget*>{from, to, months, other})
            layout->addWidget(w);
        EXPECT_TRUE(showActive(window));
        other->setFocus();
        ui::setMessageHook([this](const ui::MessageRequest& r) {
            messages.push_back(r);
            return ui::Answer::Ok;
        });
    }
    // The hook holds a pointer to this form, so it must be removed before the form is gone.
    ~PeriodForm() { ui::setMessageHook({}); }
};

// A day the target month lacks becomes that month's last day: 30 November 2024 plus 3 months would
// be 30 February, so 28 February 2025 is expected. That case also shows that blanks around the
// count are ignored.
TEST(DatesControls, MonthsAfterStepByTheCalendar) {
    struct Case {
        int from;
        const char* months;
        int to;
    };
    for (const Case& c :
         {Case{20240131, "1", 20240229}, Case{20230131, "1", 20230228}, Case{20240331, "1", 20240430},
          Case{20240115, "12", 20250115}, Case{20241130, " 3 ", 20250228}}) {
        PeriodForm form;
        ASSERT_TRUE(form.from->SetNumber(c.from));
        form.months->SetText(c.months);
        SP_DateCtlAddMonths(*form.to, *form.from, *form.months);
        EXPECT_EQ(form.to->Number(), c.to) << c.from << " + " << c.months;
        EXPECT_TRUE(form.messages.empty());
    }
}

TEST(DatesControls, MissingDateOrCountIsAskedFor) {
    PeriodForm form;
    form.to->SetNumber(20240101);
    form.months->SetText("3");
    SP_DateCtlAddMonths(*form.to, *form.from, *form.months); // no from-date
    ASSERT_EQ(form.messages.size(), 1u);
    EXPECT_EQ(form.messages[0].text, "指定してください");
    EXPECT_EQ(form.messages[0].icon, ui::Icon::Critical);
    EXPECT_EQ(form.messages[0].buttons, ui::Buttons::Ok);
    EXPECT_TRUE(form.from->hasFocus());
    EXPECT_EQ(form.to->Number(), 20240101);

    form.from->SetNumber(20240115);
    for (const char* count : {"0", "", "abc", "-2", "40000"}) {
        // Focus is moved away before each count; otherwise it would still be on `months` from the
        // round before and the check would prove nothing.
        form.other->setFocus();
        form.months->SetText(count);
        SP_DateCtlAddMonths(*form.to, *form.from, *form.months);
        EXPECT_TRUE(form.months->hasFocus()) << count;
        EXPECT_EQ(form.to->Number(), 20240101) << count;
    }
    // One message for the missing from-date and one for each of the five refused counts.
    EXPECT_EQ(form.messages.size(), 6u);
}

} // namespace
} // namespace tmv::foundation
