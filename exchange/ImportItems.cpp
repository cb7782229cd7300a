/*
 * Turns the records of a customer import into field values and Japanese error messages. A column
 * choice is kept as a text entry such as "012:氏名", made from a preview row and read back through
 * its first three digits; settingsFrom gathers the stored choices and defaults into the settings.
 * surveyImportData reads the input to find the longest member number and the distinct coded
 * values. settingsFrom does not set longestMemberNo, so the survey's figure has to be put into the
 * settings before RowConverter builds member numbers. importRunProblem judges the survey, and
 * checkImportData runs the conversion just to collect errors.
 */
#include "exchange/ImportItems.h"

#include "customers/MailCheck.h"
#include "foundation/Dates.h"
#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tmv::exchange {

namespace {

std::string trim(std::string_view s) {
    return foundation::SP_TrimBlanks(s);
}

// Counts UTF-8 characters, not bytes. The step is at least 1, so a byte with no usable character
// length still moves the loop on.
std::size_t chars(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n)
        i += std::max<std::size_t>(1, codec::utf8CharLength(s, i));
    return n;
}

// True when the text holds a double-byte character.
bool hasDoubleByte(std::string_view s) {
    // A half-width character takes one CP932 byte, so width and character count agree; one
    // double-byte character is enough to make the width larger.
    return codec::byteWidth(s) != chars(s);
}

// The last characters of a text that fit in `bytes` CP932 bytes (whole
// characters only).
std::string lastBytes(std::string_view s, std::size_t bytes) {
    // Walks backwards from the end, one whole character at a time, adding up CP932 widths while
    // begin marks the start of what is kept.
    std::size_t begin = s.size(), width = 0;
    while (begin > 0) {
        std::size_t start = begin - 1;
        // UTF-8 continuation bytes have the form 10xxxxxx; stepping back over them finds the first
        // byte of the character, so none is split.
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        const std::size_t w = codec::byteWidth(s.substr(start, begin - start));
        // The character that would pass the limit is left out whole, so the result can be a byte
        // narrower than allowed.
        if (width + w > bytes)
            break;
        width += w;
        begin = start;
    }
    return std::string(s.substr(begin));
}

// A shop or machine number as the customer screen stores it: digits padded
// with zeros on the left to `width` places; any other text as it is.
std::string registeredCode(const std::string& value, std::size_t width) {
    // With width 4, "7" becomes "0007". Blank text, text with other characters and text already
    // wide enough come back as passed in, without the trimming.
    const std::string t = foundation::SP_TrimBlanks(value);
    if (t.empty() || t.size() >= width || t.find_first_not_of("0123456789") != std::string::npos)
        return value;
    return std::string(width - t.size(), '0') + t;
}

// digits is a minimum, not a limit: 42 with 5 gives "00042", but 123456 with 5 stays six digits
// long. Callers that need a fixed length must bound n themselves.
std::string zeroFill(std::int64_t n, int digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", digits, static_cast<long long>(n));
    return buf;
}

// Head digits as two digits; empty or not numeric counts as 0.
std::string headDigits(std::string_view head) {
    const std::string h = trim(head);
    if (!isNumericText(h))
        return "00";
    const double v = foundation::numericValue(h);
    // Outside 0 to 99 the sign is dropped and the last two digits count: 123 gives "23" and -5
    // gives "05".
    if (v < 0 || v > 99)
        return zeroFill(static_cast<std::int64_t>(std::fabs(std::nearbyint(v))) % 100, 2);
    return zeroFill(static_cast<std::int64_t>(std::nearbyint(v)), 2);
}

} // namespace

