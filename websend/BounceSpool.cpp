/*
 * Keeps fetched mails in one spool file and picks bounced and unsubscribed addresses out of it.
 * SpoolWriter frames each mail like a POP3 reply, with a "+OK" line, a dot-stuffed body and a lone
 * ".", and writes to a temporary file that commit renames over the spool. Its calls go beginMail,
 * piece as often as needed, endMail, and commit once after the last mail. readSpool undoes the
 * framing and reports mail starts and lines through callbacks; spoolUids uses the starts, and
 * parseSpool feeds both to BounceParser.
 */
#include "websend/BounceSpool.h"

#include "platform/records/FileOps.h"
#include "platform/records/Permissions.h"

#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tmv::websend {
namespace fs = std::filesystem;

namespace {

// Limits how much of one line readSpool holds in memory; a longer line is handed on in parts of
// this size.
constexpr std::size_t kLinePart = 64 * 1024;

std::string trimBlanks(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return std::string(s.substr(b, e - b));
}

// The range begins after the blank, so an address containing a space fails. An empty string
// passes, but the callers have already asked for an "@".
bool printableAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x21 || c > 0x7E)
            return false;
    return true;
}

// A refused address as it may be shown and logged: printable ASCII only.
std::string shownForm(const std::string& s) {
    std::string out;
    for (unsigned char c : s)
        out += (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '?';
    return out.size() > 200 ? out.substr(0, 200) + "..." : out;
}

// The address of a field value: up to the first blank outside quotes (a
// comment may follow it).
std::string firstToken(const std::string& s) {
    // For "a b"@host (note) the blank inside the quotes is passed over and the result is "a
    // b"@host. If a quote is never closed, later blanks don't count and the whole text is
    // returned.
    bool quoted = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '"')
            quoted = !quoted;
        else if (!quoted && (s[i] == ' ' || s[i] == '\t'))
            return s.substr(0, i);
    }
    return s;
}

} // namespace

int removeStaleSpoolTemps(const fs::path& spool) {
    const std::string prefix = spool.filename().string() + ".tmp";
    const auto isSpoolTemp = [&prefix](const std::string& name) {
        // At least one digit must follow the prefix and nothing but digits: for a spool named S,
        // S.tmp123 matches while S.tmp and S.tmp12a don't.
        return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
               name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
    };
    // A writer holds its temporary file locked, and the local folder is the
    // user's own: an unlocked one belongs to nobody, whatever its age.
    return static_cast<int>(
        records::removeStaleFiles(spool.parent_path(), isSpoolTemp, std::chrono::seconds(0)));
}

// ---- writer --------------------------------------------------------------------------------------------------

SpoolWriter::SpoolWriter(fs::path spool) : spool_(std::move(spool)) {
    // The folder is held open, and the temporary file is created, renamed and removed relative to
    // it, so these steps stay in one folder even if its path changes meanwhile.
    dir_ = records::Folder::of(spool_, spoolName_);
    tempName_ = spoolName_ + ".tmp" + std::to_string(::getpid());
    int fd = -1;
    if (dir_.ok()) {
        // A leftover of an earlier process of this number is removed and the
        // temporary made new, so nothing planted under its name is written.
        ::unlinkat(dir_.fd(), tempName_.c_str(), 0);
        fd = records::createNewUnder(dir_.fd(), tempName_, O_WRONLY);
    }
    // Held until the writer ends, so the next start tells a killed fetch's
    // file from one still being written (removeStaleSpoolTemps).
    if (fd >= 0)
        ::flock(fd, LOCK_EX | LOCK_NB);
    file_ = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    // fdopen takes over the descriptor only when it succeeds; after a failure it still has to be
    // closed here.
    if (fd >= 0 && !file_)
        ::close(fd);
    ok_ = file_ != nullptr;
}

SpoolWriter::~SpoolWriter() {
    if (file_)
        std::fclose(file_);
    // Without a commit the temporary file goes away and the earlier spool stays as it was.
    if (!committed_ && dir_.ok())
        ::unlinkat(dir_.fd(), tempName_.c_str(), 0);
}

bool SpoolWriter::write(std::string_view data) {
    // The first failure sticks: later writes do nothing and commit refuses, so a caller may check
    // once at the end.
    if (ok_ && !data.empty() && std::fwrite(data.data(), 1, data.size(), file_) != data.size())
        ok_ = false;
    return ok_;
}

namespace {

// A spool opened for reading: a regular file only, walked without links.
std::FILE* openSpool(const fs::path& spool) {
    const int fd = records::openRegular(spool, O_RDONLY);
    if (fd < 0)
        return nullptr;
    std::FILE* in = ::fdopen(fd, "rb");
    if (!in)
        ::close(fd);
    return in;
}

} // namespace

