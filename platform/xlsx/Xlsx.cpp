/*
 * Reads, edits and builds .xlsx workbooks as a set of XML parts held in a shared Book::Impl.
 * open() checks the zip entries against unpacking bounds and loadStructure turns the workbook part
 * into sheet and name lists, while create() starts from built-in texts and adds a first sheet.
 * Sheet is a thin handle on a SheetPart: methods that read or change rows go through doc(), those
 * that touch only what surrounds the rows through shellDoc(). Once appendRow has started, rows
 * from that point on are packed text beside the DOM, must come in ascending order and can no
 * longer be changed by setCell.
 */
#include "platform/xlsx/Xlsx.h"
#include "platform/xlsx/FormulaRefs.h"
#include "platform/xlsx/XlsxParts.h"
#include "platform/records/FileOps.h"

#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tmv::xlsx {

namespace fs = std::filesystem;

namespace detail {

// The order in which the worksheet schema wants the children of a worksheet element. A spreadsheet
// program may refuse a sheet whose elements stand in another order, so ensureChild takes its
// insertion point from this list.
const std::vector<std::string> kSheetOrder = {
    "sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr",
    "sheetProtection", "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate",
    "customSheetViews", "mergeCells", "phoneticPr", "conditionalFormatting", "dataValidations",
    "hyperlinks", "printOptions", "pageMargins", "pageSetup", "headerFooter", "rowBreaks", "colBreaks",
    "customProperties", "cellWatches", "ignoredErrors", "smartTags", "drawing", "legacyDrawing",
    "legacyDrawingHF", "drawingHF", "picture", "oleObjects", "controls", "webPublishItems", "tableParts",
    "extLst"};

// Folds ASCII letters only. The bytes of multi-byte UTF-8 characters lie outside A to Z and pass
// unchanged, so Japanese names compare byte for byte.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Raw format adds no indentation or line breaks. Indenting could put white space into elements
// whose text counts, such as cell strings.
std::string xmlToString(const pugi::xml_document& doc) {
    std::ostringstream os;
    doc.save(os, "", pugi::format_raw, pugi::encoding_utf8);
    return os.str();
}

namespace {

// Bytes of a text that cannot stand as they are in XML character data: the
// markup characters, CR (a reader would take a bare CR for a line end and
// make it LF) and the other control characters but tab and LF (not allowed
// in XML at all; they are left out).
struct EscapeTable {
    bool special[256] = {};
    constexpr EscapeTable() {
        // Only bytes below 0x20 are marked by this loop. Bytes from 0x80 up stay false, so UTF-8
        // sequences are copied through untouched.
        for (int c = 0; c < 0x20; ++c) special[c] = c != '\t' && c != '\n';
        special[static_cast<unsigned char>('&')] = special[static_cast<unsigned char>('<')] = true;
        special[static_cast<unsigned char>('>')] = special[static_cast<unsigned char>('"')] = true;
    }
};
constexpr EscapeTable kEscape;

// The bytes that keep a cell's text off the one-pass road: those that need
// an escape, and tab and LF (they make the text keep its white space).
struct CellTextTable {
    // Flags are bytes rather than bools so that writeCellXml can OR them together over a whole
    // text and test the sum once.
    unsigned char flags[256] = {};
    constexpr CellTextTable() {
        for (int c = 0; c < 256; ++c) flags[c] = EscapeTable().special[c] || c == '\t' || c == '\n';
    }
};
constexpr CellTextTable kCellText;

// The letters of a column (1 = A), written backwards so that they end at
// `end`; answers where they start (at most 7 letters for an int).
char* columnLettersBefore(char* end, int column) {
    // Base 26 without a zero digit, hence the column - 1 in both places. Column 28 gives 27 % 26 =
    // 1, so B, then 27 / 26 = 1 gives A: "AB". Column 26 gives Z and stops. A column of 0 or less
    // writes nothing and answers `end`.
    for (; column > 0; column = (column - 1) / 26)
        *--end = static_cast<char>('A' + (column - 1) % 26);
    return end;
}

// Writes through a stack buffer, without a temporary string. 24 bytes are enough for a 64-bit
// value, which takes at most 20 characters with its sign.
template <class Int> void appendInt(std::string& out, Int value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

} // namespace

// Copies stretches of plain bytes in one append each and breaks off only at a special byte. A text
// without special bytes is thus a single append by the last line.
void appendEscaped(std::string& out, std::string_view s) {
    std::size_t run = 0; // start of the bytes not yet copied
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (!kEscape.special[static_cast<unsigned char>(c)]) continue;
        out.append(s.data() + run, i - run);
        // The next stretch starts behind the special byte. This is also what leaves control
        // characters out: they are skipped here and the switch puts nothing in their place.
        run = i + 1;
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\r': out += "&#13;"; break;
        default: break; // a control character: left out
        }
    }
    out.append(s.data() + run, s.size() - run);
}

std::string escapeXml(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    appendEscaped(out, s);
    return out;
}

