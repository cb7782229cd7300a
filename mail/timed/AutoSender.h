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
//  - another error of the SMTP layer: counted, passed over, the batch stops;
//  - connection failure: nothing counted or logged, the batch stops and the
//    resume point stays before that customer, so the next batch tries it
//    again (a run never ends "送信完了" with a customer skipped on a
//    connection failure).
// History and customer rows are written in master-database transactions that
// are committed every 200 messages or every second and at the end of every
// batch; the mail row's last-send data (M6PrnYMD, M6PrnHMS, M6PrnKaz) once per
// batch when it added first sends.
//
// The log: every batch opens the month's send log (the month taken anew, so a
// run across a month end continues in the next month's file), numbers its
// lines from 00001 and closes it, merging its bad addresses at once.
#pragma once

#include "foundation/HandOver.h"
#include "mail/send/SendEngine.h"
#include "mail/send/SendLog.h"
#include "mail/send/SendTypes.h"

#include <cstdint>
#include <ctime>
#include <functional>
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
    std::int32_t firstTime = 0;             // of the running batch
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
};

enum class BatchEnd { Ended, Over, RanOut, Failed };

struct BatchOutcome {
    BatchEnd end = BatchEnd::RanOut;
    bool logFailed = false;  // the log could not be opened: nothing was sent
    std::string logError;    // its message
};

class AutoSender {
public:
    AutoSender(AutoSendContext context, AutoSendJob job, SmtpSenderRec sender);
    ~AutoSender();

    // SP_LoadSendMail: the mail row and its body. "NG" also for a blank
    // subject or a body without text (nothing may be sent for them).
    std::string loadMail();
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
    const AutoSendJob& job() const { return job_; }
    const SmtpSenderRec& sender() const { return sender_; }
    // Other sender settings from the next message on (a new connection).
    void setSender(SmtpSenderRec sender) {
        sender_ = std::move(sender);
        session_.reset();
    }
    // The unsent test for one customer (step T4): true when already sent.
    bool isSent(const std::string& member);

private:
    std::string sendOne(const extraction::CustMstRec& customer);
    void recordHistory(const extraction::CustMstRec& customer);
    void commit(bool force);
    void updateMailCount();
    void statusLine(const std::string& text, const extraction::CustMstRec& customer);
    std::string stamp(const char* format) const;

    AutoSendContext ctx_;
    AutoSendJob job_;
    SmtpSenderRec sender_;
    AutoSendCounters counters_;
    std::string subject_;
    std::vector<std::string> body_;
    std::unique_ptr<smtp::Session> session_;
    std::unique_ptr<MailSendLog> log_;
    std::unique_ptr<db::Transaction> batch_;
    int batchCount_ = 0;
    std::time_t batchStart_ = 0;
};

} // namespace tmv::mail
