/*
 * Keeps a list of addresses whose mail could not be sent, one fixed-column line each, in a CP932
 * text file. SP_AddrErrQueue collects new lines in memory; SP_AddrErrFlush takes the lock, reads
 * the file, puts the queued lines whose address the file lacks in front and replaces the file.
 * SP_AddrErrLoad reads the file into memory for SP_AddrErrFind, which answers from that copy
 * alone. Queue and copy are shared by the whole program, and a successful flush of queued lines
 * empties both, so a search needs another load afterwards.
 */
#include "foundation/AddrErr.h"
#include "platform/records/FileOps.h"

#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/ui/MessageBox.h"

#include <cerrno>
#include <ctime>
#include <exception>
#include <unordered_set>

#include <sys/stat.h>

namespace tmv::foundation {
namespace {

namespace fs = std::filesystem;

// Two characters of kind, five of "0000:", then 14 + 1 + 7 + 1 + 4 + 1 make 35 before the address.
constexpr std::size_t kAddressColumn = 36; // 1-based

// Byte offset of the character with the 0-based index `chars`, or npos.
std::size_t offsetOfChar(std::string_view s, std::size_t chars) {
    // Steps over whole UTF-8 characters: in "aあb" index 2 is byte 1 + 3 = 4. An index equal to the
    // length answers the end, a larger one npos.
    std::size_t pos = 0;
    for (std::size_t i = 0; i < chars; ++i) {
        if (pos >= s.size())
            return std::string_view::npos;
        pos += codec::utf8CharLength(s, pos);
    }
    return pos <= s.size() ? pos : std::string_view::npos;
}

// Characters `from` (0-based) to `from + count` of s, as far as s reaches.
std::string charSlice(std::string_view s, std::size_t from, std::size_t count) {
    const auto b = offsetOfChar(s, from);
    if (b == std::string_view::npos || b >= s.size())
        return {};
    const auto rest = s.substr(b);
    const auto e = offsetOfChar(rest, count);
    return std::string(e == std::string_view::npos ? rest : rest.substr(0, e));
}

// Cut or blank-pad a text to exactly `width` characters.
std::string fitChars(std::string_view s, std::size_t width) {
    std::string out;
    std::size_t pos = 0, n = 0;
    while (n < width && pos < s.size()) {
        const auto len = codec::utf8CharLength(s, pos);
        out.append(s.substr(pos, len));
        pos += len;
        ++n;
    }
    // n counts characters, not bytes, and never passes width, so the subtraction cannot go below
    // zero.
    out.append(width - n, ' ');
    return out;
}

std::string trimSpaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return std::string(s);
}

std::string nowStamp() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // 14 digits and the terminating zero need 15 of the 16 bytes.
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
    return buf;
}

struct ModuleState {
    std::vector<std::string> queued;
    std::vector<MailErrLine> loaded;
};

ModuleState& state() {
    static ModuleState s;
    return s;
}

} // namespace

// ---- One line ----------------------------------------------------------

std::string formatMailErrCheckLine(const MailErrCheckLine& line) {
    // The address stands last because it is the one field without a fixed width; the parser finds
    // the others by position.
    return fitChars(SP_LineSafe(line.kind), 2) + "0000:" + fitChars(SP_LineSafe(line.time), 14) + ":" +
           fitChars(SP_LineSafe(line.memberNo), 7) + ":" + fitChars(SP_LineSafe(line.shop), 4) + ":" +
           trimSpaces(SP_LineSafe(line.address));
}

MailErrCheckLine parseMailErrCheckLine(std::string_view line) {
    MailErrCheckLine out;
    // Fields are cut by position and the separators are not checked. Padding stays, so a shop
    // written as "001" comes back as "001 "; columns the line does not reach give empty fields.
    out.kind = charSlice(line, 0, 2);
    out.time = charSlice(line, 7, 14);
    out.memberNo = charSlice(line, 22, 7);
    out.shop = charSlice(line, 30, 4);
    out.address = mailErrAddressOf(line);
    return out;
}

std::string mailErrAddressOf(std::string_view line) {
    const auto b = offsetOfChar(line, kAddressColumn - 1);
    // A line of fewer than 35 characters has no address; otherwise everything to the end counts,
    // trailing blanks included.
    if (b == std::string_view::npos)
        return {};
    return std::string(line.substr(b));
}

bool makeMailErrLine(std::string_view text, MailErrLine& line) {
    auto raw = codec::tryToCp932(text);
    // line is left as it was when the text cannot be converted.
    if (!raw)
        return false;
    line.text = std::string(text);
    line.raw = std::move(*raw);
    return true;
}

// ---- The file ----------------------------------------------------------

fs::path mailErrCheckFile(const fs::path& elogDir) {
    return elogDir / kMailErrCheckFileName;
}

fs::path mailErrCheckLockFile(const fs::path& elogDir) {
    return elogDir / kMailErrCheckLockName;
}

