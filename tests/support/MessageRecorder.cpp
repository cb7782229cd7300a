/*
 * Installs a hook that logs each message box and answers it from the front of the queue; the hook
 * holds this, so the destructor clears it.
 */
#include "tests/support/MessageRecorder.h"

namespace tmv::test {

MessageRecorder::MessageRecorder(Otherwise otherwise) {
    ui::setMessageHook([this, otherwise](const ui::MessageRequest& r) {
        messages.push_back(r);
        shown.push_back(r.text);
        if (answers.empty())
            return otherwise == Otherwise::Ok ? ui::Answer::Ok : ui::defaultAnswer(r);
        const ui::Answer a = answers.front();
        answers.pop_front();
        return a;
    });
}

MessageRecorder::~MessageRecorder() {
    ui::setMessageHook({});
}

} // namespace tmv::test
