// The label-sheet list S2TACKS.DAT: its reader and finder, the checks of a
// sheet (exact decimal extents, the gap between the columns included) and
// the locked save against the file as stored.
#include "settings/TackSheets.h"

#include "platform/codec/Cp932.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace tmv::settings {
namespace {

// Fills TackSheet by position, so the order here must follow its field order: ID, name, A to E,
// columns, rows. The ID comes last as a parameter because most cases do not care about it.
TackSheet sheet(std::string a, std::string b, std::string c, std::string d, std::string e,
                std::string columns, std::string rows, std::string id = "9") {
    return {std::move(id), "試験",       std::move(a),       std::move(b),   std::move(c),
            std::move(d),  std::move(e), std::move(columns), std::move(rows)};
}

// The vertical extent is A + rows × C and may reach 277; the horizontal one is E + columns × B +
// (columns − 1) × D and may reach 200. Values on the limit and 0.1 above it show that no binary
// rounding shifts the result.
TEST(TackSheetCheck, ExtentsAreExactDecimalsWithTheColumnGap) {
    struct Case {
        const char* what;
        TackSheet values;
        std::string refusal; // "" passes
    };
    // With D 5 the width is 25 + 2 × 85 + 5 = 200 and passes; with D 10 it is 205. One column has
    // no gap, so 30 + 170 = 200 passes in spite of D 50. Rows of 6.5 give only 10 + 6.5 × 40 =
    // 270, so that refusal is about the fraction, not the extent. For "1..2" the height is 0 + 6 ×
    // 46 = 276; read as 1.2 it would be 277.2 and be refused.
    const Case cases[] = {
        {"the diagram's example", sheet("20.3", "83.8", "42.3", "3.8", "20.3", "2", "6"), ""},
        {"V 277.0", sheet("25", "80", "42", "0", "10", "2", "6"), ""},
        {"V 277.1", sheet("25.1", "80", "42", "0", "10", "2", "6"), tackVerticalMessage(277.1)},
        {"H 200.0", sheet("20", "90", "40", "0", "20", "2", "6"), ""},
        {"H 200.1", sheet("20", "90", "40", "0", "20.1", "2", "6"), tackHorizontalMessage(200.1)},
        {"H 195 with D 5", sheet("20", "85", "40", "5", "25", "2", "6"), ""},
        {"H 195 with D 10", sheet("20", "85", "40", "10", "25", "2", "6"), tackHorizontalMessage(205)},
        {"D does not count for one column", sheet("20", "170", "40", "50", "30", "1", "6"), ""},
        {"rows 6.0", sheet("20", "80", "40", "0", "10", "2", "6.0"), ""},
        {"rows 6.5", sheet("10", "80", "40", "0", "10", "2", "6.5"), std::string(kMsgRows)},
        {"columns 2.01", sheet("20", "80", "40", "0", "10", "2.01", "6"), std::string(kMsgColumns)},
        {"rows and columns empty", sheet("20", "80", "40", "0", "10", "", ""), ""},
        {"two points count 0", sheet("1..2", "80", "46", "0", "10", "2", "6"), ""},
        {"a minus sign", sheet("-1", "80", "40", "0", "10", "2", "6"), std::string(kMsgNotDigits)},
        {"a letter in the ID", sheet("20", "80", "40", "0", "10", "2", "6", "1a"),
         std::string(kMsgNotDigits)},
    };
    for (const Case& c : cases) {
        // The empty list rules out a duplicate ID, so a refusal can only come from the values of
        // the sheet.
        const TackCheck check = checkTackSheet({}, c.values, TackEditMode::Add, 0);
        EXPECT_EQ(check.refusal, c.refusal) << c.what;
    }
    // The cases above build their expected text with the same function, so the wording and the one
    // decimal are pinned here once as a literal.
    EXPECT_EQ(tackVerticalMessage(277.1),
              "下の余白は少なくとも２０mmは必要です\n現在下余白以外は 277.1 となっています。");
}

TEST(TackSheetCheck, IdRulesAndFocus) {
    const std::vector<TackSheet> sheets = {sheet("20", "80", "40", "0", "10", "2", "6", "1"),
                                           sheet("20", "80", "40", "0", "10", "2", "6", "12")};
    // The blanks around 12 do not make it a different ID: it still collides with the second sheet.
    TackSheet v = sheet("20", "80", "40", "0", "10", "2", "6", " 12 ");
    EXPECT_EQ(checkTackSheet(sheets, v, TackEditMode::Add, 0).refusal, kMsgTackDuplicate);
    // Changing the sheet keeping its own ID is accepted; taking another's is not.
    EXPECT_EQ(checkTackSheet(sheets, v, TackEditMode::Update, 1).refusal, "");
    // Index 0 is the sheet with ID 1, so here 12 belongs to another sheet.
    EXPECT_EQ(checkTackSheet(sheets, v, TackEditMode::Update, 0).refusal, kMsgTackDuplicate);
    // An empty ID depends on the mode. Add refuses it, while Update takes it as a deletion: no
    // refusal, but confirmDelete tells the caller to ask first.
    v.id = "";
    EXPECT_EQ(checkTackSheet(sheets, v, TackEditMode::Add, 0).refusal, kMsgTackNoId);
    const TackCheck del = checkTackSheet(sheets, v, TackEditMode::Update, 0);
    EXPECT_TRUE(del.refusal.empty());
    EXPECT_TRUE(del.confirmDelete);
    // Only E is not a number, so the check must name that field for the focus and set notDigits,
    // which tells this refusal from the others.
    v = sheet("20", "80", "40", "0", "x", "2", "6", "5");
    const TackCheck bad = checkTackSheet(sheets, v, TackEditMode::Add, 0);
    EXPECT_EQ(bad.focus, TackField::E);
    EXPECT_TRUE(bad.notDigits);
}

class TackFileTest : public ::testing::Test {
protected:
    // The save does not create a missing folder, as the failed-write test below relies on, so the
    // folder has to exist first.
    void SetUp() override { std::filesystem::create_directories(dir); }
    std::string content() { return codec::fromCp932(test::readFile(file)); }

