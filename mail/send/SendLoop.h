// The one send loop of the two sending programs, TMVL020 (its send engine)
// and the tray sender TMVL200: what happens between "this customer is to get
// this mail" and "it is recorded".
//
// A run first claims its mails: the shop-wide send lock of each mail
// (SendLock.h; a second sender on this PC or another is refused with the
// name of the PC that sends it, before anything changes), then the mail's
// journal beside the lock (SendJournal.h), whose leftover from a run that
// died on any PC is folded into the master at once (and the send-log lines
// it lacks written); a leftover that cannot be folded refuses the run, since
// its customers would be sent again. A journal that an older build left in
// this PC's local folder is folded too.
//
// Per message: the address checks (the suite's syntax and the wire check; a
// bad one is logged "AE" without any connection), the message text, the SMTP
// session (one connection for the run), and by the server's answer: accepted
// -> a journal line at once, then the log line "OK" (and its mark in the
// journal); recipient refused -> log line "DE"; refused for now (4xx) ->
// log line "NG", Deferred; connection failure or another error -> log line
// "NG", the caller stops. A connection that broke before the message was
// complete (a server restart, an idle connection dropped) is tried once more
// on a new connection first. So a kill at any moment repeats at most the one
// message whose answer was in flight, and loses none; and no customer is left
// unsent without a line in the log.
//
// The journal is folded into the master (history rows, customer counters and
// the mail row in one transaction) every 200 messages or after a second, and
// whenever the caller asks (end of a batch, end of the run). A fold that
// fails keeps the journal and is tried again at the next fold; lastFoldError()
// tells what is still waiting.
#pragma once

#include "extraction/CustMstRec.h"
#include "mail/prepare/Placeholders.h"
#include "mail/send/SendJournal.h"
#include "mail/send/SendLock.h"
#include "mail/send/SendLog.h"
#include "mail/send/SendTypes.h"
#include "platform/db/Database.h"
#include "platform/mail/SmtpSession.h"

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace tmv::mail {

smtp::ServerSettings serverSettings(const SmtpSenderRec& sender, const SmtpExtras& extras);

// An address the senders may hand to a server: the suite's syntax check and
// the wire check (platform/mail/Message.h). "OK" or "NG".
std::string SP_ChkSendAddress(std::string_view address);

// A placeholder value with every control character replaced by a blank.
std::string placeholderSafe(std::string_view value);
// The values of a customer, made safe.
PlaceholderValues safeCustomerValues(const extraction::CustMstRec& customer);
// SP_ReplacePlaceholders: trims the text (half-width, full-width blanks and
// NULs at both ends), then replaces the placeholders with the sample values
// (test flag "1") or the customer's.
std::string SP_ReplacePlaceholders(std::string_view testFlag, std::string_view text,
                                   const extraction::CustMstRec& customer);

struct LoopContext {
    db::Database& master;
    std::filesystem::path localDir; // journals of older builds
    std::filesystem::path lockDir;  // the system folder's ELDT/: the send locks and journals
    std::string program;            // the sending program's code
    SmtpExtras extras;
    std::function<void()> idle;       // window events while a message is on its way
    std::function<std::time_t()> now; // the clock
    std::filesystem::path logDir;     // ELOG/: the log lines a dead run left out ("" none)
};

enum class Delivery {
    Sent,             // accepted; journaled (when recording) and logged "OK"
    BadAddress,       // refused before any connection; logged "AE"
    Refused,          // the server refused the recipient; logged "DE"
    Deferred,         // refused for now (4xx); logged "NG"; try again later
    ConnectionFailed, // logged "NG"; the caller stops
    OtherFailed,      // logged "NG"; the caller stops
};

// One message for one recipient.
struct Outgoing {
    std::string mailNo;  // "" for a test (nothing journaled)
    std::string member;  // for the journal and the log line
    std::string shop;    // for the log line
    std::string to;      // trimmed recipient
    std::string subject; // personalised
    std::string body;    // personalised, CR LF lines
    bool queueBad = true; // bad addresses queued for the known-bad list
};

class SendLoop {
public:
    SendLoop(LoopContext context, SmtpSenderRec sender);
    ~SendLoop();
    SendLoop(const SendLoop&) = delete;
    SendLoop& operator=(const SendLoop&) = delete;

    // Claims a mail for this run (see above). False with the message for the
    // user when another sender holds it or its leftover cannot be folded.
    bool claim(const std::string& mailNo, std::string& refusal);

    // Sends one message and records what came of it; `failure` holds the
    // SMTP layer's result for the two failures that stop a run.
    Delivery deliver(const Outgoing& message, MailSendLog* log, smtp::SendResult& failure);

    // True when the member already has the mail: an accepted message not yet
    // folded, or a history row with a send date.
    bool alreadySent(const std::string& mailNo, const std::string& member);

    // Folds every claimed mail's journal now (when `force`) or when due.
    // False when a fold failed; the journal waits for the next one.
    bool fold(bool force);
    const std::string& lastFoldError() const { return foldError_; }
    std::int32_t firstTimeFolded() const { return firstTime_; }

    // Ends the connection: QUIT, or a drop when the server is not trusted.
    void closeConnection(bool drop = false);

    const SmtpSenderRec& sender() const { return sender_; }
    void setSender(SmtpSenderRec sender);

private:
    // Folds the journal's leftover and completes the send log; false with
    // the refusal when the leftover cannot go into the master.
    bool foldLeftover(SendJournal& journal, std::string& refusal);
    struct Claim {
        std::unique_ptr<MailSendLock> lock;
        std::unique_ptr<SendJournal> journal;
    };
    LoopContext ctx_;
    SmtpSenderRec sender_;
    std::unique_ptr<smtp::Session> session_;
    std::map<std::string, Claim> claims_;
    std::unique_ptr<db::Statement> sentTest_;
    std::size_t unfolded_ = 0;
    std::time_t firstUnfolded_ = 0;
    std::string foldError_;
    std::int32_t firstTime_ = 0;
};

} // namespace tmv::mail
