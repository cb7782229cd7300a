// The desktop shortcut that starts the launcher: a freedesktop `.desktop`
// file "タムヴ.desktop" in the user's desktop folder, pointing to LN1START of
// the program folder, with that folder as working folder and the icon file
// shipped in that folder. An existing shortcut of that name is replaced.
#pragma once

#include <filesystem>
#include <string>

namespace tmv::launcher {

// The shortcut's icon in the program folder (the build puts it there).
inline constexpr const char* kShortcutIconName = "tmv.svg";

struct ShortcutResult {
    bool ok = false;
    std::filesystem::path file; // the shortcut written (or meant to be)
    std::string error;          // why it failed, for the user
};

// The user's desktop folder: XDG_DESKTOP_DIR from the user-dirs file of the
// configuration folder when it names one, else $HOME/Desktop.
std::filesystem::path desktopFolder();

// The text of the shortcut for a program folder.
std::string desktopEntry(const std::filesystem::path& programFolder);

// `SP_CreateDesktopShortcut`: writes the shortcut into the desktop folder
// (created when missing) and marks it executable, as desktops expect of a
// trusted launcher.
ShortcutResult createDesktopShortcut(const std::filesystem::path& programFolder,
                                     const std::filesystem::path& desktop = desktopFolder());

} // namespace tmv::launcher
