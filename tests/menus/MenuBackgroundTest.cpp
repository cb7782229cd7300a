// The picture background of the picture menus on a bare form: a thumbnail
// click names its picture, the guide shows over a title and goes when the
// mouse moves over the form, and the chosen picture is what the form shows.
#include "menus/MenuBackground.h"
#include "menus/MenuWidgets.h"
#include "platform/ui/FormStyle.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace tmv::menus {
namespace {

// A mouse move without a button over `w`, as the window system sends it.
void moveOver(QWidget* w) {
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

TEST(MenuBackground, ThumbnailsChooseGuideFollowsTheMouseAndThePictureIsPainted) {
    QWidget form;
    form.setFixedSize(ui::tw(6000), ui::tw(3000));
    form.setMouseTracking(true);
    QLabel* title = placeLabel(&form, "Label1(1)", QStringLiteral("題"), QFont(), 60, 60);
    std::vector<int> chosen;
    auto* background = new MenuBackground(form, 780, 900, 1300, QFont(), [&](int n) { chosen.push_back(n); });
    background->watchTitle(title);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    QTest::mouseClick(form.findChild<QWidget*>("imgN1(4)"), Qt::LeftButton);
    QTest::mouseClick(form.findChild<QWidget*>("imgN1(1)"), Qt::LeftButton);
    EXPECT_EQ(chosen, (std::vector<int>{4, 1}));

    auto* guide = form.findChild<QLabel*>("lblGaide");
    ASSERT_NE(guide, nullptr);
    EXPECT_FALSE(guide->isVisible());
    moveOver(title);
    EXPECT_TRUE(guide->isVisible());
    moveOver(&form);
    EXPECT_FALSE(guide->isVisible());
    moveOver(title);
    moveOver(form.findChild<QWidget*>("imgN1(2)"));
    EXPECT_TRUE(guide->isVisible()) << "a thumbnail leaves the guide as it is";
    moveOver(&form);
    moveOver(form.findChild<QWidget*>("imgN1(2)"));
    EXPECT_FALSE(guide->isVisible()) << "only the titles show the guide";

    // a corner no control covers shows the chosen picture, a different one after a change
    const QPoint corner(form.width() - 2, form.height() - 2);
    for (int n : {3, 5}) {
        background->show(n);
        const QImage shot = form.grab().toImage();
        const QImage want = menuPicture(n, form.size()).toImage();
        EXPECT_EQ(shot.pixelColor(corner), want.pixelColor(corner)) << n;
    }
}

} // namespace
} // namespace tmv::menus
