/*
 * Moves mails from the mailbox into a spool file, from there into the database, and only then
 * deletes them on the server. Mail UIDs tie the steps together: those of a pending spool decide
 * what need not be retrieved again, those of the finished spool decide what may be deleted.
 * Failures up to the database step leave through one lambda that records the stage and closes the
 * session, while a bounded line buffer can hold the trace for a screen.
 */
#include "websend/BounceFetch.h"
#include "platform/records/FileOps.h"

#include "platform/db/Database.h"
#include "platform/records/Permissions.h"
#include "websend/BounceApply.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <set>

#include <fcntl.h>
#include <unistd.h>

namespace tmv::websend {
namespace fs = std::filesystem;

std::string traceLine(const std::string& text) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm);
    return std::string(stamp) + "  " + text;
}

// A capacity of 0 becomes 1, because add() would otherwise pop from an empty deque.
FetchTrace::FetchTrace(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

// Each dropped line moves first_ up by one, so sequence numbers stay valid: with capacity 3, five
// lines leave first() at 2 and total() at 5.
void FetchTrace::add(std::string line) {
    if (lines_.size() == capacity_) {
        lines_.pop_front();
        ++first_;
    }
    lines_.push_back(std::move(line));
}

void FetchTrace::clear() {
    lines_.clear();
    first_ = 0;
}

// Once lines were dropped the notice takes index 0, so an index into this result is not a sequence
// number.
std::vector<std::string> FetchTrace::lines() const {
    std::vector<std::string> out;
    out.reserve(lines_.size() + 1);
    if (first_ > 0)
        out.push_back("（古い " + std::to_string(first_) + " 行は省略しました）");
    out.insert(out.end(), lines_.begin(), lines_.end());
    return out;
}

FetchOutcome runBounceFetch(pop3::Session& session, const fs::path& localDir, db::Database& work,
                            const std::string& today, const FetchEvents& events) {
    FetchOutcome out;
    auto trace = [&](const std::string& text) {
        if (events.trace)
            events.trace(traceLine(text));
    };
    auto fail = [&](FetchOutcome::Stage stage, std::string error) {
        out.ok = false;
        out.failedAt = stage;
        out.error = std::move(error);
        trace("エラー: " + out.error);
        session.close(); // QUIT without any DELE: the mailbox keeps every mail
        return std::move(out);
    };
    session.setIdleHook(events.idle ? events.idle : std::function<bool()>{});
    // Every command and every arrival of this run into the trace; the hook
    // goes with the run (it refers to this frame).
    struct TraceHook {
        pop3::Session& session;
        ~TraceHook() { session.setTraceHook({}); }
    } traceHook{session};
    if (events.trace)
        session.setTraceHook(trace);

    const fs::path spool = localDir / std::string(kSpoolName);
    const fs::path marker = localDir / std::string(kPendingName);
    removeStaleSpoolTemps(spool); // left by a fetch killed while it retrieved
    // Both files are needed: a spool without its marker is not carried over, and a marker without
    // a spool has nothing to carry.
    const bool pending = fs::exists(marker) && fs::exists(spool);
    const std::set<std::string> pendingUids = pending ? spoolUids(spool) : std::set<std::string>{};
    if (pending)
        trace("前回反映できなかったデータを引き継ぎます");

    trace("接続");
    std::vector<pop3::MailEntry> mails;
    if (const auto r = session.list(mails); !r.ok())
        return fail(FetchOutcome::Stage::Connect, r.text);
    out.listed = static_cast<std::int64_t>(mails.size());
    trace("受信メール数：" + std::to_string(mails.size()));
    if (events.connected)
        events.connected();
    if (events.progress)
        events.progress(0);

    // 2. the new spool: the pending mails, then the mails not yet in it
    {
        SpoolWriter writer(spool);
        if (pending && !writer.copyFrom(spool))
            return fail(FetchOutcome::Stage::Spool, "前回のデータを読めませんでした: " + spool.string());
        std::int64_t done = 0;
        for (const auto& mail : mails) {
            ++done;
            // A mail without a UID cannot be recognised as already spooled, so it is retrieved
            // again.
            if (!mail.uid.empty() && pendingUids.count(mail.uid)) {
                trace("メール " + std::to_string(mail.number) + " は取得済み");
                continue;
            }
            trace("メール受信要求 " + std::to_string(mail.number));
            writer.beginMail(mail.size, mail.uid);
            const auto r = session.retrieve(mail.number, [&writer](std::string_view piece) {
                return writer.piece(piece);
            });
            // Asked before the session's result, so that a piece that could not be written is
            // reported as a Spool failure and not as a Retrieve one.
            if (!writer.ok())
                return fail(FetchOutcome::Stage::Spool, "受信したメールを保存できませんでした: " + spool.string());
            if (!r.ok())
                return fail(FetchOutcome::Stage::Retrieve, r.text);
            writer.endMail();
            ++out.fetched;
            // Rounded to the nearest percent: of 3 mails, the first gives (100 + 1) / 3 = 33 and
            // the second 67. Inside the loop listed is at least 1.
            if (events.progress)
                events.progress(static_cast<int>((done * 100 + out.listed / 2) / out.listed));
        }
        if (!writer.commit())
            return fail(FetchOutcome::Stage::Spool, "受信したメールを保存できませんでした: " + spool.string());
        // The marker follows the commit, so it never vouches for an incomplete new spool. A run
        // ended between the two finds no marker next time and retrieves the mails again, as none
        // was deleted. A pending run still has its marker.
        if (!pending) {
            const int m = records::openOrCreate(marker, O_WRONLY);
            if (m < 0)
                return fail(FetchOutcome::Stage::Spool, "受信の記録を作れませんでした: " + marker.string());
            ::close(m);
        }
    }
    trace("全メール受信終了");

    // 3. parse and apply in one transaction
    const auto applyStart = std::chrono::steady_clock::now();
    if (!parseSpool(spool, out.findings))
        return fail(FetchOutcome::Stage::Spool, "受信したデータを読めませんでした: " + spool.string());
    out.spooled = out.findings.mails;
    const ApplyOutcome applied = applyFindings(work, out.findings, today);
    if (!applied.ok) {
        // The caller must not take findings for applied when the transaction failed.
        out.findings = BounceFindings{};
        return fail(FetchOutcome::Stage::Apply, applied.error);
    }
    out.applySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - applyStart).count();
    records::removeFile(marker);
    out.ok = true;
    trace("データ反映終了");
    if (events.applied)
        events.applied(out.findings);

    // 4. only now empty the mailbox: every listed mail that the spool holds
    if (events.deleting)
        events.deleting();
    const std::set<std::string> applied_uids = spoolUids(spool);
    trace("メール削除");
    for (const auto& mail : mails) {
        // Mails without a UID pass this test: the loop above skipped none of them, so each is in
        // the spool.
        if (!mail.uid.empty() && !applied_uids.count(mail.uid))
            continue; // arrived after the listing of the spooled copy: not ours to delete
        const auto r = session.remove(mail.number);
        // ok stays true and failedAt stays None, because the data is already stored; deleteFailed
        // alone tells the caller that error is about the deletion.
        if (!r.ok()) {
            out.deleteFailed = true;
            out.deleted = 0;
            out.error = "サーバーのメールを削除できませんでした。次回の取得でもう一度読み込まれます。\n" + r.text;
            trace("エラー: " + out.error);
            session.close();
            return out;
        }
        ++out.deleted;
    }
    session.close(); // QUIT: the deletions take effect
    trace("終了");
    return out;
}

} // namespace tmv::websend
