/*
 * Builds a desktop entry for the program folder and puts it where the user's desktop lies. The
 * text is made first in memory, with paths escaped differently for Exec than for the plain keys,
 * and is then written in one replacement and made executable. Failures come back as text in the
 * result, so a caller can go on without a shortcut.
 */
#include "launcher/DesktopShortcut.h"

#include "platform/records/FileOps.h"
#include "platform/records/Permissions.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tmv::launcher {
namespace {

std::filesystem::path homeFolder() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset; the root folder stands in, so the result is never an empty
    // path.
    return home && *home ? std::filesystem::path(home) : std::filesystem::path("/");
}

// A value of the Exec key: the path in double quotes, with the characters that
// the desktop entry format reserves inside quotes escaped by a backslash, and
// "%" doubled (field codes).
std::string execValue(const std::string& path) {
    std::string out = "\"";
    for (char c : path) {
        if (c == '\\') {
            // The value is unescaped twice, first as a string and then as a quoted argument, so
            // one backslash in the path needs four in the file.
            out += R"(\\\\)";
            continue;
        }
        // For the same reason these characters take two backslashes: /a$b becomes "/a\\$b", while
        // /50% becomes "/50%%".
        if (c == '"' || c == '`' || c == '$')
            out += R"(\\)";
        if (c == '%')
            out += '%';
        out += c;
    }
    return out + "\"";
}

// A plain string value: backslash, newline, tab and CR escaped.
std::string plainValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

std::filesystem::path desktopFolder() {
    const std::filesystem::path home = homeFolder();
    std::filesystem::path config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        config = xdg;
    else
        config = home / ".config";
    // When the file yields no content the loop has no lines to read, and the default after it
    // applies.
    std::istringstream in(records::readWholeFile(config / "user-dirs.dirs").value_or(""));
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DESKTOP_DIR=";
        if (line.rfind(key, 0) != 0)
            continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // No shell expands the value, so a leading $HOME is replaced by hand: $HOME/Desk loses its
        // first six characters and becomes home / "Desk". Other relative values are passed over
        // and the search goes on.
        if (value.rfind("$HOME/", 0) == 0)
            return home / value.substr(6);
        if (value == "$HOME")
            return home; // a desktop that is the home folder itself
        if (!value.empty() && value.front() == '/')
            return value;
    }
    return home / "Desktop";
}

std::string desktopEntry(const std::filesystem::path& programFolder) {
    std::ostringstream s;
    s << "[Desktop Entry]\n"
      << "Type=Application\n"
      << "Version=1.0\n"
      << "Name=タムヴ\n"
      << "Comment=タムヴ\n"
      << "Exec=" << execValue((programFolder / "LN1START").string()) << "\n"
      << "Path=" << plainValue(programFolder.string()) << "\n"
      << "Icon=" << plainValue((programFolder / kShortcutIconName).string()) << "\n"
      << "Terminal=false\n";
    return s.str();
}

ShortcutResult createDesktopShortcut(const std::filesystem::path& programFolder,
                                     const std::filesystem::path& desktop) {
    ShortcutResult result;
    result.file = desktop / "タムヴ.desktop";
    try {
        records::makeFolders(desktop);
        // The mode is set on the file just put in place, so this order matters. If setting it
        // fails, the entry stays on disk although ok remains false.
        records::replaceFileAtomically(result.file, desktopEntry(programFolder));
        // A launcher entry is trusted only when it may be run.
        if (const int error = records::setFileMode(result.file, 0755); error != 0)
            throw std::runtime_error(records::fileErrorText(result.file, error));
        result.ok = true;
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    return result;
}

} // namespace tmv::launcher
