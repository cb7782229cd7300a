/*
 * Reads and saves DM master rows, hands out numbers from the series table, and looks up numbers
 * with their memos. The record loaders fill a fresh record column by column and hand it over only
 * when all columns were read. Number lookups share firstNumberMemo, so an unregistered number is
 * answered alike everywhere. Allocating a number touches only the series table; the DM row comes
 * into being with storeDmMstRec.
 */
#include "extraction/DmMaster.h"

#include "extraction/ExtractError.h"
#include "extraction/ExtractUtil.h"

#include <limits>

namespace tmv::extraction {
namespace {

int columnIndex(const db::Statement& row, std::string_view name) {
    const int index = row.columnIndex(name);
    if (index < 0)
        throw ExtractError("列 " + std::string(name) + " がありません。");
    return index;
}

// Null leaves the field alone, which means empty because the loaders pass a fresh record. A
// missing column throws, unlike a Null.
void copyText(const db::Statement& row, std::string_view name, std::string& field) {
    const int index = columnIndex(row, name);
    if (!row.isNull(index))
        field = row.text(index);
}

void copyLong(const db::Statement& row, std::string_view name, std::int32_t& field) {
    const int index = columnIndex(row, name);
    if (row.isNull(index))
        return;
    const db::Value value = row.value(index);
    // Only a value stored as an integer is accepted; a real or a text of digits is refused, unlike
    // the customer number columns, which convert them.
    const auto* number = std::get_if<std::int64_t>(&value);
    if (!number || *number < std::numeric_limits<std::int32_t>::min() ||
        *number > std::numeric_limits<std::int32_t>::max())
        throw ExtractError("列 " + std::string(name) + " の値が正しくありません。");
    field = static_cast<std::int32_t>(*number);
}

// The number (column 0) and the trimmed memo (column 1) of the statement's
// first row; "未登録" when it has none.
NumberMemo firstNumberMemo(db::Statement& statement) {
    // Takes the first step itself, so the caller must have bound the parameters and not yet
    // stepped, and must select the number before the memo.
    NumberMemo result;
    if (!statement.step()) {
        result.memo = kNotRegistered;
        return result;
    }
    result.found = true;
    result.number = statement.text(0);
    result.memo = util::trimHalfBlanks(statement.text(1));
    return result;
}

// Sorting the text column gives number order only because the numbers have a fixed width: "00010"
// sorts above "00009", whereas "9" would sort above "10".
NumberMemo newest(db::Database& master, std::string_view table, std::string_view numberColumn,
                  std::string_view memoColumn) {
    auto statement = master.prepare("SELECT " + std::string(numberColumn) + ", " + std::string(memoColumn) +
                                    " FROM " + db::quoteIdentifier(table) + " ORDER BY " +
                                    std::string(numberColumn) + " DESC LIMIT 1");
    return firstNumberMemo(statement);
}

} // namespace

void loadDmMstRec(const db::Statement& row, DmMstRec& rec) {
    DmMstRec loaded;
    copyText(row, "M4DmmBan", loaded.M4DmmBan);
    copyText(row, "M4KihYot", loaded.M4KihYot);
    copyText(row, "M4KihMem", loaded.M4KihMem);
    copyLong(row, "M4TyuYts", loaded.M4TyuYts);
    copyText(row, "M4TyuOvf", loaded.M4TyuOvf);
    copyText(row, "M4PrnYMD", loaded.M4PrnYMD);
    copyText(row, "M4PrnHMS", loaded.M4PrnHMS);
    copyLong(row, "M4PrnKaz", loaded.M4PrnKaz);
    rec = std::move(loaded);
}

// Adding and replacing are one statement, so no other process can insert the number between a
// check and the write. It relies on M4DmmBan being unique in the table. An existing row is
// replaced without comparing its old content; detecting a change made elsewhere is up to the
// caller.
void storeDmMstRec(db::Database& master, const DmMstRec& rec) {
    master.execute("INSERT INTO " + db::quoteIdentifier(kDmMstTable) +
                       " (M4DmmBan, M4KihYot, M4KihMem, M4TyuYts, M4TyuOvf, M4PrnYMD, M4PrnHMS, M4PrnKaz)"
                       " VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (M4DmmBan) DO UPDATE SET"
                       " M4KihYot = excluded.M4KihYot, M4KihMem = excluded.M4KihMem,"
                       " M4TyuYts = excluded.M4TyuYts, M4TyuOvf = excluded.M4TyuOvf,"
                       " M4PrnYMD = excluded.M4PrnYMD, M4PrnHMS = excluded.M4PrnHMS,"
                       " M4PrnKaz = excluded.M4PrnKaz",
                   {rec.M4DmmBan, rec.M4KihYot, rec.M4KihMem, static_cast<std::int64_t>(rec.M4TyuYts),
                    rec.M4TyuOvf, rec.M4PrnYMD, rec.M4PrnHMS, static_cast<std::int64_t>(rec.M4PrnKaz)});
}

// The text for a save promises that saving again overwrites, so the caller has to let the second
// attempt through; the text for a deletion says that the screen now shows the current content.
std::string changedMeanwhileText(std::string_view what, const std::vector<std::string>& captions,
                                 bool deleting) {
    std::string list;
    for (const auto& caption : captions)
        list += (list.empty() ? "" : "、") + caption;
    return std::string(what) + " は、この画面で開いた後に他のパソコンで変更されています。\n変更された項目：" +
           list + "\n" +
           (deleting ? "削除を中止しました。画面は今の内容にしました。"
                     : "上書きしないよう、保存を中止しました。入力した内容は画面に残っています。\n"
                       "もう一度保存すると、この内容で上書きします。");
}

// The number is compared as text, so it must be given as stored: "00005", not "5".
NumberMemo getDmMemo(db::Database& master, std::string_view dmNo) {
    auto statement = master.prepare("SELECT M4DmmBan, M4KihMem FROM " + db::quoteIdentifier(kDmMstTable) +
                                    " WHERE M4DmmBan = ?");
    statement.bind(1, dmNo);
    return firstNumberMemo(statement);
}

std::int32_t allocHatBan(db::Database& master, std::string_view seriesKey) {
    const std::string table = db::quoteIdentifier(kHatBanTable);
    // Opened before the read, so that the number read is still the last one when the new one is
    // written.
    db::Transaction transaction(master);
    auto last =
        master.scalar("SELECT M5HatBan FROM " + table + " WHERE M5HatKey = ?", {std::string(seriesKey)});
    // A missing row and a row holding Null both count as 0 and give 1 as the first number. Any
    // other value that is not an integer is refused.
    std::int64_t old = 0;
    if (last && std::holds_alternative<std::int64_t>(*last))
        old = std::get<std::int64_t>(*last);
    else if (last && !std::holds_alternative<std::monostate>(*last))
        throw ExtractError("採番マスタの値が正しくありません。");
    // From 99998 the next number is 99999; the call after that throws before anything is written.
    // The limit also keeps the result within 32 bits.
    if (old >= kMaxHatBan)
        throw ExtractError("番号が上限（" + std::to_string(kMaxHatBan) +
                           "）に達したため、これ以上採番できません。");
    const std::int64_t next = old + 1;
    // Decided by whether a row exists, not by the old number, since a row holding Null or 0 needs
    // the update, not a second row.
    if (last)
        master.execute("UPDATE " + table + " SET M5HatBan = ? WHERE M5HatKey = ?",
                       {next, std::string(seriesKey)});
    else
        master.execute("INSERT INTO " + table + " (M5HatKey, M5HatBan) VALUES (?, ?)",
                       {std::string(seriesKey), next});
    // Committed before the number is handed out. The series is not wound back when the caller does
    // not use the number, so gaps can occur.
    transaction.commit();
    return static_cast<std::int32_t>(next);
}

// Reads the registered rows, not the series, so a number allocated but not yet stored does not
// appear here.
NumberMemo getNewestDmNo(db::Database& master) {
    return newest(master, kDmMstTable, "M4DmmBan", "M4KihMem");
}

NumberMemo getNewestMailNo(db::Database& master) {
    return newest(master, kMailMstTable, "M6EmlBan", "M6KihMem");
}

// All four columns are texts, so the only fault reported here as ExtractError is a missing column.
void loadMailHistRec(const db::Statement& row, MailHistRec& rec) {
    MailHistRec loaded;
    copyText(row, "MCEmlBan", loaded.MCEmlBan);
    copyText(row, "MCKaiBan", loaded.MCKaiBan);
    copyText(row, "MCPrnYMD", loaded.MCPrnYMD);
    copyText(row, "MCPrnHMS", loaded.MCPrnHMS);
    rec = std::move(loaded);
}

} // namespace tmv::extraction