// The position in this array is the item number used as an index everywhere else, so the order
// must follow the kItem constants. Each caption starts with a three-digit code and a colon, which
// itemCode and replacedCellText cut at. restoredBindings compares stored captions with these
// texts, so rewording a caption makes it refuse assignments saved before.
const std::array<ImportItemDef, kImportItemCount>& importItems() {
    static const std::array<ImportItemDef, kImportItemCount> items = {{
        {"000:会員番号", "会員番号は、\r\n指定無し：自動発番します。次画面で頭の桁を指定可能してください。\r\n"
                         "指定有り：７桁に満たない場合は、次画面で頭の桁を指定可能です"},
        {"010:初回来店年月日", "初回来店年月日は、\r\n指定無し：次画面で指定日付の設定も可能です"},
        {"020:登録店番", "登録店番は、\r\n指定無し：次画面で指定値の設定も可能です"},
        {"030:登録機番", "登録機番は、\r\n指定無し：次画面で指定値の設定も可能です"},
        {"040:お名前１（カナ）", "お名前１（カナ）は、\r\n省略可能です"},
        {"041:お名前２（カナ）", "お名前２（カナ）は、\r\n省略可能です\r\n姓と名に分かれている場合に指定してください"},
        {"050:お名前１（漢字）", "お名前（漢字）１は、\r\n必ず指定してください。"},
        {"051:お名前２（漢字）", "お名前（漢字）２は、\r\n省略可能です\r\n姓と名に分かれている場合に指定してください"},
        {"060:性別 男女", "性別 男女は、\r\n省略可能です\r\n指定有りの場合は、次画面で男女の区別方法を指定してください"},
        {"070:生年月日", "生年月日は、\r\n省略可能です"},
        {"080:年齢層（初回来店時点）", "年齢層（初回来店時点）は、\r\n省略可能です"},
        {"090:郵便番号１", "郵便番号１は、\r\n省略可能です"},
        {"091:郵便番号２", "郵便番号２は、\r\n省略可能です\r\n３桁と４桁に分かれている場合に指定してください"},
        {"100:住所１", "住所１は、\r\n必ず指定してください。"},
        {"101:住所２", "住所２は、\r\n省略可能です"},
        {"102:住所３", "住所３は、\r\n省略可能です"},
        {"110:電話番号１", "電話番号１は、\r\n省略可能です"},
        {"120:電話番号２", "電話番号２は、\r\n省略可能です"},
        {"130:メモ", "メモは、\r\n省略可能です"},
        {"140:メールお知らせ する/しない",
         "メールお知らせ する/しない　は、\r\n省略可能です。\r\n"
         "省略した場合はメールアドレスが設定されているデータは全て1:するで設定されます。\r\n"
         "指定有りの場合は、次画面で区別方法を指定してください"},
        {"150:メールアドレス", "メールアドレスは、\r\n省略可能です。"},
        {"160:メール種類", "メール種類は、\r\n省略可能です。省略した場合は自動判定して設定されます。\r\n"
                           "指定有りの場合は、次画面で区別方法を指定してください"},
        {"170:ＤＭ発送 する/しない",
         "ＤＭ発送 する/しない　は、\r\n省略可能です。\r\n"
         "省略した場合は住所１が設定されているデータは全て1:するで設定されます。\r\n"
         "指定有りの場合は、次画面で区別方法を指定してください"},
    }};
    return items;
}

// The code is plain ASCII, so cutting three bytes cannot split a character. item is not checked
// and must lie within the table.
std::string_view itemCode(int item) {
    return importItems()[item].caption.substr(0, 3);
}

// Column 12 with the heading 氏名 gives "012:氏名". bindingColumn and bindColumn rely on exactly three
// leading digits, so columns must stay below 1000.
std::string columnEntry(std::size_t column, std::string_view cell) {
    // a heading of two lines shows (and is stored) on one
    return zeroFill(static_cast<std::int64_t>(column), 3) + ":" + foundation::SP_LineSafe(cell);
}

// row counts from 1; 0 or a row past the grid gives an empty list. Each row must hold at least
// grid.columns cells, because the cells are indexed without a check.
std::vector<std::string> previewRowEntries(const ImportGrid& grid, std::size_t row) {
    std::vector<std::string> out;
    if (row == 0 || row > grid.cells.size())
        return out;
    for (std::size_t c = 0; c < grid.columns; ++c)
        out.push_back(columnEntry(c + 1, grid.cells[row - 1][c]));
    return out;
}

// Item 0 bound to "003:番号" reads "000:会員番号 <--003:番号"; an unbound item shows its caption alone.
std::string mappingEntry(int item, std::string_view binding) {
    std::string entry(importItems()[item].caption);
    if (!binding.empty())
        entry += " <--" + std::string(binding);
    return entry;
}

