/*
 * Writes, changes and deletes one customer row together with its history rows and the record of
 * the highest number used. Nearly all the SQL and comparisons are driven by the list from
 * custMstColumns(), whose entries pair a column name with a pointer to the record member. Adding,
 * changing and deleting share one pattern: open a transaction, read the row as it is now, refuse
 * with a message if it does not fit, otherwise write and commit. A refusal returns before the
 * first write. Callers pass the record as it was loaded, since that snapshot is what a concurrent
 * change is detected against.
 */
#include "customers/CustStore.h"

#include "extraction/MasterSchema.h"
#include "foundation/TextUtil.h"

#include <algorithm>
#include <type_traits>
#include <variant>
#include <vector>

namespace tmv::customers {
namespace {

using extraction::CustMstRec;

std::string table(std::string_view name) {
    return db::quoteIdentifier(name);
}

// The quoted name is built on the first call and kept for the life of the program, so callers can
// hold the reference.
const std::string& customerTable() {
    static const std::string name = table(extraction::kCustomerMasterTable);
    return name;
}

// The value of one column of the record, for binding.
db::Value fieldValue(const CustMstRec& rec, const extraction::CustMstColumn& column) {
    return std::visit(
        [&](auto member) -> db::Value {
            using Field = std::remove_cvref_t<decltype(rec.*member)>;
            // Text members stay text; members of every other type are widened to a 64-bit integer,
            // so the database value has just two possible kinds here.
            if constexpr (std::is_same_v<Field, std::string>)
                return rec.*member;
            else
                return static_cast<std::int64_t>(rec.*member);
        },
        column.field);
}

bool sameField(const CustMstRec& a, const CustMstRec& b, const extraction::CustMstColumn& column) {
    return std::visit([&](auto member) { return a.*member == b.*member; }, column.field);
}

// Writes one question mark per entry of custMstColumns(), so three columns would give "?, ?, ?".
// CustRowInsert::insert walks the same list to bind, which keeps marks and values equal in number.
std::string insertSql() {
    std::string marks;
    for (std::size_t i = 0; i < extraction::custMstColumns().size(); ++i)
        marks += i == 0 ? "?" : ", ?";
    return "INSERT INTO " + customerTable() + " (" + extraction::custMstColumnList() + ") VALUES (" + marks + ")";
}

// UPDATE of the given columns (never the key) of the row of one member number.
std::int64_t updateColumns(db::Database& master, const CustMstRec& rec,
                           const std::vector<const extraction::CustMstColumn*>& columns) {
    // Without columns the statement would read "SET  WHERE", which is not valid SQL, so nothing is
    // sent and 0 rows are reported.
    if (columns.empty())
        return 0;
    std::string sql = "UPDATE " + customerTable() + " SET ";
    std::vector<db::Value> values;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        sql += (i == 0 ? "" : ", ") + std::string(columns[i]->name) + " = ?";
        values.push_back(fieldValue(rec, *columns[i]));
    }
    // The key's mark is the last in the text, so its value must be appended after the column
    // values. Two columns give "SET a = ?, b = ? WHERE M1KaiBan = ?" with three values.
    sql += " WHERE M1KaiBan = ?";
    values.emplace_back(rec.M1KaiBan);
    return master.execute(sql, values);
}

std::string alreadyExistsText(std::string_view memberNo) {
    return "会員番号 " + std::string(memberNo) +
           " のお客様は、すでに登録されています。\n（他のパソコンで登録された可能性があります）\n"
           "上書きしないよう、登録を中止しました。";
}

// Columns that other programs keep up to date on their own (send counts and
// dates, visit data, the update stamp, the mail notice after a bounce): a
// difference there alone does not make the row another one.
bool keptByOthers(std::string_view column) {
    return column.starts_with("M1Sak") || column.starts_with("M1Ct2") || column == "M1EmaOsr";
}

// The screen labels of the fields in which the row as it is now differs from
// the loaded one: every field outside keptByOthers, and those inside it that
// `rec` changes too (nullptr: none). The key is never compared.
std::vector<std::string> changedMeanwhile(const CustMstRec& now, const CustMstRec& loaded,
                                          const CustMstRec* rec) {
    const db::TableDef& def = extraction::masterTable(extraction::kCustomerMasterTable);
    std::vector<std::string> labels;
    for (const auto& column : extraction::custMstColumns()) {
        // A column that still holds the loaded value is no conflict, even when the user has
        // changed it.
        if (column.name == "M1KaiBan" || sameField(now, loaded, column))
            continue;
        // Take a send count loaded as 3 that is now 4. If `rec` still holds 3, the difference is
        // passed over; if `rec` holds 5, both sides changed it and it is reported. With a null
        // `rec` these columns are always passed over.
        if (keptByOthers(column.name) && !(rec && !sameField(*rec, loaded, column)))
            continue;
        const db::Column* described = def.column(column.name);
        // The column name stands in when the schema has no description of the column or an empty
        // label, so a difference never goes unnamed.
        labels.push_back(described && !described->label.empty() ? described->label
                                                                : std::string(column.name));
    }
    return labels;
}

// `stopped` is the caller's sentence saying which action was given up; the labels are joined with
// "、" ahead of it.
std::string changedMeanwhileText(std::string_view memberNo, const std::vector<std::string>& labels,
                                 std::string_view stopped) {
    std::string list;
    for (const auto& label : labels)
        list += (list.empty() ? "" : "、") + label;
    return "会員番号 " + std::string(memberNo) +
           " のお客様は、この画面で開いた後に他のパソコンで変更されています。\n変更された項目：" + list +
           "\n" + std::string(stopped) + "入力した内容は画面に残っています。";
}

std::string noLongerExistsText(std::string_view memberNo) {
    return "会員番号 " + std::string(memberNo) +
           " のお客様は、すでに削除されています。\n（他のパソコンで削除された可能性があります）\n"
           "再登録しないよう、修正を中止しました。";
}

} // namespace

