// One sheet per item over several books (TMVYP10X, TMVYP20X, TMVYP41X).
//
// At most M item sheets (copies of the template's "元シート") go into one book;
// a longer job becomes the books <base>-001.xlsx, <base>-002.xlsx, ... (one
// book alone is <base>.xlsx). Every book ends with the template's "抽出条件"
// sheet: the generator's head rows from C1, the columns fitted to them, an
// empty row, the index header ("※※　目　　次　※※" and the hint) and one row
// per item sheet of that book, whose column C links to B1 of the sheet.
//
// Each book is saved (temporary file + rename) and released as soon as it is
// full, so memory stays flat with the number of books; only the book under
// way is held. Items are pulled one at a time from the generator, so the item
// list is never held whole either.
//
// A sheet name made from data is made valid first (validSheetName: forbidden
// characters, 31 characters, duplicates numbered); the index shows and links
// to the name the sheet really has.
//
// Cancel (the progress window's 中断) is tested before each item: the book
// under way is saved with the sheets made so far; a cancel right after a full
// book was saved gives the next book with an empty index. A save that fails
// throws xlsx::XlsxError (its message for the user); the books saved before it
// stay whole.
#pragma once
#include "excel/framework/ListGen.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tmv::excel {

struct MultiBookItem {
    std::string key;                 // the wanted sheet name (a number)
    std::string caption;             // index column D
    std::vector<std::string> extra;  // index columns E, F, ...
};

struct MultiBookSpec {
    std::int32_t total = 0;   // N, for the progress display and the warning
    std::int32_t perBook = 1; // M (1 to 999)
    // Rows of the condition sheet from row 1, each from column C on.
    std::vector<std::vector<std::string>> headRows;
    std::string hint;          // index header, column D
    std::string splitWarning;  // shown (exclamation, OK) before the run when N > M; "" for none
    // The next item in output order; false at the end.
    std::function<bool(MultiBookItem&)> next;
    // Fills the item sheet just made from the pattern (the item is the one `next` gave).
    std::function<void(xlsx::Sheet&, const MultiBookItem&)> fill;
};

struct MultiBookResult {
    std::int32_t books = 0;      // books saved
    std::int32_t sheets = 0;     // item sheets made
    std::string firstBook;       // the book opened for the user
};

// "<base>.xlsx" / "<base>-<n, three digits or more>.xlsx" for a job's book name
// (trimmed; an .xls or .xlsx ending in any case removed first).
std::string bookBaseName(std::string_view bookName);
std::string numberedBookName(const std::string& base, std::int32_t n);

// Runs the books on the frame's template book (ctx.book, reused for every
// book). Throws xlsx::XlsxError when the template lacks a pattern sheet (before
// any book is written) or a save fails.
MultiBookResult SP_MultiBookRun(GenContext& ctx, const MultiBookSpec& spec);

// The number of books N items make at M a book (N / M rounded up, 1 for N = 0).
std::int64_t bookCount(std::int64_t items, std::int64_t perBook);

// The digits of a count as full-width characters after formatting ("##,###").
std::string wideCount(std::int64_t value, std::string_view format);

} // namespace tmv::excel
