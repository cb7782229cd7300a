// The window system's close request (title bar, Alt+F4) acts as Esc on the
// suite's windows: the window leaves only through its own road out.
#include "platform/ui/Application.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ImText.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/WindowSystem.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace tmv::ui {
namespace {

class CloseAsEscape : public ::testing::Test {
protected:
    void SetUp() override { setUpProgramApplication(test::app(), "TMVTEST"); }
};

TEST_F(CloseAsEscape, TheCloseBoxPressesTheCancelButtonAndTheWindowStays) {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* field = new ImText(&form);
    auto* esc = new QPushButton(QStringLiteral("ESC:戻る"), &form);
    esc->setObjectName("cmdEsc");
    layout->addWidget(field);
    layout->addWidget(esc);
    new FunctionKeys(&form, {});
    int pressed = 0;
    QObject::connect(esc, &QPushButton::clicked, [&] { ++pressed; });
    ASSERT_TRUE(test::showActive(form));
    field->setFocus();

    EXPECT_FALSE(tmv::test::closeFromTitleBar(&form));
    QApplication::processEvents();
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(field->hasFocus()); // Esc does not move the focus

    // A disabled cancel button: Esc does nothing, and neither does the close box.
    esc->setEnabled(false);
    EXPECT_FALSE(tmv::test::closeFromTitleBar(&form));
    QApplication::processEvents();
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(form.isVisible());

    // The program's own close still closes.
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
}

TEST_F(CloseAsEscape, AWindowThatIgnoresEscStaysOpen) {
    QWidget wait;
    wait.resize(200, 80);
    ASSERT_TRUE(test::showActive(wait));
    EXPECT_FALSE(tmv::test::closeFromTitleBar(&wait));
    QApplication::processEvents();
    EXPECT_TRUE(wait.isVisible());
}

} // namespace
} // namespace tmv::ui
