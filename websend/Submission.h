// The submission of a prepared mail to the delivery service (WBXL020), free
// of any screen: the checks before a list print or a submission, and the
// pipeline that turns the mail and its not-yet-sent recipients into
// submission mails (SubmitFormat.h), sends them over SMTP and records them.
//
// The mail in flight (InFlight.h): just before the end of a mail's data goes
// out, the file ELDT/WB<mail>.SND of the system folder notes the mail (with
// the PC and user that send it); it says "accepted" once the
// service's acceptance came back, "recorded" once the master holds it,
// "logged" once its log lines are written and "counted" once the month
// count holds it, and goes then (or when the service refused the mail). So
// a run ended at any point is completed without a step done twice. A file found before a run is dealt with first
// (checkInFlight): an accepted mail is recorded without asking; a mail that
// may or may not have reached the service is in doubt, and only the user
// decides (resolveInDoubt) whether it counts as sent or is submitted again,
// on whichever PC opens that mail number: a part is accepted only on its own
// evidence (the service's answer, or the user's), never because the master
// holds other rows of the mail number. No run of the mail number starts on
// any PC while one of its mails is in doubt, so nothing is sent twice in
// silence and nothing is lost; the month count and the log lines follow the
// note's stages, so they are written once whichever PC settles it.
//
// Recording, batch by batch: after the service accepted a mail (500
// records), one master-database transaction writes that batch's history rows
// and customer stamps (M1SakSfb, M1SakEka on a first history row), those of
// the duplicates set aside for its addresses, and its share of the mail
// row's count M6PrnKaz; then the batch's log lines are appended and the
// month count in the settings record is raised by the batch (one locked
// read-modify-write). A mail the service refused, and every one after it,
// leaves nothing recorded, so a later run skips exactly the customers already
// stamped and sends the rest. The mail row's date (M6PrnYMD, M6PrnHMS), which
// makes the checks refuse a second submission, is written with the last
// batch, so only when every batch was accepted.
//
// One run (or settling of a mail in flight) at a time for the user: the
// lock LOCAL/WBXL020.LCK; a second screen is told that one is sending. And
// one PC at a time for a mail number across the shop: the claim ELDT/EM<n>.LCK
// of the system folder that the mail senders take too (mail/send/SendLock.h),
// held from the mail row's look-up to the end of the run; a second PC is told
// which PC submits the mail and sends nothing. The note costs five small file
// writes (about 100 bytes a record) per mail.
//
// Addresses of one run are compared as exact text; of several customers on
// one address the highest member number is submitted and the others are set
// aside as duplicates (listed, logged "TY", stamped with their batch).
//
// Limits: 3,000 recipients a submission and 30,000 a month; the month's
// count is read from the settings file at each check, never from the value of
// the program's start. A body of more than 4,990 lines is refused.
//
// Work files in the local folder, named by the account key: "<key>.$$$"
// (the records) and "<key>.TXT" (the submission file, its first 60,000
// lines), CP932, replaced at every run that gets that far.
#pragma once

