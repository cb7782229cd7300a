#include "exchange/CsvExport.h"

#include "foundation/Dates.h"
#include "foundation/FileUtil.h"
#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"
#include "platform/records/FixedRecord.h"
#include "platform/records/Permissions.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tmv::exchange {
namespace fs = std::filesystem;

namespace {

using extraction::CustMstRec;
using foundation::SP_TrimBlanks;

constexpr std::size_t kBufferSize = 64 * 1024;

struct ItemDef {
    const char* number;
    const char* title; // nullptr: the name of a classification group
    std::string_view field;
};

constexpr ItemDef kItems[kCsvItemCount] = {
    {"000", "会員番号", "M1KaiBan"},
    {"010", "初回来店日(YYYY/MM/DD)", "M1KhSraB"},
    {"020", "登録店番", "M1MisBan"},
    {"030", "登録機番", "M1KikBan"},
    {"040", "お名前（カナ）", "M1KhNamH"},
    {"050", "お名前（漢字）", "M1KhNamZ"},
    {"060", "性別(1:男 2:女)", "M1KhSeib"},
    {"070", "生年月日(YYYY/MM/DD)", "M1KhBart"},
    {"080", "年齢層（初回来店時点）", "M1KhNenS"},
    {"090", "郵便番号", "M1KhZIPC"},
    {"100", "住所１", "M1KhADD1"},
    {"110", "住所２", "M1KhADD2"},
    {"120", "住所３", "M1KhADD3"},
    {"130", "電話番号１", "M1KhTEL1"},
    {"140", "電話番号２", "M1KhTEL2"},
    {"150", "メモ", "M1KhMemo"},
    {"160", "eメールお知らせ 1:する 2:しない", "M1EmaOsr"},
    {"170", "メール種別 1:PC 2:携帯 空白:不明", "M1EmaSbt"},
    {"180", "eメールアドレス", "M1EmaAdr"},
    {"190", nullptr, "M1BunJC1"},
    {"200", nullptr, "M1BunJC2"},
    {"210", nullptr, "M1BunJC3"},
    {"220", nullptr, "M1BunJC4"},
};

// The first `n` characters of a UTF-8 text and the rest.
std::size_t charOffset(std::string_view text, std::size_t n) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < n && pos < text.size(); ++i)
        pos += std::max<std::size_t>(1, codec::utf8CharLength(text, pos));
    return std::min(pos, text.size());
}

std::string classValue(const std::string& stored, int group, CsvClassGroups groups) {
    const std::string code = SP_TrimBlanks(stored);
    if (code.empty() || group >= static_cast<int>(groups.size()))
        return code;
    const auto& g = groups[group];
    for (std::size_t k = 0; k < g.codes.size(); ++k)
        if (g.codes[k] == code)
            return code + ":" + g.names[k];
    return code;
}

} // namespace

namespace {

// The title an item has when its caption carries none: its own title; a
// classification group is titled by its name alone, so a group without a
// name heads an empty title. "" for a number outside the table.
std::string defaultTitle(std::string_view number) {
    for (const auto& d : kItems)
        if (number == d.number)
            return d.title ? std::string(d.title) : std::string();
    return {};
}

} // namespace

std::vector<CsvExportItem> csvExportItems(CsvClassGroups groups) {
    std::vector<CsvExportItem> items;
    int group = 0;
    for (const auto& d : kItems) {
        std::string title;
        if (d.title) {
            title = d.title;
        } else {
            if (group < static_cast<int>(groups.size()))
                title = groups[group].name; // as stored: saved captions name it so
            ++group;
        }
        items.push_back({d.number, std::move(title), d.field});
    }
    return items;
}

