/*
 * Reads, writes and deletes rows of the shop table, and interprets the mail columns for the
 * senders. shopColumns and kFields run in parallel: the same position names a column and the field
 * that holds it, and loading and storing both depend on that match. findShop and listShops extend
 * the shared SELECT and pass their rows to loadShopMstRec. Shop numbers reach the queries as bound
 * values.
 */
#include "settings/ShopMaster.h"

#include "extraction/ExtractUtil.h"
#include "foundation/TextUtil.h"

#include <cmath>

namespace tmv::settings {
namespace {

using Field = std::string ShopMstRec::*;

// Fields in table order, beside shopColumns().
constexpr std::array<Field, 16> kFields = {
    &ShopMstRec::M3ShpCod, &ShopMstRec::M3ShpNam, &ShopMstRec::M3ShpZip,   &ShopMstRec::M3ShpAd1,
    &ShopMstRec::M3ShpAd2, &ShopMstRec::M3ShpAd3, &ShopMstRec::M3ShpDw1,   &ShopMstRec::M3ShpDw2,
    &ShopMstRec::M3ShpMem, &ShopMstRec::M3EmaSMP, &ShopMstRec::M3EmaPOP,   &ShopMstRec::M3EmaAdr,
    &ShopMstRec::M3EmaPsw, &ShopMstRec::M3EmaSym, &ShopMstRec::M3SMTP2008, &ShopMstRec::M3PORT2008,
};

// Serves both the SELECT and the INSERT, so the two name the columns in the same order.
std::string joinedColumns() {
    std::string out;
    for (std::string_view column : shopColumns()) {
        if (!out.empty())
            out += ", ";
        out += column;
    }
    return out;
}

} // namespace

const std::array<std::string_view, 16>& shopColumns() {
    static constexpr std::array<std::string_view, 16> kColumns = {
        "M3ShpCod", "M3ShpNam", "M3ShpZip", "M3ShpAd1", "M3ShpAd2", "M3ShpAd3", "M3ShpDw1",   "M3ShpDw2",
        "M3ShpMem", "M3EmaSMP", "M3EmaPOP", "M3EmaAdr", "M3EmaPsw", "M3EmaSym", "M3SMTP2008", "M3PORT2008",
    };
    return kColumns;
}

const std::string& shopSelectSql() {
    // Built on the first call and kept until the program ends; callers share this one text and
    // append to a copy.
    static const std::string sql = "SELECT " + joinedColumns() + " FROM " + db::quoteIdentifier(kShopTable);
    return sql;
}

void loadShopMstRec(const db::Statement& row, ShopMstRec& rec) {
    // Filled apart from rec, so a missing column throws before rec is touched and the caller keeps
    // its old record.
    ShopMstRec loaded;
    const auto& columns = shopColumns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const int index = row.columnIndex(columns[i]);
        if (index < 0)
            throw db::DbError(std::string(kShopTable) + " に列 " + std::string(columns[i]) +
                              " がありません。");
        if (!row.isNull(index))
            loaded.*kFields[i] = row.text(index);
    }
    rec = std::move(loaded);
}

std::optional<ShopMstRec> findShop(db::Database& db, std::string_view shopNo) {
    auto statement = db.prepare(shopSelectSql() + " WHERE M3ShpCod = ?");
    statement.bind(1, shopNo);
    if (!statement.step())
        return std::nullopt;
    ShopMstRec rec;
    loadShopMstRec(statement, rec);
    return rec;
}

std::vector<ShopMstRec> listShops(db::Database& db, std::string_view from, std::string_view to) {
    std::string sql = shopSelectSql() + " WHERE M3ShpCod >= ?";
    if (!to.empty())
        sql += " AND M3ShpCod <= ?";
    sql += " ORDER BY M3ShpCod";
    auto statement = db.prepare(sql);
    statement.bind(1, from);
    // The second mark is in the query only under this same test, so the two conditions must stay
    // alike.
    if (!to.empty())
        statement.bind(2, to);
    std::vector<ShopMstRec> shops;
    while (statement.step()) {
        ShopMstRec rec;
        loadShopMstRec(statement, rec);
        shops.push_back(std::move(rec));
    }
    return shops;
}

ShopName shopNameLookup(db::Database& db, std::string_view shopNo) {
    auto statement =
        db.prepare("SELECT M3ShpNam FROM " + db::quoteIdentifier(kShopTable) + " WHERE M3ShpCod = ?");
    statement.bind(1, shopNo);
    if (!statement.step())
        return ShopName{false, std::string(kShopNotRegistered)};
    return ShopName{true, extraction::util::trimHalfBlanks(statement.text(0))};
}

// Inserts or, when the key exists, updates in one statement. Sixteen columns give sixteen marks
// but fifteen updates, because the key itself is left out. ON CONFLICT needs a unique key or index
// on M3ShpCod. The values are taken in kFields order and must line up with the names.
void storeShopMstRec(db::Database& db, const ShopMstRec& rec) {
    const auto& columns = shopColumns();
    std::string names = joinedColumns();
    std::string marks;
    std::string updates;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        marks += i ? ", ?" : "?";
        if (i == 0)
            continue; // the key
        if (!updates.empty())
            updates += ", ";
        updates += std::string(columns[i]) + " = excluded." + std::string(columns[i]);
    }
    std::vector<db::Value> values;
    values.reserve(kFields.size());
    for (Field field : kFields)
        values.emplace_back(rec.*field);
    db.execute("INSERT INTO " + db::quoteIdentifier(kShopTable) + " (" + names + ") VALUES (" + marks +
                   ") ON CONFLICT (M3ShpCod) DO UPDATE SET " + updates,
               values);
}

// The count of affected rows tells whether the shop existed.
bool deleteShop(db::Database& db, std::string_view shopNo) {
    return db.execute("DELETE FROM " + db::quoteIdentifier(kShopTable) + " WHERE M3ShpCod = ?",
                      {std::string(shopNo)}) > 0;
}

// Compares the stored text exactly, so "1 " with a trailing blank gives None.
SmtpAuth smtpAuth(const ShopMstRec& rec) {
    if (rec.M3SMTP2008 == "1")
        return SmtpAuth::Login;
    if (rec.M3SMTP2008 == "2")
        return SmtpAuth::LoginSsl;
    return SmtpAuth::None;
}

int smtpPort(const ShopMstRec& rec) {
    // Cut before the range test: 587.9 gives 587, 65535.5 still passes as 65535, and 0.5 becomes 0
    // and so gives port 25.
    const double value = std::trunc(foundation::numericValue(rec.M3PORT2008));
    if (value < 1 || value > 65535)
        return kDefaultSmtpPort;
    return static_cast<int>(value);
}

} // namespace tmv::settings
