// The customer record on the edit screen: what each box of the edit screen
// shows of a customer row, and how the boxes go back into the record. Plain
// C++: the screen copies these values into and out of its boxes.
#pragma once

#include "extraction/CustMstRec.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::customers {

inline constexpr int kZokCount = 4;

// The contents of the boxes of the edit screen, by box name. Date boxes hold
// "YYYYMMDD", or "" for no date. A classification box holds the index of its
// chosen item (-1: none chosen).
struct CustScreenValues {
    std::string lblKaiBaN;
    std::string imdKhSraB, imdSakSfb, imdSakDmH;
    std::string txtMisBan, txtKikBan, txtKhNamZ, txtKhNamH, txtKhSeib;
    std::string txtKhBart_gg, txtKhBart_yy, txtKhBart_mm, txtKhBart_dd;
    std::string txtKhNenS, txtKhZIP1, txtKhZIP2, txtKhADD1, txtKhADD2, txtKhADD3;
    std::string txtKhTEL1, txtKhTEL2, txtKhMemo;
    std::string txtEmaOsr, txtEmaAdr, txtEmaSbt, txtDmmOsr;
    std::string txtSakEka, txtSakDmk;
    std::array<int, kZokCount> cmbZok{-1, -1, -1, -1};

    bool operator==(const CustScreenValues&) const = default;
};

// The items of the four classification boxes: a blank first item, then
// "<code>:<name>" per item of the group.
using ZokItems = std::array<std::vector<std::string>, kZokCount>;

// The birth date boxes of a stored "YYYYMMDD": era letter and era year (by the
// customer records' era rule: 大正 and 昭和 from the whole first year), month
// and day as stored. A year part of 0 (or no number) leaves era and year empty.
struct BirthBoxes {
    std::string era, year, month, day;
};
BirthBoxes birthToBoxes(std::string_view stored);
// The stored "YYYYMMDD" of the four boxes: the western year of era and year
// ("0000" when the year is 0 or empty), month and day with two digits each.
std::string boxesToBirth(std::string_view era, std::string_view year, std::string_view month,
                         std::string_view day);

// The index of the first item whose first two characters equal the trimmed
// code, or -1.
int zokIndexOfCode(const std::vector<std::string>& items, std::string_view code);

// Record -> boxes. `memberNo` is the number of the entry screen, shown in the
// header in place of the stored key.
CustScreenValues recordToScreen(const extraction::CustMstRec& rec, std::string_view memberNo,
                                const ZokItems& items);

// Boxes -> record. `rec` holds the record as loaded (its fields that the
// screen does not show are kept); for a new customer it is cleared first.
void screenToRecord(const CustScreenValues& screen, const ZokItems& items, bool newCustomer,
                    extraction::CustMstRec& rec);

} // namespace tmv::customers
