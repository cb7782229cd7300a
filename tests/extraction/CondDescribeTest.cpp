// Condition descriptions: the rows of a record, their byte padding in CP932,
// the order by mode, the separator lines and the list and grid fills.
#include "extraction/CondDescribe.h"

#include "platform/codec/Cp932.h"

#include <gtest/gtest.h>

#include "tests/support/TestApp.h"

#include <QApplication>
#include <QListWidget>

#include <functional>

namespace tmv::extraction {
namespace {

// Starts each test with a record in which no condition is in use. The tag goes into slot 0 after
// the reset, which would otherwise clear it.
ExtractCondRec emptyCond() {
    ExtractCondRec cond;
    resetExtractCond(cond);
    cond[0] = std::string(kExtractCondTag);
    return cond;
}

// Only the first three groups have names, and only 地域 has named items (1 to 3). The gaps are
// wanted: the tests use them for items and groups without a name.
ClassNames names() {
    std::array<ClassGroupRec, 8> groups{};
    groups[0].name = "地区";
    groups[1].name = "地域";
    groups[1].names[0] = "北区";
    groups[1].names[1] = "中区";
    groups[1].names[2] = "南区";
    groups[2].name = "趣味";
    return classNamesFrom(groups);
}

// Counts half-width blanks, each one byte in CP932, so the number given is the padding in bytes.
std::string blanks(int n) {
    return std::string(static_cast<std::size_t>(n), ' ');
}

TEST(CondDescribeTest, ClearedRecordGivesNoRow) {
    const CondDescRows rows = SP_DescribeExtractCond(emptyCond(), names());
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(extractCondFormLines(rows, names()).empty());
}

TEST(CondDescribeTest, ValueTextOfEachCondition) {
    struct Case {
        const char* item; // trimmed item of the one row
        std::function<void(ExtractCondRec&)> set;
        std::string value;
    };
    // Each case fills the slots of one condition, the mode first and its values after it. Months
    // sit in c[21] to c[32], so c[23] is March. A missing date becomes 14 blanks, the CP932 width
    // of "2023年12月31日". The classification value is the group digit followed by 20 item flags:
    // group 2 with items 1 and 3 gives 2, 101 and 17 zeros.
    const std::vector<Case> cases = {
        {"会員番号", [](ExtractCondRec& c) { c[1] = "2", c[2] = " 0000100 ", c[3] = "0000200"; },
         "0000100～0000200"},
        {"性別", [](ExtractCondRec& c) { c[4] = "3", c[5] = "2"; }, "女"},
        {"性別", [](ExtractCondRec& c) { c[4] = "3", c[5] = "9"; }, ""},
        {"初回来店日", [](ExtractCondRec& c) { c[6] = "2", c[7] = "", c[8] = "20231231"; },
         blanks(14) + "～2023年12月31日"},
        {"郵便番号", [](ExtractCondRec& c) { c[10] = "2", c[11] = "123", c[12] = " "; }, "123"},
        {"郵便番号", [](ExtractCondRec& c) { c[10] = "2", c[11] = "123", c[12] = "4567"; }, "123-4567"},
        {"住所", [](ExtractCondRec& c) { c[13] = "2", c[14] = "　中央 "; }, "中央"},
        {"登録店番", [](ExtractCondRec& c) { c[15] = "4", c[16] = "0012"; }, "0012"},
        {"生年月日", [](ExtractCondRec& c) { c[17] = "2", c[18] = "19800101", c[19] = "0"; },
         "1980年01月01日～" + blanks(14)},
        {"誕生月", [](ExtractCondRec& c) { c[20] = "2", c[21] = "1", c[23] = "1", c[32] = "1"; },
         "1月,3月,12月"},
        {"誕生日", [](ExtractCondRec& c) { c[36] = "2", c[37] = "0315"; }, "03月15日"},
        {"年齢・推定年齢", [](ExtractCondRec& c) { c[33] = "2", c[34] = "20", c[35] = "29"; }, "20～29"},
        {"現在ポイント", [](ExtractCondRec& c) { c[38] = "2", c[39] = "100", c[40] = ""; }, "100～"},
        {"最終来店日", [](ExtractCondRec& c) { c[47] = "2", c[48] = "20240105", c[49] = "20240531"; },
         "2024年01月05日～2024年05月31日"},
        {"累計購買額", [](ExtractCondRec& c) { c[51] = "2", c[52] = "5", c[53] = "30"; }, "5千円～30千円"},
        {"前回ＤＭ発送日から", [](ExtractCondRec& c) { c[57] = "2", c[58] = " 3"; }, "3ヵ月以上経過"},
        {"ＤＭ送付回数", [](ExtractCondRec& c) { c[59] = "2", c[60] = "0", c[61] = "0"; }, "0～0"},
        {"ＤＭ送付許諾", [](ExtractCondRec& c) { c[62] = "3", c[63] = "1"; }, "1:許諾"},
        {"ＤＭ送付許諾", [](ExtractCondRec& c) { c[62] = "3", c[63] = "x"; }, "2:拒否"},
        {"メール送信許諾", [](ExtractCondRec& c) { c[69] = "3", c[70] = "3"; }, "3:メールアドレス誤り"},
        {"Ｅメール種別", [](ExtractCondRec& c) { c[71] = "2", c[72] = "1", c[74] = "1"; },
         "ＰＣメール,不明メール"},
        {"メモ", [](ExtractCondRec& c) { c[75] = "4", c[76] = "退会 "; }, "退会"},
        {"地域", [](ExtractCondRec& c) { c[98] = "2", c[99] = "1", c[101] = "1"; },
         "2101" + std::string(17, '0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " -> " + c.value);
        ExtractCondRec cond = emptyCond();
        c.set(cond);
        const CondDescRows rows = SP_DescribeExtractCond(cond, names());
        ASSERT_EQ(rows.size(), 1u);
        std::string item = rows[0].item;
        // Removes the padding, so the cases can name the bare item.
        item.erase(item.find_last_not_of(' ') + 1);
        EXPECT_EQ(item, c.item);
        EXPECT_EQ(rows[0].value, c.value);
    }
}

TEST(CondDescribeTest, ColumnsArePaddedInCp932BytesAndNeverCut) {
    ExtractCondRec cond = emptyCond();
    cond[4] = "3", cond[5] = "1";   // 性別, and also
    cond[64] = "2", cond[65] = "6"; // 前回メール送信日から (20 bytes), include
    cond[62] = "4", cond[63] = "2"; // ＤＭ送付許諾, exclude
    const CondDescRows rows = SP_DescribeExtractCond(cond, names());
    ASSERT_EQ(rows.size(), 3u);

    // Four full-width characters take 8 bytes in CP932, so 6 blanks fill the group column of 14.
    EXPECT_EQ(rows[0].group, "基本情報" + blanks(6));
    EXPECT_EQ(rows[0].item, "性別" + blanks(12));
    EXPECT_EQ(rows[0].mode, "指定（かつ）" + blanks(4));
    EXPECT_EQ(describeLine(rows[0], names()),
              "基本情報" + blanks(6) + ":" + "性別" + blanks(12) + " " + "指定（かつ）" + blanks(4) + " 男");

    EXPECT_EQ(rows[1].group, "メール情報" + blanks(4));
    // Ten full-width characters are 20 bytes, more than the 16 of the column; the text stays whole
    // and gets no padding.
    EXPECT_EQ(rows[1].item, "前回メール送信日から");
    EXPECT_EQ(rows[1].mode, "指定（含める）  ");
    EXPECT_EQ(rows[2].group, "ＤＭ情報" + blanks(6));
    EXPECT_EQ(rows[2].mode, "除外する" + blanks(8));

    for (const CondDescRow& row : rows) {
        EXPECT_EQ(codec::byteWidth(row.group), 14u);
        EXPECT_EQ(codec::byteWidth(row.mode), 16u);
    }
    // In a fixed-pitch list the modes of items up to 16 bytes start at byte 32.
    const std::vector<std::string> lines = extractCondListLines({rows[0], rows[2]}, names());
    // Byte 32 follows from 14 for the group, 1 for the colon, 16 for the item and 1 blank. rows[1]
    // is left out because its item of 20 bytes pushes the mode 4 bytes to the right.
    EXPECT_EQ(codec::toCp932(lines[0]).substr(32, 12), codec::toCp932("指定（かつ）"));
    EXPECT_EQ(codec::toCp932(lines[1]).substr(32, 8), codec::toCp932("除外する"));
}

TEST(CondDescribeTest, RowsGoAndAlsoThenIncludeThenExcludeWithSeparators) {
    ExtractCondRec cond = emptyCond();
    // Filled in the reverse of the expected order, so the result shows that the rows are sorted by
    // mode.
    cond[75] = "4", cond[76] = "退会"; // メモ, exclude
    cond[13] = "2", cond[14] = "中央"; // 住所, include
    cond[4] = "3", cond[5] = "2";      // 性別, and also
    const CondDescRows rows = SP_DescribeExtractCond(cond, names());
    ASSERT_EQ(rows.size(), 3u);
    // Two full-width characters are 6 bytes in UTF-8, so this compares the item without its
    // padding.
    EXPECT_EQ(rows[0].item.substr(0, 6), "性別");
    EXPECT_EQ(rows[1].item.substr(0, 6), "住所");
    EXPECT_EQ(rows[2].item.substr(0, 6), "メモ");

    const std::vector<std::string> lines = extractCondFormLines(rows, names());
    // Three rows and a separator before each of the two later modes. The separators differ in
    // their tails, 38 dashes against 39.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], std::string(94, '-') + "下記で指定の人を付加" + std::string(38, '-'));
    EXPECT_EQ(lines[3], std::string(94, '-') + "下記で指定の人を除外" + std::string(39, '-'));
    EXPECT_EQ(lines[2], describeLine(rows[1], names()));
    // The list of another screen has no separators.
    EXPECT_EQ(extractCondListLines(rows, names()).size(), 3u);
}

TEST(CondDescribeTest, OneKindOfModeHasNoSeparator) {
    for (const char* mode : {"2", "3", "4"}) {
        SCOPED_TRACE(mode);
        ExtractCondRec cond = emptyCond();
        cond[4] = mode;
        cond[13] = mode, cond[14] = "中央";
        const CondDescRows rows = SP_DescribeExtractCond(cond, names());
        // Two rows of the same mode, whichever it is, need no line between them.
        EXPECT_EQ(extractCondFormLines(rows, names()).size(), 2u);
    }
}

TEST(CondDescribeTest, ClassificationRowNamesItsGroupAndItems) {
    ExtractCondRec cond = emptyCond();
    // A group takes 21 slots, its mode and 20 item flags. Group 2 starts at 98, so item 3 is slot
    // 98 + 3 = 101, and group 3 starts at 98 + 21 = 119.
    cond[98] = "3", cond[99] = "1", cond[101] = "1"; // 分類２, items 1 and 3
    cond[119] = "2", cond[120] = "1";                // 分類３, item 1 without a name
    cond[140] = "4", cond[141] = "1";                // 分類４, a group without a name
    const CondDescRows rows = SP_DescribeExtractCond(cond, names());
    ASSERT_EQ(rows.size(), 3u);

    EXPECT_EQ(rows[0].group, "分類情報" + blanks(6));
    EXPECT_EQ(rows[0].item, "地域" + blanks(12));
    // Each item ends with a blank, the last one too.
    EXPECT_EQ(describeValuePart(rows[0], names()), "01:北区 03:南区 ");
    EXPECT_EQ(describeLine(rows[0], names()), "分類情報" + blanks(6) + ":地域" + blanks(12) +
                                                  " 指定（かつ）" + blanks(4) + " 01:北区 03:南区 ");
    // An item without a name still shows its code.
    EXPECT_EQ(describeValuePart(rows[1], names()), "01: ");
    EXPECT_EQ(rows[2].item, blanks(16));
}

TEST(CondDescribeTest, EmptyFlagSlotOfAnOldFileDoesNotShiftTheItems) {
    ExtractCondRec cond = emptyCond();
    cond[98] = "2";
    // The empty slot must count as an item not chosen. If the slots were simply joined, it would
    // vanish, and the flag of item 3 would move to item 2, 中区.
    cond[99] = "";   // item 1: no flag at all
    cond[101] = "1"; // item 3
    const CondDescRows rows = SP_DescribeExtractCond(cond, names());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(describeValuePart(rows[0], names()), "03:南区 ");
}

TEST(CondDescribeTest, ModeThatNoRunUsesGivesNoRow) {
    ExtractCondRec cond = emptyCond();
    // Neither 5 nor a blank is one of the modes 2, 3 and 4, so both conditions are passed over
    // without an error.
    cond[4] = "5";
    cond[13] = " ";
    EXPECT_TRUE(SP_DescribeExtractCond(cond, names()).empty());
    EXPECT_EQ(SP_ExtractModeText("5"), "");
    EXPECT_EQ(SP_ExtractModeText("2"), "指定（含める）  ");
}

TEST(CondDescribeTest, FullRecordGivesTwentyEightRows) {
    ExtractCondRec cond = emptyCond();
    // The mode slots of all 28 conditions. Their values stay empty, which shows that the mode
    // alone makes a row.
    for (int modeSlot : {1,  4,  6,  10, 13, 15, 17, 20, 33, 36, 38, 41, 44,  47,
                         51, 54, 57, 59, 62, 64, 66, 69, 71, 75, 77, 98, 119, 140})
        cond[modeSlot] = "2";
    const CondDescRows rows = SP_DescribeExtractCond(cond, names());
    ASSERT_EQ(static_cast<int>(rows.size()), kMaxDescRows);
    // In the order of the conditions within one mode; メモ after the mail rows.
    EXPECT_EQ(rows[0].item.substr(0, 12), "会員番号");
    EXPECT_EQ(rows[23].item.substr(0, 6), "メモ");
    EXPECT_EQ(rows[24].item.substr(0, 6), "地区");
}

TEST(CondDescribeTest, ListBoxAndGridFill) {
    tmv::test::testApp();
    ExtractCondRec cond = emptyCond();
    cond[4] = "3", cond[5] = "1";
    cond[98] = "4", cond[100] = "1";
    const CondDescRows rows = SP_DescribeExtractCond(cond, names());

    QListWidget list;
    // The fill must replace what the list held: two lines are expected, not three.
    list.addItem("old line");
    SP_FillExtractCondList(&list, rows, names());
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.item(0)->text().toStdString(), describeLine(rows[0], names()));
    EXPECT_EQ(list.item(1)->text().toStdString(), describeLine(rows[1], names()));

    QListWidget List1;
    SP_ShowExtractCondOnForm(&List1, rows, names());
    // Two rows with the exclude separator between them, since one is "and also" and the other
    // excludes.
    ASSERT_EQ(List1.count(), 3);
    EXPECT_EQ(List1.item(1)->text().toStdString(), excludeSeparatorLine());

    // Filled with "x" to show which cells are written: two rows are overwritten, and the third
    // keeps its text.
    CondGrid grid(99, {"x", "x", "x", "x"});
    SP_ExtractCondToGrid(rows, names(), grid);
    ASSERT_EQ(grid.size(), 99u);
    EXPECT_EQ(grid[0][1], "性別" + blanks(12));
    EXPECT_EQ(grid[0][3], "男");
    EXPECT_EQ(grid[1][0], "分類情報" + blanks(6));
    EXPECT_EQ(grid[1][3], "02:中区 ");
    EXPECT_EQ(grid[2][0], "x");

    CondGrid small;
    SP_ExtractCondToGrid(rows, names(), small);
    // A grid that is too small grows to the number of rows, while the one of 99 above keeps its
    // size.
    EXPECT_EQ(small.size(), 2u);
}

} // namespace
} // namespace tmv::extraction
