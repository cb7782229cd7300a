// The DM preparation's rules without a screen: the remembered number, the
// texts of the screens, the DM master row as this program writes and deletes
// it, the copy, the hand-over record, and the DM history table and loader.
#include "dm/DmHistory.h"
#include "dm/DmPrepCore.h"
#include "extraction/ExtractError.h"
#include "extraction/KeyFile.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FixedRecord.h"
#include "tests/dm/DmFixture.h"

#include <gtest/gtest.h>

namespace tmv::dm {
namespace {

using test::DmSite;
using test::insertDm;
using test::insertHistory;

// Loading a missing file yields the defaults, an empty number and mode "1", and leaves no file
// behind. The later steps save over an existing record to show that a save changes the two fields
// in place and does not rebuild the record.
TEST(DmPrepPrmTest, RemembersTheNumberAndTheListModeInTheirFixedPlaces) {
    test::TempHome home;
    const auto file = home / "TMVD010.PRM";
    EXPECT_EQ(loadDmPrepPrm(file).dmNo, "");
    EXPECT_EQ(loadDmPrepPrm(file).listMode, "1");
    EXPECT_FALSE(std::filesystem::exists(file)); // reading does not create it

    ASSERT_EQ(saveDmPrepPrm(file, {"00012", "2"}), "");
    const std::string bytes = test::readFile(file);
    ASSERT_EQ(bytes.size(), kPrmRecordLength);
    // The number fills the first 12 bytes, padded with blanks, and the mode is the byte at offset
    // 12. So "00012", seven blanks and "2" make the 13 bytes compared here.
    EXPECT_EQ(bytes.substr(0, 13), "00012       2");
    EXPECT_EQ(loadDmPrepPrm(file).dmNo, "00012");
    EXPECT_EQ(loadDmPrepPrm(file).listMode, "2");

    // A blank mode is written as a blank and read back as "1"; the bytes past
    // the fields are left as they were.
    std::string changed = bytes;
    // Offset 100 lies well past both fields; a save that wrote a fresh record would lose this
    // marker.
    changed[100] = 'X';
    test::writeFile(file, changed);
    ASSERT_EQ(saveDmPrepPrm(file, {"00007", ""}), "");
    EXPECT_EQ(test::readFile(file).substr(0, 13), "00007        ");
    EXPECT_EQ(test::readFile(file)[100], 'X');
    EXPECT_EQ(loadDmPrepPrm(file).listMode, "1");
}

TEST(DmPrepTextTest, NumbersAndLabelsAsTheScreensShowThem) {
    // Text that is no number, and the empty field, become 00000. A grouping comma is dropped
    // before the padding, so "1,234" gives 01234, not 00001.
    const std::vector<std::pair<std::string, std::string>> numbers = {
        {"7", "00007"}, {"12", "00012"}, {"", "00000"}, {"abc", "00000"}, {"00123", "00123"}, {"1,234", "01234"}};
    for (const auto& [typed, shown] : numbers)
        EXPECT_EQ(formatDmNo(typed), shown) << typed;

    EXPECT_EQ(plannedCountText(1500), "1,500");
    EXPECT_EQ(plannedCountText(0), "0");
    EXPECT_EQ(keyCountText(0), "0");
    EXPECT_EQ(keyCountText(123456), "123,456");
    // A last print count of zero is shown as blank, meaning never printed, while the planned and
    // key counts above show "0".
    EXPECT_EQ(lastPrintCountText(0), "");
    EXPECT_EQ(lastPrintCountText(1234567), "1,234,567");
    // The date decides whether there is text at all: with an empty or blank date nothing is shown,
    // even if a time is given. With a date the seconds are cut off, so 101530 ends as "10:15 "
    // with its trailing blank.
    EXPECT_EQ(lastPrintText("", "101500"), "");
    EXPECT_EQ(lastPrintText("  ", ""), "");
    EXPECT_EQ(lastPrintText("20240501", "101530"), "2024/05/01 10:15 ");

    // The count is set in full-width digits with a full-width comma, so 1234 must appear as １，２３４.
    // The comparison covers the whole text, line breaks included.
    EXPECT_EQ(historyRefusalMessage(1234),
              "すでにＤＭを下記件数印刷しています。\n１，２３４ 件\nこのＤＭ番号を削除する事はできません");
    const std::string copyRefusal = analysisRefusalMessage(true);
    EXPECT_EQ(copyRefusal, "このＤＭ番号は分析セットからのものです。\n\nここでは、分析セット結果のＤＭは扱えません。\n");
    EXPECT_NE(analysisRefusalMessage(false).find("分析メニュー分析結果からＤＭ準備で行ってください。"),
              std::string::npos);
}

TEST(DmPrepHandOverTest, TheContentsPrintGetsTheNumberAsItsRange) {
    foundation::SysSettings settings;
    settings.outputDevice = "SCR";
    settings.outputFile = "C:/OUT.TXT";
    foundation::HandOverRec record;
    // Old text in every slot makes visible that the fill also empties the slots it has no value
    // for.
    record.slot.fill("old");
    fillDmPrintHandOver(record, "LPT", settings, "00042");
    // The call asks for LPT, yet slot 1 must hold SCR, the output device of the settings. The DM
    // number stands in slots 4 and 5 as both ends of the range, so exactly one DM is printed.
    const std::array<std::string, 7> head = {"TMVD010", "SCR", "OUT", "C:/OUT.TXT", "00042", "00042", ""};
    for (std::size_t i = 0; i < head.size(); ++i)
        EXPECT_EQ(record.slot[i], head[i]) << i;
    for (std::size_t i = 6; i < record.slot.size(); ++i)
        EXPECT_EQ(record.slot[i], "") << i;
    fillDmPrintHandOver(record, "SCR", settings, "00042");
    EXPECT_EQ(record.slot[1], "SCR");
}

// Each test gets an installation of its own, so the row counts below start from empty tables. What
// site.otherPc() writes is read back through master(), which is how the tests play a second PC on
// the same data.
class DmRowTest : public ::testing::Test {
protected:
    DmSite site;
    db::Database& master() { return site.master(); }
};

// The update must write the four planning fields and leave the print stamp alone. The stamp is
// written through a second connection first, so an update that wrote back a whole row would wipe
// it out.
TEST_F(DmRowTest, AnUpdateWritesOnlyTheFieldsOfThePreparation) {
    insertDm(master(), "00001", "旧メモ");
    // The address print on another PC stamps the row.
    auto otherPc = site.otherPc();
    otherPc.execute("UPDATE \"M4_ＤＭマスタ\" SET M4PrnYMD = '20240502', M4PrnHMS = '093000', M4PrnKaz = 321");

    const DmOwnFields own{"20240601", "夏のＤＭ", 1500, "2"};
    EXPECT_EQ(updateDmOwnFields(master(), "00001", own), DmRowWrite::Written);
    const auto row = findDmRow(master(), "00001");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->M4KihYot, "20240601");
    EXPECT_EQ(row->M4KihMem, "夏のＤＭ");
    EXPECT_EQ(row->M4TyuYts, 1500);
    EXPECT_EQ(row->M4TyuOvf, "2");
    EXPECT_EQ(row->M4PrnYMD, "20240502");
    EXPECT_EQ(row->M4PrnHMS, "093000");
    EXPECT_EQ(row->M4PrnKaz, 321);

