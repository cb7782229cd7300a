// Changes to a list file that several programs and PCs rewrite: one record a
// line, CP932 text with CR LF line ends, in the shared system folder (the user
// file, the label-sheet sizes, the classifications).
//
// Every change runs the same way:
//  1. an exclusive flock on the lock file "<file>.lock" beside it (waiting up
//     to the given time for another writer to finish);
//  2. the file read again, so the change applies to what is stored now and
//     not to what a screen showed minutes ago: a line another PC added in
//     between is kept;
//  3. the caller's change function edits the lines (or refuses);
//  4. the new text written to a temporary file beside it and renamed over the
//     old one, so a reader never sees half a file.
// A failure at any step leaves the file as it was and is reported with a
// Japanese reason; nothing is dropped silently.
//
// A damaged line (bytes that are no CP932, or a control byte such as NUL) is
// read with U+FFFD in place of each bad byte, and the same line is named the
// same way by every reader (listDamageText). A change refuses a file with
// damaged lines, naming them, unless the caller's screen shows them
// (DamagedLines::KeepAsStored): then such a line is written back byte for
// byte while the change function leaves it as it got it, and the change may
// drop it (saved without it) or replace it by a good line (saved corrected).
// A line still holding U+FFFD after an edit is refused, never written.
// Readers need no lock: they always see a whole old or a whole new file.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::foundation {

// What a change function answers.
enum class ListChange {
    Write,  // write the lines back
    Keep,   // nothing to write (the file is left untouched)
    Refuse, // the change is not allowed: `reason` says why
};

struct ListUpdate {
    bool ok = false;      // Write done, or Keep
    bool written = false; // the file was replaced
    bool refused = false; // the change function refused
    std::string reason;   // Japanese, for the user, when !ok
};

// The lines of a CP932 text: CR LF, LF or a lone CR end a line; the text
// after the last break is a last line when it is not empty. Throws
// codec::CodecError when the bytes are not CP932.
std::vector<std::string> decodeListLines(std::string_view cp932);
// The lines as CP932 text, each followed by CR LF. Throws codec::CodecError
// for a character CP932 cannot hold.
std::string encodeListLines(const std::vector<std::string>& lines);

// A damaged line: its number (1 for the first line) and what is wrong.
struct ListLineDamage {
    std::size_t line = 0;
    std::string what; // Japanese, e.g. "文字以外のデータ（00）があります"
};

// The lines of CP932 bytes, split as decodeListLines, each line decoded on
// its own: a damaged line comes with U+FFFD for each bad byte and is listed
// in `damage`.
std::vector<std::string> readListLines(std::string_view cp932, std::vector<ListLineDamage>& damage);

// The Japanese sentences naming the file and each damaged line ("" when none).
std::string listDamageText(const std::filesystem::path& file, const std::vector<ListLineDamage>& damage);

// The lines of the file read without a lock (for screens that only show the
// file); an empty list when it is missing. A file that cannot be read (a
// symbolic link, a folder, too large, no permission) gives no lines; damaged
// lines are read as readListLines does. Either way `problem`, when given,
// receives Japanese sentences naming the file and the damaged lines (it stays
// empty for a good or missing file); `damage`, when given, the damaged lines.
std::vector<std::string> readListFile(const std::filesystem::path& file, std::string* problem = nullptr,
                                      std::vector<ListLineDamage>* damage = nullptr);

using ListChanger = std::function<ListChange(std::vector<std::string>& lines, std::string& reason)>;

enum class DamagedLines { Refuse, KeepAsStored };

// Runs one locked change as described above. A missing file reads as no
// lines (and is created by a Write); a file that exists but cannot be read is
// a failure, never an empty list.
ListUpdate updateSharedListFile(const std::filesystem::path& file, const ListChanger& change,
                                std::chrono::milliseconds lockWait = std::chrono::seconds(10));
ListUpdate updateSharedListFile(const std::filesystem::path& file, DamagedLines damaged,
                                const ListChanger& change,
                                std::chrono::milliseconds lockWait = std::chrono::seconds(10));

} // namespace tmv::foundation
