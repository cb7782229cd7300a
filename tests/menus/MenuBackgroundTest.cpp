// The picture background of the picture menus on a bare form: a thumbnail
// click names its picture, the guide shows over a title and goes when the
// mouse moves over the form, and the chosen picture is what the form shows.
#include "menus/MenuBackground.h"
#include "tests/support/TimeFactor.h"
#include "menus/MenuWidgets.h"
#include "platform/ui/FormStyle.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, ::tmv::test::scaledMs(5000)));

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

// Picture 2 painted directly: its gradient, then every band over the whole
// size at once. The picture the menus show must have the same pixels.
QImage bandsPaintedWhole(const QSize& size) {
    QPixmap pix(size);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, QColor(0xF4, 0xF8, 0xE4));
    g.setColorAt(1, QColor(0xB9, 0xD9, 0xA6));
    p.fillRect(pix.rect(), g);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 80));
    const int w = size.width(), h = size.height();
    for (int i = -h; i < w; i += 60) {
        QPainterPath band;
        band.moveTo(i, h);
        band.lineTo(i + h, 0);
        band.lineTo(i + h + 24, 0);
        band.lineTo(i + 24, h);
        band.closeSubpath();
        p.drawPath(band);
    }
    p.end();
    return pix.toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(MenuBackground, BandsPictureHasThePixelsOfBandsPaintedWhole) {
    // a menu's size, sizes not a multiple of the band period, narrower and
    // lower than one period, one pixel
    for (const QSize size : {QSize(ui::tw(12000), ui::tw(8500)), QSize(1024, 768), QSize(61, 59), QSize(133, 77),
                             QSize(60, 60), QSize(7, 300), QSize(1, 1)}) {
        const QImage got = menuPicture(2, size).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage want = bandsPaintedWhole(size);
        ASSERT_EQ(got.size(), size);
        int differing = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                differing += got.pixel(x, y) != want.pixel(x, y);
        EXPECT_EQ(differing, 0) << size.width() << "x" << size.height();
    }
}

// The main menu paints its background from the tile: drawn tiled over the
// form, every picture has the pixels of the whole picture.
TEST(MenuBackground, TheTileDrawnAcrossIsTheWholePicture) {
    for (int number = 1; number <= 6; ++number)
        for (const QSize size : {QSize(ui::tw(12000), ui::tw(8500)), QSize(133, 77), QSize(60, 60), QSize(7, 300)}) {
            const QPixmap tile = menuPictureTile(number, size);
            EXPECT_LE(tile.width(), size.width());
            QImage painted(size, QImage::Format_RGB32);
            painted.fill(Qt::black);
            {
                QPainter p(&painted);
                p.drawTiledPixmap(QRect(QPoint(0, 0), size), tile);
            }
            const QImage want = menuPicture(number, size).toImage().convertToFormat(QImage::Format_RGB32);
            int differing = 0;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    differing += painted.pixel(x, y) != want.pixel(x, y);
            EXPECT_EQ(differing, 0) << "picture " << number << ", " << size.width() << "x" << size.height();
        }
    EXPECT_EQ(menuPictureTile(2, QSize(800, 600)).width(), 60) << "the bands are kept as one column";
}

} // namespace
} // namespace tmv::menus
