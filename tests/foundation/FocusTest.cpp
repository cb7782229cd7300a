// Focus movement between the fields of a form and the placement of forms on
// a wide screen.
#include "foundation/Focus.h"
#include "foundation/SysStartUp.h"
#include "platform/ui/ImText.h"
#include "tests/foundation/FocusTestSupport.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>

#include <vector>

namespace tmv::foundation {
namespace {

using test::showActive;

// The placement tests need a screen wider than Qt's default offscreen one.
[[maybe_unused]] const bool kWideScreen = test::requestWideScreen();

// The order of the members matters: the application must exist before the window, and the layout's
// initialiser needs the window. Passing true makes the constructor throw if the executable did not
// ask for the wide screen.
struct Form {
    test::AppFirst first{true};
    QWidget window;
    QVBoxLayout* layout = new QVBoxLayout(&window);

    // The new widget belongs to the window, which deletes it, so tests keep plain pointers. Fields
    // enter Qt's tab chain in the order of these calls unless a test rearranges it. The same name
    // may be added twice.
    template <typename T> T* add(const char* name, const char* tag = "") {
        auto* w = new T(&window);
        w->setObjectName(name);
        w->setProperty("Tag", QString::fromUtf8(tag));
        layout->addWidget(w);
        return w;
    }
};

// One row of the auto-tab table: the field's state after a key was typed, that key, and whether
// the focus must go to the next field.
struct AutoTabCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // Counted in bytes, a full-width character taking two; 0 means no limit.
    int maxLength;
    const char* text; // the caret stands after it
    int key;
    bool moves;
};

// Adds no state of its own; each test builds a fresh form from its row.
class AutoTabWhenFull : public ::testing::TestWithParam<AutoTabCase> {};

// In the table, full fields of 3, 7 and 13 move on, while full fields of 10 and 20 stay. Arrow and
// Tab keys leave the focus alone even in a full field, as they type nothing.
TEST_P(AutoTabWhenFull, MovesOnOnlyWhenAShortOrOddFieldIsFull) {
    const AutoTabCase& c = GetParam();
    Form form;
    auto* field = form.add<ui::ImText>("txtA");
    auto* next = form.add<ui::ImText>("txtB");
    field->SetMaxLength(c.maxLength);
    field->SetText(QString::fromUtf8(c.text));
    // Without an active window no widget reports the focus, and the rows that expect no move would
    // pass for the wrong reason.
    ASSERT_TRUE(showActive(form.window));
    field->setFocus();
    field->end(false);

    // The routine is called directly and no key event is sent, so the row's text is already the
    // text after the key.
    SP_AutoTabWhenFull(field, c.key);
    EXPECT_EQ(next->hasFocus(), c.moves);
}

// The two rows in bytes are full with fewer characters than their limit: six full-width characters
// and one letter make 6 x 2 + 1 = 13, and one of each makes 3. With limit 0 and no text, the field
// counts as full and the focus moves.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutoTabWhenFull,
    ::testing::Values(AutoTabCase{"SevenFull", 7, "1234567", Qt::Key_7, true},
                      AutoTabCase{"ArrowKeyStays", 7, "1234567", Qt::Key_Left, false},
                      AutoTabCase{"TabKeyStays", 7, "1234567", Qt::Key_Tab, false},
                      AutoTabCase{"NotYetFull", 7, "123456", Qt::Key_6, false},
                      AutoTabCase{"EvenTwentyNever", 20, "12345678901234567890", Qt::Key_0, false},
                      AutoTabCase{"EvenTenNever", 10, "1234567890", Qt::Key_0, false},
                      AutoTabCase{"OddThirteenInBytes", 13, "アアアアアアa", Qt::Key_A, true},
                      AutoTabCase{"ShortFieldInBytes", 3, "アa", Qt::Key_A, true},
                      AutoTabCase{"NoLimitAtTheStart", 0, "", Qt::Key_Backspace, true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A key with its modifiers as a keyboard sends it: the modifier keys go down
// first and come up last.
void chord(QWidget* target, int key, Qt::KeyboardModifiers mods, const QString& text = {}) {
    // Only Shift and Control become key events of their own; another modifier would reach the
    // target just as a flag on the main key.
    std::vector<int> modifierKeys;
    if (mods & Qt::ShiftModifier)
        modifierKeys.push_back(Qt::Key_Shift);
    if (mods & Qt::ControlModifier)
        modifierKeys.push_back(Qt::Key_Control);
    // Grows as the modifiers go down, so with both held the Control press already carries Shift.
    Qt::KeyboardModifiers held;
    for (int m : modifierKeys) {
        held |= m == Qt::Key_Shift ? Qt::ShiftModifier : Qt::ControlModifier;
        QKeyEvent press(QEvent::KeyPress, m, held);
        QApplication::sendEvent(target, &press);
    }
    // Press and release are sent to the target itself, wherever the focus is. When the press moves
    // the focus on, the release still reaches the box being left.
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(target, &release);
    for (auto it = modifierKeys.rbegin(); it != modifierKeys.rend(); ++it) {
        QKeyEvent up(QEvent::KeyRelease, *it, held);
        QApplication::sendEvent(target, &up);
    }
    // Lets work that the keys queued run before the caller looks at the focus.
    QApplication::processEvents();
}

// The screens wire every box's keys to SP_AutoTabWhenFull; selecting the text
// of a full box (to retype or copy it) must leave the caret in that box, and
// only a key that fills the box moves on.
TEST(AutoTabWhenFullKeys, SelectingInAFullBoxStaysAndRetypingMovesOn) {
    Form form;
    auto* field = form.add<ui::ImText>("txtA");
    auto* next = form.add<ui::ImText>("txtB");
    field->SetMaxLength(7);
    field->SetText(QStringLiteral("1234567"));
    QObject::connect(field, &ui::ImText::keyStroke, field,
                     [field](int key) { SP_AutoTabWhenFull(field, key); });
    ASSERT_TRUE(showActive(form.window));
    field->setFocus();
    field->end(false);

    // Selecting all leaves a full box with the caret at the end, just as typing the last digit
    // does, so the text and caret alone cannot decide the move.
    chord(field, Qt::Key_A, Qt::ControlModifier); // select all
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->selectedText(), QStringLiteral("1234567"));
    chord(field, Qt::Key_C, Qt::ControlModifier); // copy
    EXPECT_TRUE(field->hasFocus());
    // Drops the selection, so that the next step selects from the end of the text.
    field->end(false);
    chord(field, Qt::Key_Home, Qt::ShiftModifier); // select backwards from the end
    EXPECT_TRUE(field->hasFocus());
    chord(field, Qt::Key_End, Qt::ShiftModifier); // and forwards again: the caret ends at the end
    EXPECT_TRUE(field->hasFocus());

    // Retyping over the selection: the box moves on once the last digit fills it.
    field->selectAll();
    // The first digit replaces the whole selection, and six digits leave the box of seven one
    // short. Qt numbers the digit keys in sequence, so Key_0 plus 7 is Key_7.
    for (const QChar c : QStringLiteral("765432")) {
        chord(field, Qt::Key_0 + c.digitValue(), Qt::NoModifier, QString(c));
        ASSERT_TRUE(field->hasFocus()) << "moved on before the box was full";
    }
    chord(field, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
    EXPECT_EQ(field->Text(), QStringLiteral("7654321"));
    EXPECT_TRUE(next->hasFocus());
}

// The lowest TabIndex comes first, and of two equal ones the field added later: C has 0, and B
// goes before A although both have 1. Disabled and hidden fields are passed over.
TEST(Focus, FirstTaggedFieldInTabOrder) {
    Form form;
    auto* plain = form.add<QLineEdit>("txtPlain");
    auto* a = form.add<ui::ImText>("txtA", "IN");
    auto* b = form.add<ui::ImText>("txtB", "IN");
    auto* c = form.add<ui::ImText>("txtC", "IN");
    a->setProperty("TabIndex", 1);
    b->setProperty("TabIndex", 1);
    c->setProperty("TabIndex", 0);
    plain->setProperty("TabIndex", -1); // untagged: never chosen
    ASSERT_TRUE(showActive(form.window));
    plain->setFocus();

    SP_FocusFirstTagged(&form.window);
    EXPECT_TRUE(c->hasFocus());

    c->setEnabled(false); // tried in the order C, B, A
    SP_FocusFirstTagged(&form.window);
    EXPECT_TRUE(b->hasFocus());

    b->hide();
    SP_FocusFirstTagged(&form.window);
    EXPECT_TRUE(a->hasFocus());

    // By now C and A are disabled and B is hidden, so no tagged field is left and the focus must
    // stay where it was.
    plain->setFocus();
    a->setEnabled(false);
    SP_FocusFirstTagged(&form.window);
    EXPECT_TRUE(plain->hasFocus());
}

// When the fields carry no TabIndex, Qt's own tab chain decides, not the order in which they were
// added.
TEST(Focus, FirstTaggedFollowsTheTabChainWithoutTabIndex) {
    Form form;
    auto* a = form.add<ui::ImText>("txtA", "IN");
    auto* b = form.add<ui::ImText>("txtB", "IN");
    auto* c = form.add<ui::ImText>("txtC", "IN");
    QWidget::setTabOrder(b, a); // tab order B, A, C
    ASSERT_TRUE(showActive(form.window));
    // The focus starts on the last field, so finding it on B proves that the call moved it.
    c->setFocus();
    SP_FocusFirstTagged(&form.window);
    EXPECT_TRUE(b->hasFocus());
}

// Controls that share a name are told apart by their Index property. kNoIndex takes the first one
// of that name able to receive the focus. The result is 1 when a control got the focus, otherwise
// 0 with the focus unmoved.
TEST(Focus, ControlByNameAndIndex) {
    Form form;
    auto* first = form.add<QLineEdit>("txtZok");
    auto* second = form.add<QLineEdit>("txtZok");
    auto* other = form.add<QLineEdit>("txtOther");
    first->setProperty("Index", 1);
    second->setProperty("Index", 2);
    ASSERT_TRUE(showActive(form.window));
    other->setFocus();

    // Neither 0 nor 1, so the first check proves that the call sets it.
    std::int16_t done = 9;
    SP_FocusControlByName(&form.window, "txtZok", 2, done);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(second->hasFocus());
    SP_FocusControlByName(&form.window, "txtZok", 3, done);
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(second->hasFocus());
    SP_FocusControlByName(&form.window, "txtZok", kNoIndex, done);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(first->hasFocus());
    first->setEnabled(false); // passed over: the walk goes on
    other->setFocus();
    SP_FocusControlByName(&form.window, "txtZok", kNoIndex, done);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(second->hasFocus());
    SP_FocusControlByName(&form.window, "txtNone", kNoIndex, done);
    EXPECT_EQ(done, 0);
}

// A disabled or hidden control leaves the focus where it is. The last call passes a null pointer
// and has no check after it: returning at all is the test.
TEST(Focus, SafeSetFocusSkipsControlsThatCannotTakeIt) {
    Form form;
    auto* a = form.add<QLineEdit>("txtA");
    auto* b = form.add<QLineEdit>("txtB");
    ASSERT_TRUE(showActive(form.window));
    a->setFocus();
    b->setEnabled(false);
    SP_SafeSetFocus(b);
    EXPECT_TRUE(a->hasFocus());
    b->setEnabled(true);
    b->hide();
    SP_SafeSetFocus(b);
    EXPECT_TRUE(a->hasFocus());
    b->show();
    SP_SafeSetFocus(b);
    EXPECT_TRUE(b->hasFocus());
    SP_SafeSetFocus(nullptr);
}

TEST(Focus, CaretAfterTheTextWhenTheFieldHasRoom) {
    Form form;
    auto* other = form.add<QLineEdit>("txtOther");
    auto* field = form.add<ui::ImText>("txtField");
    ASSERT_TRUE(showActive(form.window));
    field->SetMaxLength(10);
    field->SetText(QString::fromUtf8("アｱ"));
    field->setCursorPosition(0);
    other->setFocus();

    SP_FocusAtTextEnd(field);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->cursorPosition(), 2);
    // The two positions count differently: cursorPosition() gives two characters, CursorPosition()
    // one more than the bytes before the caret, here 2 + 1 + 1 = 4.
    EXPECT_EQ(field->CursorPosition(), 4);

    // The text takes three bytes, so a limit of 3 leaves no room. In both cases neither the focus
    // nor the caret may move.
    for (int max : {3, 0}) { // full, and a field without maximum length
        field->SetMaxLength(max);
        field->setCursorPosition(0);
        other->setFocus();
        SP_FocusAtTextEnd(field);
        EXPECT_TRUE(other->hasFocus()) << max;
        EXPECT_EQ(field->cursorPosition(), 0) << max;
    }
}

// Above a width of 1280 the form is centred in one half of the screen. For 1920 and a form of 600,
// HIDA gives (960 - 600) / 2 = 180 and MIGI adds 960 for 1140. A form wider than the half may
// start left of the screen. Trailing blanks in the code are ignored, case is not, and an unknown
// code returns the old left edge.
TEST(Focus, WideScreenLeftEdge) {
    EXPECT_EQ(wideScreenLeft(1280, 600, 50, "MIGI"), 50); // exactly the threshold: nothing moves
    EXPECT_EQ(wideScreenLeft(1920, 600, 50, "MIGI"), 1140);
    EXPECT_EQ(wideScreenLeft(1920, 600, 50, "HIDA"), 180);
    EXPECT_EQ(wideScreenLeft(1920, 600, 50, "HIDA "), 180);
    EXPECT_EQ(wideScreenLeft(1920, 1200, 50, "HIDA"), -120); // wider than half the screen
    EXPECT_EQ(wideScreenLeft(1920, 1200, 50, "MIGI"), 840);
    EXPECT_EQ(wideScreenLeft(1920, 600, 50, ""), 50);
    EXPECT_EQ(wideScreenLeft(1920, 600, 50, "migi"), 50);
}

TEST(Focus, FormIsPlacedInTheNamedHalfOfAWideScreen) {
    Form form;
    // The expected positions below are built on a half of 960, so another screen width would make
    // them meaningless.
    ASSERT_EQ(form.window.screen()->geometry().width(), 1920);
    form.window.setFixedSize(600, 400);
    form.window.move(660, 300);
    ASSERT_TRUE(showActive(form.window));
    // Read after showing, because the window's frame is not known before. The centring counts the
    // frame, not just the 600 of the contents.
    const int frame = form.window.frameGeometry().width();

    SP_PlaceFormWideScreen(&form.window, "MIGI");
    EXPECT_EQ(form.window.frameGeometry().x(), (960 - frame) / 2 + 960);
    EXPECT_EQ(form.window.pos().y(), 300);
    // An unknown code leaves the form where the call before put it.
    SP_PlaceFormWideScreen(&form.window, "XXXX");
    EXPECT_EQ(form.window.frameGeometry().x(), (960 - frame) / 2 + 960);

    // Without a second argument the placement comes from the shared settings.
    Sys().settings.widePlacement = "HIDA";
    SP_PlaceFormWideScreen(&form.window);
    EXPECT_EQ(form.window.frameGeometry().x(), (960 - frame) / 2);
    EXPECT_EQ(form.window.pos().y(), 300);
}

// Qt hides a visible window when its flags change, so both routines have to show it again. The
// geometry checks make sure that it comes back in the same place and size.
TEST(Focus, TopmostAndBottom) {
    Form form;
    form.window.setGeometry(100, 120, 300, 200);
    ASSERT_TRUE(showActive(form.window));
    SP_SetFormTopmost(&form.window);
    EXPECT_TRUE(form.window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(form.window.isVisible());
    EXPECT_EQ(form.window.geometry(), QRect(100, 120, 300, 200));
    SP_SetFormBottom(&form.window);
    EXPECT_FALSE(form.window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(form.window.isVisible());
    EXPECT_EQ(form.window.geometry(), QRect(100, 120, 300, 200));
}

} // namespace
} // namespace tmv::foundation