void appendNumber(std::string& out, double v) {
    // A v element has no spelling for NaN or infinity, so both become 0.
    if (std::isnan(v) || std::isinf(v)) {
        out += '0';
        return;
    }
    // Below 1e15 a whole double is exact and fits a long long, so the cast loses nothing: 45292.0
    // gives "45292". The bound also keeps the cast away from values out of range, which would be
    // undefined behaviour.
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        appendInt(out, static_cast<long long>(v));
        return;
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

std::string formatNumber(double v) {
    std::string out;
    appendNumber(out, v);
    return out;
}

// Row and column of an A1 reference; {0, 0} when it is not one.
std::pair<int, int> parseRef(std::string_view ref) {
    // Column letters are read as base 26 with A = 1: in "AB12", A gives 1, B gives 1 * 26 + 2 =
    // 28, and the digits give row 12, so the answer is {12, 28}.
    int col = 0;
    std::size_t i = 0;
    while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') col = col * 26 + (ref[i++] - 'A' + 1);
    int row = 0;
    while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9') row = row * 10 + (ref[i++] - '0');
    // The whole text must have been used up. Lower case letters, $ signs and ranges such as
    // "A1:B2" stop the scan early and give {0, 0}, as do a missing letter or digit part.
    if (i != ref.size() || col == 0 || row == 0) return {0, 0};
    return {row, col};
}

// The folder keeps its trailing slash, so a file name can be added directly: "xl/workbook.xml"
// gives "xl/". A part at the package root gives an empty string.
std::string dirOf(const std::string& part) {
    auto p = part.rfind('/');
    return p == std::string::npos ? std::string() : part.substr(0, p + 1);
}
std::string fileOf(const std::string& part) {
    auto p = part.rfind('/');
    return p == std::string::npos ? part : part.substr(p + 1);
}
// A part's relationships lie in a _rels folder beside it: "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels".
std::string relsOf(const std::string& part) { return dirOf(part) + "_rels/" + fileOf(part) + ".rels"; }

// A relationship target resolved against the folder of its source part.
std::string resolveTarget(const std::string& sourcePart, std::string target) {
    // A leading slash means the target counts from the package root. Part names are held without
    // that slash, so it is cut off and the source folder is ignored.
    if (!target.empty() && target[0] == '/') return target.substr(1);
    std::vector<std::string> parts;
    std::string base = dirOf(sourcePart);
    std::string full = base + target;
    std::stringstream ss(full);
    std::string seg;
    while (std::getline(ss, seg, '/')) {
        if (seg.empty() || seg == ".") continue;
        // Each ".." takes back one folder. From "xl/worksheets/sheet1.xml" the target
        // "../drawings/drawing1.xml" becomes "xl/drawings/drawing1.xml". At the root there is
        // nothing to take back and the step is ignored.
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(seg);
        }
    }
    std::string out;
    for (auto& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

// Relative target of `part` seen from the folder of `sourcePart`.
std::string relativeTarget(const std::string& sourcePart, const std::string& part) {
    std::string from = dirOf(sourcePart);
    std::string to = part;
    // common prefix by whole folders
    std::size_t common = 0;
    // The prefix grows only at a slash, so folders that merely begin alike do not count as shared.
    // From "xl/worksheets/" to "xl/drawings/drawing1.xml" the common part is "xl/", 3 characters.
    for (std::size_t i = 0; i < from.size() && i < to.size() && from[i] == to[i]; ++i)
        if (from[i] == '/') common = i + 1;
    std::string up;
    // Each folder left of the source's path costs one "../". In the example above "worksheets/"
    // remains, which gives "../drawings/drawing1.xml".
    for (std::size_t i = common; i < from.size(); ++i)
        if (from[i] == '/') up += "../";
    return up + to.substr(common);
}

// Replaces references to a sheet in a formula-like text (quoted or bare, at
// either end of a 3-D range).
std::string replaceSheetInRef(const std::string& text, std::string_view oldName, std::string_view newName) {
    // Sheet names match without regard to ASCII case, so the old name is folded once here and each
    // found name is folded for the comparison.
    const std::string old = lower(oldName);
    auto to = [&](const std::string& sheet) { return lower(sheet) == old ? std::string(newName) : sheet; };
    // The callback answers new text for references that name the sheet and nullopt for those that
    // do not. The sheet prefix is built anew by sheetsPrefix, while the part behind it is taken
    // over as r.target.
    return rewriteRefs(text, [&](const FormulaRef& r) -> std::optional<std::string> {
        if (r.kind == RefKind::Sheet && lower(r.sheet) == old) return sheetsPrefix(newName) + r.target;
        if (r.kind == RefKind::Sheets3D && (lower(r.sheet) == old || lower(r.lastSheet) == old))
            return sheetsPrefix(to(r.sheet), to(r.lastSheet)) + r.target;
        return std::nullopt;
    });
}

// Counts the children and writes the result into the list's count attribute, which must agree with
// the content after an append. addStyle takes the index of a new entry from this count, as count -
// 1.
int countChildren(pugi::xml_node list) {
    int n = 0;
    for (auto c : list.children()) {
        (void)c;
        ++n;
    }
    if (!list.attribute("count")) list.append_attribute("count");
    list.attribute("count") = n;
    return n;
}

pugi::xml_node ensureChild(pugi::xml_node parent, const char* name) {
    // An existing child is returned as it is, so callers can use this both to find and to make
    // one.
    if (auto c = parent.child(name)) return c;
    auto pos = std::find(kSheetOrder.begin(), kSheetOrder.end(), name);
    if (pos != kSheetOrder.end()) {
        // Looks for the first element that belongs after the new one and is present, and inserts
        // before it. A new "cols" in a sheet that has "sheetData" goes straight in front of it.
        // Without such a follower, or for a name that is not in the list, the child goes at the
        // end.
        for (auto it = pos + 1; it != kSheetOrder.end(); ++it)
            if (auto next = parent.child(it->c_str())) return parent.insert_child_before(name, next);
    }
    return parent.append_child(name);
}

// Finds a row by its number, and with `create` makes it at its place. The search relies on rows in
// ascending order: the first larger number ends it and marks where a new row must go, which keeps
// that order.
pugi::xml_node findRow(pugi::xml_node sheetData, int row, bool create) {
    pugi::xml_node before;
    for (auto r : sheetData.children("row")) {
        int n = r.attribute("r").as_int();
        if (n == row) return r;
        if (n > row) {
            before = r;
            break;
        }
    }
    // Readers pass create = false and get a null node for a missing row, so looking at a sheet
    // does not change it.
    if (!create) return {};
    auto r = before ? sheetData.insert_child_before("row", before) : sheetData.append_child("row");
    r.append_attribute("r") = row;
    return r;
}

// Works like findRow, along one row and by column. New cells are put before the first cell further
// right, so the row stays in column order.
pugi::xml_node findCell(pugi::xml_node rowNode, int row, int column, bool create) {
    pugi::xml_node before;
    int idx = 0;
    for (auto c : rowNode.children("c")) {
        ++idx;
        // The r attribute of a cell is optional. Without it the cell's position among its siblings
        // stands for the column, so a third cell without r counts as column 3.
        int col = c.attribute("r") ? parseRef(c.attribute("r").value()).second : idx;
        if (col == column) return c;
        if (col > column) {
            before = c;
            break;
        }
    }
    if (!create) return {};
    auto c = before ? rowNode.insert_child_before("c", before) : rowNode.append_child("c");
    c.append_attribute("r") = cellRef(row, column).c_str();
    return c;
}

namespace {

bool xmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether a text's white space could be changed by a reader that does not
// see xml:space="preserve": white space at either end, a tab or a line end.
bool needsPreserve(std::string_view text) {
    // front() and back() may not be called on an empty text.
    if (text.empty()) return false;
    if (xmlSpace(text.front()) || xmlSpace(text.back())) return true;
    for (const char c : text)
        if (c == '\t' || c == '\n' || c == '\r') return true;
    return false;
}

} // namespace

// Appends one cell element to `out` without going through the DOM; appendRow uses it for each cell
// it writes. It must stay in step with setCell, which builds the same kinds of cell as nodes.
void writeCellXml(std::string& out, int row, int column, const Cell& cell) {
    // the start tag is put together here and appended at once (at most 90
    // characters; numbers are written within the first 128, the rest fits
    // after), with a short text and the end tag behind it
    char tag[512];
    char* const numbersEnd = tag + 128;
    char* at = tag;
    const auto put = [&at](std::string_view text) { at = std::copy(text.begin(), text.end(), at); };
    put("<c r=\"");
    // 8 characters suffice because an int column has at most 7 letters. They are written from the
    // back and then copied, since their count is not known before.
    char letters[8];
    at = std::copy(columnLettersBefore(letters + sizeof letters, column), letters + sizeof letters, at);
    at = std::to_chars(at, numbersEnd, row).ptr;
    put("\"");
    // A negative style means the cell has none, and the s attribute is left out.
    if (cell.style >= 0) {
        put(" s=\"");
        at = std::to_chars(at, numbersEnd, cell.style).ptr;
        put("\"");
    }
    switch (cell.kind) {
    case Cell::Kind::Empty:
        put("/>");
        out.append(tag, at);
        return;
    case Cell::Kind::Text: {
        // spaces at either end, tabs and line ends are kept only where the
        // text says so (as the spreadsheet programs write it)
        const std::string_view text = cell.text;
        constexpr std::string_view kPlainStart = " t=\"inlineStr\"><is><t>", kEnd = "</t></is></c>";
        // A short text (nearly every cell of a list) is checked as it is
        // copied into the tag's buffer, and the whole cell goes out in one
        // append: a string append per piece cost more than the bytes
        // themselves. A text that needs an escape or keeps its white space,
        // or a longer one, takes the general road below.
        const bool edges = !text.empty() && (xmlSpace(text.front()) || xmlSpace(text.back()));
        // The room test counts the end tag as well, so once it has passed neither the copy loop
        // nor the end tag can run over the buffer. White space at the edges is tested first
        // because the flag table has no mark for plain spaces.
        if (!edges && text.size() + kPlainStart.size() + kEnd.size() <= static_cast<std::size_t>(tag + sizeof tag - at)) {
            char* const tagEnd = at;
            put(kPlainStart);
            // Gathers the flags of all bytes without a branch per byte. If it is still zero after
            // the loop, the copied bytes are valid as they stand.
            unsigned char seen = 0;
            for (const char c : text) {
                seen |= kCellText.flags[static_cast<unsigned char>(c)];
                *at++ = c;
            }
            if (seen == 0) {
                put(kEnd);
                out.append(tag, at);
                return;
            }
            // Takes the copied text back out by resetting the write position. Nothing has reached
            // `out` yet, so the general road can start over from the end of the start tag.
            at = tagEnd;
        }
        put(needsPreserve(text) ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">" : kPlainStart);
        out.append(tag, at);
        appendEscaped(out, text);
        out += kEnd;
        return;
    }
    // The number goes to `out` by appendNumber, so the tag collected so far has to be appended
    // first.
    case Cell::Kind::Number:
        put("><v>");
        out.append(tag, at);
        appendNumber(out, cell.number);
        out += "</v></c>";
        return;
    case Cell::Kind::Formula:
        put("><f>");
        out.append(tag, at);
        // The formula is stored with its result beside it, so a reader can show a value before it
        // recalculates. Operators such as & and < in a formula need the escape as much as text
        // does.
        appendEscaped(out, cell.text);
        out += "</f><v>";
        appendNumber(out, cell.number);
        out += "</v></c>";
        return;
    }
}

// The width of a cell in half-width characters, for autoFitColumns. Numbers and formula results
// are measured as stored, not as their number format shows them: the date serial 45292 counts 5.
// An empty cell gives 0.
int cellWidth(const Cell& c) {
    switch (c.kind) {
    case Cell::Kind::Text: return displayWidth(c.text);
    case Cell::Kind::Number:
    case Cell::Kind::Formula: return static_cast<int>(formatNumber(c.number).size());
    default: return 0;
    }
}


} // namespace detail

// ---- free helpers -----------------------------------------------------------

Cell Cell::formula(std::string f, double result, int style) {
    // A formula stands in the file without its equals sign. One leading sign is removed, so
    // callers may pass "=A1+B1" or "A1+B1".
    if (!f.empty() && f[0] == '=') f.erase(0, 1);
    return {Kind::Formula, std::move(f), result, style};
}

// Turns a calendar date into the day number that spreadsheets use, or 0 if there is no such date.
// Callers have to treat 0 as a failure, since no exception is thrown.
double dateSerial(int year, int month, int day) {
    static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1900 || year > 9999 || month < 1 || month > 12 || day < 1) return 0;
    // The Gregorian rule: 2000 is a leap year, 1900 is not. So February 29 is refused for 1900.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int dim = mdays[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day > dim) return 0;
    // days from civil (Howard Hinnant), then shift to 1899-12-30
    int y = year - (month <= 2 ? 1 : 0);
    // The count works in eras of 400 years, each of 146097 days. Years start in March, so January
    // and February belong to the year before and a leap day falls at the end of its year.
    int era = y / 400;
    int yoe = y - era * 400;
    // Months are numbered from March = 0 to February = 11, which lets the next formula give the
    // days before a month without a table.
    int mp = (month + 9) % 12;
    int doy = (153 * mp + 2) / 5 + day - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 2024-01-01: y = 2023, era = 5, yoe = 23, mp = 10, doy = 306 and doe = 8395 + 5 - 0 + 306
    // = 8706. Then 730485 + 8706 - 719468 = 19723 days since 1970.
    long days = static_cast<long>(era) * 146097 + doe - 719468; // since 1970-01-01
    // 25569 is the distance from 1899-12-30 to 1970-01-01, so the example ends as 19723 + 25569 =
    // 45292.
    return static_cast<double>(days + 25569);
}

