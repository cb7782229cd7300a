/*
 * Takes a mail from "send it to this customer" to a lasting record of the result. A mail number
 * must be claimed before deliver() accepts it, because the claim holds the lock and the journal
 * that deliver() writes to. An accepted message goes into the journal, then into the log, and
 * counts in unfolded_ until fold() moves the journals into the master. alreadySent() therefore
 * looks in both the journal and the master. The SMTP session is made at the first send and kept
 * until a failure, a new sender or closeConnection() ends it.
 */
#include "mail/send/SendLoop.h"

#include "customers/MailCheck.h"
#include "extraction/MasterSchema.h"
#include "foundation/Clock.h"
#include "foundation/TextUtil.h"
#include "platform/mail/Message.h"

namespace tmv::mail {
namespace {

// Either limit makes a fold due. With the first unfolded message accepted at 12:00:00, the next
// one accepted at 12:00:01 folds both; within the same second only the 200th does. No timer runs
// here: the limits are looked at when fold() is called.
constexpr std::size_t kFoldMessages = 200;
constexpr std::time_t kFoldSeconds = 1;

} // namespace

// ---- sender, addresses, placeholders ------------------------------------------------

smtp::ServerSettings serverSettings(const SmtpSenderRec& sender, const SmtpExtras& extras) {
    smtp::ServerSettings s;
    s.server = foundation::SP_TrimBlanks(sender.server);
    s.port = sender.port;
    // Any stored value but "1" and "2", the empty text included, means no login.
    s.auth = sender.auth == "1"   ? smtp::AuthKind::Login
             : sender.auth == "2" ? smtp::AuthKind::LoginTls
                                  : smtp::AuthKind::None;
    s.account = foundation::SP_TrimBlanks(sender.account);
    s.password = foundation::SP_TrimBlanks(sender.password);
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
    return smtp::wireSafeAddress(foundation::SP_TrimBlanks(address)) ? "OK" : "NG";
}

// Works on UTF-8 bytes. The pair C2 85 (U+0085) becomes one blank, while C2 A5 (the yen sign) is
// kept. CR LF becomes two blanks, so a customer's value cannot start a new line in the subject or
// the body.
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
    // The fields are changed in place through pointers; a field left out of this list would reach
    // the mail with its control characters.
    for (std::string* field :
         {&v.name, &v.familyName, &v.kana, &v.familyKana, &v.email, &v.memberNo, &v.cardNo})
        *field = placeholderSafe(*field);
    return v;
}

std::string SP_ReplacePlaceholders(std::string_view testFlag, std::string_view text,
                                   const extraction::CustMstRec& customer) {
    // Trimmed before the replacement, so blanks that a customer's value brings to either end stay.
    const std::string base = foundation::SP_TrimBlanks(text);
    if (testFlag == "1")
        return replacePlaceholders(base, samplePlaceholderValues());
    return replacePlaceholders(base, safeCustomerValues(customer));
}

// ---- the loop ---------------------------------------------------------------------------

SendLoop::SendLoop(LoopContext context, SmtpSenderRec sender) : ctx_(std::move(context)), sender_(std::move(sender)) {
    // The clock is called without a test further on, so an empty one is replaced here.
    if (!ctx_.now)
        ctx_.now = [] { return std::time(nullptr); };
}

SendLoop::~SendLoop() {
    // An exception leaving a destructor would end the program. Entries that cannot be folded now
    // wait in the journal for the next claim of that mail.
    try {
        fold(true);
    } catch (...) {
    }
}

void SendLoop::setSender(SmtpSenderRec sender) {
    sender_ = std::move(sender);
    // An open session keeps the settings it was made with; without the reset the next message
    // would still go through the old server and account.
    session_.reset();
}

void SendLoop::closeConnection(bool drop) {
    if (session_ && drop)
        session_->drop();
    session_.reset();
}

