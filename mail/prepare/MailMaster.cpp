/*
 * Maps rows of the mail master to MailMstRec and back through parameterised SQL. Loading goes by
 * column name and starts from an empty record, so Null or absent columns end as "" or 0, while
 * storing relies on the fixed order of the column list. The subject lookup, the delete and the
 * history count work on the mail number alone and need no record. Mail numbers are compared as
 * text, so callers pass the zero-padded form that formatMailNo makes.
 */
#include "mail/prepare/MailMaster.h"

#include "extraction/MasterSchema.h"
#include "foundation/Databases.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace tmv::mail {
namespace {

const std::string& table() {
    static const std::string name = db::quoteIdentifier(extraction::kMailMasterTable);
    return name;
}

// Shared by the SELECT and the INSERT. A change of order or number here must be matched by the
// placeholders and values in SP_StoreMailMstRec; SP_LoadMailMstRec looks columns up by name and
// does not depend on the order.
constexpr const char* kColumns =
    "M6EmlBan, M6KihYot, M6KihMem, M6HbnFnm, M6TyuYts, M6TyuOvf, M6PrnYMD, M6PrnHMS, M6PrnKaz";

std::int32_t clamp32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// A column the SELECT did not name has a negative index and counts as empty, just like Null.
std::string textOf(const db::Statement& row, const char* column) {
    const int i = row.columnIndex(column);
    return i < 0 || row.isNull(i) ? std::string() : row.text(i);
}

std::int32_t numberOf(const db::Statement& row, const char* column) {
    const int i = row.columnIndex(column);
    return i < 0 || row.isNull(i) ? 0 : clamp32(row.int64(i));
}

// Strips U+0020 only; full-width blanks stay. Once a non-blank is found, the search from the end
// must find one too, so the length cannot wrap.
std::string trimHalfBlanks(std::string s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

} // namespace

std::string formatMailNo(std::int64_t number) {
    if (number < 0)
        number = 0;
    char buffer[24];
    // The width pads but never cuts: 12 gives "00012", 123456 stays "123456". The longest 64-bit
    // number fits the buffer with its end mark.
    std::snprintf(buffer, sizeof buffer, "%05lld", static_cast<long long>(number));
    return buffer;
}

void SP_LoadMailMstRec(const db::Statement& row, MailMstRec& rec) {
    rec = MailMstRec{};
    rec.EmlBan = textOf(row, "M6EmlBan");
    rec.KihYot = textOf(row, "M6KihYot");
    rec.KihMem = textOf(row, "M6KihMem");
    rec.HbnFnm = textOf(row, "M6HbnFnm");
    rec.TyuYts = numberOf(row, "M6TyuYts");
    rec.TyuOvf = textOf(row, "M6TyuOvf");
    rec.PrnYMD = textOf(row, "M6PrnYMD");
    rec.PrnHMS = textOf(row, "M6PrnHMS");
    rec.PrnKaz = numberOf(row, "M6PrnKaz");
}

bool findMailMstRec(db::Database& master, std::string_view mailNo, MailMstRec& rec) {
    auto statement =
        master.prepare(std::string("SELECT ") + kColumns + " FROM " + table() + " WHERE M6EmlBan = ?");
    statement.bind(1, mailNo);
    if (!statement.step()) {
        rec = MailMstRec{};
        return false;
    }
    SP_LoadMailMstRec(statement, rec);
    return true;
}

bool SP_StoreMailMstRec(db::Database& master, const MailMstRec& rec, StoreMode mode) {
    if (mode == StoreMode::Add) {
        master.execute("INSERT INTO " + table() + " (" + kColumns + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       {rec.EmlBan, rec.KihYot, rec.KihMem, rec.HbnFnm, std::int64_t{rec.TyuYts}, rec.TyuOvf,
                        rec.PrnYMD, rec.PrnHMS, std::int64_t{rec.PrnKaz}});
        return true;
    }
    // The number is bound last, for the WHERE clause; it is the key and is not itself rewritten.
    const auto changed =
        master.execute("UPDATE " + table() +
                           " SET M6KihYot = ?, M6KihMem = ?, M6HbnFnm = ?, M6TyuYts = ?, M6TyuOvf = ?, "
                           "M6PrnYMD = ?, M6PrnHMS = ?, M6PrnKaz = ? WHERE M6EmlBan = ?",
                       {rec.KihYot, rec.KihMem, rec.HbnFnm, std::int64_t{rec.TyuYts}, rec.TyuOvf, rec.PrnYMD,
                        rec.PrnHMS, std::int64_t{rec.PrnKaz}, rec.EmlBan});
    return changed > 0;
}

void SP_GetMailSubject(db::Database& master, std::string_view mailNo, std::string& status,
                       std::string& subject) {
    auto statement = master.prepare("SELECT M6KihMem FROM " + table() + " WHERE M6EmlBan = ?");
    statement.bind(1, mailNo);
    if (!statement.step()) {
        status = "NG";
        subject = std::string(kUnregistered);
        return;
    }
    status = "OK";
    subject = statement.isNull(0) ? std::string() : trimHalfBlanks(statement.text(0));
}

void SP_GetMailSubject(std::string_view mailNo, std::string& status, std::string& subject) {
    SP_GetMailSubject(foundation::MasterDb(), mailNo, status, subject);
}

std::int64_t deleteMailMstRec(db::Database& master, std::string_view mailNo) {
    return master.execute("DELETE FROM " + table() + " WHERE M6EmlBan = ?", {std::string(mailNo)});
}

std::int32_t SP_CountMailHistory(db::Database& master, std::string_view mailNo) {
    auto count =
        master.scalar("SELECT COUNT(*) FROM " + db::quoteIdentifier(extraction::kCustomerMailHistTable) +
                          " WHERE MCEmlBan = ?",
                      {std::string(mailNo)});
    // No value, or one that is not an integer, counts as 0.
    return count && std::holds_alternative<std::int64_t>(*count) ? clamp32(std::get<std::int64_t>(*count))
                                                                 : 0;
}

} // namespace tmv::mail
