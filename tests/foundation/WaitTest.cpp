// The wait and progress windows: placement, the animation of KEIKADS2 driven
// by its count text (no timers, no waiting), and their life in a program.
#include "foundation/Wait.h"
#include "foundation/WaitCore.h"
#include "tests/foundation/FocusTestSupport.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QtTest/qtestspontaneevent.h>

#include <map>
#include <set>

namespace tmv::foundation {
namespace {

using AnimationKind = KeikaAnimation::Kind;

// The pictures shown after each change, for `changes` changes at a progress value.
std::map<int, std::string> picturesOver(KeikaAnimation& a, int changes, double progress = 0) {
    // Keys are the numbers of the calls, counted from 1, at which the picture became another one.
    // Calls that leave it alone make no entry, and the picture shown at the start is not listed.
    std::map<int, std::string> shown;
    std::string last = a.picture();
    for (int i = 1; i <= changes; ++i) {
        a.countChanged(progress);
        if (a.picture() != last)
            shown[i] = a.picture();
        last = a.picture();
    }
    return shown;
}

TEST(KeikaAnimation, DrawChoosesTheAnimation) {
    // Of the ten possible draws, 0 to 5 give the rabbit, 6 and 7 the penguin, 8 the hands and 9
    // the bear.
    const AnimationKind expected[] = {AnimationKind::Rabbit,  AnimationKind::Rabbit,  AnimationKind::Rabbit,
                                      AnimationKind::Rabbit,  AnimationKind::Rabbit,  AnimationKind::Rabbit,
                                      AnimationKind::Penguin, AnimationKind::Penguin, AnimationKind::Hands,
                                      AnimationKind::Bear};
    for (int r = 0; r < 10; ++r)
        EXPECT_EQ(KeikaAnimation::kindForDraw(r), expected[r]) << r;
}

TEST(KeikaAnimation, RabbitChangesAtTheSeventhSeventeenthAndThirtyFourthText) {
    KeikaAnimation rabbit(AnimationKind::Rabbit);
    EXPECT_EQ(rabbit.picture(), "kore");
    // 41 changes reach into the second round: the seventh text after the change at 34 brings
    // USAGI(0) again, as the seventh text did at the start.
    auto shown = picturesOver(rabbit, 41);
    EXPECT_EQ(shown, (std::map<int, std::string>{
                         {7, "USAGI(0)"}, {17, "USAGI(2)"}, {34, "USAGI(1)"}, {41, "USAGI(0)"}}));
    // The counter stands at 21 after 41 calls, so it is not a plain count of them.
    EXPECT_EQ(rabbit.counter(), 21);
}

TEST(KeikaAnimation, HandsShowEveryPictureOnceInSixtyOneChanges) {
    KeikaAnimation hands(AnimationKind::Hands);
    // The second picture takes 11 changes to appear, the others 10 each, which adds up to 61. The
    // counter is then back at 0.
    auto shown = picturesOver(hands, 61);
    EXPECT_EQ(shown, (std::map<int, std::string>{{10, "picTE(0)"},
                                                 {21, "picTE(1)"},
                                                 {31, "picTE(2)"},
                                                 {41, "picTE(3)"},
                                                 {51, "picTE(4)"},
                                                 {61, "picTE(5)"}}));
    EXPECT_EQ(hands.counter(), 0);
}

TEST(KeikaAnimation, PenguinWalksAlongTheBar) {
    KeikaAnimation penguin(AnimationKind::Penguin);
    penguin.countChanged(10);
    EXPECT_EQ(penguin.picture(), "PENGIN");
    // The left edge follows the progress along a bar 6015 wide: 10 percent is 601.5.
    EXPECT_DOUBLE_EQ(penguin.left(), 601.5);
    // At 75 the penguin is still shown. The window test below finds the other picture at 80
    // already, so the switch lies between these two values.
    penguin.countChanged(75);
    EXPECT_EQ(penguin.picture(), "PENGIN");
    penguin.countChanged(100);
    EXPECT_EQ(penguin.picture(), "MOMOTAROU(1)");
    EXPECT_DOUBLE_EQ(penguin.left(), KeikaAnimation::kBarWidth);
    EXPECT_EQ(penguin.width(), KeikaAnimation::kPictureWidth);
}

TEST(KeikaAnimation, BearWalksThenBreathes) {
    KeikaAnimation bear(AnimationKind::Bear);
    EXPECT_EQ(bear.picture(), "imgKUMA");
    bear.countChanged(35);
    // At 35 percent the bear still walks, and its left edge is at 2105.25. From 36 on, in the loop
    // below, the position stays and the width changes instead.
    EXPECT_DOUBLE_EQ(bear.left(), 35 * 6015 / 100.0);
    EXPECT_EQ(bear.width(), KeikaAnimation::kPictureWidth);

    int smallest = bear.width(), largest = bear.width();
    // The progress stays the same, so the width changes through the calls alone. 2000 of them are
    // enough to meet both ends of the swing, 93 and 3005.
    for (int i = 0; i < 2000; ++i) {
        bear.countChanged(36);
        smallest = std::min(smallest, bear.width());
        largest = std::max(largest, bear.width());
    }
    EXPECT_DOUBLE_EQ(bear.left(), 35 * 6015 / 100.0); // stays where it was
    EXPECT_EQ(largest, 3005);
    EXPECT_EQ(smallest, 93);
}

TEST(WaitWindows, OpenCentredAndOmatiLongHigher) {
    // The height leaves (9000 - 1065) / 2 = 3967.5, and the factor 0.7 makes it 2777.25, rounded
    // to 2777. The factor moves the top alone: the left is (9000 - 6285) / 2 = 1357.5, rounded to
    // 1358.
    WindowPlace place = centredPlace(9000, 9000, 6285, 1065, 0.7);
    EXPECT_EQ(place.top, 2777);
    EXPECT_EQ(place.left, 1358);
    EXPECT_EQ(centredPlace(1000, 800, 400, 200).top, 300);

    test::screenApp();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    OMATI_LONG& window = OMATI_LONG::instance();
    // One pixel of tolerance allows for rounding to whole pixels.
    EXPECT_NEAR(window.pos().x(), (screen.width() - window.width()) / 2.0, 1);
    EXPECT_NEAR(window.pos().y(), (screen.height() - window.height()) / 2.0 * 0.7, 1);
    EXPECT_EQ(window.lblMsg1()->text().toStdString(), "しばらくお待ち下さい");
    EXPECT_EQ(window.windowTitle().toStdString(), "準備中");
    // The window is shared through instance(), so it is unloaded to keep its state from reaching
    // later tests.
    OMATI_LONG::unload();
}

TEST(WaitWindows, LoadedOnceUntilUnloaded) {
    test::screenApp();
    Tyu_OMatI& first = Tyu_OMatI::instance();
    first.lblKen()->setText("Step  3");
    first.show();
    first.hide();
    // Hiding does not end the window: the same object comes back with the text set before.
    EXPECT_EQ(&Tyu_OMatI::instance(), &first);
    EXPECT_EQ(Tyu_OMatI::instance().lblKen()->text().toStdString(), "Step  3");
    // After unloading, instance() starts again with the default texts. The reference first is not
    // used from here on.
    Tyu_OMatI::unload();
    EXPECT_EQ(Tyu_OMatI::instance().lblKen()->text().toStdString(), "件数");
    EXPECT_EQ(Tyu_OMatI::instance().msg()->text().toStdString(), "現在処理中です。");
    Tyu_OMatI::unload();

    ItiJyunB& list = ItiJyunB::instance();
    EXPECT_EQ(list.windowTitle().toStdString(), "一覧準備中");
    EXPECT_EQ(list.Label1()->text().toStdString(), "しばらくお待ち下さい");
    EXPECT_TRUE(list.windowFlags() & Qt::Tool); // not in the task bar
    ItiJyunB::unload();
}

TEST(WaitWindows, UserCannotCloseThem) {
    test::screenApp();
    // The kind is given here instead of being drawn, so the test runs the same way each time.
    KEIKADS2 window(AnimationKind::Rabbit);
    window.show();
    QCloseEvent byUser; // as the window system sends it
    // Qt marks events from the window system as spontaneous, and the window uses this mark to tell
    // the user's close from the program's. An application cannot set it on an event directly, so
    // the helper class of QtTest does it.
    QSpontaneKeyEvent::setSpontaneous(&byUser);
    // notify delivers the event at once, so whether it was accepted can be read on the next line.
    QCoreApplication::instance()->notify(&window, &byUser);
    EXPECT_FALSE(byUser.isAccepted());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.close()); // the program's own close
    EXPECT_FALSE(window.isVisible());
}

TEST(WaitWindows, ProgressWindowAnimatesOnEachNewCountText) {
    test::screenApp();
    KEIKADS2 window(AnimationKind::Penguin);
    window.lblKey()->setText(QString::fromUtf8("削除中"));
    window.show();
    QApplication::processEvents();

    // The bar has to be set before the count text, because the new text is what moves the picture,
    // by the value the bar holds at that moment.
    window.proBAR()->setValue(40);
    window.setKensu("1/10");
    EXPECT_EQ(window.animation().picture(), "PENGIN");
    const int left = window.kore()->x();
    // 40 percent of 6015 is 2406, and divided by 15 units per pixel that is 160.4, so 160 pixels.
    EXPECT_EQ(left, qRound(40 * 6015 / 100.0 / 15));
    window.proBAR()->setValue(80);
    // The bar has moved to 80 meanwhile, yet the picture stays: a changed bar value alone does not
    // start a step.
    window.setKensu("1/10"); // the same text: no change
    EXPECT_EQ(window.kore()->x(), left);
    EXPECT_EQ(window.animation().picture(), "PENGIN");
    window.proBAR()->hide(); // a hidden bar still drives the picture
    window.setKensu("8/10");
    EXPECT_EQ(window.animation().picture(), "MOMOTAROU(1)");
    // 80 percent of 6015 is 4812, which is 320.8 and so 321 pixels. The value set before the bar
    // was hidden still counts.
    EXPECT_EQ(window.kore()->x(), qRound(80 * 6015 / 100.0 / 15));
    EXPECT_FALSE(window.kore()->pixmap().isNull());
}

} // namespace
} // namespace tmv::foundation
