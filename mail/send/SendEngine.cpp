#include "mail/send/SendEngine.h"

#include "customers/MailCheck.h"
#include "extraction/ExtractError.h"
#include "extraction/KeyFile.h"
#include "extraction/MasterSchema.h"
#include "foundation/TextUtil.h"
#include "mail/prepare/MailBody.h"
#include "platform/codec/Cp932.h"
#include "platform/mail/Message.h"

#include <algorithm>

namespace tmv::mail {
namespace {

constexpr int kBatchMessages = 200;
constexpr std::time_t kBatchSeconds = 1;

std::string trimmed(std::string_view text) {
    return foundation::SP_TrimBlanks(text);
}

// The first 32 characters.
std::string cut32(const std::string& text) {
    std::size_t pos = 0;
    for (int n = 0; n < 32 && pos < text.size(); ++n)
        pos += std::max<std::size_t>(1, codec::utf8CharLength(text, pos));
    return text.substr(0, std::min(pos, text.size()));
}

const std::string& historySelectSql() {
    static const std::string sql = "SELECT MCPrnYMD FROM " +
                                   db::quoteIdentifier(extraction::kCustomerMailHistTable) +
                                   " WHERE MCEmlBan = ? AND MCKaiBan = ?";
    return sql;
}

} // namespace

// ---- sender, addresses, placeholders ------------------------------------------------

SmtpSenderRec senderFromShop(const settings::ShopMstRec& shop) {
    SmtpSenderRec rec;
    rec.from = cut32(shop.M3EmaAdr);
    rec.server = cut32(shop.M3EmaSMP);
    rec.account = cut32(shop.M3EmaPOP);
    rec.password = cut32(shop.M3EmaPsw);
    rec.port = settings::smtpPort(shop);
    rec.auth = shop.M3SMTP2008.substr(0, 1);
    return rec;
}

smtp::ServerSettings serverSettings(const SmtpSenderRec& sender, const SmtpExtras& extras) {
    smtp::ServerSettings s;
    s.server = trimmed(sender.server);
    s.port = sender.port;
    s.auth = sender.auth == "1"   ? smtp::AuthKind::Login
             : sender.auth == "2" ? smtp::AuthKind::LoginTls
                                  : smtp::AuthKind::None;
    s.account = trimmed(sender.account);
    s.password = trimmed(sender.password);
    s.caFile = extras.caFile;
    s.implicitTlsPorts = extras.implicitTlsPorts;
    s.connectTimeout = std::chrono::milliseconds(extras.connectTimeoutMs);
    s.messageTimeout = std::chrono::milliseconds(extras.messageTimeoutMs);
    return s;
}

std::string SP_ChkSendAddress(std::string_view address) {
    std::string result;
    customers::SP_ChkEmailSyntax(address, result);
    if (result != "OK")
        return "NG";
    return smtp::wireSafeAddress(trimmed(address)) ? "OK" : "NG";
}

std::string placeholderSafe(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto u = static_cast<unsigned char>(value[i]);
        if (u < 0x20 || u == 0x7F) {
            out += ' ';
        } else if (u == 0xC2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) < 0xA0 &&
                   static_cast<unsigned char>(value[i + 1]) >= 0x80) {
            out += ' '; // a C1 control character
            ++i;
        } else {
            out += value[i];
        }
    }
    return out;
}

PlaceholderValues safeCustomerValues(const extraction::CustMstRec& c) {
    PlaceholderValues v =
        customerPlaceholderValues(c.M1KhNamZ, c.M1KhNamH, c.M1EmaAdr, c.M1KaiBan, c.M1MisBan, c.M1KikBan);
    for (std::string* field :
         {&v.name, &v.familyName, &v.kana, &v.familyKana, &v.email, &v.memberNo, &v.cardNo})
        *field = placeholderSafe(*field);
    return v;
}

std::string SP_ReplacePlaceholders(std::string_view testFlag, std::string_view text,
                                   const extraction::CustMstRec& customer) {
    const std::string base = trimmed(text);
    if (testFlag == "1")
        return replacePlaceholders(base, samplePlaceholderValues());
    return replacePlaceholders(base, safeCustomerValues(customer));
}

// ---- job and summaries ------------------------------------------------------------------

SendJob SendJob::fromHandOver(const foundation::HandOverRec& record) {
    SendJob job;
    job.firstNo = record.slot[4];
    job.lastNo = record.slot[5];
    job.mode = record.slot[11];
    job.n = foundation::SP_ToLongSafe(record.slot[12]);
    job.from = foundation::SP_ToLongSafe(record.slot[13]);
    job.to = foundation::SP_ToLongSafe(record.slot[14]);
    return job;
}

