/*
 * Takes paths, CSV lines and multi-line texts apart, and checks or lists names on the disk.
 * SP_SplitPath is the common base: the lister uses it to part folder from pattern, the name check
 * to part folder from name. For text files the order is SP_SplitLines first, then SP_SplitCsvLine
 * on each line, with SP_JoinCsvLine as the writing counterpart. Nothing is kept between calls, and
 * file system errors come back as an empty list or "NG".
 */
#include "foundation/FileUtil.h"
#include "platform/records/Permissions.h"

#include "foundation/TextUtil.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tmv::foundation {
namespace {

namespace fs = std::filesystem;

// Changes ASCII letters alone, independent of the locale, so the bytes of a Japanese UTF-8 name
// pass through unchanged.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool isReservedDeviceName(std::string_view fileName) {
    // Cut at the first point, not the last: "con.tar.gz" is tested as "CON". Without a point the
    // whole name is tested.
    const auto dot = fileName.find('.');
    const std::string stem = upper(fileName.substr(0, dot));
    static const std::array<std::string_view, 5> plain{"CON", "PRN", "AUX", "CLOCK$", "NUL"};
    if (std::find(plain.begin(), plain.end(), stem) != plain.end())
        return true;
    // Exactly one digit may follow: "lpt1.txt" is reserved, "COM10" is not.
    if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
        stem[3] >= '0' && stem[3] <= '9')
        return true;
    return false;
}

} // namespace

// The "/" stays with the folder, so folder + name gives the path again; "/a/b/" gives "/a/b/" and
// an empty name. The path must not be a view of the string passed as folder, which is overwritten
// before the name is taken.
void SP_SplitPath(std::string_view path, std::string& folder, std::string& name) {
    const auto p = path.rfind('/');
    if (p == std::string_view::npos) {
        folder.clear();
        name = std::string(path);
        return;
    }
    folder = std::string(path.substr(0, p + 1));
    name = std::string(path.substr(p + 1));
}

void SP_SplitPathExt(std::string_view path, std::string& folder, std::string& base, std::string& extension) {
    std::string name;
    SP_SplitPath(path, folder, name);
    extension.clear();
    // Searched in the name alone, so a point in a folder does not count. "a.tar.gz" gives "a.tar"
    // and "gz"; ".profile" gives an empty base and "profile".
    const auto q = name.rfind('.');
    if (q == std::string::npos) {
        base = name;
        return;
    }
    extension = name.substr(q + 1);
    base = name.substr(0, q);
}

bool SP_MatchFilePattern(std::string_view name, std::string_view pattern) {
    // Iterative wildcard match with back-tracking to the last "*"; "?" takes
    // one whole UTF-8 character.
    auto charLen = [](std::string_view s, std::size_t i) -> std::size_t {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // Limited to the bytes left, so a character cut off at the end of the name cannot carry
        // the position past it.
        return std::min(n, s.size() - i);
    };
    std::size_t n = 0, p = 0;
    // starP is the place of the last "*", starN the end of the run it covers so far. "AXB" against
    // "A*B": "A" matches, the star starts with an empty run, "B" fails on "X", the run grows to
    // "X", and "B" then matches.
    std::size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            n += charLen(name, n);
            ++p;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++n;
            ++p;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            // Grows by a whole character, so that a "?" after the star begins at a character's
            // first byte.
            starN += charLen(name, starN);
            n = starN;
        } else {
            return false;
        }
    }
    // Stars left over match an empty run: "AB" fits "AB*".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::vector<std::string> SP_ListFiles(std::string_view pattern, std::size_t capacity) {
    std::string folder, namePattern;
    SP_SplitPath(pattern, folder, namePattern);
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec);
    if (ec)
        return names;
    // The limit counts matches, not entries read, and applies before sorting; capacity cuts
    // afterwards. In a folder with more matches than the limit, the answer need not hold the
    // lowest names.
    for (const fs::directory_iterator end; it != end && names.size() < kListFilesMax; it.increment(ec)) {
        // A read error midway ends the listing, and the names found so far are still returned.
        if (ec)
            break;
        std::error_code typeEc;
        // Follows links, so a link to a normal file is listed. An entry whose type cannot be read
        // is skipped.
        if (!it->is_regular_file(typeEc))
            continue;
        const std::string name = it->path().filename().string();
        // Hidden files are not listed; a name of blanks only is no name.
        if (name.empty() || name.front() == '.' || plainTrim(name).empty())
            continue;
        if (SP_MatchFilePattern(name, namePattern))
            names.push_back(name);
    }
    // Compared byte by byte: "F10" comes before "F2", and "B" before "a".
    std::sort(names.begin(), names.end());
    if (names.size() > capacity)
        names.resize(capacity);
    return names;
}

