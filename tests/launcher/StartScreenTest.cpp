#include "launcher/StartScreen.h"
#include "foundation/OpenDoc.h"
#include "menus/MenuWidgets.h"
#include "menus/UserSettings.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"
#include "tests/launcher/Fixture.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace tmv::test {
namespace {

using menus::tw;

class StartScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc.writeUsers({"1,taro,Pass1,"});
        pc.startUp();
        // Comes after startUp, and stays loaded for the whole test; ASecondStartScreenIsRefused
        // relies on that.
        ASSERT_TRUE(form.load());
        form.show();
    }
    // The hook outlives a test, and the one set in the support link test refers to a local
    // variable of that test, so it has to be cleared.
    void TearDown() override { foundation::setOpenUrlHook({}); }
    // Answers the login dialog once it is open: a password, or Esc for none.
    void answerLogin(const QString& password) {
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [this, timer, password] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog)
                return;
            // Stopped before the dialog is answered, so each answerLogin call answers one dialog
            // and adds one to dialogs.
            timer->stop();
            timer->deleteLater();
            ++dialogs;
            if (password.isEmpty()) {
                QTest::keyClick(dialog, Qt::Key_Escape);
                return;
            }
            dialog->findChild<ui::ImText*>("txtID")->SetText("taro");
            dialog->findChild<ui::ImText*>("txtPASWRD")->SetText(password);
            dialog->findChild<QPushButton*>("cmdRUN")->click();
        });
        timer->start(5);
    }

    InstalledHome pc;
    std::vector<std::string> shown;
    RecordMessages record{shown};
    launcher::FRM_TMVM0001 form;
    int dialogs = 0;
};

TEST_F(StartScreenTest, TheFallingBirdEndsAtTheUpperLeftAndOpensTheLogin) {
    // No pause between the steps of the fall, so the test does not wait for the animation.
    form.setBirdStepInterval(0);
    QLabel* bird = form.bird();
    EXPECT_EQ(bird->pos(), QPoint(tw(8220), tw(60)));
    // The second round starts with the bird already at its end position: a click there must open
    // the login again, once, and leave the bird in the same place.
    for (int round = 1; round <= 2; ++round) {
        answerLogin({});
        QTest::mouseClick(bird, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs == round && !form.birdFalling(); }, tmv::test::scaledMs(5000)));
        EXPECT_EQ(bird->pos(), QPoint(tw(1500), tw(100)));
    }
    EXPECT_TRUE(shown.empty()); // a cancelled login says nothing
}

TEST_F(StartScreenTest, AWrongPasswordIsToldAndTheScreenStays) {
    answerLogin("nope");
    form.findChild<QPushButton*>("cmdTMVM000")->click();
    EXPECT_EQ(shown, std::vector<std::string>{"パスワードが違います"});
    EXPECT_TRUE(form.isVisible());
    // The work database is not built for a refused login.
    EXPECT_FALSE(fs::exists(pc.local() / "TMV_TRN.MDB"));
}

TEST_F(StartScreenTest, TheSupportLinkOpensTheAddressOfTheSettings) {
    std::vector<std::string> opened;
    foundation::setOpenUrlHook([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    form.openSupportPage();
    // With no address set the user gets a message and the hook is not called; the list checked
    // further down holds only the later address.
    EXPECT_EQ(shown, std::vector<std::string>{"サポート情報のアドレスが設定されていません"});
    ASSERT_TRUE(
        menus::UserSettings::setValue("Service", "SupportUrl", "https://support.example.jp/tmv/support.htm"));
    form.openSupportPage();
    EXPECT_EQ(opened, std::vector<std::string>{"https://support.example.jp/tmv/support.htm"});

    // A browser that cannot be started is told; the start screen stays.
    shown.clear();
    foundation::setOpenUrlHook([](const std::string&) { return false; });
    form.openSupportPage();
    ASSERT_EQ(shown.size(), 1u);
    // Only the beginning is compared, so the message may go on with further details.
    EXPECT_EQ(shown[0].rfind("関連づけされたプログラムが無いためとりだせません", 0), 0u) << shown[0];
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(launcher::supportLinkText("https://s.example.jp/tmv/support.htm"),
              "https://s.example.jp/tmv/support.htm(サポート情報：最新版の取得へ）");
}

TEST_F(StartScreenTest, ASecondStartScreenIsRefused) {
    launcher::FRM_TMVM0001 second;
    // The form of the fixture is already loaded and counts as the running start screen.
    EXPECT_FALSE(second.load());
    EXPECT_EQ(shown, std::vector<std::string>{"すでに起動されています"});
}

} // namespace
} // namespace tmv::test
