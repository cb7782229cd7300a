/*
 * Turns the bytes of a CP932 list file into UTF-8 lines and back, and runs locked changes on such
 * a file. decodeListLines is strict and throws on bad bytes, while readListLines decodes line by
 * line, marks bad bytes and collects the damage. updateSharedListFile takes the lock, reads the
 * lines afresh, hands them to the caller's change function, builds the complete new text in memory
 * and only then replaces the file. Damaged lines are carried along as pairs of decoded text and
 * stored bytes, which is how an untouched one can be written back unaltered.
 */
#include "foundation/SharedListFile.h"

#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"
#include "platform/records/FixedRecord.h"
#include "platform/records/Permissions.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tmv::foundation {
namespace {

std::string failedPrefix(const std::filesystem::path& file) {
    return file.filename().string() + " を更新できませんでした。\n";
}

// decodeListLines over text that is already UTF-8.
std::vector<std::string> splitListLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.push_back(text.substr(start, i - start));
        // CR LF counts as one break. Without this skip "A\r\nB" would give A, an empty line and B.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // Only text after the last break counts as a further line: "A\r\n" gives one line, "A\r\n\r\n"
    // gives A and an empty line, and an empty text gives none.
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// Decoding puts this marker in, and updateSharedListFile looks for it before saving, so both sides
// must use the same character.
constexpr std::string_view kBad = "\uFFFD";

// The unsigned type matters: a plain char above 0x7F can be negative and would then fall under
// 0x20. Tab is accepted as text. No CP932 trail byte lies in the tested ranges, so a two-byte
// character is never cut here.
bool controlByte(unsigned char u) {
    return (u < 0x20 && u != '\t') || u == 0x7F;
}

// One line's bytes as text: a control byte, and each byte of what is not a
// CP932 character, becomes U+FFFD. "" in `what` for a good line.
std::string decodeLine(std::string_view bytes, std::string& what) {
    std::string text;
    std::string control;
    bool undecodable = false;
    std::size_t start = 0;
    // Decodes the run between two control bytes, strictly first and lossily only when that throws.
    // For the bytes 'A', 00, 'B' the loop flushes "A", adds the marker, moves `start` past the 00,
    // and the last flush adds "B".
    const auto flush = [&](std::size_t end) {
        if (end <= start)
            return;
        const std::string_view part = bytes.substr(start, end - start);
        try {
            text += codec::fromCp932(part);
        } catch (const codec::CodecError&) {
            undecodable = true;
            text += codec::fromCp932Lossy(part);
        }
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto u = static_cast<unsigned char>(bytes[i]);
        if (!controlByte(u))
            continue;
        flush(i);
        text += kBad;
        // Only the first control byte of a line is named, as two hex digits: 0x1A gives "1A".
        if (control.empty()) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            control = {kHex[u >> 4], kHex[u & 15]};
        }
        start = i + 1;
    }
    flush(bytes.size());
    // One reason per line: a control byte outranks undecodable characters when a line has both.
    if (!control.empty())
        what = "文字以外のデータ（" + control + "）があります";
    else if (undecodable)
        what = "読み取れない文字があります";
    else
        what.clear();
    return text;
}

} // namespace

std::vector<std::string> readListLines(std::string_view cp932, std::vector<ListLineDamage>& damage) {
    std::vector<std::string> lines;
    damage.clear();
    std::size_t start = 0;
    const auto take = [&](std::size_t end) {
        std::string what;
        lines.push_back(decodeLine(cp932.substr(start, end - start), what));
        // The line has already been appended, so lines.size() is its number counted from 1.
        if (!what.empty())
            damage.push_back({lines.size(), std::move(what)});
    };
    // CR and LF are never part of a CP932 character: the bytes split safely.
    for (std::size_t i = 0; i < cp932.size(); ++i) {
        if (cp932[i] != '\r' && cp932[i] != '\n')
            continue;
        take(i);
        if (cp932[i] == '\r' && i + 1 < cp932.size() && cp932[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < cp932.size())
        take(cp932.size());
    return lines;
}

// The sentence with the file name goes in front of the first entry only; each later entry starts
// with a line break. No damage gives "", which readListFile passes on as "no problem".
std::string listDamageText(const std::filesystem::path& file, const std::vector<ListLineDamage>& damage) {
    std::string text;
    for (const ListLineDamage& d : damage)
        text += (text.empty() ? file.string() + " が壊れています。\n" : std::string("\n")) +
                std::to_string(d.line) + " 行目: " + d.what;
    return text;
}

// All or nothing: the whole text is decoded before it is split, so one bad byte throws and no line
// comes back.
std::vector<std::string> decodeListLines(std::string_view cp932) {
    return splitListLines(codec::fromCp932(cp932));
}

// The last line gets its CR LF too, so an empty line at the end is still there when the text is
// split again.
std::string encodeListLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        out += codec::toCp932(SP_LineSafe(line));
        out += "\r\n";
    }
    return out;
}

