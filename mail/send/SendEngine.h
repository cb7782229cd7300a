// The send engine of the sending programs: a prepared mail (row of
// M6_メールマスタ, body file, key file of chosen customers) sent to a range of
// its customers, one message each with the placeholders filled in, through
// the shop's SMTP server; every message logged in the month's send log, every
// successful one recorded in the customer mail history, on the customer row
// and in the mail row's last-send data.
//
// Recording: through the one send loop of the sending programs
// (SendLoop.h): the mails of the run are claimed first (the shop-wide send
// lock; a mail another PC sends is refused with its name before anything is
// written), every accepted message goes into the PC's send journal before the
// next one is sent, and the journal is folded into the master (history row,
// customer counters M1SakSfb and M1SakEka, the mail row's M6PrnYMD, M6PrnHMS
// and M6PrnKaz, in one transaction) every 200 messages, after a second and at
// the end of the run. M1SakEka and M6PrnKaz count first sends only (a resend
// changes neither); a Null counts as 0 and the counters stop at their
// column's limit (32767, 2147483647). A fold that fails leaves the journal for
// the next one (the summary says so).
//
// Mails: the subject and body of every mail of the range are checked before
// the first message (BodyCheck.h); a mail that fails is not sent and the
// summary says why.
//
// Addresses: a recipient must pass the suite's syntax check and be safe on
// the wire (no control characters, blanks, non-ASCII, "<" or ">"); one that
// is not is counted, logged "AE" and queued for the known-bad list without any
// connection. Placeholder values lose their control characters (each becomes
// a blank) so a subject never carries a line break.
//
// The engine shows nothing itself: messages for the user go through the
// `notify` hook (the interactive program shows them, the tray sender does
// not), progress through `progress`, window repaints through `idle`.
#pragma once

#include "extraction/CustMstRec.h"
#include "foundation/HandOver.h"
#include "mail/send/BodyCheck.h"
#include "mail/send/SendLog.h"
#include "mail/send/SendLoop.h"
#include "mail/send/SendTypes.h"
#include "platform/db/Database.h"
#include "settings/ShopMaster.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tmv::mail {

// The recipient work tables of a run (WorkML送信_1 and WorkML送信_2).
inline constexpr std::string_view kSendWorkTableBase = "WorkML送信";

SmtpSenderRec senderFromShop(const settings::ShopMstRec& shop);

// MailSendRunState.
struct MailSendRunState {
    std::int32_t sent = 0;
    std::int32_t addressErrors = 0;
    std::int32_t domainErrors = 0;
    std::int32_t firstTime = 0;
    std::string connectionFlag = "OK";
    std::string otherFlag = "OK";
    std::string bodyFlag = "OK";
    std::string bodyReason; // why the mail was not sent, for the summary
    std::string testFlag;   // "1" during a test
    std::string testTarget; // "1" shop's own address, "2" typed address
    std::string testAddress;
    smtp::SendResult lastFailure; // the failure that stopped the run
};

// The job of a real run, from the hand-over record.
struct SendJob {
    std::string firstNo, lastNo;   // slots 4 and 5
    std::string mode;              // slot 11: "1" .. "5"
    std::int32_t n = 0;            // slot 12
    std::int32_t from = 0, to = 0; // slots 13, 14
    static SendJob fromHandOver(const foundation::HandOverRec& record);
};

// The summary box of a run: text and result word ("OK"/"NG").
struct RunSummary {
    std::string message;
    std::string result;
};
RunSummary sendSummary(const MailSendRunState& state);
RunSummary testSummary(const MailSendRunState& state);

// The texts of the log header of a run.
struct LogHeaderTexts {
    std::string mail, condition, sender;
};

struct EngineContext {
    db::Database& master;
    db::Database& work;                    // the master attached
    std::string elhbDir, eldtDir, elogDir; // each ends with "/"
    std::string callerCode;                // only "TMVL020" shows messages
    SmtpExtras extras;
    std::function<void(const std::string&)> notify; // a message box for the user
    std::function<void(int step, long position, long count)> progress;
    std::function<void()> idle;
    std::function<std::time_t()> now; // the clock (tests)
    std::string localDir;             // the PC's local folder (send journals), ends with "/"
    // The screen tells a failure of the server once, in its closing box with
    // RunOutcome::failureWords, instead of through `notify` when it happens.
    bool failureAtEnd = false;
};

enum class RunEnd {
    Done,      // the summary applies
    NoMail,    // no mail row in the range: nothing logged
    LogFailed, // the log could not be opened: nothing sent (the program ends)
    Refused,   // a mail is sent by another sender, or its record is stuck: nothing changed
};

struct RunOutcome {
    RunEnd end = RunEnd::Done;
    RunSummary summary;
    std::string logError; // for LogFailed
    // A run stopped by a failure of the server or the way to it: what failed
    // and what to do (sendFailureWords); empty otherwise. The log has it too.
    std::string failureWords;
};

class SendEngine {
public:
    explicit SendEngine(EngineContext context);
    ~SendEngine();

    // SP_MailSendRun without the screen: the job's mails to their customers.
    RunOutcome run(const SendJob& job, const SmtpSenderRec& sender, const LogHeaderTexts& header);
    // SP_MailTestSendRun: each mail of the range once to the test address.
    RunOutcome runTest(const std::string& firstNo, const std::string& lastNo, const SmtpSenderRec& sender,
                       const std::string& target, const std::string& address, const LogHeaderTexts& header);

    const MailSendRunState& state() const { return state_; }

private:
    using Mail = CheckedMail;
    bool readMails(const std::string& firstNo, const std::string& lastNo, std::vector<Mail>& mails,
                   std::string& bodyProblem);
    // The start of a run: the range's mails read and checked, claimed (real
    // runs) and the month's log opened. False with `outcome` set when the
    // run cannot go on.
    bool startRun(const std::string& firstNo, const std::string& lastNo, bool claim, std::vector<Mail>& mails,
                  std::string& bodyProblem, RunOutcome& outcome);
    // The end of a run: a body problem counted when nothing else failed, the
    // journal folded, the connection closed and the log merged.
    void endRun(const std::string& bodyProblem, RunOutcome& outcome);
    std::string sendToExtract(const Mail& mail, const SendJob& job);
    std::string checkTarget(const std::string& mailNo, long position, const SendJob& job);
    std::string sendOne(const Mail& mail, const extraction::CustMstRec& customer);

    EngineContext ctx_;
    MailSendRunState state_;
    std::unique_ptr<SendLoop> loop_;
    std::unique_ptr<MailSendLog> log_;
};

} // namespace tmv::mail
