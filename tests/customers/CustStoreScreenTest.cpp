/*
 * Checks the conversion between a stored customer record and the values of the customer screen,
 * without a window or a database. recordToScreen and screenToRecord are the two directions, and
 * birthToBoxes and boxesToBirth do the same for the birth date. The flag of screenToRecord decides
 * what happens to fields the screen does not supply: true clears them for a new customer, false
 * keeps them as the record has them.
 */
#include "customers/CustStoreScreen.h"

#include <gtest/gtest.h>

namespace tmv::customers {
namespace {

using extraction::CustMstRec;

// One list for each classification, with the blank item at index 0. The code stands before the
// colon and the name after it. The second list has a name too long for its column, and the third
// has nothing but the blank item.
ZokItems classItems() {
    ZokItems items;
    items[0] = {"", "01:常連", "03:新規", "07:休眠"};
    items[1] = {"", "01:ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ"};
    items[2] = {""};
    items[3] = {"", "01:男性向け"};
    return items;
}

TEST(CustStoreScreenTest, BirthDatesGoToTheBoxesAndBackUnchanged) {
    struct Case {
        const char* stored;
        const char* era;
        const char* year;
        const char* month;
        const char* day;
        const char* savedAgain;
    } cases[] = {
        {"19750125", "S", "50", "01", "25", "19750125"},
        {"19890107", "S", "64", "01", "07", "19890107"},
        {"19890108", "H", "1", "01", "08", "19890108"},
        {"19120101", "T", "1", "01", "01", "19120101"}, // the whole first year is 大正
        {"20190430", "H", "31", "04", "30", "20190430"},
        {"20190501", "R", "1", "05", "01", "20190501"},
        {"00000315", "", "", "03", "15", "00000315"}, // a birthday without its year
        {"00000000", "", "", "", "", "00000000"}, // no birthday: four empty boxes again
        {"19900000", "H", "2", "", "", "19900000"},  // the year alone
        {"", "", "", "", "", "00000000"}, // four empty boxes
    };
    // The era year is the western year less a base: 1975 - 1925 gives S 50, and 1989 gives S 64
    // until January 7 but H 1 (1989 - 1988) from the next day. Only the empty text comes back
    // changed, as eight zeros.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const BirthBoxes boxes = birthToBoxes(c.stored);
        EXPECT_EQ(boxes.era, c.era);
        EXPECT_EQ(boxes.year, c.year);
        EXPECT_EQ(boxes.month, c.month);
        EXPECT_EQ(boxes.day, c.day);
        EXPECT_EQ(boxesToBirth(boxes.era, boxes.year, boxes.month, boxes.day), c.savedAgain);
    }
}

// Saving pads and fills up: month "1" becomes "01", an empty month or day "00", an empty era and
// year "0000". R 6 is 2018 + 6 = 2024.
TEST(CustStoreScreenTest, TypedBirthDatesAreStoredInWesternForm) {
    EXPECT_EQ(boxesToBirth("s", "50", "1", "5"), "19750105"); // lower-case era letter, one-digit parts
    EXPECT_EQ(boxesToBirth("H", "1", "", ""), "19890000");
    EXPECT_EQ(boxesToBirth("R", "6", "12", "31"), "20241231");
    EXPECT_EQ(boxesToBirth("", "", "7", "3"), "00000703");
}

TEST(CustStoreScreenTest, AStoredBirthDateThatIsNoNumberShowsNoEraYear) {
    // The first four characters are digits, yet the year stays empty because the date as a whole
    // is no number. Month and day are still cut out by position.
    const BirthBoxes boxes = birthToBoxes("1975AB01");
    EXPECT_EQ(boxes.year, "");
    EXPECT_EQ(boxes.month, "AB");
    EXPECT_EQ(boxes.day, "01");
}

TEST(CustStoreScreenTest, ClassificationCodesChooseTheirItem) {
    const ZokItems items = classItems();
    CustMstRec rec;
    rec.M1BunJC1 = "07";
    rec.M1BunJC2 = "05"; // no such item
    rec.M1BunJC3 = "";   // the blank item
    rec.M1BunJC4 = " 01 ";
    const CustScreenValues shown = recordToScreen(rec, "0000001", items);
    // "07" is the item at index 3, the unknown "05" gives -1, the empty code the blank item 0, and
    // " 01 " matches index 1 without its spaces.
    EXPECT_EQ(shown.cmbZok, (std::array<int, kZokCount>{3, -1, 0, 1}));

    // Starts from a copy that still holds "05", so the empty code checked below shows that the
    // save cleared it.
    CustMstRec saved = rec;
    screenToRecord(shown, items, false, saved);
    EXPECT_EQ(saved.M1BunJC1, "07");
    EXPECT_EQ(saved.M1BunJh1, "休眠");
    EXPECT_EQ(saved.M1BunJC2, ""); // a code with no item is stored as nothing
    EXPECT_EQ(saved.M1BunJh2, "");
    EXPECT_EQ(saved.M1BunJC3, "");
    EXPECT_EQ(saved.M1BunJC4, "01");
    EXPECT_EQ(saved.M1BunJh4, "男性向け");
}

TEST(CustStoreScreenTest, AClassificationNameIsCutToItsColumn) {
    const ZokItems items = classItems();
    CustScreenValues shown;
    // Index 1 is the only item chosen; -1 stands for no choice. Its name has 26 letters of two
    // bytes, 52 bytes in all.
    shown.cmbZok = {-1, 1, -1, -1};
    CustMstRec rec;
    screenToRecord(shown, items, true, rec);
    EXPECT_EQ(rec.M1BunJC2, "01");
    EXPECT_EQ(rec.M1BunJh2, "ＡＢＣＤＥＦＧＨＩＪ"); // 20 bytes: ten full-width letters
}

TEST(CustStoreScreenTest, NamesAddressesAndMemoAreStoredFullWidthOtherTextsAsTyped) {
    CustScreenValues shown;
    shown.lblKaiBaN = " 0000123 ";
    shown.txtKhNamZ = "ﾔﾏﾀﾞ ﾀﾛｳ";
    shown.txtKhNamH = "ﾔﾏﾀﾞ";
    shown.txtKhADD1 = "東京都1-2";
    shown.txtKhMemo = "memo";
    shown.txtKhTEL1 = " 03-1234 ";
    shown.txtEmaAdr = "taro@example.jp ";
    shown.txtKhZIP1 = "100";
    shown.txtKhZIP2 = "0001";
    shown.imdKhSraB = "20240102";
    CustMstRec rec;
    // Widening joins a half-width kana with its voicing mark, so ﾀﾞ becomes the one letter ダ, and
    // the space becomes full-width too. The member number is trimmed, while telephone and mail
    // address keep their spaces.
    screenToRecord(shown, classItems(), true, rec);
    EXPECT_EQ(rec.M1KaiBan, "0000123");
    EXPECT_EQ(rec.M1KhNamZ, "ヤマダ　タロウ");
    EXPECT_EQ(rec.M1KhNamH, "ヤマダ");
    EXPECT_EQ(rec.M1KhADD1, "東京都１－２");
    EXPECT_EQ(rec.M1KhMemo, "ｍｅｍｏ");
    EXPECT_EQ(rec.M1KhTEL1, " 03-1234 ");
    EXPECT_EQ(rec.M1EmaAdr, "taro@example.jp ");
    EXPECT_EQ(rec.M1KhZIPC, "1000001");
    EXPECT_EQ(rec.M1KhSraB, "20240102");
}

TEST(CustStoreScreenTest, ANewCustomerTakesNothingFromTheCustomerShownBefore) {
    CustMstRec rec;
    rec.M1KaiBan = "0000001";
    rec.M1CtlYMD = "20200101";
    rec.M1SakEka = 12;
    rec.M1SakPoG = 5000;
    rec.M1SakHby = "20231231";
    rec.M1KhNamZ = "前の客";
    CustScreenValues shown;
    shown.lblKaiBaN = "0000002";
    shown.txtSakEka = "12";
    screenToRecord(shown, classItems(), true, rec);
    // Nothing but the number and the birth date of four empty boxes may differ from a fresh
    // record. The count "12" on the screen is not taken over either.
    CustMstRec expected;
    expected.M1KaiBan = "0000002";
    expected.M1KhBart = "00000000";
    EXPECT_EQ(rec, expected);
}

TEST(CustStoreScreenTest, AChangedCustomerKeepsItsHiddenFieldsAndCounts) {
    CustMstRec rec;
    rec.M1KaiBan = "0000001";
    rec.M1CtlYMD = "20200101";
    rec.M1SakEka = 12;
    rec.M1SakDmk = 3;
    rec.M1SakPoG = 5000;
    rec.M1KhNamZ = "山田";
    CustScreenValues shown = recordToScreen(rec, "0000001", classItems());
    EXPECT_EQ(shown.txtSakEka, "12");
    shown.txtSakEka = "99"; // a count typed on the screen is never taken back
    shown.txtKhNamZ = "山田　太郎";
    // `rec` is source and target at once: whatever the save does not write keeps its loaded value.
    screenToRecord(shown, classItems(), false, rec);
    EXPECT_EQ(rec.M1SakEka, 12);
    EXPECT_EQ(rec.M1SakDmk, 3);
    EXPECT_EQ(rec.M1CtlYMD, "20200101");
    EXPECT_EQ(rec.M1SakPoG, 5000);
    EXPECT_EQ(rec.M1KhNamZ, "山田　太郎");
}

TEST(CustStoreScreenTest, TheHeaderShowsTheNumberOfTheEntryScreenAndPostalCodeIsSplit) {
    CustMstRec rec;
    rec.M1KaiBan = "0000001";
    rec.M1KhZIPC = "1000001";
    rec.M1KhNamH = " ﾀﾛｳ ";
    const CustScreenValues shown = recordToScreen(rec, "0000777", classItems());
    // The number comes from the second argument, not from the record, which says 0000001.
    EXPECT_EQ(shown.lblKaiBaN, "0000777");
    EXPECT_EQ(shown.txtKhZIP1, "100");
    EXPECT_EQ(shown.txtKhZIP2, "0001");
    EXPECT_EQ(shown.txtKhNamH, "タロウ");
}

} // namespace
} // namespace tmv::customers