// Counts a text's width with full-width characters as 2 and narrow ones as 1, so "A株" gives 1 + 2
// = 3. Decoding is done here by hand and expects UTF-8.
int displayWidth(std::string_view s) {
    int width = 0;
    for (std::size_t i = 0; i < s.size();) {
        // The lead byte tells the length of the sequence and holds the top bits of the code point;
        // the masks below strip the length mark.
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        int len;
        if (c < 0x80) { cp = c; len = 1; }
        else if ((c >> 5) == 6) { cp = c & 0x1F; len = 2; }
        else if ((c >> 4) == 14) { cp = c & 0x0F; len = 3; }
        else { cp = c & 0x07; len = 4; }
        // The bound on s.size() keeps a sequence that is cut off at the end from reading past the
        // text. Each following byte adds 6 bits.
        for (int k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += len;
        // Narrow are the characters below U+1100, the half-width katakana and their marks, and
        // general punctuation. The rest counts as wide, which suits kanji, kana and full-width
        // forms.
        bool narrow = cp < 0x1100 || (cp >= 0xFF61 && cp <= 0xFF9F) || (cp >= 0x2000 && cp <= 0x206F) ||
                      (cp >= 0x2190 && cp <= 0x21FF && false);
        width += narrow ? 1 : 2;
    }
    return width;
}

// The letters for a column number counted from 1: 702 gives "ZZ" and 703 gives "AAA". A column
// below 1 gives an empty string.
std::string columnLetters(int column) {
    char letters[8];
    return std::string(columnLettersBefore(letters + sizeof letters, column), letters + sizeof letters);
}

// Takes the row first, unlike the text it makes: cellRef(3, 28) gives "AB3".
std::string cellRef(int row, int column) { return columnLetters(column) + std::to_string(row); }

// The second argument is joined on unchanged, so a range works as well as a single cell;
// setPrintTitleRows passes a row range such as "$1:$2".
std::string sheetRef(std::string_view sheetName, std::string_view cell) {
    return sheetsPrefix(sheetName) + std::string(cell);
}

// Answers a message for the user, or an empty string when the name is acceptable. The first rule
// that is broken decides the message.
std::string sheetNameProblem(std::string_view name) {
    if (name.empty()) return "シート名が空です";
    // length in characters (UTF-8 code points)
    std::size_t chars = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted. A name of 31 kanji has
    // 93 bytes and still passes.
    for (unsigned char c : name)
        if ((c & 0xC0) != 0x80) ++chars;
    if (chars > 31) return "シート名は31文字以内にしてください";
    // strchr also finds the terminating zero of its list, so a zero byte in the name would count
    // as a match without the second condition.
    for (char c : name)
        if (std::strchr(":\\/?*[]", c) && c != 0) return "シート名に使えない文字（: \\ / ? * [ ]）があります";
    // front() and back() are valid here because an empty name has been answered at the top.
    if (name.front() == '\'' || name.back() == '\'') return "シート名の先頭と末尾に ' は使えません";
    return {};
}

// ---- Sheet ------------------------------------------------------------------------

std::string Sheet::name() const { return part_->name; }

// Writes one cell into the DOM, making the sheetData element, the row and the cell as needed. The
// content is replaced completely, while the style survives unless the new cell brings its own.
void Sheet::setCell(int row, int column, const Cell& cell) {
    if (row < 1 || column < 1) throw XlsxError("セルの位置が正しくありません");
    // Rows from firstStreamRow on exist as packed text, not as nodes. A node made for such a row
    // would give the sheet the same row twice, so the call is refused.
    if (part_->firstStreamRow && row >= part_->firstStreamRow)
        throw XlsxError("書き出し済みの行より後のセルは変更できません: " + cellRef(row, column));
    auto& d = book_->impl_->doc(*part_);
    auto ws = d.child("worksheet");
    auto data = ensureChild(ws, "sheetData");
    auto r = findRow(data, row, true);
    auto c = findCell(r, row, column, true);
    // keep the existing style unless one is given
    std::string keepStyle = c.attribute("s").value();
    while (c.first_child()) c.remove_child(c.first_child());
    while (c.first_attribute()) c.remove_attribute(c.first_attribute());
    // The old children and attributes are gone by now, so no earlier t, f or v can be left to
    // contradict the new content. The position is written again as the first attribute.
    c.append_attribute("r") = cellRef(row, column).c_str();
    if (cell.style >= 0) c.append_attribute("s") = cell.style;
    else if (!keepStyle.empty()) c.append_attribute("s") = keepStyle.c_str();
    switch (cell.kind) {
    case Cell::Kind::Empty: break;
    case Cell::Kind::Text: {
        c.append_attribute("t") = "inlineStr";
        auto t = c.append_child("is").append_child("t");
        // Set on each text written here, whether it needs it or not, so blanks at the ends and
        // line breaks survive in other readers.
        t.append_attribute("xml:space") = "preserve";
        t.text().set(cell.text.c_str());
        break;
    }
    case Cell::Kind::Number: c.append_child("v").text().set(formatNumber(cell.number).c_str()); break;
    case Cell::Kind::Formula:
        c.append_child("f").text().set(cell.text.c_str());
        c.append_child("v").text().set(formatNumber(cell.number).c_str());
        break;
    }
}

// Reads a cell back from the DOM, or nullopt when the row or cell has no node. A cell that is
// present but holds only a style gives a Cell with that style and no content.
std::optional<Cell> Sheet::cellAt(int row, int column) const {
    auto& impl = *book_->impl_;
    auto& d = impl.doc(*part_);
    auto r = findRow(d.child("worksheet").child("sheetData"), row, false);
    if (!r) return std::nullopt;
    auto c = findCell(r, row, column, false);
    if (!c) return std::nullopt;
    Cell out;
    // -1 is the same "no style" that the writers test for, so a cell that is read and written
    // again gains no s attribute.
    out.style = c.attribute("s") ? c.attribute("s").as_int() : -1;
    std::string t = c.attribute("t").value();
    // Tested before the type, because a formula with a text result also has a t attribute and
    // would otherwise be taken for plain text.
    if (c.child("f")) {
        out.kind = Cell::Kind::Formula;
        out.text = c.child("f").text().get();
        out.number = c.child("v").text().as_double();
    } else if (t == "inlineStr") {
        out.kind = Cell::Kind::Text;
        // Formatted text is split into several runs, each with its own t element. Their texts are
        // joined in document order and the formatting is dropped.
        for (auto n : c.child("is").select_nodes(".//t")) out.text += n.node().text().get();
    } else if (t == "s") {
        // With type "s" the v element holds an index into the workbook's shared strings, so that
        // table must be loaded before the lookup.
        impl.loadSharedStrings();
        out.kind = Cell::Kind::Text;
        auto i = static_cast<std::size_t>(c.child("v").text().as_int());
        // A negative index turns into a huge unsigned value by the cast, so this one test covers
        // both directions. A bad index leaves the text empty and does not throw.
        if (i < impl.sharedStrings.size()) out.text = impl.sharedStrings.at(i);
    } else if (t == "str") {
        out.kind = Cell::Kind::Text;
        out.text = c.child("v").text().get();
    } else if (c.child("v")) {
        out.kind = Cell::Kind::Number;
        out.number = c.child("v").text().as_double();
    }
    return out;
}

// Answers the style in effect at a position, even where no cell exists. The cell's own style comes
// first, then that of the row, then that of the column, and 0 if none of them has one.
int Sheet::styleAt(int row, int column) const {
    auto& d = book_->impl_->doc(*part_);
    auto ws = d.child("worksheet");
    if (auto r = findRow(ws.child("sheetData"), row, false)) {
        if (auto c = findCell(r, row, column, false); c && c.attribute("s")) return c.attribute("s").as_int();
        // A row's s attribute counts only together with customFormat; without that flag it has no
        // effect on the cells.
        if (r.attribute("customFormat").as_bool() && r.attribute("s")) return r.attribute("s").as_int();
    }
    for (auto col : ws.child("cols").children("col"))
        if (column >= col.attribute("min").as_int() && column <= col.attribute("max").as_int() && col.attribute("style"))
            return col.attribute("style").as_int();
    return 0;
}

// Appended rows always lie below those of the DOM, so once there are some, the last of them
// answers the question without a walk. A sheet without rows gives 0.
int Sheet::lastRow() const {
    if (part_->lastStreamRow) return part_->lastStreamRow;
    auto& d = book_->impl_->doc(*part_);
    int last = 0;
    for (auto r : d.child("worksheet").child("sheetData").children("row"))
        last = std::max(last, r.attribute("r").as_int());
    return last;
}

// Appends a whole row as text, for long lists that would be costly as nodes. cells[0] goes to
// column A. The first call switches the sheet to this mode, and later calls have to pass growing
// row numbers, though gaps are allowed.
void Sheet::appendRow(int row, const std::vector<Cell>& cells) {
    SheetPart& s = *part_;
    if (!s.firstStreamRow) {
        // Must be read while nothing is appended yet: it gives the last row of the DOM. With a
        // last row of 10, row 11 is accepted and row 10 throws, before any state has changed.
        int last = lastRow();
        if (row <= last) throw XlsxError("行はシートの最後の行より後に追加してください: " + std::to_string(row));
        s.spill = std::make_unique<PackedRows>();
        // From here on setCell refuses this row and those below it, and copySheet refuses the
        // sheet.
        s.firstStreamRow = row;
        book_->impl_->doc(s); // the sheet will be written from its DOM plus the rows
    } else if (row <= s.lastStreamRow) {
        throw XlsxError("行は昇順に追加してください: " + std::to_string(row));
    }
    std::string& xml = s.spill->text();
    xml += "<row r=\"";
    appendInt(xml, row);
    xml += "\">";
    int col = 0;
    for (const Cell& c : cells) {
        ++col;
        // An empty cell without a style is left out, but `col` has already moved on, so the next
        // cell still gets its right column. An empty cell with a style is written, to keep borders
        // or fills.
        if (c.kind == Cell::Kind::Empty && c.style < 0) continue;
        writeCellXml(xml, row, col, c);
        // Widths are gathered now because these cells will not be nodes that autoFitColumns could
        // visit later. Index 0 is column 1.
        if (static_cast<int>(s.streamWidths.size()) < col) s.streamWidths.resize(col, 0);
        s.streamWidths[col - 1] = std::max(s.streamWidths[col - 1], cellWidth(c));
        s.maxStreamCol = std::max(s.maxStreamCol, col);
    }
    xml += "</row>";
    // Called only when the row's text is complete, so the spill is told of whole rows.
    s.spill->rowDone();
    s.lastStreamRow = row;
}

// Sets the width of a single column without disturbing its neighbours. One col element can cover a
// range of columns, so such a range is split first; otherwise the width would change for all of
// them.
void Sheet::setColumnWidth(int column, double width) {
    auto& d = book_->impl_->shellDoc(*part_);
    auto cols = ensureChild(d.child("worksheet"), "cols");
    // split a range that covers the column
    for (auto c : cols.children("col")) {
        int mn = c.attribute("min").as_int(), mx = c.attribute("max").as_int();
        if (column < mn || column > mx) continue;
        if (mn != mx) {
            if (mn < column) {
                // With a range of 2 to 6 and column 4, this copy becomes 2 to 3, the copy on the
                // right 5 to 6, and the original shrinks to 4. The copies keep the width and style
                // that the range had.
                auto left = cols.insert_copy_before(c, c);
                left.attribute("max") = column - 1;
            }
            if (mx > column) {
                auto right = cols.insert_copy_after(c, c);
                right.attribute("min") = column + 1;
            }
            c.attribute("min") = column;
            c.attribute("max") = column;
        }
        if (!c.attribute("width")) c.append_attribute("width");
        c.attribute("width") = width;
        // Marks the width as set on purpose, so it is not taken for the sheet's default.
        if (!c.attribute("customWidth")) c.append_attribute("customWidth") = 1;
        return;
    }
    pugi::xml_node before;
    for (auto c : cols.children("col"))
        if (c.attribute("min").as_int() > column) {
            // The new entry goes before the first range that starts further right, since col
            // elements must be in column order. Without one it goes to the end.
            before = c;
            break;
        }
    auto c = before ? cols.insert_child_before("col", before) : cols.append_child("col");
    c.append_attribute("min") = column;
    c.append_attribute("max") = column;
    c.append_attribute("width") = width;
    c.append_attribute("customWidth") = 1;
}

// The width of the range that covers the column, or nullopt if there is none or it states no
// width. The caller then picks a default.
std::optional<double> Sheet::columnWidth(int column) const {
    auto& d = book_->impl_->shellDoc(*part_);
    for (auto c : d.child("worksheet").child("cols").children("col"))
        if (column >= c.attribute("min").as_int() && column <= c.attribute("max").as_int() && c.attribute("width"))
            return c.attribute("width").as_double();
    return std::nullopt;
}

void Sheet::setColumnStyle(int column, int style) {
    // Called for its side effect as well: afterwards there is an entry for exactly this column,
    // split out of a range if necessary. The present width is passed back in, or 9.0 if none was
    // set.
    setColumnWidth(column, columnWidth(column).value_or(9.0));
    auto& d = book_->impl_->shellDoc(*part_);
    for (auto c : d.child("worksheet").child("cols").children("col"))
        if (c.attribute("min").as_int() == column && c.attribute("max").as_int() == column) {
            // Applies as the default for cells without a style of their own; styleAt looks here
            // last. Existing cells are not changed.
            if (!c.attribute("style")) c.append_attribute("style");
            c.attribute("style") = style;
        }
}

// Fits each column with content to its widest cell. It starts with the widths that appendRow
// gathered and adds those of the cells in the DOM, so call it after the data has been written.
void Sheet::autoFitColumns() {
    std::vector<int> widths = part_->streamWidths;
    auto& d = book_->impl_->doc(*part_);
    // merged cells do not count (the program leaves them out too)
    std::set<std::string> merged;
    for (auto m : d.child("worksheet").child("mergeCells").children("mergeCell")) {
        std::string ref = m.attribute("ref").value();
        auto colon = ref.find(':');
        // Only the top left cell of a merged range holds its content, so that one is noted:
        // "B2:D2" gives "B2".
        if (colon != std::string::npos) merged.insert(ref.substr(0, colon));
    }
    for (auto r : d.child("worksheet").child("sheetData").children("row")) {
        int row = r.attribute("r").as_int();
        int idx = 0;
        for (auto c : r.children("c")) {
            ++idx;
            int col = c.attribute("r") ? parseRef(c.attribute("r").value()).second : idx;
            if (col < 1 || merged.count(cellRef(row, col))) continue;
            // Goes through cellAt so that shared strings are resolved to their text and formulas
            // are measured by their result.
            auto v = cellAt(row, col);
            if (!v) continue;
            if (static_cast<int>(widths.size()) < col) widths.resize(col, 0);
            widths[col - 1] = std::max(widths[col - 1], cellWidth(*v));
        }
    }
    // Columns without any content keep the width they have.
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (widths[i] == 0) continue;
        // A tenth is added for wider glyphs and 1 for the margins: 10 characters give 12.0. The
        // limit of 100 is reached at 90 characters, since 90 * 1.1 + 1 = 100.
        double w = std::clamp(widths[i] * 1.1 + 1.0, 2.0, 100.0);
        setColumnWidth(static_cast<int>(i) + 1, std::round(w * 100) / 100);
    }
}

