/*
 * Gives the customer lists their common groundwork: cells found by name, legal sheet names made
 * from data, and a finished extraction turned into work tables and condition rows. NamedCells
 * resolves the defined names once through parseCellRef, and `set` then writes to any copy of the
 * pattern sheet. loadClassNames has to run before prepareCustomerJob, since the condition rows are
 * worded with its names. The customer text functions at the end each format one field and keep no
 * state.
 */
#include "excel/lists/ListSheets.h"

#include "excel/framework/CustExcel.h"

#include "extraction/ClassGroups.h"
#include "extraction/ExtractCondRec.h"
#include "extraction/ExtractServices.h"
#include "foundation/Databases.h"
#include "foundation/Dates.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"

#include <array>

namespace tmv::excel {

namespace fs = std::filesystem;

// Reads left to right and accepts the text only if nothing remains, so "$A$1:$B$2" fails at the
// colon. Column letters count in base 26 with A as 1: "AB12" gives 1 * 26 + 2 = 28 and row 12.
// Lower-case letters are not accepted.
std::optional<NamedCells::Pos> parseCellRef(std::string_view ref) {
    // The last "!" is the separator, because a quoted sheet name may contain one itself.
    if (auto bang = ref.rfind('!'); bang != std::string_view::npos) ref = ref.substr(bang + 1);
    std::size_t i = 0;
    if (i < ref.size() && ref[i] == '$') ++i;
    int column = 0;
    std::size_t letters = 0;
    // The caps of three letters and, below, seven digits also keep both numbers far from
    // overflowing an int.
    while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z' && letters < 3) {
        column = column * 26 + (ref[i] - 'A' + 1);
        ++i;
        ++letters;
    }
    if (letters == 0) return std::nullopt;
    if (i < ref.size() && ref[i] == '$') ++i;
    int row = 0;
    std::size_t digits = 0;
    while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9' && digits < 7) {
        row = row * 10 + (ref[i] - '0');
        ++i;
        ++digits;
    }
    if (digits == 0 || i != ref.size() || row == 0) return std::nullopt;
    return NamedCells::Pos{row, column};
}

namespace {

// The sheet a reference points into ("'a''b'!$A$1" → "a'b"); "" when none.
std::string sheetOfRef(std::string_view ref) {
    auto bang = ref.rfind('!');
    if (bang == std::string_view::npos) return {};
    std::string_view s = ref.substr(0, bang);
    if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') {
        std::string out;
        s = s.substr(1, s.size() - 2);
        for (std::size_t i = 0; i < s.size(); ++i) {
            out += s[i];
            // Inside quotes a doubled apostrophe stands for one, so the second is skipped.
            if (s[i] == '\'' && i + 1 < s.size() && s[i + 1] == '\'') ++i;
        }
        return out;
    }
    return std::string(s);
}

} // namespace

NamedCells::NamedCells(const xlsx::Book& book, std::string_view sheet) {
    for (const auto& n : book.definedNames()) {
        const bool local = n.sheet == sheet;
        // A book-level name counts only when its reference spells out this sheet; one without a
        // sheet part is passed over.
        const bool global = n.sheet.empty() && sheetOfRef(n.refersTo) == sheet;
        if (!local && !global) continue;
        // A name that refers to a range or formula is dropped here, so `at` later reports it as
        // lacking.
        if (auto pos = parseCellRef(n.refersTo)) {
            // a name local to the sheet wins over a book-level one of the same spelling
            if (local || !cells_.count(n.name)) cells_[n.name] = *pos;
        }
    }
}

NamedCells::Pos NamedCells::at(std::string_view name) const {
    auto it = cells_.find(name);
    if (it == cells_.end()) throw xlsx::XlsxError("元シートに名前「" + std::string(name) + "」のセルがありません");
    return it->second;
}

void NamedCells::set(xlsx::Sheet& sheet, std::string_view name, xlsx::Cell value) const {
    const Pos p = at(name);
    // A negative style means the caller chose none. This must come before the next step, which
    // carries the style over to the empty cell.
    if (value.style < 0) value.style = sheet.styleAt(p.row, p.column);
    // An empty text becomes an empty cell, so callers can pass blank fields without testing them.
    if (value.kind == xlsx::Cell::Kind::Text && value.text.empty()) value = xlsx::Cell::empty(value.style);
    sheet.setCell(p.row, p.column, value);
}

std::string validSheetName(std::string_view wanted, const xlsx::Book& book) {
    // code points, so that cutting never splits a character
    std::vector<std::string> chars;
    for (std::size_t i = 0; i < wanted.size();) {
        std::size_t n = codec::utf8CharLength(wanted, i);
        // A byte that starts no valid character is taken alone, so the loop always moves forward.
        if (n == 0) n = 1;
        std::string c(wanted.substr(i, n));
        if (c.size() == 1 && std::string_view(":\\/?*[]").find(c[0]) != std::string_view::npos) c = "_";
        if (c.size() == 1 && static_cast<unsigned char>(c[0]) < 0x20) c = "_";
        chars.push_back(std::move(c));
        i += n;
    }
    if (!chars.empty() && chars.front() == "'") chars.front() = "_";
    if (!chars.empty() && chars.back() == "'") chars.back() = "_";
    if (chars.empty()) chars.push_back("_");
    auto join = [&](std::size_t count, const std::string& suffix) {
        std::string out;
        for (std::size_t i = 0; i < count && i < chars.size(); ++i) out += chars[i];
        // `chars` holds at least one entry by now, so `back` has a character to look at.
        if (suffix.empty() && out.back() == '\'') out.back() = '_'; // cut just after an apostrophe
        return out + suffix;
    };
    std::string name = join(31, "");
    // The base is shortened to make room for the suffix: a taken name of 31 characters keeps 27
    // before " (2)" and 26 before " (10)". The loop also goes on while the library objects to the
    // name.
    for (int n = 2; book.hasSheet(name) || !xlsx::sheetNameProblem(name).empty(); ++n) {
        const std::string suffix = " (" + std::to_string(n) + ")";
        name = join(31 - suffix.size(), suffix);
    }
    return name;
}

