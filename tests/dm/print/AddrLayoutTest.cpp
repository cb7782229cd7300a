// Geometry of the postcard and the label sheet, without any device.
#include "dm/AddrLayout.h"
#include "dm/AddrPrintRun.h"

#include "print/framework/Geometry.h"

#include <gtest/gtest.h>

namespace tmv::dm {
namespace {

std::vector<PlacedItem> texts(const std::vector<PlacedItem>& items, double pt) {
    std::vector<PlacedItem> out;
    for (const auto& it : items)
        if (it.kind == PlacedItem::Kind::Text && it.pt == pt)
            out.push_back(it);
    return out;
}

PostcardCard card(int chars, double pt, int sizeMode) {
    PostcardCard c;
    c.zip = "1234567";
    std::string text;
    for (int i = 0; i < chars; ++i)
        text += "あ";
    PrintLine l{text, 0, "ＭＳ 明朝", pt, 9};
    c.recipient = {l};
    c.member = "0000042";
    c.sizeMode = sizeMode;
    return c;
}

TEST(PostcardLayout, CellWidthRoundsHalvesToEven) {
    const std::vector<std::pair<double, int>> table = {{6, 2}, {7, 2}, {12, 4}, {13, 5}, {16, 6}};
    for (const auto& [pt, mm] : table)
        EXPECT_EQ(cellMm(pt), mm) << pt;
}

TEST(PostcardLayout, PostalDigitsInTheirBoxes) {
    const auto digits = texts(layoutPostcard(card(3, 12, 1)), 16);
    ASSERT_EQ(digits.size(), 7u);
    const double expected[] = {34, 41, 48, 55.8, 62, 69, 76};
    for (int i = 0; i < 7; ++i) {
        EXPECT_DOUBLE_EQ(digits[i].h, expected[i]);
        EXPECT_DOUBLE_EQ(digits[i].v, 8.2);
        EXPECT_EQ(digits[i].text, std::string("１２３４５６７").substr(i * 3, 3));
    }
    // On paper: the composer's left offset and the postcard origin are added.
    const auto o = print::paperOrigin(43);
    EXPECT_NEAR(8.2 + o.top.inMm(), 13.2, 1e-9);     // below the 12 mm box tops
    EXPECT_NEAR(76 + 5 + o.left.inMm(), 86.3, 1e-9); // the 7th box spans 86-92 mm
}

TEST(PostcardLayout, VerticalColumnsStandAtTheirOwnWidth) {
    // Address lines at 12 pt (4 mm), the name at 16 pt (6 mm): the name's
    // column is 80 mm less its own width less the columns before it.
    PostcardCard c = card(3, 12, 1);
    c.recipient = {{"東京都", 0, "", 12, 12}, {"一丁目", 0, "", 12, 12}, {"山田様", 0, "", 16, 16},
                   {"（ー）", 0, "", 12, 12}};
    const auto items = layoutPostcard(c);
    auto columnOf = [&](const std::string& first) {
        for (const auto& it : items)
            if (it.text == first)
                return it;
        ADD_FAILURE() << first;
        return PlacedItem{};
    };
    EXPECT_DOUBLE_EQ(columnOf("東").h, 80 - 4);
    EXPECT_DOUBLE_EQ(columnOf("一").h, 80 - 4 - 5);
    EXPECT_DOUBLE_EQ(columnOf("山").h, 80 - 6 - 5 - 7);
    EXPECT_DOUBLE_EQ(columnOf("（").h, 80 - 4 - 5 - 7 - 5);
    // Every character of a column is sent as one of a vertical line; the
    // postal code and the member number are not.
    for (const auto& it : items)
        EXPECT_EQ(it.vertical, (it.pt == 12 || it.pt == 16) && it.v >= 23) << it.text;
    EXPECT_TRUE(columnOf("ー").vertical);
    // Horizontal writing has no vertical characters.
    c.direction = 2;
    for (const auto& it : layoutPostcard(c))
        EXPECT_FALSE(it.vertical) << it.text;
}

TEST(PostcardLayout, PictureCoversTheCardUnderTheDigits) {
    // On paper a position is the page offset plus the paper origin plus the
    // item's own; the picture must start at the card's corner and be the
    // card's size, so the boxes it shows (44 mm from the left edge, 12 mm
    // from the top) lie under the digits, as on the printed card.
    const auto o = print::paperOrigin(43);
    const std::vector<std::pair<double, double>> shifts = {{0, 0}, {3, -2}};
    for (const auto& [vs, hs] : shifts) {
        PostcardCard c = card(3, 12, 1);
        c.picture = true;
        c.pictureFile = "card.gif";
        c.vShift = vs;
        c.hShift = hs;
        const auto items = layoutPostcard(c);
        ASSERT_EQ(items.front().kind, PlacedItem::Kind::Image);
        const PlacedItem& pic = items.front();
        EXPECT_NEAR(pic.v + 0 + o.top.inMm(), vs, 1e-9);
        EXPECT_NEAR(pic.h + kPostcardLeftOffset + o.left.inMm(), hs, 1e-9);
        EXPECT_NEAR(pic.v2, 148 + vs, 1e-9); // height
        EXPECT_NEAR(pic.h2, 100 + hs, 1e-9); // width
        const auto digits = texts(items, 16);
        ASSERT_EQ(digits.size(), 7u);
        // Digit 1 in the first box of the picture, relative to the picture.
        const double left = digits[0].h + kPostcardLeftOffset + o.left.inMm() - hs;
        const double top = digits[0].v + o.top.inMm() - vs;
        EXPECT_GE(left, 44.0);
        EXPECT_LE(left + 5.0, 44.0 + 5.7 + 0.5);
        EXPECT_GE(top, 12.0);
    }
}

TEST(PostcardLayout, FixedSizesFallBackWhenTheColumnOverruns) {
    EXPECT_TRUE(postcardFits(card(16, 16, 2)));
    EXPECT_FALSE(postcardFits(card(17, 16, 2)));
    EXPECT_TRUE(postcardFits(card(40, 16, 1))); // automatic sizes are not checked

    const auto fits = layoutPostcard(card(16, 16, 2));
    EXPECT_EQ(texts(fits, 16).size(), 7u + 16u); // digits and the column at the fixed size
    EXPECT_DOUBLE_EQ(texts(fits, 16).back().v, 23 + 7 * 15);
    const auto falls = layoutPostcard(card(17, 16, 2));
    EXPECT_EQ(texts(falls, 9).size(), 17u); // the whole column at the fallback size
    EXPECT_DOUBLE_EQ(texts(falls, 9).front().h, 100 - 20 - cellMm(9));
}

TEST(PostcardLayout, ShiftMovesEverythingAndDropsWhatFallsOffTheCard) {
    PostcardCard c = card(3, 12, 1);
    c.vShift = 10;
    auto member = texts(layoutPostcard(c), 7);
    ASSERT_EQ(member.size(), 9u); // "[0000042]"
    EXPECT_DOUBLE_EQ(member[0].v, 130);
    EXPECT_EQ(member[0].text, "[");
    EXPECT_DOUBLE_EQ(member[1].h, 2.5);
    c.vShift = 21;
    EXPECT_TRUE(texts(layoutPostcard(c), 7).empty());
    c.vShift = 0;
    c.memberFlag = 1;
    EXPECT_TRUE(texts(layoutPostcard(c), 7).empty());
}

TEST(PostcardLayout, HorizontalIndentByLongestLine) {
    const std::vector<std::pair<int, std::string>> table = {
        {9, "　　　　"}, {10, "　　"}, {14, "　　"}, {16, "　"}, {17, ""}};
    for (const auto& [n, indent] : table) {
        PostcardCard c = card(n, 12, 1);
        c.direction = 2;
        const auto lines = texts(layoutPostcard(c), 12);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text.substr(0, indent.size()), indent) << n;
        EXPECT_EQ(lines[0].text.size(), indent.size() + 3u * n) << n;
    }
}

TackSheet shipped() {
    return {"1", "A4 12面", 20.3, 83.8, 42.3, 3.8, 20.3, 2, 6};
}

TEST(LabelLayout, SheetsFillFromTheStartPosition) {
    EXPECT_EQ(labelsPerSheet(20, shipped(), 2, 2), (std::vector<int>{9, 11}));
    EXPECT_EQ(labelsPerSheet(12, shipped(), 1, 1), (std::vector<int>{12}));
    EXPECT_EQ(labelsPerSheet(25, shipped(), 1, 1), (std::vector<int>{12, 12, 1}));

    LabelSheetPage page;
    page.sheet = shipped();
    page.startRow = 2;
    page.startColumn = 2;
    page.labels.resize(9);
    for (auto& l : page.labels)
        l.zip = "1234567";
    const auto zips = texts(layoutLabelSheet(page), 9);
    ASSERT_EQ(zips.size(), 9u * 9u); // 〒123-4567 a character at a time
    // First label at position 4: row 2, right-hand column.
    EXPECT_DOUBLE_EQ(zips[0].v, 20.3 + 42.3 - 7.5 + 4);
    EXPECT_DOUBLE_EQ(zips[0].h, 20.3 + 83.8 + 3.8 - 4 + 2);
    EXPECT_EQ(zips[0].text, "〒");
    EXPECT_NEAR(zips[1].h - zips[0].h, 3.1746, 1e-4);
}

TEST(LabelLayout, FrameOneLandsAtTheSheetPositionOnPaper) {
    LabelSheetPage page;
    page.sheet = shipped();
    page.frames = true;
    const auto items = layoutLabelSheet(page);
    std::vector<PlacedItem> boxes;
    for (const auto& it : items)
        if (it.kind == PlacedItem::Kind::Box)
            boxes.push_back(it);
    ASSERT_EQ(boxes.size(), 12u);
    const auto o = print::paperOrigin(9);
    const auto f = labelFormat();
    // Label-format margins plus the A4 origin: frame 1 at (E, A) from the corner.
    EXPECT_NEAR(boxes[0].v + f.intTopMgn + o.top.inMm(), 20.3, 1e-9);
    EXPECT_NEAR(boxes[0].h + f.intLeftMgn + o.left.inMm(), 20.3, 1e-9);
    EXPECT_NEAR(boxes[11].v - boxes[0].v, 5 * 42.3, 1e-9);
    EXPECT_NEAR(boxes[1].h - boxes[0].h, 83.8 + 3.8, 1e-9);
    EXPECT_NEAR(boxes[0].h2 - boxes[0].h, 83.8, 1e-9);
}

TEST(LabelLayout, NameMovesUpWhenLineThreeIsBlank) {
    LabelSheetPage page;
    page.sheet = shipped();
    LabelEntry e;
    e.lines = {{"a", 0, "", 10, 10}, {"b", 0, "", 10, 10}, {"c", 0, "", 10, 10}, {"name", 0, "", 10, 10}};
    page.labels = {e};
    const double filled = texts(layoutLabelSheet(page), 10)[3].v;
    page.labels[0].lines[2].text = "　 ";
    EXPECT_NEAR(texts(layoutLabelSheet(page), 10)[3].v, filled - 2, 1e-9);
}

TEST(LabelLayout, TheShippedSheetIsFoundByItsWholeId) {
    const std::vector<TackSheet> sheets = {
        tackSheetFromFields({"1", "A4 12面", "20.3", "83.8", "42.3", "3.8", "20.3", "2", "6"}),
        tackSheetFromFields({" 12 ", "A4 10面", "21", "86.4", "50.8", "0", "18.6", "2", "5"}),
        tackSheetFromFields({"X", "壊れ", "a", "", "", "", "", "0", "x"})};
    const TackSheet* one = findTackSheet(sheets, "1");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->name, "A4 12面");
    EXPECT_DOUBLE_EQ(one->b, 83.8);
    EXPECT_EQ(one->across, 2);
    EXPECT_EQ(one->rows, 6);
    EXPECT_EQ(checkTackSheet(*one), "");
    EXPECT_EQ(findTackSheet(sheets, "1 A4"), nullptr); // the list entry's text is not an ID
    ASSERT_NE(findTackSheet(sheets, "12"), nullptr);
    EXPECT_DOUBLE_EQ(findTackSheet(sheets, "12")->c, 50.8);
    EXPECT_NE(checkTackSheet(*findTackSheet(sheets, "X")), ""); // no numbers: refused, never divided by
}

