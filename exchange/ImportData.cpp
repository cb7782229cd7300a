#include "exchange/ImportData.h"

#include "foundation/FileUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"
#include "platform/records/FixedRecord.h"

#include <stdexcept>

namespace tmv::exchange {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- record

void ImportHandOverRec::clearMapping() {
    ItemColumn.fill(0);
    ItemCount = 0;
    ItemCaption.fill("");
    ItemAssignment.fill("");
    DefaultMemberHead.clear();
    DefaultFirstVisitDate.clear();
    DefaultShopNumber.clear();
    DefaultMachineNumber.clear();
    SexValues = {};
    MailConsentValues = {};
    MailKindValues = {};
    DmConsentValues = {};
}

void ImportHandOverRec::clearSource() {
    FirstRowIsHeader.clear();
    ExcelBookPath.clear();
    CsvFilePath.clear();
    SheetName.clear();
}

namespace {

// The texts in record order, for reading and writing alike.
template <typename Rec, typename Text, typename Number> void visitFields(Rec& rec, Text text, Number number) {
    text(rec.SourceKind);
    text(rec.FirstRowIsHeader);
    text(rec.ExcelBookPath);
    text(rec.CsvFilePath);
    text(rec.SheetName);
    for (auto& column : rec.ItemColumn)
        number(column);
    number(rec.ItemCount);
    for (auto& caption : rec.ItemCaption)
        text(caption);
    for (auto& assignment : rec.ItemAssignment)
        text(assignment);
    text(rec.DefaultMemberHead);
    text(rec.DefaultFirstVisitDate);
    text(rec.DefaultShopNumber);
    text(rec.DefaultMachineNumber);
    for (auto* pair : {&rec.SexValues, &rec.MailConsentValues, &rec.MailKindValues, &rec.DmConsentValues})
        for (auto& value : *pair)
            text(value);
}

} // namespace

ImportHandOverRec readImportPrm(const fs::path& file) {
    ImportHandOverRec rec;
    const auto bytes = records::readWholeFile(file);
    if (!bytes)
        return rec;
    records::FixedRecord record(kImportPrmLength);
    record.bytes().assign(kImportPrmLength, '\0');
    record.bytes().replace(0, std::min(bytes->size(), kImportPrmLength), bytes->substr(0, kImportPrmLength));
    std::size_t offset = 0;
    try {
        visitFields(
            rec, [&](std::string& t) { t = record.lengthPrefixedText(offset); },
            [&](std::int16_t& n) {
                n = record.int16(offset);
                offset += 2;
            });
    } catch (const std::exception&) {
        return ImportHandOverRec{}; // damaged: as a first run
    }
    return rec;
}

void writeImportPrm(const fs::path& file, const ImportHandOverRec& source) {
    ImportHandOverRec rec = source;
    for (auto& assignment : rec.ItemAssignment)
        assignment = codec::cutBytes(assignment, kAssignmentBytes);
    records::FixedRecord record(kImportPrmLength);
    record.bytes().assign(kImportPrmLength, '\0');
    std::size_t offset = 0;
    visitFields(
        rec,
        [&](std::string& t) {
            if (!codec::representable(t))
                t.clear();
            record.setLengthPrefixedText(offset, t);
        },
        [&](std::int16_t& n) {
            record.setInt16(offset, n);
            offset += 2;
        });
    records::replaceFileAtomically(file, record.bytes());
}

// ---------------------------------------------------------------- text

namespace {

// The offset of the first byte that is not valid UTF-8 (overlong forms and
// surrogates included); npos when the text is valid.
std::size_t invalidUtf8At(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return i;
        }
        if (i + n >= s.size())
            return i;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return i;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return i;
        i += n + 1;
    }
    return std::string_view::npos;
}

bool validUtf8(std::string_view s) {
    return invalidUtf8At(s) == std::string_view::npos;
}

bool hasHighBytes(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

// The usual pairs that Unicode text holds where CP932 has another character.
std::string toCp932Forms(std::string_view utf8) {
    struct Pair {
        std::string_view from, to;
    };
    static const Pair pairs[] = {
        {"\u301C", "\uFF5E"}, // wave dash
        {"\u2212", "\uFF0D"}, // minus sign
        {"\u2014", "\u2015"}, // em dash
        {"\u2016", "\u2225"}, // double vertical line
        {"\u00A2", "\uFFE0"}, // cent
        {"\u00A3", "\uFFE1"}, // pound
        {"\u00AC", "\uFFE2"}, // not sign
    };
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        bool replaced = false;
        if (static_cast<unsigned char>(utf8[i]) >= 0x80)
            for (const Pair& p : pairs)
                if (utf8.substr(i, p.from.size()) == p.from) {
                    out += p.to;
                    i += p.from.size();
                    replaced = true;
                    break;
                }
        if (!replaced)
            out += utf8[i++];
    }
    return out;
}

