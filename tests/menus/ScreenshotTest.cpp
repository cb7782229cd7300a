// Pictures of the start screen and the three menus for review, written to
// <build>/screenshots (not part of the sources).
#include "foundation/Databases.h"
#include "launcher/LoginDialog.h"
#include "launcher/StartScreen.h"
#include "launcher/WorkDbBuild.h"
#include "menus/MainMenu.h"
#include "menus/MaintMenu.h"
#include "menus/MenuState.h"
#include "menus/WebMenu.h"
#include "platform/ui/MessageBox.h"
#include "tests/launcher/Fixture.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace tmv::test {
namespace {

const fs::path kShots = fs::path(TMV_BIN_DIR).parent_path() / "screenshots";

// Saves the form's picture and checks that it shows more than its background.
void shoot(QWidget& form, const std::string& name) {
    // Pending layout, paint and posted events run first, so the grab shows the form as it settles
    // and not half built.
    QApplication::processEvents();
    const QImage image = form.grab().toImage();
    fs::create_directories(kShots);
    const fs::path file = kShots / (name + ".png");
    // A failed ASSERT leaves shoot() only; the calling test carries on with its next picture.
    ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
    // The picture is read back from disk, so the size and pixel checks judge the saved file and
    // not the image in memory.
    QImage back(QString::fromStdString(file.string()));
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), form.size());
    // Every second pixel in both directions is looked at, one in four. More than 200 hits
    // therefore stand for roughly 800 dark pixels, which a form showing only a light background
    // does not reach.
    int dark = 0;
    for (int y = 0; y < back.height(); y += 2)
        for (int x = 0; x < back.width(); x += 2)
            if (back.pixelColor(x, y).lightness() < 80)
                ++dark;
    EXPECT_GT(dark, 200) << name; // text was drawn
}

TEST(Screenshots, StartScreenAndMenus) {
    InstalledHome pc;
    pc.writeLogin("boss", "2");
    const fs::path work = pc.local() / "TMV_TRN.MDB", master = pc.system() / "DATA" / "TMV_MST.MDB";
    ASSERT_TRUE(launcher::createWorkDb(work, master).ok);
    menus::MenuStateFile::forMenu(pc.local(), "TMVM010").write(11, 2, nullptr);
    // Three letters of state and 125 blanks make a 128-byte record. With the entry written next it
    // gives the send status something to show.
    writeFile(pc.local() / "TMVJDS2.PRM", "MTI" + std::string(125, ' '));
    writeFile(pc.system() / "DATA" / "MJIKANSOU.SYS", "2,1,00001,2010/06/01,10:30\r\n");
    pc.startUp();
    // Messages are answered at once, so no modal box can hold up the run waiting for a click.
    ui::setMessageHook([](const ui::MessageRequest&) { return ui::Answer::Ok; });

    {
        // Each form has its own block and is destroyed before the next one is built.
        launcher::FRM_PASSWORD login;
        login.showFirstLoginHint(true);
        login.show();
        shoot(login, "FRM_PASSWORD_first");
    }
    {
        launcher::FRM_TMVM0001 start;
        ASSERT_TRUE(start.load());
        start.show();
        shoot(start, "TMVM0001");
    }
    {
        menus::FRM_TMVM0101 mainMenu;
        ASSERT_TRUE(mainMenu.load());
        mainMenu.prepare(menus::MenuStateFile::forMenu(pc.local(), "TMVM010").read());
        shoot(mainMenu, "TMVM0101");
    }
    {
        // A first start without the timed sending: the status labels, the
        // maker label and the guide come later, on the timer and the mouse.
        std::filesystem::remove(pc.local() / "TMVJDS2.PRM");
        menus::FRM_TMVM0101 mainMenu;
        ASSERT_TRUE(mainMenu.load());
        // A default record stands for a menu that has no remembered state.
        mainMenu.prepare(menus::MenuStateRec{});
        shoot(mainMenu, "TMVM0101_first");
        writeFile(pc.local() / "TMVJDS2.PRM", "MTI" + std::string(125, ' '));
        // Called directly, so the picture does not depend on waiting for the timer.
        mainMenu.showSendStatus();
        QWidget* title = mainMenu.findChild<QWidget*>("lblSeiTitle");
        // The event carries the same point twice, local to the label and mapped to the screen,
        // with no button held.
        QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), title->mapToGlobal(QPointF(2, 2)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        // sendEvent delivers before it returns, so an event on the stack is enough.
        QApplication::sendEvent(title, &move);
        QTest::mouseMove(mainMenu.findChild<QWidget*>("cmdTMVD010"));
        shoot(mainMenu, "TMVM0101_later");
    }
    {
        foundation::SP_OpenDataBases();
        menus::FRM_TMVM9101 maint;
        ASSERT_TRUE(maint.load());
        maint.prepare(17);
        maint.showRecordCounts();
        shoot(maint, "TMVM9101");
        // The items of the bottom row show the focus as the others do.
        for (const char* item : {"cmdLiveUp", "cmdDispManu", "Label1"}) {
            QWidget* widget = maint.findChild<QWidget*>(item);
            ASSERT_NE(widget, nullptr) << item;
            widget->setFocus();
            shoot(maint, std::string("TMVM9101_") + item);
        }
        // The databases stay open until the last picture of this form is taken.
        foundation::SP_CloseDataBases();
    }
    {
        menus::WebMenu web;
        ASSERT_TRUE(web.start());
        shoot(*web.current(), "WBXLM101");
        web.setPicture(7);
        // current() is asked again because picture 7 brings another form, and a reference kept
        // from before would be to the old one.
        shoot(*web.current(), "WBXLM103");
    }
    ui::setMessageHook({});
}

} // namespace
} // namespace tmv::test
