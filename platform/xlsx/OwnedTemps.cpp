/*
 * Names temporaries after the process that makes them and later sweeps out those whose process has
 * ended. The makers build a name from ownerMark and a six-character random tail, and
 * removeStaleTemps takes such names apart again with findMark and randomTail. Writing and parsing
 * must therefore change together: a name the parser can't read is skipped and stays on disk.
 * Nothing is remembered between runs; the name, the file's type and its owner decide.
 */
#include "platform/xlsx/OwnedTemps.h"

#include "platform/process/Programs.h"
#include "platform/records/FileOps.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <csignal>
#include <cstdlib>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace tmv::xlsx {

namespace fs = std::filesystem;

namespace {

bool asciiDigit(char c) { return c >= '0' && c <= '9'; }
bool hostChar(char c) { return asciiDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-'; }

constexpr std::size_t kMaxHost = 32;
constexpr std::size_t kMaxStem = 150; // bytes of the book's name kept in a temporary's name
constexpr std::size_t kRandom = 6;    // the XXXXXX of mkstemp / mkdtemp

// Dots in the host name become '-', since a dot ends the mark: "pc.lan" gives "pc-lan". Marks are
// written and compared through this same function, so shortened names still match.
std::string hostName() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) buf[0] = '\0';
    std::string host;
    for (const char* p = buf; *p && host.size() < kMaxHost; ++p) host += hostChar(*p) ? *p : '-';
    return host.empty() ? std::string("host") : host;
}

struct Mark {
    pid_t pid = 0;
    std::string host;
    std::size_t end = 0; // just after the dot that follows the mark
};

// The last owner mark ".tmv<pid>-<host>." in a file name.
bool findMark(const std::string& name, Mark& mark) {
    // Searched from the end because the book's own name may contain ".tmv" too; a candidate that
    // doesn't parse sends the search further left.
    for (std::size_t at = name.rfind(".tmv"); at != std::string::npos; at = at ? name.rfind(".tmv", at - 1) : std::string::npos) {
        std::size_t i = at + 4;
        const std::size_t digits = i;
        while (i < name.size() && asciiDigit(name[i])) ++i;
        // At most nine digits, so std::stol can't throw and the value fits pid_t.
        if (i == digits || i - digits > 9 || i >= name.size() || name[i] != '-') continue;
        const std::string pid = name.substr(digits, i - digits);
        const std::size_t host = ++i;
        while (i < name.size() && hostChar(name[i])) ++i;
        if (i == host || i - host > kMaxHost || i >= name.size() || name[i] != '.') continue;
        mark.pid = static_cast<pid_t>(std::stol(pid));
        mark.host = name.substr(host, i - host);
        // In ".a.xls.tmv123-pc.AbCdEf" the mark starts at 6 and end is 17, leaving the six random
        // characters.
        mark.end = i + 1;
        return true;
    }
    return false;
}

// What follows the mark: mkstemp's six characters, or those and the zip
// library's own ".XXXXXX".
bool randomTail(const std::string& name, std::size_t from, bool allowSecond) {
    const std::size_t rest = name.size() - from;
    if (rest == kRandom) return true;
    return allowSecond && rest == 2 * kRandom + 1 && name[from + kRandom] == '.';
}

// A process id means something only on its own host, so the host is compared before the process is
// looked up.
bool staleOwner(const Mark& mark, const struct stat& st, const std::string& host) {
    return mark.host == host && st.st_uid == ::getuid() && mark.pid != ::getpid() && process::processEnded(mark.pid);
}

} // namespace

std::string ownerMark(pid_t pid) {
    return "tmv" + std::to_string(pid > 0 ? pid : ::getpid()) + "-" + hostName();
}

std::string ownedTempPattern(const fs::path& folder, std::string_view name) {
    std::string stem(name);
    if (stem.size() > kMaxStem) {
        // stem[cut] is the first byte dropped; while it continues a UTF-8 character, the cut moves
        // left. One ASCII letter followed by three-byte characters is cut at 148, not 150.
        std::size_t cut = kMaxStem;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut; // not inside a character
        stem.resize(cut);
    }
    return (folder / ("." + stem + "." + ownerMark() + ".XXXXXX")).string();
}

fs::path tempBase() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && *tmp == '/') return tmp;
    return "/tmp";
}

fs::path makeOwnedFolder(std::string_view kind) {
    std::string pattern = (tempBase() / ("tmv-" + std::string(kind) + "." + ownerMark() + ".XXXXXX")).string();
    // mkdtemp replaces the X's in place, so pattern then holds the real path.
    if (!::mkdtemp(pattern.data())) return {}; // not a user path: a new folder of our own, made 0700
    return pattern;
}

int removeStaleTemps(const std::vector<fs::path>& folders) {
    const std::string host = hostName();
    int removed = 0;
    auto visit = [&](const fs::path& folder, bool privateFolders) {
        // Listed and removed under the folder's handle, never through a link.
        records::Folder dir = records::Folder::open(folder);
        if (!dir.ok()) return;
        // closedir closes the descriptor given to fdopendir; a copy keeps dir's own usable for
        // fstatat and unlinkat.
        const int copy = ::fcntl(dir.fd(), F_DUPFD_CLOEXEC, 0);
        DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
        if (!listing) {
            if (copy >= 0) ::close(copy);
            return;
        }
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            Mark mark;
            if (!findMark(name, mark)) continue;
            struct stat st {};
            if (::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (privateFolders) {
                if (name.rfind("tmv-", 0) != 0 || !randomTail(name, mark.end, false) || !S_ISDIR(st.st_mode)) continue;
                if (!staleOwner(mark, st, host)) continue;
                if (records::removeTree(folder / name) == 0) ++removed;
            } else {
                if (name[0] != '.' || !randomTail(name, mark.end, true) || !S_ISREG(st.st_mode)) continue;
                if (!staleOwner(mark, st, host)) continue;
                if (::unlinkat(dir.fd(), name.c_str(), 0) == 0) ++removed;
            }
        }
        ::closedir(listing);
    };
    std::set<fs::path> seen;
    for (const fs::path& f : folders)
        if (!f.empty() && seen.insert(f.lexically_normal()).second) visit(f, false);
    visit(tempBase(), true);
    return removed;
}

} // namespace tmv::xlsx
