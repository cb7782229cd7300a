// The page and table writer: line positions, the lift marker, trial runs,
// merged ranges, cell placement, tables on the text file, and its limits.
#include "tests/print/framework/PrintFixture.h"

#include "print/framework/PageWriter.h"

#include "platform/codec/Cp932.h"

#include <cmath>

namespace tmv::test {
namespace {

using print::P2OutParm;
using print::P2TableParm;

class Writer : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        print::engine().setTap(&canvas);
        w().strIOkbn = "LPT";
        w().intSyoSiki = 1;
        w().intFontNo = 1;
        w().sngImjp = 10;
        w().intLineSu = 40;
        w().intStartPage = -1;
        w().strFmtFile = formatFile.string();
        fs::create_directories(home->path() / "Documents");
        w().strOutFile = (home->path() / "Documents" / "list.txt").string();
        w().strOpenMode = "OUT";
    }
    P2OutParm& w() { return print::printState().p2; }
    P2TableParm& t() { return print::printState().table; }
    std::string line(int n, const std::string& text) {
        w().intLineNo = static_cast<std::int16_t>(n);
        return print::SP_P2Out("PRN", text);
    }
    // A table of `cols` × `rows` starting at line `at`, thin lines everywhere.
    void table(int cols, int rows, int at, int left = 10, int width = 30) {
        P2TableParm& tb = t();
        tb = P2TableParm{};
        tb.intTblLine = static_cast<std::int16_t>(at);
        tb.intColSu = static_cast<std::int16_t>(cols);
        tb.intRowSu = static_cast<std::int16_t>(rows);
        tb.intTblLeft = static_cast<std::int16_t>(left);
        tb.intFrameKind = 1;
        for (int c = 1; c <= std::min(cols, 10); ++c)
            tb.intColWid[c] = static_cast<std::int16_t>(width);
        for (int r = 1; r <= std::min(rows, 200); ++r) {
            tb.intRowLines[r] = 1;
            for (int c = 1; c <= std::min(cols, 10); ++c)
                tb.intBtmLine[c][r] = tb.intRightLine[c][r] = 1;
        }
    }
    RecordingCanvas canvas{true};
    const double pitch = 277.0 / 40;
};

TEST_F(Writer, LinesGoToTheirPitch) {
    ASSERT_EQ(print::SP_P2Out("OPN"), "OK");
    EXPECT_FLOAT_EQ(w().sngPitch, float(pitch));
    EXPECT_FLOAT_EQ(w().sngTwipsPerMm, 56.7f);
    EXPECT_EQ(line(1, "一行目"), "OK");
    EXPECT_FLOAT_EQ(w().sngCurY, 0);
    EXPECT_EQ(line(3, "三行目"), "OK");
    EXPECT_FLOAT_EQ(w().sngCurY, float(2 * pitch));
    // The lift marker with a full-width 2: half a pitch higher, marker cut out.
    std::string lifted = "品名＃＄２";
    w().intLineNo = 5;
    std::string ret;
    print::SP_P2Out("PRN", lifted, w(), t(), ret);
    EXPECT_EQ(lifted, "品名");
    EXPECT_FLOAT_EQ(w().sngCurY, float(4 * pitch - pitch / 2));
    // The marker with a letter is cut out with the letter and moves nothing.
    std::string letter = "数量＃＄Ａ個";
    w().intLineNo = 6;
    print::SP_P2Out("PRN", letter, w(), t(), ret);
    EXPECT_EQ(letter, "数量個");
    EXPECT_FLOAT_EQ(w().sngCurY, float(5 * pitch));
    print::SP_P2Out("CLS");
    const auto texts = canvas.of(DrawOp::Text);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0].y, 567);
    EXPECT_EQ(texts[1].y, std::nearbyint((10 + 2 * pitch) * 56.7));
    EXPECT_EQ(texts[2].text, "品名");
}

TEST_F(Writer, TrialRunComputesButPrintsNothing) {
    w().strEmu = "EMU";
    ASSERT_EQ(print::SP_P2Out("OPN"), "OK");
    EXPECT_EQ(line(4, "試し"), "OK");
    EXPECT_FLOAT_EQ(w().sngCurY, float(3 * pitch));
    EXPECT_EQ(print::SP_P2Out("KAI"), "");
    print::SP_P2Out("CLS");
    EXPECT_TRUE(canvas.of(DrawOp::Text).empty());
    // The job was opened and is closed by the next OPN's engine call only.
    w().strEmu.clear();
    ASSERT_EQ(print::SP_P2Out("OPN"), "OK");
    print::SP_P2Out("CLS");
}

