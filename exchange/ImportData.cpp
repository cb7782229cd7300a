/*
 * Turns a CSV file or spreadsheet rows into a CP932 work file and reads that back record by
 * record. checkImportFile streams the source once to settle its encoding and count its records;
 * copyToWorkFile then converts it by that result, while SheetCsvWriter builds the same kind of
 * file from rows. Next to the work file goes a list of the cells in which a character became "?",
 * and its record and column numbers fit only if CsvPosition, SheetCsvWriter and ImportRecordReader
 * split records alike. The screen's choices travel separately, as a fixed-length parameter record.
 */
#include "exchange/ImportData.h"
#include "platform/records/Permissions.h"

#include "foundation/FileUtil.h"
#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"
#include "platform/records/FixedRecord.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tmv::exchange {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- record

void ImportHandOverRec::clearMapping() {
    // Resets the item assignment and the default values but leaves the source alone. Neither this
    // nor clearSource touches SourceKind, so the caller sets that itself.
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
    // This order is the layout of the file, as reader and writer both walk it with one running
    // offset. Moving, adding or dropping a field shifts everything behind it, and files already
    // written would be read wrongly.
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
    // A file that cannot be read gives the default record, the same as a first run, so a caller
    // cannot tell the two apart here.
    ImportHandOverRec rec;
    const auto bytes = records::readWholeFile(file);
    if (!bytes)
        return rec;
    records::FixedRecord record(kImportPrmLength);
    record.bytes().assign(kImportPrmLength, '\0');
    // The record keeps exactly kImportPrmLength bytes: a shorter file leaves zero bytes at the
    // end, which read as empty texts and zeros, and a longer one loses its tail.
    record.bytes().replace(0, std::min(bytes->size(), kImportPrmLength), bytes->substr(0, kImportPrmLength));
    std::size_t offset = 0;
    try {
        visitFields(
            rec, [&](std::string& t) { t = record.lengthPrefixedText(offset); },
            [&](std::int16_t& n) {
                // An int16 moves the offset by hand, while the text call is handed the offset
                // itself and has to leave it behind the text it read.
                n = record.int16(offset);
                offset += 2;
            });
    } catch (const std::exception&) {
        // A new record is returned rather than rec, because rec may already hold the fields read
        // before the failure.
        return ImportHandOverRec{}; // damaged: as a first run
    }
    return rec;
}

