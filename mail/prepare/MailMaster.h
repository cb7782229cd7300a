// The mail master M6_メールマスタ: one row per prepared mail (number, planned
// send date, subject, body-file path, planned count, over-plan rule and the
// last-send data the senders write back). Every program that shows, prints,
// lists or sends a mail reads its row through these routines; the mail
// preparation program also stores rows with them.
//
// Values are bound as parameters; the SQL text holds only the schema's names.
// Reads are single SELECTs by primary key (FRMKEY); nothing here keeps a
// statement open between calls. Database failures arrive as db::DbError.
#pragma once

#include "platform/db/Database.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tmv::mail {

// The mail-number series of the number-allocation table.
inline constexpr std::string_view kMailNumberSeries = "00002";
// Over-plan rule: keep every customer found / pick the planned count at random.
inline constexpr std::string_view kOverflowKeepAll = "1";
inline constexpr std::string_view kOverflowRandom = "2";
// The subject shown for a number without a row.
inline constexpr std::string_view kUnregistered = "未登録";
// Declared widths (CP932 bytes) of the columns a screen fills.
inline constexpr int kSubjectWidth = 96;
inline constexpr int kBodyPathWidth = 196;

// One row of M6_メールマスタ. Texts are kept exactly as stored (not trimmed).
struct MailMstRec {
    std::string EmlBan;      // mail number, five digits
    std::string KihYot;      // planned send date YYYYMMDD, "" when none
    std::string KihMem;      // subject
    std::string HbnFnm;      // full path of the body file when it was last written
    std::int32_t TyuYts = 0; // planned count
    std::string TyuOvf;      // "1" keep all, "2" random pick of the planned count
    std::string PrnYMD;      // last send date
    std::string PrnHMS;      // last send time
    std::int32_t PrnKaz = 0; // mails sent by the last run

    bool operator==(const MailMstRec&) const = default;
};

// The mail number as the table keys it: the whole number in five digits
// ("12" gives "00012"; a text that is no number gives "00000").
std::string formatMailNo(std::int64_t number);

// Empties `rec`, then copies every non-Null column of the statement's current
// row (a SELECT of M6_メールマスタ's columns) into it. Numbers outside 32 bits
// are clamped.
void SP_LoadMailMstRec(const db::Statement& row, MailMstRec& rec);

// Reads the row of the number (compared as stored text) into `rec`; false,
// and `rec` emptied, when there is none.
bool findMailMstRec(db::Database& master, std::string_view mailNo, MailMstRec& rec);

enum class StoreMode { Add, Edit };
// Writes all nine columns of `rec` as they are (no trimming): Add inserts a
// new row (a row of that number already there is a DbError), Edit rewrites the
// row of rec.EmlBan and answers false when there is none. A value wider than
// its column is a DbError; nothing is written then.
bool SP_StoreMailMstRec(db::Database& master, const MailMstRec& rec, StoreMode mode);

// The subject of a mail, read only: status "OK" and M6KihMem without leading
// and trailing half-width blanks (Null gives ""), or status "NG" and "未登録"
// when the number (compared as stored, so pass five digits) has no row.
void SP_GetMailSubject(db::Database& master, std::string_view mailNo, std::string& status,
                       std::string& subject);
// The same on the program's master database (foundation::MasterDb()).
void SP_GetMailSubject(std::string_view mailNo, std::string& status, std::string& subject);

// Removes the row of the number (its files stay); answers the rows removed.
std::int64_t deleteMailMstRec(db::Database& master, std::string_view mailNo);

// The rows of MC_お客様メール履歴 for the number (0 when none).
std::int32_t SP_CountMailHistory(db::Database& master, std::string_view mailNo);

} // namespace tmv::mail
