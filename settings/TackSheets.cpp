/*
 * Turns the lines of the label-sheet list into TackSheet values and back, checks an edit and
 * stores it. Reading splits a line into trimmed text fields; measurements stay text and become
 * exact integers only while a check computes with them. checkTackSheet takes whatever list it is
 * given: saveTackSheet runs it on the lines handed over by updateSharedListFile, which may differ
 * from the list an edit began with. Within the first 999 lines, line i and sheet i are the same
 * entry, and the save relies on this when it replaces a line by a sheet's index.
 */
#include "settings/TackSheets.h"

#include "extraction/ExtractUtil.h"
#include "foundation/FileUtil.h"
#include "foundation/SharedListFile.h"
#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"

#include <algorithm>

namespace tmv::settings {
namespace {

using extraction::util::trimHalfBlanks;
// The product of two scaled values has 14 decimals; signed 64 bits would end near 92,233 mm, which
// eight typed digits can exceed.
__extension__ typedef __int128 Exact;

constexpr int kDecimals = 7;
constexpr Exact kScale = 10'000'000; // 10^kDecimals

// The text as value x 10^7, exactly; 0 for anything that is no plain decimal.
Exact decimal(std::string_view raw) {
    const std::string text = trimHalfBlanks(raw);
    Exact whole = 0;
    Exact fraction = 0;
    int decimals = 0;
    bool point = false;
    bool digit = false;
    for (const char c : text) {
        if (c == '.') {
            if (point)
                return 0;
            point = true;
        } else if (c >= '0' && c <= '9') {
            digit = true;
            if (point) {
                if (decimals == kDecimals)
                    continue; // beyond the field's width; never reached through the screen
                fraction = fraction * 10 + (c - '0');
                ++decimals;
            } else {
                whole = whole * 10 + (c - '0');
                // Tested after each digit, so the running value cannot overflow however long the
                // text is; anything above 10^12 counts 0, like a text that is no number.
                if (whole > Exact(1'000'000'000'000))
                    return 0;
            }
        } else {
            return 0;
        }
    }
    // An empty text or a lone point has no digit and counts 0, while "5." and ".5" are both
    // accepted.
    if (!digit)
        return 0;
    // Fills the fraction up to seven places: "6.5" leaves 5 with one decimal, six more zeros make
    // 5,000,000, and the result is 6 x 10,000,000 + 5,000,000 = 65,000,000.
    for (int i = decimals; i < kDecimals; ++i)
        fraction *= 10;
    return whole * kScale + fraction;
}

// Serves the message only: the fit is decided on the exact value, so rounding to a double cannot
// move the limit.
double toMm(Exact product) { // product at scale 10^14
    return static_cast<double>(product) / (static_cast<double>(kScale) * static_cast<double>(kScale));
}

bool isBlankId(const TackSheet& sheet) {
    return trimHalfBlanks(sheet.id).empty();
}

TackSheet sheetOfLine(std::string_view line) {
    const std::vector<std::string> f = foundation::SP_SplitCsvLine(line);
    // Fields count from 1, and those a short line lacks come back empty, so any line yields a
    // sheet.
    auto field = [&](std::size_t n) { return n <= f.size() ? trimHalfBlanks(f[n - 1]) : std::string(); };
    return {field(1), field(2), field(3), field(4), field(5), field(6), field(7), field(8), field(9)};
}

// No line is skipped, not even an empty one: a gap would shift the later indexes, and
// saveTackSheet would replace the wrong line.
std::vector<TackSheet> sheetsOf(const std::vector<std::string>& lines) {
    std::vector<TackSheet> sheets;
    const std::size_t n = std::min(lines.size(), kTackCapacity);
    sheets.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        sheets.push_back(sheetOfLine(lines[i]));
    return sheets;
}

std::string oneDecimal(double value) {
    return foundation::plainTrim(foundation::SP_FormatRight(value, "###.0"));
}

// Tests the characters, not the form: an empty text and "1.2.3" pass here, and decimal then counts
// them as 0.
bool digitsAndPoint(std::string_view raw) {
    const std::string text = trimHalfBlanks(raw);
    return text.find_first_not_of("0123456789.") == std::string::npos;
}

} // namespace

std::filesystem::path tackFile(std::string_view dataDir) {
    return std::filesystem::path(std::string(dataDir)) / std::string(kTackFileName);
}

std::vector<TackSheet> SP_ReadTackSheets(const std::filesystem::path& file, std::string* problem) {
    return sheetsOf(foundation::readListFile(file, problem));
}

// Only the key is trimmed here; the IDs were trimmed when read. "1" does not find "01", and a
// blank key finds the first sheet with an empty ID.
int SP_FindTackSheet(std::string_view key, const std::vector<TackSheet>& sheets) {
    const std::string wanted = trimHalfBlanks(key);
    for (std::size_t i = 0; i < sheets.size(); ++i)
        if (sheets[i].id == wanted)
            return static_cast<int>(i + 1);
    return 0;
}

// The order must stay that of sheetOfLine, columns before rows, or the two would change places at
// the next read.
std::string tackLine(const TackSheet& s) {
    return foundation::SP_JoinCsvLine({s.id, s.name, s.a, s.b, s.c, s.d, s.e, s.columns, s.rows});
}

std::string tackListLine(std::size_t index, const TackSheet& sheet) {
    std::string id;
    foundation::SP_PadRightBytes(sheet.id, 8, id);
    return foundation::SP_FormatRight(static_cast<std::int64_t>(index), "000") + ":" + id + " " + sheet.name;
}

TackExtent tackVertical(const TackSheet& s) {
    // A is scaled once more to reach the 10^14 of the product. A 21.5, C 42.3 and 6 rows give 21.5
    // + 253.8 = 275.3, within the 277 allowed.
    const Exact v = decimal(s.a) * kScale + decimal(s.c) * decimal(s.rows);
    return {toMm(v), v <= Exact(297 - 20) * kScale * kScale};
}

TackExtent tackHorizontal(const TackSheet& s) {
    const Exact columns = decimal(s.columns);
    Exact h = decimal(s.e) * kScale + decimal(s.b) * columns;
    // Gaps lie between columns, so one column has none; without this test 0 columns would subtract
    // a gap. E 10, B 90, D 5 and 2 columns give 10 + 180 + 5 = 195, within 200.
    if (columns > kScale)
        h += decimal(s.d) * (columns - kScale);
    return {toMm(h), h <= Exact(210 - 10) * kScale * kScale};
}

std::string tackVerticalMessage(double vertical) {
    return "下の余白は少なくとも２０mmは必要です\n現在下余白以外は " + oneDecimal(vertical) +
           " となっています。";
}

std::string tackHorizontalMessage(double horizontal) {
    return "右の余白は少なくとも１０mmは必要です\n現在右余白以外は " + oneDecimal(horizontal) +
           " となっています。これを 200 以内にしてください";
}

TackCheck checkTackSheet(const std::vector<TackSheet>& sheets, const TackSheet& v, TackEditMode mode,
                         std::size_t edited) {
    // Pointers into v in the order of checking, so the first bad field gets the focus. The ID is
    // among them and may hold only digits and points too.
    const std::pair<const std::string*, TackField> numeric[] = {{&v.id, TackField::Id},
                                                                {&v.a, TackField::A},
                                                                {&v.b, TackField::B},
                                                                {&v.c, TackField::C},
                                                                {&v.d, TackField::D},
                                                                {&v.e, TackField::E},
                                                                {&v.columns, TackField::Columns},
                                                                {&v.rows, TackField::Rows}};
    for (const auto& [text, field] : numeric)
        if (!digitsAndPoint(*text))
            return {std::string(kMsgNotDigits), field, true};
    // The file holds one sheet a line; a break in the name would split the record at the next
    // read.
    if (v.name.find_first_of("\r\n") != std::string::npos)
        return {std::string(kMsgTackLineBreak), TackField::Name};
    const std::string id = trimHalfBlanks(v.id);
    const bool update = mode == TackEditMode::Update;
    if (id.empty()) {
        if (!update)
            return {std::string(kMsgTackNoId), TackField::Id};
        // Returns before the geometry and the limits, so they cannot block a deletion; a wrong
        // character found above still does.
        return {"", TackField::Id, false, true};
    }
    // The edited sheet is passed over, or an update that keeps its ID would collide with itself.
    for (std::size_t i = 0; i < sheets.size(); ++i)
        if (!(update && i == edited) && trimHalfBlanks(sheets[i].id) == id)
            return {std::string(kMsgTackDuplicate), TackField::Id};
    if (const TackExtent vertical = tackVertical(v); !vertical.fits)
        return {tackVerticalMessage(vertical.mm), TackField::A};
    if (const TackExtent horizontal = tackHorizontal(v); !horizontal.fits)
        return {tackHorizontalMessage(horizontal.mm), TackField::A};
    // Compared at scale 10^7: "6.0" gives 60,000,000 and passes, "6.5" gives 65,000,000 and is
    // refused.
    if (decimal(v.rows) > 6 * kScale)
        return {std::string(kMsgRows), TackField::Rows};
    if (decimal(v.columns) > 2 * kScale)
        return {std::string(kMsgColumns), TackField::Columns};
    return {};
}

TackSave saveTackSheet(const std::filesystem::path& file, const TackEdit& edit) {
    const foundation::ListUpdate update = foundation::updateSharedListFile(
        file, foundation::DamagedLines::KeepAsStored,
        [&](std::vector<std::string>& lines, std::string& reason) {
            const std::vector<TackSheet> sheets = sheetsOf(lines);
            // The list size stands for "not found"; it stays so in Add, where checkTackSheet
            // ignores the index.
            std::size_t found = sheets.size();
            if (edit.mode == TackEditMode::Update) {
                // The sheet the screen showed: at its index when it still has
                // its ID there, else the first sheet of that ID.
                const auto same = [&](const TackSheet& sheet) {
                    return edit.original ? sheet == *edit.original : sheet.id == edit.originalId;
                };
                if (edit.index < sheets.size() && same(sheets[edit.index]))
                    found = edit.index;
                else
                    for (std::size_t j = 0; j < sheets.size() && found == sheets.size(); ++j)
                        if (same(sheets[j]))
                            found = j;
                if (found == sheets.size() || edit.originalId.empty()) {
                    reason = std::string(kMsgTackGone);
                    return foundation::ListChange::Refuse;
                }
            }
            // confirmDelete is not looked at here: an emptied ID comes back without a refusal, and
            // the save goes on to delete.
            const TackCheck check = checkTackSheet(sheets, edit.values, edit.mode, found);
            if (!check.refusal.empty()) {
                reason = check.refusal;
                return foundation::ListChange::Refuse;
            }
            // Must come before blank lines are dropped, since found counts the lines as stored. An
            // emptied ID makes this line blank in its first field, and the loop below leaves it
            // out.
            if (edit.mode == TackEditMode::Update)
                lines[found] = tackLine(edit.values);
            // Lines whose ID is blank are not written (an emptied ID deletes).
            std::vector<std::string> kept;
            kept.reserve(lines.size() + 1);
            for (std::size_t i = 0; i < lines.size(); ++i)
                if (i >= kTackCapacity || !isBlankId(sheetOfLine(lines[i])))
                    kept.push_back(lines[i]);
            if (edit.mode == TackEditMode::Add) {
                // Counted after the blank lines are gone, so they make room: 1000 lines with two
                // blank ones among the first 999 leave 998, and the addition goes in.
                if (kept.size() >= kTackCapacity) {
                    reason = std::string(kMsgTackFull);
                    return foundation::ListChange::Refuse;
                }
                // After the last sheet the readers see, before any line kept
                // beyond the 999th.
                kept.push_back(tackLine(edit.values));
            }
            lines = std::move(kept);
            return foundation::ListChange::Write;
        });
    return TackSave{update.ok, update.refused, update.reason};
}

} // namespace tmv::settings