// Line number (1-based) of a byte offset.
std::size_t lineOf(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
            ++line;
    return line;
}

std::string lineNumberText(std::size_t line) {
    return std::to_string(line) + "行目";
}

} // namespace

ImportText decodeImportBytes(std::string_view bytes) {
    ImportText out;
    const bool bom = bytes.substr(0, 3) == "\xEF\xBB\xBF";
    if (bom)
        bytes.remove_prefix(3);
    if (bom || (hasHighBytes(bytes) && validUtf8(bytes))) {
        if (const std::size_t bad = invalidUtf8At(bytes); bad != std::string_view::npos) {
            out.error = "このファイルは UTF-8 の印がありますが、UTF-8 として読めません。\n" +
                        lineNumberText(lineOf(bytes, bad)) +
                        "に読めない文字があります。\nCSV 形式で保存し直してから、もう一度指定してください。";
            return out;
        }
        std::string text = toCp932Forms(bytes);
        // The first character CP932 cannot hold, with its line.
        std::size_t i = 0;
        while (i < text.size()) {
            const std::size_t n = std::max<std::size_t>(1, codec::utf8CharLength(text, i));
            if (static_cast<unsigned char>(text[i]) >= 0x80 && !codec::representable(text.substr(i, n))) {
                out.error = "このファイルには、取り込めない文字があります。\n" + lineNumberText(lineOf(text, i)) +
                            "の「" + text.substr(i, n) + "」は、シフトJIS（CP932）で表せません。\n"
                            "文字を直してから、もう一度指定してください。";
                return out;
            }
            i += n;
        }
        out.ok = true;
        out.utf8 = std::move(text);
        out.convertedFromUtf8 = true;
        return out;
    }
    try {
        out.utf8 = codec::fromCp932(bytes);
        out.cp932.assign(bytes);
        out.ok = true;
        return out;
    } catch (const codec::CodecError&) {
    }
    // Find the first line that does not read.
    std::size_t start = 0;
    std::size_t line = 1;
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos)
            end = bytes.size();
        try {
            codec::fromCp932(bytes.substr(start, end - start));
        } catch (const codec::CodecError&) {
            break;
        }
        start = end + 1;
        ++line;
    }
    out.error = "このファイルは、シフトJIS（CP932）または UTF-8 のテキストではありません。\n" + lineNumberText(line) +
                "に読めない文字があります。\nCSV 形式で保存し直してから、もう一度指定してください。";
    return out;
}

ImportText readImportFile(const fs::path& file) {
    const auto bytes = records::readWholeFile(file);
    if (!bytes) {
        ImportText out;
        out.error = "ファイルを読めませんでした。\n" + file.string();
        return out;
    }
    return decodeImportBytes(*bytes);
}

std::string writeWorkFile(const fs::path& workFile, const std::string& utf8) {
    try {
        records::replaceFileAtomically(workFile, codec::toCp932(utf8));
    } catch (const std::exception& e) {
        return std::string("作業ファイルを書き込めませんでした。\n") + e.what();
    }
    return {};
}

std::string writeWorkFile(const fs::path& workFile, const ImportText& text) {
    if (text.convertedFromUtf8 || text.cp932.empty())
        return writeWorkFile(workFile, text.utf8);
    try {
        records::replaceFileAtomically(workFile, text.cp932);
    } catch (const std::exception& e) {
        return std::string("作業ファイルを書き込めませんでした。\n") + e.what();
    }
    return {};
}

