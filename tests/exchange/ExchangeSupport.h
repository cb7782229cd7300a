// Helpers of the exchange tests.
#pragma once

#include "platform/ui/MessageBox.h"

#include <deque>
#include <string>
#include <vector>

class QWidget;

namespace tmv::test {

// Records the text of every message box shown while it lives and answers
// each with the next queued answer, OK once the queue is empty.
class Messages {
public:
    Messages();
    ~Messages();
    Messages(const Messages&) = delete;
    Messages& operator=(const Messages&) = delete;
    std::vector<std::string> shown;
    std::deque<ui::Answer> answers;
};

// With TMV_SHOT_DIR set, saves a picture of the window there as <name>.png
// (run under xvfb-run to look at it).
void shoot(QWidget& window, const char* name);

struct CommandResult {
    int status = -1;    // exit status; -1 when it could not be run
    std::string output; // standard output and error
};
// Runs a command (no shell) and waits for it.
CommandResult runCommand(const std::vector<std::string>& args);

} // namespace tmv::test