// Makes a link to a place inside the workbook. Such a link is given by its location attribute
// alone and needs no relationship, unlike one to an outside address.
void Sheet::setHyperlink(int row, int column, std::string_view location, std::string_view tooltip) {
    auto& d = book_->impl_->shellDoc(*part_);
    auto links = ensureChild(d.child("worksheet"), "hyperlinks");
    std::string ref = cellRef(row, column);
    for (auto h : links.children("hyperlink"))
        if (ref == h.attribute("ref").value()) links.remove_child(h);
    auto h = links.append_child("hyperlink");
    h.append_attribute("ref") = ref.c_str();
    // pugixml wants a zero-terminated string, which a string_view does not promise, hence the
    // temporary copies.
    h.append_attribute("location") = std::string(location).c_str();
    if (!tooltip.empty()) h.append_attribute("tooltip") = std::string(tooltip).c_str();
    h.append_attribute("display") = std::string(location).c_str();
}

void Sheet::removeHyperlink(int row, int column) {
    auto& d = book_->impl_->shellDoc(*part_);
    auto ws = d.child("worksheet");
    auto links = ws.child("hyperlinks");
    if (!links) return;
    const std::string ref = cellRef(row, column);
    // Matches are gathered first and removed after the walk, so the loop does not have to step on
    // from a node that is gone.
    std::vector<pugi::xml_node> gone;
    for (auto h : links.children("hyperlink"))
        if (ref == h.attribute("ref").value()) gone.push_back(h);
    for (auto h : gone) links.remove_child(h);
    // an empty list of links is not allowed in a sheet
    if (!links.child("hyperlink")) ws.remove_child(links);
}

