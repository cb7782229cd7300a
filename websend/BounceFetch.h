// One run of the bounce and unsubscribe fetch (WBXL110) without a screen:
//
//  1. connect, log in and list the mailbox (LIST, UIDL);
//  2. retrieve every mail not yet in a pending spool into a new spool
//     (BounceSpool.h), which replaces the old one only when every mail is
//     in; the marker WBXL110.PND then says "not yet applied";
//  3. parse the spool and apply it to the databases in one transaction
//     (BounceApply.h); the marker goes once the transaction is committed,
//     and the caller writes its fetch log (FetchEvents::applied);
//  4. only then DELE every mail of the spool that is still listed, and QUIT.
//
// So a failure anywhere before 4 (no connection, wrong password, a server
// silent beyond the reply time-out, a full disk, a busy database, a stop by
// the user) deletes nothing on the server and leaves the last complete spool;
// a mail is removed from the mailbox only after what it said is stored. A
// failed deletion is reported; the mails then come again at the next run,
// whose application changes nothing more (it sets the same flags).
//
// The trace gets the run's steps and, from the session, one line per POP3
// command sent and per arrival ("SendData ...", "GetData ...", never a
// password). At its start the run removes the spool temporaries that a
// fetch killed while retrieving left behind.
//
// Cost: one pass over the network and one over the spool; memory does not
// grow with the size of the mails (pieces go straight to the spool file).
#pragma once

#include "platform/mail/Pop3Session.h"
#include "websend/BounceSpool.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tmv::db {
class Database;
}

namespace tmv::websend {

struct FetchEvents {
    std::function<void()> connected;                  // the login and the listing succeeded
    std::function<void(int percent)> progress;        // mails retrieved, 0..100
    // Everything is applied; no mail is deleted yet. What the run must keep
    // of the findings (the fetch log) is written here: the deletions take
    // effect only at the QUIT that follows, so a run ended after that QUIT
    // has kept its record, and one ended before it leaves the mails for the
    // next run (which applies and logs them again).
    std::function<void(const BounceFindings&)> applied;
    std::function<void()> deleting;                   // the deletion begins
    std::function<void(const std::string&)> trace;    // one step of the trace (no secret)
    std::function<bool()> idle;                       // let the screen run; false stops the run
};

struct FetchOutcome {
    enum class Stage { None, Connect, Retrieve, Spool, Apply, Delete };
    bool ok = false;       // everything applied (the deletion may still have failed)
    Stage failedAt = Stage::None;
    std::string error;     // what went wrong, in Japanese (no secret)
    std::int64_t listed = 0;   // mails in the mailbox
    std::int64_t fetched = 0;  // mails retrieved by this run
    std::int64_t spooled = 0;  // mails in the applied spool (pending ones included)
    std::int64_t deleted = 0;  // mails deleted on the server
    bool deleteFailed = false; // applied, but the mailbox could not be emptied
    double applySeconds = 0;   // time of the parse and the database transaction
    BounceFindings findings;
};

// A trace line: "YYYY/MM/DD HH:MM:SS  <text>".
std::string traceLine(const std::string& text);

// The trace of a run kept as data: the newest `capacity` lines, each with its
// sequence number (0 for the first line since clear()). Adding a line costs
// one string move; nothing is laid out until a screen asks for the lines.
// Older lines are dropped, so memory stays bounded (a line is about 60
// bytes) however large the mailbox.
class FetchTrace {
public:
    static constexpr std::size_t kDefaultCapacity = 20000;
    explicit FetchTrace(std::size_t capacity = kDefaultCapacity);

    void add(std::string line);
    void clear();
    // Lines added since clear(); the sequence number of the next line.
    std::uint64_t total() const { return first_ + lines_.size(); }
    // Sequence number of the oldest line kept.
    std::uint64_t first() const { return first_; }
    // The kept line of that sequence number (first() <= seq < total()).
    const std::string& at(std::uint64_t seq) const { return lines_[static_cast<std::size_t>(seq - first_)]; }
    // The kept lines, oldest first, after a line that says how many older
    // lines were dropped (when any were).
    std::vector<std::string> lines() const;

private:
    std::size_t capacity_;
    std::uint64_t first_ = 0;
    std::deque<std::string> lines_;
};

// The run described above. `localDir` holds the spool and its marker;
// `work` is the work database with the master attached; `today` "YYYYMMDD".
FetchOutcome runBounceFetch(pop3::Session& session, const std::filesystem::path& localDir, db::Database& work,
                            const std::string& today, const FetchEvents& events = {});

} // namespace tmv::websend
