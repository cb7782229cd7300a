// File, folder and line utilities of the foundation: splitting a path, listing
// the files that match a pattern, checking a path name typed for an output
// file, splitting a CSV line into fields (and writing one back) and a
// multi-line text into lines.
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

// The fields of one CSV line, read the RFC 4180 way wherever a field
// stands. Fields are separated by commas. A field that begins with a double
// quote is quoted: inside it commas belong to the field, a doubled quote
// stands for one quote character (also right after the opening quote, so
// ",""x""" gives the field "x" with its quotes) and a single quote closes
// it. For old files written without doubling, a quote later in a field opens
// a quoted stretch too, and a doubled quote outside any quoted stretch is one
// quote character. A quote left open runs to the end of the line. A line
// that ends with a comma (outside quotes) has no empty field after it; an
// empty line gives one empty field. Fields are not trimmed. Reads back every
// line SP_JoinCsvLine writes.
std::vector<std::string> SP_SplitCsvLine(std::string_view line);

// The writer side of SP_SplitCsvLine, shared by every program that writes a
// CSV line (user file, label sheets, classifications, address data, export).
//
// SP_QuoteCsvField: the value as one CSV field. WhenNeeded encloses it in
// double quotes only when it holds a comma or a double quote, Always
// encloses every value (formats whose fields are all quoted); inside the
// quotes each double quote is doubled. Other text is left as it is.
//
// SP_JoinCsvLine: the fields quoted as above and separated by commas, without
// the line break. CommaAfterLast follows the last field with a comma as well
// (formats whose lines end with a comma); then every field, an empty last one
// included, reads back. Without it an empty last field is not read back as a
// field (the line ends with a comma), which readers that take a missing
// field as empty do not notice. Values must not hold line breaks: the files
// are split into lines before their fields are read, so the entry checks of
// such fields refuse them.
enum class CsvQuote { WhenNeeded, Always };
enum class CsvEnd { NoComma, CommaAfterLast };
std::string SP_QuoteCsvField(std::string_view value, CsvQuote quote = CsvQuote::WhenNeeded);
std::string SP_JoinCsvLine(const std::vector<std::string>& fields, CsvQuote quote = CsvQuote::WhenNeeded,
                           CsvEnd end = CsvEnd::NoComma);

// The lines of a multi-line text. CR LF, a lone CR and a lone LF each end a
// line; empty lines between breaks stay as empty texts; the text after the
// last break is a last line when it is not empty. Trailing half-width blanks,
// full-width blanks and NULs of each line are removed, leading ones stay.
std::vector<std::string> SP_SplitLines(std::string_view text);

} // namespace tmv::foundation
