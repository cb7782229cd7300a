#include "mail/send/SendJournal.h"

#include "extraction/MasterSchema.h"
#include "foundation/FileUtil.h"
#include "mail/send/SendLock.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"
#include "platform/records/FixedRecord.h"
#include "platform/records/Permissions.h"
#include "mail/send/SendLog.h"
#include "foundation/TextUtil.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace tmv::mail {
namespace {

constexpr std::string_view kPrefix = "SOUSIN";
constexpr std::string_view kSuffix = ".JNL";

// The line of an entry (a comma after the last field, so that an empty
// address reads back); without shop and address (as older builds wrote it)
// when those cannot be written in CP932, so the record itself never fails.
std::string entryLineOf(const std::string& mailNo, const JournalEntry& e) {
    if (const auto line = codec::tryToCp932(foundation::SP_JoinCsvLine(
            {mailNo, e.member, e.ymd, e.hms, foundation::SP_LineSafe(e.shop), foundation::SP_LineSafe(e.address)},
            foundation::CsvQuote::WhenNeeded, foundation::CsvEnd::CommaAfterLast)))
        return *line + "\r\n";
    return codec::toCp932(foundation::SP_JoinCsvLine({mailNo, e.member, e.ymd, e.hms})) + "\r\n";
}

std::string loggedLineOf(const std::string& mailNo, const std::string& member) {
    return codec::toCp932(foundation::SP_JoinCsvLine({mailNo, member, "L"})) + "\r\n";
}

struct JournalLine {
    std::string mailNo;
    JournalEntry entry;
    bool loggedMark = false; // "<mail>,<member>,L"
};

// The complete lines of the text: entries (four fields from older builds,
// six now) and the marks of logged messages.
std::vector<JournalLine> parseJournal(const std::string& bytes) {
    std::vector<JournalLine> out;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos)
            break; // cut short by the death of its writer
        try {
            const auto f = foundation::SP_SplitCsvLine(codec::fromCp932(bytes.substr(start, end - start)));
            if ((f.size() == 4 || f.size() == 6) && !f[1].empty() && f[2].size() == 8 && f[3].size() == 6) {
                JournalLine line{f[0], {f[1], f[2], f[3]}, false};
                if (f.size() == 6) {
                    line.entry.shop = f[4];
                    line.entry.address = f[5];
                }
                out.push_back(std::move(line));
            } else if (f.size() == 3 && !f[1].empty() && f[2] == "L") {
                out.push_back({f[0], {f[1], "", ""}, true});
            }
        } catch (const codec::CodecError&) {
        }
        start = end + 2;
    }
    return out;
}

// The entries of one mail, each marked logged when a mark follows it.
std::vector<JournalEntry> entriesOf(const std::vector<JournalLine>& lines, const std::string& mailNo) {
    std::vector<JournalEntry> entries;
    std::map<std::string, std::size_t> last;
    for (const JournalLine& line : lines) {
        if (line.mailNo != mailNo)
            continue;
        if (line.loggedMark) {
            if (const auto it = last.find(line.entry.member); it != last.end())
                entries[it->second].logged = true;
            continue;
        }
        last[line.entry.member] = entries.size();
        entries.push_back(line.entry);
        // Lines of older builds carry no address: their log line is not
        // known to be missing, and could not be written anyway.
        entries.back().logged = line.entry.address.empty();
    }
    return entries;
}

// The folder without a trailing "/": with one, the kernel would follow a
// link in the folder's place despite O_NOFOLLOW.
std::filesystem::path plainFolder(const std::filesystem::path& dir) {
    return !dir.empty() && !dir.has_filename() ? dir.parent_path() : dir;
}

// Removes `name` in `dir` without following anything; true when it is gone.
bool removeJournalFile(const std::filesystem::path& dir, const std::string& name, int& error) {
    const int dirFd = records::openFolder(plainFolder(dir));
    if (dirFd < 0) {
        error = errno;
        return false;
    }
    const bool removed = ::unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT;
    error = removed ? 0 : errno;
    ::close(dirFd);
    return removed;
}

} // namespace

std::filesystem::path journalFile(const std::filesystem::path& dir, const std::string& mailNo) {
    return dir / (std::string(kPrefix) + mailNoFileTag(mailNo) + std::string(kSuffix));
}

std::string mailNoOfFileTag(const std::string& tag) {
    if (tag.empty())
        return "";
    if (mailNoFileTag(tag) == tag && !(tag.size() > 1 && tag[0] == 'X' && tag.size() % 2 == 1))
        return tag;
    // "X" and the hex of the bytes of a number that is no file name as it stands.
    if (tag.size() >= 3 && tag[0] == 'X' && tag.size() % 2 == 1) {
        std::string decoded;
        auto digit = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        };
        for (std::size_t i = 1; i + 1 < tag.size(); i += 2) {
            const int hi = digit(tag[i]), lo = digit(tag[i + 1]);
            if (hi < 0 || lo < 0) {
                decoded.clear();
                break;
            }
            decoded += static_cast<char>(hi * 16 + lo);
        }
        if (!decoded.empty() && mailNoFileTag(decoded) == tag)
            return decoded;
    }
    return mailNoFileTag(tag) == tag ? tag : "";
}