std::string modeWord(CustEditMode mode) {
    switch (mode) {
    case CustEditMode::Add:
        return "追加";
    case CustEditMode::Modify:
        return "修正";
    case CustEditMode::Delete:
        return "削除";
    }
    // Reached only by a value outside the three enumerators.
    return {};
}

std::int64_t SP_StoreCustMstRec(db::Database& master, const CustMstRec& rec, StoreKind kind) {
    if (kind == StoreKind::Insert) {
        CustRowInsert(master).insert(rec);
        return master.changes();
    }
    // The key is left out of the SET list because updateColumns uses it to find the row.
    std::vector<const extraction::CustMstColumn*> all;
    for (const auto& column : extraction::custMstColumns())
        if (column.name != "M1KaiBan")
            all.push_back(&column);
    return updateColumns(master, rec, all);
}

CustRowInsert::CustRowInsert(db::Database& master) : statement_(master.prepare(insertSql())) {}

// The index starts at 1, as SQL parameters are numbered, and each column advances it exactly once
// whichever branch binds it. A skipped or doubled step would shift all later values into the wrong
// columns.
void CustRowInsert::insert(const CustMstRec& rec) {
    int i = 1;
    for (const auto& column : extraction::custMstColumns())
        std::visit(
            [&](auto member) {
                using Field = std::remove_cvref_t<decltype(rec.*member)>;
                if constexpr (std::is_same_v<Field, std::string>)
                    statement_.bindView(i++, rec.*member); // read by the step below only
                else
                    statement_.bind(i++, static_cast<std::int64_t>(rec.*member));
            },
            column.field);
    statement_.run(); // a failed step resets the statement itself
    // Returns the statement to its start so that the next record can be bound and run.
    statement_.reset();
}

std::string storeFailureText(const std::exception& error) {
    // Only a DbError can tell a refused field or a busy database apart; any other exception falls
    // through to the general text with its own message.
    if (const auto* dbError = dynamic_cast<const db::DbError*>(&error)) {
        if (dbError->fieldRefused())
            return dbError->what(); // names the field by its label
        if (dbError->busy())
            return "データベースが他で使用中のため、書き込めませんでした。\nしばらくしてから、もう一度実行し"
                   "てください。";
    }
    return std::string("データベースに書き込めませんでした。\n") + error.what();
}