// Rebuilds the pageSetup element from `setup` and sets the matching flag in sheetPr. Attributes
// that PageSetup does not carry are dropped, except for the printer settings link.
void Sheet::setPageSetup(const PageSetup& setup) {
    auto& d = book_->impl_->shellDoc(*part_);
    auto ws = d.child("worksheet");
    auto ps = ensureChild(ws, "pageSetup");
    // an existing printer-settings relationship (r:id) is kept
    std::string rid = ps.attribute("r:id").value();
    while (ps.first_attribute()) ps.remove_attribute(ps.first_attribute());
    ps.append_attribute("paperSize") = setup.paperSize;
    ps.append_attribute("scale") = setup.scale;
    // A fitToWidth of 0 or less means printing by scale. The height is then ignored too, whatever
    // it is set to.
    if (setup.fitToWidth > 0) {
        ps.append_attribute("fitToWidth") = setup.fitToWidth;
        ps.append_attribute("fitToHeight") = setup.fitToHeight;
    }
    ps.append_attribute("orientation") = setup.landscape ? "landscape" : "portrait";
    // The relationship is still listed in the sheet's rels part; without this attribute nothing in
    // the sheet would point to it.
    if (!rid.empty()) ps.append_attribute("r:id") = rid.c_str();
    auto pr = ensureChild(ws, "sheetPr");
    auto fit = pr.child("pageSetUpPr");
    if (!fit) {
        // pageSetUpPr follows tabColor and outlinePr
        fit = pr.append_child("pageSetUpPr");
    }
    if (!fit.attribute("fitToPage")) fit.append_attribute("fitToPage");
    // This flag decides whether the page counts or the scale apply. It is written as 0 too, so
    // that a sheet once set to fit pages goes back to its scale.
    fit.attribute("fitToPage") = setup.fitToWidth > 0 ? 1 : 0;
    // Margins the sheet already has are left alone. Only a sheet without any gets these values, in
    // inches.
    if (!ws.child("pageMargins")) {
        auto m = ensureChild(ws, "pageMargins");
        m.append_attribute("left") = 0.7;
        m.append_attribute("right") = 0.7;
        m.append_attribute("top") = 0.75;
        m.append_attribute("bottom") = 0.75;
        m.append_attribute("header") = 0.3;
        m.append_attribute("footer") = 0.3;
    }
}

// Replaces the header and footer as a pair: an empty string removes what was there. Attributes of
// the element itself stay as they are.
void Sheet::setHeaderFooter(const HeaderFooter& hf) {
    auto& d = book_->impl_->shellDoc(*part_);
    auto node = ensureChild(d.child("worksheet"), "headerFooter");
    while (node.first_child()) node.remove_child(node.first_child());
    if (!hf.oddHeader.empty()) node.append_child("oddHeader").text().set(hf.oddHeader.c_str());
    if (!hf.oddFooter.empty()) node.append_child("oddFooter").text().set(hf.oddFooter.c_str());
}

void Sheet::setPrintTitleRows(int firstRow, int last) {
    // Print titles are a defined name local to the sheet. Rows 1 to 2 give a reference ending in
    // "$1:$2". defineName replaces an entry of the same name and scope, so a second call changes
    // the rows.
    book_->defineName("_xlnm.Print_Titles", sheetRef(part_->name, "$" + std::to_string(firstRow) + ":$" + std::to_string(last)),
                      part_->name);
}

// ---- Book ------------------------------------------------------------------------------

Book::Book(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Destroying the Impl through its unique_ptr needs the complete type, which is known here.
Book::Book(Book&&) noexcept = default;
Book& Book::operator=(Book&&) noexcept = default;
Book::~Book() = default;

namespace {

// Fills the Impl from the package: first the workbook part's name, then the workbook with its
// relationships and content types, then the sheets and at last the defined names. The order
// matters, because names refer to sheets by index. The sheets' own XML is not parsed here.
void loadStructure(Book::Impl& impl) {
    // the workbook part from the package relationships
    pugi::xml_document root;
    if (impl.hasPart("_rels/.rels")) {
        impl.parseInto(root, "_rels/.rels");
        for (auto r : root.child("Relationships").children("Relationship")) {
            std::string type = r.attribute("Type").value();
            // Only the end of the type is compared (14 is the length of the word), because the
            // address in front of it differs between the two variants of the standard.
            if (type.size() >= 14 && type.compare(type.size() - 14, 14, "officeDocument") == 0)
                impl.workbookPart = resolveTarget("", r.attribute("Target").value());
        }
    }
    impl.parseInto(impl.workbook, impl.workbookPart);
    impl.parseInto(impl.workbookRels, relsOf(impl.workbookPart));
    impl.parseInto(impl.contentTypes, "[Content_Types].xml");
    // A part that parses but has another root element is not a workbook of this format.
    if (!impl.workbook.child("workbook")) throw XlsxError("この形式のブックは扱えません（.xlsx ではありません）");
    std::map<std::string, std::string> targets;
    for (auto r : impl.workbookRels.child("Relationships").children("Relationship")) {
        std::string type = r.attribute("Type").value();
        std::string target = resolveTarget(impl.workbookPart, r.attribute("Target").value());
        // Sheets name their part only by relationship id, so the ids are collected before the
        // sheet list is read.
        targets[r.attribute("Id").value()] = target;
        if (type.size() >= 6 && type.compare(type.size() - 6, 6, "styles") == 0) impl.stylesPart = target;
    }
    // The order of these elements is the order of the tabs, and impl.sheets keeps it.
    for (auto s : impl.sheetsNode().children("sheet")) {
        auto part = std::make_unique<SheetPart>();
        part->name = s.attribute("name").value();
        part->sheetId = s.attribute("sheetId").value();
        part->relId = s.attribute("r:id").value();
        part->state = s.attribute("state").value();
        part->part = targets[part->relId];
        part->owner = &impl;
        impl.sheets.push_back(std::move(part));
    }
    if (impl.sheets.empty()) throw XlsxError("シートのないブックです");
    // the styles part is parsed at its first use (Book::Impl::styles)
    if (!impl.stylesPart.empty() && !impl.hasPart(impl.stylesPart))
        throw XlsxError("ブックの部品がありません: " + impl.stylesPart);
    for (auto n : impl.workbook.child("workbook").child("definedNames").children("definedName")) {
        Book::Impl::Name name;
        name.name = n.attribute("name").value();
        name.refersTo = n.text().get();
        // In the file the scope is a position in the sheet list. It is turned into a pointer to
        // the sheet, so moving, adding or deleting sheets does not shift a name to another one.
        if (n.attribute("localSheetId")) {
            auto i = static_cast<std::size_t>(n.attribute("localSheetId").as_int());
            if (i < impl.sheets.size()) name.local = impl.sheets[i].get();
        }
        // Other attributes, such as the hidden mark, are kept as name and value pairs. strcmp
        // gives non-zero for a difference, so both conditions together mean "neither of the two".
        for (auto a : n.attributes())
            if (std::strcmp(a.name(), "name") && std::strcmp(a.name(), "localSheetId"))
                name.attrs.emplace_back(a.name(), a.value());
        impl.names.push_back(std::move(name));
    }
}

// The smallest style sheet that works: one font, one border and one cell format, so that style 0
// exists and addStyle has something to copy. The first two fills are reserved by spreadsheet
// programs, so own fills start behind them.
const char* kEmptyStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<fonts count="1"><font><sz val="11"/><name val="ＭＳ Ｐゴシック"/><family val="3"/><charset val="128"/></font></fonts>)"
    R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
    R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>)"
    R"(<cellStyles count="1"><cellStyle name="標準" xfId="0" builtinId="0"/></cellStyles>)"
    R"(</styleSheet>)";