// Reads the column back out of an entry: "012:氏名" gives 12. The result 0 stands for unbound, and
// comes from text that is too short or does not start with three digits.
int bindingColumn(std::string_view binding) {
    if (binding.size() < 3)
        return 0;
    int n = 0;
    for (char c : binding.substr(0, 3)) {
        if (c < '0' || c > '9')
            return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Restores all saved assignments or none: one caption or heading that no longer fits gives
// nullopt, so a mapping is never applied in part to a different layout.
std::optional<std::array<std::string, kImportItemCount>> restoredBindings(const ImportHandOverRec& rec,
                                                                          const ImportGrid& grid) {
    // The count comes from the stored record and bounds the loop over its slots, so it is checked
    // before it is used as an index.
    if (rec.ItemCount <= 0 || static_cast<std::size_t>(rec.ItemCount) > kImportCaptionSlots)
        return std::nullopt;
    // Only the first grid row is compared. With an empty grid there are no entries, so a single
    // saved assignment is enough to refuse the restore.
    const std::vector<std::string> entries = previewRowEntries(grid, 1);
    std::array<std::string, kImportItemCount> out;
    for (std::size_t i = 0; i < static_cast<std::size_t>(rec.ItemCount); ++i) {
        // Slots past the known items must carry an empty caption, otherwise the record was written
        // for another item list.
        const std::string caption = i < kImportItemCount ? std::string(importItems()[i].caption) : std::string();
        if (rec.ItemCaption[i] != caption)
            return std::nullopt;
        const std::string& saved = rec.ItemAssignment[i];
        // An empty assignment is valid and leaves the item unbound.
        if (saved.empty())
            continue;
        bool found = false;
        // The saved text is limited to kAssignmentBytes, so each fresh entry is cut the same way
        // before comparing. A long heading thus still matches, and the full entry is what gets
        // returned.
        for (const auto& entry : entries)
            if (codec::cutBytes(entry, kAssignmentBytes) == saved) {
                found = true;
                if (i < kImportItemCount)
                    out[i] = entry;
                break;
            }
        if (!found)
            return std::nullopt;
    }
    return out;
}

// A column serves one item at a time: binding it to a second item clears the first. Columns are
// compared by their three digits, so the heading text plays no part. The item's own former binding
// is overwritten.
void bindColumn(std::array<std::string, kImportItemCount>& bindings, int item, const std::string& entry) {
    for (auto& b : bindings)
        if (!b.empty() && b.substr(0, 3) == entry.substr(0, 3)) {
            b.clear();
            break;
        }
    bindings[item] = entry;
}

ImportSettings settingsFrom(const ImportHandOverRec& rec) {
    ImportSettings s;
    for (std::size_t i = 0; i < kImportItemCount; ++i)
        s.column[i] = rec.ItemColumn[i];
    s.header = rec.FirstRowIsHeader == "1";
    s.memberHead = rec.DefaultMemberHead;
    s.firstVisitDate = rec.DefaultFirstVisitDate;
    s.shopNo = rec.DefaultShopNumber;
    s.machineNo = rec.DefaultMachineNumber;
    s.sex = rec.SexValues;
    s.mailConsent = rec.MailConsentValues;
    s.mailKind = rec.MailKindValues;
    s.dmConsent = rec.DmConsentValues;
    return s;
}

// ---------------------------------------------------------------- survey

namespace {

// Columns count from 1. Column 0 (unbound) and a record shorter than the column both give empty
// text. The view points into fields, which must outlive it.
std::string_view field(const std::vector<std::string>& fields, int column) {
    return column > 0 && static_cast<std::size_t>(column) <= fields.size() ? std::string_view(fields[column - 1])
                                                                           : std::string_view();
}

// Guessed from the address as it will be stored; no address, no kind.
Converted guessedMailKind(const std::string& address) {
    // Without an address the kind stays blank instead of being guessed from nothing.
    if (address.empty())
        return {};
    std::string kind;
    customers::SP_GuessEmailKind(address, kind);
    return {true, kind};
}

// With a header, record number 1 is left out; records marked empty never count as data.
bool dataRecord(const ImportRecord& r, bool header) {
    return !(header && r.number == 1) && !r.empty;
}

} // namespace

ImportSurvey surveyImportData(const ImportInput& input, const ImportSettings& s,
                              const std::function<void(std::size_t)>& tick) {
    ImportSurvey out;
    const auto reader = input.reader();
    ImportRecord r;
    // The order here fixes which slot of out.values belongs to which item: 0 sex, 1 mail notice, 2
    // mail kind, 3 DM.
    const int coded[4] = {kItemSex, kItemMailNotice, kItemMailKind, kItemDmConsent};
    while (reader->next(r)) {
        ++out.records;
        // Past the limit the survey stops, so the other figures cover only part of the input;
        // importRunProblem therefore looks at the record count first.
        if (out.records > kMaxImportRecords) {
            out.records = countImportRecords(input); // the whole count, for the message
            break;
        }
        // Records that checkImportData rejects as a whole are left out, so they influence neither
        // the member number length nor the value lists.
        if (!dataRecord(r, s.header) || lineBreakColumn(r, s) > 0 || !oversizeText(r).empty())
            continue;
        ++out.dataRows;
        if (tick && out.dataRows % 100 == 0)
            tick(out.dataRows);
        // Measured in characters, so a full-width digit counts once. The longest value in the
        // whole input decides how all member numbers are built.
        if (s.bound(kItemMemberNo))
            out.longestMemberNo = std::max(out.longestMemberNo, chars(trim(field(r.fields, s.column[kItemMemberNo]))));
        for (int k = 0; k < 4; ++k) {
            if (!s.bound(coded[k]))
                continue;
            const std::string v = trim(field(r.fields, s.column[coded[k]]));
            auto& list = out.values[k];
            // Values are kept in the order they first appear, without blanks or repeats, until
            // kDistinctValues is reached; later ones are ignored.
            if (v.empty() || list.size() >= kDistinctValues || std::find(list.begin(), list.end(), v) != list.end())
                continue;
            list.push_back(v);
        }
    }
    return out;
}

// The limits 7 and 6 mirror the branches for kItemMemberNo in RowConverter::convert, and must
// change together with them. A bound column with only blanks has length 0 and gets the last text.
std::string memberNoStatus(bool bound, std::size_t longest) {
    if (!bound)
        return "省略されています。自動発番する会員番号の頭2桁を指定";
    if (longest > 7)
        return "指定されていますが、７桁を超えています。後ろの７桁のみを対象";
    if (longest == 7)
        return "指定されています。データ上の最大桁数は７桁なので入力不要です。";
    if (longest == 6)
        return "指定されています。データ上の最大桁数は6桁なので頭1桁を指定";
    return "指定されています。データ上の最大桁数は5桁以下なので頭2桁を指定";
}

// ---------------------------------------------------------------- conversion

void ImportErrors::add(const std::string& message) {
    // Once kCap messages are held, the next one overwrites the last with the "too many" text. The
    // list so never grows past kCap, and repeated calls just write the same text again.
    if (messages_.size() < kCap)
        messages_.push_back(message);
    else
        messages_.back() = "エラーが多すぎます。以降省略";
}

// The value passes through SP_LineSafe, so a cell holding line breaks does not spread the message
// over several lines.
std::string importErrorMessage(std::size_t row, std::string_view text, std::string_view value) {
    return foundation::SP_FormatRight(static_cast<std::int64_t>(row), "####0") + "行目" + std::string(text) +
           "　データ内容(" + foundation::SP_LineSafe(value) + ")";
}

// Empty text means the record has a usable length; the survey uses the result as a plain yes or
// no.
std::string oversizeText(const ImportRecord& record) {
    if (record.tooLong)
        return "行が長すぎるため取り込めない（" + std::to_string(kMaxImportLineBytes / 1024) + "KBまで）";
    return {};
}

// Returns the column of the first bound item, in item order, whose cell holds a line break, or 0.
// The memo may hold breaks, and columns nobody bound do not matter.
std::size_t lineBreakColumn(const ImportRecord& record, const ImportSettings& settings) {
    if (!record.quotedBreak)
        return 0;
    for (int item = 0; item < static_cast<int>(kImportItemCount); ++item) {
        if (item == kItemMemo || !settings.bound(item))
            continue;
        const std::string_view f = field(record.fields, settings.column[item]);
        if (f.find_first_of("\r\n") != std::string_view::npos)
            return static_cast<std::size_t>(settings.column[item]);
    }
    return 0;
}

// Both exact comparisons come before the "everything else" markers. With the pair "→以外" and "女",
// the value 女 must give "2"; testing the marker first would turn it into "1". 男 then falls to the
// marker and gives "1". A blank value follows the same path.
std::optional<std::string> translatePair(std::string_view value, const std::array<std::string, 2>& pair) {
    const std::string v = trim(value);
    if (v == pair[0])
        return "1";
    if (v == pair[1])
        return "2";
    if (pair[0].find("→以外") != std::string::npos)
        return "1";
    if (pair[1].find("←以外") != std::string::npos)
        return "2";
    return std::nullopt;
}

// Accepts a sign, digits, a fraction and an exponent: "-1,234.5", ".5" and "1e3" pass, while ","
// and "1e" do not. Only half-width characters count, so callers narrow the text first where
// full-width digits are welcome.
bool isNumericText(std::string_view text) {
    const std::string t = trim(text);
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    bool digits = false;
    // A comma is accepted only after a digit; the grouping is not checked, so "1,2,3" passes too.
    while (i < t.size() && (std::isdigit(static_cast<unsigned char>(t[i])) || (t[i] == ',' && digits))) {
        digits = digits || t[i] != ',';
        ++i;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
            digits = true;
            ++i;
        }
    }
    if (!digits)
        return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        bool exp = false;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
            exp = true;
            ++i;
        }
        if (!exp)
            return false;
    }
    // Text left over after the number makes the whole value not numeric.
    return i == t.size();
}

