// The first run of the launcher on a PC: the local folder, the choice of the
// base folder for the shared data, and the installation itself (system folder
// tree, master database, set-up files, settings record, location file,
// desktop shortcut).
//
// Paths: the local folder is `$HOME/TMV/LOCAL/`; the system folder is
// `<base>/TMV_SVR/TMV_SYS/`. A PC counts as installed when the local folder
// exists and the location file names a folder holding a readable settings
// file; an installation that stopped half-way is therefore offered again, and
// running it again completes it. Files already present in the system folder
// (a master database, the user file, the settings file of a shared folder)
// are never replaced.
#pragma once

#include "foundation/DiskSpace.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace tmv::launcher {

struct SpaceCheck {
    bool ok = false;
    std::uintmax_t freeBytes = 0; // 0 when the folder's drive cannot be read
    std::string message;          // for the user when !ok
};

// More than 300,000,000 bytes must be free.
SpaceCheck checkFreeSpace(std::uintmax_t freeBytes);
using foundation::freeSpaceOf;

enum class InstallStep { Done, BaseRefused, LocalFailed, SystemFailed, SettingsFailed };

// Why a base folder cannot be used, "" when it can: it must be an existing
// absolute folder whose name holds no control characters, is CP932 and leaves
// `<base>/TMV_SVR/TMV_SYS/` within the 128 bytes of the settings field.
std::string baseFolderProblem(const std::filesystem::path& base);

struct InstallResult {
    InstallStep step = InstallStep::Done;
    std::string message;       // for the user when step != Done
    bool shortcutMade = false; // a failed shortcut does not fail the installation
    std::filesystem::path locationFile;
};

class Installer {
public:
    Installer(std::filesystem::path programFolder, std::filesystem::path home);

    std::filesystem::path tmvFolder() const { return home_ / "TMV"; }
    std::filesystem::path localFolder() const { return home_ / "TMV" / "LOCAL"; }
    // `<base>/TMV_SVR/TMV_SYS`
    static std::filesystem::path systemFolder(const std::filesystem::path& base);

    // `SP_IsFirstRun`: false ("SM") when the PC is installed, true ("MD")
    // otherwise.
    bool isFirstRun() const;

    // The launcher's first step on the first-run road: `TMV` and `TMV/LOCAL`
    // under the home folder. On failure both are removed again where empty
    // and false is answered.
    bool prepareLauncherFolders() const;
    // Removes `TMV/LOCAL`, then `TMV`, each only when it is empty.
    void removeEmptyLauncherFolders() const;

    // Refuses a base folder that baseFolderProblem names (BaseRefused, nothing
    // made). Steps after the space check: local folder tree, system folder tree with
    // the master database and the set-up files, settings record, location
    // file (written last: it completes the installation), desktop shortcut.
    InstallResult install(const std::filesystem::path& base) const;

    // Where the location file is written: `$HOME/TMV/INI/場所TMV.QXS`, the
    // user's own place, looked for after the program folder. The program
    // folder is left as delivered.
    std::filesystem::path locationFileTarget() const;

private:
    void prepareLocal() const;
    void prepareSystem(const std::filesystem::path& base) const;

    std::filesystem::path programFolder_;
    std::filesystem::path home_;
};

} // namespace tmv::launcher