bool SpoolWriter::copyFrom(const fs::path& spool) {
    std::FILE* in = openSpool(spool);
    if (!in)
        return ok_ = false;
    char buffer[65536];
    std::size_t n = 0;
    // The bytes are copied as they stand, framing and stuffing included, so they must not go
    // through piece, which would double the dots again. mails_ does not count them.
    while (ok_ && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        write(std::string_view(buffer, n));
    if (std::ferror(in))
        ok_ = false;
    std::fclose(in);
    return ok_;
}

bool SpoolWriter::beginMail(std::int64_t size, const std::string& uid) {
    // Control characters and blanks are left out, because a line break in the identifier would
    // split the "+OK" line and upset the reader.
    std::string safeUid;
    for (char c : uid)
        if (c > ' ' && c < 0x7F)
            safeUid += c;
    write("+OK " + std::to_string(size) + " octets " + safeUid + "\r\n");
    atLineStart_ = true;
    lastWasCr_ = false;
    inMail_ = true;
    return ok_;
}

bool SpoolWriter::piece(std::string_view data) {
    // Stuff again: a "." at the start of a line becomes "..", so that only
    // the end line is a lone ".". The line state runs on across pieces.
    std::size_t from = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const char c = data[i];
        // For "x\n.y" this writes "x\n" and an extra ".", then sets from back to the original dot,
        // so the rest goes out as ".y" and the file holds "x\n..y".
        if (atLineStart_ && c == '.') {
            write(data.substr(from, i - from));
            write(".");
            from = i;
        }
        atLineStart_ = c == '\n';
        lastWasCr_ = c == '\r';
    }
    write(data.substr(from));
    return ok_;
}

bool SpoolWriter::endMail() {
    // The end mark must start a line of its own. A body that stopped on a CR gets only the LF it
    // lacks, other unfinished lines get both, and an empty body needs neither.
    if (!atLineStart_)
        write(lastWasCr_ ? "\n" : "\r\n");
    write(".\r\n");
    atLineStart_ = true;
    inMail_ = false;
    if (ok_)
        ++mails_;
    return ok_;
}

bool SpoolWriter::commit() {
    // An open mail blocks the commit, so a spool never ends in the middle of a mail through this
    // path.
    if (!ok_ || !file_ || inMail_)
        return false;
    // The data must be on disk before the rename; otherwise a crash could leave the spool's name
    // on a file with missing contents.
    if (std::fflush(file_) != 0 || ::fsync(fileno(file_)) != 0)
        ok_ = false;
    if (std::fclose(file_) != 0)
        ok_ = false;
    // Cleared whether or not the close worked, so that the destructor does not close the file a
    // second time.
    file_ = nullptr;
    if (!ok_)
        return false;
    // A rename within one folder replaces the old spool in a single step, so a reader finds either
    // the old file or the whole new one.
    if (::renameat(dir_.fd(), tempName_.c_str(), dir_.fd(), spoolName_.c_str()) != 0)
        return ok_ = false;
    committed_ = true;
    return true;
}

// ---- reader --------------------------------------------------------------------------------------------------

bool readSpool(const fs::path& spool, const std::function<void(const std::string&)>& mailStart,
               const std::function<void(std::string_view)>& line) {
    std::FILE* in = openSpool(spool);
    if (!in)
        return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> guard(in, &std::fclose);
    std::string current;
    bool inMail = false;
    bool cutLine = false; // the current line continues a part already handed on
    auto finish = [&](bool lineEnded) {
        // Only a line that really ended loses its CR; at the end of a cut part the CR may belong
        // to the text.
        if (!current.empty() && current.back() == '\r' && lineEnded)
            current.pop_back();
        if (!inMail) {
            if (lineEnded && !cutLine && current.rfind("+OK ", 0) == 0) {
                // "+OK <size> octets <uid>"
                std::string uid;
                // In "+OK 120 octets abc" the word is found at 7, and skipping its 7 characters
                // leaves " abc", trimmed to "abc". Without an identifier mailStart gets an empty
                // string.
                const auto octets = current.find(" octets");
                if (octets != std::string::npos && octets + 7 < current.size())
                    uid = trimBlanks(std::string_view(current).substr(octets + 7));
                inMail = true;
                if (mailStart)
                    mailStart(uid);
            }
        } else if (!cutLine && lineEnded && current == ".") {
            inMail = false;
        } else {
            std::string_view text(current);
            // Takes off the dot that piece added, so "..a" becomes ".a". The later part of a cut
            // line is left alone, as its dots were not at a line start.
            if (!cutLine && text.size() >= 2 && text[0] == '.' && text[1] == '.')
                text.remove_prefix(1);
            line(text);
        }
        current.clear();
        cutLine = !lineEnded;
    };
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        std::size_t from = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                current.append(buffer + from, i - from);
                finish(true);
                from = i + 1;
            } else if (current.size() + (i - from) >= kLinePart) {
                current.append(buffer + from, i - from);
                finish(false);
                // The byte at i has not been handed on yet, so it begins the next part.
                from = i;
            }
        }
        // What is left of the buffer is an unfinished line, kept for the next read to complete.
        current.append(buffer + from, n - from);
    }
    if (std::ferror(in))
        return false;
    // A last line without a line break counts as ended, so a closing "." at the very end of the
    // file is still recognised.
    if (!current.empty())
        finish(true);
    return true;
}

