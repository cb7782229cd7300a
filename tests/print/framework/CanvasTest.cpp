// The painter canvas: the preview's strokes are ANDed with the paper (mask
// pen), printers and PDFs paint plainly; twips and the paper origin map to
// device dots.
#include "print/framework/Canvas.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace tmv::print {
namespace {

QColor paintTwoBoxes(bool mask) {
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        PainterCanvas canvas(painter, !mask, QPointF(0, 0), 96, mask);
        const PenSpec none{Qt::black, 1, 5};
        canvas.rect(QRectF(0, 0, 1500, 1500), none, FillSpec{0, QColor(255, 255, 0)});     // yellow
        canvas.rect(QRectF(750, 750, 1500, 1500), none, FillSpec{0, QColor(0, 255, 255)}); // cyan over it
    }
    return image.pixelColor(75, 75); // 1125 twips: inside both boxes
}

TEST(Canvas, PreviewStrokesAreAndedPrintersPaintOver) {
    EXPECT_EQ(paintTwoBoxes(true), QColor(0, 255, 0));    // yellow AND cyan
    EXPECT_EQ(paintTwoBoxes(false), QColor(0, 255, 255)); // the later one
}

TEST(Canvas, TwipsAndOriginMapToDots) {
    // 300 dots per inch: one dot is 4.8 twips; the origin of 3 mm × 6.5 mm.
    QImage image(2480, 3508, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        PainterCanvas canvas(painter, true, QPointF(3 * 56.7, 6.5 * 56.7), 300, false);
        canvas.rect(QRectF(QPointF(10 * 56.7, 20 * 56.7), QPointF(30 * 56.7, 40 * 56.7)),
                    PenSpec{Qt::black, 1, 5}, FillSpec{0, Qt::black});
    }
    const double dotsPerMm = 300 / 25.4;
    EXPECT_EQ(image.pixelColor(int((13 + 0.3) * dotsPerMm), int((26.5 + 0.3) * dotsPerMm)),
              QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(int((13 - 0.3) * dotsPerMm), int((26.5 + 0.3) * dotsPerMm)),
              QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(int((33 - 0.3) * dotsPerMm), int((46.5 - 0.3) * dotsPerMm)),
              QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(int((33 + 0.3) * dotsPerMm), int((46.5 - 0.3) * dotsPerMm)),
              QColor(Qt::white));
}

} // namespace
} // namespace tmv::print