bool CustStore::exists(std::string_view memberNo) {
    return master_.scalar("SELECT 1 FROM " + customerTable() + " WHERE M1KaiBan = ?", {std::string(memberNo)})
        .has_value();
}

bool CustStore::load(std::string_view memberNo, CustMstRec& rec) {
    return extraction::findCustMstRec(master_, memberNo, rec);
}

StoreResult CustStore::add(const CustMstRec& rec) {
    try {
        db::Transaction transaction(master_);
        // The check runs inside the same transaction as the insert, so its answer belongs to the
        // state being written to. Returning here leaves the transaction uncommitted.
        if (exists(rec.M1KaiBan))
            return {StoreOutcome::AlreadyExists, alreadyExistsText(rec.M1KaiBan)};
        SP_StoreCustMstRec(master_, rec, StoreKind::Insert);
        // Raised before the commit, so the new row and the recorded highest number take effect
        // together or not at all.
        raiseMemberNoHighWater(master_, rec.M1KaiBan);
        transaction.commit();
    } catch (const std::exception& e) {
        return {StoreOutcome::Failed, storeFailureText(e)};
    }
    return {};
}

StoreResult CustStore::modify(const CustMstRec& rec, const CustMstRec& loaded) {
    try {
        return modifyOrThrow(rec, loaded);
    } catch (const std::exception& e) {
        return {StoreOutcome::Failed, storeFailureText(e)};
    }
}

StoreResult CustStore::modifyOrThrow(const CustMstRec& rec, const CustMstRec& loaded) {
    db::Transaction transaction(master_);
    CustMstRec now;
    // A record whose number differs from the loaded one is refused without a read. Otherwise load
    // fills `now` for the comparison below.
    if (rec.M1KaiBan != loaded.M1KaiBan || !load(rec.M1KaiBan, now))
        return {StoreOutcome::NoLongerExists, noLongerExistsText(rec.M1KaiBan)};
    if (const auto labels = changedMeanwhile(now, loaded, &rec); !labels.empty())
        return {StoreOutcome::ChangedMeanwhile,
                changedMeanwhileText(rec.M1KaiBan, labels, "上書きしないよう、修正を中止しました。")};
    // Collects only what the user changed against the loaded row: if just one field differs, the
    // UPDATE sets just that column. If none differs, nothing is written and the result is still
    // Done.
    std::vector<const extraction::CustMstColumn*> changed;
    for (const auto& column : extraction::custMstColumns())
        if (column.name != "M1KaiBan" && !sameField(rec, loaded, column))
            changed.push_back(&column);
    updateColumns(master_, rec, changed);
    transaction.commit();
    return {};
}

StoreResult CustStore::remove(const CustMstRec& loaded) {
    const std::string& number = loaded.M1KaiBan;
    try {
        db::Transaction transaction(master_);
        CustMstRec now;
        // A missing row is not an error here: the comparison is skipped and the deletes below
        // still clear the history left under the number.
        if (load(number, now)) {
            if (const auto labels = changedMeanwhile(now, loaded, nullptr); !labels.empty())
                return {
                    StoreOutcome::ChangedMeanwhile,
                    changedMeanwhileText(number, labels, "別のお客様を消さないよう、削除を中止しました。")};
        }
        // Once the row is gone the customer table no longer shows that the number was used, so it
        // is recorded in the same transaction. CustRowInsert does not record numbers itself, so a
        // row written through it alone may be recorded here for the first time.
        raiseMemberNoHighWater(master_, number);
        master_.execute("DELETE FROM " + customerTable() + " WHERE M1KaiBan = ?", {number});
        master_.execute("DELETE FROM " + table(extraction::kCustomerDmHistTable) + " WHERE MBKaiBan = ?",
                        {number});
        master_.execute("DELETE FROM " + table(extraction::kCustomerMailHistTable) + " WHERE MCKaiBan = ?",
                        {number});
        transaction.commit();
    } catch (const std::exception& e) {
        return {StoreOutcome::Failed,
                "お客様を削除できませんでした。何も削除されていません。\n" + storeFailureText(e)};
    }
    return {};
}

