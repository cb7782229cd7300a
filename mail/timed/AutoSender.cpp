/*
 * Sends one prepared mail in batches to the customers of its key file who have not had it yet.
 * loadMail fills the text that sendOne personalises and buildUnsentTable makes the table that
 * countSentInTable and sendBatch read, so both must run before the first batch. Between batches
 * the state lives in the resume point, the deferred list and the counters. sendOne counts each
 * delivery result, then the lambda in sendBatch moves the resume point and decides whether the
 * batch goes on.
 */
#include "mail/timed/AutoSender.h"

#include "extraction/KeyFile.h"
#include "extraction/MasterSchema.h"
#include "foundation/Clock.h"
#include "foundation/TextUtil.h"

namespace tmv::mail {
namespace {

std::string trimmed(std::string_view s) {
    return foundation::SP_TrimBlanks(s);
}

std::string mc() {
    return db::quoteIdentifier(extraction::kCustomerMailHistTable);
}

// The sender's clock and its connection time-out of 20 seconds.
AutoSendContext prepared(AutoSendContext context) {
    if (!context.now)
        context.now = [] { return foundation::clockNow(); };
    context.extras.connectTimeoutMs = 20000;
    return context;
}

} // namespace

std::string AutoSendJob::parameterText() const {
    return std::to_string(n) + "件づつ" + std::to_string(m) + "分毎に送信";
}

AutoSendJob AutoSendJob::fromHandOver(const foundation::HandOverRec& r) {
    AutoSendJob job;
    job.mailNo = r.slot[4];
    job.n = static_cast<std::int32_t>(foundation::numericValue(r.slot[18]));
    job.m = static_cast<std::int32_t>(foundation::numericValue(r.slot[19]));
    job.subject = trimmed(r.slot[20]);
    job.shop = r.slot[21];
    job.title = trimmed(r.slot[22]);
    // Trimmed because timed() compares with exactly "1": a padded "1 " would make a run of the
    // scheduler look like one started from the sending program.
    job.timedFlag = trimmed(r.slot[23]);
    job.entryId = trimmed(r.slot[24]);
    return job;
}

// Members are initialised in the order of the class declaration, not of this list: ctx_ must stay
// declared before loop_, which reads it, and sender_ before loop_, whose argument moves the
// parameter away.
AutoSender::AutoSender(AutoSendContext context, AutoSendJob job, SmtpSenderRec sender)
    : ctx_(prepared(std::move(context))), job_(std::move(job)), sender_(sender),
      loop_(LoopContext{ctx_.master, ctx_.localDir, ctx_.eldtDir, "TMVL200", ctx_.extras, ctx_.idle, ctx_.now,
                       ctx_.elogDir},
            std::move(sender)) {}

AutoSender::~AutoSender() = default;

std::string AutoSender::stamp(const char* format) const {
    return foundation::clockText(ctx_.now(), format);
}

bool AutoSender::claim(std::string& refusal) {
    return loop_.claim(job_.mailNo, refusal);
}

std::string AutoSender::loadMail() {
    loadProblem_ = checkMailOf(ctx_.master, job_.mailNo, ctx_.elhbDir, mail_);
    return loadProblem_.empty() ? "OK" : "NG";
}

void AutoSender::buildUnsentTable() {
    const extraction::WorkKeyTable tables{std::string(kSendWorkTableBase)};
    tables.build(ctx_.work, ctx_.eldtDir + "EM" + job_.mailNo + ".DAT");
    const std::string result = db::quoteIdentifier(tables.resultTable());
    // A history row counts as sent only when its MCPrnYMD holds something: NULL or a date of
    // half-width or full-width blanks leaves the customer in the table.
    ctx_.work.execute("DELETE FROM " + result + " WHERE EXISTS (SELECT 1 FROM " + mc() + " h WHERE h.MCEmlBan = ? AND h.MCKaiBan = " +
                          result + ".M1KaiBan AND TRIM(COALESCE(h.MCPrnYMD, ''), ' 　') <> '')",
                      {job_.mailNo});
    // Counted after the delete, so total holds only customers still to serve: a key file of 100
    // with 30 already sent gives 70.
    const std::optional<db::Value> count = ctx_.work.scalar("SELECT COUNT(*) FROM " + result);
    counters_.total =
        count && std::holds_alternative<std::int64_t>(*count) ? static_cast<std::int32_t>(std::get<std::int64_t>(*count)) : 0;
}

bool AutoSender::isSent(const std::string& member) {
    return loop_.alreadySent(job_.mailNo, member);
}

std::int32_t AutoSender::countSentInTable() {
    counters_.resumePoint.clear();
    std::int32_t count = 0;
    auto rows = ctx_.work.prepare("SELECT M1KaiBan FROM " +
                                  db::quoteIdentifier(std::string(kSendWorkTableBase) + "_2") + " ORDER BY M1KaiBan");
    std::vector<std::string> members;
    while (rows.step())
        members.push_back(rows.text(0));
    // The member list is complete before the first test, so idle and isSent do not run in the
    // middle of reading it. Rows come in ascending order, so the resume point ends at the highest
    // member found sent.
    for (const std::string& member : members) {
        if (ctx_.idle)
            ctx_.idle();
        if (isSent(member)) {
            counters_.resumePoint = trimmed(member);
            ++count;
        }
    }
    return count;
}

bool AutoSender::writeHeader(std::string* error) {
    MailSendLog log(ctx_.elogDir, ctx_.now);
    if (!log.open(error))
        return false;
    std::string writeError;
    log.writeHeader(job_.mailNo + " " + job_.subject, "自動送信  " + job_.parameterText(),
                    job_.title + " " + trimmed(sender_.from), &writeError);
    log.closeMerge();
    return true;
}

bool AutoSender::writeEndLine(const std::string& text, std::string* error) {
    MonthlyLog log;
    if (!log.open(ctx_.elogDir, kMailLogPrefix, ctx_.now(), error))
        return false;
    std::string writeError;
    log.append({text}, &writeError);
    log.close();
    return true;
}

void AutoSender::statusLine(const std::string& text, const extraction::CustMstRec& customer) {
    if (!ctx_.statusLine)
        return;
    // The number is sent plus otherErrors, already raised for this customer. With 13 sent and 1
    // other error it is 14, and a bad address next shows 14 again.
    ctx_.statusLine(foundation::SP_FormatRight(counters_.sent + counters_.otherErrors, "0000") + ":" + text +
                    stamp("%Y/%m/%d %H:%M:%S") + " " + trimmed(customer.M1KaiBan) + " " +
                    trimmed(customer.M1KhNamZ) + " " + trimmed(customer.M1EmaAdr));
}

Delivery AutoSender::sendOne(const extraction::CustMstRec& customer) {
    foundation::clockSleep(ctx_.pauseMs, static_cast<bool>(ctx_.idle));
    Outgoing out;
    out.mailNo = job_.mailNo;
    out.member = customer.M1KaiBan;
    out.shop = customer.M1MisBan;
    out.to = trimmed(customer.M1EmaAdr);
    out.subject = SP_ReplacePlaceholders("TMVL200", mail_.subject, customer);
    for (const auto& line : mail_.lines) {
        out.body += SP_ReplacePlaceholders("TMVL200", line, customer);
        out.body += "\r\n";
    }
    const Delivery delivery = loop_.deliver(out, log_.get(), lastFailure_);
    switch (delivery) {
    case Delivery::Sent:
        ++counters_.sent;
        break;
    case Delivery::BadAddress:
        ++counters_.addressErrors;
        break;
    case Delivery::Refused:
        ++counters_.domainErrors;
        break;
    case Delivery::Deferred:
        break;
    case Delivery::ConnectionFailed:
        // No counter moves, because the same customer is tried again; counting every failed try
        // would make left() too small.
        counters_.connectionFlag = "NG";
        break;
    case Delivery::OtherFailed:
        ++counters_.otherErrors;
        counters_.otherFlag = "NG";
        break;
    }
    return delivery;
}

void AutoSender::deferOrGiveUp(const std::string& member) {
    // With kTemporaryTries at 3, the first and second refusal put the member back on the list and
    // the third is counted as an error. refusals_ keeps its counts across batches.
    if (++refusals_[member] < kTemporaryTries) {
        deferred_.push_back(member);
        return;
    }
    // Refused for now every time: left unsent for this run (the "NG" lines
    // are in the log), which the end of the run says.
    ++counters_.otherErrors;
}

BatchOutcome AutoSender::sendBatch() {
    BatchOutcome outcome;
    counters_.connectionFlag = "OK";
    counters_.otherFlag = "OK";
    log_ = std::make_unique<MailSendLog>(ctx_.elogDir, ctx_.now);
    // Without a log nothing may go out. The outcome keeps its default end, RanOut, so the caller
    // must look at logFailed first.
    if (!log_->open(&outcome.logError)) {
        outcome.logFailed = true;
        log_.reset();
        return outcome;
    }
    std::string status;
    bool stoppedForNow = false; // a refusal for now of the sender or the message
    try {
        const std::string table = db::quoteIdentifier(std::string(kSendWorkTableBase) + "_2");
        std::int32_t tried = 0;
        // Whether the batch goes on after this customer.
        auto handle = [&](Delivery delivery, const extraction::CustMstRec& customer, bool retry) {
            switch (delivery) {
            case Delivery::Sent:
                // A retried customer was already passed by the resume point. Setting it here would
                // move it back, say from 500 to 120, and the next read would go through everyone
                // in between again.
                if (!retry)
                    counters_.resumePoint = customer.M1KaiBan;
                statusLine("送信OK ", customer);
                return true;
            case Delivery::BadAddress:
            case Delivery::Refused:
                if (!retry)
                    counters_.resumePoint = customer.M1KaiBan;
                statusLine("不備   ", customer);
                return true;
            case Delivery::Deferred:
                if (!retry)
                    counters_.resumePoint = customer.M1KaiBan; // it comes back from the deferred list
                deferOrGiveUp(customer.M1KaiBan);
                statusLine("エラー ", customer);
                if (lastFailure_.failure == smtp::Failure::Recipient)
                    return true; // this recipient only: the others go on
                stoppedForNow = true;
                return false;
            case Delivery::ConnectionFailed:
                // Not passed over: the next batch tries this customer again.
                if (retry)
                    deferred_.push_back(customer.M1KaiBan);
                statusLine("エラー ", customer);
                return false;
            case Delivery::OtherFailed:
                if (!retry)
                    counters_.resumePoint = customer.M1KaiBan;
                statusLine("エラー ", customer);
                return false;
            }
            return false;
        };
        extraction::CustMstRec customer;
        bool goOn = true;
        // First the customers the server refused for now in an earlier batch.
        std::vector<std::string> retries;
        // Emptied before the loop because deferOrGiveUp appends to deferred_ while the retries
        // run; what it adds belongs to the next batch.
        retries.swap(deferred_);
        {
            auto row = ctx_.work.prepare("SELECT * FROM " + table + " WHERE M1KaiBan = ?");
            const extraction::CustMstLoader loader(row);
            for (std::size_t i = 0; i < retries.size(); ++i) {
                // Example with n = 2 and retries A, B, C: A's address is refused for now again and
                // goes back on the list, B is sent, then C is appended untried, leaving A, C. The
                // same path keeps the rest after a stop.
                if (!goOn || tried >= job_.n) {
                    // Their turn comes in the next batch.
                    deferred_.insert(deferred_.end(), retries.begin() + static_cast<std::ptrdiff_t>(i), retries.end());
                    break;
                }
                if (ctx_.idle)
                    ctx_.idle();
                row.reset();
                row.bind(1, retries[i]);
                if (!row.step())
                    continue;
                loader.load(row, customer);
                row.reset();
                if (isSent(customer.M1KaiBan))
                    continue;
                ++tried;
                goOn = handle(sendOne(customer), customer, true);
            }
        }
        bool any = false;
        if (goOn) {
            auto rows = ctx_.work.prepare("SELECT * FROM " + table + " WHERE M1KaiBan > ? ORDER BY M1KaiBan");
            rows.bind(1, counters_.resumePoint);
            const extraction::CustMstLoader loader(rows);
            while (rows.step()) {
                any = true;
                if (ctx_.idle)
                    ctx_.idle();
                loader.load(rows, customer);
                if (tried >= job_.n) {
                    // Reached only when another row exists. With n = 10 and 11 unsent customers
                    // left, the eleventh row gives "OV"; with exactly 10 the rows run out, the
                    // batch ends as RanOut and the next one finds "ED". tried is still 0 here only
                    // if n is zero or less, and "ED" then ends a run that could not send.
                    status = tried == 0 ? "ED" : "OV";
                    break;
                }
                // Skipped without using up a try or moving the resume point; if no later customer
                // moves it on, the next batch tests this one again.
                if (isSent(customer.M1KaiBan))
                    continue;
                ++tried;
                if (!handle(sendOne(customer), customer, false))
                    break;
            }
            // Deferred customers hold the run open: with no row left but one member on the list
            // the batch ends as RanOut, so that a later batch can retry it.
            if (!any && deferred_.empty())
                status = "ED";
        }
        loop_.fold(true);
    } catch (...) {
        // What went out is in the journal: folded later, or at the next start.
        log_->closeMerge();
        log_.reset();
        throw;
    }
    log_->closeMerge();
    log_.reset();
    // A stop leaves status empty, so its cause is tested first. A customer given up by
    // deferOrGiveUp raises no flag, so such a batch can still end as Ended; the caller learns of
    // it from unsentLeft().
    if (counters_.connectionFlag == "NG" || counters_.otherFlag == "NG")
        outcome.end = BatchEnd::Failed;
    else if (stoppedForNow)
        outcome.end = BatchEnd::Deferred;
    else if (status == "ED")
        outcome.end = BatchEnd::Ended;
    else if (status == "OV")
        outcome.end = BatchEnd::Over;
    else
        outcome.end = BatchEnd::RanOut;
    return outcome;
}

} // namespace tmv::mail
