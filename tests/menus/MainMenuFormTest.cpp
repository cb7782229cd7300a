#include "foundation/SettingsFile.h"
#include "tests/support/TimeFactor.h"
#include "foundation/SysStartUp.h"
#include "menus/MainMenu.h"
#include "menus/MenuState.h"
#include "menus/MenuWidgets.h"
#include "platform/ui/MessageBox.h"
#include "tests/launcher/Fixture.h"
#include "tests/support/TextFits.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QtTest/QTest>
#include "platform/records/FileOps.h"

#include <gtest/gtest.h>

namespace tmv::test {
namespace {

using menus::FRM_TMVM0101;

class MainMenuFormTest : public ::testing::Test {
protected:
    void SetUp() override { pc.writeLogin("taro", "1"); }
    // The menu as its start routine leaves it, with the state file holding `prm`.
    std::unique_ptr<FRM_TMVM0101> open(const std::string& prm = "") {
        if (!prm.empty())
            writeFile(pc.local() / "TMVM010.PRM", prm);
        pc.startUp();
        auto form = std::make_unique<FRM_TMVM0101>();
        EXPECT_TRUE(form->load());
        form->prepare(menus::MenuStateFile::forMenu(pc.local(), "TMVM010").read());
        return form;
    }
    QWidget* item(FRM_TMVM0101& f, const char* name) { return f.findChild<QWidget*>(name); }
    static bool isBlue(QWidget* w) { return w->palette().color(QPalette::WindowText) == QColor(0, 0, 255); }
    // A status file of the scheduled sending, as the sender writes it (128 bytes).
    void status(const char* file, std::string text) {
        text.resize(128, ' ');
        writeFile(pc.local() / file, text);
    }
    // What the three status files say: chain, running mark, retries.
    struct StatusCase {
        const char* chain;
        const char* running;
        const char* retries;
    };

    InstalledHome pc;
    std::vector<std::string> shown;
    RecordMessages record{shown};
};

TEST_F(MainMenuFormTest, TheRememberedItemAndPictureComeBack) {
    auto form = open("0125");
    EXPECT_EQ(form->pictureNumber(), 5);
    QWidget* shop = item(*form, "cmdTMVE010"); // tab position 12
    EXPECT_TRUE(shop->font().bold());
    EXPECT_TRUE(isBlue(shop));
    EXPECT_FALSE(item(*form, "cmdTMVA010")->font().bold());
    EXPECT_EQ(form->windowTitle(), "Qxsystem タムヴV1 (TMVM0101)       id = taro    ");
}

TEST_F(MainMenuFormTest, AFirstStartShowsPictureTwoAndMarksNothing) {
    auto form = open();
    EXPECT_EQ(form->pictureNumber(), 2);
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (w->objectName().startsWith("cmd")) {
            EXPECT_FALSE(w->font().bold()) << w->objectName().toStdString();
        }
    }
    EXPECT_FALSE(item(*form, "lblJs")->isVisible());
    EXPECT_FALSE(fs::exists(pc.local() / "TMVM010.PRM"));
}

TEST_F(MainMenuFormTest, HoverMovesTheHighlightAndTheMarkStaysBold) {
    auto form = open("011"); // "メール送信" remembered
    QWidget* mail = item(*form, "cmdTMVL020");
    QWidget* a = item(*form, "cmdTMVA010");
    QWidget* b = item(*form, "cmdTMVD010");
    QTest::mouseMove(a);
    EXPECT_TRUE(isBlue(a));
    EXPECT_TRUE(a->autoFillBackground());
    EXPECT_EQ(a->palette().color(QPalette::Window), QColor(0x80, 0xFF, 0xFF));
    EXPECT_TRUE(item(*form, "shpEn")->isVisible());
    QTest::mouseMove(b);
    EXPECT_FALSE(isBlue(a));
    EXPECT_FALSE(a->autoFillBackground());
    EXPECT_TRUE(isBlue(b));
    EXPECT_TRUE(mail->font().bold());
    EXPECT_FALSE(isBlue(mail));
}

// The guide under the thumbnails shows while the mouse is over the title and
// goes when it moves over the form (the title's move must not reach the form).
TEST_F(MainMenuFormTest, TheGuideShowsOverTheTitleAndGoesOverTheForm) {
    auto form = open();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), ::tmv::test::scaledMs(5000)));
    QWidget* title = item(*form, "lblSeiTitle");
    QWidget* guide = item(*form, "lblGaide");
    ASSERT_TRUE(title && guide);
    const auto moveOver = [](QWidget* w) {
        QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    };
    EXPECT_FALSE(guide->isVisible());
    moveOver(title);
    EXPECT_TRUE(guide->isVisible());
    moveOver(form.get());
    EXPECT_FALSE(guide->isVisible());
}

