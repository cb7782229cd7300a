// The message boxes of a screen test: records the text of every message box
// shown while it lives and answers each with the next queued answer, OK once
// the queue is empty.
#pragma once

#include "platform/ui/MessageBox.h"

#include <deque>
#include <string>
#include <vector>

namespace tmv::test {

class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;
    std::vector<std::string> shown;
    std::deque<ui::Answer> answers;
};

} // namespace tmv::test
