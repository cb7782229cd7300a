#include "mail/timed/AutoSender.h"

#include "extraction/KeyFile.h"
#include "extraction/MasterSchema.h"
#include "foundation/Clock.h"
#include "foundation/TextUtil.h"
#include "mail/prepare/MailBody.h"
#include "platform/mail/Message.h"

namespace tmv::mail {
namespace {

constexpr int kCommitMessages = 200;
constexpr std::time_t kCommitSeconds = 1;

std::string trimmed(std::string_view s) {
    return foundation::SP_TrimBlanks(s);
}

std::string mc() {
    return db::quoteIdentifier(extraction::kCustomerMailHistTable);
}

// A history row that counts as sent: a send date that is not blank.
const std::string& sentTestSql() {
    static const std::string sql =
        "SELECT 1 FROM " + mc() + " WHERE MCEmlBan = ? AND MCKaiBan = ? AND TRIM(COALESCE(MCPrnYMD, ''), ' 　') <> ''";
    return sql;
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
    job.timedFlag = trimmed(r.slot[23]);
    job.entryId = trimmed(r.slot[24]);
    return job;
}

AutoSender::AutoSender(AutoSendContext context, AutoSendJob job, SmtpSenderRec sender)
    : ctx_(std::move(context)), job_(std::move(job)), sender_(std::move(sender)) {
    if (!ctx_.now)
        ctx_.now = [] { return foundation::clockNow(); };
    ctx_.extras.connectTimeoutMs = 20000;
}

AutoSender::~AutoSender() {
    try {
        commit(true);
    } catch (...) {
    }
}

std::string AutoSender::stamp(const char* format) const {
    return foundation::clockText(ctx_.now(), format);
}

std::string AutoSender::loadMail() {
    auto row = ctx_.master.prepare("SELECT M6EmlBan, M6KihMem, M6HbnFnm FROM " +
                                   db::quoteIdentifier(extraction::kMailMasterTable) + " WHERE M6EmlBan = ?");
    row.bind(1, job_.mailNo);
    if (!row.step())
        return "NG";
    subject_ = trimmed(row.text(1));
    const std::string path = trimmed(row.text(2));
    std::string status;
    readMailBody(path, "", ctx_.elhbDir, body_, status);
    if (status != "OK")
        return "NG";
    // A blank subject or a body without lines would be "sent" to everyone;
    // the sending program refuses them too.
    if (subject_.empty() || joinBodyLines(body_).empty())
        return "NG";
    return "OK";
}

void AutoSender::buildUnsentTable() {
    const extraction::WorkKeyTable tables{std::string(kSendWorkTableBase)};
    tables.build(ctx_.work, ctx_.eldtDir + "EM" + job_.mailNo + ".DAT");
    const std::string result = db::quoteIdentifier(tables.resultTable());
    ctx_.work.execute("DELETE FROM " + result + " WHERE EXISTS (SELECT 1 FROM " + mc() + " h WHERE h.MCEmlBan = ? AND h.MCKaiBan = " +
                          result + ".M1KaiBan AND TRIM(COALESCE(h.MCPrnYMD, ''), ' 　') <> '')",
                      {job_.mailNo});
    const std::optional<db::Value> count = ctx_.work.scalar("SELECT COUNT(*) FROM " + result);
    counters_.total =
        count && std::holds_alternative<std::int64_t>(*count) ? static_cast<std::int32_t>(std::get<std::int64_t>(*count)) : 0;
}

bool AutoSender::isSent(const std::string& member) {
    // Through the master connection, which also writes the history: a read
    // through the work database's attachment would hold the master's shared
    // lock across the batch's commits.
    auto row = ctx_.master.prepare(sentTestSql());
    row.bind(1, job_.mailNo).bind(2, member);
    return row.step();
}

std::int32_t AutoSender::countSentInTable() {
    counters_.resumePoint.clear();
    std::int32_t count = 0;
    auto rows = ctx_.work.prepare("SELECT M1KaiBan FROM " +
                                  db::quoteIdentifier(std::string(kSendWorkTableBase) + "_2") + " ORDER BY M1KaiBan");
    auto test = ctx_.master.prepare(sentTestSql());
    while (rows.step()) {
        if (ctx_.idle)
            ctx_.idle();
        const std::string member = rows.text(0);
        test.reset();
        test.bind(1, job_.mailNo).bind(2, member);
        if (test.step()) {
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
    ctx_.statusLine(foundation::SP_FormatRight(counters_.sent + counters_.otherErrors, "0000") + ":" + text +
                    stamp("%Y/%m/%d %H:%M:%S") + " " + trimmed(customer.M1KaiBan) + " " +
                    trimmed(customer.M1KhNamZ) + " " + trimmed(customer.M1EmaAdr));
}

std::string AutoSender::sendOne(const extraction::CustMstRec& customer) {
    foundation::clockSleep(ctx_.pauseMs, static_cast<bool>(ctx_.idle));
    const std::string to = trimmed(customer.M1EmaAdr);
    std::string error;
    if (SP_ChkSendAddress(to) != "OK") {
        ++counters_.addressErrors;
        log_->writeLine("AE", customer.M1KaiBan, to, customer.M1MisBan, true, &error);
        return "NG";
    }
    const std::string subject = SP_ReplacePlaceholders("TMVL200", subject_, customer);
    std::string body;
    for (const auto& line : body_) {
        body += SP_ReplacePlaceholders("TMVL200", line, customer);
        body += "\r\n";
    }
    const std::string from = trimmed(sender_.from);
    const std::string message = smtp::buildMessage({from, to, subject, body}, ctx_.now(), &error);
    if (message.empty()) {
        ++counters_.otherErrors;
        counters_.otherFlag = "NG";
        return "NG";
    }
    if (!session_) {
        session_ = std::make_unique<smtp::Session>(serverSettings(sender_, ctx_.extras));
        session_->setIdleHook(ctx_.idle);
    }
    const smtp::SendResult result = session_->send(from, to, message);
    switch (result.outcome) {
    case smtp::Outcome::Sent:
        log_->writeLine("OK", customer.M1KaiBan, to, customer.M1MisBan, true, &error);
        return "OK";
    case smtp::Outcome::RecipientRefused:
        ++counters_.domainErrors;
        log_->writeLine("DE", customer.M1KaiBan, to, customer.M1MisBan, true, &error);
        return "NG";
    case smtp::Outcome::ConnectionFailed:
        counters_.connectionFlag = "NG";
        session_.reset(); // the next batch connects afresh
        return "NG";
    case smtp::Outcome::OtherFailed:
        ++counters_.otherErrors;
        counters_.otherFlag = "NG";
        session_.reset();
        return "NG";
    }
    return "NG";
}

void AutoSender::commit(bool force) {
    if (!batch_)
        return;
    if (!force && batchCount_ < kCommitMessages && ctx_.now() - batchStart_ < kCommitSeconds)
        return;
    batch_->commit();
    batch_.reset();
    batchCount_ = 0;
}

void AutoSender::recordHistory(const extraction::CustMstRec& customer) {
    if (!batch_) {
        batch_ = std::make_unique<db::Transaction>(ctx_.master);
        batchStart_ = ctx_.now();
    }
    const std::string ymd = stamp("%Y%m%d"), hms = stamp("%H%M%S");
    const bool exists = ctx_.master
                            .scalar("SELECT 1 FROM " + mc() + " WHERE MCEmlBan = ? AND MCKaiBan = ?",
                                    {job_.mailNo, customer.M1KaiBan})
                            .has_value();
    if (exists)
        ctx_.master.execute("UPDATE " + mc() + " SET MCPrnYMD = ?, MCPrnHMS = ? WHERE MCEmlBan = ? AND MCKaiBan = ?",
                            {ymd, hms, job_.mailNo, customer.M1KaiBan});
    else
        ctx_.master.execute("INSERT INTO " + mc() + " (MCEmlBan, MCKaiBan, MCPrnYMD, MCPrnHMS) VALUES (?, ?, ?, ?)",
                            {job_.mailNo, customer.M1KaiBan, ymd, hms});
    const std::int64_t added = exists ? 0 : 1;
    ctx_.master.execute(
        "UPDATE " + db::quoteIdentifier(extraction::kCustomerMasterTable) +
            " SET M1SakSfb = ?, M1SakEka = CASE WHEN ? = 1 THEN MIN(COALESCE(M1SakEka, 0) + 1, 32767)"
            " ELSE M1SakEka END WHERE M1KaiBan = ?",
        {ymd, added, customer.M1KaiBan});
    counters_.firstTime += static_cast<std::int32_t>(added);
    ++batchCount_;
    commit(false);
}

void AutoSender::updateMailCount() {
    if (counters_.firstTime <= 0)
        return;
    db::Transaction transaction(ctx_.master);
    ctx_.master.execute("UPDATE " + db::quoteIdentifier(extraction::kMailMasterTable) +
                            " SET M6PrnYMD = ?, M6PrnHMS = ?, M6PrnKaz = MIN(COALESCE(M6PrnKaz, 0) + ?, 2147483647)"
                            " WHERE M6EmlBan = ?",
                        {stamp("%Y%m%d"), stamp("%H%M%S"), std::int64_t{counters_.firstTime}, job_.mailNo});
    transaction.commit();
}

BatchOutcome AutoSender::sendBatch() {
    BatchOutcome outcome;
    counters_.connectionFlag = "OK";
    counters_.otherFlag = "OK";
    counters_.firstTime = 0;
    log_ = std::make_unique<MailSendLog>(ctx_.elogDir, ctx_.now);
    if (!log_->open(&outcome.logError)) {
        outcome.logFailed = true;
        log_.reset();
        return outcome;
    }
    std::string status;
    try {
        const std::string table = db::quoteIdentifier(std::string(kSendWorkTableBase) + "_2");
        auto rows = ctx_.work.prepare("SELECT * FROM " + table + " WHERE M1KaiBan > ? ORDER BY M1KaiBan");
        rows.bind(1, counters_.resumePoint);
        const extraction::CustMstLoader loader(rows);
        extraction::CustMstRec customer;
        std::int32_t tried = 0;
        bool any = false;
        status = "";
        while (rows.step()) {
            any = true;
            if (ctx_.idle)
                ctx_.idle();
            loader.load(rows, customer);
            if (tried >= job_.n) {
                status = tried == 0 ? "ED" : "OV";
                break;
            }
            if (isSent(customer.M1KaiBan))
                continue;
            ++tried;
            if (sendOne(customer) == "OK") {
                recordHistory(customer);
                counters_.resumePoint = customer.M1KaiBan;
                ++counters_.sent;
                statusLine("送信OK ", customer);
                continue;
            }
            if (counters_.connectionFlag == "NG") {
                // Not passed over: the next batch tries this customer again.
                statusLine("エラー ", customer);
                break;
            }
            counters_.resumePoint = customer.M1KaiBan;
            if (counters_.otherFlag == "NG") {
                statusLine("エラー ", customer);
                break;
            }
            statusLine("不備   ", customer);
        }
        if (!any)
            status = "ED";
        commit(true);
        if (any)
            updateMailCount();
    } catch (...) {
        try {
            commit(true);
        } catch (...) {
        }
        log_->closeMerge();
        log_.reset();
        throw;
    }
    log_->closeMerge();
    log_.reset();
    if (counters_.connectionFlag == "NG" || counters_.otherFlag == "NG")
        outcome.end = BatchEnd::Failed;
    else if (status == "ED")
        outcome.end = BatchEnd::Ended;
    else if (status == "OV")
        outcome.end = BatchEnd::Over;
    else
        outcome.end = BatchEnd::RanOut;
    return outcome;
}

} // namespace tmv::mail