std::set<std::string> spoolUids(const fs::path& spool) {
    std::set<std::string> uids;
    // The read result is not used: a spool that can't be opened gives an empty set, and a read
    // that breaks off gives the identifiers found up to there.
    readSpool(
        spool,
        [&](const std::string& uid) {
            if (!uid.empty())
                uids.insert(uid);
        },
        [](std::string_view) {});
    return uids;
}

// ---- parser --------------------------------------------------------------------------------------------------

std::string domainOf(const std::string& address) {
    // The last "@" counts, since a quoted local part may contain one itself.
    const auto at = address.rfind('@');
    return at == std::string::npos ? std::string() : address.substr(at + 1);
}

std::string normaliseBounceAddress(std::string a) {
    if (a.size() >= 2 && a.front() == '<' && a.back() == '>')
        a = a.substr(1, a.size() - 2);
    if (!a.empty() && a.front() == '"') {
        const auto at = a.rfind('@');
        // For "a b"@host the "@" is at 5 with the closing quote at 4, so three characters from 1
        // are kept and the result is a b@host. The test for at least 2 keeps the opening quote
        // from being taken for the closing one.
        if (at != std::string::npos && at >= 2 && a[at - 1] == '"')
            a = a.substr(1, at - 2) + a.substr(at);
    }
    return a;
}

void BounceParser::startMail() {
    // Keeps an address named at the end of one mail from being matched with a reason in the next.
    pending_.clear();
    ++found_.mails;
}

void BounceParser::line(std::string_view l) {
    static constexpr std::string_view kReason = "no mailbox here by that name";
    static constexpr std::string_view kFinal = "Final-Recipient:";
    static constexpr std::string_view kStop = "sendstopqxweb:";
    if (l.size() >= 3 && l.front() == '<' && l.substr(l.size() - 2) == ">:" &&
        l.find('@') != std::string_view::npos) {
        // Drops the "<" in front and the ">:" behind: of the 12 characters in "<user@host>:" 9
        // remain, user@host.
        pending_ = std::string(l.substr(1, l.size() - 3));
        return;
    }
    // The reason has to come directly after the address line, because another kind of line clears
    // pending_ below. Further reason lines name the same address again, and seen_ drops the
    // repeats.
    if (!pending_.empty() && l.find(kReason) != std::string_view::npos) {
        registerBounce(pending_);
        return;
    }
    pending_.clear();
    if (const auto at = l.find(kFinal); at != std::string_view::npos) {
        // From "Final-Recipient: rfc822; <user@host>" the part after the semicolon is trimmed, cut
        // at the first blank and freed of its brackets, giving user@host. Without a semicolon the
        // whole rest is used.
        std::string_view rest = l.substr(at + kFinal.size());
        if (const auto semi = rest.find(';'); semi != std::string_view::npos)
            rest = rest.substr(semi + 1);
        registerBounce(normaliseBounceAddress(firstToken(trimBlanks(rest))));
    } else if (l.substr(0, kStop.size()) == kStop) {
        unsubscribe(trimBlanks(l.substr(kStop.size())));
    }
}

void BounceParser::registerBounce(std::string address) {
    if (address.find('@') == std::string::npos)
        return;
    if (!printableAscii(address) || address.size() > static_cast<std::size_t>(kMaxAddressBytes) ||
        domainOf(address).size() > static_cast<std::size_t>(kMaxDomainBytes)) {
        const std::string shown = shownForm(address);
        // The leading \x01 keeps refused entries apart from accepted ones in the same set, since
        // an accepted address is printable throughout and can't begin with it.
        if (seen_.insert("\x01" + shown).second)
            found_.refused.push_back(shown);
        return;
    }
    if (seen_.insert(address).second)
        found_.bounced.push_back(std::move(address));
}

void BounceParser::unsubscribe(std::string address) {
    if (address.find('@') == std::string::npos)
        return;
    // seen_ is not consulted here, so a repeated stop line adds its address again, and an address
    // may be among the bounces as well.
    if (!printableAscii(address) || address.size() > static_cast<std::size_t>(kMaxAddressBytes)) {
        found_.refused.push_back(shownForm(address));
        return;
    }
    found_.unsubscribed.push_back(std::move(address));
}

bool parseSpool(const fs::path& spool, BounceFindings& findings) {
    BounceParser parser;
    const bool ok = readSpool(
        spool, [&](const std::string&) { parser.startMail(); }, [&](std::string_view l) { parser.line(l); });
    // The findings are replaced even when reading failed, and then hold what was parsed up to that
    // point, so the caller has to look at the result first.
    findings = parser.take();
    return ok;
}

} // namespace tmv::websend
