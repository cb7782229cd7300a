/*
 * Feeds a paged pick list with shop rows and hands the chosen shop number back to the caller.
 * SP_ShopListOpen builds a window for one request; run turns the request's mode into a start
 * number and lets showPaged trigger the query. The query copies the matching rows into rows_, and
 * lineOfRow and keyOfRow then index into that copy, so the rows and the count given to startPages
 * must change together.
 */
#include "settings/ShopList.h"

#include "foundation/TextUtil.h"
#include "settings/MaintWidgets.h"
#include "settings/ShopMaster.h"

#include <QLayout>

namespace tmv::settings {
namespace {

using maint::q;

} // namespace

std::string shopListCaption(int mode, std::string_view start) {
    std::string caption = std::string(extraction::kPickCaption) + "  ";
    if (mode == kShopListFromTop)
        caption += "先頭から　";
    else if (mode == kShopListFromStart)
        caption += "店番(" + std::string(start) + ")以降　";
    return caption;
}

std::string shopListLine(long lineNumber, std::string_view shopNo, std::string_view name) {
    return foundation::SP_FormatRight(static_cast<std::int64_t>(lineNumber), "0000") + ": " +
           std::string(shopNo) + "  " + std::string(name) + "  ";
}

std::string ShopListCore::query(db::Database& db, std::string_view start) {
    // An empty start becomes 12 blanks, which every shop number sorts after.
    const std::string from = start.empty() ? std::string(12, ' ') : std::string(start);
    auto statement = db.prepare("SELECT M3ShpCod, M3ShpNam FROM " + db::quoteIdentifier(kShopTable) +
                                " WHERE M3ShpCod >= ? ORDER BY M3ShpCod");
    statement.bind(1, from);
    std::vector<Row> rows;
    while (statement.step())
        rows.push_back({statement.text(0), statement.text(1)});
    // Replaced only after the last row has been read, so an error while reading leaves the earlier
    // rows and their paging as they were.
    rows_ = std::move(rows);
    startPages(rows_.size());
    return rows_.empty() ? "NG" : "OK";
}

std::string ShopListCore::lineOfRow(std::size_t index) const {
    return shopListLine(static_cast<long>(index) + 1, rows_[index].number, rows_[index].name);
}

// ---- window ------------------------------------------------------------------------------------

FRM_TBLBRSM3::FRM_TBLBRSM3(QWidget* parent)
    : extraction::PagedListWindow(QStringLiteral("FRM_TBLBRSM3"), core_, parent) {
    // Room for "0000: 0000  " and a name of 40 bytes.
    setListLook(12, extraction::kPickPageLines, 60);
    setHeader({QStringLiteral("SEQ")}, {0});
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void FRM_TBLBRSM3::run(ShopPickReq& req, db::Database& db) {
    setWindowTitle(q(shopListCaption(req.mode, req.start)));
    // Mode 1 drops a number left in the request; any other mode passes it on.
    const std::string start = req.mode == kShopListFromTop ? std::string() : req.start;
    std::string picked;
    req.result = showPaged([&] { return core_.query(db, start) == "OK"; }, picked);
    if (req.result == extraction::kPickChosen)
        req.chosen = picked;
}

void SP_ShopListOpen(ShopPickReq& req, db::Database& db) {
    FRM_TBLBRSM3 form;
    form.run(req, db);
}

} // namespace tmv::settings
