// The condition checks on a form built from the real entry controls, with the
// control names and tabs of the condition form.
#include "extraction/CondCheck.h"

#include "extraction/CondForm.h"

#include "platform/ui/ImDate.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include "tests/support/TestApp.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QListWidget>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <functional>
#include <map>
#include <ostream>
#include <vector>

namespace tmv::extraction {

// Readable faults in failure messages.
void PrintTo(const CondFault& f, std::ostream* out) {
    *out << "{tab " << f.tab << ", " << f.control << "(" << f.index << "), " << f.message << "}";
}

namespace {

// The controls the checks read, on the tabs of SSTab1 where the form has them.
class TestForm : public QWidget {
public:
    // The parent is always null. The helper stands in the base initializer only to have testApp()
    // run before the QWidget base is built, because Qt allows no widget without an application.
    TestForm() : QWidget(noParentOnceAppExists()) {
        setObjectName("FRM_DMSentk1");
        tabs_ = new QTabWidget(this);
        tabs_->setObjectName("SSTab1");
        for (const char* caption :
             {"基本情報", "年齢情報", "説　明", "ＤＭ情報", "メール情報", "基本情報メモ欄", "分類情報"})
            pages_.push_back(addPage(caption));
        (new QVBoxLayout(this))->addWidget(tabs_);

        for (const char* g : {"optKihKai", "optKihSeI", "optKihHjm", "optKihZip", "optKihAdr", "optMisBan"})
            modeGroup(g, 0);
        for (const char* g : {"optTosTan", "optTosTuk", "optTosBar", "optTosNen"})
            modeGroup(g, 1);
        for (const char* g : {"optDmkHas", "optDmkHKs", "optDmkOSR"})
            modeGroup(g, 3);
        for (const char* g : {"optEmlHas", "optEmlHKs", "optEmlOSR", "optEmlSbt"})
            modeGroup(g, 4);
        modeGroup("optKhmemo", 5);
        for (const char* g : {"optBun1", "optBun2", "optBun3", "optBun4"})
            modeGroup(g, 6);

        for (const char* b :
             {"txtKihKai_F", "txtKihKai_T", "txtKihZip_A", "txtKihZip_B", "txtKihAdr_A", "txtMisBan_A"})
            box(b, 0);
        for (const char* b : {"txtTosNen_F", "txtTosNen_T"})
            box(b, 1);
        for (const char* b : {"txtDmkHas_A", "txtDmkHKs_F", "txtDmkHKs_T"})
            box(b, 3);
        for (const char* b : {"txtEmlHas_A", "txtEmlHKs_F", "txtEmlHKs_T"})
            box(b, 4);
        box("txtKhmemo_A", 5);
        for (const char* d : {"imdSeiFR", "imdSeiTO"})
            date(d, 0);
        for (const char* d : {"imdTosTan_F", "imdTosTan_T", "imdTosBar_A"})
            date(d, 1);
        // Index runs from 1, so box 12 is December.
        for (int i = 1; i <= 12; ++i)
            checkBox("chkTosTuk", i, 1);
        for (int i = 1; i <= 3; ++i)
            checkBox("chkEmlSbt", i, 4);
        for (int g = 1; g <= 4; ++g) {
            auto* list = new QListWidget(pages_[6]);
            list->setObjectName(QString("lstZok%1").arg(g));
            pages_[6]->layout()->addWidget(list);
            // Keyed 1 to 4 like the control names, so lists_[2] is lstZok2; the group names passed
            // to the checks count from 0.
            lists_[g] = list;
        }
        resize(600, 400);
    }