extraction::ClassNames loadClassNames(std::vector<extraction::ClassGroupRec>* groups) {
    std::vector<extraction::ClassGroupRec> read(extraction::kClassGroupCount);
    try {
        // May throw after filling part of the vector, which is why the handler resets all groups
        // and not just the failed one.
        extraction::SP_ReadClassGroups(read);
    } catch (const std::exception&) {
        // a damaged classification file leaves the names empty, as a missing one does
        read.assign(extraction::kClassGroupCount, {});
    }
    // Copied, not moved, since `read` is still needed for the names below.
    if (groups) *groups = read;
    return extraction::classNamesFrom(read);
}

extraction::CondGrid conditionRows(const fs::path& condFile, const extraction::ClassNames& names,
                                   std::size_t maxRows) {
    extraction::ExtractCondRec cond;
    std::error_code ec;
    // A missing file is a normal case and gives no rows; an error while reading an existing one
    // goes to the caller.
    if (!fs::exists(condFile, ec)) return {};
    extraction::readExtractCond(condFile, cond, extraction::Purpose::P1);
    extraction::CondGrid grid;
    extraction::SP_ExtractCondToGrid(extraction::SP_DescribeExtractCond(cond, names), names, grid);
    // Cut before trimming, so only the rows kept are worked on.
    if (grid.size() > maxRows) grid.resize(maxRows);
    for (auto& row : grid)
        for (auto& text : row) text = foundation::SP_TrimBlanks(text);
    return grid;
}

CustomerJob prepareCustomerJob(std::string_view workBase, const extraction::ClassNames& names, std::size_t maxCond,
                               bool customerRows) {
    const fs::path local = foundation::Sys().paths.LocalDir;
    CustomerJob job;
    job.conditions = conditionRows(local / kCustJobCondFile, names, maxCond);
    const std::string base(workBase);
    std::error_code ec;
    const fs::path keyFile = local / kCustJobKeyFile;
    // A missing and a zero-length key file are treated alike; the size is asked only when the file
    // exists.
    if (!fs::exists(keyFile, ec) || fs::file_size(keyFile, ec) == 0)
        throw xlsx::XlsxError("抽出されたお客様がありません。\n条件を指定して抽出してから実行してください。");
    // Must precede the join, which reads the member numbers from this table.
    job.count = extraction::SP_ExtractKeyToTable(keyFile, base + "_1");
    job.keyTable = base + "_1";
    if (customerRows) {
        extraction::SP_JoinExtractKeyM1(job.keyTable, base + "_2");
        job.customerTable = base + "_2";
    } else {
        foundation::WorkDb().dropTableIfExists(base + "_2"); // no stale copy of an earlier run
    }
    return job;
}

std::string sexText(std::string_view code) {
    if (code == "1") return "男";
    if (code == "2") return "女";
    return "　";
}

// Both answers are three full-width characters, so a caller can pass three full-width blanks to
// keep the width.
std::string consentText(std::string_view code, std::string_view otherwise) {
    if (code == "1") return "　する";
    if (code == "2") return "しない";
    return std::string(otherwise);
}

// Counts UTF-8 characters, not bytes, and ignores those after the seventh. "12345" gives
// "〒123-45", with two blanks after it when padded.
std::string zipText(std::string_view zip, bool pad) {
    std::vector<std::string> chars;
    for (std::size_t i = 0; i < zip.size() && chars.size() < 7;) {
        std::size_t n = codec::utf8CharLength(zip, i);
        if (n == 0) n = 1;
        chars.emplace_back(zip.substr(i, n));
        i += n;
    }
    if (pad)
        while (chars.size() < 7) chars.emplace_back(" ");
    std::string out = "〒";
    for (std::size_t i = 0; i < 3 && i < chars.size(); ++i) out += chars[i];
    // The hyphen is written even when no digits are there, so an empty unpadded code shows as
    // "〒-".
    out += "-";
    for (std::size_t i = 3; i < chars.size(); ++i) out += chars[i];
    return out;
}

// Differs from customerClassText in leaving out the group name and giving nothing at all for a
// code the group does not list.
std::string classItemText(const extraction::ClassGroupRec& group, std::string_view code) {
    const std::string c = foundation::SP_TrimBlanks(code);
    if (c.empty() || foundation::numericValue(c) == 0) return {};
    for (std::size_t i = 0; i < group.codes.size(); ++i)
        if (!group.codes[i].empty() && group.codes[i] == c) return c + ":" + group.names[i];
    return {};
}

// With the default style of -1, NamedCells::set fills in the target cell's own style.
xlsx::Cell dateTextCell(std::string_view yyyymmdd, int style) {
    return xlsx::Cell::str(foundation::SP_FmtDateSlash(yyyymmdd), style);
}

} // namespace tmv::excel
