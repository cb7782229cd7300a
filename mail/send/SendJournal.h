// The send journal: every message the server accepted, recorded before the
// next one is sent, in a form that survives the death of the sending process
// without a sync of the shared master per message.
//
// One append-only file per mail in the PC's local folder,
// SOUSIN<mail>.JNL, one line per accepted message (member number, date,
// time; CP932, CR LF), each line one write() of its own; nothing is synced, a
// killed process loses nothing the kernel has. A line cut short by the death
// of its writer is not a record (the message it stood for may go out once
// more: the one message in flight).
//
// Folding moves the journal into the master in one transaction: per line the
// history row of MC_お客様メール履歴 (added, or its date rewritten), the
// customer's M1SakSfb and, for a first send of the mail, M1SakEka + 1; then
// the mail row's M6PrnYMD, M6PrnHMS and M6PrnKaz + the first sends. Only after
// the commit is the journal emptied. Folding is idempotent: a first send is
// one whose history row did not exist, so a journal folded twice (death
// between the commit and the emptying) counts nothing twice.
//
// A fold that fails (the master locked by another user beyond the busy
// time-out) leaves the journal as it is; it is folded at the next fold, at
// the end of the run, or at the next start of either sending program. The
// journal is only ever folded under the mail's send lock (SendLock.h).
#pragma once

#include "platform/db/Database.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace tmv::mail {

struct JournalEntry {
    std::string member, ymd, hms;
};

// The journal file of a mail in the local folder.
std::filesystem::path journalFile(const std::filesystem::path& localDir, const std::string& mailNo);

// The complete lines of a journal file (a cut-short last line is left out).
std::vector<JournalEntry> readJournal(const std::filesystem::path& file);

struct FoldResult {
    bool ok = true;
    std::int32_t entries = 0;   // lines folded
    std::int32_t firstTime = 0; // history rows added
    std::string error;          // why the fold failed (Japanese)
};

// Folds the entries into the master in one transaction (see above).
FoldResult foldEntries(db::Database& master, const std::string& mailNo, const std::vector<JournalEntry>& entries);

class SendJournal {
public:
    // Opens (creates) the journal of the mail; throws records::RecordError
    // with the reason when it cannot be opened.
    SendJournal(const std::filesystem::path& localDir, std::string mailNo);
    ~SendJournal();
    SendJournal(const SendJournal&) = delete;
    SendJournal& operator=(const SendJournal&) = delete;

    // Records one accepted message. False when the line could not be written
    // (the entry is still kept in memory and folded with the others).
    bool append(const JournalEntry& entry);
    // True when the member has an entry not yet folded.
    bool pending(const std::string& member) const { return pendingMembers_.count(member) > 0; }
    std::size_t pendingCount() const { return entries_.size(); }

    // Folds what is pending (leftover lines of an earlier run included) and
    // empties the journal after the commit.
    FoldResult fold(db::Database& master);

    const std::string& mailNo() const { return mailNo_; }

private:
    std::filesystem::path file_;
    std::string mailNo_;
    int fd_ = -1;
    std::vector<JournalEntry> entries_;
    std::set<std::string> pendingMembers_;
};

// Folds every leftover journal of the local folder whose mail no sender holds
// (each under its mail's lock in lockDir). The reasons of folds that failed;
// empty when all went in.
std::vector<std::string> foldLeftoverJournals(const std::filesystem::path& localDir,
                                              const std::filesystem::path& lockDir, db::Database& master,
                                              const std::string& program);

} // namespace tmv::mail
