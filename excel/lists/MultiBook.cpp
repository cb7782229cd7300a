/*
 * Spreads item sheets over books made from one template and closes each book with a condition
 * sheet holding the head rows and a linked index. SP_MultiBookRun pulls an item with `next`,
 * copies the pattern sheet and has `fill` write it before the following item is pulled. A full
 * book is saved only when a further item arrives, so the last one is left to the save after the
 * loop. The index and the sheet counter belong to the book under way and are reset with it.
 */
#include "excel/lists/MultiBook.h"

#include "excel/lists/ListSheets.h"

#include "excel/framework/ExcelRunForm.h"
#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/ui/MessageBox.h"

#include <QCoreApplication>
#include <QLabel>

#include <cstdio>

namespace tmv::excel {

namespace {

// Only `s` is folded to upper case, so `end` must be given in capitals.
bool endsWithCi(const std::string& s, std::string_view end) {
    if (s.size() < end.size()) return false;
    for (std::size_t i = 0; i < end.size(); ++i) {
        char a = s[s.size() - end.size() + i];
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
        if (a != end[i]) return false;
    }
    return true;
}

void showKey2(const std::string& text) {
    auto& form = excelRunForm();
    form.lblKey2->setText(QString::fromStdString(text));
    // The run keeps the thread busy, so pending Qt events are handled here to let the label
    // repaint.
    QCoreApplication::processEvents();
}

// The condition sheet with its index, written into the book under way.
void writeCondIndex(TemplateBook& book, const MultiBookSpec& spec, const std::vector<std::pair<std::string, MultiBookItem>>& index) {
    xlsx::Sheet cond = book.condSheet();
    xlsx::Book& b = book.book();
    int row = 0;
    for (const auto& head : spec.headRows) {
        ++row;
        for (std::size_t c = 0; c < head.size(); ++c)
            cond.setCell(row, 3 + static_cast<int>(c), xlsx::Cell::str(head[c]));
    }
    // the fit follows the head rows only: the index is written afterwards
    cond.autoFitColumns();
    // Leaves one blank row between the head rows and the index title.
    row += 2;
    cond.setCell(row, 3, xlsx::Cell::str("※※　目　　次　※※"));
    cond.setCell(row, 4, xlsx::Cell::str(spec.hint));
    // "@" is the text format, so a sheet name made of digits stays text; the rest of the style
    // comes from the first index row.
    const int text = b.addStyle({"@", 0, false, {}}, cond.styleAt(row + 1, 3));
    for (const auto& [sheetName, item] : index) {
        ++row;
        cond.setCell(row, 3, xlsx::Cell::str(sheetName, text));
        cond.setHyperlink(row, 3, xlsx::sheetRef(sheetName, "B1"));
        cond.setCell(row, 4, xlsx::Cell::str(item.caption));
        for (std::size_t c = 0; c < item.extra.size(); ++c)
            cond.setCell(row, 5 + static_cast<int>(c), xlsx::Cell::str(item.extra[c]));
    }
}

} // namespace

std::string bookBaseName(std::string_view bookName) {
    std::string base = foundation::SP_TrimBlanks(bookName);
    // Only one extension is removed: "a.xls.xlsx" becomes "a.xls".
    for (std::string_view ext : {".XLSX", ".XLS"})
        if (endsWithCi(base, ext)) {
            base.erase(base.size() - ext.size());
            break;
        }
    return base;
}

std::string numberedBookName(const std::string& base, std::int32_t n) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", n);
    return base + "-" + digits + ".xlsx";
}

// Rounds up: 250 items at 100 per book give 349 / 100 = 3. No items still count as one book, as a
// run without items saves one too.
std::int64_t bookCount(std::int64_t items, std::int64_t perBook) {
    if (items <= 0 || perBook <= 0) return 1;
    return (items + perBook - 1) / perBook;
}

std::string wideCount(std::int64_t value, std::string_view format) {
    return codec::toWide(foundation::SP_TrimBlanks(foundation::SP_FormatRight(value, format)));
}

MultiBookResult SP_MultiBookRun(GenContext& ctx, const MultiBookSpec& spec) {
    // A reference, so assigning a new TemplateBook below replaces ctx.book itself.
    TemplateBook& book = *ctx.book;
    // both pattern sheets are needed by every book: refuse before the first is written
    if (!book.hasItemSheet()) throw xlsx::XlsxError("元ブック に 元シートがない");
    if (!book.hasCondSheet()) throw xlsx::XlsxError("元ブック に 抽出条件という名前のシートがない");
    if (spec.perBook < 1) throw xlsx::XlsxError("１ブックのシート数が正しくありません。");

    if (spec.total > spec.perBook && !spec.splitWarning.empty())
        ui::showMessage(spec.splitWarning, ui::Buttons::Ok, ui::Icon::Exclamation);

    const std::string base = bookBaseName(ctx.job.slot[job::BookName]);
    MultiBookResult result;
    std::int32_t inBook = 0, done = 0;
    std::vector<std::pair<std::string, MultiBookItem>> index; // the book under way's sheets
    auto save = [&](const std::string& file) {
        // Written last, because only now are all sheet names of this book known.
        writeCondIndex(book, spec, index);
        book.finish();
        book.book().save(file);
        ++result.books;
        ctx.written.push_back(file);
        if (result.firstBook.empty()) result.firstBook = file;
    };
    // A cancel left over from an earlier run would otherwise stop this one at once.
    XlsCancelFlag().clear();
    MultiBookItem item;
    while (spec.next(item)) {
        // With 250 items at 100 per book, items 101 and 201 save books -001 and -002, and the save
        // after the loop writes -003.
        if (inBook >= spec.perBook) {
            const std::int32_t n = result.books + 1;
            showKey2(std::to_string(n) + "個目のブック保存中");
            save(numberedBookName(base, n));
            // the saved book is released here; the next one starts from the template again
            book = TemplateBook(templatePath(ctx.code));
            index.clear();
            inBook = 0;
        }
        if (ctx.cancelled(done)) break;
        ++done;
        ++inBook;
        showKey2(item.key + "  " + item.caption);
        ctx.tick(done, spec.total, 1);
        xlsx::Sheet sheet = book.addItemSheet(validSheetName(item.key, book.book()));
        // Takes the name from the sheet, as validSheetName may have changed the key and the link
        // must match.
        index.emplace_back(sheet.name(), item);
        ++result.sheets;
        spec.fill(sheet, item);
    }
    // A run that fitted one book gets the plain name, without a number.
    if (result.books == 0) {
        showKey2("ブック保存中");
        save(base + ".xlsx");
    } else {
        const std::int32_t n = result.books + 1;
        showKey2(std::to_string(n) + "個目のブック保存中");
        save(numberedBookName(base, n));
    }
    ctx.openPath = result.firstBook;
    return result;
}

} // namespace tmv::excel
