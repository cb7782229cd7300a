// The spawn under startProgram, open to the tests of this folder: starts an
// executable by its absolute path, detached, and reaps it.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tmv::process::detail {

struct SpawnResult {
    int error = 0;  // 0, or the errno of the failed start
    pid_t pid = -1; // the started process
};

// Starts `file` (an absolute path; no shell, no PATH search) with the given
// argument vector and this process's environment, in a session of its own,
// with every file descriptor above 2 closed (so no lock or file of ours lives
// on in it). A thread of this process waits for its end, so it never stays a
// zombie.
SpawnResult spawnDetached(const std::filesystem::path& file, const std::vector<std::string>& argv);

} // namespace tmv::process::detail
