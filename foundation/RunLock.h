// Whether the suite runs for this user on this PC: an advisory lock (flock)
// on `TMVRUN.LCK` in the local folder.
//
// Every program holds it shared from its start-up on; the launcher and the
// start screen take it exclusively, so that a second launcher or start screen
// started while any program of the suite runs (a menu, customer
// registration, …) is refused before it changes anything (the start screen
// would clear the return table under the running program). A program gives
// the lock up just before it starts the next one and takes it back when that
// start fails. The lock goes with the process, so a program that crashed
// holds nothing.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace tmv::foundation {

inline constexpr const char* kRunLockName = "TMVRUN.LCK";

enum class RunLockState {
    Held,   // taken
    Busy,   // another program of the suite holds it
    Failed, // the lock file cannot be made or locked: `message` names the folder and the reason
};
struct RunLockResult {
    RunLockState state = RunLockState::Failed;
    std::string message;
};

// Takes the lock shared (the programs of the suite), without waiting long.
RunLockResult holdSuiteShared(const std::filesystem::path& localDir);
// Takes it exclusively (the launcher and the start screen), retrying for
// `wait` while a program that is handing over still holds it.
RunLockResult holdSuiteExclusive(const std::filesystem::path& localDir,
                                 std::chrono::milliseconds wait = std::chrono::milliseconds(1500));
// Gives it up (before another program is started).
void releaseSuiteLock();
// Takes back what releaseSuiteLock gave up (a start that failed); nothing when
// nothing was held.
void retakeSuiteLock();

// "<what> を作成できません\n<folder>\n<reason>": why a lock file cannot be
// made in a folder (missing, not a folder, not writable, …).
std::string lockFolderProblem(const std::filesystem::path& folder, int error);

} // namespace tmv::foundation