    // Members are initialised in the order declared: dir needs home, and file needs dir.
    test::TempHome home;
    std::filesystem::path dir = home.path() / "DATA";
    std::filesystem::path file = dir / "S2TACKS.DAT";
};

TEST_F(TackFileTest, ACommaInANameKeepsTheMeasurementsAndValuesStayAsTyped) {
    TackEdit add;
    // Without quotes the comma in the name would split it in two and move each measurement one
    // field along. The mode is left at its default, which adds.
    add.values = {"1", "A4,12面", "20.3", "83.8", "42.3", "3.8", "20.3", "2", "6.0"};
    ASSERT_TRUE(saveTackSheet(file, add).ok);
    EXPECT_EQ(content(), "1,\"A4,12面\",20.3,83.8,42.3,3.8,20.3,2,6.0\r\n");
    const std::vector<TackSheet> read = SP_ReadTackSheets(file);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], add.values);
}

TEST_F(TackFileTest, FinderTakesTheRealIdNotAPrefix) {
    // The sheet with ID 12 stands before the one with ID 1, so a search by prefix would return the
    // wrong line for "1".
    test::writeFile(
        file, codec::toCp932("12,十二面,1,1,1,1,1,2,6\r\n1,一面,2,2,2,2,2,1,1\r\n 7 ,七,3,3,3,3,3,2,6\r\n"));
    const std::vector<TackSheet> sheets = SP_ReadTackSheets(file);
    // The result is a position counted from 1, which leaves 0 free to mean not found. It is not an
    // index into the vector.
    EXPECT_EQ(SP_FindTackSheet("1", sheets), 2);
    EXPECT_EQ(SP_FindTackSheet("12", sheets), 1);
    // Blanks are ignored on both sides: " 7" finds the stored " 7 ".
    EXPECT_EQ(SP_FindTackSheet(" 7", sheets), 3);
    // An ID followed by the name, as in a line of text, is not taken as the ID.
    EXPECT_EQ(SP_FindTackSheet("1 一面", sheets), 0);
    EXPECT_EQ(SP_FindTackSheet("5", sheets), 0);
    // A missing file reads as an empty list rather than as an error.
    EXPECT_EQ(SP_ReadTackSheets(dir / "none.DAT").size(), 0u);
}

