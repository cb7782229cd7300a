// Spreadsheet books (.xlsx) read and written by the suite itself, on libzip
// and pugixml: no spreadsheet application is driven.
//
// What a Book does
//   - open a book or a template (`Book::open`), or start an empty one
//     (`Book::create`, used by the template maker);
//   - list, add, copy (within the book, before a given sheet), rename, delete
//     and reorder sheets, with the usual naming rules (1 to 31 characters,
//     none of : \ / ? * [ ], no apostrophe at either end, unique ignoring case);
//   - write cells as text, number, date (a serial number with a date format) or
//     formula with a stored result (so a reader that does not calculate still
//     sees the total); cell styles made from a base style plus a number format
//     ("@" for text), a font size, bold, a solid fill;
//   - book- and sheet-level defined names (a copied sheet keeps its own,
//     print titles and print area included), column widths, the fit of columns
//     to their contents counting double-width (CJK) characters as two, page
//     setup, headers and footers, internal hyperlinks ('name'!B1 with
//     apostrophes in the name doubled);
//   - read the sheet names and one sheet as the text a user sees (import),
//     numbers as their number format shows them;
//   - save in one step: the whole book goes to a temporary file beside the
//     target, which is then renamed over it, so a reader (or a crash) never
//     sees half a book and a failed save leaves the old file as it was.
//
// What it keeps
//   Parts it does not understand (drawings, charts, pictures, comments, custom
//   XML, printer settings, themes, ...) are copied into the saved book byte for
//   byte (still compressed) with their relationships. The calculation chain
//   (a cache the spreadsheet program rebuilds) is dropped on save and the book
//   is marked to be recalculated when opened, so formulas are never stale.
//   Copying a sheet duplicates its drawing, comments and legacy drawing parts
//   (pictures and charts those point to are shared, as the program does).
//
// Cost and limits
//   Only the parts that are changed are parsed. A sheet that is edited through
//   `setCell` is held as a DOM (fine for templates and condition sheets). A
//   sheet that is only changed outside its rows (views, page setup, headers
//   and footers, column widths, hyperlinks, the protection check) is held
//   without its rows, which are copied to the saved book as they are stored;
//   reading a sheet (`readSheetRows`) streams it and keeps only the shared
//   texts, packed. So opening a user's book, indexing it, setting up its
//   pages or importing from it costs a small multiple of the book's file
//   size, not of its unpacked size.
//   A part that would unpack to more than 1 GiB, or, beyond 16 MB, to more
//   than 200 times its packed size, makes the book count as damaged
//   ("ブックの部品が壊れています"): the bound holds whatever the package's
//   headers claim. A book whose parts together claim more than four such
//   parts is refused when opened ("ブックが壊れています").
//   Long lists are written through `appendRow`: the rows go as XML, in chunks,
//   to a second thread that deflates them into a private temporary file while
//   the next rows are made (PackedRows.h); saving splices them, still packed,
//   into the sheet's entry. Memory stays flat with the row count (65,000
//   rows × 12 columns: well under 100 MB including the application). Streamed text is written inline (no
//   shared-string table grows in memory). Rows must be appended in ascending
//   order after the last row the sheet already holds; `setCell` refuses a row
//   at or after the first streamed row.
//   Elements are expected in the main namespace without prefix (as every
//   common writer produces); books whose parts use a prefixed main namespace
//   can be read as text but not edited.
//
// Errors: every failure throws XlsxError with a Japanese message that can be
// shown to the user as it is (file missing, not an .xlsx book, a damaged part,
// sheet missing, bad sheet name, cannot write). A part that would take more
// memory than a book may (a part read as a tree beyond its bound, or memory
// that ran out while a part was read) throws XlsxMemoryError, which names the
// part; the caller names the book.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::xlsx {

class XlsxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class XlsxMemoryError : public XlsxError {
public:
    explicit XlsxMemoryError(const std::string& part)
        : XlsxError("メモリが足りないため、ブックの部品を読めません: " + part), part_(part) {}
    const std::string& part() const { return part_; }

private:
    std::string part_;
};