TEST_F(Writer, MergedRangesMoveTextsAndLines) {
    ASSERT_EQ(print::SP_P2Out("OPN"), "OK");
    struct Case {
        int diagonal, expected;
    } cases[] = {{3, 33}, {1, 1033}, {2, 2}, {0, 0}};
    for (const auto& c : cases) {
        table(4, 6, 2);
        P2TableParm& tb = t();
        tb.intMergeSu = 1;
        tb.intMrgRow1[1] = 2, tb.intMrgCol1[1] = 1, tb.intMrgRow2[1] = 4, tb.intMrgCol2[1] = 3;
        tb.intDiagonal[1][2] = static_cast<std::int16_t>(c.diagonal);
        tb.intDiagonal[2][3] = 3;
        tb.intRightLine[1][2] = 2; // the first cell's right and bottom kinds
        tb.intBtmLine[1][2] = 3;
        tb.strCell[2][2] = "右上";
        tb.strCell[1][4] = "左下";
        tb.intAlign[2][2] = 1;
        print::SP_P2Out("TSE");
        EXPECT_EQ(tb.intDiagonal[1][2], c.expected) << c.diagonal;
        EXPECT_EQ(tb.intDiagonal[2][3], 0);
        EXPECT_EQ(tb.strCell[1][2], "右上");
        EXPECT_EQ(tb.intAlign[1][2], 1);
        EXPECT_EQ(tb.strCell[1][3], "左下");
        EXPECT_EQ(tb.strCell[2][2], "");
        EXPECT_EQ(tb.intRightLine[1][3], 0); // inner lines gone
        EXPECT_EQ(tb.intBtmLine[2][2], 0);
        EXPECT_EQ(tb.intRightLine[3][2], 2); // the last column keeps the first cell's right kind
        EXPECT_EQ(tb.intBtmLine[2][4], 3);   // the last row its bottom kind
        EXPECT_EQ(tb.intRightLine[4][2], 1); // outside the range: unchanged
        EXPECT_FLOAT_EQ(tb.sngRowHgt[1], float(pitch));
    }
    // Three texts in two rows: the third goes below the range, marked.
    table(2, 5, 2);
    t().intMergeSu = 1;
    t().intMrgRow1[1] = 1, t().intMrgCol1[1] = 1, t().intMrgRow2[1] = 2, t().intMrgCol2[1] = 2;
    t().strCell[1][1] = "一", t().strCell[2][1] = "二", t().strCell[1][2] = "三";
    print::SP_P2Out("TSE");
    EXPECT_EQ(t().strCell[1][1], "一");
    EXPECT_EQ(t().strCell[1][2], "二");
    EXPECT_EQ(t().strCell[1][3], "三■結合範囲あふれ■");
    // With the debug switch the cells show their range and the overflow is dropped.
    table(2, 5, 2);
    t().intMergeSu = 1;
    t().intMrgRow1[1] = 1, t().intMrgCol1[1] = 1, t().intMrgRow2[1] = 2, t().intMrgCol2[1] = 2;
    t().intMrgDebug = 1;
    print::SP_P2Out("TSE");
    EXPECT_EQ(t().strCell[1][1], "★結1 桁1 行1");
    EXPECT_EQ(t().strCell[1][2], "★結1 桁2 行1");
    EXPECT_EQ(t().strCell[1][3], "");
    print::SP_P2Out("CLS");
}

TEST_F(Writer, CellPlacement) {
    ASSERT_EQ(print::SP_P2Out("OPN"), "OK");
    w().sngImjp = 8; // the cell margin is the engine's half width: 80 twips = 1.41 mm
    line(1, "８ポイント");
    table(1, 3, 3, 10, 30);
    t().strCell[1][1] = "ABC";
    t().intAlign[1][1] = 1;
    t().strCell[1][2] = "とても長い中央揃えの文字列";
    t().intAlign[1][2] = 2;
    t().strCell[1][3] = "均等";
    t().intAlign[1][3] = 3;
    print::SP_P2Out("TSE");
    const std::size_t before = canvas.ops.size();
    EXPECT_EQ(print::SP_P2Out("TBL"), "OK");
    print::SP_P2Out("CLS");
    std::vector<DrawOp> texts;
    for (std::size_t i = before; i < canvas.ops.size(); ++i)
        if (canvas.ops[i].kind == DrawOp::Text)
            texts.push_back(canvas.ops[i]);
    ASSERT_EQ(texts.size(), 3u);
    const double margin = 80 / 56.7;
    // Right-aligned: the right line at 40 mm, the text ends at 39 mm.
    EXPECT_NEAR(texts[0].x, std::nearbyint((15 + 39 - 3 * margin) * 56.7), 1);
    // Text row 1 lies a quarter pitch below the table top, 0.5 mm up.
    const double top = pitch * 2 - pitch / 4;
    EXPECT_NEAR(texts[0].y, std::nearbyint((10 + top + pitch / 4 - 0.5) * 56.7), 1);
    // Centred but wider than the cell: at the cell's left edge plus the margin.
    EXPECT_NEAR(texts[1].x, std::nearbyint((15 + 10 + margin) * 56.7), 1);
    // Spread from the margin to the width less the margin.
    ASSERT_EQ(texts[2].xs.size(), 2u);
    EXPECT_NEAR(texts[2].xs[0], std::nearbyint((15 + 10 + margin) * 56.7), 1);
    EXPECT_NEAR(texts[2].xs[1] + 160, std::nearbyint((15 + 40 - margin) * 56.7), 2);
}