// The menu works by keyboard: the remembered item (or, on a first start, the
// first item that does not leave) has the focus and the highlight, Tab and the
// arrows move both in tab order, Enter chooses.
TEST_F(MainMenuFormTest, TheItemsAreWorkedByKeyboard) {
    auto form = open("011"); // "メール送信" remembered
    QWidget* mail = item(*form, "cmdTMVL020");
    EXPECT_EQ(QApplication::focusWidget(), mail);
    EXPECT_TRUE(isBlue(mail));
    QTest::keyClick(mail, Qt::Key_Down);
    QWidget* next = QApplication::focusWidget();
    ASSERT_NE(next, mail);
    EXPECT_TRUE(next->objectName().startsWith("cmd"));
    EXPECT_EQ(menus::tabPosition(next), menus::tabPosition(mail) + 1);
    EXPECT_TRUE(isBlue(next));
    EXPECT_FALSE(mail->autoFillBackground());
    QTest::keyClick(next, Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), mail);
    QTest::keyClick(mail, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next);

    // Enter on the maintenance menu is the same as a click on it.
    QWidget* maint = item(*form, "cmdTMVM910");
    maint->setFocus();
    QTest::keyClick(maint, Qt::Key_Return);
    EXPECT_EQ(shown, std::vector<std::string>{"保守が可能な者以外は使用できません"});
    EXPECT_TRUE(form->isEnabled());
}

TEST_F(MainMenuFormTest, AFirstStartPutsTheFocusOnAnItemThatDoesNotLeave) {
    auto form = open();
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(focus->objectName().startsWith("cmd"));
    EXPECT_NE(focus->objectName(), "cmdESC");
    for (const auto& it : FRM_TMVM0101::items())
        EXPECT_GE(it.tab, menus::tabPosition(focus)) << it.code;
}

TEST_F(MainMenuFormTest, TheMaintenanceMenuIsRefusedToOrdinaryUsers) {
    auto form = open();
    QTest::mouseClick(item(*form, "cmdTMVM910"), Qt::LeftButton);
    EXPECT_EQ(shown, std::vector<std::string>{"保守が可能な者以外は使用できません"});
    EXPECT_TRUE(form->isEnabled());
    EXPECT_FALSE(fs::exists(pc.local() / "TMVM010.PRM"));
    EXPECT_FALSE(fs::exists(pc.local() / "MENU.DAT"));
}

TEST_F(MainMenuFormTest, AProgramThatIsNotThereLeavesTheMenuAsItWas) {
    pc.writeLogin("boss", "2");
    auto form = open("0034");
    EXPECT_TRUE(form->windowTitle().endsWith("  (保守可)"));
    QTest::mouseClick(item(*form, "cmdTMVM910"), Qt::LeftButton); // not in this test's program folder
    EXPECT_EQ(shown, std::vector<std::string>{"この機能はまだ使えません"});
    EXPECT_TRUE(form->isEnabled());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(readFile(pc.local() / "TMVM010.PRM"), "0034");
    EXPECT_FALSE(fs::exists(pc.local() / "MENU.DAT"));
}

TEST_F(MainMenuFormTest, ThePanelsFollowTheSettingsAndABackgroundClick) {
    ASSERT_TRUE(foundation::updateSettingsRecord(pc.system() / "INI" / "F0SysCmTMV.QXS",
                                                 [](foundation::SysSettingsRec& r) {
                                                     r.setOutputDevice("SCR");
                                                     r.setDebugFlag(1);
                                                 }));
    auto form = open();
    QWidget* out = item(*form, "pnlOUT");
    QWidget* debug = item(*form, "pnlDEBUG");
    EXPECT_TRUE(out->isVisible());
    EXPECT_EQ(form->findChild<QLabel*>("lblOUT")->text(), "ＳＣＲ");
    EXPECT_TRUE(debug->isVisible());
    QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(tmv::menus::tw(2000), tmv::menus::tw(7000)));
    EXPECT_FALSE(out->isVisible());
    EXPECT_FALSE(debug->isVisible());
    QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(tmv::menus::tw(2000), tmv::menus::tw(7000)));
    EXPECT_TRUE(out->isVisible());
    EXPECT_TRUE(debug->isVisible());
}