namespace {

// The series of M5_発番マスタ that hold the highest member numbers: "KB" for
// the seven digits, "KB" and two shop digits for the serial after them.
std::string highWaterKey(std::string_view shopDigits) {
    // An empty argument gives "KB", the series of whole numbers; "12" gives "KB12".
    return "KB" + std::string(shopDigits);
}

// True for an empty text, so the caller has to check the length as well.
bool allDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void raiseSeries(db::Database& master, const std::string& key, long long number) {
    const std::string alloc = db::quoteIdentifier(extraction::kNumberAllocTable);
    // One statement covers both cases: a new key is inserted, an existing one is updated only
    // upwards. With 1200345 stored, 1200100 fails the WHERE and changes nothing. A stored NULL
    // counts as 0, since a plain comparison with NULL would never let the update through.
    master.execute("INSERT INTO " + alloc +
                       " (M5HatKey, M5HatBan) VALUES (?1, ?2) ON CONFLICT (M5HatKey) DO "
                       "UPDATE SET M5HatBan = ?2 WHERE coalesce(M5HatBan, 0) < ?2",
                   {key, static_cast<std::int64_t>(number)});
}

} // namespace

long long memberNoHighWater(db::Database& master, std::string_view shopDigits) {
    if (!master.tableExists(extraction::kNumberAllocTable))
        return 0;
    const auto value = master.scalar(
        "SELECT M5HatBan FROM " + db::quoteIdentifier(extraction::kNumberAllocTable) + " WHERE M5HatKey = ?",
        {highWaterKey(shopDigits)});
    // A missing row, a NULL or a value that is not an integer all end in 0.
    if (value && std::holds_alternative<std::int64_t>(*value))
        return std::get<std::int64_t>(*value);
    return 0;
}

void raiseMemberNoHighWater(db::Database& master, std::string_view memberNo) {
    // Seven digits are required before the conversions below, so std::stoll cannot fail on the
    // text or overflow.
    if (memberNo.size() != 7 || !allDigits(memberNo) || !master.tableExists(extraction::kNumberAllocTable))
        return;
    // For 1200345 the series "KB" is raised to 1200345 and "KB12" to 345; leading zeros of the
    // serial are lost in the conversion.
    raiseSeries(master, highWaterKey(""), std::stoll(std::string(memberNo)));
    raiseSeries(master, highWaterKey(memberNo.substr(0, 2)), std::stoll(std::string(memberNo.substr(2))));
}

std::string CustStore::name(std::string_view memberNo, std::string& status) {
    auto statement =
        master_.prepare("SELECT M1KhNamZ FROM " + customerTable() + " WHERE M1KaiBan = ? LIMIT 1");
    statement.bind(1, memberNo);
    // The name and `status` are set together: no row gives "NG" and the fixed text, a row gives
    // "OK" and the trimmed name.
    if (!statement.step()) {
        status = "NG";
        return "未登録";
    }
    status = "OK";
    return foundation::SP_TrimBlanks(statement.text(0));
}

// The comparison includes the entered number, so its own row comes first and the neighbour second.
// With customers 1000001, 1000002 and 1000004, going back from 1000004 reads 1000004, then
// 1000002.
Neighbour CustStore::neighbour(std::string_view memberNo, bool before) {
    auto statement = master_.prepare(before ? "SELECT M1KaiBan FROM " + customerTable() +
                                                  " WHERE M1KaiBan <= ? ORDER BY M1KaiBan DESC LIMIT 2"
                                            : "SELECT M1KaiBan FROM " + customerTable() +
                                                  " WHERE M1KaiBan >= ? ORDER BY M1KaiBan ASC LIMIT 2");
    statement.bind(1, memberNo);
    if (!statement.step())
        return {NeighbourOutcome::NoRows, {}};
    // The first row is stepped over unread. Having only that one means the entered customer is the
    // last on this side.
    if (!statement.step())
        return {NeighbourOutcome::NoNeighbour, {}};
    return {NeighbourOutcome::Found, statement.text(0)};
}

Neighbour CustStore::previous(std::string_view memberNo) {
    return neighbour(memberNo, true);
}
Neighbour CustStore::next(std::string_view memberNo) {
    return neighbour(memberNo, false);
}

} // namespace tmv::customers