RunSummary sendSummary(const MailSendRunState& s) {
    const auto n = [](std::int32_t v) { return std::to_string(v); };
    if (s.bodyFlag == "NG")
        return {"メール本文かタイトルにエラーがあります", "NG"};
    if (s.connectionFlag == "NG" || s.otherFlag == "NG") {
        if (s.sent > 0)
            return {n(s.sent) + "件　送信したのち接続エラーで送信出来なくなりました", "NG"};
        return {"接続エラーでメール送信出来ませんでした", "NG"};
    }
    const bool ae = s.addressErrors > 0, de = s.domainErrors > 0;
    if (s.sent == 0 && !ae && !de)
        return {"条件にあてはまるデータはありませんでした", "NG"};
    if (!ae && !de)
        return {n(s.sent) + "件　送信しました", "OK"};
    std::string errors;
    if (de && ae)
        errors = n(s.domainErrors) + "件　ドメインエラー、　" + n(s.addressErrors) +
                 "件　アドレス不備で送信出来ませんでした";
    else if (de)
        errors = n(s.domainErrors) + "件　ドメインエラーで送信出来ませんでした";
    else
        errors = n(s.addressErrors) + "件　アドレス不備で送信出来ませんでした";
    if (s.sent == 0)
        return {n(s.sent) + "件　送信、　" + errors, "OK"};
    return {errors, "OK"};
}

RunSummary testSummary(const MailSendRunState& s) {
    if (s.bodyFlag == "NG")
        return {"メール本文かタイトルにエラーがあります", "NG"};
    if (s.connectionFlag == "NG" || s.otherFlag == "NG")
        return {"接続エラーでメール送信出来ませんでした", "NG"};
    if (s.sent == 1 && s.addressErrors == 0)
        return {"テスト送信しました。受信してご確認ください", "OK"};
    if (s.testTarget == "2")
        return {"テスト送信での宛先メールアドレスをご確認ください", "NG"};
    return {"店情報のアドレスをご確認ください", "NG"};
}

// ---- the engine ---------------------------------------------------------------------------

SendEngine::SendEngine(EngineContext context) : ctx_(std::move(context)) {
    if (!ctx_.now)
        ctx_.now = [] { return std::time(nullptr); };
}

SendEngine::~SendEngine() {
    commit(true);
}

std::string SendEngine::stamp(const char* format) const {
    const std::time_t now = ctx_.now();
    std::tm t{};
    localtime_r(&now, &t);
    char buf[16];
    std::strftime(buf, sizeof buf, format, &t);
    return buf;
}

bool SendEngine::readMails(const std::string& firstNo, const std::string& lastNo, std::vector<Mail>& mails,
                           bool& bodyProblem) {
    mails.clear();
    bodyProblem = false;
    auto rows = ctx_.work.prepare("SELECT M6EmlBan, M6KihMem, M6HbnFnm FROM " +
                                  db::quoteIdentifier(extraction::kMailMasterTable) +
                                  " WHERE M6EmlBan BETWEEN ? AND ? ORDER BY M6EmlBan");
    rows.bind(1, firstNo).bind(2, lastNo);
    std::vector<std::pair<Mail, std::string>> found;
    while (rows.step())
        found.push_back({Mail{rows.text(0), trimmed(rows.text(1)), {}}, trimmed(rows.text(2))});
    if (found.empty())
        return false;
    for (auto& [mail, path] : found) {
        std::string status;
        readMailBody(path, "", ctx_.elhbDir, mail.lines, status);
        if (status != "OK" || joinBodyLines(mail.lines).empty() || mail.subject.empty()) {
            bodyProblem = true; // this mail and those after it are not sent
            break;
        }
        mails.push_back(std::move(mail));
    }
    return true;
}

void SendEngine::logLine(std::string_view kind, const extraction::CustMstRec& customer,
                         std::string_view address) {
    std::string error;
    const bool test = state_.testFlag == "1";
    if (!log_->writeLine(kind, test ? "" : customer.M1KaiBan, address, test ? "" : customer.M1MisBan, !test,
                         &error) &&
        ctx_.notify && ctx_.callerCode == "TMVL020")
        ctx_.notify(error + " \rログファイルが書き込めません");
}

