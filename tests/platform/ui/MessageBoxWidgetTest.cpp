// The message box on a (offscreen) screen, inside a program's application.
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/TestApp.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace tmv::ui {
namespace {

// The test process's application, set up as the program TMVM010's would be.
QApplication& programApp() {
    // The set-up runs on the first call only; later calls get the same application back. Each test
    // here calls this first, so it passes alone or in any order.
    static QApplication* instance = [] {
        QApplication* a = &tmv::test::testApp();
        setUpProgramApplication(*a, "TMVM010");
        return a;
    }();
    return *instance;
}

// What the box showed, copied while it was open so that the checks can run after showMessage has
// returned. A defaultButton still at NoButton means the box had no default.
struct SeenBox {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    std::vector<QMessageBox::StandardButton> buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Shows the request; when the box is up, records what it shows and clicks
// `click`.
Answer showAndClick(const MessageRequest& request, QMessageBox::StandardButton click, SeenBox& seen) {
    // Queued before showMessage is called, because that call does not return until the box is
    // answered. The zero timer fires from the event loop that runs while the box is open.
    QTimer::singleShot(0, [&] {
        // The cast gives null both when no modal widget is up and when it is something other than
        // a QMessageBox.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            ADD_FAILURE() << "no message box shown";
            return;
        }
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (auto* b : box->buttons())
            seen.buttons.push_back(box->standardButton(b));
        if (box->defaultButton())
            seen.defaultButton = box->standardButton(box->defaultButton());
        // The click closes the box, so it comes after the recording. `click` must be one of the
        // buttons the box offers, since button() returns null for others.
        box->button(click)->click();
    });
    return showMessage(request);
}

TEST(MessageBoxWidget, ShowsButtonsIconDefaultAndAnswersTheClickedButton) {
    programApp();
    struct Case {
        Buttons buttons;
        Icon icon;
        int defaultButton;
        std::vector<QMessageBox::StandardButton> shown;
        QMessageBox::Icon qtIcon;
        QMessageBox::StandardButton expectedDefault;
        QMessageBox::StandardButton click;
        Answer answer;
    };
    // defaultButton counts from 1: YesNoCancel with 3 expects Cancel as the default. Where the
    // clicked button differs from the default, as in YesNo with default No and a click on Yes, the
    // answer can only have come from the click.
    const Case cases[] = {
        {Buttons::Ok,
         Icon::None,
         1,
         {QMessageBox::Ok},
         QMessageBox::NoIcon,
         QMessageBox::Ok,
         QMessageBox::Ok,
         Answer::Ok},
        {Buttons::YesNo,
         Icon::Question,
         2,
         {QMessageBox::Yes, QMessageBox::No},
         QMessageBox::Question,
         QMessageBox::No,
         QMessageBox::Yes,
         Answer::Yes},
        {Buttons::YesNoCancel,
         Icon::Exclamation,
         3,
         {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel},
         QMessageBox::Warning,
         QMessageBox::Cancel,
         QMessageBox::No,
         Answer::No},
        {Buttons::OkCancel,
         Icon::Critical,
         1,
         {QMessageBox::Ok, QMessageBox::Cancel},
         QMessageBox::Critical,
         QMessageBox::Ok,
         QMessageBox::Cancel,
         Answer::Cancel},
        {Buttons::AbortRetryIgnore,
         Icon::Information,
         2,
         {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore},
         QMessageBox::Information,
         QMessageBox::Retry,
         QMessageBox::Ignore,
         Answer::Ignore},
        {Buttons::RetryCancel,
         Icon::None,
         1,
         {QMessageBox::Retry, QMessageBox::Cancel},
         QMessageBox::NoIcon,
         QMessageBox::Retry,
         QMessageBox::Retry,
         Answer::Retry},
    };
    for (const auto& c : cases) {
        MessageRequest r;
        r.text = "処理続行不可能";
        r.caption = "確認";
        r.buttons = c.buttons;
        r.icon = c.icon;
        r.defaultButton = c.defaultButton;
        // A fresh record for each row, because showAndClick appends to its button list.
        SeenBox seen;
        EXPECT_EQ(showAndClick(r, c.click, seen), c.answer);
        EXPECT_EQ(seen.title, QString("確認"));
        EXPECT_EQ(seen.text, QString("処理続行不可能"));
        EXPECT_EQ(seen.icon, c.qtIcon);
        auto shown = seen.buttons;
        auto expected = c.shown;
        // Qt orders the buttons by the platform's layout, so both lists are sorted and only the
        // set of buttons is compared.
        std::sort(shown.begin(), shown.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(seen.defaultButton, c.expectedDefault);
    }
}

TEST(MessageBoxWidget, EmptyCaptionShowsTheProgramCode) {
    programApp();
    MessageRequest r;
    // The caption stays unset; the title expected below is the code that programApp passes to the
    // set-up.
    r.text = "メニューからしか起動できません";
    SeenBox seen;
    EXPECT_EQ(showAndClick(r, QMessageBox::Ok, seen), Answer::Ok);
    EXPECT_EQ(seen.title, QString("TMVM010"));
}

TEST(ProgramApplication, IsNamedByItsCodeAndUsesAJapaneseFont) {
    programApp();
    EXPECT_EQ(QApplication::applicationName(), QString("TMVM010"));
    // QFontInfo describes the font really in use, whereas QFont would repeat the family asked for
    // even if it were not installed.
    const QFontInfo info(QApplication::font());
    EXPECT_TRUE(info.family().startsWith("IPA")) << info.family().toStdString();
}

} // namespace
} // namespace tmv::ui