// Accepts eight digits, three numbers joined by slash, hyphen or dot, and the 年月日 form; gives
// nullopt for the rest. Narrowing first lets full-width digits through.
std::optional<std::string> dateText(std::string_view text) {
    const std::string t = codec::toNarrow(trim(text));
    // Eight digits that name a real date.
    if (t.size() == 8 && t.find_first_not_of("0123456789") == std::string::npos) {
        if (auto d = foundation::Ymd::parse(t))
            return d->text();
        return std::nullopt;
    }
    int y = 0, m = 0, d = 0;
    char rest = 0;
    bool matched = false;
    for (const char* form : {"%d/%d/%d%c", "%d-%d-%d%c", "%d.%d.%d%c"}) {
        // The trailing %c catches text after the day: "2007/4/11" gives 3 and matches, "2007/4/11
        // 10:00" gives 4 and does not.
        const int n = std::sscanf(t.c_str(), form, &y, &m, &d, &rest);
        if (n == 3) {
            matched = true;
            break;
        }
    }
    if (!matched) {
        // 2007年4月11日
        const auto yPos = t.find("年");
        const auto mPos = t.find("月");
        const auto dPos = t.find("日");
        // The three marks must stand in order and 日 must end the text, so a time behind the date
        // is refused here as well.
        if (yPos != std::string::npos && mPos != std::string::npos && dPos != std::string::npos &&
            dPos + std::string_view("日").size() == t.size() && yPos < mPos && mPos < dPos) {
            const std::string ys = t.substr(0, yPos);
            // 年 and 月 take three bytes each in UTF-8, hence the offsets of 3.
            const std::string ms = t.substr(yPos + 3, mPos - yPos - 3);
            const std::string ds = t.substr(mPos + 3, dPos - mPos - 3);
            auto allDigits = [](const std::string& s) {
                // At most four digits per part, so std::stoi can neither throw nor overflow.
                return !s.empty() && s.size() <= 4 && s.find_first_not_of("0123456789") == std::string::npos;
            };
            if (allDigits(ys) && allDigits(ms) && allDigits(ds)) {
                y = std::stoi(ys);
                m = std::stoi(ms);
                d = std::stoi(ds);
                matched = true;
            }
        }
    }
    // Years need four digits: "07/4/11" reads as year 7 and is refused rather than given a
    // century.
    if (!matched || y < 1000 || y > 9999)
        return std::nullopt;
    const foundation::Ymd date{y, m, d};
    if (!date.valid())
        return std::nullopt;
    return date.text();
}

