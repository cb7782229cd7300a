/*
 * Lists the DM or mail numbers of a range on one sheet, with a totals row and a condition sheet.
 * SP_SendHistoryRun() counts the range for the progress display, then reads it row by row; each
 * master record is brought into a HistRow, so the code that writes the cells is shared by both
 * kinds. The running row number drives the row limit, the progress and the formulas of the totals
 * row. Leaving the loop early, by limit or cancel, still runs through the totals and the condition
 * sheet.
 */
#include "excel/lists/SendHistory.h"

#include "excel/lists/ListFormat.h"

#include "excel/framework/XlsCommon.h"
#include "extraction/DmMaster.h"
#include "foundation/Databases.h"
#include "foundation/Dates.h"
#include "foundation/ProgramUtil.h"
#include "foundation/TextUtil.h"
#include "mail/prepare/MailMaster.h"
#include "platform/ui/MessageBox.h"

namespace tmv::excel {

namespace {

// One master row, the same for both lists.
struct HistRow {
    // overRule is filled from the DM master alone; mail rows leave it empty and have no column for
    // it.
    std::string number, planned, memo, overRule, sent;
    std::int32_t plannedCount = 0, sentCount = 0;
};

// A date that parses becomes a real Excel date (a serial number with a date format), so it sorts
// and calculates as one. Anything else, such as a blank date, is written as text in the text
// style.
xlsx::Cell dateCell(const std::string& yyyymmdd, int dateStyle, int textStyle) {
    if (auto d = foundation::Ymd::parse(foundation::SP_TrimBlanks(yyyymmdd)))
        return xlsx::Cell::num(xlsx::dateSerial(d->year, d->month, d->day), dateStyle);
    return xlsx::Cell::str(foundation::SP_FmtDateSlash(yyyymmdd), textStyle);
}

} // namespace

const SendHistorySpec& sendHistorySpec(HistoryKind kind) {
    // The last two values are the column count and the tick step. The DM list has one column more,
    // for overRule, which moves its memo to column 10.
    static const SendHistorySpec dm{HistoryKind::Dm, "TMVYP17X", "TMVYP03", "ＤＭ発送履歴", "抽出条件:ＤＭ番号", 10, 10};
    static const SendHistorySpec mail{HistoryKind::Mail, "TMVYP27X", "TMVYP04", "メール送信履歴",
                                      "抽出条件:メール番号", 9, 1};
    return kind == HistoryKind::Dm ? dm : mail;
}

WorkResult SP_SendHistoryRun(GenContext& ctx, const SendHistorySpec& spec) {
    ctx.setTitle(spec.title);
    const std::string from = ctx.job.slot[job::RangeFrom];
    const std::string to = ctx.job.slot[job::RangeTo];
    const bool dm = spec.kind == HistoryKind::Dm;
    const std::string table = dm ? "M4_ＤＭマスタ" : "M6_メールマスタ";
    const std::string key = dm ? "M4DmmBan" : "M6EmlBan";
    const std::string planned = dm ? "M4KihYot" : "M6KihYot";
    auto& work = foundation::WorkDb();
    std::int32_t total = 0;
    {
        // The total serves the progress display alone. The block ends the counting statement
        // before the listing query is prepared.
        auto count = work.prepare("SELECT COUNT(*) FROM " + db::quoteIdentifier(table) + " WHERE " + key +
                                  " >= ? AND " + key + " <= ?");
        count.bind(1, from).bind(2, to);
        if (count.step()) total = static_cast<std::int32_t>(count.int64(0));
    }
    // Numbers planned for the same day follow each other in number order.
    auto query = work.prepare("SELECT * FROM " + db::quoteIdentifier(table) + " WHERE " + key + " >= ? AND " + key +
                              " <= ? ORDER BY " + planned + ", " + key);
    query.bind(1, from).bind(2, to);

    xlsx::Sheet sheet = ctx.book->addItemSheet(spec.title);
    xlsx::Book& book = ctx.book->book();
    // styles from the pattern's row-2 cells (its column formats), with the formats the values need
    std::vector<int> base(static_cast<std::size_t>(spec.columns) + 1);
    // Indexed by the column number from 1; element 0 stays unused, hence the extra element in the
    // vector.
    for (int c = 1; c <= spec.columns; ++c) base[static_cast<std::size_t>(c)] = sheet.styleAt(2, c);
    auto style = [&](int col, const std::string& format, const std::string& fill = {}) {
        return book.addStyle({format, 0, false, fill}, base[static_cast<std::size_t>(col)]);
    };

    std::int32_t row = 1; // the heading row
    std::int32_t item = 0;
    double sumPlanned = 0, sumSent = 0;
    std::vector<xlsx::Cell> cells(static_cast<std::size_t>(spec.columns));
    while (query.step()) {
        // Before item k is written, row equals k. Item 65,000 still passes and goes to sheet row
        // 65,001; item 65,001 stops the loop.
        if (row > kSendHistoryRowLimit) {
            ui::showMessage("65000 件を超えたためこれで中止します");
            break;
        }
        // At this point row - 1 items are finished, while the tick below reports the item about to
        // be written.
        if (ctx.cancelled(row - 1)) break;
        ctx.tick(row, total, spec.tickEvery);
        HistRow h;
        if (dm) {
            extraction::DmMstRec rec;
            extraction::loadDmMstRec(query, rec);
            h = {rec.M4DmmBan, rec.M4KihYot, rec.M4KihMem, rec.M4TyuOvf, rec.M4PrnYMD, rec.M4TyuYts, rec.M4PrnKaz};
        } else {
            mail::MailMstRec rec;
            mail::SP_LoadMailMstRec(query, rec);
            h = {rec.EmlBan, rec.KihYot, rec.KihMem, {}, rec.PrnYMD, rec.TyuYts, rec.PrnKaz};
        }
        ++row;
        ++item;
        // The cells vector is reused for each row, so all its columns must be assigned in every
        // pass; one left out would repeat the value of the row before.
        cells[0] = xlsx::Cell::str(foundation::SP_FormatRight(static_cast<std::int64_t>(item), "###0") + ":", style(1, "@"));
        cells[1] = xlsx::Cell::str(h.number, style(2, "@"));
        cells[2] = dateCell(h.planned, style(3, "yyyy/mm/dd"), style(3, "@"));
        cells[3] = xlsx::Cell::str(excel::SP_WeekdayName(h.planned), style(4, "@"));
        cells[4] = xlsx::Cell::num(h.plannedCount, style(5, "#,##0"));
        cells[5] = dateCell(h.sent, style(6, "yyyy/mm/dd"), style(6, "@"));
        cells[6] = xlsx::Cell::str(excel::SP_WeekdayName(h.sent), style(7, "@"));
        cells[7] = xlsx::Cell::num(h.sentCount, style(8, "#,##0"));
        if (dm) {
            // Any value other than "1", an empty one included, is shown as the second choice.
            cells[8] = xlsx::Cell::str(h.overRule == "1" ? "1:そのまま" : "2:予定数にあわす", style(9, "@"));
            cells[9] = xlsx::Cell::str(foundation::SP_TrimBlanks(h.memo), style(10, "@"));
        } else {
            cells[8] = xlsx::Cell::str(foundation::SP_TrimBlanks(h.memo), style(9, "@"));
        }
        // Summed along the way because the formula cells below store a result next to the formula.
        sumPlanned += h.plannedCount;
        sumSent += h.sentCount;
        sheet.appendRow(row, cells);
    }

    // totals row: formulas over the listed rows (=SUM(E2:E1) when none), filled
    ++row;
    // The last listed row: after three items row was 4 and is now 5, so the totals go to row 5 and
    // the formula reads SUM(E2:E4).
    const std::string last = std::to_string(row - 1);
    const std::string fill = "FFCCFFFF";
    std::vector<xlsx::Cell> totals(static_cast<std::size_t>(spec.columns));
    // Each column first gets an empty filled cell, so the colour runs unbroken across the row; the
    // heading and the two sums then replace three of them.
    for (int c = 1; c <= spec.columns; ++c) totals[static_cast<std::size_t>(c - 1)] = xlsx::Cell::empty(style(c, "", fill));
    totals[2] = xlsx::Cell::str("合計", style(3, "@", fill));
    totals[4] = xlsx::Cell::formula("SUM(E2:E" + last + ")", sumPlanned, style(5, "#,##0", fill));
    totals[7] = xlsx::Cell::formula("SUM(H2:H" + last + ")", sumSent, style(8, "#,##0", fill));
    sheet.appendRow(row, totals);

    // the condition sheet
    xlsx::Sheet cond = ctx.book->condSheet();
    cond.setCell(1, 3, xlsx::Cell::str(spec.title));
    cond.setCell(2, 3, xlsx::Cell::str(spec.condHeading));
    cond.setCell(3, 3, xlsx::Cell::str(from + "～" + to));
    // Runs after the three texts are set, since the widths are fitted to what the cells hold.
    cond.autoFitColumns();
    return WorkResult::Done;
}

int sendHistoryMain(HistoryKind kind) {
    const SendHistorySpec& spec = sendHistorySpec(kind);
    return SP_ListGenMain({spec.code, spec.frontEnd, [&spec](GenContext& ctx) { return SP_SendHistoryRun(ctx, spec); }});
}

} // namespace tmv::excel
