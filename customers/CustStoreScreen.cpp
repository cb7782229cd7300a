/*
 * Translates a customer record into the plain strings and list indexes of the edit screen, and
 * back. recordToScreen and screenToRecord are counterparts: the birth date passes through
 * birthToBoxes and boxesToBirth, which leave the era arithmetic to hiduke, and a classification
 * travels as a code in the record and as an item index on the screen. The way back writes into an
 * existing record, so what that record held before matters. No state is kept between calls.
 */
#include "customers/CustStoreScreen.h"

#include "customers/EraDate.h"
#include "customers/RegistrationCore.h"
#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace tmv::customers {
namespace {

using extraction::CustMstRec;
using foundation::SP_ToIntSafe;
using foundation::SP_TrimBlanks;

// Pads but never cuts: 4 gives "04", while 123 stays three digits long. Callers must pass at most
// two digits to keep the eight-character date form.
std::string twoDigits(int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

std::string shown(std::string_view stored) {
    return SP_TrimBlanks(stored);
}
// Trimmed before widening, so the padding of the stored column is not widened along with the text.
std::string shownWide(std::string_view stored) {
    return codec::toWide(SP_TrimBlanks(stored));
}

// A classification item's name: from its fourth character on, at most 20
// characters and no wider than the 20 bytes of its column.
std::string itemName(std::string_view item) {
    // Both limits are needed: twenty full-width characters would take 40 bytes, and the byte cut
    // then leaves ten of them. In "03:ABC" the name starts at index 3, after the code and the
    // colon.
    return codec::cutBytes(charsOf(item, 3, 20), 20);
}

} // namespace

// "19650412" becomes S, 40, 04 and 12. Month and day do not depend on the year: with a year part
// of 0000 they are still filled.
BirthBoxes birthToBoxes(std::string_view stored) {
    BirthBoxes boxes;
    if (SP_ToIntSafe(charsOf(stored, 0, 4)) != 0) {
        const HidukeResult era = hiduke(kWesternToEra, stored, "0", "YMD");
        boxes.era = era.eraLetter;
        if (era.year > 0)
            boxes.year = std::to_string(era.year);
    }
    // "00" stands for a part not given: its box stays empty.
    boxes.month = charsOf(stored, 4, 2);
    boxes.day = charsOf(stored, 6, 2);
    for (std::string* part : {&boxes.month, &boxes.day})
        if (*part == "00")
            part->clear();
    return boxes;
}

// The reverse of birthToBoxes: S, 40, 4 and 12 form "S400412", hiduke returns 1965, and the result
// is "19650412".
std::string boxesToBirth(std::string_view era, std::string_view year, std::string_view month,
                         std::string_view day) {
    const int eraYear = SP_ToIntSafe(year);
    int western = 0;
    if (eraYear != 0) {
        // Upper-cased first, so a typed s and S name the same era.
        std::string letter(era);
        for (char& c : letter)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Only the year of the result is used. A letter that belongs to no era gives year 0, which
        // is stored as "0000".
        western = hiduke(kEraToWestern,
                         letter + twoDigits(eraYear) + twoDigits(SP_ToIntSafe(month)) +
                             twoDigits(SP_ToIntSafe(day)),
                         "0", "YMD")
                      .year;
    }
    char yearText[16];
    std::snprintf(yearText, sizeof yearText, "%04d", western);
    // An empty month or day is stored as "00", which birthToBoxes turns back into an empty box.
    return yearText + twoDigits(SP_ToIntSafe(month)) + twoDigits(SP_ToIntSafe(day));
}

// With duplicate codes the first item wins. Codes must be two characters long: a trimmed "1" does
// not equal the "1:" that such an item would begin with.
int zokIndexOfCode(const std::vector<std::string>& items, std::string_view code) {
    const std::string wanted = SP_TrimBlanks(code);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (charsOf(items[i], 0, 2) == wanted)
            return static_cast<int>(i);
    return -1;
}

CustScreenValues recordToScreen(const CustMstRec& rec, std::string_view memberNo, const ZokItems& items) {
    CustScreenValues s;
    s.lblKaiBaN = std::string(memberNo);
    s.imdKhSraB = rec.M1KhSraB;
    s.imdSakSfb = rec.M1SakSfb;
    s.imdSakDmH = rec.M1SakDmH;
    const BirthBoxes birth = birthToBoxes(rec.M1KhBart);
    s.txtKhBart_gg = birth.era;
    s.txtKhBart_yy = birth.year;
    s.txtKhBart_mm = birth.month;
    s.txtKhBart_dd = birth.day;
    s.txtKhNamH = shownWide(rec.M1KhNamH);
    s.txtMisBan = shown(rec.M1MisBan);
    s.txtKikBan = shown(rec.M1KikBan);
    s.txtKhNamZ = shownWide(rec.M1KhNamZ);
    s.txtKhSeib = shown(rec.M1KhSeib);
    s.txtKhNenS = shown(rec.M1KhNenS);
    // "1234567" is split into 123 and 4567; screenToRecord joins the two boxes again without a
    // separator.
    s.txtKhZIP1 = shown(charsOf(rec.M1KhZIPC, 0, 3));
    s.txtKhZIP2 = shown(charsOf(rec.M1KhZIPC, 3, 4));
    s.txtKhADD1 = shownWide(rec.M1KhADD1);
    s.txtKhADD2 = shownWide(rec.M1KhADD2);
    s.txtKhADD3 = shownWide(rec.M1KhADD3);
    s.txtKhTEL1 = shown(rec.M1KhTEL1);
    s.txtKhTEL2 = shown(rec.M1KhTEL2);
    s.txtKhMemo = shownWide(rec.M1KhMemo);
    s.txtEmaOsr = shown(rec.M1EmaOsr);
    s.txtEmaAdr = shown(rec.M1EmaAdr);
    s.txtEmaSbt = shown(rec.M1EmaSbt);
    s.txtDmmOsr = shown(rec.M1DmmOsr);
    // These two counters are for display only: screenToRecord does not write them back.
    s.txtSakEka = std::to_string(rec.M1SakEka);
    s.txtSakDmk = std::to_string(rec.M1SakDmk);
    // Position i must mean the same group here, in items, in cmbZok and in the arrays of
    // screenToRecord.
    const std::array<const std::string*, kZokCount> codes{&rec.M1BunJC1, &rec.M1BunJC2, &rec.M1BunJC3,
                                                          &rec.M1BunJC4};
    for (int i = 0; i < kZokCount; ++i)
        s.cmbZok[i] = zokIndexOfCode(items[i], *codes[i]);
    return s;
}

void screenToRecord(const CustScreenValues& s, const ZokItems& items, bool newCustomer, CustMstRec& rec) {
    // Without the clearing, fields that have no box would carry over whatever rec held from an
    // earlier customer.
    if (newCustomer)
        extraction::clearCustMstRec(rec);
    rec.M1KaiBan = SP_TrimBlanks(s.lblKaiBaN);
    rec.M1KhSraB = s.imdKhSraB;
    rec.M1SakSfb = s.imdSakSfb;
    rec.M1SakDmH = s.imdSakDmH;
    rec.M1KhBart = boxesToBirth(s.txtKhBart_gg, s.txtKhBart_yy, s.txtKhBart_mm, s.txtKhBart_dd);
    rec.M1KhNamH = codec::toWide(s.txtKhNamH);
    rec.M1MisBan = s.txtMisBan;
    rec.M1KikBan = s.txtKikBan;
    rec.M1KhNamZ = codec::toWide(s.txtKhNamZ);
    rec.M1KhSeib = s.txtKhSeib;
    rec.M1KhNenS = s.txtKhNenS;
    // The first box must hold three characters, because recordToScreen splits the joined text
    // after the third.
    rec.M1KhZIPC = s.txtKhZIP1 + s.txtKhZIP2;
    rec.M1KhADD1 = codec::toWide(s.txtKhADD1);
    rec.M1KhADD2 = codec::toWide(s.txtKhADD2);
    rec.M1KhADD3 = codec::toWide(s.txtKhADD3);
    rec.M1KhTEL1 = s.txtKhTEL1;
    rec.M1KhTEL2 = s.txtKhTEL2;
    rec.M1KhMemo = codec::toWide(s.txtKhMemo);
    rec.M1EmaOsr = s.txtEmaOsr;
    rec.M1EmaAdr = s.txtEmaAdr;
    rec.M1EmaSbt = s.txtEmaSbt;
    rec.M1DmmOsr = s.txtDmmOsr;
    const std::array<std::string*, kZokCount> names{&rec.M1BunJh1, &rec.M1BunJh2, &rec.M1BunJh3,
                                                    &rec.M1BunJh4};
    const std::array<std::string*, kZokCount> codes{&rec.M1BunJC1, &rec.M1BunJC2, &rec.M1BunJC3,
                                                    &rec.M1BunJC4};
    for (int i = 0; i < kZokCount; ++i) {
        // Name and code are emptied before the choice is looked at, so an index of -1 or one
        // beyond the list leaves both empty rather than keeping an old pair.
        names[i]->clear();
        codes[i]->clear();
        const int chosen = s.cmbZok[i];
        if (chosen < 0 || chosen >= static_cast<int>(items[i].size()))
            continue;
        *names[i] = itemName(items[i][chosen]);
        *codes[i] = charsOf(items[i][chosen], 0, 2);
    }
}

} // namespace tmv::customers
