// The sending side of the tray-resident automatic sender TMVL200: one prepared
// mail sent to the customers of its key file that have not had it yet, N
// customers per batch, without any screen.
//
// Recipient tables: WorkML送信_1/_2 of the sender's own work database, built
// from the key file, then stripped of the customers that already have a sent
// history row by one set-based DELETE … WHERE EXISTS.
//
// A batch starts behind the resume point (the member number of the last
// customer dealt with) and tries at most N customers in member-number order,
// each again tested unsent (another program may have sent meanwhile):
//  - sent: history row, customer counters, resume point moves on;
//  - malformed address ("AE") or refused recipient ("DE"): logged, queued for
//    the known-bad list, passed over for the rest of the run;
//  - refused for now (a 4xx reply, greylisting say): logged "NG", tried
//    again at the start of the next batch, up to kTemporaryTries times in
//    all; a recipient refused so goes on with the next customer, a refusal
//    of the sender or the message stops the batch;
//  - connection failure (a broken connection too, after one more try on a
//    new connection): logged "NG", nothing counted, the batch stops and the
//    resume point stays before that customer, so the next batch tries it
//    again;
//  - another error of the SMTP layer, or a customer refused for now too
//    often: logged "NG", counted as other errors, passed over; the first
//    stops the batch.
// A customer left unsent is never silent: the log has its "NG" line, and a
// run with other errors ends as a connection error (unsentLeft()), never as
// a normal end, so the timed chain requests the entry again.
// Sending and recording go through the one send loop of the sending
// programs (mail/send/SendLoop.h): the run claims its mail first (the
// shop-wide send lock, the leftover journal of a run that died folded), every
// accepted message is journaled before the next one, and the journal is
// folded into the master (history rows, customer counters and the mail row's
// M6PrnYMD, M6PrnHMS, M6PrnKaz in one transaction) every 200 messages, after
// a second and at the end of every batch.
//
// The log: every batch opens the month's send log (the month taken anew, so a
// run across a month end continues in the next month's file), numbers its
// lines from 00001 and closes it, merging its bad addresses at once.
#pragma once

#include "foundation/HandOver.h"
#include "mail/send/BodyCheck.h"
#include "mail/send/SendEngine.h"
#include "mail/send/SendLog.h"
#include "mail/send/SendTypes.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tmv::mail {

// The job of a run, from the hand-over record.
struct AutoSendJob {
    std::string mailNo;     // slot 4
    std::int32_t n = 0;     // slot 18
    std::int32_t m = 0;     // slot 19
    std::string subject;    // slot 20, trimmed
    std::string shop;       // slot 21
    std::string title;      // slot 22, trimmed
    std::string timedFlag;  // slot 23, trimmed: "1" = started by the scheduler
    std::string entryId;    // slot 24, trimmed
    bool timed() const { return timedFlag == "1"; }
    // "<N>件づつ<M>分毎に送信"
    std::string parameterText() const;
    static AutoSendJob fromHandOver(const foundation::HandOverRec& record);
};

// AutoSendRun's counters.
struct AutoSendCounters {
    std::int32_t total = 0, sent = 0, otherErrors = 0, domainErrors = 0, addressErrors = 0;
    std::string connectionFlag = "OK";      // of the running batch
    std::string otherFlag = "OK";           // of the running batch
    std::string resumePoint;                // member number; "" before the first
    std::int32_t errors() const { return otherErrors + domainErrors + addressErrors; }
    std::int32_t left() const { return total - sent - errors(); }
};

struct AutoSendContext {
    db::Database& master;
    db::Database& work; // the sender's own work database, master attached
    std::string elhbDir, eldtDir, elogDir; // each ends with "/"
    SmtpExtras extras;
    std::function<void(const std::string&)> statusLine; // one line of the status list
    std::function<void()> idle;                         // window events
    std::function<std::time_t()> now;                   // the clock
    int pauseMs = 100;                                  // clock ms before every message
    std::string localDir;                               // the PC's local folder (send journal)
};

// Failed: a connection failure or another error stopped the batch;
// Deferred: a temporary refusal of the sender or the message did.
enum class BatchEnd { Ended, Over, RanOut, Failed, Deferred };

// How often a customer is tried in all when the server refuses for now.
inline constexpr int kTemporaryTries = 3;

struct BatchOutcome {
    BatchEnd end = BatchEnd::RanOut;
    bool logFailed = false;  // the log could not be opened: nothing was sent
    std::string logError;    // its message
};

class AutoSender {
public:
    AutoSender(AutoSendContext context, AutoSendJob job, SmtpSenderRec sender);
    ~AutoSender();

    // Claims the mail for this run (shop-wide send lock, leftover journal
    // folded). False with the message for the user.
    bool claim(std::string& refusal);
    // SP_LoadSendMail: the mail row and its body, checked (BodyCheck.h). "NG"
    // for a mail that may not be sent; loadProblem() then says why.
    std::string loadMail();
    const std::string& loadProblem() const { return loadProblem_; }
    // SP_BuildUnsentTable: the work tables of unsent customers; sets total.
    void buildUnsentTable();
    // SP_CountSentInTable: customers of the table that have the mail by now;
    // sets the resume point to the last of them.
    std::int32_t countSentInTable();
    // The log block header. False with the message when the log cannot be
    // opened.
    bool writeHeader(std::string* error);
    // One batch of N customers.
    BatchOutcome sendBatch();
    // The end-state line alone. False with the message when the log cannot be
    // opened.
    bool writeEndLine(const std::string& text, std::string* error);

    const AutoSendCounters& counters() const { return counters_; }
    // True when customers of the run were left unsent (other errors): the
    // run must not end as a normal end.
    bool unsentLeft() const { return counters_.otherErrors > 0; }
    // Customers refused for now, waiting for the next batch.
    std::size_t deferredCount() const { return deferred_.size(); }
    const AutoSendJob& job() const { return job_; }
    const SmtpSenderRec& sender() const { return sender_; }
    // Other sender settings from the next message on (a new connection).
    void setSender(SmtpSenderRec sender) {
        sender_ = sender;
        loop_.setSender(std::move(sender));
    }
    // The unsent test for one customer (step T4): true when already sent.
    bool isSent(const std::string& member);
    // What is not yet in the master (a fold that failed), "" when nothing.
    const std::string& recordProblem() const { return loop_.lastFoldError(); }
    // The run's last fold and its connection ended; what is still not in the
    // master, "" when everything is.
    std::string finish() {
        loop_.fold(true);
        loop_.closeConnection();
        return loop_.lastFoldError();
    }
    // Ends the run's connection at once (the process is about to end).
    void dropConnection() { loop_.closeConnection(true); }

private:
    Delivery sendOne(const extraction::CustMstRec& customer);
    // A temporary refusal of the customer: kept for the next batch, or
    // passed over as an other error once tried kTemporaryTries times.
    void deferOrGiveUp(const std::string& member);
    void statusLine(const std::string& text, const extraction::CustMstRec& customer);
    std::string stamp(const char* format) const;

    AutoSendContext ctx_;
    AutoSendJob job_;
    SmtpSenderRec sender_;
    SendLoop loop_;
    AutoSendCounters counters_;
    CheckedMail mail_;
    std::string loadProblem_;
    std::unique_ptr<MailSendLog> log_;
    smtp::SendResult lastFailure_;
    std::vector<std::string> deferred_;  // refused for now, in order
    std::map<std::string, int> refusals_; // temporary refusals per member
};

} // namespace tmv::mail
