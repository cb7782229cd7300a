/*
 * Carries a send run from the hand-over record to the closing summary. run and runTest both reset
 * state_, build a SendLoop, let startRun read the mails and open the log, send, and leave the
 * ending to endRun. A real run goes through sendToExtract, which steps through the customers of
 * one mail and asks checkTarget about each; a test calls sendOne directly, at most once per mail.
 * sendOne turns each delivery into counters and flags in state_, from which the summaries are
 * worded. loop_ and log_ are set up at the start of a run, so the helpers using them cannot be
 * called before it.
 */
#include "mail/send/SendEngine.h"

#include "mail/send/SendFailureText.h"

#include "extraction/KeyFile.h"
#include "extraction/MasterSchema.h"
#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"

#include <algorithm>

namespace tmv::mail {
namespace {

// The first 32 characters.
std::string cut32(const std::string& text) {
    // pos counts bytes while n counts characters, so no character is split: 40 kana of 3 bytes
    // each are cut at byte 96. The step is at least 1 so that the loop moves on even for a length
    // of 0, and the final min covers a last character whose length points past the end of the
    // text.
    std::size_t pos = 0;
    for (int n = 0; n < 32 && pos < text.size(); ++n)
        pos += std::max<std::size_t>(1, codec::utf8CharLength(text, pos));
    return text.substr(0, std::min(pos, text.size()));
}

// What the clerk is told when the server could not be used. A failed
// encryption says so in words first; the session's text and the library's
// code follow as the detail.
std::string connectionNotice(const smtp::SendResult& failure) {
    const std::string code = std::to_string(failure.code);
    switch (failure.failure) {
    case smtp::Failure::Tls:
        return "SMTPサーバーの証明書を確認できなかったため、暗号化接続(TLS)ができませんでした。\n"
               "店番情報のSMTPサーバー名とポート番号を確認してください。\n詳細: " +
               failure.text + "（コード " + code + "）";
    case smtp::Failure::TlsRequired:
    case smtp::Failure::NoTlsForLogin:
        return "SMTPサーバーとの暗号化接続(TLS)ができませんでした。\n"
               "店番情報のSMTPサーバー名・ポート番号・認証方式を確認してください。\n詳細: " +
               failure.text + "（コード " + code + "）";
    case smtp::Failure::Broken:
        // The server took the connection and then broke it: the settings
        // are not in question.
        return "送信の途中でSMTPサーバーとの接続が切れました。\n"
               "送信できなかったお客様は、しばらくしてからもう一度送信すると送られます。\n詳細: " +
               failure.text + "（コード " + code + "）";
    default:
        return "接続できませんでした。店番情報の設定を確認してください。\r" + code + "\n" + failure.text;
    }
}

} // namespace

// ---- sender, addresses, placeholders ------------------------------------------------

SmtpSenderRec senderFromShop(const settings::ShopMstRec& shop) {
    // The four texts are limited by cut32, while auth keeps just the first character; an empty
    // M3SMTP2008 gives an empty auth, since substr(0, 1) accepts an empty string.
    SmtpSenderRec rec;
    rec.from = cut32(shop.M3EmaAdr);
    rec.server = cut32(shop.M3EmaSMP);
    rec.account = cut32(shop.M3EmaPOP);
    rec.password = cut32(shop.M3EmaPsw);
    rec.port = settings::smtpPort(shop);
    rec.auth = shop.M3SMTP2008.substr(0, 1);
    return rec;
}

// ---- job and summaries ------------------------------------------------------------------

SendJob SendJob::fromHandOver(const foundation::HandOverRec& record) {
    // firstNo and lastNo stay text because readMails binds them as they stand. n matters only in
    // mode 3, from and to only in mode 4 (see checkTarget).
    SendJob job;
    job.firstNo = record.slot[4];
    job.lastNo = record.slot[5];
    job.mode = record.slot[11];
    job.n = foundation::SP_ToLongSafe(record.slot[12]);
    job.from = foundation::SP_ToLongSafe(record.slot[13]);
    job.to = foundation::SP_ToLongSafe(record.slot[14]);
    return job;
}

namespace {

// The server answered and refused (a 4xx or 5xx to MAIL, RCPT or the end of
// the data): the line itself was sound, so the run is not told as a
// connection error.
bool refusedByServer(const smtp::SendResult& r) {
    using smtp::Failure;
    // Both halves are needed: Recipient with reply 550 is a refusal, but Data with a reply code of
    // 0 means that no answer came, and it is told as a connection error.
    return (r.failure == Failure::Sender || r.failure == Failure::Recipient || r.failure == Failure::Data) &&
           r.replyCode >= 400 && r.replyCode < 600;
}

} // namespace

// The first check that applies decides the text: a bad body, then a stopped run, then a run that
// found nobody, then the counts. Address and domain errors alone leave the result word at "OK".
RunSummary sendSummary(const MailSendRunState& s) {
    const auto n = [](std::int32_t v) { return std::to_string(v); };
    if (s.bodyFlag == "NG")
        return {"メール本文かタイトルにエラーがあります" + (s.bodyReason.empty() ? "" : "\r" + s.bodyReason), "NG"};
    if (s.connectionFlag == "NG" || s.otherFlag == "NG") {
        // sendOne stores lastFailure whenever it sets one of the two flags to "NG", so it belongs
        // to the failure that stopped this run.
        if (refusedByServer(s.lastFailure)) {
            if (s.sent > 0)
                return {n(s.sent) + "件　送信したのちメールサーバーに断られて送信出来なくなりました", "NG"};
            return {"メールサーバーに断られてメール送信出来ませんでした", "NG"};
        }
        if (s.sent > 0)
            return {n(s.sent) + "件　送信したのち接続エラーで送信出来なくなりました", "NG"};
        return {"接続エラーでメール送信出来ませんでした", "NG"};
    }
    const bool ae = s.addressErrors > 0, de = s.domainErrors > 0;
    // Also reached when there were customers but checkTarget or the send history skipped every one
    // of them, since skipping raises no counter.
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
        return {"メール本文かタイトルにエラーがあります" + (s.bodyReason.empty() ? "" : "\r" + s.bodyReason), "NG"};
    if (s.connectionFlag == "NG" || s.otherFlag == "NG")
        return {refusedByServer(s.lastFailure) ? "メールサーバーに断られてメール送信出来ませんでした"
                                               : "接続エラーでメール送信出来ませんでした",
                "NG"};
    if (s.sent == 1 && s.addressErrors == 0)
        return {"テスト送信しました。受信してご確認ください", "OK"};
    // Names the address to check: the typed one for target "2", otherwise the shop's own, matching
    // the recipient sendOne chose.
    if (s.testTarget == "2")
        return {"テスト送信での宛先メールアドレスをご確認ください", "NG"};
    return {"店情報のアドレスをご確認ください", "NG"};
}

// ---- the engine ---------------------------------------------------------------------------

SendEngine::SendEngine(EngineContext context) : ctx_(std::move(context)) {
    // From here on ctx_.now can be called without a test; notify, progress and idle may stay empty
    // and are tested before each call.
    if (!ctx_.now)
        ctx_.now = [] { return std::time(nullptr); };
}

SendEngine::~SendEngine() = default;

// False means only that the range holds no mail row. A bad subject or body still gives true, with
// the reason in bodyProblem: of mails 5, 6 and 7 with a bad 6, only 5 ends up in `mails`. If the
// first one is bad, `mails` is empty and the callers' loops send nothing.
bool SendEngine::readMails(const std::string& firstNo, const std::string& lastNo, std::vector<Mail>& mails,
                           std::string& bodyProblem) {
    mails.clear();
    bodyProblem.clear();
    auto rows = ctx_.work.prepare("SELECT M6EmlBan, M6KihMem, M6HbnFnm FROM " +
                                  db::quoteIdentifier(extraction::kMailMasterTable) +
                                  " WHERE M6EmlBan BETWEEN ? AND ? ORDER BY M6EmlBan");
    rows.bind(1, firstNo).bind(2, lastNo);
    // All rows are collected before the first check, because found.size() decides whether the
    // reason has to name the mail.
    std::vector<std::pair<Mail, std::string>> found;
    while (rows.step())
        found.push_back({Mail{rows.text(0), foundation::SP_TrimBlanks(rows.text(1)), {}},
                         foundation::SP_TrimBlanks(rows.text(2))});
    if (found.empty())
        return false;
    for (auto& [mail, path] : found) {
        bodyProblem = checkMailText(mail.subject, path, ctx_.elhbDir, mail.lines);
        if (!bodyProblem.empty()) {
            if (found.size() > 1)
                bodyProblem = "メール番号 " + mail.number + ": " + bodyProblem;
            break; // this mail and those after it are not sent
        }
        mails.push_back(std::move(mail));
    }
    return true;
}

// "OK" means the server accepted the message. "NG" alone does not say whether to go on: a bad
// address or a refusal only raises a counter, while a failure of the connection or of another kind
// also sets a flag to "NG", which sendToExtract looks at.
std::string SendEngine::sendOne(const Mail& mail, const extraction::CustMstRec& customer) {
    const bool test = state_.testFlag == "1";
    Outgoing out;
    out.subject = SP_ReplacePlaceholders(state_.testFlag, mail.subject, customer);
    // Placeholders are filled in line by line, and every line, the last one included, ends with
    // CRLF, the line end that mail requires.
    for (const auto& line : mail.lines) {
        out.body += SP_ReplacePlaceholders(state_.testFlag, line, customer);
        out.body += "\r\n";
    }
    const std::string from = foundation::SP_TrimBlanks(loop_->sender().from);
    if (test)
        out.to = state_.testTarget == "2" ? foundation::SP_TrimBlanks(state_.testAddress) : from;
    else
        out.to = foundation::SP_TrimBlanks(customer.M1EmaAdr);
    // A test is sent with an empty customer record, so only a real message carries the mail,
    // member and shop numbers.
    if (!test) {
        out.mailNo = mail.number;
        out.member = customer.M1KaiBan;
        out.shop = customer.M1MisBan;
    }
    out.queueBad = !test;
    smtp::SendResult failure;
    // With failureAtEnd set, the failure is kept for endRun's failureWords, so that the user is
    // not told twice.
    const bool tell = ctx_.notify && ctx_.callerCode == "TMVL020" && !ctx_.failureAtEnd;
    switch (loop_->deliver(out, log_.get(), failure)) {
    case Delivery::Sent:
        ++state_.sent;
        state_.connectionFlag = "OK";
        state_.otherFlag = "OK";
        return "OK";
    case Delivery::BadAddress:
        ++state_.addressErrors;
        return "NG";
    case Delivery::Refused:
        ++state_.domainErrors;
        return "NG";
    case Delivery::ConnectionFailed:
        // After a stop exactly one of the two flags is "NG". lastFailure has to be stored with it,
        // since both the summary and the failure words are made from it.
        state_.connectionFlag = "NG";
        state_.otherFlag = "OK";
        state_.lastFailure = failure;
        if (tell)
            ctx_.notify(connectionNotice(failure));
        return "NG";
    case Delivery::Deferred:
    case Delivery::OtherFailed:
        state_.otherFlag = "NG";
        state_.connectionFlag = "OK";
        state_.lastFailure = failure;
        if (tell)
            ctx_.notify(failure.code ? failure.text + " " + std::to_string(failure.code) : failure.text);
        return "NG";
    }
    return "NG";
}

// "OK" sends to the customer, "NG" skips this one, "OV" ends the list. In mode 4 with from 101 and
// to 200, positions 1 to 100 give "NG", 101 to 200 "OK" and 201 "OV".
std::string SendEngine::checkTarget(const std::string& mailNo, long position, const SendJob& job) {
    if (job.mode == "1")
        return "OK";
    // state_.sent runs on across the mails of a run, so n limits the whole range of mails
    // together, not each mail.
    if (job.mode == "3" && state_.sent >= job.n)
        return "OV";
    if (job.mode == "4") {
        if (position < job.from)
            return "NG";
        if (position > job.to)
            return "OV";
        return "OK";
    }
    (void)mailNo;
    return "OK"; // the history test is the caller's (it needs the customer)
}

std::string SendEngine::sendToExtract(const Mail& mail, const SendJob& job) {
    // The name is built by joining strings, so eldtDir must end with "/"; mail 12 reads EM12.DAT.
    const std::filesystem::path keyFile = ctx_.eldtDir + "EM" + mail.number + ".DAT";
    const extraction::WorkKeyTable tables{std::string(kSendWorkTableBase)};
    const std::int64_t count = tables.build(ctx_.work, keyFile);
    if (ctx_.progress)
        ctx_.progress(2, 0, static_cast<long>(count));
    auto rows = ctx_.work.prepare("SELECT * FROM " + db::quoteIdentifier(tables.resultTable()) +
                                  " ORDER BY M1KaiBan");
    const extraction::CustMstLoader loader(rows);
    std::string result;
    long position = 0;
    extraction::CustMstRec customer;
    while (rows.step()) {
        // Counted before any test, so skipped customers use up positions too: the range of mode 4
        // means places in M1KaiBan order, not messages sent.
        ++position;
        if (ctx_.progress)
            ctx_.progress(2, position, static_cast<long>(count));
        if (ctx_.idle)
            ctx_.idle();
        loader.load(rows, customer);
        result = checkTarget(mail.number, position, job);
        // The history is asked only for customers who passed checkTarget. Modes 1 and 4 leave it
        // out and so send again to customers who already had the mail.
        if (result == "OK" && job.mode != "1" && job.mode != "4" &&
            loop_->alreadySent(mail.number, customer.M1KaiBan))
            result = "NG";
        if (result == "OV")
            break;
        if (result == "NG")
            continue;
        result = sendOne(mail, customer);
        if (result == "OK")
            continue;
        // A bad address or a refusal concerns one customer, and the loop goes on. A flag at "NG"
        // ends this mail, and as the result is then not "OK", run starts no further mail.
        if (state_.connectionFlag == "NG" || state_.otherFlag == "NG")
            break;
    }
    // Reached after a break as well, so what this mail sent is folded before the next mail begins.
    loop_->fold(true);
    return result.empty() ? "OK" : result;
}

// The order matters: the claims need the mail numbers, and the log is opened only after every
// claim has succeeded, so a refused run opens none. A body problem does not make this false;
// endRun deals with it.
bool SendEngine::startRun(const std::string& firstNo, const std::string& lastNo, bool claim,
                          std::vector<Mail>& mails, std::string& bodyProblem, RunOutcome& outcome) {
    if (!readMails(firstNo, lastNo, mails, bodyProblem)) {
        outcome.end = RunEnd::NoMail;
        outcome.summary = {"条件にあてはまるデータはありませんでした", "NG"};
        return false;
    }
    if (claim) {
        for (const auto& mail : mails) {
            std::string refusal;
            // When a later mail is refused, the earlier ones are already claimed. The caller must
            // therefore drop loop_ on false, which gives them up.
            if (!loop_->claim(mail.number, refusal)) {
                outcome.end = RunEnd::Refused;
                outcome.summary = {refusal, "NG"};
                return false;
            }
        }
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

void SendEngine::endRun(const std::string& bodyProblem, RunOutcome& outcome) {
    // Both summaries test bodyFlag first, so it is set only when nothing else stopped the run;
    // otherwise the body text would hide the server's failure.
    if (!bodyProblem.empty() && state_.connectionFlag == "OK" && state_.otherFlag == "OK") {
        state_.bodyFlag = "NG";
        state_.bodyReason = bodyProblem;
    }
    // The fold comes before firstTimeFolded is read, so that the first sends of the last messages
    // are counted too.
    loop_->fold(true);
    const bool failed = state_.connectionFlag == "NG" || state_.otherFlag == "NG";
    loop_->closeConnection(failed);
    state_.firstTime = loop_->firstTimeFolded();
    outcome.summary = state_.testFlag == "1" ? testSummary(state_) : sendSummary(state_);
    if (failed) {
        // The log says what the screen's box says.
        outcome.failureWords = sendFailureWords(state_.lastFailure);
        log_->writeNote("結　　　果", outcome.summary.message + "\n\n" + outcome.failureWords);
    }
    log_->closeMerge();
    // Added after the note was written, so a fold error appears in the summary but not in the
    // log's note.
    if (!loop_->lastFoldError().empty())
        outcome.summary.message += "\r\r" + loop_->lastFoldError();
    loop_.reset(); // the mails are free for other senders again
}

RunOutcome SendEngine::run(const SendJob& job, const SmtpSenderRec& sender, const LogHeaderTexts& header) {
    // state() keeps the figures of the previous run up to this point; without the reset, its
    // counters and flags would run on into the new summary.
    state_ = {};
    loop_ = std::make_unique<SendLoop>(
        LoopContext{ctx_.master, ctx_.localDir, ctx_.eldtDir, ctx_.callerCode, ctx_.extras, ctx_.idle, ctx_.now,
                    ctx_.elogDir},
        sender);
    RunOutcome outcome;
    if (ctx_.progress)
        ctx_.progress(1, 0, 0);
    std::vector<Mail> mails;
    std::string bodyProblem;
    if (!startRun(job.firstNo, job.lastNo, true, mails, bodyProblem, outcome)) {
        loop_.reset();
        return outcome;
    }
    std::string error;
    // A header that cannot be written is told to the user of TMVL020, but the run goes on.
    if (!log_->writeHeader(header.mail, header.condition, header.sender, &error) && ctx_.notify &&
        ctx_.callerCode == "TMVL020")
        ctx_.notify(error + " \rログファイルが書き込めません");
    try {
        for (const auto& mail : mails)
            if (sendToExtract(mail, job) != "OK")
                break;
    } catch (...) {
        // What went out is in the journal; it is folded now or at the next start.
        loop_->closeConnection(true);
        log_->closeMerge();
        try {
            loop_.reset();
        } catch (...) {
        }
        // Passes on the exception that stopped the sending; one caught from the reset above has
        // already been dealt with and does not take its place.
        throw;
    }
    endRun(bodyProblem, outcome);
    return outcome;
}

RunOutcome SendEngine::runTest(const std::string& firstNo, const std::string& lastNo,
                               const SmtpSenderRec& sender, const std::string& target,
                               const std::string& address, const LogHeaderTexts& header) {
    state_ = {};
    // Has to be set before the first sendOne: the flag chooses the recipient, keeps customer
    // numbers off the message and makes endRun use testSummary.
    state_.testFlag = "1";
    state_.testTarget = target;
    state_.testAddress = address;
    loop_ = std::make_unique<SendLoop>(
        LoopContext{ctx_.master, ctx_.localDir, ctx_.eldtDir, ctx_.callerCode, ctx_.extras, ctx_.idle, ctx_.now,
                    ctx_.elogDir},
        sender);
    RunOutcome outcome;
    std::vector<Mail> mails;
    std::string bodyProblem;
    // Passing false for `claim` means that a test takes no send lock on its mails.
    if (!startRun(firstNo, lastNo, false, mails, bodyProblem, outcome)) {
        loop_.reset();
        return outcome;
    }
    std::string error;
    log_->writeHeader(header.mail, "テスト送信", header.sender, &error);
    const extraction::CustMstRec none{};
    for (const auto& mail : mails)
        if (sendOne(mail, none) != "OK")
            break;
    endRun(bodyProblem, outcome);
    return outcome;
}

} // namespace tmv::mail
