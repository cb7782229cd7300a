/*
 * Makes one card sheet per chosen customer and leaves paging, saving and the index to
 * SP_MultiBookRun. SP_CustSheetsRun loads the classification groups, checks the sheets-per-book
 * setting, builds the job's work tables and then passes two callbacks. `next` steps the customer
 * query and loads the row into a shared record; `fill` writes the card and both history blocks
 * from that same record. The callbacks therefore have to alternate, one `fill` directly after its
 * `next`. The history statements are prepared once and rebound for each customer.
 */
#include "excel/lists/CustomerSheets.h"

#include "excel/lists/ListFormat.h"
#include "excel/lists/ListSheets.h"
#include "excel/lists/MultiBook.h"
#include "excel/lists/NumberBooks.h"
#include "foundation/Databases.h"
#include "foundation/Dates.h"
#include "foundation/TextUtil.h"
#include "platform/ui/MessageBox.h"

#include <cstdio>

namespace tmv::excel {

// Joins the customer's four codes into one line. A blank or zero code skips its group; a code
// missing from the group's list still shows the group name, without an item. Codes are compared as
// text after trimming the customer's side, so "01" does not match "1". With group "A" holding code
// 12 named "B", code "12" gives "A 12:B". `names` must run parallel to `codes`.
std::string customerClassText(const extraction::CustMstRec& rec, const std::vector<extraction::ClassGroupRec>& groups) {
    const std::string* codes[4] = {&rec.M1BunJC1, &rec.M1BunJC2, &rec.M1BunJC3, &rec.M1BunJC4};
    std::string text;
    for (std::size_t g = 0; g < 4; ++g) {
        const std::string code = foundation::SP_TrimBlanks(*codes[g]);
        if (code.empty() || foundation::numericValue(code) == 0) continue;
        const extraction::ClassGroupRec empty;
        // Fewer than four loaded groups fall back to an empty one, so `groups` is not read past
        // its end.
        const auto& group = g < groups.size() ? groups[g] : empty;
        text += group.name + " ";
        for (std::size_t i = 0; i < group.codes.size(); ++i)
            if (!group.codes[i].empty() && group.codes[i] == code) {
                text += code + ":" + group.names[i];
                break;
            }
        text += "  ";
    }
    return foundation::SP_TrimBlanks(text);
}

std::string bookLimitMessage(std::int64_t items, std::int64_t perBook, std::int64_t books) {
    return "対象データが" + wideCount(items, "##,###") + "件あります。\n\n１ブック" + wideCount(perBook, "###") +
           "シートに分割して作成すると、\n" + wideCount(books, "###0") +
           "ブックとなります。\n１００ブック以内になるように設定してください";
}

namespace {

// Read once per run, so cards written after midnight still carry the same date in this heading.
std::string todayTitle() {
    const auto t = foundation::Ymd::today();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d年%02d月%02d日", t.year, t.month, t.day);
    return std::string(buf) + "時点年齢";
}

// One history row: C "YYYY/MM/DD HH:MM", G the number, I the memo; D, E, F, H
// and J emptied.
void historyRow(xlsx::Sheet& sheet, int row, const std::string& date, const std::string& time,
                const std::string& number, const std::string& memo) {
    // All eight columns C to J are rewritten with the style already in the cell, so the pattern's
    // borders and formats stay while any sample content goes.
    for (int c = 3; c <= 10; ++c) {
        xlsx::Cell cell = xlsx::Cell::empty(sheet.styleAt(row, c));
        if (c == 3) cell = xlsx::Cell::str(foundation::SP_FmtDateSlash(date) + " " + SP_FmtTimeHM(time), cell.style);
        if (c == 7) cell = xlsx::Cell::str(number, cell.style);
        // An empty memo leaves the cell truly empty instead of holding an empty text.
        if (c == 9 && !memo.empty()) cell = xlsx::Cell::str(memo, cell.style);
        sheet.setCell(row, c, cell);
    }
}

} // namespace

// Returns Stopped only when the book limit refuses the job. A cancel during the run still ends in
// Saved, because the runner saves the sheets made up to then.
WorkResult SP_CustSheetsRun(GenContext& ctx) {
    const std::string title = "お客様　顧客内容";
    ctx.setTitle(title);
    std::vector<extraction::ClassGroupRec> groups;
    // One read serves two uses: the names word the saved conditions, the groups give the card its
    // item codes and names.
    const extraction::ClassNames names = loadClassNames(&groups);
    const auto perBook = static_cast<std::int32_t>(
        foundation::numericValue(foundation::SP_TrimBlanks(ctx.job.slot[job::SheetsPerBook])));
    // Checked before prepareCustomerJob, so a bad setting is refused before the work tables are
    // made.
    if (perBook < 1 || perBook > 999) throw xlsx::XlsxError("１ブックのシート数は１～９９９の範囲で指定してください");
    // Keeps at most 99 condition rows. The customer table is made too, as the default of the last
    // parameter asks, and the main query below reads it.
    const CustomerJob job = prepareCustomerJob("WorkTMVYP41X", names, 99);
    if (job.count > perBook) {
        const std::int64_t books = bookCount(job.count, perBook);
        // With 2 sheets per book, 200 customers need exactly 100 books and pass; 201 need 101 and
        // are refused.
        if (books > kCustomerBookLimit) {
            ui::showMessage(bookLimitMessage(job.count, perBook, books), ui::Buttons::Ok, ui::Icon::Exclamation);
            return WorkResult::Stopped;
        }
    }
    const bool links = ctx.job.slot[job::CondSheetLink] == "1";
    // Holds positions only, no reference to the book, so it stays usable when the runner replaces
    // the book with a fresh copy of the template.
    const NamedCells cells(ctx.book->book(), kItemSheet);
    const std::string ageTitle = todayTitle();

    auto& work = foundation::WorkDb();
    // The order of this query is the order of the sheets and of the index lines.
    auto customers = work.prepare("SELECT * FROM " + db::quoteIdentifier(job.customerTable) + " ORDER BY M1KaiBan");
    const extraction::CustMstLoader loader(customers);
    // the newest six DM rows of a customer, through the member-number index
    auto dmRows = work.prepare(
        "SELECT h.MBPrnYMD, h.MBPrnHMS, h.MBDmmBan, d.M4KihMem FROM \"MB_お客様ＤＭ履歴\" AS h "
        "LEFT JOIN \"M4_ＤＭマスタ\" AS d ON d.M4DmmBan = h.MBDmmBan WHERE h.MBKaiBan = ? "
        "ORDER BY h.MBPrnYMD DESC, h.MBPrnHMS DESC LIMIT 6");
    // the six mails most recently sent (by the mail master's last send date)
    auto mailRows = work.prepare(
        "SELECT h.MCPrnYMD, h.MCPrnHMS, h.MCEmlBan, m.M6KihMem FROM \"MC_お客様メール履歴\" AS h "
        "LEFT JOIN \"M6_メールマスタ\" AS m ON m.M6EmlBan = h.MCEmlBan WHERE h.MCKaiBan = ? "
        "ORDER BY m.M6PrnYMD DESC LIMIT 6");
    // Shared by both callbacks, which capture it by reference; it outlives them because
    // SP_MultiBookRun returns before this function does.
    extraction::CustMstRec rec;

    MultiBookSpec mb;
    // Used for progress and the split warning. The run itself ends when `next` returns false, not
    // when this count is reached.
    mb.total = static_cast<std::int32_t>(job.count);
    mb.perBook = perBook;
    // Title, heading and one line per condition; the runner writes them from row 1 down, starting
    // at column C.
    mb.headRows = {{title}, {"抽出条件"}};
    for (const auto& line : job.conditions) mb.headRows.push_back({line.begin(), line.end()});
    mb.hint = "会員番号をクリックすると該当シートに移動します";
    mb.splitWarning = splitWarningDm(job.count, perBook);
    mb.next = [&](MultiBookItem& item) {
        if (!customers.step()) return false;
        loader.load(customers, rec);
        using foundation::SP_TrimBlanks;
        item.key = rec.M1KaiBan;
        item.caption = SP_TrimBlanks(rec.M1KhNamZ);
        // The order fixes the index columns E to I: kana, postal code, address, telephone, e-mail
        // address.
        item.extra = {SP_TrimBlanks(rec.M1KhNamH), zipText(rec.M1KhZIPC, false), SP_TrimBlanks(rec.M1KhADD1),
                      SP_TrimBlanks(rec.M1KhTEL1), SP_TrimBlanks(rec.M1EmaAdr)};
        return true;
    };
    mb.fill = [&](xlsx::Sheet& sheet, const MultiBookItem&) {
        using foundation::SP_FmtDateSlash;
        using foundation::SP_TrimBlanks;
        using xlsx::Cell;
        if (!links) { // no way back to the conditions: B1 emptied, its link removed
            // Writing an empty cell with its old style removes the text but keeps the formatting.
            sheet.setCell(1, 2, Cell::empty(sheet.styleAt(1, 2)));
            sheet.removeHyperlink(1, 2);
        }
        // SP_CalcAge works on a copy, so the birth date printed below is the one loaded, whatever
        // the call does to its argument.
        std::string birthday = rec.M1KhBart;
        const int age = foundation::SP_CalcAge(birthday, rec.M1KhSraB, rec.M1KhNenS);
        cells.set(sheet, "基本の店番", Cell::str(rec.M1MisBan));
        cells.set(sheet, "基本の機番", Cell::str(rec.M1KikBan));
        cells.set(sheet, "基本の会員番号", Cell::str(rec.M1KaiBan));
        cells.set(sheet, "基本のお名前漢字", Cell::str(SP_TrimBlanks(rec.M1KhNamZ)));
        cells.set(sheet, "基本のお名前カナ", Cell::str(SP_TrimBlanks(rec.M1KhNamH)));
        cells.set(sheet, "基本の性別", Cell::str(sexText(rec.M1KhSeib)));
        cells.set(sheet, "基本の生年月日", Cell::str(SP_FmtDateSlash(rec.M1KhBart)));
        cells.set(sheet, "基本の初回来店日", Cell::str(SP_FmtDateSlash(rec.M1KhSraB)));
        cells.set(sheet, "基本の年齢層", Cell::str(rec.M1KhNenS));
        cells.set(sheet, "基本の時点年齢タイトル", Cell::str(ageTitle));
        cells.set(sheet, "基本の時点年齢", Cell::num(age));
        // Padded here, unlike in the index, so a short code keeps its places on the card.
        cells.set(sheet, "基本の郵便番号", Cell::str(zipText(rec.M1KhZIPC, true)));
        cells.set(sheet, "基本の住所1", Cell::str(SP_TrimBlanks(rec.M1KhADD1)));
        cells.set(sheet, "基本の住所2", Cell::str(SP_TrimBlanks(rec.M1KhADD2)));
        cells.set(sheet, "基本の住所3", Cell::str(SP_TrimBlanks(rec.M1KhADD3)));
        cells.set(sheet, "基本の電話番号1", Cell::str(SP_TrimBlanks(rec.M1KhTEL1)));
        cells.set(sheet, "基本の電話番号2", Cell::str(SP_TrimBlanks(rec.M1KhTEL2)));
        cells.set(sheet, "基本のメモ", Cell::str(SP_TrimBlanks(rec.M1KhMemo)));
        cells.set(sheet, "EM情報のお知らせ", Cell::str(consentText(rec.M1EmaOsr, "　　　")));
        // Written as formatted text, not as a number, so the grouping commas are part of the
        // cell's content.
        cells.set(sheet, "EM情報の送信回数",
                  Cell::str(foundation::SP_FormatRight(static_cast<std::int64_t>(rec.M1SakEka), "#,##0")));
        cells.set(sheet, "EM情報の最終送信日付", Cell::str(SP_FmtDateSlash(rec.M1SakSfb)));
        cells.set(sheet, "EM情報の種別",
                  Cell::str(rec.M1EmaSbt == "1" ? "PCのメール" : rec.M1EmaSbt == "2" ? "携帯のメール" : ""));
        cells.set(sheet, "EM情報のアドレス", Cell::str(SP_TrimBlanks(rec.M1EmaAdr)));
        cells.set(sheet, "DM情報のお知らせ", Cell::str(consentText(rec.M1DmmOsr, "")));
        cells.set(sheet, "DM情報の送付回数",
                  Cell::str(foundation::SP_FormatRight(static_cast<std::int64_t>(rec.M1SakDmk), "#,##0")));
        cells.set(sheet, "DM情報の最終送付日付", Cell::str(SP_FmtDateSlash(rec.M1SakDmH)));
        cells.set(sheet, "分類情報", Cell::str(customerClassText(rec, groups)));

        // The statement may still stand on the previous customer's rows, so it is rewound before
        // the new number is bound.
        dmRows.reset();
        dmRows.bind(1, rec.M1KaiBan);
        // The row test comes first, so no step is made once the block is full. With fewer records
        // the remaining lines stay as the pattern has them. The LEFT JOIN keeps a history row
        // whose DM number is no longer in the master.
        for (int row = 17; row < 17 + kHistoryBlockRows && dmRows.step(); ++row)
            historyRow(sheet, row, dmRows.text(0), dmRows.text(1), dmRows.text(2), dmRows.text(3));
        mailRows.reset();
        mailRows.bind(1, rec.M1KaiBan);
        for (int row = 25; row < 25 + kHistoryBlockRows && mailRows.step(); ++row)
            historyRow(sheet, row, mailRows.text(0), mailRows.text(1), mailRows.text(2), mailRows.text(3));
    };
    SP_MultiBookRun(ctx, mb);
    return WorkResult::Saved;
}

int custSheetsMain() {
    return SP_ListGenMain({"TMVYP41X", "TMVYP01", [](GenContext& ctx) { return SP_CustSheetsRun(ctx); }});
}

} // namespace tmv::excel