TEST_F(Writer, FramesAndDoubleLines) {
    ASSERT_EQ(print::SP_P2Out("OPN"), "OK");
    table(2, 2, 1);
    t().strFrameMode = "KAK";
    print::SP_P2Out("TSE");
    print::SP_P2Out("TBL");
    print::SP_P2Out("KAI");
    EXPECT_TRUE(canvas.of(DrawOp::Rect).empty()); // no outer box
    canvas.ops.clear();
    table(2, 2, 1);
    t().intFrameKind = 4;
    t().intRightLine[1][1] = 4;
    print::SP_P2Out("TSE");
    print::SP_P2Out("TBL");
    print::SP_P2Out("CLS");
    const auto rects = canvas.of(DrawOp::Rect);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_NEAR(rects[0].rect.left() - rects[1].rect.left(), 0.5 * 56.7, 1e-6);
    EXPECT_NEAR(rects[1].rect.bottom() - rects[0].rect.bottom(), 0.5 * 56.7, 1e-6);
    int doubled = 0;
    const double x = (15 + 10 + 30) * 56.7;
    for (const auto& l : canvas.of(DrawOp::Line))
        if (l.a.x() == l.b.x() &&
            (std::abs(l.a.x() - x) < 1e-6 || std::abs(l.a.x() - x - 0.5 * 56.7) < 1e-6) &&
            l.a.y() < (10 + pitch / 2) * 56.7)
            ++doubled;
    EXPECT_EQ(doubled, 2);
}

TEST_F(Writer, TablesOnTheTextFile) {
    w().strIOkbn = "FIL";
    ASSERT_EQ(print::SP_P2Out("OPN"), "OK");
    table(2, 2, 1, 7, 0);
    t().intColWid[1] = 35;
    t().intColWid[2] = 17;
    t().strCell[1][1] = "品名";
    t().strCell[2][1] = "数量";
    t().strCell[1][2] = "とても長い品名がここに入る"; // 26 bytes, wider than 20: written whole
    t().strCell[2][2] = "12";
    print::SP_P2Out("TSE");
    print::SP_P2Out("TBL");
    print::SP_P2Out("CLS");
    const std::string text = codec::fromCp932(readFile(home->path() / "Documents" / "list-001.txt"));
    EXPECT_EQ(text, "    品名                数量      \r\n"
                    "    とても長い品名がここに入る12        \r\n");
}

TEST_F(Writer, LimitsAreClippedNotOverrun) {
    ASSERT_EQ(print::SP_P2Out("OPN"), "OK");
    table(10, 200, 1, 0, 20);
    P2TableParm& tb = t();
    tb.intColSu = 12;  // beyond 10
    tb.intRowSu = 300; // beyond 200
    tb.intMergeSu = 15;
    for (int k = 1; k <= 10; ++k) {
        tb.intMrgRow1[k] = static_cast<std::int16_t>(k * 10);
        tb.intMrgCol1[k] = 1;
        tb.intMrgRow2[k] = static_cast<std::int16_t>(k * 10 + 2);
        tb.intMrgCol2[k] = 30; // beyond the last column
    }
    // One range over the last rows holding 150 texts: more than 100 and
    // more than the rows below it.
    tb.intMrgRow1[10] = 185, tb.intMrgRow2[10] = 200, tb.intMrgCol1[10] = 1, tb.intMrgCol2[10] = 10;
    for (int r = 185; r <= 200; ++r)
        for (int c = 1; c <= 10; ++c)
            tb.strCell[c][r] = "x";
    tb.intDiagonal[5][195] = 999; // a block far past the table
    print::SP_P2Out("TSE");
    EXPECT_EQ(tb.strCell[1][200], "x");
    EXPECT_EQ(tb.strCell[2][200], "");
    std::size_t filled = 0;
    for (int c = 1; c <= 10; ++c)
        for (int r = 1; r <= 200; ++r)
            filled += tb.strCell[c][r].empty() ? 0 : 1;
    EXPECT_EQ(filled, 16u); // the range's rows, one text each; the rest did not fit
    EXPECT_EQ(print::SP_P2Out("TBL"), "OK");
    print::SP_P2Out("CLS");
    EXPECT_EQ(canvas.of(DrawOp::Text).size(), filled); // only cells of the 10 × 200 table
}

TEST_F(Writer, ProgrammingErrors) {
    w().intLineSu = 0;
    EXPECT_THROW(print::SP_P2Out("OPN"), ProgramEnded);
    EXPECT_EQ(messages.back().text, "SP_P2Out:intLineSu が 0");
    w().intLineSu = 40;
    EXPECT_THROW(print::SP_P2Out("STS"), ProgramEnded);
    EXPECT_EQ(messages.back().text, "SP_P2Out  strFcd 不正 (STS)");
    w().sngImjp = 0;
    EXPECT_THROW(print::SP_P2Out("TSE"), ProgramEnded);
    EXPECT_EQ(messages.back().text, "P2OUT: パラメータ sngImjpが指定されていない");
    w().sngImjp = 10;
    w().intSyoSiki = 0;
    EXPECT_THROW(print::SP_P2Out("TSE"), ProgramEnded);
    EXPECT_EQ(messages.back().text, "P2OUT: パラメータ intSyoSikiが指定されていない");
}

} // namespace
} // namespace tmv::test