// A cell value. `style` is an index into the book's cell formats (from
// Book::addStyle or Sheet::styleAt); -1 keeps the style the row or column
// gives (the default format for a new cell).
struct Cell {
    enum class Kind { Empty, Text, Number, Formula };
    Kind kind = Kind::Empty;
    std::string text;   // Text: the value; Formula: the formula without "="
    double number = 0;  // Number: the value; Formula: the stored result
    int style = -1;

    static Cell empty(int style = -1) { return {Kind::Empty, {}, 0, style}; }
    static Cell str(std::string value, int style = -1) { return {Kind::Text, std::move(value), 0, style}; }
    static Cell num(double value, int style = -1) { return {Kind::Number, {}, value, style}; }
    // A formula such as "SUM(E2:E10)" (a leading "=" is removed) with the
    // result to store beside it.
    static Cell formula(std::string formula, double result, int style = -1);
};

// The serial number of a date (days since 1899-12-30, as the spreadsheet
// programs count); 0 for an impossible date.
double dateSerial(int year, int month, int day);

// The width a text takes in a column, in character cells: characters of a
// double-width (CJK, full-width) script count 2, others 1.
int displayWidth(std::string_view utf8);

// "A" for 1, "Z" for 26, "AA" for 27; "" for 0 or less.
std::string columnLetters(int column);
// "B3" for row 3, column 2.
std::string cellRef(int row, int column);
// 'name'!B1 with apostrophes in the name doubled (always quoted).
std::string sheetRef(std::string_view sheetName, std::string_view cell);

// Why a sheet name is refused; empty when it may be used as it is (the
// uniqueness within a book is checked by the book).
std::string sheetNameProblem(std::string_view name);

// A style to add: a copy of a base style with these changes.
struct Style {
    std::string numberFormat; // "" keeps the base's; "@" text, "#,##0", "yyyy/mm/dd" ...
    double fontSize = 0;      // 0 keeps the base's
    bool bold = false;        // true makes the font bold
    std::string fillRgb;      // "" keeps the base's fill; "FFCCFFFF" a solid fill in ARGB
};

struct PageSetup {
    bool landscape = false;
    int paperSize = 9;   // 9 = A4, 8 = A3, 11 = A5, 13 = B5
    int fitToWidth = 0;  // pages across; 0 = no fitting (scale 100 %)
    int fitToHeight = 0; // pages down when fitting; 0 = as many as needed
    int scale = 100;
};

struct HeaderFooter {
    // Spreadsheet header codes: &L &C &R sections, &P page, &N pages,
    // &A sheet name, &F file name, &D date.
    std::string oddHeader;
    std::string oddFooter;
};

class Book;
struct SheetPart;

// A handle to one sheet of a book; valid while the sheet exists and the book
// lives. Rows and columns count from 1.
class Sheet {
public:
    std::string name() const;

    // Sets one cell in the sheet's DOM (replacing what it held). Rows at or
    // after the first streamed row are refused.
    void setCell(int row, int column, const Cell& cell);
    // The value as stored in the DOM (streamed rows are not read back).
    std::optional<Cell> cellAt(int row, int column) const;
    // The style index of a cell in the DOM, else of its column, else 0.
    int styleAt(int row, int column) const;

    // Appends one row (cells from column A on; Empty cells with style -1 are
    // left out) to the streamed part. Throws when `row` is not after the last
    // row the sheet holds. Widths are tracked for autoFitColumns.
    void appendRow(int row, const std::vector<Cell>& cells);
    // The last row written (DOM or streamed), 0 for an empty sheet.
    int lastRow() const;

    // Column width in character cells (the spreadsheet's unit).
    void setColumnWidth(int column, double width);
    std::optional<double> columnWidth(int column) const;
    // The column's own format: new cells of the column without a style of
    // their own show with it (and styleAt answers it).
    void setColumnStyle(int column, int style);
    // Fits every used column to its widest cell (DOM and streamed cells),
    // counting double-width characters as two; never narrower than 2 cells,
    // never wider than 100.
    void autoFitColumns();

