// The shop pick list FRM_TBLBRSM3: the shops of M3_店番マスタ sixteen to a
// page in shop-number order, from the first shop or from a given number on;
// the user picks one and the caller gets its number back. Used by the shop
// settings (F2 on the shop-number screen) and by the DM address printing.
//
// ShopListCore reads the rows once when the list opens (a snapshot: shops
// added meanwhile by another PC show the next time) and pages them without a
// screen; FRM_TBLBRSM3 shows it on the suite's pick-list window
// (extraction/PickListWindow.h). The start number is always a bound query value.
#pragma once

#include "extraction/PickListWindow.h"
#include "platform/db/Database.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::settings {

inline constexpr int kShopListFromTop = 1;   // every shop
inline constexpr int kShopListFromStart = 2; // shops numbered from the start number on

// The request of a caller: filled before the list opens, answered in place.
struct ShopPickReq {
    std::string start; // mode 2: the first shop number to show
    std::int16_t mode = kShopListFromTop;
    std::string result; // "SEN" chosen, "CAN" cancelled or nothing to show
    std::string chosen; // the chosen M3ShpCod with "SEN"
};

// "TBLBRST1  一覧からの選択", two blanks, then "先頭から　" for mode 1 or
// "店番(<start>)以降　" for mode 2 (nothing for other modes).
std::string shopListCaption(int mode, std::string_view start);
// "0000: " line number, the shop number, two blanks, the name, two blanks:
// the number stands in characters 7 to 10.
std::string shopListLine(long lineNumber, std::string_view shopNo, std::string_view name);

class ShopListCore : public extraction::SnapshotPages {
public:
    // The shops numbered >= start (an empty start: every shop). "OK" when
    // there is at least one, else "NG". Paging starts afresh (no page shown).
    // Throws db::DbError.
    std::string query(db::Database& db, std::string_view start);

    // The shop number of line `line` (0-based) of the page; "" when none.
    std::string numberOfLine(int line) const { return keyOfLine(line); }

protected:
    std::string lineOfRow(std::size_t index) const override;
    std::string keyOfRow(std::size_t index) const override { return rows_[index].number; }

private:
    struct Row {
        std::string number, name;
    };
    std::vector<Row> rows_;
};

class FRM_TBLBRSM3 : public extraction::PagedListWindow {
    Q_OBJECT
public:
    explicit FRM_TBLBRSM3(QWidget* parent = nullptr);

    ShopListCore& core() { return core_; }

    // Shows the list for the request, modally, and answers in it. With no shop
    // to show: "該当データはありません" (warning), "CAN", no window.
    void run(ShopPickReq& req, db::Database& db);

private:
    ShopListCore core_;
};

// Opens the shop pick list for the request and returns when it is closed.
void SP_ShopListOpen(ShopPickReq& req, db::Database& db);

} // namespace tmv::settings
