// The send journal: every message the server accepted, recorded before the
// next one is sent, in a form that survives the death of the sending process
// without a sync of the shared master per message.
//
// One append-only file per mail in the system folder's ELDT/, beside the
// mail's send lock (SendLock.h), so that whichever PC of the shop claims the
// mail next finds what a dead run of any PC left: SOUSIN<mail>.JNL, one line
// per accepted message (mail, member number, date, time, shop, address;
// CP932, CR LF), each line one write() of its own, and a short line
// "<mail>,<member>,L" once the message's line is in the send log. Nothing is
// synced: a killed process loses nothing the kernel has. A line cut short by
// the death of its writer is not a record (the message it stood for may go
// out once more: the one message in flight). The file is made on the first
// accepted message (0660 in the shared folder, never through a link) and
// removed once folded, so no empty journal stays behind; a link, FIFO or
// folder at its name is refused by name without blocking.
//
// Folding moves the journal into the master in one transaction: per line the
// history row of MC_お客様メール履歴 (added, or its date rewritten), the
// customer's M1SakSfb and, for a first send of the mail, M1SakEka + 1; then
// the mail row's M6PrnYMD, M6PrnHMS and M6PrnKaz + the first sends. A date
// and time already newer than the line's (a later send by another run) is
// never put back. Only after the commit is the journal removed. Folding is
// idempotent: a first send is one whose history row did not exist, so a
// journal folded twice (death between the commit and the removal) counts
// nothing twice.
//
// Lines of a dead run whose send-log line never got written (the process
// died between the journal and the log) are handed back by the fold
// (FoldResult::unlogged), so that the caller completes the log.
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
    std::string shop{}, address{}; // for the send log line ("" in lines of older builds)
    bool logged = true;        // the send log has its line
};

// The journal file of a mail in `dir` (the system folder's ELDT/; the local
// folder of older builds).
std::filesystem::path journalFile(const std::filesystem::path& dir, const std::string& mailNo);
// The mail number of a journal or lock file tag (mailNoFileTag undone); ""
// when the tag is none.
std::string mailNoOfFileTag(const std::string& tag);

// The complete lines of a journal file (a cut-short last line is left out).
std::vector<JournalEntry> readJournal(const std::filesystem::path& file);

struct FoldResult {
    bool ok = true;
    std::int32_t entries = 0;   // lines folded
    std::int32_t firstTime = 0; // history rows added
    std::string error;          // why the fold failed (Japanese)
    std::vector<JournalEntry> unlogged; // folded lines of a dead run that the send log lacks
};

// Folds the entries into the master in one transaction (see above).
FoldResult foldEntries(db::Database& master, const std::string& mailNo, const std::vector<JournalEntry>& entries);

class SendJournal {
public:
    // The journal of the mail in `dir`, with what a dead run left in it;
    // throws records::RecordError naming the file when something else than a
    // regular file stands at its name or it cannot be read. Creates nothing.
    SendJournal(const std::filesystem::path& dir, std::string mailNo);
    ~SendJournal();
    SendJournal(const SendJournal&) = delete;
    SendJournal& operator=(const SendJournal&) = delete;

    // Records one accepted message (the file made when missing). False when
    // the line could not be written (the entry is still kept in memory and
    // folded with the others; the caller folds at once).
    bool append(const JournalEntry& entry);
    // Notes that the send log has the line of the member's message.
    void markLogged(const std::string& member);
    // True when a file stood at the journal's name when it was opened (a dead
    // run's leftover, perhaps with nothing complete in it).
    bool leftover() const { return leftover_; }
    // True when the member has an entry not yet folded.
    bool pending(const std::string& member) const { return pendingMembers_.count(member) > 0; }
    std::size_t pendingCount() const { return entries_.size(); }

    // Folds what is pending (leftover lines of an earlier run included) and
    // removes the journal file after the commit.
    FoldResult fold(db::Database& master);

    const std::string& mailNo() const { return mailNo_; }

    const std::filesystem::path& file() const { return file_; }

private:
    bool openForAppend();
    std::filesystem::path dir_, file_;
    std::string mailNo_;
    int fd_ = -1;
    bool leftover_ = false;
    std::vector<JournalEntry> entries_;
    std::set<std::string> pendingMembers_;
};

// Folds every leftover journal of `dir` (ELDT/, or the local folder of older
// builds) whose mail no sender holds (each under its mail's lock in lockDir),
// completing the send log in elogDir with the lines it lacks ("" leaves the
// log alone), and removes it. The reasons of folds that failed; empty when
// all went in.
std::vector<std::string> foldLeftoverJournals(const std::filesystem::path& dir,
                                              const std::filesystem::path& lockDir, db::Database& master,
                                              const std::string& program,
                                              const std::filesystem::path& elogDir = {});

// At the start of a sending program: foldLeftoverJournals over the shop's
// journals (ELDT/) and over those an older build left in the PC's local
// folder.
std::vector<std::string> foldLeftoverSendJournals(const std::filesystem::path& eldtDir,
                                                  const std::filesystem::path& localDir,
                                                  const std::filesystem::path& elogDir, db::Database& master,
                                                  const std::string& program);

// Writes the send-log lines ("OK") a dead run left out, as one block headed
// by the mail number. False with `error` when the log cannot be opened.
bool completeSendLog(const std::filesystem::path& elogDir, const std::string& mailNo,
                     const std::vector<JournalEntry>& unlogged, std::string* error = nullptr);

} // namespace tmv::mail