bool SheetCsvWriter::add(std::size_t row, const std::vector<std::string>& cells) {
    if (!error_.empty())
        return false;
    if (row <= rows_)
        return true;
    for (std::size_t r = rows_ + 1; r < row && r <= kMaxImportRecords; ++r)
        text_ += "\r\n";
    rows_ = row;
    if (row > kMaxImportRecords)
        return true; // counted for the message, not kept
    for (std::size_t c = 0; c < cells.size(); ++c) {
        const std::string cell = toCp932Forms(cells[c]);
        if (!codec::representable(cell)) {
            error_ = "このシートには、取り込めない文字があります。\n" + std::to_string(row) + "行目 " +
                     std::to_string(c + 1) + "列目の「" + codec::firstUnrepresentable(cell) +
                     "」は、シフトJIS（CP932）で表せません。";
            return false;
        }
        if (c > 0)
            text_ += ',';
        if (cell.find_first_of("\r\n") != std::string::npos)
            text_ += foundation::SP_QuoteCsvField(cell, foundation::CsvQuote::Always);
        else
            text_ += foundation::SP_QuoteCsvField(cell);
    }
    text_ += "\r\n";
    return true;
}

ImportText SheetCsvWriter::finish() {
    ImportText out;
    if (!error_.empty()) {
        out.error = error_;
        return out;
    }
    out.ok = true;
    out.utf8 = std::move(text_);
    text_.clear();
    return out;
}

ImportText sheetToCsvText(const std::vector<std::vector<std::string>>& rows) {
    SheetCsvWriter csv;
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (!csv.add(r + 1, rows[r]))
            break;
    return csv.finish();
}

// ---------------------------------------------------------------- records

namespace {

// The end of the record that starts at `pos` (the offset of its line break,
// or the text's end) and whether a quoted field held a line break. A field
// that opens with a double quote runs to its closing quote (a doubled quote
// inside stands for one); quotes later in a field do not open a stretch
// across lines.
std::size_t recordEnd(std::string_view text, std::size_t pos, bool& quotedBreak) {
    quotedBreak = false;
    bool fieldStart = true;
    bool quoted = false;
    std::size_t i = pos;
    while (i < text.size()) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    i += 2;
                    continue;
                }
                quoted = false;
            } else if (c == '\r' || c == '\n') {
                quotedBreak = true;
            }
            ++i;
            continue;
        }
        if (c == '\r' || c == '\n')
            return i;
        if (c == '"' && fieldStart)
            quoted = true;
        fieldStart = c == ',';
        ++i;
    }
    return i;
}

std::size_t afterBreak(std::string_view text, std::size_t end) {
    if (end < text.size() && text[end] == '\r')
        ++end;
    if (end < text.size() && text[end] == '\n')
        ++end;
    return end;
}

} // namespace

bool ImportRecordReader::next(ImportRecord& record) {
    if (pos_ >= text_.size())
        return false;
    bool quotedBreak = false;
    const std::size_t end = recordEnd(text_, pos_, quotedBreak);
    record.raw.assign(text_.substr(pos_, end - pos_));
    pos_ = afterBreak(text_, end);
    record.number = ++count_;
    record.quotedBreak = quotedBreak;
    record.empty = record.raw.empty();
    record.fields = record.empty ? std::vector<std::string>{} : foundation::SP_SplitCsvLine(record.raw);
    if (quotedBreak)
        for (auto& f : record.fields)
            for (char& ch : f)
                if (ch == '\r' || ch == '\n')
                    ch = ' ';
    return true;
}

std::size_t countImportRecords(std::string_view text) {
    std::size_t pos = 0;
    std::size_t count = 0;
    bool unused = false;
    while (pos < text.size()) {
        pos = afterBreak(text, recordEnd(text, pos, unused));
        ++count;
    }
    return count;
}

std::string recordLimitProblem(std::size_t records) {
    if (records <= kMaxImportRecords)
        return {};
    return "データが " + std::to_string(records) + " 行あります。\n一度に取り込めるのは " +
           std::to_string(kMaxImportRecords) + " 行（見出し行を含む）までです。\n"
           "ファイルを分けてから、もう一度行ってください。";
}

ImportGrid readImportGrid(std::string_view text, std::size_t maxLines) {
    ImportGrid grid;
    ImportRecordReader reader(text);
    ImportRecord record;
    while (grid.cells.size() < maxLines && reader.next(record)) {
        if (grid.cells.empty())
            grid.columns = std::min(record.fields.size(), kImportPreviewColumns);
        std::vector<std::string> row(grid.columns);
        for (std::size_t c = 0; c < grid.columns && c < record.fields.size(); ++c)
            row[c] = record.fields[c];
        grid.cells.push_back(std::move(row));
    }
    return grid;
}

} // namespace tmv::exchange