// Head "3" and k 12 give "0300012". The result has seven digits only while k is at most 99999.
std::string autoMemberNo(std::string_view head, std::int64_t k) {
    return headDigits(head) + zeroFill(k, 5);
}

std::string RowConverter::cell(int item, const std::vector<std::string>& fields) const {
    return trim(field(fields, s_.column[item]));
}

// Converts one item of a record. A failure can still carry a value: overlong text is reported and
// also returned cut to size. With errors null the same result comes back without a message.
Converted RowConverter::convert(int item, const std::vector<std::string>& fields, std::size_t row,
                                ImportErrors* errors) const {
    auto fail = [&](std::string_view message, std::string_view shown, std::string value = {}) {
        if (errors)
            errors->add(importErrorMessage(row, message, shown));
        return Converted{false, std::move(value)};
    };
    const bool bound = s_.bound(item);
    const std::string c = bound ? cell(item, fields) : std::string();

    // Full-width texts cut to their column (bytes).
    auto wideText = [&](std::size_t bytes, std::string_view message) {
        // Widened before measuring, because half-width characters grow: at 32 bytes, 17 narrow
        // letters become 34 bytes, are reported and are cut to 16 letters.
        const std::string wide = codec::toWide(c);
        if (codec::byteWidth(wide) > bytes)
            return fail(message, wide, codec::cutBytes(wide, bytes));
        return Converted{true, wide};
    };
    auto narrowText = [&](std::size_t bytes, std::string_view wideMessage, std::string_view longMessage) {
        const std::string narrow = codec::toNarrow(c);
        if (narrow.empty())
            return Converted{};
        // Whatever is still double-byte after narrowing has no half-width form, so it is refused
        // without a value.
        if (hasDoubleByte(narrow))
            return fail(wideMessage, narrow);
        if (codec::byteWidth(narrow) > bytes)
            return fail(longMessage, narrow, codec::cutBytes(narrow, bytes));
        return Converted{true, narrow};
    };
    auto codeText = [&](std::size_t bytes, std::string_view wideMessage, std::string_view longMessage) {
        if (c.empty())
            return Converted{};
        // Unlike narrowText this does not narrow, so full-width digits are refused.
        if (hasDoubleByte(c))
            return fail(wideMessage, c);
        // Keeps the end, not the start: "12345" at 4 bytes is reported and returned as "2345".
        if (codec::byteWidth(c) > bytes)
            return fail(longMessage, c, lastBytes(c, bytes));
        return Converted{true, c};
    };
    auto date = [&](std::string_view message) {
        if (c.empty())
            return Converted{};
        if (auto d = dateText(c))
            return Converted{true, *d};
        if (chars(c) == 8 && isNumericText(c))
            return Converted{true, c};
        return fail(message, c);
    };
    auto pair = [&](const std::array<std::string, 2>& values, std::string_view message) {
        if (auto v = translatePair(c, values))
            return Converted{true, *v};
        return fail(message, c);
    };

    switch (item) {
    case kItemMemberNo: {
        if (!bound)
            return {};
        if (c.empty())
            return fail("会員番号に空白のものがある", c);
        const std::string narrow = codec::toNarrow(c);
        if (!isNumericText(narrow))
            return fail("会員番号に数字以外のものがある", c);
        std::string plain = trim(narrow);
        // isNumericText lets commas through, but strtod would stop at the first one and read
        // "1,234" as 1.
        plain.erase(std::remove(plain.begin(), plain.end(), ','), plain.end());
        const double v = std::strtod(plain.c_str(), nullptr);
        const double n = std::nearbyint(v);
        if (n < 0 || n > std::numeric_limits<std::int32_t>::max())
            return fail("会員番号に数字以外のものがある", c);
        // Sixteen places make sure that the last seven, six or five digits can always be cut off.
        const std::string s = zeroFill(static_cast<std::int64_t>(n), 16);
        const std::string h = headDigits(s_.memberHead);
        // The longest number of the input picks the branch, not this row's own length, so all rows
        // follow one scheme. With head "3", read as "03": at length 7 or more, 42 gives "0000042"
        // and 12345678 gives "2345678"; at 6, 123456 gives "3123456"; below that, 42 gives
        // "0300042".
        if (s_.longestMemberNo >= 7)
            return {true, s.substr(s.size() - 7)};
        if (s_.longestMemberNo == 6)
            return {true, h.substr(1, 1) + s.substr(s.size() - 6)};
        return {true, h + s.substr(s.size() - 5)};
    }
    case kItemFirstVisit:
        if (!bound)
            return {true, s_.firstVisitDate};
        return date("初回来店日に日付以外のものがある");
    case kItemShopNo: {
        Converted v = bound ? codeText(4, "登録店番に全角文字がある", "登録店番に桁数が５以上ものがある")
                            : Converted{true, s_.shopNo};
        // Cell and default both pass through the padding, so "12" is stored as "0012" from either
        // source.
        v.value = registeredCode(v.value, 4);
        return v;
    }
    case kItemMachineNo: {
        Converted v = bound ? codeText(2, "登録機番に全角文字がある", "登録機番に桁数が３以上ものがある")
                            : Converted{true, s_.machineNo};
        v.value = registeredCode(v.value, 2);
        return v;
    }
    case kItemKanaName1:
        return bound ? wideText(32, "お案前１（カナ）に桁数が１７以上ものがある") : Converted{};
    case kItemKanaName2:
        return bound ? wideText(32, "お案前２（カナ）に桁数が１７以上ものがある") : Converted{};
    case kItemKanjiName1:
        return bound ? wideText(32, "お案前１（漢字）に桁数が１７以上ものがある") : Converted{};
    case kItemKanjiName2:
        return bound ? wideText(32, "お案前２（漢字）に桁数が１７以上ものがある") : Converted{};
    case kItemSex:
        // A blank cell stays blank here; passed on to pair it could fall to an "everything else"
        // marker and be given a sex.
        if (!bound || c.empty())
            return {};
        return pair(s_.sex, "男女区分に指定以外のものがある");
    case kItemBirthDate:
        return bound ? date("生年月日に日付以外のものがある") : Converted{};
    case kItemAgeBand:
        if (!bound || c.empty())
            return {};
        if (hasDoubleByte(c))
            return fail("年齢層に全角文字がある", c);
        if (!isNumericText(c))
            return fail("年齢層に数字以外のものがある", c);
        if (codec::byteWidth(c) > 2)
            return fail("年齢層に桁数が３以上ものがある", c);
        return {true, c};
    case kItemZip1:
    case kItemZip2:
        if (!bound)
            return {};
        if (hasDoubleByte(c))
            return fail(item == kItemZip1 ? "郵便番号１に全角文字がある" : "郵便番号２に全角文字がある", c);
        return {true, c};
    case kItemAddress1:
        return bound ? wideText(40, "住所１に桁数が２１以上ものがある") : Converted{};
    case kItemAddress2:
        return bound ? wideText(40, "住所２に桁数が２１以上ものがある") : Converted{};
    case kItemAddress3:
        return bound ? wideText(40, "住所３に桁数が２１以上ものがある") : Converted{};
    case kItemPhone1:
        return bound ? narrowText(14, "電話番号１に全角文字がある", "電話番号１に桁数が１５以上ものがある")
                     : Converted{};
    case kItemPhone2:
        return bound ? narrowText(14, "電話番号２に全角文字がある", "電話番号２に桁数が１５以上ものがある")
                     : Converted{};
    case kItemMemo:
        return bound ? wideText(60, "メモに桁数が６１以上ものがある") : Converted{};
    case kItemMailNotice:
        // Without a column of its own the notice follows the address: "1" when an address column
        // is bound and the cell is not blank, otherwise "2".
        if (!bound)
            return {true, s_.bound(kItemMailAddr) && !cell(kItemMailAddr, fields).empty() ? "1" : "2"};
        return pair(s_.mailConsent, "メールお知らせに指定以外のものがある");
    case kItemMailAddr:
        return bound ? narrowText(64, "メールアドレスに全角文字がある", "メールアドレスに桁数が６５以上ものがある")
                     : Converted{};
    case kItemMailKind:
        if (bound)
            return pair(s_.mailKind, "メール種類に指定以外のものがある");
        // Errors are passed as null because the address reports its own problems when
        // kItemMailAddr is converted; otherwise they would be listed twice.
        return guessedMailKind(convert(kItemMailAddr, fields, row, nullptr).value);
    case kItemDmConsent:
        if (!bound)
            return {true, s_.bound(kItemAddress1) && !cell(kItemAddress1, fields).empty() ? "1" : "2"};
        return pair(s_.dmConsent, "ＤＭ発送に指定以外のものがある");
    default:
        return {};
    }
}