    // Selects option n (1 "指定しない" to 4) of a mode group.
    void setMode(const std::string& group, int n) { modes_.at(group)[n - 1]->setChecked(true); }
    // at() throws on a name the form does not have, so a misspelt control breaks the test instead
    // of silently setting nothing.
    void setText(const std::string& name, const QString& text) { boxes_.at(name)->SetText(text); }
    // A date the control refuses is recorded as a failure, but the assertion leaves only this
    // function; the case's setup goes on.
    void setDate(const std::string& name, int yyyymmdd) { ASSERT_TRUE(dates_.at(name)->SetNumber(yyyymmdd)); }
    void check(const std::string& array, int index) {
        // The key is the array name with the index appended, as checkBox() stores it: "chkTosTuk"
        // and 12 give "chkTosTuk12".
        checks_.at(array + std::to_string(index))->setChecked(true);
    }
    // Fills lstZok<g> with n items, as the form does (group 1 with check boxes).
    void addItems(int g, int n) {
        // Texts run "01:item", "02:item" and so on. Only the items of group 1 get a check state,
        // and with it a box to tick; in the other groups a choice is made by selecting the row.
        for (int i = 1; i <= n; ++i) {
            auto* item = new QListWidgetItem(QString("%1:item").arg(i, 2, 10, QChar('0')), lists_[g]);
            if (g == 1)
                item->setCheckState(Qt::Unchecked);
        }
    }
    QListWidget* list(int g) { return lists_[g]; }
    QTabWidget* tabs() { return tabs_; }
    // Finds text and date boxes only; for option groups, check boxes and lists it returns null.
    QWidget* control(const std::string& name) {
        if (boxes_.count(name))
            return boxes_.at(name);
        if (dates_.count(name))
            return dates_.at(name);
        return nullptr;
    }

private:
    // Static, because it runs while the form's base class is not yet constructed.
    static QWidget* noParentOnceAppExists() {
        tmv::test::testApp();
        return nullptr;
    }

    // Needs tabs_ to be set already. The page starts without a parent and passes to the tab widget
    // with addTab. It must have a layout, since the other helpers add their controls through
    // page->layout().
    QWidget* addPage(const char* caption) {
        auto* page = new QWidget;
        new QVBoxLayout(page);
        tabs_->addTab(page, QString::fromUtf8(caption));
        return page;
    }

    // The four options share one object name and differ only in their Index property, 1 to 4,
    // which is how a control array is told apart here. The QButtonGroup is needed because Qt
    // otherwise makes all radio buttons under one parent exclude each other, so choosing an option
    // in one condition would clear the choice in another on the same page.
    void modeGroup(const char* name, int page) {
        auto* group = new QButtonGroup(this);
        for (int i = 1; i <= 4; ++i) {
            auto* option = new QRadioButton(pages_[page]);
            option->setObjectName(name);
            option->setProperty("Index", i);
            group->addButton(option);
            pages_[page]->layout()->addWidget(option);
            modes_[name].push_back(option);
        }
        // Option 1 leaves the condition out of use, so a new form has no fault until a case calls
        // setMode.
        modes_[name][0]->setChecked(true);
    }

    void box(const char* name, int page) {
        auto* b = new ui::ImText(pages_[page]);
        b->setObjectName(name);
        pages_[page]->layout()->addWidget(b);
        boxes_[name] = b;
    }

    void date(const char* name, int page) {
        auto* d = new ui::ImDate(pages_[page]);
        d->setObjectName(name);
        pages_[page]->layout()->addWidget(d);
        dates_[name] = d;
    }

    // Stores the box under name plus index, while the widget itself carries the bare name and an
    // Index property, like the options.
    void checkBox(const char* name, int index, int page) {
        auto* c = new QCheckBox(pages_[page]);
        c->setObjectName(name);
        c->setProperty("Index", index);
        pages_[page]->layout()->addWidget(c);
        checks_[name + std::to_string(index)] = c;
    }