std::vector<JournalEntry> readJournal(const std::filesystem::path& file) {
    std::vector<JournalEntry> out;
    if (const auto bytes = records::readWholeFile(file))
        for (auto& line : parseJournal(*bytes))
            if (!line.loggedMark)
                out.push_back(std::move(line.entry));
    return out;
}

FoldResult foldEntries(db::Database& master, const std::string& mailNo, const std::vector<JournalEntry>& entries) {
    FoldResult result;
    if (entries.empty())
        return result;
    const std::string mc = db::quoteIdentifier(extraction::kCustomerMailHistTable);
    const std::string m1 = db::quoteIdentifier(extraction::kCustomerMasterTable);
    // A stored date and time (blanks trimmed) older than the line's: only
    // then is it replaced, so a late fold of an older run never puts an
    // older time back over a newer send.
    const auto older = [](const std::string& ymd, const std::string& hms) {
        return "TRIM(COALESCE(" + ymd + ", ''), ' 　') || TRIM(COALESCE(" + hms + ", ''), ' 　') < ?";
    };
    try {
        db::Transaction transaction(master);
        auto exists = master.prepare("SELECT 1 FROM " + mc + " WHERE MCEmlBan = ? AND MCKaiBan = ?");
        auto update = master.prepare("UPDATE " + mc + " SET MCPrnYMD = ?, MCPrnHMS = ? WHERE MCEmlBan = ? AND MCKaiBan = ? AND " +
                                     older("MCPrnYMD", "MCPrnHMS"));
        auto insert = master.prepare("INSERT INTO " + mc + " (MCEmlBan, MCKaiBan, MCPrnYMD, MCPrnHMS) VALUES (?, ?, ?, ?)");
        auto customer = master.prepare(
            "UPDATE " + m1 +
            " SET M1SakSfb = CASE WHEN TRIM(COALESCE(M1SakSfb, ''), ' 　') < ? THEN ? ELSE M1SakSfb END,"
            " M1SakEka = CASE WHEN ? = 1 THEN MIN(COALESCE(M1SakEka, 0) + 1, 32767)"
            " ELSE M1SakEka END WHERE M1KaiBan = ?");
        const JournalEntry* lastFirst = nullptr;
        for (const JournalEntry& e : entries) {
            exists.reset();
            exists.bind(1, mailNo).bind(2, e.member);
            const bool had = exists.step();
            exists.reset();
            auto& write = had ? update : insert;
            write.reset();
            if (had)
                write.bind(1, e.ymd).bind(2, e.hms).bind(3, mailNo).bind(4, e.member).bind(5, e.ymd + e.hms);
            else
                write.bind(1, mailNo).bind(2, e.member).bind(3, e.ymd).bind(4, e.hms);
            write.step();
            customer.reset();
            customer.bind(1, e.ymd).bind(2, e.ymd).bind(3, std::int64_t{had ? 0 : 1}).bind(4, e.member);
            customer.step();
            if (!had) {
                ++result.firstTime;
                if (!lastFirst || lastFirst->ymd + lastFirst->hms < e.ymd + e.hms)
                    lastFirst = &e;
            }
            ++result.entries;
        }
        if (lastFirst) {
            const std::string when = lastFirst->ymd + lastFirst->hms;
            master.execute("UPDATE " + db::quoteIdentifier(extraction::kMailMasterTable) +
                               " SET M6PrnYMD = CASE WHEN " + older("M6PrnYMD", "M6PrnHMS") +
                               " THEN ? ELSE M6PrnYMD END, M6PrnHMS = CASE WHEN " + older("M6PrnYMD", "M6PrnHMS") +
                               " THEN ? ELSE M6PrnHMS END,"
                               " M6PrnKaz = MIN(COALESCE(M6PrnKaz, 0) + ?, 2147483647) WHERE M6EmlBan = ?",
                           {when, lastFirst->ymd, when, lastFirst->hms, std::int64_t{result.firstTime}, mailNo});
        }
        transaction.commit();
    } catch (const std::exception& e) {
        result = {};
        result.ok = false;
        result.error = e.what();
    }
    return result;
}

SendJournal::SendJournal(const std::filesystem::path& dir, std::string mailNo)
    : dir_(plainFolder(dir)), file_(journalFile(dir_, mailNo)), mailNo_(std::move(mailNo)) {
    // Read without following a link and without blocking on a FIFO; anything
    // but a regular file at the name is refused by name.
    const records::FileRead read = records::readRegularFile(file_);
    if (read.status == records::FileRead::Status::Missing)
        return;
    if (!read.ok())
        throw records::RecordError("送信の記録ファイルを開けません: " + records::readProblemText(file_, read));
    leftover_ = true;
    // Lines an earlier run left (it died before folding them) come first.
    entries_ = entriesOf(parseJournal(read.bytes), mailNo_);
    for (const JournalEntry& e : entries_)
        pendingMembers_.insert(e.member);
}