void writeImportPrm(const fs::path& file, const ImportHandOverRec& source) {
    // Works on a copy, as the cutting below and the clearing inside visitFields change the fields.
    ImportHandOverRec rec = source;
    for (auto& assignment : rec.ItemAssignment)
        assignment = codec::cutBytes(assignment, kAssignmentBytes);
    records::FixedRecord record(kImportPrmLength);
    record.bytes().assign(kImportPrmLength, '\0');
    std::size_t offset = 0;
    visitFields(
        rec,
        [&](std::string& t) {
            // A text that CP932 cannot hold is stored as empty, so one bad field costs only itself
            // and the other fields are still saved.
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

// The text as the work file holds it: what a spreadsheet program writes when
// it saves CSV through code page 932. The usual pairs that Unicode text holds
// where CP932 has another character take that character, the yen sign is
// byte 0x5C (the backslash, shown as a yen sign in Japanese fonts), a
// no-break space a blank, and any other character CP932 cannot hold a "?".
// So no cell refuses a file or a sheet: a value only matters once an item
// takes it, and the preview shows what the import will read.
// The code point of one UTF-8 character of `n` bytes.
char32_t codePointOf(std::string_view ch) {
    // The byte is made unsigned first; a signed char of 0x80 or more would spread its sign bit
    // over the whole code point.
    const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(ch[i])); };
    switch (ch.size()) {
    case 2:
        return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
        // Example: the euro sign is E2 82 AC, so 0x2 << 12 gives 0x2000, 0x02 << 6 gives 0x80 and
        // the last byte gives 0x2C, together 0x20AC.
        return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    case 4:
        return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    default:
        // A single byte, such as a stray one that starts no character, is reported as its own
        // value.
        return ch.empty() ? 0 : b(0);
    }
}

// Where a CSV text is, byte by byte, as ImportRecordReader splits it: the
// record (1-based; after the last byte, the number of records) and the field
// within it (1-based).
class CsvPosition {
public:
    void feed(char c) {
        // A CR ends the record at once. An LF right behind it belongs to the same break and is
        // swallowed; any other byte opens the next record below.
        if (state_ == AfterCr) {
            state_ = Start;
            if (c == '\n')
                return;
        }
        // A record is counted at its first byte and not at the break before it, so a line break at
        // the end of the text adds none. An empty line does count, since its own break byte opens
        // it. Example: "a\n\nb\n" gives 3 records.
        if (state_ == Start) {
            ++record_;
            field_ = 1;
            fieldStart_ = true;
            quoted_ = closedQuote_ = false;
            state_ = InRecord;
        }
        if (quoted_) {
            if (c == '"')
                quoted_ = false; // a doubled quote reopens at once below
            else
                return;
            closedQuote_ = true;
            return;
        }
        // The byte after a closing quote decides: a second quote means an escaped quote and the
        // field goes on, anything else is handled as ordinary text. Example: in "a"",b" with its
        // outer quotes the comma stays inside the field.
        if (closedQuote_) {
            closedQuote_ = false;
            if (c == '"') { // "" inside a quoted field
                quoted_ = true;
                return;
            }
        }
        if (c == '\r') {
            state_ = AfterCr;
            return;
        }
        if (c == '\n') {
            state_ = Start;
            return;
        }
        // A quote opens a quoted field only as the first byte of the field. In ab"c,d the quote is
        // plain text and the comma still separates.
        if (c == '"' && fieldStart_)
            quoted_ = true;
        if (c == ',')
            ++field_;
        fieldStart_ = c == ',';
    }
    std::size_t record() const { return record_; }
    std::size_t field() const { return field_; }

private:
    // Start means that no record is open; AfterCr is kept apart so that CR LF counts as one break,
    // even when the two bytes come from different reads.
    enum State { Start, InRecord, AfterCr };
    State state_ = Start;
    bool fieldStart_ = true, quoted_ = false, closedQuote_ = false;
    std::size_t record_ = 0, field_ = 0;
};

// The lines of the replaced-cells file, one per cell.
class ReplacedLog {
public:
    void note(std::size_t record, std::size_t column, char32_t ch) {
        // Several lost characters in one cell give one line, which names the first of them. This
        // works because the text is walked in order, so characters of the same cell come one after
        // another. Record and column start at 1, so the initial zeros match no cell.
        if (record == lastRecord_ && column == lastColumn_)
            return;
        lastRecord_ = record;
        lastColumn_ = column;
        char line[64];
        // Example: a euro sign in the second field of record 3 gives "3,2,20AC". Two 20-digit
        // numbers, 8 hex digits, the commas and the line end fit in the 64 bytes.
        std::snprintf(line, sizeof line, "%zu,%zu,%X\r\n", record, column, static_cast<unsigned>(ch));
        lines += line;
    }
    std::string lines;

private:
    std::size_t lastRecord_ = 0, lastColumn_ = 0;
};

// A text as the work file holds it. Each character without a form in CP932
// is told to `replaced` (when given); `position` (when given) is fed the text
// as CSV.
std::string toCp932Forms(std::string_view utf8, const std::function<void(char32_t)>& replaced = {},
                         CsvPosition* position = nullptr) {
    struct Pair {
        std::string_view from, to;
    };
    // The pairs are tried before the test for CP932, so a character changed through them is not
    // reported as replaced.
    static const Pair pairs[] = {
        {"\u301C", "\uFF5E"}, // wave dash
        {"\u2212", "\uFF0D"}, // minus sign
        {"\u2014", "\u2015"}, // em dash
        {"\u2016", "\u2225"}, // double vertical line
        {"\u00A2", "\uFFE0"}, // cent
        {"\u00A3", "\uFFE1"}, // pound
        {"\u00AC", "\uFFE2"}, // not sign
        {"\u00A5", "\\"},      // yen sign
        {"\u00A0", " "},       // no-break space
    };
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            if (position)
                position->feed(utf8[i]);
            out += utf8[i++];
            continue;
        }
        // One call stands for the whole character, however many bytes it has. It comes before the
        // replaced callback, because the callback reads the position: for the first character of a
        // record, the record must already have been opened.
        if (position)
            position->feed('x'); // any character but the CSV marks
        bool paired = false;
        for (const Pair& p : pairs)
            if (utf8.substr(i, p.from.size()) == p.from) {
                out += p.to;
                i += p.from.size();
                paired = true;
                break;
            }
        if (paired)
            continue;
        // At least one byte is taken, so that a length of 0 for a malformed byte cannot stop the
        // loop from moving on.
        const std::size_t n = std::max<std::size_t>(1, codec::utf8CharLength(utf8, i));
        const std::string_view ch = utf8.substr(i, n);
        if (codec::representable(ch))
            out += ch;
        else {
            out += '?';
            if (replaced)
                replaced(codePointOf(ch));
        }
        i += n;
    }
    return out;
}

std::string lineNumberText(std::size_t line) {
    return std::to_string(line) + "行目";
}

} // namespace

// ---------------------------------------------------------------- messages

std::string importFileTooLargeText(const fs::path& file) {
    return file.string() + " は大きすぎるため読み込めません。\n取り込めるファイルは " +
           std::to_string(records::kMaxReadBytes >> 20) + " MB（" +
           foundation::SP_FormatRight(static_cast<std::int64_t>(records::kMaxReadBytes), "###,###,##0") +
           " バイト）までです。\nファイルを分けてから、もう一度指定してください。";
}

// Takes the errno value of a failed write and names a cause the user can act on. Lack of memory
// returns its own complete message, without the sentence about the work file.
std::string workFileProblemText(int error) {
    std::string reason;
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        reason = "ディスクの空きが足りません。不要なファイルを削除してから、もう一度行ってください。";
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        reason = "ローカルフォルダに書き込む権限がありません。";
        break;
    case ELOOP:
    case EISDIR:
        reason = "作業ファイルの場所に、ファイルではないもの（リンクやフォルダ）があります。";
        break;
    case ENOMEM:
        return importMemoryText();
    default:
        reason = "ファイルに書き込めませんでした（エラー番号 " + std::to_string(error) + "）。";
        break;
    }
    return "作業ファイル（TMVV000.$$$）を書き込めませんでした。\n" + reason;
}