    // None of these pointers own anything: the widgets hang in the form's Qt tree and go with it.
    // The maps only spare the tests a search by name.
    QTabWidget* tabs_;
    std::vector<QWidget*> pages_;
    std::map<std::string, std::vector<QRadioButton*>> modes_;
    std::map<std::string, ui::ImText*> boxes_;
    std::map<std::string, ui::ImDate*> dates_;
    std::map<std::string, QCheckBox*> checks_;
    std::map<int, QListWidget*> lists_;
};

// Position 0 belongs to classification 1, so a fault in classification 2 speaks of 地域 and one in
// classification 4 of 職業.
const std::array<std::string, 4> kGroupNames = {"地区", "地域", "趣味", "職業"};

// Builds the fault to compare with. The index is given only for check box arrays, where the fault
// points at box 1; single controls keep kNoControlIndex.
CondFault expect(int tab, const char* control, std::string_view message, int index = kNoControlIndex) {
    return CondFault{tab, control, index, std::string(message)};
}

// setup changes a new form in which no condition is in use; an empty fault means that the form
// must pass.
struct CheckCase {
    const char* name;
    std::function<void(TestForm&)> setup;
    std::optional<CondFault> fault;
};

// One case per check that fires, and the values each check lets through.
const std::vector<CheckCase>& cases() {
    // Built once, on the first call. The setups hold no state of their own, so the list can be run
    // on any number of forms.
    static const std::vector<CheckCase> all = {
        {"nothing in use, whatever the boxes hold",
         [](TestForm& f) {
             // Both entries would be faults if their conditions were in use, "abc" for its letters
             // and 9 to 1 for its order. With the modes left at option 1 neither may be reported.
             f.setText("txtKihKai_F", "abc");
             f.setText("txtTosNen_F", "9");
             f.setText("txtTosNen_T", "1");
         },
         std::nullopt},
        {"member number from above to",
         [](TestForm& f) {
             // The bounds must be compared as numbers: as text, "100" sorts before "50" and the
             // range would pass.
             f.setMode("optKihKai", 2);
             f.setText("txtKihKai_F", "100");
             f.setText("txtKihKai_T", "50");
         },
         expect(0, "txtKihKai_F", kMsgRangeWrong)},
        {"member number from only",
         [](TestForm& f) {
             // One side is enough for a range; only a range with both sides empty is reported as
             // missing.
             f.setMode("optKihKai", 3);
             f.setText("txtKihKai_F", "100");
         },
         std::nullopt},
        {"member number without sides", [](TestForm& f) { f.setMode("optKihKai", 4); },
         expect(0, "txtKihKai_F", kMsgRangeMissing)},
        {"member number from no number",
         [](TestForm& f) {
             f.setMode("optKihKai", 2);
             f.setText("txtKihKai_F", "12A");
             f.setText("txtKihKai_T", "50");
         },
         expect(0, "txtKihKai_F", kMsgDigitsOnly)},
        {"member number to with a sign",
         [](TestForm& f) {
             // -20 is also below 10, yet the fault expected is the one about digits at the "to"
             // box, not the wrong order at the "from" box.
             f.setMode("optKihKai", 2);
             f.setText("txtKihKai_F", "10");
             f.setText("txtKihKai_T", "-20");
         },
         expect(0, "txtKihKai_T", kMsgDigitsOnly)},
        {"first visit from after to",
         [](TestForm& f) {
             // Dates are set as yyyymmdd numbers, so the later day is the larger number: 20240101
             // is above 20231231.
             f.setMode("optKihHjm", 2);
             f.setDate("imdSeiFR", 20240101);
             f.setDate("imdSeiTO", 20231231);
         },
         expect(0, "imdSeiFR", kMsgRangeWrong)},
        {"first visit without dates", [](TestForm& f) { f.setMode("optKihHjm", 3); },
         expect(0, "imdSeiFR", kMsgRangeMissing)},
        {"first visit to only",
         [](TestForm& f) {
             f.setMode("optKihHjm", 3);
             f.setDate("imdSeiTO", 20231231);
         },
         std::nullopt},
        {"postal code second part only",
         [](TestForm& f) {
             // The first part may stay empty as long as the second one is filled.
             f.setMode("optKihZip", 2);
             f.setText("txtKihZip_B", "1234");
         },
         std::nullopt},
        {"postal code empty",
         [](TestForm& f) {
             // Blanks count as nothing entered, and the second part is empty too, so the fault
             // goes to the first box.
             f.setMode("optKihZip", 2);
             f.setText("txtKihZip_A", "  ");
         },
         expect(0, "txtKihZip_A", kMsgSpecify)},
        {"postal code full-width digits",
         [](TestForm& f) {
             // Full-width digits are no digits for this check, and the fault names the second box
             // because the first part is in order.
             f.setMode("optKihZip", 2);
             f.setText("txtKihZip_A", "123");
             f.setText("txtKihZip_B", "４５６７");
         },
         expect(0, "txtKihZip_B", kMsgDigitsOnly)},
        {"address of blanks",
         [](TestForm& f) {
             f.setMode("optKihAdr", 2);
             f.setText("txtKihAdr_A", "   ");
         },
         expect(0, "txtKihAdr_A", kMsgSpecify)},
        {"shop empty", [](TestForm& f) { f.setMode("optMisBan", 4); }, expect(0, "txtMisBan_A", kMsgSpecify)},
        {"shop with a letter",
         [](TestForm& f) {
             f.setMode("optMisBan", 4);
             f.setText("txtMisBan_A", "00A1");
         },
         expect(0, "txtMisBan_A", kMsgDigitsOnly)},
        {"birth date without dates", [](TestForm& f) { f.setMode("optTosTan", 2); },
         expect(1, "imdTosTan_F", kMsgRangeMissing)},
        {"birth month none checked", [](TestForm& f) { f.setMode("optTosTuk", 4); },
         expect(1, "chkTosTuk", kMsgCheckOne, 1)},
        {"birth month December",
         [](TestForm& f) {
             f.setMode("optTosTuk", 4);
             f.check("chkTosTuk", 12);
         },
         std::nullopt},
        {"birthday without date", [](TestForm& f) { f.setMode("optTosBar", 2); },
         expect(1, "imdTosBar_A", kMsgSpecify)},
        {"age 0 to 0 is a range",
         [](TestForm& f) {
             // Zero is an entered bound. Were it taken for an empty one, this range would be
             // reported as missing.
             f.setMode("optTosNen", 3);
             f.setText("txtTosNen_F", "0");
             f.setText("txtTosNen_T", "0");
         },
         std::nullopt},
        {"age 5 to 0 is the wrong way round",
         [](TestForm& f) {
             // Here too zero is a real upper bound and does not mean that the range is open.
             f.setMode("optTosNen", 3);
             f.setText("txtTosNen_F", "5");
             f.setText("txtTosNen_T", "0");
         },
         expect(1, "txtTosNen_F", kMsgRangeWrong)},
        {"age without sides", [](TestForm& f) { f.setMode("optTosNen", 3); },
         expect(1, "txtTosNen_F", kMsgRangeMissing)},
        {"months since DM empty", [](TestForm& f) { f.setMode("optDmkHas", 2); },
         expect(3, "txtDmkHas_A", kMsgSpecify)},
        {"months since DM not digits",
         [](TestForm& f) {
             f.setMode("optDmkHas", 2);
             f.setText("txtDmkHas_A", "3ヵ月");
         },
         expect(3, "txtDmkHas_A", kMsgDigitsOnly)},
        {"never sent a DM: 0 to 0",
         [](TestForm& f) {
             // As with the ages, 0 to 0 is a complete range and not a missing one.
             f.setMode("optDmkHKs", 3);
             f.setText("txtDmkHKs_F", "0");
             f.setText("txtDmkHKs_T", "0");
         },
         std::nullopt},
        {"DM count to with a decimal point",
         [](TestForm& f) {
             // Only whole numbers pass: 2.5 lies above 1, so the order is right and the decimal
             // point alone is the fault.
             f.setMode("optDmkHKs", 3);
             f.setText("txtDmkHKs_F", "1");
             f.setText("txtDmkHKs_T", "2.5");
         },
         expect(3, "txtDmkHKs_T", kMsgDigitsOnly)},
        {"DM count 3 to 1",
         [](TestForm& f) {
             f.setMode("optDmkHKs", 3);
             f.setText("txtDmkHKs_F", "3");
             f.setText("txtDmkHKs_T", "1");
         },
         expect(3, "txtDmkHKs_F", kMsgRangeWrong)},
        {"months since mail empty", [](TestForm& f) { f.setMode("optEmlHas", 4); },
         expect(4, "txtEmlHas_A", kMsgSpecify)},
        {"mail count without sides", [](TestForm& f) { f.setMode("optEmlHKs", 2); },
         expect(4, "txtEmlHKs_F", kMsgRangeMissing)},
        {"mail kind none checked",
         [](TestForm& f) {
             f.setMode("optEmlSbt", 3);
             f.setMode("optEmlOSR", 3);
         },
         expect(4, "chkEmlSbt", kMsgCheckOne, 1)},
        {"mail kind without mail consent",
         [](TestForm& f) {
             // The consent condition optEmlOSR is still at option 1. A ticked mail kind is not
             // enough without it, and the fault points at the mail kinds, not at the consent
             // options.
             f.setMode("optEmlSbt", 3);
             f.check("chkEmlSbt", 1);
         },
         expect(4, "chkEmlSbt", kMsgMailKindNeedsConsent, 1)},
        {"mail kind with mail consent",
         [](TestForm& f) {
             f.setMode("optEmlSbt", 3);
             f.setMode("optEmlOSR", 4);
             f.check("chkEmlSbt", 1);
         },
         std::nullopt},
        {"memo empty", [](TestForm& f) { f.setMode("optKhmemo", 4); }, expect(5, "txtKhmemo_A", kMsgSpecify)},
        {"classification 2 without item",
         [](TestForm& f) {
             // The list has items but none is chosen. The message is built from the group's name,
             // here the second entry of kGroupNames.
             f.addItems(2, 3);
             f.setMode("optBun2", 2);
         },
         expect(6, "lstZok2", "地域の項目を１つ以上してください")},
        {"classification 4 with an empty list", [](TestForm& f) { f.setMode("optBun4", 3); },
         expect(6, "lstZok4", "職業の項目を１つ以上してください")},
        {"classification 2 with an item",
         [](TestForm& f) {
             // In this group a selected row counts as the choice; no tick is needed.
             f.addItems(2, 3);
             f.setMode("optBun2", 2);
             f.list(2)->item(2)->setSelected(true);
         },
         std::nullopt},
        {"classification 1 with a highlighted but unticked item",
         [](TestForm& f) {
             // Group 1 works by its check boxes, so a highlighted row without a tick is still no
             // choice.
             f.addItems(1, 3);
             f.setMode("optBun1", 2);
             f.list(1)->item(1)->setSelected(true);
         },
         expect(6, "lstZok1", "地区の項目を１つ以上してください")},
        {"classification 1 with a ticked item",
         [](TestForm& f) {
             f.addItems(1, 3);
             f.setMode("optBun1", 2);
             f.list(1)->item(0)->setCheckState(Qt::Checked);
         },
         std::nullopt},
        {"two faults: the address comes before the months",
         [](TestForm& f) {
             // The months on tab 1 are set first and the address on tab 0 second, so the result
             // shows that the order of the checks decides and not the order of entry. Only the
             // first fault is returned.
             f.setMode("optTosTuk", 2);
             f.setMode("optKihAdr", 2);
         },
         expect(0, "txtKihAdr_A", kMsgSpecify)},
        {"a disabled box is not tested for digits",
         [](TestForm& f) {
             // "x1" would fail the digits check in an enabled box, as "00A1" does above. The
             // disabled state is what lets it through.
             f.setMode("optMisBan", 2);
             f.setText("txtMisBan_A", "x1");
             f.control("txtMisBan_A")->setEnabled(false);
         },
         std::nullopt},
    };
    return all;
}

TEST(CondCheckTest, EachCheckNamesItsTabControlAndMessage) {
    for (const CheckCase& c : cases()) {
        SCOPED_TRACE(c.name);
        // A new form for each case, so no mode or text carries over to the next one.
        TestForm form;
        c.setup(form);
        const WidgetCondFormView view(&form);
        // Compares the whole fault: tab, control, index and message. For a passing case both sides
        // are empty.
        EXPECT_EQ(checkExtractCond(view, kGroupNames), c.fault);
    }
}

TEST(CondCheckTest, NumberRangesTakeZeroAsABound) {
    struct R {
        const char* from;
        const char* to;
        std::string_view message;
    };
    // The second row holds a half-width and a full-width blank, which together still count as
    // empty. Leading zeros do not disturb the order, 100 against 50. "12A" to "3" gives no
    // message, because the range check does not judge entries that are no numbers; the digits
    // check reports those.
    for (const R& r :
         {R{"", "", kMsgRangeMissing}, R{" 　", "", kMsgRangeMissing}, R{"0", "0", ""}, R{"0", "", ""},
          R{"", "0", ""}, R{"5", "0", kMsgRangeWrong}, R{"9", "3", kMsgRangeWrong}, R{"3", "3", ""},
          R{"0000100", "0000050", kMsgRangeWrong}, R{"12A", "3", ""}}) {
        SCOPED_TRACE(std::string(r.from) + "/" + r.to);
        EXPECT_EQ(checkNumberRange(r.from, r.to), r.message);
    }
    // A date of 0 means that none was entered. One date is enough, and two are compared as
    // numbers.
    EXPECT_EQ(checkDateRange(0, 0), kMsgRangeMissing);
    EXPECT_EQ(checkDateRange(0, 20231231), "");
    EXPECT_EQ(checkDateRange(20240101, 20231231), kMsgRangeWrong);
}

// Runs the checks that show a message, with the message box replaced by a hook, so that no dialog
// waits for an answer.
class CondCheckScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The hook notes each message along with the tab in front at that moment, which could not
        // be found out afterwards. It answers Ok at once. It holds a pointer to this fixture, so
        // it must be taken out before the fixture goes.
        ui::setMessageHook([this](const ui::MessageRequest& request) {
            shown_.push_back({request.text, request.icon, form_.tabs()->currentIndex()});
            return ui::Answer::Ok;
        });
        form_.show();
        // Qt reports a focus widget only in an active window, so the form is shown and activated
        // and the events are handled before a test asks for the focus.
        form_.activateWindow();
        QApplication::processEvents();
    }
    // Takes the hook out again, so that it does not reach into a destroyed fixture from a later
    // test.
    void TearDown() override { ui::setMessageHook({}); }