SendJournal::~SendJournal() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool SendJournal::openForAppend() {
    if (fd_ >= 0)
        return true;
    const int dirFd = records::openFolder(dir_);
    if (dirFd < 0)
        return false;
    const int fd = records::openOrCreateAt(dirFd, file_.filename().string(), O_WRONLY | O_APPEND | O_NONBLOCK);
    const int openError = errno;
    ::close(dirFd);
    if (fd < 0) {
        errno = openError;
        return false;
    }
    // Only a regular file of one name: never a FIFO, device or a hard link
    // that would carry the lines into another file.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ::close(fd);
        errno = EISDIR;
        return false;
    }
    fd_ = fd;
    return true;
}

bool SendJournal::append(const JournalEntry& entry) {
    entries_.push_back(entry);
    entries_.back().logged = true; // this run writes its log line itself
    pendingMembers_.insert(entry.member);
    return openForAppend() && records::writeAll(fd_, entryLineOf(mailNo_, entry));
}

void SendJournal::markLogged(const std::string& member) {
    if (fd_ >= 0)
        (void)records::writeAll(fd_, loggedLineOf(mailNo_, member));
}

FoldResult SendJournal::fold(db::Database& master) {
    FoldResult result = foldEntries(master, mailNo_, entries_);
    if (!result.ok)
        return result;
    for (const JournalEntry& e : entries_)
        if (!e.logged)
            result.unlogged.push_back(e);
    entries_.clear();
    pendingMembers_.clear();
    if (fd_ < 0 && !leftover_)
        return result; // no file was ever made
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    int error = 0;
    if (!removeJournalFile(dir_, file_.filename().string(), error)) {
        // The lines stay; folding them again later counts nothing twice.
        result.error = "送信の記録ファイルを削除できません: " + records::fileErrorText(file_, error);
        return result;
    }
    leftover_ = false;
    return result;
}

bool completeSendLog(const std::filesystem::path& elogDir, const std::string& mailNo,
                     const std::vector<JournalEntry>& unlogged, std::string* error) {
    if (unlogged.empty() || elogDir.empty())
        return true;
    MailSendLog log(elogDir);
    if (!log.open(error))
        return false;
    std::string writeError;
    log.writeHeader(mailNo, "前回の送信の記録", "", &writeError);
    for (const JournalEntry& e : unlogged)
        log.writeLine("OK", e.member, e.address, e.shop, false, &writeError);
    log.closeMerge();
    return true;
}

std::vector<std::string> foldLeftoverJournals(const std::filesystem::path& dir,
                                              const std::filesystem::path& lockDir, db::Database& master,
                                              const std::string& program, const std::filesystem::path& elogDir) {
    std::vector<std::string> problems;
    std::error_code ec;
    std::vector<std::string> mails;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > kPrefix.size() + kSuffix.size() && name.rfind(kPrefix, 0) == 0 &&
            name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0) {
            const std::string mailNo =
                mailNoOfFileTag(name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size()));
            if (!mailNo.empty() && journalFile(dir, mailNo).filename() == name)
                mails.push_back(mailNo);
        }
    }
    for (const std::string& mailNo : mails) {
        std::string refusal;
        const auto lock = MailSendLock::acquire(lockDir, mailNo, program, refusal);
        if (!lock)
            continue; // its sender is at work and folds it itself
        try {
            SendJournal journal(dir, mailNo);
            if (!journal.leftover())
                continue;
            const FoldResult folded = journal.fold(master);
            if (!folded.ok) {
                problems.push_back("メール番号 " + mailNo + " の前回の送信記録を書き込めません\r" + folded.error);
                continue;
            }
            if (!folded.error.empty())
                problems.push_back(folded.error);
            std::string logError;
            if (!completeSendLog(elogDir, mailNo, folded.unlogged, &logError))
                problems.push_back(logError);
        } catch (const std::exception& e) {
            problems.push_back(e.what());
        }
    }
    return problems;
}

std::vector<std::string> foldLeftoverSendJournals(const std::filesystem::path& eldtDir,
                                                  const std::filesystem::path& localDir,
                                                  const std::filesystem::path& elogDir, db::Database& master,
                                                  const std::string& program) {
    std::vector<std::string> problems = foldLeftoverJournals(eldtDir, eldtDir, master, program, elogDir);
    if (!localDir.empty() && localDir != eldtDir)
        for (std::string& problem : foldLeftoverJournals(localDir, eldtDir, master, program, elogDir))
            problems.push_back(std::move(problem));
    return problems;
}

} // namespace tmv::mail