std::string SendEngine::sendOne(const Mail& mail, const extraction::CustMstRec& customer) {
    const std::string subject = SP_ReplacePlaceholders(state_.testFlag, mail.subject, customer);
    std::string body;
    for (const auto& line : mail.lines) {
        body += SP_ReplacePlaceholders(state_.testFlag, line, customer);
        body += "\r\n";
    }
    const std::string from = trimmed(sender_.from);
    std::string to;
    if (state_.testFlag == "1")
        to = state_.testTarget == "2" ? trimmed(state_.testAddress) : from;
    else
        to = trimmed(customer.M1EmaAdr);
    if (SP_ChkSendAddress(to) != "OK") {
        ++state_.addressErrors;
        logLine("AE", customer, to);
        return "NG";
    }
    std::string error;
    const std::string message = smtp::buildMessage({from, to, subject, body}, ctx_.now(), &error);
    if (message.empty()) {
        state_.otherFlag = "NG";
        state_.lastFailure = {smtp::Outcome::OtherFailed, smtp::Failure::Other, 0, 0, "", error};
        if (ctx_.notify && ctx_.callerCode == "TMVL020")
            ctx_.notify(error);
        return "NG";
    }
    if (!session_) {
        session_ = std::make_unique<smtp::Session>(serverSettings(sender_, ctx_.extras));
        session_->setIdleHook(ctx_.idle);
    }
    const smtp::SendResult result = session_->send(from, to, message);
    switch (result.outcome) {
    case smtp::Outcome::Sent:
        ++state_.sent;
        state_.connectionFlag = "OK";
        state_.otherFlag = "OK";
        logLine("OK", customer, to);
        return "OK";
    case smtp::Outcome::RecipientRefused:
        ++state_.domainErrors;
        logLine("DE", customer, to);
        return "NG";
    case smtp::Outcome::ConnectionFailed:
        state_.connectionFlag = "NG";
        state_.otherFlag = "OK";
        state_.lastFailure = result;
        if (ctx_.notify && ctx_.callerCode == "TMVL020")
            ctx_.notify("接続できませんでした。店番情報の設定を確認してください。\r" +
                        std::to_string(result.code) + "\n" + result.text);
        return "NG";
    case smtp::Outcome::OtherFailed:
        state_.otherFlag = "NG";
        state_.connectionFlag = "OK";
        state_.lastFailure = result;
        if (ctx_.notify && ctx_.callerCode == "TMVL020")
            ctx_.notify(result.text + " " + std::to_string(result.code));
        return "NG";
    }
    return "NG";
}

std::string SendEngine::checkTarget(const std::string& mailNo, long position, const SendJob& job) {
    if (job.mode == "1")
        return "OK";
    if (job.mode == "3" && state_.sent >= job.n)
        return "OV";
    if (job.mode == "4") {
        if (position < job.from)
            return "NG";
        if (position > job.to)
            return "OV";
        return "OK";
    }
    return "OK"; // the history test is the caller's (it needs the customer)
}

void SendEngine::commit(bool force) {
    if (!batch_)
        return;
    if (!force && batchCount_ < kBatchMessages && ctx_.now() - batchStart_ < kBatchSeconds)
        return;
    batch_->commit();
    batch_.reset();
    batchCount_ = 0;
}

void SendEngine::recordHistory(const std::string& mailNo, const extraction::CustMstRec& customer) {
    if (!batch_) {
        batch_ = std::make_unique<db::Transaction>(ctx_.master);
        batchStart_ = ctx_.now();
    }
    const std::string ymd = stamp("%Y%m%d"), hms = stamp("%H%M%S");
    const std::string mc = db::quoteIdentifier(extraction::kCustomerMailHistTable);
    const bool exists = ctx_.master
                            .scalar("SELECT 1 FROM " + mc + " WHERE MCEmlBan = ? AND MCKaiBan = ?",
                                    {mailNo, customer.M1KaiBan})
                            .has_value();
    if (exists)
        ctx_.master.execute("UPDATE " + mc +
                                " SET MCPrnYMD = ?, MCPrnHMS = ? WHERE MCEmlBan = ? AND MCKaiBan = ?",
                            {ymd, hms, mailNo, customer.M1KaiBan});
    else
        ctx_.master.execute("INSERT INTO " + mc +
                                " (MCEmlBan, MCKaiBan, MCPrnYMD, MCPrnHMS) VALUES (?, ?, ?, ?)",
                            {mailNo, customer.M1KaiBan, ymd, hms});
    const std::int64_t added = exists ? 0 : 1;
    ctx_.master.execute(
        "UPDATE " + db::quoteIdentifier(extraction::kCustomerMasterTable) +
            " SET M1SakSfb = ?, M1SakEka = CASE WHEN ? = 1 THEN MIN(COALESCE(M1SakEka, 0) + 1, 32767)"
            " ELSE M1SakEka END WHERE M1KaiBan = ?",
        {ymd, added, customer.M1KaiBan});
    if (added) {
        ++state_.firstTime;
        ctx_.master.execute(
            "UPDATE " + db::quoteIdentifier(extraction::kMailMasterTable) +
                " SET M6PrnYMD = ?, M6PrnHMS = ?, M6PrnKaz = MIN(COALESCE(M6PrnKaz, 0) + 1, 2147483647)"
                " WHERE M6EmlBan = ?",
            {ymd, hms, mailNo});
    }
    ++batchCount_;
    commit(false);
}