namespace {

// The value of item `index` (0 to 22, table order).
std::string itemValue(int index, const CustMstRec& r, CsvClassGroups groups) {
    switch (index) {
    case 0: return r.M1KaiBan;
    case 1: return foundation::SP_FmtDateSlash(r.M1KhSraB);
    case 2: return SP_TrimBlanks(r.M1MisBan);
    case 3: return SP_TrimBlanks(r.M1KikBan);
    case 4: return SP_TrimBlanks(r.M1KhNamH);
    case 5: return SP_TrimBlanks(r.M1KhNamZ);
    case 6: return r.M1KhSeib == "1" ? "男" : r.M1KhSeib == "2" ? "女" : r.M1KhSeib;
    case 7: return SP_TrimBlanks(foundation::SP_FmtDateSlash(r.M1KhBart));
    case 8: return r.M1KhNenS;
    case 9: {
        const std::size_t cut = charOffset(r.M1KhZIPC, 3);
        return r.M1KhZIPC.substr(0, cut) + "-" + r.M1KhZIPC.substr(cut);
    }
    case 10: return SP_TrimBlanks(r.M1KhADD1);
    case 11: return SP_TrimBlanks(r.M1KhADD2);
    case 12: return SP_TrimBlanks(r.M1KhADD3);
    case 13: return SP_TrimBlanks(r.M1KhTEL1);
    case 14: return SP_TrimBlanks(r.M1KhTEL2);
    case 15: return SP_TrimBlanks(r.M1KhMemo);
    case 16: return SP_TrimBlanks(r.M1EmaOsr);
    case 17: return SP_TrimBlanks(r.M1EmaSbt);
    case 18: return SP_TrimBlanks(r.M1EmaAdr);
    case 19: return classValue(r.M1BunJC1, 0, groups);
    case 20: return classValue(r.M1BunJC2, 1, groups);
    case 21: return classValue(r.M1BunJC3, 2, groups);
    case 22: return classValue(r.M1BunJC4, 3, groups);
    default: return {};
    }
}

// For each item in table order, how many chosen captions name it.
std::array<int, kCsvItemCount> chosenCounts(std::span<const std::string> chosen) {
    std::array<int, kCsvItemCount> counts{};
    for (int k = 0; k < kCsvItemCount; ++k)
        for (const auto& caption : chosen)
            if (caption.size() >= 3 && caption.compare(0, 3, kItems[k].number) == 0)
                ++counts[k];
    return counts;
}

// Every field is quoted. The memo's line breaks (a memo of several lines)
// are written as they are and read back inside the field, by the import and
// by spreadsheet programs alike; every other control character, and a line
// break in any other value (written by another tool: the import refuses it
// there), becomes a blank, so that such a value stays on its customer's line.
void appendQuoted(std::string& line, std::string_view value, bool keepLineBreaks = false) {
    if (!keepLineBreaks) {
        line += foundation::SP_QuoteCsvField(foundation::SP_LineSafe(value), foundation::CsvQuote::Always);
        return;
    }
    std::string safe;
    safe.reserve(value.size());
    for (std::size_t i = 0; i < value.size();) {
        const std::size_t next = value.find_first_of("\r\n", i);
        safe += foundation::SP_LineSafe(value.substr(i, next == std::string_view::npos ? next : next - i));
        if (next == std::string_view::npos)
            break;
        safe += value[next];
        i = next + 1;
    }
    line += foundation::SP_QuoteCsvField(safe, foundation::CsvQuote::Always);
}

// The customer line for precomputed counts, into `line` (emptied first).
void buildLine(const CustMstRec& rec, const std::array<int, kCsvItemCount>& counts, CsvClassGroups groups,
               std::string& line) {
    line.clear();
    for (int k = 0; k < kCsvItemCount; ++k) {
        if (counts[k] == 0)
            continue;
        const std::string value = itemValue(k, rec, groups);
        // Once for every chosen caption of the item, so that the fields stay
        // under their titles even when one item was chosen under two captions.
        for (int n = 0; n < counts[k]; ++n) {
            if (!line.empty())
                line += ',';
            appendQuoted(line, value, std::string_view(kItems[k].field) == "M1KhMemo");
        }
    }
}

} // namespace

std::string csvItemValue(std::string_view field, const CustMstRec& r, CsvClassGroups groups) {
    for (int k = 0; k < kCsvItemCount; ++k)
        if (kItems[k].field == field)
            return itemValue(k, r, groups);
    return {};
}

std::string csvHeaderLine(std::span<const std::string> chosen) {
    std::string line;
    for (const auto& caption : chosen) {
        if (!line.empty())
            line += ',';
        std::string title(std::string_view(caption).substr(charOffset(caption, 4)));
        // A caption stored without a title (a group that had no name then)
        // still heads its column with the item's own name.
        if (SP_TrimBlanks(title).empty())
            title = defaultTitle(std::string_view(caption).substr(0, charOffset(caption, 3)));
        appendQuoted(line, title);
    }
    return line;
}

std::string csvCustomerLine(const CustMstRec& rec, std::span<const std::string> chosen, CsvClassGroups groups) {
    std::string line;
    buildLine(rec, chosenCounts(chosen), groups, line);
    return line;
}

// ---- TMVC100.PRM -----------------------------------------------------------------

CsvExportPrm readCsvExportPrm(const fs::path& file) {
    CsvExportPrm prm;
    records::FixedRecord rec(kCsvPrmLength);
    if (!records::readRecord(file, 1, rec))
        return prm;
    prm.path = foundation::SP_TrimBlanks(rec.text(0, 255));
    const int n = std::min<int>(foundation::SP_ToIntSafe(rec.text(255, 2)), kMaxChosenItems);
    for (int i = 0; i < n; ++i)
        prm.captions.push_back(foundation::SP_TrimBlanks(rec.text(257 + 64 * i, 64)));
    return prm;
}