#include "extraction/CustMstRec.h"
#include "platform/db/Database.h"
#include "platform/mail/SmtpSession.h"
#include "platform/ui/MessageBox.h"
#include "websend/InFlight.h"
#include "websend/ServiceSettings.h"
#include "websend/SubmitFormat.h"

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tmv::websend {

inline constexpr long kPerSendLimit = 3000;
inline constexpr long kPerMonthLimit = 30000;
inline constexpr const char* kWorkTableBase = "WorkWeb送信";

// "##,##0".
std::string formatCount(long value);

// The count of the month "YYYYMM" in the settings file now: the stored count
// when the stored month is that month, else 0. -1 when the file cannot be read.
long monthCountNow(const std::filesystem::path& settingsFile, const std::string& month);

// ---- checks --------------------------------------------------------------

struct CheckInput {
    std::string mode;    // "DSP", "PRN" or "SOU"
    std::string mailNo;  // as typed (five digits)
    int specialDay = 0;  // 0, 1 birthday, 2 first-visit date
    std::string dateYmd; // "" or "0" when no date is set
    std::string hour, minute;
    long monthCount = 0; // submitted this month, read now
};

struct CheckResult {
    std::string result = "OK";
    enum class Focus { None, MailNo, Date, Hour, Minute } focus = Focus::None;
    std::string message;
    ui::Icon icon = ui::Icon::None;
    // The limit notice instead of a message box.
    bool notice = false;
    std::string lblMsg, lblNowKen, lblTai;
};

struct CheckPaths {
    std::string eldtDir, elfrDir, elhbDir; // each ends with "/"
};

// SP_WebSendChecks without the screen: the first check that fails, or "OK".
CheckResult webSendChecks(db::Database& master, const CheckPaths& paths, const CheckInput& input);

// ---- pipeline ------------------------------------------------------------

struct SubmitRequest {
    std::string mailNo;   // text of the mail number box
    std::string memo;     // the subject shown on the screen
    std::string dateText; // the date as shown, for the log header
    SubmitOptions options;
};

struct DupEntry {
    std::string address, memberNo, name;
};

enum class SubmitEnd {
    Stopped,   // refused before anything was sent; `message` says why (result "NG")
    LogFailed, // the log could not be opened: nothing sent; the program ends
    Failed,    // a mail was refused; what went before is recorded
    InDoubt,   // the connection broke after a mail's end: the mail is in doubt
    Done,      // every mail accepted and recorded
};

struct SubmitOutcome {
    SubmitEnd end = SubmitEnd::Stopped;
    std::string message;               // for the user (Stopped, LogFailed, Failed)
    std::vector<std::string> warnings; // recording problems after accepted mails
    long submitted = 0;                // records the service accepted in this run
    long planned = 0;                  // records of the whole submission
    long mailsSent = 0;
    std::vector<DupEntry> duplicates; // set aside, in the order found
    smtp::SendResult failure;         // the refused mail (Failed)
};

struct SubmitContext {
    db::Database& master;
    db::Database& work;                              // the master attached
    std::string elhbDir, eldtDir, elogDir, localDir; // each ends with "/"
    std::filesystem::path settingsFile;
    ServiceSettings service;
    std::function<std::time_t()> now;
    // step 1 preparing, 2 recipients (position, total), 3 sending (mails),
    // 4 recording (position, total).
    std::function<void(int step, long position, long total)> progress;
    std::function<void()> idle;
};

// SP_WebSendPipeline.
SubmitOutcome runSubmission(SubmitContext& context, const SubmitRequest& request);

// ---- the mail in flight ----------------------------------------------------

// The note of a mail number: ELDT/WB<mail>.SND of the system folder.
std::filesystem::path inFlightFile(const SubmitContext& context, const std::string& mailNo);
// LOCAL/WBXL020.SND, the note of older builds (moved beside the claim by the
// next check).
std::filesystem::path localInFlightFile(const SubmitContext& context);

enum class InFlightState {
    None,       // no mail in flight
    Completed,  // the mail was accepted: its recording has been completed now
    InDoubt,    // nobody knows whether the service has the mail: ask the user
    Unreadable, // the file cannot be read or dealt with now (unreadable, the
                // master busy, another screen sending): `message` says why;
                // nothing may be sent
};
struct InFlightCheck {
    InFlightState state = InFlightState::None;
    InFlightMail mail;
    std::string message;               // Unreadable: why
    std::vector<std::string> warnings; // problems of a completed recording
};
// Before a run of `mailNo` (on any PC): what its note says, completing an
// accepted mail. A note of an older build in the local folder is moved to
// the system folder first and is the one answered about.
InFlightCheck checkInFlight(SubmitContext& context, const std::string& mailNo);

enum class InDoubtChoice {
    CountAsSent, // recorded as the service's acceptance would have been
    SubmitAgain, // nothing recorded: the next run of the mail submits its records again
};
struct ResolveOutcome {
    bool ok = false;
    std::string message;               // when not ok: nothing changed, the file stays
    std::vector<std::string> warnings; // month count or log problems (recorded anyway)
};
// Applies the user's choice for the mail in doubt, logs it in the web-send
// log, and removes the file.
ResolveOutcome resolveInDoubt(SubmitContext& context, const InFlightMail& mail, InDoubtChoice choice);

// The log header's condition text of the options.
std::string conditionText(const std::string& dateText, const SubmitOptions& options);

// The server settings of the submission account.
smtp::ServerSettings submitServer(const ServiceSettings& service);

} // namespace tmv::websend
