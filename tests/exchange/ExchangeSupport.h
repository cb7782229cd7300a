// Helpers of the exchange tests.
#pragma once

#include "exchange/ImportData.h"
#include "tests/support/MessageRecorder.h"

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace tmv::test {

// The hand-over record of a CSV import from `csv` with its first line as
// field names, whose last mapping (each item with its source-column entry,
// "001:番号") comes back for a file of the same first line, and the member
// numbers' head digits.
exchange::ImportHandOverRec importWithMapping(const std::filesystem::path& csv,
                                              std::initializer_list<std::pair<int, const char*>> mapping,
                                              const std::string& memberHead);

// With TMV_SHOT_DIR set, saves a picture of the window there as <name>.png
// (run under xvfb-run to look at it).
void shoot(QWidget& window, const char* name);

// Records the message boxes shown while it lives; any not scripted is
// answered OK.
struct OkMessages : MessageRecorder {
    OkMessages() : MessageRecorder(Otherwise::Ok) {}
};

struct CommandResult {
    int status = -1;    // exit status; -1 when it could not be run
    std::string output; // standard output and error
};
// Runs a command (no shell) and waits for it.
CommandResult runCommand(const std::vector<std::string>& args);

} // namespace tmv::test