std::string SP_CheckPathName(std::string_view path) {
    if (path.empty())
        return "NG";
    // A colon never belongs in a name (it was only ever the drive's).
    if (path.find(':') != std::string_view::npos)
        return "NG";
    if (path.find_first_of("\\,*?<>|") != std::string_view::npos)
        return "NG";
    // The system ends a path at its first NUL, so a different, shorter name would be looked up.
    if (path.find('\0') != std::string_view::npos)
        return "NG";
    std::string folder, name;
    SP_SplitPath(path, folder, name);
    if (isReservedDeviceName(name))
        return "NG";

    const std::string p(path);
    // A regular file only, walked without links; a folder, a FIFO or a
    // link at the name will not be written.
    const int fd = records::openRegular(p, O_RDONLY);
    if (fd >= 0) {
        ::close(fd);
        return "OK";
    }
    // Must directly follow the failed open, before another call can change errno. ENOENT also
    // arises when a folder on the way is missing, hence the folder test below.
    if (errno != ENOENT)
        return "NG";
    // Not found: fine for a file to create, provided its folder exists.
    std::error_code ec;
    const fs::path parent = folder.empty() ? fs::path(".") : fs::path(folder);
    return fs::is_directory(parent, ec) ? "OK" : "NG";
}

std::vector<std::string> SP_SplitCsvLine(std::string_view line) {
    std::vector<std::string> fields;
    std::string current;
    bool inQuotes = false;
    // Tells two meanings of a doubled quote apart. At the start of a field the first quote opens
    // it and the second closes it, giving an empty field; in a""b the pair stands for one quote,
    // giving a"b.
    bool atFieldStart = true;
    bool endedByComma = false;
    const std::size_t n = line.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = line[i];
        endedByComma = false;
        const bool pair = c == '"' && i + 1 < n && line[i + 1] == '"';
        if (inQuotes) {
            if (pair) {
                current.push_back('"');
                ++i;
            } else if (c == '"') {
                inQuotes = false;
            } else {
                current.push_back(c);
            }
        } else if (c == ',') {
            fields.push_back(std::move(current));
            // A moved-from string has no defined content, so it is emptied before the next field
            // is gathered.
            current.clear();
            atFieldStart = true;
            endedByComma = true;
            continue;
        } else if (c == '"' && pair && !atFieldStart) {
            // Outside quotes and inside a field: the old unquoted form of a quote.
            current.push_back('"');
            ++i;
        } else if (c == '"') {
            inQuotes = true;
        } else {
            current.push_back(c);
        }
        atFieldStart = false;
    }
    // The line A, gives one field and A,, gives two, the second empty. An empty line never enters
    // the loop and gives one empty field.
    if (!endedByComma)
        fields.push_back(std::move(current));
    return fields;
}

std::string SP_QuoteCsvField(std::string_view value, CsvQuote quote) {
    const bool needed = quote == CsvQuote::Always || value.find_first_of(",\"") != std::string_view::npos;
    if (!needed)
        return std::string(value);
    std::string out;
    out.reserve(value.size() + 2);
    out.push_back('"');
    for (const char c : value) {
        out.push_back(c);
        if (c == '"')
            out.push_back('"');
    }
    out.push_back('"');
    return out;
}

std::string SP_JoinCsvLine(const std::vector<std::string>& fields, CsvQuote quote, CsvEnd end) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line.push_back(',');
        line += SP_QuoteCsvField(fields[i], quote);
    }
    // With the fields A and "" the line becomes A,, and both read back; without the closing comma
    // it is A, and reads back as A alone. An empty list stays an empty line.
    if (end == CsvEnd::CommaAfterLast && !fields.empty())
        line.push_back(',');
    return line;
}

std::vector<std::string> SP_SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.push_back(SP_TrimRight(text.substr(start, i - start)));
        // CR LF is one break: the LF is stepped over, or each such line would be followed by an
        // empty one.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // Tested before trimming, so a last stretch of blanks still counts as a line, an empty one.
    if (start < text.size())
        lines.push_back(SP_TrimRight(text.substr(start)));
    return lines;
}

} // namespace tmv::foundation