std::string importMemoryText() {
    return "メモリが足りないため、処理できませんでした。\nほかのプログラムを終了してから、もう一度行ってください。";
}

std::string bookMemoryText(const std::string& book, const std::string& part) {
    std::string text = importMemoryText() + "\nブック: " + book;
    if (!part.empty()) text += "\n部品: " + part;
    return text;
}

namespace {

// 1 MiB: the size of one read of a source file, and the amount at which the sheet writer and the
// encoding probe empty their buffers.
constexpr std::size_t kChunkBytes = std::size_t(1) << 20;

// Opens a source or work file for reading: a regular file reached without a
// link at its end (a FIFO is not waited for), within the read bound. -1 with
// the reason in `error`.
int openImportFile(const fs::path& file, std::string& error) {
    // The caller owns the handle it gets and must close it; on each failure after the open it is
    // closed here, so -1 leaves nothing to clean up.
    const int fd = records::openRegular(file, O_RDONLY);
    if (fd < 0) {
        error = "ファイルを読めませんでした。\n" + records::fileErrorText(file, errno);
        return -1;
    }
    // The open handle is examined and not the path, so the file that was tested is the file that
    // will be read, even if the name is pointed elsewhere in between.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "ファイルを読めませんでした。\n" + records::fileErrorText(file, EISDIR);
        return -1;
    }
    if (static_cast<std::uint64_t>(st.st_size) > records::kMaxReadBytes) {
        ::close(fd);
        error = importFileTooLargeText(file);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// One read of up to `n` bytes; 0 at the end, -1 on a failure.
ssize_t readSome(int fd, char* buffer, std::size_t n) {
    // A read interrupted by a signal is started again, so callers can take -1 as a real failure
    // with its reason in errno.
    for (;;) {
        const ssize_t got = ::read(fd, buffer, n);
        if (got < 0 && errno == EINTR)
            continue;
        return got;
    }
}

bool cp932Lead(unsigned char c) {
    // The first byte of a two-byte CP932 character. Half-width katakana (0xA1 to 0xDF) lie between
    // the two ranges and are single bytes.
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Line numbers as the messages give them: a LF, a CR LF or a lone CR ends a line.
class LineCounter {
public:
    void feed(char c) {
        // A CR counts at once and an LF only when no CR came right before it, so CR LF moves on by
        // one line and LF CR by two.
        if (c == '\r')
            ++line_;
        else if (c == '\n' && !afterCr_)
            ++line_;
        afterCr_ = c == '\r';
    }
    std::size_t line() const { return line_; }

private:
    std::size_t line_ = 1;
    bool afterCr_ = false;
};

// The streamed decision between UTF-8 and CP932: the bytes of a line go in
// pieces (never across a line break, at most about a chunk) to both
// decoders; each keeps the line of its first failure.
class EncodingProbe {
public:
    void feed(std::string_view bytes) {
        for (char ch : bytes) {
            const auto c = static_cast<unsigned char>(ch);
            if (c >= 0x80)
                high_ = true;
            if (c == '\r' || c == '\n') {
                // The order matters: both decoders settle the bytes before the break while the
                // counter still stands on their line. Feeding the counter first would report a bad
                // character one line too late.
                utf8State(c); // a character cut by the break fails on its line
                flushAll();
                lines_.feed(ch);
                cp932Trail_ = false;
                continue;
            }
            utf8State(c);
            cp932Piece_ += ch;
            // A byte that follows a lead byte is its trail, even when it lies in the lead range
            // itself. In 81 81 the first byte sets the flag and the second clears it, so the pair
            // counts as one character.
            cp932Trail_ = !cp932Trail_ && cp932Lead(c);
            // A very long line is decoded in pieces to bound the memory, but only between
            // characters; cutting between lead and trail would make valid text look damaged.
            if (!cp932Trail_ && cp932Piece_.size() >= kChunkBytes)
                flushCp932();
        }
    }
    // Must be called after the last byte and before the results are read: a character cut off by
    // the end of the text shows only here, and the last line has not gone through the CP932
    // decoder yet.
    void end() {
        if (utf8Need_ != 0)
            utf8Fail();
        flushAll();
    }
    bool high() const { return high_; }
    bool utf8Ok() const { return utf8Ok_; }
    std::size_t utf8BadLine() const { return utf8BadLine_; }
    bool cp932Ok() const { return cp932Ok_; }
    std::size_t cp932BadLine() const { return cp932BadLine_; }

private:
    void utf8Fail() {
        // Only the first failure sets the line, since the message points to the first unreadable
        // character.
        if (utf8Ok_) {
            utf8Ok_ = false;
            utf8BadLine_ = lines_.line();
        }
    }
    // The UTF-8 decoder (overlong forms and surrogates refused).
    void utf8State(unsigned char c) {
        // After a failure the UTF-8 side stays off; the CP932 side goes on, as the file may still
        // be valid there.
        if (!utf8Ok_)
            return;
        if (utf8Need_ > 0) {
            if ((c & 0xC0) != 0x80) {
                utf8Fail();
                return;
            }
            cp_ = (cp_ << 6) | (c & 0x3F);
            // Checked once the last continuation byte is in. Example: C1 81 gives 0x41, below the
            // minimum of 0x80 for two bytes, and is refused; ED A0 80 gives 0xD800, a surrogate,
            // and is refused too.
            if (--utf8Need_ == 0 && (cp_ < utf8Min_ || cp_ > 0x10FFFF || (cp_ >= 0xD800 && cp_ <= 0xDFFF)))
                utf8Fail();
            return;
        }
        if (c < 0x80)
            return;
        if ((c & 0xE0) == 0xC0) {
            utf8Need_ = 1;
            cp_ = c & 0x1F;
            utf8Min_ = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            utf8Need_ = 2;
            cp_ = c & 0x0F;
            utf8Min_ = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            utf8Need_ = 3;
            cp_ = c & 0x07;
            utf8Min_ = 0x10000;
        } else {
            utf8Fail();
        }
    }
    void flushCp932() {
        if (cp932Ok_ && !cp932Piece_.empty()) {
            try {
                // The decoded text is dropped; the call serves only to learn whether the piece is
                // valid.
                codec::fromCp932(cp932Piece_);
            } catch (const codec::CodecError&) {
                cp932Ok_ = false;
                cp932BadLine_ = lines_.line();
            }
        }
        cp932Piece_.clear();
    }
    void flushAll() {
        if (!cp932Trail_)
            flushCp932();
        else if (cp932Ok_) { // a lead byte before a line break
            cp932Ok_ = false;
            cp932BadLine_ = lines_.line();
            cp932Piece_.clear();
        }
    }

    LineCounter lines_;
    bool high_ = false;
    bool utf8Ok_ = true;
    int utf8Need_ = 0;
    char32_t cp_ = 0, utf8Min_ = 0;
    std::size_t utf8BadLine_ = 0;
    bool cp932Ok_ = true, cp932Trail_ = false;
    std::size_t cp932BadLine_ = 0;
    std::string cp932Piece_;
};

std::string notTextMessage(std::size_t line) {
    return "このファイルは、シフトJIS（CP932）または UTF-8 のテキストではありません。\n" + lineNumberText(line) +
           "に読めない文字があります。\nCSV 形式で保存し直してから、もう一度指定してください。";
}
std::string badBomMessage(std::size_t line) {
    return "このファイルは UTF-8 の印がありますが、UTF-8 として読めません。\n" + lineNumberText(line) +
           "に読めない文字があります。\nCSV 形式で保存し直してから、もう一度指定してください。";
}

} // namespace

ImportText decodeImportBytes(std::string_view bytes) {
    ImportText out;
    const bool bom = bytes.substr(0, 3) == "\xEF\xBB\xBF";
    if (bom)
        bytes.remove_prefix(3);
    EncodingProbe probe;
    probe.feed(bytes);
    probe.end();
    // A BOM settles it as UTF-8. Without one, the text must hold a byte of 0x80 or more and be
    // valid UTF-8; plain ASCII takes the CP932 way, where its bytes stay the same. Example: 82 A0
    // cannot start a UTF-8 character, so it is tried as CP932.
    if (bom || (probe.high() && probe.utf8Ok())) {
        if (!probe.utf8Ok())
            out.error = badBomMessage(probe.utf8BadLine());
        else {
            out.ok = true;
            CsvPosition position;
            ReplacedLog log;
            out.utf8 = toCp932Forms(
                bytes, [&](char32_t ch) { log.note(position.record(), position.field(), ch); }, &position);
            out.replaced = std::move(log.lines);
            out.convertedFromUtf8 = true;
        }
        return out;
    }
    if (!probe.cp932Ok()) {
        out.error = notTextMessage(probe.cp932BadLine());
        return out;
    }
    out.utf8 = codec::fromCp932(bytes);
    // The original bytes are kept beside the decoded text, so that writeWorkFile can write them
    // unchanged instead of encoding the text again.
    out.cp932.assign(bytes);
    out.ok = true;
    return out;
}

// Reads the source in chunks and keeps no text, only the verdict and the record count. The result
// goes to copyToWorkFile, which relies on its utf8 flag.
ImportFileCheck checkImportFile(const fs::path& file) {
    ImportFileCheck out;
    const int fd = openImportFile(file, out.error);
    if (fd < 0)
        return out;
    std::string chunk(kChunkBytes, '\0');
    EncodingProbe probe;
    CsvPosition records;
    bool first = true, bom = false;
    for (;;) {
        const ssize_t got = readSome(fd, chunk.data(), chunk.size());
        if (got < 0) {
            // The error number is saved before the close, which may overwrite errno.
            const int error = errno;
            ::close(fd);
            out.error = "ファイルを読めませんでした。\n" + records::fileErrorText(file, error);
            return out;
        }
        if (got == 0)
            break;
        std::string_view bytes(chunk.data(), static_cast<std::size_t>(got));
        if (first) {
            first = false;
            bom = bytes.substr(0, 3) == "\xEF\xBB\xBF";
            if (bom)
                bytes.remove_prefix(3);
        }
        probe.feed(bytes);
        // Counting on raw bytes works in both encodings: CP932 trail bytes start at 0x40 and UTF-8
        // uses bytes from 0x80 for its longer characters, so a comma, quote or line break byte is
        // never part of another character.
        for (char c : bytes)
            records.feed(c);
    }
    ::close(fd);
    probe.end();
    out.records = records.record();
    if (bom || (probe.high() && probe.utf8Ok())) {
        if (!probe.utf8Ok()) {
            out.error = badBomMessage(probe.utf8BadLine());
            return out;
        }
        out.ok = true;
        out.utf8 = true;
        return out;
    }
    if (!probe.cp932Ok()) {
        out.error = notTextMessage(probe.cp932BadLine());
        return out;
    }
    out.ok = true;
    return out;
}

// Returns an empty string on success and the message otherwise. The check must come from
// checkImportFile for the same source, because the encoding is not decided again here.
std::string copyToWorkFile(const fs::path& source, const ImportFileCheck& check, const fs::path& workFile) {
    std::string error;
    const int fd = openImportFile(source, error);
    if (fd < 0)
        return error;
    records::StagedFile out(workFile);
    records::StagedFile side(replacedCellsFile(workFile));
    CsvPosition position;
    ReplacedLog log;
    std::string chunk(kChunkBytes, '\0');
    std::string carry; // the start of a UTF-8 character cut by the chunk
    bool first = true;
    for (;;) {
        const ssize_t got = readSome(fd, chunk.data(), chunk.size());
        if (got < 0) {
            const int e = errno;
            ::close(fd);
            return "ファイルを読めませんでした。\n" + records::fileErrorText(source, e);
        }
        if (got == 0)
            break;
        std::string_view bytes(chunk.data(), static_cast<std::size_t>(got));
        // CP932 bytes are copied as they are. Nothing is replaced in them, so the list of replaced
        // cells is written empty.
        if (!check.utf8) {
            out.append(bytes);
            continue;
        }
        std::string text = std::move(carry);
        carry.clear();
        text.append(bytes);
        if (first) {
            first = false;
            if (text.substr(0, 3) == "\xEF\xBB\xBF")
                text.erase(0, 3);
        }
        // keep an incomplete last character for the next chunk
        std::size_t end = text.size();
        std::size_t back = 0;
        // Steps back over the continuation bytes to the start of the last character. Example: a
        // chunk ending in E3 81 gives back = 1; E3 announces 3 bytes, more than the 2 present, so
        // both bytes wait in carry for the next chunk.
        while (back < 4 && back < end && (static_cast<unsigned char>(text[end - 1 - back]) & 0xC0) == 0x80)
            ++back;
        if (back < end && static_cast<unsigned char>(text[end - 1 - back]) >= 0xC0 &&
            codec::utf8CharLength(text, end - 1 - back) > back + 1) {
            carry = text.substr(end - 1 - back);
            text.resize(end - 1 - back);
        }
        const auto encoded = codec::tryToCp932(toCp932Forms(
            text, [&](char32_t ch) { log.note(position.record(), position.field(), ch); }, &position));
        // The check found valid UTF-8 and toCp932Forms leaves only what CP932 can hold, so a
        // failure here is taken as a source that changed between the two passes.
        if (!encoded) {
            ::close(fd);
            return "ファイルが途中で変わったため、取り込めませんでした。\nもう一度指定してください。";
        }
        out.append(*encoded);
        // Only the lines are emptied. The log still knows its last cell and the position runs on,
        // so a cell spread over two chunks still gets a single line.
        side.append(log.lines);
        log.lines.clear();
    }
    ::close(fd);
    // Bytes left over mean that the file ends inside a character, which the check would have
    // refused.
    if (!carry.empty())
        return "ファイルが途中で変わったため、取り込めませんでした。\nもう一度指定してください。";
    // the list first: a work file is never in place without its own list
    if (!side.commit())
        return workFileProblemText(side.error());
    if (!out.commit())
        return workFileProblemText(out.error());
    return {};
}

std::string writeWorkFile(const fs::path& workFile, const std::string& utf8) {
    const auto bytes = codec::tryToCp932(utf8);
    if (!bytes)
        return "シフトJIS（CP932）で表せない文字があるため、作業ファイルを書き込めませんでした。";
    // The list of replaced cells is empty but still written, so a list left by an earlier import
    // cannot be matched with this text.
    return writeWorkFile(workFile, ImportText{true, {}, false, *bytes, {}, {}});
}

std::string writeWorkFile(const fs::path& workFile, const ImportText& text) {
    // Text that has no CP932 bytes yet is encoded and handed to this same function. The second
    // call carries an empty utf8 and so goes straight to the writing below, even when the encoded
    // text is empty.
    if ((text.convertedFromUtf8 || text.cp932.empty()) && !text.utf8.empty()) {
        const auto bytes = codec::tryToCp932(text.utf8);
        if (!bytes)
            return "シフトJIS（CP932）で表せない文字があるため、作業ファイルを書き込めませんでした。";
        return writeWorkFile(workFile, ImportText{true, {}, false, *bytes, {}, text.replaced});
    }
    // The list is put in place before the work file, in the same order as in copyToWorkFile.
    records::StagedFile side(replacedCellsFile(workFile));
    side.append(text.replaced);
    if (!side.commit())
        return workFileProblemText(side.error());
    records::StagedFile out(workFile);
    out.append(text.cp932);
    if (!out.commit())
        return workFileProblemText(out.error());
    return {};
}

// ---------------------------------------------------------------- sheet

struct SheetCsvWriter::Staged {
    explicit Staged(const fs::path& target) : file(target), side(replacedCellsFile(target)) {}
    records::StagedFile file;
    records::StagedFile side; // the replaced cells
    ReplacedLog log;
    std::string pending; // CP932, written once it passes a chunk
};

// Without a work file the rows gather as UTF-8 in text_, and finish hands them over.
SheetCsvWriter::SheetCsvWriter() = default;
SheetCsvWriter::SheetCsvWriter(const fs::path& workFile) : file_(std::make_unique<Staged>(workFile)) {}
// Defined here, where Staged is complete, because the unique_ptr must be able to delete it.
SheetCsvWriter::~SheetCsvWriter() = default;

void SheetCsvWriter::put(std::string_view utf8) {
    if (!file_) {
        text_ += utf8;
        return;
    }
    const auto bytes = codec::tryToCp932(utf8); // checked cell by cell before
    if (!bytes) {
        error_ = "シフトJIS（CP932）で表せない文字があるため、作業ファイルを書き込めませんでした。";
        return;
    }
    // Gathers small rows into writes of about 1 MiB. What remains below that size is written by
    // finish, so a work file is complete only after that call.
    file_->pending += *bytes;
    if (file_->pending.size() >= kChunkBytes) {
        if (!file_->file.append(file_->pending))
            error_ = workFileProblemText(file_->file.error());
        file_->pending.clear();
    }
    if (file_->log.lines.size() >= kChunkBytes) {
        if (!file_->side.append(file_->log.lines))
            error_ = workFileProblemText(file_->side.error());
        file_->log.lines.clear();
    }
}

// Rows are numbered from 1 and must come in ascending order; a number already passed is ignored
// and still returns true. Once an error is set, each further call returns false, and finish
// reports the reason.
bool SheetCsvWriter::add(std::size_t row, const std::vector<std::string>& cells) {
    if (!error_.empty())
        return false;
    if (row <= rows_)
        return true;
    // Rows the sheet leaves out become empty lines, so record numbers stay equal to sheet rows.
    // Example: after row 2, row 5 first writes two line breaks for rows 3 and 4. The limit keeps a
    // huge row number from filling the disk.
    for (std::size_t r = rows_ + 1; r < row && r <= kMaxImportRecords; ++r)
        put("\r\n");
    rows_ = row;
    if (row > kMaxImportRecords)
        return error_.empty(); // counted for the message, not kept
    std::string line;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        std::string cell = toCp932Forms(cells[c], [&](char32_t ch) {
            if (file_)
                file_->log.note(row, c + 1, ch);
        });
        // The length in UTF-8 is never below the width in CP932, so the cheap test on size spares
        // most cells the exact count.
        if (cell.size() > kMaxImportCellBytes && codec::byteWidth(cell) > kMaxImportCellBytes)
            cell = codec::cutBytes(cell, kMaxImportCellBytes);
        if (c > 0)
            line += ',';
        // A break inside a cell must be quoted, otherwise the reader would end the record there
        // and all later rows would move down.
        if (cell.find_first_of("\r\n") != std::string::npos)
            line += foundation::SP_QuoteCsvField(cell, foundation::CsvQuote::Always);
        else
            line += foundation::SP_QuoteCsvField(cell);
    }
    line += "\r\n";
    put(line);
    return error_.empty();
}

ImportText SheetCsvWriter::finish() {
    ImportText out;
    if (error_.empty() && file_) {
        // The steps run in this order and stop at the first failure: the row limit, then the list,
        // then the work file. Too many rows therefore leave the old work file untouched.
        if (std::string problem = recordLimitProblem(rows_); !problem.empty())
            error_ = std::move(problem);
        else if (!file_->side.append(file_->log.lines) || !file_->side.commit())
            error_ = workFileProblemText(file_->side.error());
        else if (!file_->file.append(file_->pending) || !file_->file.commit())
            error_ = workFileProblemText(file_->file.error());
        file_->pending.clear();
    }
    if (!error_.empty()) {
        file_.reset(); // the temporary file goes, the old work file stays
        out.error = error_;
        return out;
    }
    out.ok = true;
    // With a work file this text is empty, as the rows went to disk; only the in-memory form
    // returns content here.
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

ImportRecordReader::ImportRecordReader(std::string_view text) : text_(text) {}

ImportRecordReader::ImportRecordReader(const fs::path& file, ImportEncoding encoding)
    : eof_(false), fromFile_(true), encoding_(encoding) {
    // A failed open does not throw: the reader acts as if at its end, next returns false, and
    // error_ holds the reason.
    fd_ = openImportFile(file, error_);
    if (fd_ < 0) {
        eof_ = true;
        return;
    }
    if (encoding_ == ImportEncoding::Utf8) {
        // One read may return fewer than 3 bytes, so it goes on until the BOM can be compared or
        // the file ends.
        while (buffer_.size() < 3 && fill()) {
        }
        if (std::string_view(buffer_).substr(0, 3) == "\xEF\xBB\xBF")
            pos_ = 3;
    }
}

ImportRecordReader::~ImportRecordReader() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool ImportRecordReader::fill() {
    if (!fromFile_ || eof_)
        return false;
    // Bytes already consumed are dropped first, which keeps the buffer near the size of one read.
    // This moves the contents, so no view into the buffer may be held across a call.
    buffer_.erase(0, pos_);
    pos_ = 0;
    const std::size_t had = buffer_.size();
    buffer_.resize(had + 65536);
    const ssize_t got = readSome(fd_, buffer_.data() + had, 65536);
    buffer_.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    // The end and a failure both stop the reader; only error_ tells them apart.
    if (got <= 0) {
        eof_ = true;
        if (got < 0)
            error_ = "作業ファイルを読めませんでした。\n" + records::systemMessage(errno);
        return false;
    }
    return true;
}

// Splits off one record at a break outside quotes, decodes it and then cuts it into fields.
// Returns false at the end. The caller's record is reused, so its former contents are lost on each
// successful call.
bool ImportRecordReader::next(ImportRecord& record) {
    // the byte at the reading position, or -1 at the end
    auto at = [this]() -> int {
        // The view is built anew in each round, because fill may move or reallocate the buffer.
        for (;;) {
            const std::string_view view = fromFile_ ? std::string_view(buffer_) : text_;
            if (pos_ < view.size())
                return static_cast<unsigned char>(view[pos_]);
            if (!fill())
                return -1;
        }
    };
    if (at() < 0)
        return false;
    std::string& raw = record.raw;
    raw.clear();
    record.fields.clear();
    record.quotedBreak = false;
    record.tooLong = false;
    auto keep = [&](int c) {
        // Past the limit the bytes are no longer stored but still consumed, so an oversized record
        // costs no more memory and the next call starts at the right place.
        if (raw.size() < kMaxImportLineBytes)
            raw += static_cast<char>(c);
        else
            record.tooLong = true;
        ++pos_;
    };
    bool fieldStart = true, quoted = false;
    for (int c = at(); c >= 0; c = at()) {
        if (quoted) {
            if (c == '"') {
                keep(c);
                // Looking one byte ahead may trigger a read, so a doubled quote is recognised even
                // when its two halves lie in different reads.
                if (at() == '"') {
                    keep('"');
                    continue;
                }
                quoted = false;
                continue;
            }
            // Noted for the caller: the record spans several lines, so from here on record numbers
            // and line numbers differ. A quote that is not closed runs on to the end of the input.
            if (c == '\r' || c == '\n')
                record.quotedBreak = true;
            keep(c);
            continue;
        }
        if (c == '\r' || c == '\n')
            break;
        if (c == '"' && fieldStart)
            quoted = true;
        fieldStart = c == ',';
        keep(c);
    }
    // Takes CR LF, a lone CR or a lone LF as one break; at the end of the input neither matches.
    if (at() == '\r')
        ++pos_;
    if (at() == '\n')
        ++pos_;
    record.number = ++count_;
    // An empty line is still returned as a record with its own number, but without fields.
    record.empty = raw.empty() && !record.tooLong;
    if (fromFile_ && encoding_ == ImportEncoding::Cp932) {
        try {
            // Of an oversized record only the first 200 bytes are decoded, enough to show which
            // one it is. The lossy form is needed as the cut may fall inside a character.
            raw = record.tooLong ? codec::fromCp932Lossy(std::string_view(raw).substr(0, 200)) : codec::fromCp932(raw);
        } catch (const codec::CodecError&) {
            raw = codec::fromCp932Lossy(raw);
        }
    } else if (fromFile_) {
        raw = toCp932Forms(record.tooLong ? std::string_view(raw).substr(0, 200) : std::string_view(raw));
    } else if (record.tooLong) {
        raw.resize(200);
    }
    if (record.tooLong) {
        // a cut character at the end is dropped
        std::size_t end = 0;
        // Finds the end of the last whole character, as the cut at 200 bytes may have split one.
        // The record comes back with tooLong set and without fields.
        for (std::size_t i = 0; i < raw.size();) {
            const std::size_t n = codec::utf8CharLength(raw, i);
            if (n == 0 || i + n > raw.size())
                break;
            i += n;
            end = i;
        }
        raw.resize(end);
        return true;
    }
    record.fields = record.empty ? std::vector<std::string>{} : foundation::SP_SplitCsvLine(raw);
    for (std::string& f : record.fields)
        if (f.size() > kMaxImportCellBytes && codec::byteWidth(f) > kMaxImportCellBytes)
            f = codec::cutBytes(f, kMaxImportCellBytes);
    return true;
}

fs::path replacedCellsFile(const fs::path& workFile) {
    fs::path side = workFile;
    // Same folder and name with another extension: TMVV000.$$$ becomes TMVV000.$$C. Writers and
    // readers both get the path from here.
    side.replace_extension(".$$C");
    return side;
}

std::string codePointText(char32_t ch) {
    char text[16];
    // At least four hex digits, more when needed: 0xE9 gives U+00E9 and 0x1F600 gives U+1F600.
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(ch));
    return text;
}

namespace {
constexpr const char* kReplacedListBroken =
    "作業ファイル（TMVV000.$$C）が壊れています。\n取り込むファイルを指定し直してください。";
} // namespace

ReplacedCellReader::ReplacedCellReader(const fs::path& file) {
    // Walked by handle, a regular file only, never waiting on a FIFO.
    fd_ = records::openRegular(file, O_RDONLY);
    if (fd_ < 0) {
        // A list that does not exist is no error; it simply means no replaced cells.
        if (errno != ENOENT)
            error_ = "ファイルを読めませんでした。\n" + records::fileErrorText(file, errno);
        return;
    }
    // One entry is always read ahead, so that at() can see where the cells of a record end.
    have_ = nextLine();
}

ReplacedCellReader::~ReplacedCellReader() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool ReplacedCellReader::nextLine() {
    for (;;) {
        const std::size_t end = buffer_.find('\n', pos_);
        if (end == std::string::npos) {
            if (fd_ < 0)
                return false;
            buffer_.erase(0, pos_);
            pos_ = 0;
            // The writer's lines stay under 64 bytes, so this much text without a line end is not
            // such a list; the test also bounds the memory.
            if (buffer_.size() > 4096) { // no line of this file is that long
                error_ = kReplacedListBroken;
                return false;
            }
            char chunk[65536];
            const ssize_t got = readSome(fd_, chunk, sizeof chunk);
            if (got <= 0) {
                ::close(fd_);
                fd_ = -1;
                if (buffer_.empty())
                    return false;
                // A last line without a line end gets one, so that the search above finds it like
                // the others.
                buffer_ += '\n';
                continue;
            }
            buffer_.append(chunk, static_cast<std::size_t>(got));
            continue;
        }
        const std::string line = buffer_.substr(pos_, end - pos_);
        pos_ = end + 1;
        unsigned long long record = 0, column = 0;
        unsigned ch = 0;
        if (std::sscanf(line.c_str(), "%llu,%llu,%X", &record, &column, &ch) != 3) {
            error_ = kReplacedListBroken;
            return false;
        }
        record_ = static_cast<std::size_t>(record);
        cell_ = ReplacedCell{static_cast<std::size_t>(column), static_cast<char32_t>(ch)};
        return true;
    }
}

std::vector<ReplacedCell> ReplacedCellReader::at(std::size_t record) {
    std::vector<ReplacedCell> cells;
    // Moves only forward, so records must be asked for in ascending order; entries of earlier
    // records are skipped and lost. Example: with entries for records 3, 3 and 7, at(3) gives two
    // cells, at(5) none and at(7) one.
    while (have_ && record_ <= record) {
        if (record_ == record)
            cells.push_back(cell_);
        have_ = nextLine();
    }
    return cells;
}

std::unique_ptr<ReplacedCellReader> ImportInput::replacedCells() const {
    // Input held in memory has no list beside it, so the reader is an empty one.
    if (file.empty())
        return std::make_unique<ReplacedCellReader>();
    return std::make_unique<ReplacedCellReader>(replacedCellsFile(file));
}

std::unique_ptr<ImportRecordReader> ImportInput::reader() const {
    if (!file.empty())
        return std::make_unique<ImportRecordReader>(file, ImportEncoding::Cp932);
    return std::make_unique<ImportRecordReader>(text);
}

std::size_t countImportRecords(const ImportInput& input) {
    if (input.file.empty()) {
        CsvPosition counter;
        for (char c : input.text)
            counter.feed(c);
        return counter.record();
    }
    std::string error;
    const int fd = openImportFile(input.file, error);
    // A file that cannot be opened counts as 0 records, like an empty one, and the reason is
    // dropped.
    if (fd < 0)
        return 0;
    CsvPosition counter;
    std::string chunk(65536, '\0');
    for (ssize_t got; (got = readSome(fd, chunk.data(), chunk.size())) > 0;)
        for (ssize_t i = 0; i < got; ++i)
            counter.feed(chunk[static_cast<std::size_t>(i)]);
    ::close(fd);
    return counter.record();
}

std::string recordLimitProblem(std::size_t records) {
    // Exactly kMaxImportRecords is still allowed; an empty text means no problem.
    if (records <= kMaxImportRecords)
        return {};
    return "データが " + std::to_string(records) + " 行あります。\n一度に取り込めるのは " +
           std::to_string(kMaxImportRecords) + " 行（見出し行を含む）までです。\n"
           "ファイルを分けてから、もう一度行ってください。";
}

namespace {

ImportGrid gridOf(ImportRecordReader& reader, std::size_t maxLines) {
    ImportGrid grid;
    ImportRecord record;
    while (grid.cells.size() < maxLines && reader.next(record)) {
        // The first record sets the width for the whole preview. With 3 fields there, a later
        // record of 5 loses two and one of 2 gets an empty third cell. An empty first line gives a
        // grid without columns.
        if (grid.cells.empty())
            grid.columns = std::min(record.fields.size(), kImportPreviewColumns);
        std::vector<std::string> row(grid.columns);
        for (std::size_t c = 0; c < grid.columns && c < record.fields.size(); ++c)
            row[c] = record.fields[c];
        grid.cells.push_back(std::move(row));
    }
    return grid;
}

} // namespace

ImportGrid readImportGrid(const ImportInput& input, std::size_t maxLines) {
    auto reader = input.reader();
    return gridOf(*reader, maxLines);
}

ImportGrid readImportGrid(const fs::path& file, ImportEncoding encoding, std::size_t maxLines) {
    ImportRecordReader reader(file, encoding);
    return gridOf(reader, maxLines);
}

} // namespace tmv::exchange
