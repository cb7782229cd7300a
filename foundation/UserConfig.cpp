/*
 * Works out where the per-user settings file lives, checks that nothing but a regular file stands
 * at that path, and keeps its folder and file private. A writer calls prepareUserConfigFolder
 * first, writes only when it answers true, then calls restrictUserConfigFile. No state is kept
 * between calls, since each one forms the path again from the environment.
 */
#include "foundation/UserConfig.h"

#include "platform/records/FileOps.h"
#include "platform/records/Permissions.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

namespace tmv::foundation {
namespace fs = std::filesystem;

fs::path userConfigFile() {
    fs::path base;
    // A variable set to an empty text counts as unset and falls through to the next choice.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = fs::path(home) / ".config";
    else
        base = ".config";
    return base / "Qxpoin" / "Qxpoin.ini";
}

std::string userConfigFileProblem() {
    const fs::path file = userConfigFile();
    const int fd = records::openRegular(file, O_RDONLY);
    if (fd >= 0) {
        ::close(fd);
        return "";
    }
    const int error = errno;
    // A missing file is no problem, because the first write creates it.
    if (error == ENOENT)
        return "";
    // A link is never written through (the settings library would write the
    // passwords into its target), a FIFO never read (every program would
    // wait on it), a folder never taken for the file.
    return records::fileErrorText(file, error);
}

bool prepareUserConfigFolder() {
    const fs::path folder = userConfigFile().parent_path();
    try {
        records::makeFolders(folder.parent_path());
        records::makePrivateFolder(folder);
    } catch (const fs::filesystem_error&) {
        return false;
    }
    const int fd = records::openFolder(folder);
    if (fd < 0)
        return false;
    // The mode is read back from the opened folder: 0700 & 077 gives 0 and passes, 0750 & 077
    // gives 050 and answers false.
    struct stat st {};
    const bool privateFolder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) == 0;
    ::close(fd);
    return privateFolder && userConfigFileProblem().empty();
}

void restrictUserConfigFile() {
    const int fd = records::openRegular(userConfigFile(), O_RDONLY);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0600)
        ::fchmod(fd, 0600);
    ::close(fd);
}

} // namespace tmv::foundation