    // For a number without a row the update reports Vanished and must not turn into an insert; the
    // count stays at the one row made above.
    EXPECT_EQ(updateDmOwnFields(master(), "00002", own), DmRowWrite::Vanished);
    EXPECT_EQ(test::rowCount(master(), "M4_ＤＭマスタ"), 1);
}

// The row as loaded is passed along as the expected state. The write or delete goes ahead only if
// the stored planning fields still equal it, and otherwise the labels of the differing fields come
// back in "changed".
TEST_F(DmRowTest, AnUpdateOrDeleteWithTheLoadedRowActsOnlyWhileItsOwnFieldsAreUnchanged) {
    insertDm(master(), "00001", "春");
    const auto loaded = findDmRow(master(), "00001");
    ASSERT_TRUE(loaded);
    auto otherPc = site.otherPc();
    otherPc.execute("UPDATE \"M4_ＤＭマスタ\" SET M4PrnYMD = '20240502', M4PrnKaz = 5"); // the print's, not compared
    const DmOwnFields own{"20240601", "夏", 10, "1"};
    std::vector<std::string> changed;
    EXPECT_EQ(updateDmOwnFields(master(), "00001", own, &*loaded, &changed), DmRowWrite::Written);
    EXPECT_TRUE(changed.empty());

    // After the first update the row holds 20240601, 夏, 10 and rule 1. With this change it differs
    // from "loaded" (20240401, 春, 100, rule 1) in all four fields, so the refusal below names all
    // four, in field order.
    otherPc.execute("UPDATE \"M4_ＤＭマスタ\" SET M4KihMem = '秋', M4TyuOvf = '2'");
    // Read between the two changes, this copy differs from the stored row in the memo alone, which
    // is why the refused delete names just that field.
    const auto mine = findDmRow(master(), "00001");
    otherPc.execute("UPDATE \"M4_ＤＭマスタ\" SET M4KihMem = '冬'");
    EXPECT_EQ(updateDmOwnFields(master(), "00001", own, &*loaded, &changed), DmRowWrite::ChangedMeanwhile);
    EXPECT_EQ(changed, (std::vector<std::string>{"発送予定日", "メモ", "発送予定枚数",
                                                 "抽出結果が予定枚数を超えた場合の処理"}));
    const DmDeleteResult refused = deleteDmRow(master(), "00001", &*mine);
    EXPECT_EQ(refused.outcome, DmDeleteOutcome::ChangedMeanwhile);
    EXPECT_EQ(refused.changed, std::vector<std::string>{"メモ"});
    EXPECT_EQ(findDmRow(master(), "00001")->M4KihMem, "冬");

    // A freshly read row matches again, so the delete succeeds. The update after it gets Vanished
    // although an expected row is passed: a missing row is told apart from a changed one.
    const auto now = findDmRow(master(), "00001");
    EXPECT_EQ(deleteDmRow(master(), "00001", &*now).outcome, DmDeleteOutcome::Deleted);
    EXPECT_EQ(updateDmOwnFields(master(), "00001", own, &*now, &changed), DmRowWrite::Vanished);
    EXPECT_EQ(test::rowCount(master(), "M4_ＤＭマスタ"), 0);
}

// Adding under a number in use must report NumberTaken and keep the existing row. A replacing
// insert would silently destroy a DM made elsewhere.
TEST_F(DmRowTest, AnAddNeverOverwritesARowOfTheSameNumber) {
    insertDm(master(), "00005", "分析セット：外から", "20240101", "120000", 9);
    EXPECT_EQ(addDmRow(master(), "00005", {"20240601", "新", 1, "1"}), DmRowWrite::NumberTaken);
    EXPECT_EQ(findDmRow(master(), "00005")->M4KihMem, "分析セット：外から");

    EXPECT_EQ(addDmRow(master(), "00006", {"20240601", "新", 10, "2"}), DmRowWrite::Written);
    const auto row = findDmRow(master(), "00006");
    ASSERT_TRUE(row);
    // A new row starts with an empty print date and a print count of zero, so the screens show it
    // as never printed.
    EXPECT_EQ(row->M4PrnYMD, "");
    EXPECT_EQ(row->M4PrnKaz, 0);
}

// The delete counts the history itself and does not rely on an earlier count by the caller. That
// is why the row written by the other connection below still stops it.
TEST_F(DmRowTest, DeleteIsRefusedByHistoryRowsPresentAtTheMomentOfTheDelete) {
    insertDm(master(), "00001");
    insertDm(master(), "00002");
    insertHistory(master(), "00002", 1, 3);

    const DmDeleteResult refused = deleteDmRow(master(), "00002");
    EXPECT_EQ(refused.outcome, DmDeleteOutcome::HasHistory);
    EXPECT_EQ(refused.history, 3);
    EXPECT_TRUE(findDmRow(master(), "00002"));

    // A print recorded after the screen counted none still refuses.
    auto otherPc = site.otherPc();
    insertHistory(otherPc, "00001", 10, 1);
    EXPECT_EQ(deleteDmRow(master(), "00001").outcome, DmDeleteOutcome::HasHistory);

    otherPc.execute("DELETE FROM \"MB_お客様ＤＭ履歴\" WHERE MBDmmBan = '00001'");
    EXPECT_EQ(deleteDmRow(master(), "00001").outcome, DmDeleteOutcome::Deleted);
    EXPECT_FALSE(findDmRow(master(), "00001"));
    EXPECT_EQ(deleteDmRow(master(), "00001").outcome, DmDeleteOutcome::Vanished);
    // These three rows belong to 00002. Deleting the DM row of 00001 must not touch the history
    // table.
    EXPECT_EQ(test::rowCount(master(), "MB_お客様ＤＭ履歴"), 3); // the history stays
}

// The source has a print stamp, a key file and history, so that each of them would show up under
// the new number if the copy took too much.
TEST_F(DmRowTest, ACopyTakesTheOwnFieldsAndConditionsButNoPrintDataKeysOrHistory) {
    insertDm(master(), "00003", "秋のＤＭ", "20240910", "080000", 77, 300, "2");
    insertHistory(master(), "00003", 1, 2);
    auto cond = test::memberRange(5, 9);
    extraction::writeExtractCond(site.condFile("00003"), cond);
    test::writeFile(site.keyFile("00003"), extraction::formatExtractKeyRec("0000005", "20240910080000"));
    // The series stands at 41, so the copy must be issued 42, written as 00042.
    master().execute("INSERT INTO \"M5_発番マスタ\" (M5HatKey, M5HatBan) VALUES ('00001', 41)");

    const DmCopyResult copy = copyDm(master(), site.paths, "00003");
    ASSERT_EQ(copy.outcome, DmCopyOutcome::Copied);
    EXPECT_EQ(copy.newNo, "00042");
    const auto row = findDmRow(master(), "00042");
    ASSERT_TRUE(row);
    // This date is the fixed one insertDm gives each row, so it shows that the planned date was
    // copied.
    EXPECT_EQ(row->M4KihYot, "20240401");
    EXPECT_EQ(row->M4KihMem, "秋のＤＭ");
    EXPECT_EQ(row->M4TyuYts, 300);
    EXPECT_EQ(row->M4TyuOvf, "2");
    EXPECT_EQ(row->M4PrnYMD, "");
    EXPECT_EQ(row->M4PrnHMS, "");
    EXPECT_EQ(row->M4PrnKaz, 0);
    extraction::ExtractCondRec copied;
    ASSERT_TRUE(extraction::readExtractCond(site.condFile("00042"), copied, extraction::Purpose::DM));
    EXPECT_EQ(copied, cond);
    EXPECT_FALSE(std::filesystem::exists(site.keyFile("00042")));
    EXPECT_EQ(SP_CountDmHistory(master(), "00042"), 0);

    // A source without a condition file gives the default conditions.
    insertDm(master(), "00010");
    const DmCopyResult second = copyDm(master(), site.paths, "00010");
    ASSERT_EQ(second.outcome, DmCopyOutcome::Copied);
    extraction::ExtractCondRec defaults, read;
    extraction::clearExtractCond(defaults, extraction::Purpose::DM);
    extraction::readExtractCond(site.condFile(second.newNo), read, extraction::Purpose::DM);
    EXPECT_TRUE(extraction::sameExtractCond(defaults, read));
}

// Three ways for a copy to fail: no source row, an issued number that is taken, and a series at
// its end. In each case neither a row nor a condition file may be left over.
TEST_F(DmRowTest, ACopyThatCannotHaveItsNumberWritesNothing) {
    insertDm(master(), "00003");
    EXPECT_EQ(copyDm(master(), site.paths, "00099").outcome, DmCopyOutcome::SourceGone);

    // The issued number has a row already (made outside the series).
    insertDm(master(), "00001", "分析セット：外");
    // No series row exists yet, so the first number issued is 00001, the one just inserted.
    const DmCopyResult taken = copyDm(master(), site.paths, "00003");
    EXPECT_EQ(taken.outcome, DmCopyOutcome::NumberTaken);
    EXPECT_FALSE(std::filesystem::exists(site.condFile("00001")));
    EXPECT_EQ(findDmRow(master(), "00001")->M4KihMem, "分析セット：外");

    // The series is used up.
    master().execute("UPDATE \"M5_発番マスタ\" SET M5HatBan = 99999 WHERE M5HatKey = '00001'");
    // This throws only if the UPDATE above found a series row, so the refused copy must have kept
    // the number it was issued. After 99999 no five-digit number is left.
    EXPECT_THROW(copyDm(master(), site.paths, "00003"), extraction::ExtractError);
    EXPECT_EQ(test::rowCount(master(), "M4_ＤＭマスタ"), 2);
}

TEST_F(DmRowTest, HistoryRowsLoadAsTextAndTellPrintedFromUnprinted) {
    master().execute("INSERT INTO \"MB_お客様ＤＭ履歴\" VALUES ('00001', '0000001', '20240501', '101500')");
    master().execute("INSERT INTO \"MB_お客様ＤＭ履歴\" VALUES ('00001', '0000002', NULL, NULL)");
    master().execute("INSERT INTO \"MB_お客様ＤＭ履歴\" VALUES ('00001', '0000003', '        ', '')");
    // DM number and member together are unique: a second row for the same pair is refused even
    // though its print date differs.
    EXPECT_THROW(master().execute("INSERT INTO \"MB_お客様ＤＭ履歴\" VALUES ('00001', '0000001', '20240601', '')"),
                 db::DbError);

    auto rows = master().prepare("SELECT " + std::string(kDmHistColumns) + " FROM \"MB_お客様ＤＭ履歴\" ORDER BY MBKaiBan");
    std::vector<DmHistRec> loaded;
    // One record is reused for all rows and starts with "x" in each field. A NULL column must
    // therefore be written as empty text, or the second row would keep the date of the first.
    DmHistRec rec{"x", "x", "x", "x"};
    while (rows.step()) {
        SP_LoadDmHistRec(rows, rec);
        loaded.push_back(rec);
    }
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0], (DmHistRec{"00001", "0000001", "20240501", "101500"}));
    EXPECT_EQ(loaded[1], (DmHistRec{"00001", "0000002", "", ""}));
    EXPECT_TRUE(dmHistPrinted(loaded[0]));
    EXPECT_FALSE(dmHistPrinted(loaded[1]));
    // Eight blanks in the date count as unprinted, just like NULL.
    EXPECT_FALSE(dmHistPrinted(loaded[2]));
    EXPECT_EQ(SP_CountDmHistory(master(), "00001"), 3);
    // Full-width blanks must count as unprinted too, both in the SQL condition and in
    // dmHistPrinted. If the two rules drifted apart, a query and the code would disagree about the
    // same row.
    master().execute("INSERT INTO \"MB_お客様ＤＭ履歴\" VALUES ('00001', '0000004', '　　', '')");
    auto printed = master().prepare("SELECT MBKaiBan FROM \"MB_お客様ＤＭ履歴\" WHERE " +
                                    std::string(kDmHistPrintedSql));
    std::vector<std::string> printedMembers;
    while (printed.step())
        printedMembers.push_back(printed.text(0));
    EXPECT_EQ(printedMembers, std::vector<std::string>{"0000001"});
    EXPECT_FALSE(dmHistPrinted("　　"));
    EXPECT_EQ(SP_CountDmHistory(master(), "00002"), 0);

    // A query that lacks some of the kDmHistColumns must raise an error and not fill the record in
    // part.
    auto partial = master().prepare("SELECT MBDmmBan FROM \"MB_お客様ＤＭ履歴\"");
    ASSERT_TRUE(partial.step());
    EXPECT_THROW(SP_LoadDmHistRec(partial, rec), std::runtime_error);
}

} // namespace
} // namespace tmv::dm