bool SendLoop::foldLeftover(SendJournal& journal, std::string& refusal) {
    // Customers an earlier run sent to but did not record: recorded now,
    // or this run would send to them again.
    const FoldResult folded = journal.fold(ctx_.master);
    if (!folded.ok) {
        refusal = "前回の送信の記録をデータベースに書き込めないため、送信できません。\r" + folded.error;
        return false;
    }
    firstTime_ += folded.firstTime;
    std::string logError;
    // The log is completed only after the master took the entries. Its result does not decide the
    // claim, since only a failed fold could make customers get the mail twice.
    completeSendLog(ctx_.logDir, journal.mailNo(), folded.unlogged, &logError);
    return true;
}

bool SendLoop::claim(const std::string& mailNo, std::string& refusal) {
    if (claims_.count(mailNo))
        return true;
    // The lock comes before any look at a journal, so no other sender is writing to it meanwhile.
    // The claim stays local until everything succeeded: each early return destroys it together
    // with its lock.
    Claim claim;
    claim.lock = MailSendLock::acquire(ctx_.lockDir, mailNo, ctx_.program, refusal);
    if (!claim.lock)
        return false;
    try {
        // With both folders the same, this would be the journal opened below, so it is skipped.
        if (!ctx_.localDir.empty() && ctx_.localDir != ctx_.lockDir) {
            SendJournal older(ctx_.localDir, mailNo);
            if (older.leftover() && !foldLeftover(older, refusal))
                return false;
        }
        claim.journal = std::make_unique<SendJournal>(ctx_.lockDir, mailNo);
    } catch (const std::exception& e) {
        refusal = e.what();
        return false;
    }
    // Whatever stands in the journal (a cut-short line too) is folded and
    // the file removed, so this run's lines start a clean file.
    if (claim.journal->leftover() && !foldLeftover(*claim.journal, refusal))
        return false;
    claims_.emplace(mailNo, std::move(claim));
    return true;
}

bool SendLoop::alreadySent(const std::string& mailNo, const std::string& member) {
    if (const auto it = claims_.find(mailNo); it != claims_.end() && it->second.journal->pending(member))
        return true;
    // Prepared once and reused for each customer. A history row whose date is NULL or only blanks,
    // half-width or full-width, trims to '' and counts as not sent.
    if (!sentTest_)
        sentTest_ = std::make_unique<db::Statement>(ctx_.master.prepare(
            "SELECT 1 FROM " + db::quoteIdentifier(extraction::kCustomerMailHistTable) +
            " WHERE MCEmlBan = ? AND MCKaiBan = ? AND TRIM(COALESCE(MCPrnYMD, ''), ' 　') <> ''"));
    sentTest_->reset();
    sentTest_->bind(1, mailNo).bind(2, member);
    const bool sent = sentTest_->step();
    sentTest_->reset(); // no read lock kept on the master between messages
    return sent;
}

