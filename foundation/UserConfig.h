// The per-user settings file of the suite: Qxpoin/Qxpoin.ini under the
// user's configuration folder ($XDG_CONFIG_HOME, else $HOME/.config). It
// holds the delivery service's passwords, so its folder is the user's alone
// (0700) and the file 0600.
//
// Costs a stat or two per call; the path is formed afresh each time, so a
// changed HOME is honoured. Fails quietly: a folder that cannot be made or
// narrowed answers false and the caller's write then reports its own failure.
#pragma once

#include <filesystem>
#include <string>

namespace tmv::foundation {

// The INI file's path for the current environment.
std::filesystem::path userConfigFile();

// "" when the INI file is missing or a regular file; else the Japanese
// sentence naming it (a link, a FIFO, a folder). The settings library opens
// the file by its path and writes through a link, so nothing may hand it the
// path unless this is "".
std::string userConfigFileProblem();

// Before a write: the missing folders made private, and the suite's own
// folder set to 0700 when it is ours (an older build left it 0755). False
// also when userConfigFileProblem() is not "".
bool prepareUserConfigFolder();

// After a write: the file set to 0600.
void restrictUserConfigFile();

} // namespace tmv::foundation