// Keeps just the values, so a text that failed for its length arrives here in its cut form.
std::array<std::string, kImportItemCount> RowConverter::convertAll(const std::vector<std::string>& fields,
                                                                   std::size_t row, ImportErrors* errors) const {
    std::array<std::string, kImportItemCount> out;
    for (int i = 0; i < static_cast<int>(kImportItemCount); ++i)
        // An unbound kind follows the address converted just before it.
        out[i] = i == kItemMailKind && !s_.bound(kItemMailKind) ? guessedMailKind(out[kItemMailAddr]).value
                                                                  : convert(i, fields, row, errors).value;
    return out;
}

// Reports the first replaced cell whose column is bound to an item; characters lost in unbound
// columns are no error. column may be null and is set only when text is returned.
std::string replacedCellText(const std::vector<ReplacedCell>& cells, const ImportSettings& settings,
                             std::size_t* column) {
    for (const ReplacedCell& cell : cells)
        for (int item = 0; item < static_cast<int>(kImportItemCount); ++item) {
            if (!settings.bound(item) || static_cast<std::size_t>(settings.column[item]) != cell.column)
                continue;
            if (column)
                *column = cell.column;
            std::string_view name = importItems()[item].caption;
            // Drops the code and colon, so "100:住所１" becomes "住所１". Without a colon, npos + 1
            // wraps to 0 and the name stays whole.
            name.remove_prefix(std::min(name.size(), name.find(':') + 1));
            return std::string(name) + "にシフトJIS（CP932）で表せない文字（" + codePointText(cell.ch) +
                   "）があるため取り込めない";
        }
    return {};
}