std::string SendEngine::sendToExtract(const Mail& mail, const SendJob& job) {
    const std::filesystem::path keyFile = ctx_.eldtDir + "EM" + mail.number + ".DAT";
    const extraction::WorkKeyTable tables{std::string(kSendWorkTableBase)};
    const std::int64_t count = tables.build(ctx_.work, keyFile);
    if (ctx_.progress)
        ctx_.progress(2, 0, static_cast<long>(count));
    auto rows = ctx_.work.prepare("SELECT * FROM " + db::quoteIdentifier(tables.resultTable()) +
                                  " ORDER BY M1KaiBan");
    const extraction::CustMstLoader loader(rows);
    auto history = ctx_.master.prepare(historySelectSql());
    std::string result;
    long position = 0;
    extraction::CustMstRec customer;
    while (rows.step()) {
        ++position;
        if (ctx_.progress)
            ctx_.progress(2, position, static_cast<long>(count));
        if (ctx_.idle)
            ctx_.idle();
        loader.load(rows, customer);
        result = checkTarget(mail.number, position, job);
        if (result == "OK" && job.mode != "1" && job.mode != "4") {
            history.reset();
            history.bind(1, mail.number).bind(2, customer.M1KaiBan);
            if (history.step() && !trimmed(history.text(0)).empty())
                result = "NG";
        }
        if (result == "OV")
            break;
        if (result == "NG")
            continue;
        result = sendOne(mail, customer);
        if (result == "OK") {
            recordHistory(mail.number, customer);
            continue;
        }
        if (state_.connectionFlag == "NG" || state_.otherFlag == "NG")
            break;
    }
    commit(true);
    return result.empty() ? "OK" : result;
}

bool SendEngine::startRun(const std::string& firstNo, const std::string& lastNo, std::vector<Mail>& mails,
                          bool& bodyProblem, RunOutcome& outcome) {
    if (!readMails(firstNo, lastNo, mails, bodyProblem)) {
        outcome.end = RunEnd::NoMail;
        outcome.summary = {"条件にあてはまるデータはありませんでした", "NG"};
        return false;
    }
    log_ = std::make_unique<MailSendLog>(ctx_.elogDir, ctx_.now);
    std::string error;
    if (!log_->open(&error)) {
        outcome.end = RunEnd::LogFailed;
        outcome.logError = error + " \rログファイルが作成できません\rメニューからやり直してください";
        return false;
    }
    return true;
}

void SendEngine::endRun(bool bodyProblem) {
    if (bodyProblem && state_.connectionFlag == "OK" && state_.otherFlag == "OK")
        state_.bodyFlag = "NG";
    session_.reset();
    log_->closeMerge();
}

RunOutcome SendEngine::run(const SendJob& job, const SmtpSenderRec& sender, const LogHeaderTexts& header) {
    state_ = {};
    sender_ = sender;
    session_.reset();
    RunOutcome outcome;
    if (ctx_.progress)
        ctx_.progress(1, 0, 0);
    std::vector<Mail> mails;
    bool bodyProblem = false;
    if (!startRun(job.firstNo, job.lastNo, mails, bodyProblem, outcome))
        return outcome;
    std::string error;
    if (!log_->writeHeader(header.mail, header.condition, header.sender, &error) && ctx_.notify &&
        ctx_.callerCode == "TMVL020")
        ctx_.notify(error + " \rログファイルが書き込めません");
    try {
        for (const auto& mail : mails)
            if (sendToExtract(mail, job) != "OK")
                break;
    } catch (...) {
        try {
            commit(true); // what went out stays recorded
        } catch (...) {
        }
        session_.reset();
        log_->closeMerge();
        throw;
    }
    endRun(bodyProblem);
    outcome.summary = sendSummary(state_);
    return outcome;
}

RunOutcome SendEngine::runTest(const std::string& firstNo, const std::string& lastNo,
                               const SmtpSenderRec& sender, const std::string& target,
                               const std::string& address, const LogHeaderTexts& header) {
    state_ = {};
    state_.testFlag = "1";
    state_.testTarget = target;
    state_.testAddress = address;
    sender_ = sender;
    session_.reset();
    RunOutcome outcome;
    std::vector<Mail> mails;
    bool bodyProblem = false;
    if (!startRun(firstNo, lastNo, mails, bodyProblem, outcome))
        return outcome;
    std::string error;
    log_->writeHeader(header.mail, "テスト送信", header.sender, &error);
    const extraction::CustMstRec none{};
    for (const auto& mail : mails)
        if (sendOne(mail, none) != "OK")
            break;
    endRun(bodyProblem);
    outcome.summary = testSummary(state_);
    return outcome;
}

} // namespace tmv::mail
