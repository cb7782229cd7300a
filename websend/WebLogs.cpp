/*
 * Writes the monthly web logs as blocks of lines and collects bad addresses on the way. A run
 * calls open(), then writes headers and entries, and ends with closeMerge() or close(). The
 * writers build their lines in memory and hand them over in a single append, numbering entries
 * from a counter that open() resets. While an entry's line is built, its address may also be
 * queued for the known-bad list, which closeMerge() later merges.
 */
#include "websend/WebLogs.h"

#include "foundation/AddrErr.h"
#include "foundation/TextUtil.h"

#include <cstdio>

namespace tmv::websend {
namespace {

std::string seqText(long sequence) {
    char buf[24];
    // Five digits are a minimum, not a limit: 7 gives "00007" and 123456 stays whole.
    std::snprintf(buf, sizeof buf, "%05ld", sequence);
    return buf;
}

// Safe, then trimmed of half-width and full-width blanks.
std::string trimmedSafe(std::string_view value) {
    // The order matters: a line break at the end of a value first becomes a blank and is then
    // trimmed away with the others.
    return foundation::plainTrim(logSafe(value));
}

} // namespace

std::string formatWebSendLine(long sequence, std::string_view time, std::string_view status,
                              std::string_view memberNo, std::string_view fourth, std::string_view address) {
    // The member number is made safe but not trimmed, so blanks that pad it stay in the line.
    return mail::formatMailLogLine(sequence, time, status, logSafe(memberNo), trimmedSafe(fourth),
                                   trimmedSafe(address));
}

std::string formatFetchLine(long sequence, std::string_view time, std::string_view address) {
    return seqText(sequence) + "," + std::string(time) + " ," + trimmedSafe(address);
}

std::string formatStopLine(long sequence, std::string_view time, std::string_view memberNo,
                           std::string_view shop, std::string_view address) {
    return seqText(sequence) + "," + std::string(time) + " ," + trimmedSafe(memberNo) + " ," +
           trimmedSafe(shop) + "," + trimmedSafe(address);
}

// An empty clock function is replaced by the system time, so now_ can be called without a check.
// Passing a clock fixes both the month chosen and the times written.
WebLog::WebLog(Kind kind, std::filesystem::path elogDir, std::function<std::time_t()> now)
    : kind_(kind), elogDir_(std::move(elogDir)),
      now_(now ? std::move(now) : [] { return std::time(nullptr); }) {}

bool WebLog::open(std::string* error) {
    // Reset before the file is opened, so the count starts anew even when opening fails.
    sequence_ = 0;
    const std::string_view prefix = kind_ == Kind::WebSend ? kWebSendLogPrefix
                                    : kind_ == Kind::Fetch ? kFetchLogPrefix
                                                           : kStopLogPrefix;
    // The clock's time at this moment picks the month. A run that passes midnight into a new month
    // goes on in the file opened here.
    if (!log_.open(elogDir_, prefix, now_(), error))
        return false;
    if (kind_ != Kind::StopNotice)
        foundation::SP_AddrErrLoad(elogDir_);
    return true;
}

std::vector<std::string> WebLog::header(std::string_view firstLineBody) const {
    // The time is put directly behind the given text, which is why callers end it with a colon.
    return {"", "※リンナＶ１：" + std::string(firstLineBody) + mail::logTimeText(now_())};
}

bool WebLog::writeHeaderWeb(std::string_view mailText, std::string_view conditionText,
                            std::string_view senderText, std::string* error) {
    auto lines = header("Webで送信:ログ：");
    lines.push_back("　メール番号：" + logSafe(mailText));
    lines.push_back("　条　　　件：" + logSafe(conditionText));
    lines.push_back("　差　出　人：" + logSafe(senderText));
    return log_.append(lines, error);
}

bool WebLog::writeHeaderTitled(std::string_view title, std::string* error) {
    return log_.append(header(logSafe(title) + "："), error);
}

bool WebLog::writeHeaderStp(std::string* error) {
    return log_.append(header("Webで送信:配信停止通知ログ："), error);
}

namespace {

// A fetch line; a known-bad address ("AE") is queued for the known-bad list.
std::string fetchLine(const FetchLogEntry& e, long number, const std::string& time) {
    std::string line = formatFetchLine(number, time, e.address);
    // Fetch entries carry no member number or shop, hence the two empty values.
    if (e.status == "AE")
        foundation::SP_AddrErrQueue("AE", "", "", trimmedSafe(e.address));
    return line;
}

} // namespace

// Numbers run on from the last call: with the counter at 5, three entries get 6, 7 and 8. The time
// is taken once, so the lines of one call share it. With no entries it answers true and leaves the
// file alone.
template <class Entry, class Line>
bool WebLog::appendEach(const std::vector<Entry>& entries, std::string* error, Line line) {
    if (entries.empty())
        return true;
    std::vector<std::string> lines;
    lines.reserve(entries.size());
    const std::string time = mail::logTimeText(now_());
    for (const auto& e : entries)
        lines.push_back(line(e, ++sequence_, time));
    return log_.append(lines, error);
}

bool WebLog::writeEntries(const std::vector<WebLogEntry>& entries, std::string* error) {
    return appendEach(entries, error, [](const WebLogEntry& e, long number, const std::string& time) {
        std::string line = formatWebSendLine(number, time, e.status, e.memberNo, e.fourth, e.address);
        // The queue gets the values cleaned in the same way as in the log line, so the two agree.
        // "TY" and "OK" pass by.
        if (e.status == "DE" || e.status == "AE")
            foundation::SP_AddrErrQueue(e.status, logSafe(e.memberNo), trimmedSafe(e.fourth),
                                        trimmedSafe(e.address));
        return line;
    });
}

bool WebLog::writeEntries(const std::vector<FetchLogEntry>& entries, std::string* error) {
    return appendEach(entries, error, fetchLine);
}

bool WebLog::writeEntries(const std::vector<StopLogEntry>& entries, std::string* error) {
    return appendEach(entries, error, [](const StopLogEntry& e, long number, const std::string& time) {
        return formatStopLine(number, time, e.memberNo, e.shop, e.address);
    });
}

// Joins header and entries before the one append, where a header call followed by writeEntries()
// would make two. With no entries the header is still written.
bool WebLog::writeBlockTitled(std::string_view title, const std::vector<FetchLogEntry>& entries,
                              std::string* error) {
    auto lines = header(logSafe(title) + "：");
    const std::string time = mail::logTimeText(now_());
    for (const auto& e : entries)
        lines.push_back(fetchLine(e, ++sequence_, time));
    return log_.append(lines, error);
}

// The log is closed before the queue is merged, so its file is not held open during the merge. The
// stop-notice kind skips the merge, just as open() skips loading the list.
void WebLog::closeMerge() {
    log_.close();
    if (kind_ != Kind::StopNotice)
        foundation::SP_AddrErrFlush(elogDir_);
}

// Leaves queued addresses unmerged. A run that has queued some needs closeMerge() to get them into
// the file.
void WebLog::close() {
    log_.close();
}

std::string openFailureMessage(std::string_view error) {
    return " " + std::string(error) + " \rログファイルが作成できません\rメニューからやり直してください";
}

std::string writeFailureMessage(std::string_view error) {
    return " " + std::string(error) + " \rログファイルが書き込めません";
}

} // namespace tmv::websend
