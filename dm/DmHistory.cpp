/*
 * Reads history rows into records by column name, tests whether a row counts as printed, and
 * counts the rows of one DM number.
 */
#include "dm/DmHistory.h"

#include "foundation/TextUtil.h"

#include <stdexcept>

namespace tmv::dm {
namespace {

void copyText(const db::Statement& row, std::string_view name, std::string& field) {
    const int index = row.columnIndex(name);
    if (index < 0)
        throw std::runtime_error("列 " + std::string(name) + " がありません。");
    // A Null leaves the field as it was, which is empty here because the caller passes a fresh
    // record.
    if (!row.isNull(index))
        field = row.text(index);
}

} // namespace

void SP_LoadDmHistRec(const db::Statement& row, DmHistRec& rec) {
    // Filling a local record first means a missing column throws before rec is touched, so the
    // caller keeps its old values.
    DmHistRec loaded;
    copyText(row, "MBDmmBan", loaded.MBDmmBan);
    copyText(row, "MBKaiBan", loaded.MBKaiBan);
    copyText(row, "MBPrnYMD", loaded.MBPrnYMD);
    copyText(row, "MBPrnHMS", loaded.MBPrnHMS);
    rec = std::move(loaded);
}

bool dmHistPrinted(std::string_view prnYmd) {
    return !foundation::SP_TrimBlanks(prnYmd).empty();
}

std::int64_t SP_CountDmHistory(db::Database& master, std::string_view dmNo) {
    const auto count = master.scalar("SELECT COUNT(*) FROM " + db::quoteIdentifier(kDmHistTable) +
                                         " WHERE MBDmmBan = ?",
                                     {std::string(dmNo)});
    if (count && std::holds_alternative<std::int64_t>(*count))
        return std::get<std::int64_t>(*count);
    return 0;
}

} // namespace tmv::dm
