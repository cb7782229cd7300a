// The shop master M3_店番マスタ: one row per shop (four-digit shop number)
// with its name, address, telephones and memo, and the sender settings that
// every mail of the shop uses (SMTP server, port, authentication kind,
// account, password, sender address, signature).
//
// The shop-settings program is the only writer; the mail preparation and
// sending programs, the DM address printing and the shop-information print
// read shops through this module. Rows live in the master database; the work
// database reaches them through its ATTACH, so either handle works here.
//
// M3EmaPsw is a secret: callers show it as one "*" per character, and no
// message, log or exception text of this module ever contains it.
#pragma once

#include "platform/db/Database.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::settings {

inline constexpr std::string_view kShopTable = "M3_店番マスタ";
// Shown in place of the name of a shop number that is not registered.
inline constexpr std::string_view kShopNotRegistered = "未登録";
// Port the senders use when the row names none (empty or not a number).
inline constexpr int kDefaultSmtpPort = 25;

// One row of M3_店番マスタ: the sixteen columns in table order, as stored
// (no trimming: a column stored with trailing blanks keeps them, the callers
// trim what they show). A Null column reads as an empty text.
struct ShopMstRec {
    std::string M3ShpCod;   // shop number "0001".."9999"
    std::string M3ShpNam;   // name
    std::string M3ShpZip;   // postal code, 7 characters without hyphen
    std::string M3ShpAd1;   // address 1
    std::string M3ShpAd2;   // address 2
    std::string M3ShpAd3;   // address 3 or an addition to the name
    std::string M3ShpDw1;   // telephone 1
    std::string M3ShpDw2;   // telephone 2
    std::string M3ShpMem;   // memo
    std::string M3EmaSMP;   // SMTP server
    std::string M3EmaPOP;   // SMTP account (user name)
    std::string M3EmaAdr;   // sender address (From)
    std::string M3EmaPsw;   // SMTP password: secret
    std::string M3EmaSym;   // signature, lines separated by CR LF
    std::string M3SMTP2008; // authentication kind "0", "1", "2" (see smtpAuth)
    std::string M3PORT2008; // SMTP port as digits, may be empty

    bool operator==(const ShopMstRec&) const = default;
};

// The column names in table order, matching the fields of ShopMstRec.
const std::array<std::string_view, 16>& shopColumns();
// "SELECT <all columns> FROM M3_店番マスタ": callers append their WHERE and
// ORDER BY (with bound values only).
const std::string& shopSelectSql();

// Fills the record from the current row of a statement that selects every
// column of the table (any order, any extra columns). Every field is cleared
// first; Null columns stay empty. Throws db::DbError when a column is missing.
void loadShopMstRec(const db::Statement& row, ShopMstRec& rec);

// The row of one shop number (compared exactly, as stored), or nullopt.
// The number is a bound value: a quote in it finds nothing and changes no
// query.
std::optional<ShopMstRec> findShop(db::Database& db, std::string_view shopNo);

// Shops whose number is >= `from` (every shop for an empty `from`) and, when
// `to` is not empty, <= `to`, in shop-number order.
std::vector<ShopMstRec> listShops(db::Database& db, std::string_view from = {}, std::string_view to = {});

// Name look-up: found with the stored name (leading and trailing half-width
// blanks removed; Null gives "") or not found with "未登録".
struct ShopName {
    bool found = false;
    std::string name;
};
ShopName shopNameLookup(db::Database& db, std::string_view shopNo);

// Writes all sixteen fields as the row of rec.M3ShpCod: added when the number
// is new, every column replaced when it exists. Empty fields are stored as
// empty texts. Throws db::DbError (a text wider than its column is refused,
// naming the column, never the value).
void storeShopMstRec(db::Database& db, const ShopMstRec& rec);

// Deletes the row of the shop number; false when there was none. Nothing else
// (customers, mails, schedules naming the shop) is touched.
bool deleteShop(db::Database& db, std::string_view shopNo);

// ---------------------------------------------------------------------------
// What the senders make of the mail columns.

enum class SmtpAuth {
    None,     // "0", and any other value (an empty column included)
    Login,    // "1": SMTP authentication with account and password
    LoginSsl, // "2": the same over TLS
};
SmtpAuth smtpAuth(const ShopMstRec& rec);

// The port to connect to: the numeric value of M3PORT2008; 25 when that is 0
// (empty, not a number) or not a valid port number (above 65535, negative).
int smtpPort(const ShopMstRec& rec);

} // namespace tmv::settings
