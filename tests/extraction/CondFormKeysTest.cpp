// The condition form worked by keys alone: Ctrl+Tab / Ctrl+PgDn and their
// reverse switch the tab pages and bring the focus onto the page shown, the
// form opens on its first page whatever page it was left on, and after F1's
// count the focus is back on the control that had it.
#include "tests/extraction/CondFormTestSupport.h"

#include "foundation/Databases.h"
#include "tests/extraction/ExtractFixture.h"

#include <QLabel>
#include <QtTest/QTest>

namespace tmv::extraction {
namespace {

using namespace tmv::extraction::test;

using CondFormKeysTest = CondFormTestBase;

// A key with modifiers as a user types it on the focused control (shortcuts
// included).
void pressOn(QWidget* target, Qt::Key k, Qt::KeyboardModifiers mods) {
    QTest::keyClick(target, k, mods);
    QApplication::processEvents();
}

TEST_F(CondFormKeysTest, CtrlTabAndCtrlPageKeysSwitchThePagesAndTheFocusFollows) {
    open(clearedRecord());
    QTabWidget* tabs = form().SSTab1();
    ASSERT_EQ(tabs->currentIndex(), 0);
    const int last = tabs->count() - 1;
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int page; // expected afterwards
    };
    const Step steps[] = {
        {Qt::Key_Tab, Qt::ControlModifier, 1},
        {Qt::Key_PageDown, Qt::ControlModifier, 2},
        {Qt::Key_PageUp, Qt::ControlModifier, 1},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 0},
        {Qt::Key_PageUp, Qt::ControlModifier, last}, // round from the first to the last
        {Qt::Key_Tab, Qt::ControlModifier, 0},
    };
    for (const Step& s : steps) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        pressOn(focus, s.key, s.mods);
        EXPECT_EQ(tabs->currentIndex(), s.page) << "key " << s.key;
        // The keys go on acting where the user looks: on the page shown.
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        EXPECT_TRUE(tabs->currentWidget()->isAncestorOf(now) || now == tabs->tabBar())
            << "focus on " << now->objectName().toStdString() << " after key " << s.key;
        EXPECT_TRUE(now->isVisible());
    }
}

TEST_F(CondFormKeysTest, TheFormOpensOnItsFirstPageWhateverPageItWasLeftOn) {
    for (const char* leave : {"cmdEsc", "cmdF12"}) {
        SCOPED_TRACE(leave);
        open(clearedRecord());
        EXPECT_EQ(form().SSTab1()->currentIndex(), 0);
        EXPECT_EQ(form().SSTab1()->tabText(0), "基本情報");
        pressOn(QApplication::focusWidget() ? QApplication::focusWidget() : &form(), Qt::Key_PageDown,
                Qt::ControlModifier);
        pressOn(QApplication::focusWidget() ? QApplication::focusWidget() : &form(), Qt::Key_PageDown,
                Qt::ControlModifier);
        ASSERT_EQ(form().SSTab1()->currentIndex(), 2);
        click(leave);
        ASSERT_FALSE(form().isVisible());
    }
    open(clearedRecord());
    EXPECT_EQ(form().SSTab1()->currentIndex(), 0);
    // The form made afresh opens there too.
    unloadCondForm();
    ExtractCondRec none;
    SP_ExtractCondForm("JB", "", none);
    open(clearedRecord());
    EXPECT_EQ(form().SSTab1()->currentIndex(), 0);
}

using CondFormCountFocusTest = CondFormWithCustomers;

// F1 moves the focus to its button (the field left runs its checks) and
// counts behind a wait window; after the count the focus is back on the
// control the user was on, on the form, so the next keys act there (not on
// an unseen button, where Space would press it).
TEST_F(CondFormCountFocusTest, AfterF1sCountTheFocusIsBackOnTheControlThatHadIt) {
    open(clearedRecord());
    mode("optKihSeI", 3);
    QWidget* option = w("optKihSeI_A", 2);
    ASSERT_NE(option, nullptr);
    option->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), option);
    pressOn(option, Qt::Key_F1, Qt::NoModifier);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(form().lblKen()->text(), "");
    EXPECT_TRUE(form().isActiveWindow());
    EXPECT_EQ(QApplication::focusWidget(), option)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    // The keys act on the form again: Tab moves on from the control.
    pressOn(option, Qt::Key_Tab, Qt::NoModifier);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(form().isAncestorOf(QApplication::focusWidget()));
}

} // namespace
} // namespace tmv::extraction
