#include "tests/support/MessageRecorder.h"

namespace tmv::test {

MessageRecorder::MessageRecorder() {
    ui::setMessageHook([this](const ui::MessageRequest& r) {
        shown.push_back(r.text);
        if (answers.empty())
            return ui::Answer::Ok;
        const ui::Answer a = answers.front();
        answers.pop_front();
        return a;
    });
}

MessageRecorder::~MessageRecorder() {
    ui::setMessageHook({});
}

} // namespace tmv::test