TEST_F(MainMenuFormTest, TheStatusLabelsFollowTheStatusFilesOnTheTimer) {
    status("TMVJDS2.PRM", "MTI");
    status("TMVJDSN.PRM", "RUN");
    const records::FileLock sender(pc.local() / "TMVL200.LCK"); // a tray sender at work
    writeFile(pc.system() / "DATA" / "MJIKANSOU.SYS", "2,1,00001,2010/06/01,10:30\r\n");
    auto form = open();
    auto* js = form->findChild<QLabel*>("lblJs");
    auto* er = form->findChild<QLabel*>("lblER");
    EXPECT_TRUE(js->isVisible());
    EXPECT_EQ(js->text(), "時刻指定送信にてメール送信中");
    EXPECT_EQ(er->text(), "次回送信予定:2010/06/01 10:30");
    const int right = er->geometry().right();

    form->startStatusTimer(5);
    status("TMVJDS3.PRM", "12");
    EXPECT_TRUE(QTest::qWaitFor([&] { return er->text() == "接続エラー発生中 再試行 12回目"; }, tmv::test::scaledMs(5000)));
    EXPECT_NEAR(er->geometry().right(), right, 1); // right-aligned
    status("TMVJDS2.PRM", "NRN");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !js->isVisible() && !er->isVisible(); }, tmv::test::scaledMs(5000)));
}

// The status lines stay in the right column of the menu, whatever they say:
// they neither cross the gap towards the left column's items nor leave the
// window, and every line reads whole.
TEST_F(MainMenuFormTest, TheStatusLinesStayInTheirColumn) {
    writeFile(pc.system() / "DATA" / "MJIKANSOU.SYS", "2,1,00001,2010/06/01,10:30\r\n");
    const records::FileLock sender(pc.local() / "TMVL200.LCK"); // "RUN" backed by a live sender
    for (const StatusCase& c :
         {StatusCase{"MTI", "RUN", ""}, StatusCase{"MTI", "", "12"}, StatusCase{"GAM", "", "9999"}}) {
        SCOPED_TRACE(std::string(c.chain) + " " + c.running + " " + c.retries);
        status("TMVJDS2.PRM", c.chain);
        status("TMVJDSN.PRM", c.running);
        status("TMVJDS3.PRM", c.retries);
        auto form = open();
        int columnLeft = form->width();
        for (QLabel* heading : form->findChildren<QLabel*>("lblGroup"))
            if (heading->x() > form->width() / 2)
                columnLeft = std::min(columnLeft, heading->x());
        for (const char* name : {"lblJs", "lblER"}) {
            auto* label = form->findChild<QLabel*>(name);
            ASSERT_TRUE(label->isVisible()) << name;
            EXPECT_GE(label->geometry().left(), columnLeft) << name << " " << label->text().toStdString();
            EXPECT_LE(label->geometry().right(), form->width() - 1) << name;
        }
        const QStringList problems = textFitProblems(form.get());
        EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
    }
}

// The labels hidden at start are sized once the start routine has run its
// course (the event loop turns), as they were sized before the window showed.
TEST_F(MainMenuFormTest, TheHiddenLabelsAreSizedWhenTheStartEnds) {
    auto form = open();
    auto* maker = form->findChild<QLabel*>("shpEn");
    auto* guide = form->findChild<QLabel*>("lblGaide");
    ASSERT_TRUE(maker && guide);
    EXPECT_TRUE(QTest::qWaitFor([&] { return maker->size() == maker->sizeHint(); }, tmv::test::scaledMs(5000)));
    EXPECT_EQ(guide->size(), guide->sizeHint());
    EXPECT_EQ(maker->pos(), QPoint(menus::tw(600), menus::tw(120)));
    EXPECT_EQ(guide->pos(), QPoint(menus::tw(780), menus::tw(1200)));
}

