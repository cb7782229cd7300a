// The monthly logs of the web-sending programs in the system folder's ELOG/
// (CP932, CR LF, only ever appended to; see mail/send/SendLog.h for the file
// handling they share with the mail send log):
//
//   WEB<YYYYMM>.TXT  web-send log, written by the submission (WBXL020)
//   WER<YYYYMM>.TXT  fetch log, written by the bounce fetch (WBXL110)
//   STP<YYYYMM>.TXT  stop-notice log, written by the unsubscribe notice (WBXL030)
//
// A run opens the log of the month it starts in and appends blocks: an empty
// line, the header line(s) (the first begins with "※" and ends with the
// time "YYYY/MM/DD HH:MM:SS"), then one line per address:
//   web-send:    <seq>,<time> ,<status 20 bytes> ,<member as passed> ,<fourth>,<address>
//   fetch:       <seq>,<time> ,<address>
//   stop notice: <seq>,<time> ,<member> ,<shop>,<address>
// The sequence number (five digits at least) counts the lines of one run,
// across its blocks. The fourth value (the shop code; the customer's name on
// duplicate lines), the member number of stop-notice lines and every address
// are trimmed of half-width blanks; control characters in any value become
// blanks, so no value can split a line or forge one.
//
// Locking: every append (a header, or a batch of entry lines) is one write
// under an exclusive flock on the file, so programs on several PCs never cut
// or mix each other's lines. Append a block in one call where the caller has
// it whole (writeBlock…), so it cannot be interleaved with another PC's.
//
// Known-bad addresses: web-send lines of status "DE" and "AE" and fetch lines
// of status "AE" queue the address for EMLCHKFL.DAT (foundation/AddrErr.h;
// fetch entries with blank member number and shop, padded to the columns);
// duplicates ("TY") and "OK" lines queue nothing. closeMerge() merges the
// queue into the file.
//
// Failures: open() and the writers answer false with `error` set to the
// system's reason (" <errno> <description> "); the message texts for the
// user are openFailureMessage() and writeFailureMessage().
#pragma once

#include "foundation/TextUtil.h"
#include "mail/send/SendLog.h"

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::websend {

inline constexpr std::string_view kWebSendLogPrefix = "WEB";
inline constexpr std::string_view kFetchLogPrefix = "WER";
inline constexpr std::string_view kStopLogPrefix = "STP";

// Block titles of the fetch log.
inline constexpr std::string_view kFetchTitleBounces = "宛先エラーメール";
inline constexpr std::string_view kFetchTitleStops = "配信停止メール";

// A value for a log line: control characters replaced by blanks.
inline std::string logSafe(std::string_view value) {
    return foundation::SP_LineSafe(value);
}

// Entry lines (UTF-8, no line end).
std::string formatWebSendLine(long sequence, std::string_view time, std::string_view status,
                              std::string_view memberNo, std::string_view fourth, std::string_view address);
std::string formatFetchLine(long sequence, std::string_view time, std::string_view address);
std::string formatStopLine(long sequence, std::string_view time, std::string_view memberNo,
                           std::string_view shop, std::string_view address);

// One web-send entry.
struct WebLogEntry {
    std::string status; // "OK", "DE", "AE" or "TY"
    std::string memberNo;
    std::string address;
    std::string fourth; // shop code, or the customer's name on "TY" lines
};
// One fetch entry.
struct FetchLogEntry {
    std::string status; // "AE" (bounce) or "OK" (unsubscribe)
    std::string address;
};
// One stop-notice entry.
struct StopLogEntry {
    std::string memberNo;
    std::string shop;
    std::string address;
};

// The writer of one program run.
class WebLog {
public:
    enum class Kind { WebSend, Fetch, StopNotice };

    // `elogDir` is the ELOG folder (ending "/"); `now` gives the clock.
    WebLog(Kind kind, std::filesystem::path elogDir, std::function<std::time_t()> now = {});

    // SP_LogOpen: the counter back to 0, ELOG/ made when missing, the month's
    // file opened for appending (created when missing); the web-send and
    // fetch logs then load the known-bad list.
    bool open(std::string* error = nullptr);

    // Headers (each with its leading empty line), one append each.
    bool writeHeaderWeb(std::string_view mailText, std::string_view conditionText,
                        std::string_view senderText, std::string* error = nullptr);
    bool writeHeaderTitled(std::string_view title, std::string* error = nullptr);
    bool writeHeaderStp(std::string* error = nullptr);

    // Entry lines, all of one call in one append.
    bool writeEntries(const std::vector<WebLogEntry>& entries, std::string* error = nullptr);
    bool writeEntries(const std::vector<FetchLogEntry>& entries, std::string* error = nullptr);
    bool writeEntries(const std::vector<StopLogEntry>& entries, std::string* error = nullptr);

    // A titled fetch block (header and lines) in one append.
    bool writeBlockTitled(std::string_view title, const std::vector<FetchLogEntry>& entries,
                          std::string* error = nullptr);

    // SP_LogCloseMergeChk: closes the file, then merges the queued addresses
    // into EMLCHKFL.DAT (the stop-notice log queues none).
    void closeMerge();
    // SP_LogClose.
    void close();

    bool isOpen() const { return log_.isOpen(); }
    const std::filesystem::path& path() const { return log_.path(); }
    long sequence() const { return sequence_; }

private:
    std::vector<std::string> header(std::string_view firstLineBody) const;
    // One append of a line per entry (none for no entries), numbered on from
    // the counter, all at the time of the call: `line(entry, number, time)`.
    template <class Entry, class Line>
    bool appendEach(const std::vector<Entry>& entries, std::string* error, Line line);

    Kind kind_;
    std::filesystem::path elogDir_;
    std::function<std::time_t()> now_;
    mail::MonthlyLog log_;
    long sequence_ = 0;
};

// The message when the log cannot be opened: the reason, then
// "ログファイルが作成できません" and "メニューからやり直してください".
std::string openFailureMessage(std::string_view error);
// The message when a line cannot be written: the reason, then
// "ログファイルが書き込めません".
std::string writeFailureMessage(std::string_view error);

} // namespace tmv::websend
