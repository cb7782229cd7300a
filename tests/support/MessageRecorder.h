// The message boxes of a screen test: records every message box shown while
// it lives and answers each with the next queued answer; once the queue is
// empty, with the box's default button, or with OK where a test asks so.
#pragma once

#include "platform/ui/MessageBox.h"

#include <deque>
#include <string>
#include <vector>

namespace tmv::test {

class MessageRecorder {
public:
    // The answer of a box when no answer is queued.
    enum class Otherwise { DefaultButton, Ok };

    explicit MessageRecorder(Otherwise otherwise = Otherwise::DefaultButton);
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    // The texts of the boxes shown, in order (the same as `shown`).
    std::vector<std::string> texts() const { return shown; }

    std::vector<ui::MessageRequest> messages; // every box as it was asked for
    std::vector<std::string> shown;           // their texts
    std::deque<ui::Answer> answers;           // answers still to give, first first
};

} // namespace tmv::test
