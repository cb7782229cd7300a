// File, folder and line utilities of the foundation: splitting a path, listing
// the files that match a pattern, checking a path name typed for an output
// file, splitting a CSV line into fields and a multi-line text into lines.
//
// Paths use "/" as the separator; a folder text produced here ends with "/"
// (or is empty). The routines are stateless and free of GUI code.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::foundation {

// At most this many names are taken from a folder listing.
inline constexpr std::size_t kListFilesMax = 900;

// folder = the path up to and including its last "/", name = the rest.
// Without "/", folder is empty and name is the whole path.
void SP_SplitPath(std::string_view path, std::string& folder, std::string& name);

// As SP_SplitPath, then the file name split at its last ".": base before it,
// extension after it (without the point). Without a point the extension is
// empty and base is the whole name.
void SP_SplitPathExt(std::string_view path, std::string& folder, std::string& base, std::string& extension);

// True when a file name matches a pattern with the wildcards "*" (any run of
// characters) and "?" (one character). Case counts, as Linux file names do.
bool SP_MatchFilePattern(std::string_view name, std::string_view pattern);

// The names (without folder) of the normal files that match the pattern, a
// folder followed by a name pattern ("/x/LOCAL/*.T01", "HN*.TXT"). Folders and
// hidden files are not listed. At most kListFilesMax names are taken, in the
// order the folder returns them; they are sorted ascending by character codes
// and the first `capacity` of them are returned. The count is the size of the
// answer: never more than the names returned. No match (or no folder): empty.
std::vector<std::string> SP_ListFiles(std::string_view pattern, std::size_t capacity = kListFilesMax);

// "OK" when the path can serve as the name of a file to create or read, else
// "NG": a colon, any of \ , * ? < > |, a reserved device name (CON, PRN, AUX,
// CLOCK$, NUL, COM0-9, LPT0-9, any case, with or without extension), a folder
// that does not exist, a path that is a folder, or a file that cannot be
// opened for reading fail. A file that does not exist yet in an existing
// folder passes. Never shows a message.
std::string SP_CheckPathName(std::string_view path);

// The fields of one CSV line. Fields are separated by commas; a field may be
// enclosed in double quotes, inside which commas belong to the field and a
// doubled quote stands for one quote character (a pair at the start of the
// line or right after a comma is an empty quoted field or an opening quote).
// A line that ends with a comma has no empty field after it; an empty line
// gives one empty field. Fields are not trimmed.
std::vector<std::string> SP_SplitCsvLine(std::string_view line);

// The lines of a multi-line text. CR LF, a lone CR and a lone LF each end a
// line; empty lines between breaks stay as empty texts; the text after the
// last break is a last line when it is not empty. Trailing half-width blanks,
// full-width blanks and NULs of each line are removed, leading ones stay.
std::vector<std::string> SP_SplitLines(std::string_view text);

} // namespace tmv::foundation
