/*
 * Writes the customer list book: one row per chosen customer in member-number order, then the
 * condition sheet. prepareCustomerJob supplies the work table, the count and the condition lines;
 * each record is loaded into one reused object, turned into texts by customerListRow and appended
 * to the sheet. The row limit or a cancel ends only the row loop, so the column widths and the
 * condition sheet are still written.
 */
#include "excel/lists/CustomerList.h"

#include "excel/lists/ListSheets.h"
#include "foundation/Databases.h"
#include "foundation/Dates.h"
#include "foundation/TextUtil.h"
#include "platform/ui/MessageBox.h"

namespace tmv::excel {

// The order of the texts is the column order of the sheet. The run reads kCustomerListColumns
// texts from the result by index, so the constant, the template's headings and this list must
// change together.
std::vector<std::string> customerListRow(const extraction::CustMstRec& rec,
                                         const std::vector<extraction::ClassGroupRec>& groups) {
    using foundation::SP_FmtDateSlash;
    using foundation::SP_FormatRight;
    using foundation::SP_TrimBlanks;
    // The age is worked out on a copy; the birthday column below is taken from the record itself.
    std::string birthday = rec.M1KhBart;
    const int age = foundation::SP_CalcAge(birthday, rec.M1KhSraB, rec.M1KhNenS);
    auto cls = [&](std::size_t g, const std::string& code) {
        // With fewer than four groups loaded, the columns beyond them stay empty instead of
        // reading past the end.
        return g < groups.size() ? classItemText(groups[g], code) : std::string();
    };
    // The four class texts are the 17th to 20th, which puts them in columns Q to T under the group
    // names set by SP_CustomerListRun.
    return {rec.M1MisBan,
            rec.M1KikBan,
            rec.M1KaiBan,
            SP_FmtDateSlash(rec.M1KhSraB),
            sexText(rec.M1KhSeib),
            SP_FmtDateSlash(rec.M1KhBart),
            rec.M1KhNenS,
            SP_FormatRight(static_cast<std::int64_t>(age), "#0"),
            consentText(rec.M1DmmOsr, "　　　"),
            SP_FormatRight(static_cast<std::int64_t>(rec.M1SakDmk), "#,##0"),
            SP_FmtDateSlash(rec.M1SakDmH),
            consentText(rec.M1EmaOsr, "　　　"),
            SP_FormatRight(static_cast<std::int64_t>(rec.M1SakEka), "#,##0"),
            SP_FmtDateSlash(rec.M1SakSfb),
            rec.M1EmaSbt == "1" ? "PC" : rec.M1EmaSbt == "2" ? "携帯" : "",
            SP_TrimBlanks(rec.M1EmaAdr),
            cls(0, rec.M1BunJC1),
            cls(1, rec.M1BunJC2),
            cls(2, rec.M1BunJC3),
            cls(3, rec.M1BunJC4),
            rec.M1KhNamH,
            rec.M1KhNamZ,
            rec.M1KhZIPC,
            rec.M1KhADD1,
            rec.M1KhADD2,
            rec.M1KhADD3,
            rec.M1KhTEL1,
            rec.M1KhTEL2,
            rec.M1KhMemo};
}

WorkResult SP_CustomerListRun(GenContext& ctx) {
    const std::string title = "お客様一覧";
    ctx.setTitle(title);
    std::vector<extraction::ClassGroupRec> groups;
    const extraction::ClassNames names = loadClassNames(&groups);
    // Checked before the job is prepared, so a template without the sheet fails before any
    // customer is read.
    if (!ctx.book->hasCondSheet()) throw xlsx::XlsxError("元ブック に 抽出条件という名前のシートがない");
    const CustomerJob job = prepareCustomerJob("WorkTMVYP40X", names, 99);

    xlsx::Sheet sheet = ctx.book->addItemSheet(title);
    xlsx::Book& book = ctx.book->book();
    // Q1 to T1: the group names, in the template's heading style there (else that of P1)
    for (int g = 0; g < 4; ++g) {
        const int col = 17 + g;
        const int style = sheet.cellAt(1, col) ? sheet.styleAt(1, col) : sheet.styleAt(1, 16);
        const std::string& name = names.groups[static_cast<std::size_t>(g)];
        // A group without a name leaves the template's heading cell untouched.
        if (!name.empty()) sheet.setCell(1, col, xlsx::Cell::str(name, style));
    }
    // Each column takes its look from row 2 of the template, with the text format "@" so that
    // codes keep their leading zeros. This is done before the loop, whose first customer is
    // written to that same row.
    std::vector<int> styles(kCustomerListColumns);
    for (int c = 1; c <= kCustomerListColumns; ++c)
        styles[static_cast<std::size_t>(c - 1)] = book.addStyle({"@", 0, false, {}}, sheet.styleAt(2, c));

    auto query = foundation::WorkDb().prepare("SELECT * FROM " + db::quoteIdentifier(job.customerTable) +
                                              " ORDER BY M1KaiBan");
    const extraction::CustMstLoader loader(query);
    extraction::CustMstRec rec;
    std::vector<xlsx::Cell> cells(kCustomerListColumns);
    // The last sheet row in use; row 1 holds the headings, so row - 1 customers are written so
    // far.
    std::int32_t row = 1;
    const auto total = static_cast<std::int32_t>(job.count);
    while (query.step()) {
        // Tested after a further customer was found, so a list that ends exactly at the limit
        // gives no message. The last customer let through has row equal to the limit and lands one
        // row lower, below the heading.
        if (row > kCustomerListRowLimit) {
            ui::showMessage("65000 件を超えたためこれで中止します");
            break;
        }
        if (ctx.cancelled(row - 1)) break;
        // Before the increment, row is also the number of the customer now in hand: 1 for the
        // first.
        ctx.tick(row, total, 10);
        loader.load(query, rec);
        const auto texts = customerListRow(rec, groups);
        ++row;
        // An empty text still gets the column's style.
        for (std::size_t c = 0; c < cells.size(); ++c)
            cells[c] = texts[c].empty() ? xlsx::Cell::empty(styles[c]) : xlsx::Cell::str(texts[c], styles[c]);
        sheet.appendRow(row, cells);
    }
    sheet.autoFitColumns();

    xlsx::Sheet cond = ctx.book->condSheet();
    cond.setCell(1, 3, xlsx::Cell::str(title));
    cond.setCell(2, 3, xlsx::Cell::str("抽出条件"));
    // Raised before each line is written, so the conditions start in row 3, in columns C to F.
    int r = 2;
    for (const auto& line : job.conditions) {
        ++r;
        for (int c = 0; c < 4; ++c) cond.setCell(r, 3 + c, xlsx::Cell::str(line[static_cast<std::size_t>(c)]));
    }
    cond.autoFitColumns();
    return WorkResult::Done;
}

int customerListMain() {
    return SP_ListGenMain({"TMVYP40X", "TMVYP01", [](GenContext& ctx) { return SP_CustomerListRun(ctx); }});
}

} // namespace tmv::excel
