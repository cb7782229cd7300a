// The painter canvas: the preview's strokes are ANDed with the paper (mask
// pen), printers and PDFs paint plainly; twips and the paper origin map to
// device dots.
#include "print/framework/Canvas.h"
#include "print/framework/VerticalForms.h"

#include <QImage>
#include <QPainter>
#include <QRawFont>

#include <gtest/gtest.h>

#include <algorithm>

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

// The dark pixels of one character drawn at a 20-point cell (at 288 dots per
// inch), plainly or as a character of a vertical line.
struct Ink {
    QRect box;
    QPointF centre;
};

Ink drawOne(const QString& ch, bool vertical) {
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QFont font(QStringLiteral("IPAMincho"));
        font.setPixelSize(400);
        QPainter painter(&image);
        PainterCanvas canvas(painter, true, QPointF(0, 0), 288, false);
        if (vertical)
            canvas.verticalChar(ch, 100, 100, font, Qt::black);
        else
            canvas.text(ch, 100, 100, font, Qt::black, nullptr);
    }
    Ink ink;
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                ink.box |= QRect(x, y, 1, 1);
                sx += x, sy += y, ++n;
            }
    if (n > 0)
        ink.centre = QPointF(sx / n, sy / n);
    return ink;
}

TEST(Canvas, VerticalLineUsesTheFontsVerticalForms) {
    const QString marks[] = {QStringLiteral("ー"), QStringLiteral("－"), QStringLiteral("（"),
                             QStringLiteral("）"), QStringLiteral("ィ"), QStringLiteral("ォ")};
    QFont font(QStringLiteral("IPAMincho"));
    font.setPixelSize(400);
    const QRawFont raw = QRawFont::fromFont(font);
    ASSERT_TRUE(raw.isValid());
    const auto forms = VerticalForms::of(raw);
    // The font's own forms: the long-vowel mark, brackets and small kana.
    for (const QString& ch : {QStringLiteral("ー"), QStringLiteral("（"), QStringLiteral("ィ")}) {
        const quint32 glyph = raw.glyphIndexesForString(ch).value(0);
        EXPECT_NE(forms->map(glyph), glyph) << ch.toStdString();
    }
    for (const QString& ch : marks) {
        const quint32 glyph = raw.glyphIndexesForString(ch).value(0);
        ASSERT_NE(glyph, 0u) << ch.toStdString();
        // Where the font has no vertical form the character is turned.
        EXPECT_TRUE(forms->map(glyph) != glyph || VerticalForms::turnsWhenUpright(ch.toUcs4().value(0)))
            << ch.toStdString();
    }
    for (const QString& ch : {QStringLiteral("あ"), QStringLiteral("東"), QStringLiteral("１")}) {
        const quint32 glyph = raw.glyphIndexesForString(ch).value(0);
        EXPECT_EQ(forms->map(glyph), glyph) << ch.toStdString() << " stays as it is";
    }

    // What lands on the paper: bars and dashes stand up, brackets lie down,
    // small kana move to the upper right of their cell.
    for (const QString& bar : {QStringLiteral("ー"), QStringLiteral("－")}) {
        const Ink across = drawOne(bar, false), down = drawOne(bar, true);
        EXPECT_GT(across.box.width(), 2 * across.box.height()) << bar.toStdString();
        EXPECT_GT(down.box.height(), 2 * down.box.width()) << bar.toStdString();
        EXPECT_NEAR(down.centre.x(), across.centre.x(), 8) << bar.toStdString(); // stays in its cell
    }
    for (const QString& bracket : {QStringLiteral("（"), QStringLiteral("）")}) {
        const Ink across = drawOne(bracket, false), down = drawOne(bracket, true);
        EXPECT_GT(across.box.height(), across.box.width()) << bracket.toStdString();
        EXPECT_GT(down.box.width(), down.box.height()) << bracket.toStdString();
    }
    for (const QString& small : {QStringLiteral("ィ"), QStringLiteral("ォ")}) {
        const Ink across = drawOne(small, false), down = drawOne(small, true);
        EXPECT_GT(down.centre.x(), across.centre.x() + 2) << small.toStdString();
        EXPECT_LT(down.centre.y(), across.centre.y() - 2) << small.toStdString();
    }
}

// One character drawn in a font of the family and size, on its own image.
QImage inked(const QString& ch, const char* family, int pixels, bool vertical) {
    QImage image(240, 240, QImage::Format_RGB32);
    image.fill(Qt::white);
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixels);
    {
        QPainter painter(&image);
        PainterCanvas canvas(painter, true, QPointF(0, 0), 288, false);
        const std::vector<double> at{100};
        if (vertical)
            canvas.verticalChar(ch, 100, 100, font, Qt::black);
        else
            canvas.text(ch, 100, 100, font, Qt::black, &at);
    }
    return image;
}

// The longer side of the box of the dark pixels.
int inkExtent(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                box |= QRect(x, y, 1, 1);
    return std::max(box.width(), box.height());
}

// What a font's glyphs are is found once and kept: fonts switching back and
// forth each keep their own family and size, upright and in vertical lines.
TEST(Canvas, EachFontKeepsItsOwnGlyphs) {
    for (const bool vertical : {false, true}) {
        for (const QString& ch : {QStringLiteral("ー"), QStringLiteral("－"), QStringLiteral("あ")}) {
            const QImage mincho = inked(ch, "IPAMincho", 400, vertical);
            const QImage gothic = inked(ch, "IPAGothic", 400, vertical);
            const QImage small = inked(ch, "IPAMincho", 200, vertical);
            const QImage again = inked(ch, "IPAMincho", 400, vertical);
            const std::string what = ch.toStdString() + (vertical ? " vertical" : " upright");
            EXPECT_NE(mincho, gothic) << what;
            EXPECT_EQ(mincho, again) << what;
            // Half the size: half the ink, in the character's long direction.
            const double ratio = double(inkExtent(small)) / inkExtent(mincho);
            EXPECT_GT(ratio, 0.35) << what;
            EXPECT_LT(ratio, 0.65) << what;
        }
    }
}

TEST(Canvas, BrokenOrMissingSubstitutionTablesMapNothing) {
    // Cut-off, empty and foreign bytes never read outside the table.
    QFont font(QStringLiteral("IPAMincho"));
    font.setPixelSize(400);
    const QByteArray gsub = QRawFont::fromFont(font).fontTable("GSUB");
    ASSERT_GT(gsub.size(), 100);
    EXPECT_FALSE(VerticalForms::fromGsub(gsub).empty());
    for (qsizetype cut : {qsizetype(0), qsizetype(9), qsizetype(64), gsub.size() / 2, gsub.size() - 1})
        VerticalForms::fromGsub(gsub.left(cut)).map(1); // must not crash
    EXPECT_TRUE(VerticalForms::fromGsub(QByteArray(4096, '\xff')).empty());
    EXPECT_EQ(VerticalForms::fromGsub(QByteArray()).map(1234), 1234u);
}

} // namespace
} // namespace tmv::print