// The sheet declares the r prefix although it does not use it yet: attributes such as r:id can
// only be added later if the prefix is known.
std::string emptySheetXml() {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") +
           R"(<worksheet xmlns=")" + kNsMain + R"(" xmlns:r=")" + kNsRel +
           R"("><sheetViews><sheetView workbookViewId="0"/></sheetViews><sheetFormatPr defaultRowHeight="13.5"/>)"
           R"(<sheetData/><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/></worksheet>)";
}

} // namespace

// Opens a package for reading and editing. Sizes stated in the archive's directory are checked
// before any part is unpacked, so a small file that would grow beyond the bounds is refused early.
// Failures are thrown as XlsxError.
Book Book::open(const fs::path& file) {
    auto impl = std::make_unique<Impl>();
    impl->source = file;
    int err = 0;
    zip_t* z = openPackage(file, err);
    if (!z) {
        // Saved at once, because the calls that follow may overwrite errno.
        const int why = errno; // of the open when err is ZIP_ER_OPEN
        if (err == ZIP_ER_OPEN && why == ENOENT) throw XlsxError("ブックがありません: " + file.string());
        // a link, a FIFO, a folder: named with what it is
        if (err == ZIP_ER_OPEN && why != 0) throw XlsxError("ブックが開けません。" + records::fileErrorText(file, why));
        // The overload with an error_code does not throw, so a failing check ends in one of the
        // two messages here and not in a filesystem exception.
        std::error_code ec;
        if (!fs::exists(file, ec)) throw XlsxError("ブックがありません: " + file.string());
        throw XlsxError("ブックが開けません（.xlsx 形式ではないか、壊れています）: " + file.string());
    }
    // The Impl owns the archive from here on, so the throws below close it as well.
    impl->zip.reset(z);
    zip_int64_t n = zip_get_num_entries(z, 0);
    const std::uint64_t fileSize = packageFileSize(z);
    std::uint64_t unpacked = 0, packed = 0;
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // An entry without readable data or a name could not be asked for later and is passed
        // over.
        if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !st.name) continue;
        // a part that claims to unpack beyond the bound: refused at once
        if ((st.valid & ZIP_STAT_SIZE) && (st.valid & ZIP_STAT_COMP_SIZE) && !unpackAllowed(st.size, st.comp_size))
            throw XlsxError(damagedPart(st.name));
        // ... or more packed bytes than the whole file holds
        if ((st.valid & ZIP_STAT_COMP_SIZE) && st.comp_size > fileSize) throw XlsxError(damagedPart(st.name));
        if (st.valid & ZIP_STAT_SIZE) unpacked += st.size;
        if (st.valid & ZIP_STAT_COMP_SIZE) packed += st.comp_size;
        // Remembers the entries in the order of the archive.
        impl->sourceOrder.emplace_back(st.name);
    }
    // many parts each within the bound, together beyond it
    if (!unpackAllowed(unpacked / kPartsPerBook, packed / kPartsPerBook))
        throw XlsxError("ブックが壊れています（展開すると大きすぎます）: " + file.string());
    // Needs the archive in place, since it reads parts through the Impl.
    loadStructure(*impl);
    return Book(std::move(impl));
}

// Builds a new workbook as texts of its parts and parses them like those of a file, so the other
// methods need not know where a book came from. The sheet name has to pass the same checks as in
// addSheet.
Book Book::create(std::string_view firstSheet) {
    auto impl = std::make_unique<Impl>();
    impl->texts["[Content_Types].xml"] =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
        R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
        R"(</Types>)";
    impl->texts["_rels/.rels"] =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
        R"(</Relationships>)";
    // No sheet is listed yet. The book is not complete until addSheet has run at the end.
    impl->texts["xl/workbook.xml"] =
        std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + R"(<workbook xmlns=")" + kNsMain +
        R"(" xmlns:r=")" + kNsRel + R"("><bookViews><workbookView activeTab="0"/></bookViews><sheets/><calcPr calcId="0"/></workbook>)";
    // Holds only the link to the styles; insertSheetPart adds one for each sheet.
    impl->texts["xl/_rels/workbook.xml.rels"] =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
        R"(</Relationships>)";
    impl->texts["xl/styles.xml"] = kEmptyStyles;
    impl->parseInto(impl->workbook, "xl/workbook.xml");
    impl->parseInto(impl->workbookRels, "xl/_rels/workbook.xml.rels");
    impl->parseInto(impl->contentTypes, "[Content_Types].xml");
    impl->stylesPart = "xl/styles.xml";
    impl->styles();
    Book book(std::move(impl));
    book.addSheet(firstSheet);
    return book;
}

// The names in tab order. They are copies and do not follow later renames.
std::vector<std::string> Book::sheetNames() const {
    std::vector<std::string> out;
    for (auto& s : impl_->sheets) out.push_back(s->name);
    return out;
}

bool Book::hasSheet(std::string_view name) const { return impl_->find(name) != nullptr; }

// The handle gets the addresses of this Book and of the part and owns neither. It must not be used
// after the Book has been moved or the sheet deleted.
Sheet Book::sheet(std::string_view name) { return Sheet(this, &impl_->get(name)); }

namespace detail {

// Makes a finished part known to the workbook: relationship, content type, sheet id and place in
// the tab order. The caller sets name and part name beforehand. With an empty `before` the sheet
// goes to the end.
void insertSheetPart(Book::Impl& impl, std::unique_ptr<SheetPart> part, std::string_view before) {
    auto rels = impl.workbookRels.child("Relationships");
    part->relId = impl.newRelId(rels);
    auto rel = rels.append_child("Relationship");
    rel.append_attribute("Id") = part->relId.c_str();
    rel.append_attribute("Type") = kRelSheet;
    // Targets are relative to the workbook's folder: for "xl/workbook.xml" and
    // "xl/worksheets/sheet1.xml" this is "worksheets/sheet1.xml".
    rel.append_attribute("Target") = relativeTarget(impl.workbookPart, part->part).c_str();
    impl.addOverride(part->part, kCtSheet);
    // Sheet ids must be unique but need not be without gaps. One above the largest is taken, so
    // ids 1 and 3 lead to 4. A missing id counts as 0.
    int maxId = 0;
    for (auto& s : impl.sheets) maxId = std::max(maxId, std::stoi(s->sheetId.empty() ? "0" : s->sheetId));
    part->sheetId = std::to_string(maxId + 1);
    part->owner = &impl;
    std::size_t pos = impl.sheets.size();
    if (!before.empty()) pos = static_cast<std::size_t>(impl.indexOf(&impl.get(before)));
    impl.sheets.insert(impl.sheets.begin() + static_cast<long>(pos), std::move(part));
}

} // namespace detail

Sheet Book::addSheet(std::string_view name, std::string_view before) {
    // The second argument is the sheet that may already bear the name; a new sheet has none, a
    // rename passes itself.
    impl_->checkNewName(name, nullptr);
    auto part = std::make_unique<SheetPart>();
    part->name = std::string(name);
    part->part = impl_->freePart(dirOf(impl_->workbookPart) + "worksheets/", "sheet", ".xml");
    part->inlineXml = emptySheetXml();
    part->changed = true;
    // The part is moved into the list below, but the object stays at its address, so this pointer
    // remains valid for the handle.
    SheetPart* raw = part.get();
    insertSheetPart(*impl_, std::move(part), before);
    impl_->doc(*raw);
    return Sheet(this, raw);
}