MailErrFileContent readMailErrCheckFile(const fs::path& file, std::size_t maxLines) {
    MailErrFileContent content;
    records::FileRead read = records::readRegularFile(file);
    if (!read.ok()) {
        // Missing and unreadable are kept apart because a flush may create a missing file but must
        // not replace one it could not read.
        content.state = read.status == records::FileRead::Status::Missing ? MailErrFileContent::State::Missing
                                                                          : MailErrFileContent::State::Unreadable;
        return content;
    }
    const std::optional<std::string> bytes = std::move(read.bytes);
    content.state = MailErrFileContent::State::Read;
    const std::string_view all(*bytes);
    std::size_t start = 0;
    while (start < all.size() && content.lines.size() < maxLines) {
        auto end = all.find('\n', start);
        std::string_view raw =
            all.substr(start, end == std::string_view::npos ? all.size() - start : end - start);
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        // The original bytes are kept beside the converted text, so an untouched line is written
        // back byte for byte even when the conversion lost characters. A final line break adds no
        // empty line: two lines that both end in CR LF give two entries.
        content.lines.push_back({codec::fromCp932Lossy(raw), std::string(raw)});
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return content;
}

std::string encodeMailErrCheckFile(const std::vector<MailErrLine>& lines) {
    std::string out;
    for (const auto& line : lines) {
        out += line.raw;
        out += "\r\n";
    }
    return out;
}

std::string SP_AddrErrRewrite(const fs::path& elogDir, const std::vector<MailErrLine>& lines) {
    // The file is not read again under the lock, so the given lines become its whole content.
    MailErrCheckLock lock(elogDir);
    if (!lock.locked())
        return "NG";
    try {
        records::replaceFileAtomically(mailErrCheckFile(elogDir), encodeMailErrCheckFile(lines));
    } catch (const std::exception&) {
        return "NG";
    }
    return "OK";
}

// ---- Module state ------------------------------------------------------

std::vector<MailErrLine>& addrErrLoadedLines() {
    // Load, flush and reset change this same vector, so references to its lines must not be kept
    // across them.
    return state().loaded;
}

const std::vector<std::string>& addrErrQueuedLines() {
    return state().queued;
}

void addrErrReset() {
    state().queued.clear();
    state().loaded.clear();
}

void SP_AddrErrLoad(const fs::path& elogDir) {
    auto content = readMailErrCheckFile(mailErrCheckFile(elogDir));
    // A missing or unreadable file gives no lines, so the earlier copy is then replaced by an
    // empty one.
    state().loaded = std::move(content.lines);
}

void SP_AddrErrFind(std::string_view address, std::string& found, std::string& kind, std::string& time,
                    std::string& memberNo, std::string& shop) {
    for (const auto& line : state().loaded) {
        // The comparison is exact, and the first match in file order wins.
        if (mailErrAddressOf(line.text) != address)
            continue;
        const auto parsed = parseMailErrCheckLine(line.text);
        found = "ARI";
        kind = parsed.kind;
        time = parsed.time;
        memberNo = parsed.memberNo;
        shop = parsed.shop;
        return;
    }
    found = "NAS";
    kind.clear();
    time.clear();
    memberNo.clear();
    shop.clear();
}

bool SP_AddrErrQueue(std::string_view kind, std::string_view memberNo, std::string_view shop,
                     std::string_view address) {
    auto& queued = state().queued;
    if (queued.size() >= kAddrErrMaxLines)
        return false;
    const std::string text = formatMailErrCheckLine(
        {std::string(kind), nowStamp(), std::string(memberNo), std::string(shop), std::string(address)});
    // Checked here, while the caller can still be told, because the flush leaves out a line it
    // cannot convert. A refused line leaves the queue as it was.
    if (!codec::representable(text))
        return false;
    queued.push_back(text);
    return true;
}

std::string SP_AddrErrFlush(const fs::path& elogDir) {
    auto& st = state();
    if (st.queued.empty())
        return "OK";

    const fs::path file = mailErrCheckFile(elogDir);
    MailErrCheckLock lock(elogDir);
    if (!lock.locked()) {
        if (const std::string damage = records::lockFileDamage(mailErrCheckLockFile(elogDir)); !damage.empty())
            ui::showMessage("送信エラーになったアドレスを一覧に追加できませんでした。\n" + damage, ui::Buttons::Ok,
                            ui::Icon::Exclamation);
        return "NG";
    }

    // Read only once the lock is held, so that lines written before by another holder of the lock
    // are merged and not overwritten.
    auto content = readMailErrCheckFile(file);
    if (content.state == MailErrFileContent::State::Unreadable) {
        ui::showMessage(
            "送信エラーになったアドレスの一覧を読み込めないため、今回のエラーを追加できませんでした。\n" +
                file.string(),
            ui::Buttons::Ok, ui::Icon::Exclamation);
        return "NG";
    }
    st.loaded = std::move(content.lines);

    std::unordered_set<std::string> known;
    for (const auto& line : st.loaded)
        known.insert(mailErrAddressOf(line.text));

    std::vector<MailErrLine> merged;
    merged.reserve(st.queued.size() + st.loaded.size());
    for (const auto& text : st.queued) {
        // With three lines in the file and two queued, one of them known, four are written, the
        // new one first.
        if (known.count(mailErrAddressOf(text)))
            continue;
        MailErrLine line;
        if (makeMailErrLine(text, line))
            merged.push_back(std::move(line));
    }
    merged.insert(merged.end(), st.loaded.begin(), st.loaded.end());

    try {
        records::replaceFileAtomically(file, encodeMailErrCheckFile(merged));
    } catch (const std::exception&) {
        // Each NG answer leaves the queue filled, so the next flush tries the same lines again.
        return "NG";
    }
    st.loaded.clear();
    st.queued.clear();
    return "OK";
}

// The forms without a directory take the one in the settings at the time of the call.
void SP_AddrErrLoad() {
    SP_AddrErrLoad(Sys().paths.ElogDir);
}

std::string SP_AddrErrFlush() {
    return SP_AddrErrFlush(Sys().paths.ElogDir);
}

std::string SP_AddrErrRewrite(const std::vector<MailErrLine>& lines) {
    return SP_AddrErrRewrite(Sys().paths.ElogDir, lines);
}

} // namespace tmv::foundation