Delivery SendLoop::deliver(const Outgoing& m, MailSendLog* log, smtp::SendResult& failure) {
    failure = {};
    // A null log skips the lines, and a log line that cannot be written does not change the result
    // of the delivery.
    auto logLine = [&](std::string_view kind) {
        std::string error;
        if (log)
            log->writeLine(kind, m.member, m.to, m.shop, m.queueBad, &error);
    };
    Claim* claim = nullptr;
    if (!m.mailNo.empty()) {
        const auto it = claims_.find(m.mailNo);
        if (it == claims_.end()) {
            // Never a message that could not be recorded.
            failure = {smtp::Outcome::OtherFailed, smtp::Failure::Other, 0, 0, "",
                       "メール番号 " + m.mailNo + " の送信の準備ができていません"};
            return Delivery::OtherFailed;
        }
        claim = &it->second;
    }
    if (SP_ChkSendAddress(m.to) != "OK") {
        logLine("AE");
        return Delivery::BadAddress;
    }
    const std::string from = foundation::SP_TrimBlanks(sender_.from);
    std::string error;
    // An empty text is the sign of failure here; it is caught before any connection is made.
    const std::string text = smtp::buildMessage({from, m.to, m.subject, m.body}, ctx_.now(), &error);
    if (text.empty()) {
        failure = {smtp::Outcome::OtherFailed, smtp::Failure::Other, 0, 0, "", error};
        logLine("NG");
        return Delivery::OtherFailed;
    }
    auto sendOnce = [&] {
        if (!session_) {
            session_ = std::make_unique<smtp::Session>(serverSettings(sender_, ctx_.extras));
            session_->setIdleHook(ctx_.idle);
        }
        return session_->send(from, m.to, text);
    };
    smtp::SendResult result = sendOnce();
    // Once the data has ended the server may have accepted the message although its answer was
    // lost, and a second try could deliver it twice. The second result stands, whatever it is.
    if (result.failure == smtp::Failure::Broken && !result.dataEnded) {
        // The connection broke before the message was complete (the server
        // restarted, or a connection idle between batches was dropped on
        // the way): the message surely did not go, so once more on a new
        // connection (the session dropped the broken one).
        result = sendOnce();
    }
    switch (result.outcome) {
    case smtp::Outcome::Sent:
        if (claim) {
            // Recorded before anything else may happen to this process.
            const std::time_t now = ctx_.now();
            // Date and time come from one clock reading, so a send at midnight cannot pair the old
            // date with the new time.
            JournalEntry entry{m.member, foundation::clockText(now, "%Y%m%d"), foundation::clockText(now, "%H%M%S"),
                               foundation::SP_TrimBlanks(m.shop), m.to};
            const bool journaled = claim->journal->append(entry);
            // The first message after a successful fold starts the second that fold(false)
            // measures.
            if (unfolded_++ == 0)
                firstUnfolded_ = now;
            logLine("OK");
            if (!journaled) {
                // No journal line: into the master at once instead.
                fold(true);
                return Delivery::Sent;
            }
            // Marked after the log line: the other way round, a stop between the two would leave
            // the message marked as logged without its line.
            claim->journal->markLogged(m.member);
        } else {
            logLine("OK");
        }
        // A fold that fails does not change the result, as the server has the message;
        // lastFoldError() tells of it.
        fold(false);
        return Delivery::Sent;
    case smtp::Outcome::RecipientRefused:
        // Only this recipient was refused, so the session stays open for the next one, unlike in
        // the failures below.
        logLine("DE");
        return Delivery::Refused;
    case smtp::Outcome::ConnectionFailed:
        failure = result;
        session_.reset(); // the next message connects afresh
        logLine("NG");
        return Delivery::ConnectionFailed;
    case smtp::Outcome::OtherFailed:
        failure = result;
        session_.reset();
        logLine("NG");
        return result.temporary() ? Delivery::Deferred : Delivery::OtherFailed;
    }
    return Delivery::OtherFailed;
}

bool SendLoop::fold(bool force) {
    if (unfolded_ == 0 && !force)
        return true;
    if (!force && unfolded_ < kFoldMessages && ctx_.now() - firstUnfolded_ < kFoldSeconds)
        return true;
    bool ok = true;
    // One mail's failure does not keep the others from being folded. When several fail, foldError_
    // holds the text of the last one.
    for (auto& [mailNo, claim] : claims_) {
        if (claim.journal->pendingCount() == 0)
            continue;
        const FoldResult folded = claim.journal->fold(ctx_.master);
        if (!folded.ok) {
            ok = false;
            foldError_ = "送信の記録をデータベースに書き込めませんでした（メール番号 " + mailNo +
                         "）。\r記録は保存してあり、次に送信するときに書き込みます。\r" + folded.error;
            continue;
        }
        firstTime_ += folded.firstTime;
    }
    // The count is cleared only when every journal went in; otherwise it stays above zero, so that
    // a later fold(false) does not return at its first test.
    if (ok) {
        foldError_.clear();
        unfolded_ = 0;
    } else {
        firstUnfolded_ = ctx_.now(); // tried again after a second
    }
    return ok;
}

} // namespace tmv::mail