TEST_F(TackFileTest, AChangeKeepsWhatAnotherPcAddedAndAnEmptiedIdDeletes) {
    test::writeFile(file, codec::toCp932("1,一,20,80,40,0,10,2,6\r\n\r\n2,二,20,80,40,0,10,2,6\r\n"));
    const std::vector<TackSheet> shown = SP_ReadTackSheets(file);
    ASSERT_EQ(shown.size(), 3u); // the empty line is an entry of empty fields
    // Another PC adds a sheet after this screen read the list.
    test::writeFile(file,
                    codec::toCp932(codec::fromCp932(test::readFile(file)) + "3,三,20,80,40,0,10,2,6\r\n"));

    TackEdit change;
    change.mode = TackEditMode::Update;
    // The index comes from the list as shown, and originalId names the sheet expected there, so
    // the save can recognise it in a file that has changed since.
    change.index = 0;
    change.originalId = "1";
    change.values = {"1", "一改", "21", "80", "40", "0", "10", "2", "6"};
    ASSERT_TRUE(saveTackSheet(file, change).ok);
    // The sheet added meanwhile is kept because the save starts from the stored file. The empty
    // line is not written back.
    EXPECT_EQ(content(), "1,一改,21,80,40,0,10,2,6\r\n2,二,20,80,40,0,10,2,6\r\n3,三,20,80,40,0,10,2,6\r\n");

    // A sheet another PC changed after this screen read it is not written
    // over unseen: the screen gives the sheet as it read it.
    TackEdit stale = change;
    // The stored sheet now has the name 一改 and A 21, so it no longer equals this original and the
    // save stops. The change above left original unset and was saved.
    stale.original = TackSheet{"1", "一", "20", "80", "40", "0", "10", "2", "6"};
    stale.values.name = "一再";
    const TackSave refused = saveTackSheet(file, stale);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, kMsgTackGone);
    EXPECT_EQ(content(), "1,一改,21,80,40,0,10,2,6\r\n2,二,20,80,40,0,10,2,6\r\n3,三,20,80,40,0,10,2,6\r\n");

    // The save deletes at once when the ID is empty; asking the user is left to the caller, who
    // learns of it from confirmDelete.
    TackEdit remove = change;
    remove.values.id = "";
    ASSERT_TRUE(saveTackSheet(file, remove).ok);
    EXPECT_EQ(content(), "2,二,20,80,40,0,10,2,6\r\n3,三,20,80,40,0,10,2,6\r\n");

    // A duplicate that only the stored file shows is refused under the lock.
    TackEdit add;
    // No list is passed to the save, so the twin with ID 3 can only be found by reading the file
    // again.
    add.values = {"3", "別", "20", "80", "40", "0", "10", "2", "6"};
    const TackSave twin = saveTackSheet(file, add);
    // The refused flag marks an edit turned down by the checks.
    EXPECT_TRUE(twin.refused);
    EXPECT_EQ(twin.message, kMsgTackDuplicate);
}

TEST_F(TackFileTest, AFailedWriteSaysSo) {
    TackEdit add;
    add.values = {"1", "一", "20", "80", "40", "0", "10", "2", "6"};
    // The folder does not exist, so the write cannot succeed. Only the part of the message with
    // the file name is compared.
    const TackSave saved = saveTackSheet(home.path() / "missing" / "S2TACKS.DAT", add);
    EXPECT_FALSE(saved.ok);
    EXPECT_NE(saved.message.find("S2TACKS.DAT を更新できませんでした"), std::string::npos) << saved.message;
}

} // namespace
} // namespace tmv::settings
