// Helpers of the exchange tests.
#pragma once

#include <string>
#include <vector>

namespace tmv::test {

struct CommandResult {
    int status = -1;    // exit status; -1 when it could not be run
    std::string output; // standard output and error
};
// Runs a command (no shell) and waits for it.
CommandResult runCommand(const std::vector<std::string>& args);

} // namespace tmv::test