    // Internal hyperlink on a cell to a location such as 'name'!B1.
    void setHyperlink(int row, int column, std::string_view location, std::string_view tooltip = {});
    // Removes the cell's hyperlink, if any (the cell's value stays).
    void removeHyperlink(int row, int column);
    void setPageSetup(const PageSetup& setup);
    void setHeaderFooter(const HeaderFooter& hf);
    // Rows repeated at the top of every printed page ("1:1" for row 1).
    void setPrintTitleRows(int firstRow, int lastRow);

    // The page setup as the named properties of the spreadsheet programs'
    // page-setup dialog (kPageProperties), each as text: margins in points,
    // truth values "1"/"0", Orientation "1" portrait / "2" landscape, Order
    // "1" down then over / "2" over then down, Zoom a percentage or "0" when
    // the sheet is fitted to pages, FirstPageNumber "" for automatic,
    // PrintQuality the resolution in dots per inch ("" when not set), header
    // and footer sections and print titles ("$1:$2", "$A:$B") as texts, ""
    // for none. Throws XlsxError for an unknown name or a value that does not
    // fit the property.
    std::string pageProperty(std::string_view name) const;
    void setPageProperty(std::string_view name, std::string_view value);
    // Whether the sheet is protected (its cells locked with or without a password).
    bool isProtected() const;

private:
    friend class Book;
    Sheet(Book* book, SheetPart* part) : book_(book), part_(part) {}
    Book* book_;
    SheetPart* part_;
};

// The 27 page-setup properties, in the order they are stored and applied.
inline constexpr std::string_view kPageProperties[] = {
    "PrintTitleRows", "PrintTitleColumns", "LeftHeader", "CenterHeader", "RightHeader", "LeftFooter",
    "CenterFooter", "RightFooter", "LeftMargin", "RightMargin", "TopMargin", "BottomMargin", "HeaderMargin",
    "FooterMargin", "PrintHeadings", "PrintGridlines", "PrintComments", "PrintQuality", "CenterHorizontally",
    "CenterVertically", "Orientation", "Draft", "PaperSize", "FirstPageNumber", "Order", "BlackAndWhite", "Zoom"};

struct DefinedName {
    std::string name;
    std::string sheet; // "" for a book-level name, else the sheet it belongs to
    std::string refersTo;
};

class Book {
public:
    // Opens a book (throws XlsxError when missing or not a readable .xlsx).
    static Book open(const std::filesystem::path& file);
    // An empty book with one sheet of the given name.
    static Book create(std::string_view firstSheet = "Sheet1");

    Book(Book&&) noexcept;
    Book& operator=(Book&&) noexcept;
    ~Book();

    std::vector<std::string> sheetNames() const;
    bool hasSheet(std::string_view name) const; // ignoring case, as the programs do
    Sheet sheet(std::string_view name);         // throws when missing