// A status that comes on the timer, after the start, stands where and as it
// stands when it is there at the start.
TEST_F(MainMenuFormTest, AStatusThatAppearsLaterStandsAsAtTheStart) {
    writeFile(pc.system() / "DATA" / "MJIKANSOU.SYS", "2,1,00001,2010/06/01,10:30\r\n");
    for (const StatusCase& c :
         {StatusCase{"MTI", "", ""}, StatusCase{"MTI", "RUN", ""}, StatusCase{"GAM", "", "9999"}}) {
        SCOPED_TRACE(std::string(c.chain) + " " + c.running + " " + c.retries);
        for (const char* file : {"TMVJDS2.PRM", "TMVJDSN.PRM", "TMVJDS3.PRM"})
            fs::remove(pc.local() / file);
        struct Look {
            bool visible;
            QString text;
            QRect geometry;
            QFont font;
            bool wrap;
        };
        auto lookOf = [](FRM_TMVM0101& form, const char* name) {
            auto* l = form.findChild<QLabel*>(name);
            return Look{l->isVisible(), l->text(), l->geometry(), l->font(), l->wordWrap()};
        };
        auto later = open(); // nothing to show yet; no event loop turn after the start
        status("TMVJDS2.PRM", c.chain);
        status("TMVJDSN.PRM", c.running);
        status("TMVJDS3.PRM", c.retries);
        later->showSendStatus();
        const Look js = lookOf(*later, "lblJs"), er = lookOf(*later, "lblER");
        EXPECT_TRUE(js.visible);
        EXPECT_GT(js.geometry.width(), 0);
        later.reset(); // gives the once-only lock back
        auto atStart = open();
        for (const auto& [name, seen] : {std::pair{"lblJs", js}, std::pair{"lblER", er}}) {
            const Look expected = lookOf(*atStart, name);
            EXPECT_EQ(seen.visible, expected.visible) << name;
            EXPECT_EQ(seen.text, expected.text) << name;
            EXPECT_EQ(seen.geometry, expected.geometry) << name;
            EXPECT_EQ(seen.font, expected.font) << name;
            EXPECT_EQ(seen.wrap, expected.wrap) << name;
        }
    }
}

// The background is made when the form first paints: the first picture shows
// the stored one, and after a thumbnail click the next paint shows that one.
TEST_F(MainMenuFormTest, TheFirstPaintShowsTheStoredPicture) {
    auto form = open("0125");
    const QPoint spots[] = {{menus::tw(2000), menus::tw(7000)}, {menus::tw(3000), menus::tw(2500)}, {5, 400}};
    auto expectPicture = [&](int number) {
        const QImage painted = form->grab().toImage();
        const QImage picture = menus::menuPicture(number, form->size()).toImage();
        for (const QPoint& at : spots)
            EXPECT_EQ(painted.pixel(at), picture.pixel(at)) << number << " at " << at.x() << "," << at.y();
    };
    expectPicture(5);
    QTest::mouseClick(item(*form, "imgN1(3)"), Qt::LeftButton);
    expectPicture(3);
    QTest::mouseClick(item(*form, "imgN1(2)"), Qt::LeftButton); // the bands, painted from their column
    expectPicture(2);
}

// Each thumbnail paints its picture as a label given it at the start did.
TEST_F(MainMenuFormTest, TheThumbnailsPaintTheirPictures) {
    auto form = open();
    for (int i = 1; i <= 6; ++i) {
        QWidget* thumb = item(*form, QStringLiteral("imgN1(%1)").arg(i).toUtf8().constData());
        ASSERT_NE(thumb, nullptr) << i;
        QLabel reference(thumb->parentWidget());
        reference.setGeometry(thumb->geometry());
        reference.setPixmap(menus::menuPicture(i, thumb->size()));
        reference.setFrameShape(QFrame::Box);
        const QImage painted = thumb->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(painted == reference.grab().toImage().convertToFormat(QImage::Format_RGB32)) << i;
    }
}

TEST_F(MainMenuFormTest, AThumbnailChangesTheBackgroundWithoutWritingTheState) {
    auto form = open("0152");
    QTest::mouseClick(item(*form, "imgN1(4)"), Qt::LeftButton);
    EXPECT_EQ(form->pictureNumber(), 4);
    EXPECT_EQ(readFile(pc.local() / "TMVM010.PRM"), "0152");
}

} // namespace
} // namespace tmv::test