// Duplicates a sheet with its drawings and comments and returns the copy. An empty newName makes
// one from the source's name with a number behind it. Relationships are rewritten so that the
// copy's part finds its targets from its own place.
Sheet Book::copySheet(std::string_view source, std::string_view before, std::string_view newName) {
    Impl& impl = *impl_;
    SheetPart& src = impl.get(source);
    // Appended rows are not in the DOM that is copied, so they would be missing from the copy.
    if (src.firstStreamRow) throw XlsxError("書き出し中のシートはコピーできません: " + src.name);
    std::string name(newName);
    if (name.empty()) {
        for (int i = 2;; ++i) {
            // The suffix must stay whole, so the base gives way. A name of 31 ASCII letters with "
            // (2)" behind it has 35 characters and loses its last 4, which makes 27 + 4 = 31.
            std::string suffix = " (" + std::to_string(i) + ")";
            std::string base = src.name;
            // keep within 31 characters
            while (!base.empty()) {
                std::size_t chars = 0;
                for (unsigned char c : base + suffix)
                    if ((c & 0xC0) != 0x80) ++chars;
                if (chars <= 31) break;
                do base.pop_back();
                while (!base.empty() && (static_cast<unsigned char>(base.back()) & 0xC0) == 0x80);
                if (!base.empty() && (static_cast<unsigned char>(base.back()) & 0xC0) == 0xC0) base.pop_back();
            }
            name = base + suffix;
            // The first number that is free wins: if "A (2)" exists, the copy of "A" is called "A
            // (3)".
            if (!impl.find(name)) break;
        }
    }
    impl.checkNewName(name, nullptr);

    auto part = std::make_unique<SheetPart>();
    part->name = name;
    part->part = impl.freePart(dirOf(impl.workbookPart) + "worksheets/", "sheet", ".xml");
    part->doc = std::make_unique<pugi::xml_document>();
    // reset with a document makes a deep copy, so later changes to one sheet do not show in the
    // other.
    part->doc->reset(impl.doc(src));
    part->changed = true;
    // the copy is never selected
    for (auto v : part->doc->child("worksheet").child("sheetViews").children("sheetView"))
        v.remove_attribute("tabSelected");

    // relationships of the sheet: drawings and comments are duplicated, the rest shared
    std::string srcRels = relsOf(src.part);
    if (impl.hasPart(srcRels)) {
        pugi::xml_document rels;
        impl.parseInto(rels, srcRels);
        for (auto r : rels.child("Relationships").children("Relationship")) {
            // External targets are addresses outside the package and are not parts that could be
            // copied or re-anchored.
            if (std::string(r.attribute("TargetMode").value()) == "External") continue;
            std::string type = r.attribute("Type").value();
            std::string kind = type.substr(type.rfind('/') + 1);
            // A drawing or comments part belongs to one sheet, so sharing it would tie the two
            // sheets together. Other kinds keep pointing to the part of the source.
            if (kind != "drawing" && kind != "vmlDrawing" && kind != "comments") continue;
            std::string target = resolveTarget(src.part, r.attribute("Target").value());
            if (!impl.hasPart(target)) continue;
            std::string ext = target.substr(target.rfind('.'));
            std::string stem = fileOf(target);
            // Cuts the number off the file name, so "drawing1.xml" gives "drawing" and freePart
            // can look for a name that is not taken.
            stem = stem.substr(0, stem.find_first_of("0123456789."));
            std::string copy = impl.freePart(dirOf(target), stem, ext);
            impl.texts[copy] = impl.readPart(target);
            // A part with its own content type entry needs the same for its copy. One without is
            // covered by the default for its extension, which the copy shares.
            if (std::string ct = impl.overrideType(target); !ct.empty()) impl.addOverride(copy, ct);
            if (impl.hasPart(relsOf(target))) {
                // the drawing's own relationships point to the same pictures and charts
                pugi::xml_document inner;
                impl.parseInto(inner, relsOf(target));
                for (auto ir : inner.child("Relationships").children("Relationship")) {
                    if (std::string(ir.attribute("TargetMode").value()) == "External") continue;
                    std::string abs = resolveTarget(target, ir.attribute("Target").value());
                    // Targets are relative to the part they belong to, so each is first resolved
                    // from the original and then expressed anew from the copy.
                    ir.attribute("Target") = relativeTarget(copy, abs).c_str();
                }
                impl.texts[relsOf(copy)] = xmlToString(inner);
            }
            r.attribute("Target") = relativeTarget(part->part, copy).c_str();
        }
        // targets of the other relationships, re-anchored to the copy's folder
        for (auto r : rels.child("Relationships").children("Relationship")) {
            if (std::string(r.attribute("TargetMode").value()) == "External") continue;
            std::string abs = resolveTarget(src.part, r.attribute("Target").value());
            // A target that cannot be found is left as it was written. Parts copied a moment ago
            // exist only in `texts`, so that map is asked too.
            if (!impl.hasPart(abs) && impl.texts.count(abs) == 0) continue;
            r.attribute("Target") = relativeTarget(part->part, abs).c_str();
        }
        impl.texts[relsOf(part->part)] = xmlToString(rels);
    }

    SheetPart* raw = part.get();
    insertSheetPart(impl, std::move(part), before);
    // the sheet's own names (print titles, print area, local names)
    std::vector<Impl::Name> added;
    // The copies are collected in a list of their own, because appending to impl.names during the
    // walk could move its elements and invalidate the loop. Names without a local sheet are not
    // copied.
    for (auto& n : impl.names)
        if (n.local == &src) {
            Impl::Name copy = n;
            copy.local = raw;
            // A print area or title must refer to the sheet it is local to, so the source's name
            // is exchanged for that of the copy.
            copy.refersTo = replaceSheetInRef(n.refersTo, src.name, raw->name);
            added.push_back(std::move(copy));
        }
    for (auto& n : added) impl.names.push_back(std::move(n));
    return Sheet(this, raw);
}

// Renames a sheet and carries the new name into defined names and into the internal links of
// sheets that are parsed. The sheet's part name and ids stay the same.
void Book::renameSheet(std::string_view oldName, std::string_view newName) {
    Impl& impl = *impl_;
    SheetPart& s = impl.get(oldName);
    if (s.name == newName) return;
    // The sheet itself is passed so that its present name does not count as taken. This permits a
    // change of upper and lower case only.
    impl.checkNewName(newName, &s);
    // A copy is needed, since the next line overwrites the name that the replacements below have
    // to search for.
    std::string old = s.name;
    s.name = std::string(newName);
    for (auto& n : impl.names) n.refersTo = replaceSheetInRef(n.refersTo, old, s.name);
    // internal hyperlinks of the loaded sheets
    for (auto& other : impl.sheets) {
        if (!other->doc) continue;
        for (auto h : other->doc->child("worksheet").child("hyperlinks").children("hyperlink"))
            if (auto loc = h.attribute("location")) {
                std::string v = replaceSheetInRef(loc.value(), old, s.name);
                loc = v.c_str();
                // The shown text often repeats the location, so references in it are renamed as
                // well. Other text comes back unchanged.
                if (auto d = h.attribute("display")) d = replaceSheetInRef(d.value(), old, s.name).c_str();
            }
    }
}

// Removes a sheet together with its relationship, content type and texts. Names local to it
// disappear, and names elsewhere that refer to it become "#REF!". Handles to the sheet are invalid
// afterwards.
void Book::deleteSheet(std::string_view name) {
    Impl& impl = *impl_;
    SheetPart& s = impl.get(name);
    // A workbook must have at least one sheet. This is tested before anything is changed.
    if (impl.sheets.size() == 1) throw XlsxError("最後のシートは削除できません");
    auto rels = impl.workbookRels.child("Relationships");
    for (auto r : rels.children("Relationship"))
        if (s.relId == r.attribute("Id").value()) {
            rels.remove_child(r);
            break;
        }
    impl.removeOverride(s.part);
    // An entry in `dropped` marks the name as removed, since a part from the opened archive is not
    // in `texts` and erasing there would not reach it.
    impl.dropped.insert(s.part);
    impl.dropped.insert(relsOf(s.part));
    impl.texts.erase(s.part);
    impl.texts.erase(relsOf(s.part));
    std::string old = s.name;
    // Must happen while the sheet still exists, so that no name keeps a pointer to a destroyed
    // one.
    std::erase_if(impl.names, [&](const Impl::Name& n) { return n.local == &s; });
    for (auto& n : impl.names) {
        // Used as a test: the replacement name is one that no sheet has, so any difference shows
        // that the text refers to the deleted sheet. The altered text is thrown away and the whole
        // reference replaced, even if it names other sheets too.
        std::string r = replaceSheetInRef(n.refersTo, old, "\x01");
        if (r != n.refersTo) n.refersTo = "#REF!";
    }
    int idx = impl.indexOf(&s);
    // Destroys the SheetPart, so `s` must not be used after this.
    impl.sheets.erase(impl.sheets.begin() + idx);
}

// The index counts in the list without the sheet itself. With A, B, C, D, moving A to 2 leaves B,
// C, D and gives B, C, A, D. An index that is too large means the end.
void Book::moveSheet(std::string_view name, std::size_t index) {
    Impl& impl = *impl_;
    int from = impl.indexOf(&impl.get(name));
    auto part = std::move(impl.sheets[static_cast<std::size_t>(from)]);
    // The slot is empty after the move above and has to go before the insertion. Names local to
    // the sheet hold a pointer to it and need no change.
    impl.sheets.erase(impl.sheets.begin() + from);
    index = std::min(index, impl.sheets.size());
    impl.sheets.insert(impl.sheets.begin() + static_cast<long>(index), std::move(part));
}