    // A new empty sheet before `before` ("" = at the end).
    Sheet addSheet(std::string_view name, std::string_view before = {});
    // Copies a sheet (cells, styles, widths, merges, page setup, headers and
    // footers, its own defined names and print titles, drawings) and puts the
    // copy before `before` ("" = at the end). The copy is named `newName`, or,
    // when empty, "<name> (2)", "<name> (3)", ... as the programs do.
    Sheet copySheet(std::string_view source, std::string_view before = {}, std::string_view newName = {});
    // Copies sheets of another book before `before` ("" = at the end), in
    // the order given, with their cells, styles (imported into this book's
    // style sheet), rich and shared texts, widths, merges, conditional
    // formats, data validations, protection, page setup, their own defined
    // names, hyperlinks, and every part they use (drawings, charts, pictures,
    // comments, tables, printer settings, controls), with the relationships
    // between them. A name already taken here gets " (2)", " (3)", ... as the
    // programs do. References between the copied sheets (formulas, charts,
    // links, names) follow their new names. A book-level name of the source
    // that a copied sheet uses keeps its meaning: it becomes a name of that
    // sheet, unless this book's own name of that spelling means the same.
    // Answers the names the copies got.
    // Throws XlsxError, before anything is changed, with copyProblem's
    // message when the sheets cannot be carried over whole.
    std::vector<std::string> copySheetsFrom(Book& source, const std::vector<std::string>& names,
                                            std::string_view before = {});
    // Why these sheets of this book cannot be copied into another book
    // without losing something ("" when they can): a pivot table, slicer or
    // threaded comment (tied to parts of the whole book), a reference to
    // another book, a reference to a sheet (at either end of a 3-D range) or
    // table of this book that is not among `names`, a 3-D range whose sheets
    // would not stand together in the same order, a place named by text
    // (INDIRECT), also through a book-level name the sheet uses. The message
    // names the sheet, the cell (or format, validation, name, table column)
    // and the reference.
    std::string copyProblem(const std::vector<std::string>& names);
    // Why deleting these sheets (and adding others) would change what the
    // rest of the book computes ("" when it would not): a formula, format,
    // validation, table column or any book-level name that refers to one of
    // them, or a function whose value tells a sheet's place, the number of
    // sheets or the book's file. With no sheets: why adding sheets would.
    std::string deleteProblem(const std::vector<std::string>& names);
    void renameSheet(std::string_view oldName, std::string_view newName);
    // Deleting the last sheet is refused (a book holds at least one).
    void deleteSheet(std::string_view name);
    // Moves the sheet to position `index` (0-based) among the sheets.
    void moveSheet(std::string_view name, std::size_t index);
    // The first sheet becomes the active (selected) one with A1 selected on
    // every sheet.
    void activateFirstSheet();
    // Index of the active sheet (0-based).
    std::size_t activeSheet() const;
    // Whether the book's structure is protected (sheets may not be added,
    // removed, moved or renamed).
    bool structureLocked() const;

    // Adds (or reuses an identical) cell format; answers its index.
    int addStyle(const Style& style, int baseStyle = 0);

    std::vector<DefinedName> definedNames() const;
    // Adds or replaces a name; `sheet` "" for a book-level name.
    void defineName(std::string_view name, std::string_view refersTo, std::string_view sheet = {});

    // The sheet as displayed text, read as a stream (the sheet is never held
    // whole): `onRow` gets each row that holds a cell, in order, with its
    // 1-based number and its cells cut after the last used one; answering
    // false ends the reading. Numbers show as their number format displays
    // them (NumberFormat.h: zero-padded codes, decimals, separators), dates
    // as YYYY/MM/DD, formulas by their stored result, texts without their
    // phonetic readings. With `cellBytes`, a longer cell text is handed out
    // cut to that many bytes (whole UTF-8 characters), so that a row of many
    // copies of one long shared text costs the cut, not the copies.
    using RowReader = std::function<bool(std::size_t row, const std::vector<std::string>& cells)>;
    void readSheetRows(std::string_view name, const RowReader& onRow, std::size_t cellBytes = 0);
    // The same as a table: rows from 1 to the last used row (rows without a
    // cell empty). At most `maxRows` rows (0 = all).
    std::vector<std::vector<std::string>> readSheetText(std::string_view name, std::size_t maxRows = 0);

    // Saves in one step (temporary file beside the target, named after its
    // owner as OwnedTemps.h says, then a rename).
    // The target's folder must exist. Streamed rows are written once; a book
    // may be saved more than once. The file gets the mode 0666 & ~umask.
    void save(const std::filesystem::path& file);

    struct Impl;

private:
    friend class Sheet;
    explicit Book(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Whether the file is a compound document (the old binary format, or a new
// format book encrypted with a password to open).
bool isCompoundFile(const std::filesystem::path& file);

} // namespace tmv::xlsx
