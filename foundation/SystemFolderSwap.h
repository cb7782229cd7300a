// The names a restore gives the folders it keeps beside the system folder,
// and the start-up's repair of a swap that was cut short.
//
// A restore builds the new tree in a staging folder ".<name>.restore-XXXXXX"
// beside the system folder <name> and swaps the two. Where the file system
// exchanges two folders in one step the system folder is never missing. Where
// it cannot, the live folder is first renamed to ".<name>.old-XXXXXX" and
// then the new tree into its place: a program killed between the two renames
// leaves no system folder, and every program would say that the settings
// file is missing. putBackInterruptedSwap, called by the start-up when the
// settings folder is missing, renames that old tree back.
//
// Costs: a look at the folder that holds the system folder; nothing at all
// while the settings folder exists. Fails quietly: when nothing can be put
// back the start-up reports the missing settings file as before.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tmv::foundation {

// ".<name>.old-" and ".<name>.restore-" for the system folder <name>; then
// six random characters (mkdtemp).
std::string oldTreePrefix(const std::filesystem::path& systemDir);
std::string stagingPrefix(const std::filesystem::path& systemDir);

// When `settingsFolder` (inside the system folder) is missing because a
// folder above it was renamed away by an interrupted restore, renames the old
// tree back into place: the one beside it, named by oldTreePrefix, that holds
// the settings file (the newest when there are several). Never while a
// restore still holds that tree's master database lock. Answers true when a
// tree was put back.
bool putBackInterruptedSwap(const std::filesystem::path& settingsFolder, std::string_view settingsFileName);

} // namespace tmv::foundation
