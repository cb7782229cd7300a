// The suite's message box: captions, buttons and icons as each screen asks for
// them, and the answer as a result word.
//
// Tests answer message boxes without a screen (only in a build with tests:
// TMV_TEST_HOOKS; the programs a shop runs have neither way in):
//  - in-process through setMessageHook;
//  - in a started executable through the environment: when TMV_TEST_MESSAGES
//    names a file, every message is appended to it as one line
//    "<caption>\t<text with line breaks as \n>" (UTF-8) and answered with the
//    next word of TMV_TEST_ANSWERS (comma separated: OK, CANCEL, YES, NO,
//    ABORT, RETRY, IGNORE), or with the default button when none is left;
//    no window is shown. The words are counted over the whole transcript:
//    the message written as line n of the file takes word n, so one script
//    answers the messages of a chain of programs in the order they come.
// Without a QApplication (command-line tools) the message goes to stderr and
// the default button answers.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tmv::ui {

enum class Buttons { Ok, OkCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };
enum class Icon { None, Critical, Question, Exclamation, Information };
enum class Answer { Ok, Cancel, Abort, Retry, Ignore, Yes, No };

struct MessageRequest {
    std::string text;
    std::string caption;
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
    int defaultButton = 1;  // 1, 2 or 3
};

// Show a modal message box. An empty caption shows the application's name.
Answer showMessage(std::string_view text, Buttons buttons = Buttons::Ok, Icon icon = Icon::None,
                   std::string_view caption = {}, int defaultButton = 1);
Answer showMessage(const MessageRequest& request);

#if TMV_TEST_HOOKS
using MessageHook = std::function<Answer(const MessageRequest&)>;
// Replace the box for this process (tests); an empty hook restores it.
void setMessageHook(MessageHook hook);
#endif

// The answer as the suite's result word ("OK", "CAN", "YES", "NO", ...).
std::string answerWord(Answer answer);
// The button that answers when nobody does (the default button).
Answer defaultAnswer(const MessageRequest& request);

} // namespace tmv::ui
