// Enter on a focused push button clicks it in every window of a program,
// also in windows without a function-key bar (where Qt itself would not);
// the control that had the focus gets it back after a message box.
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace tmv::ui {
namespace {

class EnterOnButtons : public ::testing::Test {
protected:
    void SetUp() override { setUpProgramApplication(test::app(), "TMVTEST"); }
};

TEST_F(EnterOnButtons, EnterClicksTheFocusedButtonOfAPlainWindowOnce) {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* field = new QLineEdit(&form);
    auto* button = new QPushButton(QStringLiteral("実行"), &form);
    auto* other = new QPushButton(QStringLiteral("他"), &form);
    layout->addWidget(field);
    layout->addWidget(button);
    layout->addWidget(other);
    int pressed = 0, otherPressed = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++pressed; });
    QObject::connect(other, &QPushButton::clicked, [&] { ++otherPressed; });
    ASSERT_TRUE(test::showActive(form));
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool enabled;
        int clicks;
    };
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, true, 1},
        {Qt::Key_Enter, Qt::KeypadModifier, true, 1},
        {Qt::Key_Return, Qt::ControlModifier, true, 0}, // a shortcut, not a press
        {Qt::Key_Space, Qt::NoModifier, true, 1},       // as before
    };
    for (const Case& c : cases) {
        pressed = 0;
        button->setFocus();
        QTest::keyClick(button, c.key, c.mods);
        EXPECT_EQ(pressed, c.clicks) << c.key << " " << c.mods;
    }
    EXPECT_EQ(otherPressed, 0);
    // Enter in a field is the field's own.
    pressed = 0;
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(pressed + otherPressed, 0);
}

// A message box shown while a control has the focus gives it back, also when
// another window was made active while the box was up.
TEST_F(EnterOnButtons, AfterAMessageBoxTheFocusIsBackOnTheControlThatHadIt) {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* first = new QLineEdit(&form);
    auto* second = new QLineEdit(&form);
    layout->addWidget(first);
    layout->addWidget(second);
    QWidget other;
    other.resize(200, 100);
    ASSERT_TRUE(test::showActive(form));
    second->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(second->hasFocus());
    QTimer::singleShot(0, [&] {
        other.show();
        other.activateWindow();
        QApplication::processEvents();
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Ok)->click();
        else if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    showMessage("確認しました");
    QApplication::processEvents();
    EXPECT_TRUE(form.isActiveWindow());
    EXPECT_EQ(QApplication::focusWidget(), second);
}

} // namespace
} // namespace tmv::ui
