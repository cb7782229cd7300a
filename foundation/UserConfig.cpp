#include "foundation/UserConfig.h"

#include "platform/records/Permissions.h"

#include <cstdlib>
#include <sys/stat.h>

namespace tmv::foundation {
namespace fs = std::filesystem;

fs::path userConfigFile() {
    fs::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = fs::path(home) / ".config";
    else
        base = ".config";
    return base / "Qxpoin" / "Qxpoin.ini";
}

bool prepareUserConfigFolder() {
    const fs::path folder = userConfigFile().parent_path();
    try {
        records::makeFolders(folder.parent_path());
        records::makePrivateFolder(folder);
    } catch (const fs::filesystem_error&) {
        return false;
    }
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) == 0;
}

void restrictUserConfigFile() {
    const fs::path file = userConfigFile();
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::chmod(file.c_str(), 0600);
}

} // namespace tmv::foundation