std::vector<std::string> readListFile(const std::filesystem::path& file, std::string* problem,
                                      std::vector<ListLineDamage>* damage) {
    const records::FileRead read = records::readRegularFile(file);
    if (!read.ok()) {
        // A missing file returns no lines and leaves `problem` as the caller set it.
        if (problem && read.status != records::FileRead::Status::Missing)
            *problem = records::readProblemText(file, read);
        return {};
    }
    std::vector<ListLineDamage> found;
    std::vector<std::string> lines = readListLines(read.bytes, found);
    // The text must be built before `found` is moved out below. For a good file this sets
    // `problem` to "".
    if (problem)
        *problem = listDamageText(file, found);
    if (damage)
        *damage = std::move(found);
    return lines;
}

ListUpdate updateSharedListFile(const std::filesystem::path& file, const ListChanger& change,
                                std::chrono::milliseconds lockWait) {
    return updateSharedListFile(file, DamagedLines::Refuse, change, lockWait);
}

ListUpdate updateSharedListFile(const std::filesystem::path& file, DamagedLines damaged,
                                const ListChanger& change, std::chrono::milliseconds lockWait) {
    ListUpdate result;
    // The lock lies on a file of its own because the list file is replaced by a rename: a lock on
    // the old file would not hold back a writer that opens the new one.
    std::filesystem::path lockPath = file;
    lockPath += ".lock";

    // Non-blocking attempts, so that a writer that hangs on another PC costs
    // this one at most `lockWait`, after which the user is told.
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    std::unique_ptr<records::FileLock> lock;
    const std::string folderMissing =
        failedPrefix(file) + "フォルダ " + file.parent_path().string() + " に書き込めません。";
    std::error_code ec;
    // A bare file name has an empty parent path, which is no directory, so `file` must be given
    // with its folder.
    if (!std::filesystem::is_directory(file.parent_path(), ec)) {
        result.reason = folderMissing;
        return result;
    }
    for (;;) {
        lock = std::make_unique<records::FileLock>(lockPath, records::FileLock::Mode::Exclusive, false);
        // errno is copied at once, since the calls below may overwrite it.
        const int why = errno; // EWOULDBLOCK when another holds it, else why it cannot be opened
        if (lock->locked())
            break;
        // A link, a folder or a FIFO in the lock's place never frees up:
        // told at once, by name.
        if (const std::string damage = records::lockFileDamage(lockPath); !damage.empty()) {
            result.reason = failedPrefix(file) + damage;
            return result;
        }
        // Nor does a lock file that cannot be opened here (no right to it,
        // a name too long, ...): told at once, naming the lock file; one
        // that cannot be made is the folder's fault.
        if (why == ENOENT) {
            result.reason = folderMissing;
            return result;
        }
        if (why != EWOULDBLOCK && why != EINTR && why != 0) {
            result.reason = failedPrefix(file) + records::fileErrorText(lockPath, why);
            return result;
        }
        // The deadline is checked after an attempt, so even a `lockWait` of 0 gives one try.
        if (std::chrono::steady_clock::now() >= deadline) {
            // Busy, or the lock file cannot even be opened here.
            const int fd = records::openOrCreate(lockPath, O_RDWR);
            if (fd < 0) {
                result.reason = folderMissing;
                return result;
            }
            ::close(fd);
            result.reason = failedPrefix(file) + "他の端末が更新中です。しばらくしてからやり直してください。";
            return result;
        }
        lock.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    std::vector<std::string> lines;
    // A damaged line as read, with its bytes as stored: written back as they
    // are while the change leaves the line as it got it.
    std::vector<std::pair<std::string, std::string>> damagedLines;
    const records::FileRead read = records::readRegularFile(file);
    if (read.ok()) {
        std::vector<ListLineDamage> damage;
        lines = readListLines(read.bytes, damage);
        if (!damage.empty() && damaged == DamagedLines::Refuse) {
            result.reason = failedPrefix(file) + listDamageText(file, damage);
            return result;
        }
        if (!damage.empty()) {
            std::vector<std::string> raw;
            std::size_t start = 0;
            // Splits the raw bytes by the same rules as readListLines, because d.line - 1 indexes
            // both lists below. The loop runs one step past the end to catch a last line without a
            // break; an empty rest adds nothing.
            for (std::size_t i = 0; i <= read.bytes.size(); ++i) {
                if (i < read.bytes.size() && read.bytes[i] != '\r' && read.bytes[i] != '\n')
                    continue;
                if (i < read.bytes.size() || start < i)
                    raw.push_back(read.bytes.substr(start, i - start));
                if (i + 1 < read.bytes.size() && read.bytes[i] == '\r' && read.bytes[i + 1] == '\n')
                    ++i;
                start = i + 1;
            }
            for (const ListLineDamage& d : damage)
                damagedLines.emplace_back(lines[d.line - 1], raw[d.line - 1]);
        }
    } else if (read.status != records::FileRead::Status::Missing || read.error == ENOTDIR) {
        result.reason = failedPrefix(file) + records::readProblemText(file, read);
        return result;
    }

    std::string reason;
    // Runs with the lock held, so a slow change function keeps other writers waiting.
    switch (change(lines, reason)) {
    case ListChange::Keep:
        result.ok = true;
        return result;
    case ListChange::Refuse:
        result.refused = true;
        result.reason = reason;
        return result;
    case ListChange::Write:
        break;
    }

    std::string content;
    // A marker is allowed only in a line that still equals a damaged line as read. This pass takes
    // nothing out of `damagedLines`, as the next one needs the entries.
    for (const std::string& line : lines) {
        if (line.find(kBad) == std::string::npos)
            continue;
        const auto kept = std::find_if(damagedLines.begin(), damagedLines.end(),
                                       [&](const auto& entry) { return entry.first == line; });
        if (kept == damagedLines.end()) {
            result.reason = failedPrefix(file) + "壊れた文字（" + std::string(kBad) +
                            "）が残っている行があります。直すか削除してから保存してください。";
            return result;
        }
    }
    try {
        for (const std::string& line : lines) {
            // Matching goes by decoded text and not by position, so lines may be moved or dropped.
            // Damaged lines that look alike are handed out in stored order.
            const auto kept = line.find(kBad) == std::string::npos
                                  ? damagedLines.end()
                                  : std::find_if(damagedLines.begin(), damagedLines.end(),
                                                 [&](const auto& entry) { return entry.first == line; });
            content += kept == damagedLines.end() ? codec::toCp932(SP_LineSafe(line)) : kept->second;
            // The stored bytes were cut out without their break, so both kinds of line get CR LF
            // here, even if the file used a lone LF.
            content += "\r\n";
            if (kept != damagedLines.end())
                damagedLines.erase(kept); // each stored line once
        }
    } catch (const codec::CodecError&) {
        // The exception does not say which line failed, so the lines are searched again for a
        // character to show the user.
        std::string bad;
        for (const std::string& line : lines)
            if (bad.empty())
                bad = codec::firstUnrepresentable(line);
        result.reason = failedPrefix(file) + "保存できない文字があります: " + bad;
        return result;
    }
    try {
        records::replaceFileAtomically(file, content);
    } catch (const records::RecordError& e) {
        result.reason = failedPrefix(file) + e.what();
        return result;
    }
    // The lock is released when `lock` goes out of scope, after the replacement is done.
    result.ok = true;
    result.written = true;
    return result;
}

} // namespace tmv::foundation
