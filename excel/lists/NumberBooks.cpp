/*
 * Builds the sheets for a range of DM or mail numbers. readNumberRange() loads the whole range
 * from the master into one list; SP_NumberBooksRun() then describes the job to MultiBook, which
 * pulls a number through `next` and has its sheet filled through `fill`. Both callbacks share one
 * cursor over that list, so a fill must follow the pull of its own number before another is
 * pulled. The spec chosen by kind carries the texts, program codes and log name in which the two
 * programs differ, while the kind itself picks the master, the named cells and the condition file.
 */
#include "excel/lists/NumberBooks.h"

#include "excel/lists/ListFormat.h"
#include "excel/lists/ListSheets.h"
#include "excel/lists/MultiBook.h"
#include "extraction/CondDescribe.h"
#include "extraction/DmMaster.h"
#include "extraction/ExtractCondRec.h"
#include "foundation/Databases.h"
#include "foundation/Dates.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "foundation/Wait.h"
#include "mail/prepare/MailBody.h"
#include "mail/prepare/MailMaster.h"
#include "platform/db/Database.h"
#include "platform/records/Permissions.h"
#include "platform/ui/MessageBox.h"
#include "dm/ExtDataNote.h"

#include <QCoreApplication>
#include <QLabel>

#include <fcntl.h>
#include <unistd.h>

