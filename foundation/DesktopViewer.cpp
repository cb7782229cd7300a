/*
 * Answers whether this desktop can show a document, without starting anything. currentViewerEnv
 * gathers the display, the application folders and the office program; documentMimeType names the
 * type; canShowDocument then searches the desktop files for an installed application that claims
 * this type. One usable match is enough, and without one the office program decides. Both the
 * office program and the applications are reduced to canonical paths, since they are compared with
 * each other.
 */
#include "foundation/DesktopViewer.h"

#include "platform/records/FileOps.h"
#include "platform/xlsx/OfficeConvert.h"

#include <QMimeDatabase>
#include <QString>

#include <cstdlib>
#include <unistd.h>

namespace tmv::foundation {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> splitList(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t stop = text.find(sep, start);
        if (stop == std::string::npos) stop = text.size();
        // Empty parts are dropped, so "a;;b;" gives "a" and "b".
        if (stop > start) out.push_back(text.substr(start, stop - start));
        start = stop + 1;
    }
    return out;
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    // A std::string must not be built from a null pointer, so an unset variable reads as empty;
    // callers treat the two alike.
    return v ? v : "";
}

// The keys of the [Desktop Entry] group of a desktop file.
struct DesktopEntry {
    std::string type, exec, tryExec, mimeTypes;
    bool hidden = false;
};

DesktopEntry readDesktopEntry(const fs::path& file) {
    DesktopEntry e;
    auto content = records::readWholeFile(file);
    // An unreadable file gives an entry with an empty type, which canShowDocument passes over
    // because it is not "Application".
    if (!content) return e;
    bool inGroup = false;
    for (std::string line : splitList(*content, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // Other groups, such as desktop actions, can carry an Exec of their own, which would
            // overwrite the main one if it were read.
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inGroup) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        while (!value.empty() && value.front() == ' ') value.erase(value.begin());
        if (key == "Type") e.type = value;
        else if (key == "Exec") e.exec = value;
        else if (key == "TryExec") e.tryExec = value;
        else if (key == "MimeType") e.mimeTypes = value;
        else if (key == "Hidden") e.hidden = value == "true";
    }
    return e;
}

// The program of an Exec line: its first word, quotes removed.
std::string execProgram(const std::string& exec) {
    std::string word;
    bool quoted = false;
    for (char c : exec) {
        if (c == '"') {
            // Blanks inside quotes belong to the word: "/opt/My App/run" in quotes followed by %f
            // gives /opt/My App/run, and the %f is never reached.
            quoted = !quoted;
            continue;
        }
        if (c == ' ' && !quoted) {
            if (!word.empty()) break;
            continue;
        }
        word.push_back(c);
    }
    return word;
}

// Where a program named in a desktop file lies ("" when nowhere): only to
// compare it with the office program; nothing is started from here.
fs::path resolveProgram(const std::string& program) {
    std::error_code ec;
    if (program.empty()) return {};
    if (program.find('/') != std::string::npos) {
        // Resolving symbolic links lets a link to the office program compare equal to the program
        // itself. A path that does not exist gives an error and counts as not installed.
        fs::path p = fs::canonical(program, ec);
        return ec ? fs::path() : p;
    }
    for (const std::string& dir : splitList(env("PATH"), ':')) {
        fs::path candidate = fs::path(dir) / program;
        // A bare name is looked up in PATH order, and the first executable that resolves wins.
        if (::access(candidate.c_str(), X_OK) == 0) {
            fs::path p = fs::canonical(candidate, ec);
            if (!ec) return p;
        }
    }
    return {};
}

bool claims(const DesktopEntry& e, std::string_view mimeType) {
    // Whole entries are compared, so a type that merely begins with the wanted one does not match.
    for (const std::string& m : splitList(e.mimeTypes, ';'))
        if (m == mimeType) return true;
    return false;
}

} // namespace

ViewerEnv currentViewerEnv() {
    ViewerEnv v;
    v.display = !env("DISPLAY").empty() || !env("WAYLAND_DISPLAY").empty();
    std::string dataHome = env("XDG_DATA_HOME");
    // The user's own folder falls back to its place under HOME; with neither variable set, only
    // the system folders are searched.
    if (dataHome.empty() && !env("HOME").empty()) dataHome = env("HOME") + "/.local/share";
    if (!dataHome.empty()) v.appDirs.push_back(fs::path(dataHome) / "applications");
    std::string dataDirs = env("XDG_DATA_DIRS");
    if (dataDirs.empty()) dataDirs = "/usr/local/share:/usr/share";
    for (const std::string& d : splitList(dataDirs, ':')) v.appDirs.push_back(fs::path(d) / "applications");
    v.office = xlsx::officeProgram();
    v.officeHasDisplay = xlsx::officeHasDisplay();
    return v;
}

std::string documentMimeType(const fs::path& file) {
    // MatchExtension goes by the file name alone, so the content is not read and the file need not
    // exist.
    return QMimeDatabase()
        .mimeTypeForFile(QString::fromStdString(file.string()), QMimeDatabase::MatchExtension)
        .name()
        .toStdString();
}

bool canShowDocument(const ViewerEnv& v, std::string_view mimeType) {
    if (!v.display) return false;
    std::error_code ec;
    // If the path cannot be resolved, office is empty, and then neither the converter test nor the
    // fallback at the end applies.
    const fs::path office = v.office.empty() ? fs::path() : fs::canonical(v.office, ec);
    for (const fs::path& dir : v.appDirs) {
        // The error_code forms keep a missing or unreadable folder from throwing; an error ends
        // the walk of that folder only, and the next one is still searched.
        for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().extension() != ".desktop") continue;
            const DesktopEntry e = readDesktopEntry(it->path());
            if (e.hidden || e.type != "Application" || !claims(e, mimeType)) continue;
            const fs::path program = resolveProgram(execProgram(e.exec));
            if (program.empty()) continue; // not installed
            if (!office.empty() && program == office && !v.officeHasDisplay) continue; // the converter
            return true;
        }
        ec.clear();
    }
    // no desktop program claims it: the opener falls back on the office program
    return !office.empty() && v.officeHasDisplay;
}

bool canShowDocument(const fs::path& file) { return canShowDocument(currentViewerEnv(), documentMimeType(file)); }

} // namespace tmv::foundation
