#include "excel/framework/BookLock.h"

#include "platform/process/Programs.h"
#include "platform/records/FileOps.h"
#include "platform/xlsx/OfficeConvert.h"

#include <QByteArray>

#include <cctype>
#include <chrono>
#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tmv::excel {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Host names compare without case and, when one side is a full domain name,
// by its first label.
bool sameHost(const std::string& a, const std::string& b) {
    const std::string x = lower(a), y = lower(b);
    if (x == y) return true;
    const std::string_view sx(x), sy(y);
    return sx.substr(0, sx.find('.')) == sy.substr(0, sy.find('.'));
}

std::string thisHost() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::string userName(uid_t uid) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buf(4096);
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found) return {};
    return pw.pw_name;
}

std::string withoutTrailingSlash(std::string url) {
    while (url.size() > 8 && url.back() == '/') url.pop_back();
    return url;
}

// A profile URL in one form for comparing: %XX escapes decoded (the lock file
// escapes what the command line may give plainly), no trailing slash.
std::string sameProfileForm(const std::string& url) {
    return withoutTrailingSlash(QByteArray::fromPercentEncoding(QByteArray::fromStdString(url)).toStdString());
}

// The text after `key` in the first entry of a NUL-separated list (a
// process's command line or environment) that starts with it; "" when none.
std::string valueAfter(std::string_view list, std::string_view key) {
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t stop = list.find('\0', start);
        if (stop == std::string_view::npos) stop = list.size();
        const std::string_view entry = list.substr(start, stop - start);
        if (entry.substr(0, key.size()) == key) return std::string(entry.substr(key.size()));
        start = stop + 1;
    }
    return {};
}

// The profile an office process started without -env:UserInstallation= uses:
// <config folder>/libreoffice/4 of its own environment (XDG_CONFIG_HOME, else
// HOME/.config), as the URL its lock files carry. "" where the environment
// cannot be read (another user's process) or names neither folder.
std::string defaultProfileOf(const fs::path& procDir) {
    auto environ = records::readWholeFile(procDir / "environ");
    if (!environ) return {};
    const std::string home = valueAfter(*environ, "HOME=");
    std::string config = valueAfter(*environ, "XDG_CONFIG_HOME=");
    if (config.empty() && !home.empty()) config = home + "/.config";
    if (config.empty() || config.front() != '/') return {};
    return "file://" + withoutTrailingSlash(config) + "/libreoffice/4";
}

bool isOfficeCommand(const std::string& comm) {
    return comm == "soffice" || comm == "soffice.bin" || comm == "oosplash";
}

} // namespace

std::optional<OfficeLock> parseOfficeLock(std::string_view content) {
    std::vector<std::string> fields(1);
    bool ended = false;
    for (std::size_t i = 0; i < content.size() && !ended; ++i) {
        const char c = content[i];
        if (c == '\\' && i + 1 < content.size()) {
            fields.back().push_back(content[++i]);
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == ';') {
            ended = true;
        } else {
            fields.back().push_back(c);
        }
    }
    if (!ended || fields.size() < 5) return std::nullopt;
    OfficeLock lock;
    lock.parsed = true;
    lock.user = fields[1];
    lock.host = fields[2];
    lock.profile = fields[4];
    return lock;
}

std::vector<OfficeProcess> officeProcesses() {
    std::vector<OfficeProcess> out;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        auto comm = records::readWholeFile(it->path() / "comm");
        if (!comm) continue;
        while (!comm->empty() && (comm->back() == '\n' || comm->back() == ' ')) comm->pop_back();
        if (!isOfficeCommand(*comm)) continue;
        struct stat st {};
        if (::stat(it->path().c_str(), &st) != 0) continue; // not a user path: the process table
        OfficeProcess p;
        p.pid = static_cast<pid_t>(std::stol(name));
        p.uid = st.st_uid;
        // An office process on its way out (unreaped, or its memory already
        // given back, which empties its command line) holds no book; read as
        // one without a profile it would pass for the user's own office and
        // keep a stale lock alive.
        auto cmdline = records::readWholeFile(it->path() / "cmdline");
        if (!cmdline || cmdline->empty() || process::processEnded(p.pid)) continue;
        p.profile = valueAfter(*cmdline, "-env:UserInstallation=");
        if (p.profile.empty()) p.profile = defaultProfileOf(it->path());
        out.push_back(std::move(p));
    }
    return out;
}

bool BookLockCheck::ownConverter() const {
    if (holders.empty()) return false;
    for (const OfficeProcess& p : holders)
        if (p.uid != ::getuid() || !xlsx::isOwnConverterProfile(p.profile)) return false;
    return true;
}

BookLockCheck checkBookLock(const fs::path& book, const std::vector<OfficeProcess>& processes, std::string host) {
    BookLockCheck out;
    const std::string name = book.filename().string();
    if (name.empty()) return out;
    if (host.empty()) host = thisHost();
    std::error_code ec;
    // the other suite's owner file names no host: nothing can tell it is stale
    if (fs::exists(fs::symlink_status(book.parent_path() / ("~$" + name), ec))) {
        out.state = LockState::Live;
        out.lock.file = book.parent_path() / ("~$" + name);
        return out;
    }
    const fs::path file = book.parent_path() / (".~lock." + name + "#");
    if (!fs::exists(fs::symlink_status(file, ec))) return out;
    out.state = LockState::Live;
    out.lock.file = file;
    std::optional<std::string> content; // a link or anything but a plain file is not read
    if (fs::is_regular_file(fs::symlink_status(file, ec))) content = records::readWholeFile(file);
    if (!content) return out;
    auto parsed = parseOfficeLock(*content);
    if (!parsed) return out;
    parsed->file = file;
    out.lock = *parsed;
    if (host.empty() || out.lock.host.empty() || !sameHost(out.lock.host, host)) return out;
    const std::string profile = sameProfileForm(out.lock.profile);
    for (const OfficeProcess& p : processes) {
        const bool mine = p.profile.empty() ? userName(p.uid) == out.lock.user : sameProfileForm(p.profile) == profile;
        if (mine) out.holders.push_back(p);
    }
    if (!out.holders.empty()) return out;
    // written on this host by an office process that no longer lives
    out.state = LockState::Stale;
    records::removeFile(file);
    return out;
}

BookLockCheck checkBookLock(const fs::path& book) { return checkBookLock(book, officeProcesses()); }

bool endOwnConverters(const BookLockCheck& check, int waitMs) {
    if (!check.ownConverter()) return false;
    for (const OfficeProcess& p : check.holders) {
        const pid_t group = ::getpgid(p.pid);
        if (group > 1 && group != ::getpgrp()) ::kill(-group, SIGTERM);
        else ::kill(p.pid, SIGTERM);
    }
    auto alive = [&] {
        for (const OfficeProcess& p : check.holders)
            if (!process::processEnded(p.pid)) return true;
        return false;
    };
    for (int waited = 0; alive() && waited < waitMs; waited += 100)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const OfficeProcess& p : check.holders)
        if (!process::processEnded(p.pid)) ::kill(p.pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return !alive();
}

} // namespace tmv::excel
