// The body file of a mail: HN<number>.TXT in the system folder's ELHB/, CP932
// text, every line ended by CR LF, nothing else in the file (an empty body is
// an empty file). A body travels between screens, file and senders as a line
// table of at most 9,999 lines.
//
// The stored path of a body (M6HbnFnm) lives in the shared database, so it is
// never opened as given: a body is read only from the current ELHB/ folder,
// by the file name HN<5 digits>.TXT taken from the stored path. Only a file
// the user picked in a file dialog is read by its own path (mode "NO").
//
// Writing replaces the file through a temporary file and a rename, so a failed
// write leaves the old body whole. Nothing here shows a message.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::mail {

inline constexpr std::size_t kMailBodyMaxLines = 9999;
// The read mode that opens a path as given (a file the user picked).
inline constexpr std::string_view kReadAsGiven = "NO";

// The body lines, entry 0 being line 1; never more than kMailBodyMaxLines.
using MailBodyLines = std::vector<std::string>;

// "HN<number>.TXT" (the number in its five-digit form).
std::string mailBodyFileName(std::string_view mailNo);
// True for a name of the form HN + five digits + ".TXT".
bool isMailBodyFileName(std::string_view name);

// The file a stored body path stands for in the body folder `elhbDir` (ends
// with "/"): the folder and the name after the stored path's last "/" or "\".
// Empty when that name is not a body file name.
std::filesystem::path bodyFileInFolder(std::string_view storedPath, std::string_view elhbDir);

// Reads a body into `lines` (emptied first). Mode "NO" opens the path as given;
// any other mode reads bodyFileInFolder(path, elhbDir). Status "NG" with no
// lines for a blank path, a path that names no body file, a missing file or
// one that cannot be read; else "OK". A line ends at CR LF, a lone CR or a
// lone LF; a last line without a line end is a line; lines past 9,999 are not
// read. Bytes that are no CP932 are read as U+FFFD rather than dropping the rest.
void readMailBody(std::string_view path, std::string_view mode, std::string_view elhbDir,
                  MailBodyLines& lines, std::string& status);
// The same with the body folder of the program's settings.
void SP_ReadMailBody(std::string_view path, std::string_view mode, MailBodyLines& lines, std::string& status);

// Writes the lines, each followed by CR LF, in CP932, replacing the file
// through a temporary file. Status "OK"; "NG" with `error` (Japanese, for the
// user) when a line holds text CP932 cannot hold or the file cannot be
// written: the old file is then left as it was.
void SP_WriteMailBody(const std::filesystem::path& path, const MailBodyLines& lines, std::string& status,
                      std::string* error = nullptr);

// The lines joined with CR LF after every line (as the screens show a body).
std::string joinBodyLines(const MailBodyLines& lines);

} // namespace tmv::mail