    struct Shown {
        std::string text;
        ui::Icon icon;
        int tabAtMessage;
    };
    TestForm form_;
    std::vector<Shown> shown_;
};

TEST_F(CondCheckScreenTest, FaultBringsItsTabForwardBeforeTheMessageThenFocusesTheBox) {
    // Starts on another tab than the one with the fault; otherwise the switch to tab 4 could not
    // be seen.
    form_.tabs()->setCurrentIndex(0);
    form_.setMode("optEmlHKs", 2);
    form_.setText("txtEmlHKs_F", "9");
    form_.setText("txtEmlHKs_T", "3");

    // Preset to the opposite, so "NG" can only come from the call.
    std::string result = "OK";
    SP_CheckExtractCond(&form_, kGroupNames, result);
    QApplication::processEvents();

    EXPECT_EQ(result, "NG");
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text, kMsgRangeWrong);
    EXPECT_EQ(shown_[0].icon, ui::Icon::Critical);
    // The tab must already be in front while the message is up, not only after it is closed.
    EXPECT_EQ(shown_[0].tabAtMessage, 4);
    EXPECT_EQ(form_.tabs()->currentIndex(), 4);
    EXPECT_EQ(QApplication::focusWidget(), form_.control("txtEmlHKs_F"));
}

TEST_F(CondCheckScreenTest, PassingFormShowsNothing) {
    // Starts on a tab the check has no reason to show, so an unwanted switch would be noticed at
    // the end.
    form_.tabs()->setCurrentIndex(2);
    form_.setMode("optKihKai", 2);
    form_.setText("txtKihKai_F", "0000100");
    std::string result;
    SP_CheckExtractCond(&form_, kGroupNames, result);
    EXPECT_EQ(result, "OK");
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(form_.tabs()->currentIndex(), 2);
}

