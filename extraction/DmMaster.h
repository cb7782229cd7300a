// The DM master record, the number series of DM and mail numbers, the newest
// DM and mail numbers, and the customer mail history record. All of them work
// on the master database.
#pragma once

#include "platform/db/Database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::extraction {

inline constexpr std::string_view kDmMstTable = "M4_ＤＭマスタ";
inline constexpr std::string_view kHatBanTable = "M5_発番マスタ";
inline constexpr std::string_view kMailMstTable = "M6_メールマスタ";
inline constexpr std::string_view kMailHistTable = "MC_お客様メール履歴";

// Keys of the number series.
inline constexpr std::string_view kSeriesDm = "00001";
inline constexpr std::string_view kSeriesMail = "00002";
// Numbers are stored as five-digit texts, so a series ends here.
inline constexpr std::int32_t kMaxHatBan = 99999;
// Shown in place of the memo of a number that is not registered.
inline constexpr std::string_view kNotRegistered = "未登録";

struct DmMstRec {
    std::string M4DmmBan, M4KihYot, M4KihMem;
    std::int32_t M4TyuYts = 0;
    std::string M4TyuOvf, M4PrnYMD, M4PrnHMS;
    std::int32_t M4PrnKaz = 0;

    bool operator==(const DmMstRec&) const = default;
};

struct MailHistRec {
    std::string MCEmlBan, MCKaiBan, MCPrnYMD, MCPrnHMS;

    bool operator==(const MailHistRec&) const = default;
};

// A number with the memo shown beside it.
struct NumberMemo {
    bool found = false;
    std::string number; // as stored; empty when not found
    std::string memo;   // trimmed of blanks; "未登録" when not found
};

// Clears the record, then copies every column of the current row that is not
// Null. Throws ExtractError when a column is missing or a number column holds
// no whole number.
void loadDmMstRec(const db::Statement& row, DmMstRec& rec);
// Saves the record as the row of its DM number: the row is added when the
// number is new, else every column is replaced. Throws db::DbError (a text
// wider than its column is refused).
void storeDmMstRec(db::Database& master, const DmMstRec& rec);
// The message of a save or deletion of a DM or mail number refused because
// its row changed on another PC after the screen read it: `what` names the
// number ("ＤＭ番号 00005"), `captions` the fields that differ as the screen
// names them.
std::string changedMeanwhileText(std::string_view what, const std::vector<std::string>& captions,
                                 bool deleting);
// The memo of a DM number.
NumberMemo getDmMemo(db::Database& master, std::string_view dmNo);

// Hands out the next number of a series and answers it (1 for a series that
// has no row yet, which is then added). Read, increment and write happen in
// one immediate transaction, so processes that allocate at the same time never
// get the same number; a database that stays locked beyond the busy timeout
// raises db::DbError. Throws ExtractError when the series has reached 99999
// (nothing is changed).
std::int32_t allocHatBan(db::Database& master, std::string_view seriesKey);

// The highest DM (mail) number with its memo; not found on an empty table.
NumberMemo getNewestDmNo(db::Database& master);
NumberMemo getNewestMailNo(db::Database& master);

// Clears the record, then copies every column of the current row that is not
// Null.
void loadMailHistRec(const db::Statement& row, MailHistRec& rec);

} // namespace tmv::extraction
