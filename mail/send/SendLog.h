// The monthly logs in the system folder's ELOG/: CP932 text, lines ended by
// CR LF, only ever appended to. A run opens the log of the month it starts in
// (<prefix><YYYYMM>.TXT), appends one block (an empty line, its header lines,
// one line per message) and closes it.
//
// Several PCs append to the same file: every append (the header as one
// piece, each message line as one piece) is written with one write() under an
// exclusive flock on the file, so no line is ever cut or mixed with another
// PC's line. Lines of two runs that send at the same moment may alternate.
//
// The mail send log (prefix "ELG", written by the sending programs): block
// header "※リンナＶ１：Ｅメールログ：<time>" and the lines "　メール番号：",
// "　条　　　件：", "　差　出　人："; message lines
//   <seq 00000>,<YYYY/MM/DD HH:MM:SS> ,<status 20 bytes> ,<member> ,<shop>,<address>
// Refused ("DE") and malformed ("AE") addresses are queued for the known-bad
// list (foundation/AddrErr.h), which the close merges into EMLCHKFL.DAT.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::mail {

inline constexpr std::string_view kMailLogPrefix = "ELG";
// A month log holds at most this many lines in memory.
inline constexpr std::size_t kMonthLogMaxLines = 100000;

// "YYYY/MM/DD HH:MM:SS" of a local time.
std::string logTimeText(std::time_t when);
// "YYYYMM" of a local time.
std::string logMonthText(std::time_t when);
// <elogDir><prefix><month>.TXT
std::filesystem::path monthLogPath(const std::filesystem::path& elogDir, std::string_view prefix,
                                   std::string_view month);

// The 20-byte status column of a kind: "OK", "DE", "AE", "NG" (not sent: the
// connection broke or the server refused the message; no known-bad entry)
// and "TY" of the web sending; "" for any other kind.
std::string mailLogStatus(std::string_view kind);
// One message line (UTF-8, no line end). The member number is written as
// passed, shop and address trimmed of blanks.
std::string formatMailLogLine(long sequence, std::string_view time, std::string_view kind,
                              std::string_view memberNo, std::string_view shop, std::string_view address);
// Header lines 1 to 5 of the mail send log.
std::vector<std::string> mailLogHeader(std::string_view time, std::string_view mailText,
                                       std::string_view conditionText, std::string_view senderText);

// One open monthly log.
class MonthlyLog {
public:
    MonthlyLog() = default;
    ~MonthlyLog();
    MonthlyLog(const MonthlyLog&) = delete;
    MonthlyLog& operator=(const MonthlyLog&) = delete;

    // Creates ELOG/ when missing (through the permission layer: 02770 in the
    // shared system folder) and opens the month's file for appending (created
    // 0660 there), never through a symbolic link in place of the folder or
    // the file. False with `error` ("<errno> <Japanese reason naming the
    // file>") when it cannot be.
    bool open(const std::filesystem::path& elogDir, std::string_view prefix, std::time_t now,
              std::string* error = nullptr);
    // Appends the lines, each ended by CR LF, as one write under the lock.
    // Characters CP932 cannot hold are written as "?". False with `error`
    // when the write failed (nothing of it may have reached the file).
    bool append(const std::vector<std::string>& lines, std::string* error = nullptr);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    const std::filesystem::path& path() const { return path_; }

private:
    int fd_ = -1;
    std::filesystem::path path_;
};

// The mail send log of one run (the log routines of the sending programs).
class MailSendLog {
public:
    // `elogDir` ends with "/"; `now` gives the clock (tests fix it).
    explicit MailSendLog(std::filesystem::path elogDir, std::function<std::time_t()> now = {});

    // Line counter to 0, the month's file opened, the known-bad list loaded.
    bool open(std::string* error = nullptr);
    bool writeHeader(std::string_view mailText, std::string_view conditionText, std::string_view senderText,
                     std::string* error = nullptr);
    // One message line; "DE" and "AE" also queue the address for the
    // known-bad list unless `queueBad` is false (test sends).
    bool writeLine(std::string_view kind, std::string_view memberNo, std::string_view address,
                   std::string_view shop, bool queueBad = true, std::string* error = nullptr);
    // A line of words under the header, "　<label>：<text>" (each run of line
    // breaks of the text becomes one blank): how a run that stopped on a
    // failure ended.
    bool writeNote(std::string_view label, std::string_view text, std::string* error = nullptr);
    // Closes the file and merges the queued addresses into EMLCHKFL.DAT.
    void closeMerge();

    const std::filesystem::path& path() const { return log_.path(); }
    long linesWritten() const { return sequence_; }

private:
    std::filesystem::path elogDir_;
    std::function<std::time_t()> now_;
    MonthlyLog log_;
    long sequence_ = 0;
};

// ---- reading a month ----------------------------------------------------------

struct MonthLogContent {
    bool found = false;             // the file exists and could be read
    std::vector<std::string> lines; // at most maxLines, UTF-8, in file order
};
// Reads the file (bytes that are no CP932 become U+FFFD). A missing or
// unreadable file, a symbolic link or anything but a regular file gives
// found = false; of a longer file only the first maxLines * 512 bytes are read.
MonthLogContent readMonthLog(const std::filesystem::path& file, std::size_t maxLines = kMonthLogMaxLines);

} // namespace tmv::mail
