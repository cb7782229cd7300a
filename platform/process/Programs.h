// The suite's deliverables and how one program starts another.
//
// A program is started by its program code only: the code is looked up in the
// fixed table of deliverables and `<program folder>/<code>` is started with no
// arguments, no shell and no PATH search. Parameters pass through the
// hand-over files, never through the command line.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::process {

struct Deliverable {
    std::string_view code;
    std::string_view title;  // what the program is, in Japanese
};

// Every program code of the suite.
const std::vector<Deliverable>& deliverables();
// Exact, case-sensitive match of a code (callers trim blank padding first).
bool isDeliverable(std::string_view code);

// The folder of the running executable (from /proc/self/exe), without a
// trailing slash.
std::filesystem::path programFolder();

enum class StartResult {
    Started,      // the program runs (detached from this process)
    UnknownCode,  // not a code of the deliverables table
    NotBuilt,     // no executable of that name in the program folder
    Failed        // the start itself failed
};

// Start a deliverable by its code, detached, with no arguments.
StartResult startProgram(std::string_view code);

// What startProgram would find without starting anything: UnknownCode,
// NotBuilt, or Started when the executable is there.
StartResult checkProgram(std::string_view code);

// True when no process of that id runs: none exists, or only its remains wait
// to be reaped. A process whose first thread has ended while others still run
// (or are still ending, and so still hold its files and locks) is not ended.
bool processEnded(int pid);

// End the process at once: no further start-up step or event runs.
[[noreturn]] void endProcess(int status = 0);

#if TMV_TEST_HOOKS
// Called by endProcess before the process ends (tests): a test process that a
// program's road out would end says so and fails instead of passing unseen.
// An empty hook (the default) ends as the programs do.
using EndProcessHook = void (*)(int status);
void setEndProcessHook(EndProcessHook hook);
#endif

} // namespace tmv::process
