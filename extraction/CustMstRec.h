// The customer record: one customer of the customer master `M1_お客様マスタ`
// in memory, with the routines that clear it, load it from any row that carries
// the customer columns (the master itself or a work table made from it) and
// find one customer by member number.
#pragma once

#include "platform/db/Database.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tmv::extraction {

inline constexpr std::string_view kCustMstTable = "M1_お客様マスタ";

// Fields in the record's order: the table's column order, except that
// M1EmaSbt follows M1EmaAdr and the four item names come before the four item
// codes. Texts are kept exactly as the database returns them.
struct CustMstRec {
    std::string M1KaiBan, M1CtlYMD, M1CtlHMS, M1Ct2YMD, M1Ct2HMS, M1KhSraB, M1MisBan, M1KikBan;
    std::string M1KhNamH, M1KhNamZ, M1KhSeib, M1KhBart, M1KhNenS, M1KhZIPC, M1KhADD1, M1KhADD2, M1KhADD3;
    std::string M1KhTEL1, M1KhTEL2, M1KhMemo, M1EmaOsr, M1EmaAdr, M1EmaSbt, M1DmmOsr;
    std::int16_t M1SakEka = 0;
    std::string M1SakSfb;
    std::int16_t M1SakDmk = 0;
    std::string M1SakDmH;
    std::int32_t M1SakRgk = 0, M1SakRik = 0;
    std::string M1SakHby, M1SakHbh;
    std::int32_t M1SakGak = 0;
    std::string M1SakRak;
    std::int32_t M1SakPoG = 0, M1SakPoL = 0, M1SakPoZ = 0, M1SakPoK = 0;
    std::string M1BunJh1, M1BunJh2, M1BunJh3, M1BunJh4;
    std::string M1BunJC1, M1BunJC2, M1BunJC3, M1BunJC4;

    bool operator==(const CustMstRec&) const = default;
};

// One column of the customer master and the field that holds it.
struct CustMstColumn {
    std::string_view name;
    std::variant<std::string CustMstRec::*, std::int16_t CustMstRec::*, std::int32_t CustMstRec::*> field;
    int width; // text columns: the widest value in CP932 bytes; 0 for numbers
};

// The 46 columns in the table's order.
const std::array<CustMstColumn, 46>& custMstColumns();
// "M1KaiBan, M1CtlYMD, ..." in the table's order, for SQL built from the schema.
const std::string& custMstColumnList();
// "M1KaiBan TEXT, ..., M1SakEka INTEGER, ..." for the work tables made from
// the customer master (the master itself keeps its own definition).
const std::string& custMstColumnDefinitions();

// Every text "" and every number 0.
void clearCustMstRec(CustMstRec& rec);

// Loads rows of one statement into the record; the column positions are looked
// up once. Throws ExtractError when the statement lacks a customer column or a
// number column holds a value that is no whole number of the field's size.
class CustMstLoader {
public:
    explicit CustMstLoader(const db::Statement& statement);
    // Clears the record, then copies every column that is not Null.
    void load(const db::Statement& row, CustMstRec& rec) const;

private:
    std::array<int, 46> index_{};
};

// Clear the record and load it from the current row of the statement.
void loadCustMstRec(const db::Statement& row, CustMstRec& rec);

// Looks the member number up in the customer master of `db` (exact comparison
// of the whole text). True and the record loaded when found; false and the
// record untouched when not.
bool findCustMstRec(db::Database& db, std::string_view memberNo, CustMstRec& rec);

} // namespace tmv::extraction