TEST(LabelLayout, SheetsOutsideTheGridAreRefused) {
    EXPECT_EQ(checkTackSheet(shipped()), "");
    TackSheet oneColumn = shipped();
    oneColumn.across = 1;
    oneColumn.d = -5; // no neighbour in the row: the gap plays no part
    EXPECT_EQ(checkTackSheet(oneColumn), "");
    TackSheet noGap = shipped();
    noGap.d = 0;
    EXPECT_EQ(checkTackSheet(noGap), "");
    const std::vector<std::function<void(TackSheet&)>> bad = {
        [](TackSheet& s) { s.across = 0; }, [](TackSheet& s) { s.across = 3; }, [](TackSheet& s) { s.rows = 0; },
        [](TackSheet& s) { s.rows = 7; },   [](TackSheet& s) { s.b = 0; },      [](TackSheet& s) { s.c = -1; },
        [](TackSheet& s) { s.d = -0.1; },
    };
    for (std::size_t i = 0; i < bad.size(); ++i) {
        TackSheet s = shipped();
        bad[i](s);
        EXPECT_NE(checkTackSheet(s), "") << i;
    }
}

TEST(AddrRun, FontSizeRules) {
    auto n = [](int count) {
        std::string s;
        for (int i = 0; i < count; ++i)
            s += "字";
        return s;
    };
    const std::vector<std::pair<int, double>> addr = {{0, 7},  {1, 24}, {11, 24}, {12, 21}, {14, 18}, {16, 15},
                                                      {17, 14}, {20, 12}, {22, 9}, {24, 8},  {25, 7}};
    for (const auto& [len, pt] : addr)
        EXPECT_EQ(SP_HagakiAddrSize(n(len)), pt) << len;
    EXPECT_EQ(SP_HagakiSenderSize(n(13)), 10);
    EXPECT_EQ(SP_HagakiSenderSize(n(18)), 7);
    EXPECT_EQ(SP_HagakiLabelSize(n(20), 80), 9);
    EXPECT_EQ(SP_HagakiLabelSize(n(2), 80), 14);
    EXPECT_EQ(SP_HagakiLabelSize(n(40), 80), 8);
}