namespace tmv::excel {

namespace fs = std::filesystem;

// Both specs are function-local statics, so the returned reference stays valid until the program
// ends; numberBooksMain() relies on this when its worker lambda keeps the reference.
const NumberBooksSpec& numberBooksSpec(NumberKind kind) {
    static const NumberBooksSpec dm{NumberKind::Dm,
                                    "TMVYP10X",
                                    "TMVYP03",
                                    "ＤＭ番号内容",
                                    "抽出条件:ＤＭ番号",
                                    "ＤＭ番号をクリックすると該当シートに移動します",
                                    "DM ",
                                    "TMVYP10.LOG"};
    static const NumberBooksSpec mail{NumberKind::Mail,
                                      "TMVYP20X",
                                      "TMVYP04",
                                      "メール番号内容",
                                      "抽出条件:メール番号",
                                      "メール番号をクリックすると該当シートに移動します",
                                      "メール ",
                                      "TMVYP20.LOG"};
    return kind == NumberKind::Dm ? dm : mail;
}

std::vector<std::string> mailBodyRowTexts(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    const std::size_t n = lines.size();
    for (std::size_t i = 1; i <= n && i <= kMailBodyRows; ++i)
        out.push_back(i == kMailBodyRows && n > kMailBodyRows ? std::string(kBodyCutMark) : lines[i - 1]);
    return out;
}

// Only builds the text. Whether it is shown depends on N > M in MultiBook, so it is made for each
// DM run, also for a job that fits in one book.
std::string splitWarningDm(std::int64_t items, std::int64_t perBook) {
    return "対象データが" + wideCount(items, "##,###") + "件あります。\n\n１ブック" + wideCount(perBook, "###") +
           "シートに分割して作成し、\n各ブック名の後ろに連番を付加して作成します。\n\n"
           "なお、処理終了後に表示されるのは、作成した最初のブックのみです。";
}

// Unlike the DM text, this one does not mention the serial number added to the book names.
std::string splitWarningMail(std::int64_t items, std::int64_t perBook) {
    return "対象データが" + wideCount(items, "##,###") + "件あります。\n\n１ブック" + wideCount(perBook, "###") +
           "シートに分割して作成します。\nなお、処理終了後に表示されるのは、作成した最初のブックのみです。";
}

namespace {

// The numbers of the range, in number order (both bounds bound as parameters).
std::vector<NumberEntry> readNumberRange(const NumberBooksSpec& spec, const std::string& from, const std::string& to) {
    // The list is complete before the first sheet is made, because the split warning and the
    // progress display need the total.
    const bool dm = spec.kind == NumberKind::Dm;
    auto& wait = foundation::OMATI_LONG::instance();
    wait.lblMsg2()->setText("Step １");
    wait.show();
    QCoreApplication::processEvents();

    // the run log: emptied by every run
    if (const int log = records::openOrCreate(fs::path(foundation::Sys().paths.LocalDir) / spec.logName, O_WRONLY | O_TRUNC);
        log >= 0)
        ::close(log);

    const std::string table(dm ? extraction::kDmMstTable : extraction::kMailMstTable);
    const std::string key = dm ? "M4DmmBan" : "M6EmlBan";
    // Table and column names are constants of the program; the bounds are data and therefore
    // bound. Both ends belong to the range, so equal bounds give that one number.
    auto query = foundation::WorkDb().prepare("SELECT * FROM " + db::quoteIdentifier(table) + " WHERE " + key +
                                              " >= ? AND " + key + " <= ? ORDER BY " + key);
    query.bind(1, from).bind(2, to);
    std::vector<NumberEntry> out;
    while (query.step()) {
        NumberEntry e;
        if (dm) {
            extraction::DmMstRec r;
            extraction::loadDmMstRec(query, r);
            // The values follow the field order of NumberEntry, with the two counts last. A DM
            // number has no body file, hence the empty fourth value.
            e = {r.M4DmmBan, r.M4KihYot, foundation::SP_TrimBlanks(r.M4KihMem), {}, r.M4PrnYMD, r.M4PrnHMS,
                 r.M4TyuYts, r.M4PrnKaz};
        } else {
            mail::MailMstRec r;
            mail::SP_LoadMailMstRec(query, r);
            e = {r.EmlBan, r.KihYot, foundation::SP_TrimBlanks(r.KihMem), r.HbnFnm, r.PrnYMD, r.PrnHMS,
                 r.TyuYts, r.PrnKaz};
        }
        out.push_back(std::move(e));
        // Repaints at counts 1, 101, 201 and so on: the first row shows at once, and a long range
        // does not spend its time on painting.
        if (out.size() % 100 == 1) {
            wait.lblMsg2()->setText(QString::fromStdString(
                spec.countText + foundation::SP_TrimBlanks(foundation::SP_FormatRight(
                                     static_cast<std::int64_t>(out.size()), "###,##0"))));
            QCoreApplication::processEvents();
        }
    }
    // The wait window goes before the message appears. An empty range still returns normally, and
    // the caller carries on with an empty list.
    foundation::OMATI_LONG::unload();
    if (out.empty()) ui::showMessage("条件にあてはまるデータはありませんでした");
    return out;
}

void writeTextRow(xlsx::Sheet& sheet, int row, const std::string& text) {
    // Both cells keep the style the copied sheet has there. Column D is emptied so that nothing
    // from the pattern stands beside the text in column C.
    sheet.setCell(row, 3, xlsx::Cell::str(text, sheet.styleAt(row, 3)));
    sheet.setCell(row, 4, xlsx::Cell::empty(sheet.styleAt(row, 4)));
}

// Rows from row 7: the conditions of the number's condition file.
void conditionRowsOf(xlsx::Sheet& sheet, const NumberBooksSpec& spec, const std::string& number,
                     const extraction::ClassNames& names) {
    const bool dm = spec.kind == NumberKind::Dm;
    extraction::ExtractCondRec cond;
    try {
        extraction::readExtractCond(dm ? foundation::SP_DmfrDmSysPath(number) : foundation::SP_ElfrEmSysPath(number),
                                    cond, dm ? extraction::Purpose::DM : extraction::Purpose::EL);
    } catch (const std::exception&) {
        return; // a file that cannot be read gives no rows
    }
    // Starts one above the first row because the row is raised before each write: the first
    // condition lands in row 7.
    int row = 6;
    for (const auto& d : extraction::SP_DescribeExtractCond(cond, names))
        writeTextRow(sheet, ++row, d.group + d.item + d.mode + extraction::describeValuePart(d, names));
}

void extDataRowsOf(xlsx::Sheet& sheet, const std::string& number) {
    const auto lines = dm::SP_ReadExtDataNote(foundation::SP_EldtBunExfPath(number)).lines;
    writeTextRow(sheet, 7, "外部データ:" + lines[0]);
    writeTextRow(sheet, 8, "シート名  :" + lines[1]);
    writeTextRow(sheet, 9, "項　目　名:" + lines[2]);
}

} // namespace

WorkResult SP_NumberBooksRun(GenContext& ctx, const NumberBooksSpec& spec) {
    const bool dm = spec.kind == NumberKind::Dm;
    const std::string from = ctx.job.slot[job::RangeFrom];
    const std::string to = ctx.job.slot[job::RangeTo];
    const std::vector<NumberEntry> numbers = readNumberRange(spec, from, to);
    const extraction::ClassNames names = loadClassNames();
    ctx.setTitle(spec.title);

    const bool links = ctx.job.slot[job::CondSheetLink] == "1";
    const auto perBook = static_cast<std::int32_t>(foundation::numericValue(foundation::SP_TrimBlanks(ctx.job.slot[job::SheetsPerBook])));
    // Built once from the pattern sheet and then used by the fill callback for each copy of it.
    const NamedCells cells(ctx.book->book(), kItemSheet);

    MultiBookSpec mb;
    mb.total = static_cast<std::int32_t>(numbers.size());
    mb.perBook = perBook;
    mb.headRows = {{spec.title}, {spec.condHeading}, {from + "～" + to}};
    mb.hint = spec.hint;
    mb.splitWarning = dm ? splitWarningDm(mb.total, perBook) : splitWarningMail(mb.total, perBook);
    // Index of the number to hand out next. The callbacks hold it and the list by reference, so
    // both must live until SP_MultiBookRun() returns.
    std::size_t next = 0;
    mb.next = [&](MultiBookItem& item) {
        if (next >= numbers.size()) return false;
        item = {numbers[next].number, numbers[next].memo, {}};
        ++next;
        return true;
    };
    mb.fill = [&](xlsx::Sheet& sheet, const MultiBookItem&) {
        // The cursor already stands past the item just pulled, so its entry is one back: on the
        // first sheet it is 1 and the entry is numbers[0].
        const NumberEntry& e = numbers[next - 1];
        if (!links) { // no way back to the conditions: B1 emptied, its link removed
            sheet.setCell(1, 2, xlsx::Cell::empty(sheet.styleAt(1, 2)));
            sheet.removeHyperlink(1, 2);
        }
        cells.set(sheet, dm ? "ＤＭ番号" : "メール番号", xlsx::Cell::str(e.number));
        cells.set(sheet, dm ? "発送予定日" : "送信予定日", dateTextCell(e.planned));
        cells.set(sheet, "曜日", xlsx::Cell::str(SP_WeekdayName(e.planned)));
        cells.set(sheet, "メモ", xlsx::Cell::str(e.memo));
        cells.set(sheet, dm ? "予定枚数" : "予定数", xlsx::Cell::num(e.plannedCount));
        cells.set(sheet, dm ? "最終印刷日" : "最終送信日", dateTextCell(e.lastDate));
        cells.set(sheet, dm ? "最終印刷時刻" : "最終送信時刻", xlsx::Cell::str(SP_FmtTimeHM(e.lastTime)));
        cells.set(sheet, dm ? "最終枚数" : "最終送信数", xlsx::Cell::num(e.lastCount));
        if (!dm) cells.set(sheet, "来店者数", xlsx::Cell::num(0)); // nothing in the system counts visitors
        // The memo decides where the rows from row 7 come from: the external-data note for a
        // number of the analysis set, the condition file for the others.
        if (foundation::SP_IsAnalysisMemo(e.memo) == "BUN")
            extDataRowsOf(sheet, e.number);
        else
            conditionRowsOf(sheet, spec, e.number, names);
        if (!dm) {
            mail::MailBodyLines lines;
            std::string status;
            mail::SP_ReadMailBody(e.bodyFile, "", lines, status);
            // Raised before each write, so the body takes rows 28 to 57 at most. When the body
            // could not be read, no body rows are written and the sheet is still made.
            int row = 27;
            if (status == "OK")
                for (const auto& text : mailBodyRowTexts(lines)) writeTextRow(sheet, ++row, text);
        }
    };
    // The books are saved inside this call, one by one, which is why the frame is told Saved.
    SP_MultiBookRun(ctx, mb);
    return WorkResult::Saved;
}

int numberBooksMain(NumberKind kind) {
    const NumberBooksSpec& spec = numberBooksSpec(kind);
    return SP_ListGenMain({spec.code, spec.frontEnd, [&spec](GenContext& ctx) { return SP_NumberBooksRun(ctx, spec); }});
}

} // namespace tmv::excel