void checkImportData(const ImportInput& input, const ImportSettings& settings, ImportErrors& errors,
                     const std::function<void(std::size_t)>& tick) {
    errors.clear();
    RowConverter converter(settings);
    const auto reader = input.reader();
    const auto replaced = input.replacedCells();
    ImportRecord r;
    std::size_t done = 0;
    while (reader->next(r) && r.number <= kMaxImportRecords) {
        if (!dataRecord(r, settings.header))
            continue;
        if (tick)
            tick(++done);
        // Only the first line of the raw text is shown, and the fields of an overlong record are
        // not examined.
        if (const std::string oversize = oversizeText(r); !oversize.empty()) {
            errors.add(importErrorMessage(r.number, oversize, r.raw.substr(0, r.raw.find_first_of("\r\n"))));
            continue;
        }
        if (const std::size_t column = lineBreakColumn(r, settings); column > 0) {
            errors.add(importErrorMessage(r.number, kLineBreakText, field(r.fields, static_cast<int>(column))));
            continue;
        }
        std::size_t column = 0;
        // Unlike the two checks above, this one does not end the record: the items are still
        // converted, so their own errors show up in the same run.
        if (const std::string text = replacedCellText(replaced->at(r.number), settings, &column); !text.empty())
            errors.add(importErrorMessage(r.number, text, field(r.fields, static_cast<int>(column))));
        for (int i = 0; i < static_cast<int>(kImportItemCount); ++i)
            converter.convert(i, r.fields, r.number, &errors);
    }
    // next() returning false ends the loop at the end of the data and on a read failure alike;
    // ok() tells them apart, so an input cut short is reported.
    if (!reader->ok())
        errors.add(reader->error());
    if (!replaced->error().empty())
        errors.add(replaced->error());
}