TEST(AddrRun, PostcardLinesAndRange) {
    DmAddrData d;
    d.lines = {{"1000001", "東京都千代田区丸の内１－２", "", "", "山田太郎", "様", "0000001", "1040061", "銀座",
                "", "", "本店"}};
    AddrRunSettings s;
    const PostcardCard c = fillPostcard(d, 0, s);
    ASSERT_EQ(c.recipient.size(), 5u);
    EXPECT_EQ(c.recipient[0].text, "");
    EXPECT_EQ(c.recipient[1].text, "東京都千代田区丸の内１－２"); // a single line stands in the middle
    EXPECT_EQ(c.recipient[4].text, "　山田太郎様");
    EXPECT_EQ(c.recipient[4].pt, 24);
    s.dash = 3;
    EXPECT_EQ(fillPostcard(d, 0, s).recipient[1].text, "東京都千代田区丸の内１の２");

    s.rangeMode = 2;
    s.first = 0;
    EXPECT_EQ(checkPostcardRange(s), "印刷範囲開始を指定してください");
    s.first = 3;
    s.last = 2;
    EXPECT_EQ(checkPostcardRange(s), "印刷範囲の指定が間違っています");
    s.last = 3;
    EXPECT_EQ(checkPostcardRange(s), "");
}

} // namespace
} // namespace tmv::dm