TEST_F(CondCheckScreenTest, ClassificationCheckOfOneGroup) {
    form_.addItems(3, 2);
    std::string result;
    // The mode optBun3 is still at option 1: this function tests the list of one group without
    // asking whether its condition is in use.
    SP_CheckClassSelected(&form_, 3, "趣味", result);
    EXPECT_EQ(result, "NG");
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text, "趣味の項目を１つ以上してください");
    EXPECT_EQ(shown_[0].tabAtMessage, 6);
    EXPECT_EQ(QApplication::focusWidget(), form_.list(3));

    form_.list(3)->item(1)->setSelected(true);
    SP_CheckClassSelected(&form_, 3, "趣味", result);
    EXPECT_EQ(result, "OK");
    // Still the one message of the first call; the passing call adds none.
    EXPECT_EQ(shown_.size(), 1u);
}

// The checks read the condition form itself by its control names.
TEST(CondCheckOnTheFormTest, ReadsTheFormsControls) {
    tmv::test::testApp();
    FRM_DMSentk1 form;
    auto select = [&](const char* group, int n) { form.get<QAbstractButton>(group, n)->setChecked(true); };
    auto text = [&](const char* box, const char* value) {
        form.get<ui::ImText>(box)->SetText(QString::fromUtf8(value));
    };
    // The view is made once and used throughout. It reads the controls at each check, so the
    // changes below are seen without a new view.
    const WidgetCondFormView view(&form);
    EXPECT_EQ(checkExtractCond(view, kGroupNames), std::nullopt);

    select("optEmlHKs", 3);
    text("txtEmlHKs_F", "9");
    text("txtEmlHKs_T", "3");
    EXPECT_EQ(checkExtractCond(view, kGroupNames), expect(4, "txtEmlHKs_F", kMsgRangeWrong));
    // 9 to 12 is in order only as numbers; as text "12" would come before "9". The condition stays
    // in use with a valid range, so the next faults stand alone.
    text("txtEmlHKs_T", "12");
    EXPECT_EQ(checkExtractCond(view, kGroupNames), std::nullopt);

    select("optTosBar", 2);
    EXPECT_EQ(checkExtractCond(view, kGroupNames), expect(1, "imdTosBar_A", kMsgSpecify));
    // A leap day, 29 February 1996, which the date control must accept.
    ASSERT_TRUE(form.get<ui::ImDate>("imdTosBar_A")->SetNumber(19960229));
    select("optTosTuk", 4);
    // With the birthday filled in, the months are the next fault; ticking July below clears it.
    EXPECT_EQ(checkExtractCond(view, kGroupNames), expect(1, "chkTosTuk", kMsgCheckOne, 1));
    form.get<QAbstractButton>("chkTosTuk", 7)->setChecked(true);

    auto* list = form.get<QListWidget>("lstZok3");
    ASSERT_NE(list, nullptr);
    list->addItem("01:釣り");
    // The check state gives the item a box to tick. In this list the tick is the choice, while
    // group 3 of TestForm goes by the selected row.
    list->item(0)->setCheckState(Qt::Unchecked);
    select("optBun3", 2);
    EXPECT_EQ(checkExtractCond(view, kGroupNames), expect(6, "lstZok3", "趣味の項目を１つ以上してください"));
    list->item(0)->setCheckState(Qt::Checked);
    EXPECT_EQ(checkExtractCond(view, kGroupNames), std::nullopt);
}

} // namespace
} // namespace tmv::extraction