// A blank head passes, because headDigits reads it as "00". Signs, full-width digits and three or
// more digits do not pass.
bool usableMemberHead(std::string_view head) {
    const std::string h = trim(head);
    return h.size() <= 2 && h.find_first_not_of("0123456789") == std::string::npos;
}

// Returns the message that stops the run, or empty text when it may go ahead.
std::string importRunProblem(const ImportSurvey& survey, const ImportSettings& settings) {
    if (std::string p = recordLimitProblem(survey.records); !p.empty())
        return p;
    // the head digits are used by automatic numbers and by numbers shorter than seven digits
    const bool headUsed = !settings.bound(kItemMemberNo) || survey.longestMemberNo < 7;
    if (headUsed && !usableMemberHead(settings.memberHead))
        return "会員番号の頭桁指定「" + trim(settings.memberHead) +
               "」は使えません。\n頭桁は２桁までの半角数字で指定してください。";
    // An automatic number has five running digits behind the head, so 99,999 rows are the most one
    // head can number.
    if (!settings.bound(kItemMemberNo) && survey.dataRows > 99999)
        return "会員番号を自動発番できるのは 99,999 件までです（データは " + std::to_string(survey.dataRows) +
               " 件）。\n会員番号の列を指定するか、ファイルを分けてから行ってください。";
    return {};
}

} // namespace tmv::exchange
