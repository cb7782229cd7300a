// The page arithmetic in numbers: character cells, advances, spread steps,
// the strokes of box-drawing characters and the paper origins.
#include "print/framework/Geometry.h"

#include <gtest/gtest.h>

namespace tmv::print {
namespace {

TEST(Geometry, RoundingIsHalfToEven) {
    EXPECT_EQ(roundEven(2.5), 2);
    EXPECT_EQ(roundEven(3.5), 4);
    EXPECT_EQ(roundEven(256.7), 257);
    EXPECT_EQ(roundEven(-0.5), 0);
}

TEST(Geometry, DistancesInEachUnit) {
    EXPECT_DOUBLE_EQ(Distance::mm(10).inTwips(), 567);
    EXPECT_DOUBLE_EQ(Distance::pt(10).inTwips(), 200);
    EXPECT_DOUBLE_EQ(Distance::twips(56.7).inMm(), 1);
    EXPECT_DOUBLE_EQ((Distance::mm(1) + Distance::pt(72)).inMm(), 1 + 72 * 20 / 56.7);
    EXPECT_DOUBLE_EQ(Distance::pt(12).inPt(), 12);
}

TEST(Geometry, CharacterCellAndAdvances) {
    struct Case {
        double points, zoom, gap;
        long full, half, advance;
    } cases[] = {
        {10, 100, 0, 200, 100, 200},                               // 10 pt: 200 twips
        {10, 100, 10, 200, 100, 257},                              // 1 mm gap: 200 + 56.7
        {8, 100, 0, 160, 80, 160},     {1, 100, 0, 20, 10, 20},    // the font OPN applies
        {10.5, 100, 0, 210, 105, 210}, {10, 50, 0, 200, 100, 100}, // half zoom
        {7.25, 100, 0, 145, 72, 145},                              // 72.5 rounds to 72
    };
    for (const auto& c : cases) {
        const CharCell cell = charCell(c.points);
        EXPECT_EQ(cell.full, c.full) << c.points;
        EXPECT_EQ(cell.height, c.full);
        EXPECT_EQ(cell.half, c.half) << c.points;
        EXPECT_EQ(textAdvance(c.zoom, cell.full, c.gap), c.advance) << c.points << " " << c.gap;
    }
}

TEST(Geometry, CharactersOnTheGrid) {
    // A, B and 全 at 10 pt: half cells for the letters, a full one for the kanji.
    const auto xs = charPositions(splitChars("AB全x"), 1000, 200);
    EXPECT_EQ(xs, (std::vector<double>{1000, 1100, 1200, 1400}));
    // Half-width kana take one byte too.
    EXPECT_EQ(charPositions(splitChars("ｱ全"), 0, 257), (std::vector<double>{0, 128}));
}

TEST(Geometry, SpreadSteps) {
    // 4 characters from 10 to 40 mm at 10 pt: (1701 - 200) / 3 = 500.33.
    EXPECT_EQ(spreadStep(567, 2268, 100, 200, 4), 500);
    EXPECT_EQ(spreadStep(567, 2268, 100, 200, 2), 1501);
    // One character has nothing to spread over (no division by zero).
    EXPECT_EQ(spreadStep(567, 2268, 100, 200, 1), 0);
    EXPECT_EQ(spreadStep(567, 2268, 100, 200, 0), 0);
}

TEST(Geometry, BoxStrokes) {
    const CharCell cell = charCell(10); // w = h = 200 twips = 3.527 mm
    const double w = 200 / 56.7, p = 6.925;
    struct Expect {
        const char* text;
        std::vector<Stroke> strokes;
    };
    const double y = 20, ym = 20 + 0.5 * w;
    const Expect cases[] = {
        // "─" at position 3: from 7.05 to 10.58 mm at 21.76 mm.
        {"　　─", {{2 * w, ym, 3 * w, ym}}},
        {"━", {{0, y + 0.05 * w, w, y + 0.05 * w}}},
        {"│", {{w / 2, y, w / 2, y + p}}},
        {"┌", {{w / 2, ym, w / 2, ym + p}, {w / 2, ym, w, ym}}},
        {"┐", {{w / 2, ym, w / 2, ym + p}, {0, ym, w / 2, ym}}},
        {"└", {{w / 2, y, w / 2, ym}, {w / 2, ym, w, ym}}},
        {"┘", {{w / 2, y, w / 2, ym}, {0, ym, w / 2, ym}}},
        // A half-width letter before "─": the stroke still takes cell 2.
        {"a─", {{w, ym, 2 * w, ym}}},
    };
    for (const auto& c : cases) {
        const BoxText box = convertBoxText(c.text, y, cell, p, false, "");
        ASSERT_TRUE(box.isBox) << c.text;
        ASSERT_EQ(box.strokes.size(), c.strokes.size()) << c.text;
        for (std::size_t i = 0; i < c.strokes.size(); ++i) {
            EXPECT_NEAR(box.strokes[i].x1, c.strokes[i].x1, 1e-9) << c.text;
            EXPECT_NEAR(box.strokes[i].y1, c.strokes[i].y1, 1e-9) << c.text;
            EXPECT_NEAR(box.strokes[i].x2, c.strokes[i].x2, 1e-9) << c.text;
            EXPECT_NEAR(box.strokes[i].y2, c.strokes[i].y2, 1e-9) << c.text;
        }
    }
    const BoxText third = convertBoxText("　　─", 20, cell, p, false, "");
    EXPECT_NEAR(third.strokes[0].x1, 7.05, 0.005);
    EXPECT_NEAR(third.strokes[0].x2, 10.58, 0.005);
    EXPECT_NEAR(third.strokes[0].y1, 21.76, 0.005);
    EXPECT_EQ(convertBoxText("a─b", 0, cell, p, false, "").printed, "a　b");
}

TEST(Geometry, BoxConversionSwitchesAndBars) {
    const CharCell cell = charCell(10);
    EXPECT_FALSE(convertBoxText("┌─┐", 0, cell, 7, false, "NO").isBox);
    EXPECT_FALSE(convertBoxText("ABC", 0, cell, 7, false, "").isBox);
    // Bars count only in bar mode.
    EXPECT_FALSE(convertBoxText("|||", 0, cell, 7, false, "").isBox);
    const BoxText bars = convertBoxText("||", 10, cell, 7, true, "");
    ASSERT_TRUE(bars.isBox);
    EXPECT_EQ(bars.printed, "  ");
    ASSERT_EQ(bars.strokes.size(), 2u);
    const double h = 200 / 56.7, half = 100 / 56.7;
    EXPECT_TRUE(bars.strokes[1].bar);
    EXPECT_NEAR(bars.strokes[1].x1, half, 1e-9); // the second bar starts one half cell on
    EXPECT_NEAR(bars.strokes[1].x2, 2 * half, 1e-9);
    EXPECT_NEAR(bars.strokes[1].y1, 10 + 0.05 * h, 1e-9);
    EXPECT_NEAR(bars.strokes[1].y2, 10 + 0.05 * h + 0.72 * h, 1e-9);
}

TEST(Geometry, FileTextBlanksTheBoxCharacters) {
    EXPECT_EQ(fileText("│ＡＢ│"), "　ＡＢ　");
    EXPECT_EQ(fileText("┌─┐"), "　　　");
    EXPECT_EQ(fileText("A|B"), "A|B");
}

TEST(Geometry, PaperOriginsPutLabelsAndPostalBoxesInPlace) {
    // Label sheet (A4, format margins 1 mm): frame 1 at A - 7.5, E - 4 from
    // the margins lies at (A, E) from the paper corner.
    const PaperOrigin a4 = paperOrigin(9);
    for (double a : {20.3, 12.0, 8.5}) {
        EXPECT_NEAR(a4.top.inMm() + 1 + (a - 7.5), a, 1e-9);
        EXPECT_NEAR(a4.left.inMm() + 1 + (a - 4), a, 1e-9);
    }
    // Postcard (left margin 5 mm): the 16-point digits' cells (5.64 mm) sit
    // inside the printed boxes: tops 12 mm down, 8 mm high; box 7 ends 8 mm
    // from the right edge of the 100 mm card, boxes 5.7 mm wide.
    const PaperOrigin card = paperOrigin(43);
    const double digitCell = 16 * 20 / 56.7;
    const double top = card.top.inMm() + 0 + 8.2;
    EXPECT_GE(top, 12.0);
    EXPECT_LE(top + digitCell, 20.0);
    const double seventh = card.left.inMm() + 5 + 76;
    EXPECT_GE(seventh, 100 - 8 - 5.7 - 0.01);
    EXPECT_LE(seventh + digitCell, 100 - 8 + 0.01);
    const double first = card.left.inMm() + 5 + 34;
    EXPECT_NEAR(first, 100 - 8 - 47.7, 0.05); // the first box's left edge
}

} // namespace
} // namespace tmv::print
