// The known-bad-address list EMLCHKFL.DAT in the ELOG folder of the system
// folder: e-mail addresses that once failed to be sent to.
//
// The file is CP932 text with CR LF line ends, newest lines first. Each line
// has fixed columns (1-based, counted in characters):
//   1-2 kind ("DE" domain error, "AE" malformed address), 3-6 "0000", 7 ":",
//   8-21 time "YYYYMMDDHHMMSS", 22 ":", 23-29 member number, 30 ":",
//   31-34 shop number, 35 ":", 36 to the end the e-mail address.
// The address (column 36 on) is the key of every look-up, compared exactly.
//
// Writers add lines through the queue of a sending run and one flush at its
// end. Every rewrite of the file happens under an advisory lock (flock) on
// the lock file beside it: read, change, replace atomically, all while the
// lock is held, so programs on several PCs never lose each other's lines.
#pragma once

#include "platform/records/FileOps.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::foundation {

inline constexpr const char* kMailErrCheckFileName = "EMLCHKFL.DAT";
inline constexpr const char* kMailErrCheckLockName = "EMLCHKFL.LCK";
// At most this many lines are read from the file, and queued in one run.
inline constexpr std::size_t kAddrErrMaxLines = 8000;

// ---- One line ----------------------------------------------------------

struct MailErrCheckLine {
    std::string kind;     // 2 characters
    std::string time;     // "YYYYMMDDHHMMSS"
    std::string memberNo; // 7 characters
    std::string shop;     // 4 characters
    std::string address;
};

// The line text (UTF-8, without line end). Kind, member number and shop are
// blank-padded (or cut) to 2, 7 and 4 characters and the time to 14, so that
// the address always starts in column 36; the address is trimmed of blanks.
std::string formatMailErrCheckLine(const MailErrCheckLine& line);
// The columns of a line; a short line gives empty texts for what it lacks.
MailErrCheckLine parseMailErrCheckLine(std::string_view line);
// The text from column 36 on ("" for a shorter line).
std::string mailErrAddressOf(std::string_view line);

// A line as held in memory: its UTF-8 text, and the bytes it had in the file
// (written back unchanged, so a line with bytes that are not CP932 is kept).
struct MailErrLine {
    std::string text;
    std::string raw;
};
// A line made from a UTF-8 text; false when CP932 cannot hold the text.
bool makeMailErrLine(std::string_view text, MailErrLine& line);

// ---- The file ----------------------------------------------------------

std::filesystem::path mailErrCheckFile(const std::filesystem::path& elogDir);
std::filesystem::path mailErrCheckLockFile(const std::filesystem::path& elogDir);

struct MailErrFileContent {
    enum class State { Missing, Read, Unreadable };
    State state = State::Missing;
    std::vector<MailErrLine> lines; // at most maxLines, in file order
};
// Reads the file without creating it. A file that exists but cannot be read
// is Unreadable, never taken for a missing one.
MailErrFileContent readMailErrCheckFile(const std::filesystem::path& file,
                                        std::size_t maxLines = kAddrErrMaxLines);
// The file content for lines: each line's bytes followed by CR LF.
std::string encodeMailErrCheckFile(const std::vector<MailErrLine>& lines);

// Holds the advisory lock of the list for its lifetime.
// Waits for the lock; locked() is false when the lock file cannot be opened.
class MailErrCheckLock {
public:
    explicit MailErrCheckLock(const std::filesystem::path& elogDir)
        : lock_(mailErrCheckLockFile(elogDir), records::FileLock::Mode::Exclusive, true) {}
    bool locked() const { return lock_.locked(); }

private:
    records::FileLock lock_;
};

// Replaces the file with the lines, under the lock. "OK", or "NG" when the
// lock could not be taken or the file could not be written (the old file
// then stays as it was). For the address checks that drop accepted lines.
std::string SP_AddrErrRewrite(const std::filesystem::path& elogDir, const std::vector<MailErrLine>& lines);

// ---- Module state of one program run -----------------------------------

// The lines loaded from the file (shared with the address checks).
std::vector<MailErrLine>& addrErrLoadedLines();
// The lines queued during this run, in the order queued.
const std::vector<std::string>& addrErrQueuedLines();
// Empties the queue and the loaded list (a new run).
void addrErrReset();

// Empties the loaded list, then reads at most the first 8000 lines of the
// file into it. A missing or unreadable file leaves it empty, without a
// message.
void SP_AddrErrLoad(const std::filesystem::path& elogDir);

// Looks an address up in the loaded list: the first line whose text from
// column 36 on equals the address exactly gives found = "ARI" and its kind,
// time, member number and shop; no such line gives "NAS" and empty texts.
void SP_AddrErrFind(std::string_view address, std::string& found, std::string& kind, std::string& time,
                    std::string& memberNo, std::string& shop);

// Queues one line for the address of a failed sending, stamped with the
// current local time. False (dropped) when 8000 lines are queued already or
// the address holds characters that CP932 cannot hold.
bool SP_AddrErrQueue(std::string_view kind, std::string_view memberNo, std::string_view shop,
                     std::string_view address);

// Merges the queued lines into the file: under the lock, reads the file,
// keeps the queued lines whose address no line of it has, and replaces the
// file with those new lines first and then the lines read. Nothing queued:
// "OK" at once, the file untouched. A file that exists but cannot be read is
// never replaced: a message says so and the answer is "NG". A file that
// cannot be written gives "NG" without a message. On "NG" the queue stays for
// a later flush; on "OK" the queue and the loaded list are emptied.
std::string SP_AddrErrFlush(const std::filesystem::path& elogDir);

// The same over the ELOG folder of the settings read at start.
void SP_AddrErrLoad();
std::string SP_AddrErrFlush();
std::string SP_AddrErrRewrite(const std::vector<MailErrLine>& lines);

} // namespace tmv::foundation