void writeCsvExportPrm(const fs::path& file, const CsvExportPrm& prm) {
    records::FixedRecord rec(kCsvPrmLength);
    records::readRecord(file, 1, rec);
    rec.setText(0, 255, codec::representable(prm.path) ? prm.path : std::string());
    const int n = std::min<int>(static_cast<int>(prm.captions.size()), kMaxChosenItems);
    char count[16];
    std::snprintf(count, sizeof count, "%02d", n);
    rec.setText(255, 2, count);
    for (int i = 0; i < n; ++i)
        rec.setText(257 + 64 * i, 64, prm.captions[i]);
    records::writeRecord(file, 1, rec);
}

// ---- the file ----------------------------------------------------------------------

CsvOutput::~CsvOutput() = default;

std::string CsvOutput::open(const fs::path& path) {
    // The folder is walked by handle and the lines go to a temporary made
    // there; a link, a folder or a FIFO at the name is refused by name and
    // never waited on (a FIFO's reader would receive the customer data).
    staged_.emplace(path);
    if (staged_->error() != 0) {
        const int error = staged_->error();
        staged_.reset();
        return records::fileErrorText(path, error);
    }
    path_ = path;
    buffer_.reserve(kBufferSize + 4096);
    return {};
}

bool CsvOutput::writeBytes(std::string_view bytes) {
    if (!staged_)
        return false;
    if (!staged_->append(bytes)) {
        error_ = records::fileErrorText(path_, staged_->error());
        return false;
    }
    return true;
}

bool CsvOutput::flush() {
    std::string pending;
    pending.swap(buffer_);
    return writeBytes(pending);
}

bool CsvOutput::writeLine(std::string_view line) {
    if (!staged_ || !error_.empty()) {
        if (error_.empty())
            error_ = "出力ファイルが開かれていません";
        return false;
    }
    // Each line converted on its own, so that the line a character fails in
    // is known; the buffer holds code page 932 bytes.
    const auto bytes = codec::tryToCp932(line);
    if (!bytes) {
        flush();
        error_ = "シフトJISで表せない文字があります: " + codec::firstUnrepresentable(line);
        unwritable_ = true;
        return false;
    }
    buffer_ += *bytes;
    buffer_ += "\r\n";
    return buffer_.size() < kBufferSize || flush();
}

bool CsvOutput::close() {
    if (!staged_)
        return error_.empty();
    bool ok = error_.empty() && flush();
    // What was written stands (the lines before a failing one included);
    // renamed over the name, where another owner's file is refused.
    if (staged_->error() == 0 && !staged_->commit()) {
        if (ok || error_.empty())
            error_ = records::fileErrorText(path_, staged_->error());
        ok = false;
    }
    staged_.reset();
    return ok;
}

void CsvOutput::abandon() {
    buffer_.clear();
    staged_.reset(); // the temporary goes; the named file is untouched
    path_.clear();
}

void CsvOutput::discard() {
    abandon();
}

CsvRunResult writeCsvFile(CsvOutput& out, db::Database& work, std::string_view table,
                          std::span<const std::string> chosen, CsvClassGroups groups, std::int64_t total,
                          const std::function<void(std::int64_t, std::int64_t)>& tick) {
    CsvRunResult result;
    auto fail = [&](std::string error) {
        out.discard();
        result.error = std::move(error);
        return result;
    };
    if (!out.writeLine(csvHeaderLine(chosen)))
        return fail(out.error());
    try {
        db::Statement rows = work.prepare("SELECT * FROM \"" + std::string(table) + "\" ORDER BY M1KaiBan");
        const extraction::CustMstLoader loader(rows);
        const auto counts = chosenCounts(chosen);
        CustMstRec rec;
        std::string line;
        while (rows.step()) {
            loader.load(rows, rec);
            buildLine(rec, counts, groups, line);
            if (!out.writeLine(line)) {
                if (!out.unwritable())
                    return fail(out.error());
                return fail("会員番号 " + SP_TrimBlanks(rec.M1KaiBan) + " のお客様（" + SP_TrimBlanks(rec.M1KhNamZ) +
                            "）を書き出せません。" + out.error());
            }
            ++result.written;
            if (tick)
                tick(result.written, total);
        }
    } catch (...) {
        out.discard();
        throw;
    }
    if (!out.close())
        return fail(out.error());
    result.ok = true;
    return result;
}

std::string csvWriteFailureMessage(const std::string& reason) {
    return "出力ファイルの書き出しに失敗しました\n" + reason + "\n";
}

std::string csvOpenFailureMessage(const std::string& reason) {
    return reason + "\n1)ファイル名またはドライブ/フォルダが正しく入力されていない\n2)他で使用中\n等の原因が考えられます\n";
}

std::string withCsvExtension(const std::string& name) {
    const std::string padded = name.size() >= 4 ? name : std::string(4 - name.size(), ' ') + name;
    return padded[padded.size() - 4] == '.' ? name : name + ".CSV";
}

} // namespace tmv::exchange
