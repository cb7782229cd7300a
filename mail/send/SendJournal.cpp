#include "mail/send/SendJournal.h"

#include "extraction/MasterSchema.h"
#include "foundation/FileUtil.h"
#include "mail/send/SendLock.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"
#include "platform/records/FixedRecord.h"
#include "platform/records/Permissions.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tmv::mail {
namespace {

constexpr std::string_view kPrefix = "SOUSIN";
constexpr std::string_view kSuffix = ".JNL";

std::string lineOf(const std::string& mailNo, const JournalEntry& e) {
    return codec::toCp932(foundation::SP_JoinCsvLine({mailNo, e.member, e.ymd, e.hms})) + "\r\n";
}

// The complete lines of the text, with the mail number of each.
std::vector<std::pair<std::string, JournalEntry>> parse(const std::string& bytes) {
    std::vector<std::pair<std::string, JournalEntry>> out;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos)
            break; // cut short by the death of its writer
        try {
            const auto f = foundation::SP_SplitCsvLine(codec::fromCp932(bytes.substr(start, end - start)));
            if (f.size() == 4 && !f[1].empty() && f[2].size() == 8 && f[3].size() == 6)
                out.push_back({f[0], {f[1], f[2], f[3]}});
        } catch (const codec::CodecError&) {
        }
        start = end + 2;
    }
    return out;
}

} // namespace

std::filesystem::path journalFile(const std::filesystem::path& localDir, const std::string& mailNo) {
    return localDir / (std::string(kPrefix) + mailNoFileTag(mailNo) + std::string(kSuffix));
}

std::vector<JournalEntry> readJournal(const std::filesystem::path& file) {
    std::vector<JournalEntry> out;
    if (const auto bytes = records::readWholeFile(file))
        for (auto& [mail, entry] : parse(*bytes))
            out.push_back(std::move(entry));
    return out;
}

FoldResult foldEntries(db::Database& master, const std::string& mailNo, const std::vector<JournalEntry>& entries) {
    FoldResult result;
    if (entries.empty())
        return result;
    const std::string mc = db::quoteIdentifier(extraction::kCustomerMailHistTable);
    const std::string m1 = db::quoteIdentifier(extraction::kCustomerMasterTable);
    try {
        db::Transaction transaction(master);
        auto exists = master.prepare("SELECT 1 FROM " + mc + " WHERE MCEmlBan = ? AND MCKaiBan = ?");
        auto update = master.prepare("UPDATE " + mc + " SET MCPrnYMD = ?, MCPrnHMS = ? WHERE MCEmlBan = ? AND MCKaiBan = ?");
        auto insert = master.prepare("INSERT INTO " + mc + " (MCEmlBan, MCKaiBan, MCPrnYMD, MCPrnHMS) VALUES (?, ?, ?, ?)");
        auto customer = master.prepare(
            "UPDATE " + m1 +
            " SET M1SakSfb = ?, M1SakEka = CASE WHEN ? = 1 THEN MIN(COALESCE(M1SakEka, 0) + 1, 32767)"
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
                write.bind(1, e.ymd).bind(2, e.hms).bind(3, mailNo).bind(4, e.member);
            else
                write.bind(1, mailNo).bind(2, e.member).bind(3, e.ymd).bind(4, e.hms);
            write.step();
            customer.reset();
            customer.bind(1, e.ymd).bind(2, std::int64_t{had ? 0 : 1}).bind(3, e.member);
            customer.step();
            if (!had) {
                ++result.firstTime;
                lastFirst = &e;
            }
            ++result.entries;
        }
        if (lastFirst)
            master.execute("UPDATE " + db::quoteIdentifier(extraction::kMailMasterTable) +
                               " SET M6PrnYMD = ?, M6PrnHMS = ?,"
                               " M6PrnKaz = MIN(COALESCE(M6PrnKaz, 0) + ?, 2147483647) WHERE M6EmlBan = ?",
                           {lastFirst->ymd, lastFirst->hms, std::int64_t{result.firstTime}, mailNo});
        transaction.commit();
    } catch (const std::exception& e) {
        result = {};
        result.ok = false;
        result.error = e.what();
    }
    return result;
}

SendJournal::SendJournal(const std::filesystem::path& localDir, std::string mailNo)
    : file_(journalFile(localDir, mailNo)), mailNo_(std::move(mailNo)) {
    fd_ = records::openOrCreate(file_, O_RDWR | O_APPEND);
    if (fd_ < 0)
        throw records::RecordError("送信の記録ファイルを開けません: " + file_.string() + " (" +
                                   std::strerror(errno) + ")");
    // Lines an earlier run left (it died before folding them) come first.
    for (auto& [mail, entry] : parse(records::readWholeFile(file_).value_or(""))) {
        if (mail != mailNo_)
            continue;
        pendingMembers_.insert(entry.member);
        entries_.push_back(std::move(entry));
    }
}

SendJournal::~SendJournal() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool SendJournal::append(const JournalEntry& entry) {
    entries_.push_back(entry);
    pendingMembers_.insert(entry.member);
    return records::writeAll(fd_, lineOf(mailNo_, entry));
}

FoldResult SendJournal::fold(db::Database& master) {
    FoldResult result = foldEntries(master, mailNo_, entries_);
    if (!result.ok)
        return result;
    entries_.clear();
    pendingMembers_.clear();
    if (::ftruncate(fd_, 0) != 0) {
        // The lines stay; folding them again later counts nothing twice.
        result.error = std::string("送信の記録ファイルを空にできません: ") + std::strerror(errno);
    }
    return result;
}

std::vector<std::string> foldLeftoverJournals(const std::filesystem::path& localDir,
                                              const std::filesystem::path& lockDir, db::Database& master,
                                              const std::string& program) {
    std::vector<std::string> problems;
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(localDir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > kPrefix.size() + kSuffix.size() && name.rfind(kPrefix, 0) == 0 &&
            name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0 && entry.is_regular_file(ec))
            files.push_back(entry.path());
    }
    for (const auto& file : files) {
        const auto bytes = records::readWholeFile(file);
        if (!bytes)
            continue;
        const auto lines = parse(*bytes);
        if (lines.empty()) {
            continue; // nothing to fold (a cut-short line alone stands for nothing sent)
        }
        const std::string mailNo = lines.front().first;
        if (journalFile(localDir, mailNo) != file)
            continue; // not a journal of ours
        std::string refusal;
        const auto lock = MailSendLock::acquire(lockDir, mailNo, program, refusal);
        if (!lock)
            continue; // its sender is at work and folds it itself
        try {
            SendJournal journal(localDir, mailNo);
            const FoldResult folded = journal.fold(master);
            if (!folded.ok)
                problems.push_back("メール番号 " + mailNo + " の前回の送信記録を書き込めません\r" + folded.error);
        } catch (const std::exception& e) {
            problems.push_back(e.what());
        }
    }
    return problems;
}

} // namespace tmv::mail