// Makes the workbook open on its first sheet with A1 selected. It acts on the order of the sheets
// at the time of the call, so it belongs after sheets have been added or moved.
void Book::activateFirstSheet() {
    Impl& impl = *impl_;
    auto wb = impl.workbook.child("workbook");
    auto views = wb.child("bookViews");
    // bookViews has to stand before sheets in the workbook element.
    if (!views) views = wb.insert_child_before("bookViews", wb.child("sheets"));
    auto view = views.child("workbookView");
    if (!view) view = views.append_child("workbookView");
    // firstSheet is the leftmost visible tab; without the reset the first tab could be scrolled
    // out of sight.
    for (const char* a : {"activeTab", "firstSheet"}) {
        if (!view.attribute(a)) view.append_attribute(a);
        view.attribute(a) = 0;
    }
    // All sheets are visited, not just the first: several selected tabs form a group, and input
    // would then go into each sheet of it.
    for (std::size_t i = 0; i < impl.sheets.size(); ++i) {
        auto& d = impl.shellDoc(*impl.sheets[i]);
        auto ws = d.child("worksheet");
        auto sv = ensureChild(ws, "sheetViews");
        auto v = sv.child("sheetView");
        if (!v) {
            v = sv.append_child("sheetView");
            v.append_attribute("workbookViewId") = 0;
        }
        v.remove_attribute("tabSelected");
        if (i == 0) v.prepend_attribute("tabSelected") = 1;
        // A1 selected; frozen panes keep their own selections
        bool frozen = static_cast<bool>(v.child("pane"));
        if (!frozen) {
            while (v.child("selection")) v.remove_child(v.child("selection"));
            auto sel = v.append_child("selection");
            sel.append_attribute("activeCell") = "A1";
            sel.append_attribute("sqref") = "A1";
            // Without this the view could open scrolled away from the selected A1.
            v.remove_attribute("topLeftCell");
        }
    }
}

// A missing element or attribute gives 0, the first sheet, because lookups on an empty pugixml
// node are allowed and yield empty results.
std::size_t Book::activeSheet() const {
    auto view = impl_->workbook.child("workbook").child("bookViews").child("workbookView");
    return view.attribute("activeTab").as_uint();
}

// Adds a cell format made of `baseStyle` and the changes in `style`, and returns its index for
// Cell::style. Entries that exist are copied, not altered, since other cells may use them. Empty
// strings, a font size of 0 and bold = false leave that property as in the base.
int Book::addStyle(const Style& style, int baseStyle) {
    Impl& impl = *impl_;
    // Fields are joined with bars: base 0 with format "0.00" and nothing else gives "0|0.00|0||".
    // An equal request finds its earlier index and the style lists do not grow.
    std::string key = std::to_string(baseStyle) + "|" + style.numberFormat + "|" + formatNumber(style.fontSize) + "|" +
                      (style.bold ? "b" : "") + "|" + style.fillRgb;
    if (auto it = impl.styleCache.find(key); it != impl.styleCache.end()) return it->second;
    auto ss = impl.styles().child("styleSheet");
    if (!ss) throw XlsxError("ブックに書式の部品がありません");
    auto cellXfs = ss.child("cellXfs");
    pugi::xml_node base;
    int i = 0;
    for (auto x : cellXfs.children("xf"))
        if (i++ == baseStyle) {
            base = x;
            break;
        }
    // A base index beyond the list falls back to the first format.
    if (!base) base = cellXfs.first_child();
    auto xf = cellXfs.append_copy(base);
    // The index of the entry just appended to a list whose count is brought up to date.
    auto countUp = [](pugi::xml_node list) { return countChildren(list) - 1; };
    if (!style.numberFormat.empty()) {
        int id = -1;
        // These formats have fixed ids that each program knows, so they need no entry in the
        // numFmts list.
        static const std::map<std::string, int> builtin = {{"General", 0}, {"0", 1},      {"0.00", 2},
                                                           {"#,##0", 3},   {"#,##0.00", 4}, {"@", 49}};
        if (auto b = builtin.find(style.numberFormat); b != builtin.end()) id = b->second;
        if (id < 0) {
            auto fmts = ss.child("numFmts");
            if (!fmts) fmts = ss.prepend_child("numFmts");
            // Ids up to 163 are kept for built-in formats, so the first own one is 164. With 164
            // and 165 in use, the next is 166.
            int maxId = 163;
            for (auto f : fmts.children("numFmt")) {
                // A format code that is already listed is used again under its id. The loop still
                // runs to the end, as the largest id is needed if none matches.
                if (style.numberFormat == f.attribute("formatCode").value()) id = f.attribute("numFmtId").as_int();
                maxId = std::max(maxId, f.attribute("numFmtId").as_int());
            }
            if (id < 0) {
                id = maxId + 1;
                auto f = fmts.append_child("numFmt");
                f.append_attribute("numFmtId") = id;
                f.append_attribute("formatCode") = style.numberFormat.c_str();
                countUp(fmts);
            }
        }
        if (!xf.attribute("numFmtId")) xf.append_attribute("numFmtId");
        xf.attribute("numFmtId") = id;
        if (!xf.attribute("applyNumberFormat")) xf.append_attribute("applyNumberFormat");
        // Without the apply flag a program may ignore the id and take the format from the named
        // style.
        xf.attribute("applyNumberFormat") = 1;
    }
    if (style.fontSize > 0 || style.bold) {
        auto fonts = ss.child("fonts");
        int fontId = xf.attribute("fontId").as_int();
        pugi::xml_node f;
        int k = 0;
        for (auto x : fonts.children("font"))
            if (k++ == fontId) {
                f = x;
                break;
            }
        // The font is copied with its name, colour and other settings, and only size and weight
        // are changed in the copy.
        auto nf = f ? fonts.append_copy(f) : fonts.append_child("font");
        if (style.bold && !nf.child("b")) nf.prepend_child("b");
        if (style.fontSize > 0) {
            auto sz = nf.child("sz");
            // The size is put behind the bold mark, or first if there is none, to follow the order
            // of elements usual in a font.
            if (!sz) sz = nf.child("b") ? nf.insert_child_after("sz", nf.child("b")) : nf.prepend_child("sz");
            if (!sz.attribute("val")) sz.append_attribute("val");
            sz.attribute("val") = style.fontSize;
        }
        if (!xf.attribute("fontId")) xf.append_attribute("fontId");
        // The new font is the last of the list, so its index is the updated count minus 1: the
        // second font gets id 1.
        xf.attribute("fontId") = countUp(fonts);
        if (!xf.attribute("applyFont")) xf.append_attribute("applyFont");
        xf.attribute("applyFont") = 1;
    }
    if (!style.fillRgb.empty()) {
        auto fills = ss.child("fills");
        auto fill = fills.append_child("fill").append_child("patternFill");
        fill.append_attribute("patternType") = "solid";
        // In a solid fill the foreground colour is the one that covers the cell; the background
        // colour does not show.
        fill.append_child("fgColor").append_attribute("rgb") = style.fillRgb.c_str();
        fill.append_child("bgColor").append_attribute("indexed") = 64;
        if (!xf.attribute("fillId")) xf.append_attribute("fillId");
        xf.attribute("fillId") = countUp(fills);
        if (!xf.attribute("applyFill")) xf.append_attribute("applyFill");
        xf.attribute("applyFill") = 1;
    }
    // Counted last, when the format is complete. Cached only now, so a call that throws earlier
    // leaves no entry behind.
    int id = countUp(cellXfs);
    impl.styleCache[key] = id;
    return id;
}

// Lists the names with the current name of the sheet they are local to, or an empty string for
// names of the whole workbook.
std::vector<DefinedName> Book::definedNames() const {
    std::vector<DefinedName> out;
    for (auto& n : impl_->names) out.push_back({n.name, n.local ? n.local->name : std::string(), n.refersTo});
    return out;
}

// Sets a defined name, replacing one with the same name and scope. An empty `sheet` means the
// whole workbook; the same name may exist there and on single sheets side by side.
void Book::defineName(std::string_view name, std::string_view refersTo, std::string_view sheet) {
    Impl& impl = *impl_;
    SheetPart* local = sheet.empty() ? nullptr : &impl.get(sheet);
    for (auto& n : impl.names)
        if (lower(n.name) == lower(name) && n.local == local) {
            // Only the reference changes; spelling and further attributes of the existing entry
            // stay.
            n.refersTo = std::string(refersTo);
            return;
        }
    impl.names.push_back({std::string(name), local, std::string(refersTo), {}});
}


} // namespace tmv::xlsx
