/*
 * Puts a message to the user and brings back one answer. Both showMessage forms end in the one
 * taking a MessageRequest, which picks the route: test hook, transcript file, stderr or a Qt box.
 * The button list of buttonsOf is shared by the box, the scripted answers and defaultAnswer, so
 * its order decides what a default button number means. Routes that get no usable answer fall back
 * to defaultAnswer.
 */
#include "platform/ui/MessageBox.h"
#include "platform/records/Permissions.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace tmv::ui {
namespace {

#if TMV_TEST_HOOKS
// The hook is a local static, built on first use, so it exists however early setMessageHook or
// showMessage is called.
MessageHook& hookSlot() {
    static MessageHook hook;
    return hook;
}
#endif

// The order counts: defaultButton is a 1-based place in this list, so 3 with YesNoCancel means
// Cancel.
std::vector<Answer> buttonsOf(Buttons buttons) {
    switch (buttons) {
    case Buttons::Ok:
        return {Answer::Ok};
    case Buttons::OkCancel:
        return {Answer::Ok, Answer::Cancel};
    case Buttons::AbortRetryIgnore:
        return {Answer::Abort, Answer::Retry, Answer::Ignore};
    case Buttons::YesNoCancel:
        return {Answer::Yes, Answer::No, Answer::Cancel};
    case Buttons::YesNo:
        return {Answer::Yes, Answer::No};
    case Buttons::RetryCancel:
        return {Answer::Retry, Answer::Cancel};
    }
    // Reached only by a value outside the enum. The list must never be empty, since defaultAnswer
    // clamps to its size and indexes it.
    return {Answer::Ok};
}

// The request's caption wins, then the Qt application name, then, without an application object,
// the name the process was started under.
std::string effectiveCaption(const MessageRequest& request) {
    if (!request.caption.empty())
        return request.caption;
    if (QCoreApplication::instance())
        return QCoreApplication::applicationName().toStdString();
    return program_invocation_short_name;
}

// Line breaks (CR LF, CR or LF) as the two characters "\n".
#if TMV_TEST_HOOKS
std::string escapeLineBreaks(std::string_view text) {
    // One message must stay one transcript line, because answerFromEnvironment counts line feeds
    // to find its place in the script. CR LF gives a single "\n", not two.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += "\\n";
        } else if (text[i] == '\n') {
            out += "\\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<Answer> answerOfScriptWord(std::string word) {
    // A word of blanks only becomes empty here: the first erase removes everything, and in the
    // second npos + 1 wraps to 0, which is valid on an empty string.
    word.erase(0, word.find_first_not_of(" \t"));
    word.erase(word.find_last_not_of(" \t") + 1);
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::toupper(c); });
    static const std::pair<const char*, Answer> words[] = {
        {"OK", Answer::Ok}, {"CANCEL", Answer::Cancel}, {"CAN", Answer::Cancel},  {"YES", Answer::Yes},
        {"NO", Answer::No}, {"ABORT", Answer::Abort},   {"RETRY", Answer::Retry}, {"IGNORE", Answer::Ignore},
    };
    for (const auto& [w, a] : words)
        if (word == w)
            return a;
    return std::nullopt;
}

// Word `index` (0-based) of the comma-separated answer script, or "".
std::string scriptWord(const char* script, std::size_t index) {
    if (!script)
        return {};
    std::string_view s(script);
    std::size_t n = 0;
    std::size_t start = 0;
    // With "OK,,NO" index 2 gives "NO", while index 1 (an empty word) and index 3 (past the end)
    // both give "", which the caller answers with the default button.
    while (true) {
        std::size_t comma = s.find(',', start);
        if (n == index)
            return std::string(s.substr(start, comma == std::string_view::npos ? s.npos : comma - start));
        if (comma == std::string_view::npos)
            return {};
        start = comma + 1;
        ++n;
    }
}

// The message goes to the transcript file as one line; the answer is the
// word of the script whose place is the line's place in the transcript, so
// that one script answers the messages of a whole chain of programs in turn.
Answer answerFromEnvironment(const char* transcript, const MessageRequest& request) {
    const std::string line =
        escapeLineBreaks(effectiveCaption(request)) + "\t" + escapeLineBreaks(request.text) + "\n";
    std::size_t index = 0;
    int fd = records::openOrCreate(transcript, O_RDWR | O_APPEND);
    if (fd >= 0) {
        // The lock is held from the counting to the end of the writing. Otherwise two programs
        // sharing the transcript could count the same number of lines and take the same word.
        while (::flock(fd, LOCK_EX) < 0 && errno == EINTR) {
        }
        char buf[4096];
        off_t pos = 0;
        ssize_t got;
        while ((got = ::pread(fd, buf, sizeof buf, pos)) > 0) {
            // Counted before this message is appended: with three lines in the file the index is
            // 3, the script's fourth word.
            index += static_cast<std::size_t>(std::count(buf, buf + got, '\n'));
            pos += got;
        }
        std::size_t done = 0;
        // write may take only part of the line, so the rest is offered again. An error other than
        // EINTR ends the writing, but the message is still answered.
        while (done < line.size()) {
            ssize_t w = ::write(fd, line.data() + done, line.size() - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            done += static_cast<std::size_t>(w);
        }
        ::close(fd); // releases the lock
    } else {
        std::fprintf(stderr, "message transcript %s cannot be written\n", transcript);
    }
    const std::string word = scriptWord(std::getenv("TMV_TEST_ANSWERS"), index);
    const Answer fallback = defaultAnswer(request);
    if (word.empty())
        return fallback;
    auto answer = answerOfScriptWord(word);
    auto offered = buttonsOf(request.buttons);
    // A word that is unknown, or names a button this box lacks (YES for an OkCancel box), is
    // reported and the default answers, so callers only get answers they offered.
    if (!answer || std::find(offered.begin(), offered.end(), *answer) == offered.end()) {
        std::fprintf(stderr, "scripted answer \"%s\" does not fit the message box; default used\n",
                     word.c_str());
        return fallback;
    }
    return *answer;
}
#endif

// Each answer needs a button of its own: showBox adds the buttons through this mapping and finds
// the clicked answer by comparing through it again.
QMessageBox::StandardButton standardButton(Answer answer) {
    switch (answer) {
    case Answer::Ok:
        return QMessageBox::Ok;
    case Answer::Cancel:
        return QMessageBox::Cancel;
    case Answer::Abort:
        return QMessageBox::Abort;
    case Answer::Retry:
        return QMessageBox::Retry;
    case Answer::Ignore:
        return QMessageBox::Ignore;
    case Answer::Yes:
        return QMessageBox::Yes;
    case Answer::No:
        return QMessageBox::No;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon qtIcon(Icon icon) {
    switch (icon) {
    case Icon::None:
        return QMessageBox::NoIcon;
    case Icon::Critical:
        return QMessageBox::Critical;
    case Icon::Question:
        return QMessageBox::Question;
    case Icon::Exclamation:
        return QMessageBox::Warning;
    case Icon::Information:
        return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

// The control that had the keyboard before the box goes back to it after the
// box, so that arrows and Space act where they acted before. Qt gives the
// focus back to the window, not always to the control (a control that was
// disabled or hidden while the box was up loses it for good): it is set
// again when it still exists and can take it.
void giveFocusBack(const QPointer<QWidget>& had) {
    // The QPointer turns null when the control is destroyed while the box is up, so this test must
    // come before any use of it.
    if (!had || !had->isVisible() || !had->isEnabled() || had->focusPolicy() == Qt::NoFocus)
        return;
    if (QWidget* window = had->window(); window && !window->isActiveWindow())
        window->activateWindow();
    had->setFocus(Qt::OtherFocusReason);
}

Answer showBox(const MessageRequest& request) {
    // Remembered before the box opens, because the box takes the keyboard focus for itself.
    const QPointer<QWidget> focusBefore = QApplication::focusWidget();
    QMessageBox box(qtIcon(request.icon), QString::fromStdString(effectiveCaption(request)),
                    QString::fromStdString(request.text), QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setObjectName("messageBox");
    const auto offered = buttonsOf(request.buttons);
    for (Answer a : offered)
        box.addButton(standardButton(a));
    // Enter then gives the same answer as the routes that show no box.
    box.setDefaultButton(standardButton(defaultAnswer(request)));
    box.exec();
    giveFocusBack(focusBefore);
    // Without a clicked button this is NoButton, which matches none of the offered answers, so the
    // loop falls through to the default.
    const auto clicked = box.standardButton(box.clickedButton());
    for (Answer a : offered)
        if (standardButton(a) == clicked)
            return a;
    // Closed without a button (no escape button offered): nobody answered.
    return defaultAnswer(request);
}

} // namespace

Answer showMessage(std::string_view text, Buttons buttons, Icon icon, std::string_view caption,
                   int defaultButton) {
    MessageRequest request;
    request.text = std::string(text);
    request.caption = std::string(caption);
    request.buttons = buttons;
    request.icon = icon;
    request.defaultButton = defaultButton;
    return showMessage(request);
}

// The order of the tests is the precedence: a hook set in the process beats the transcript, and
// both come before the check for a QApplication, so tests need no screen.
Answer showMessage(const MessageRequest& request) {
#if TMV_TEST_HOOKS
    if (const auto& hook = hookSlot())
        return hook(request);
    if (const char* transcript = std::getenv("TMV_TEST_MESSAGES"); transcript && *transcript)
        return answerFromEnvironment(transcript, request);
#endif
    // The cast fails both when there is no application object and when it is a plain
    // QCoreApplication, which cannot show widgets.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s: %s\n", effectiveCaption(request).c_str(), request.text.c_str());
        return defaultAnswer(request);
    }
    return showBox(request);
}

#if TMV_TEST_HOOKS
void setMessageHook(MessageHook hook) {
    hookSlot() = std::move(hook);
}
#endif

// Longer answers are cut to three letters: Cancel gives "CAN" and Retry "RET".
std::string answerWord(Answer answer) {
    switch (answer) {
    case Answer::Ok:
        return "OK";
    case Answer::Cancel:
        return "CAN";
    case Answer::Abort:
        return "ABO";
    case Answer::Retry:
        return "RET";
    case Answer::Ignore:
        return "IGN";
    case Answer::Yes:
        return "YES";
    case Answer::No:
        return "NO";
    }
    return "OK";
}

// A number out of range is pulled to the nearest button: for YesNo, 0 gives Yes and 3 gives No.
Answer defaultAnswer(const MessageRequest& request) {
    const auto offered = buttonsOf(request.buttons);
    const int index = std::clamp(request.defaultButton, 1, static_cast<int>(offered.size()));
    return offered[static_cast<std::size_t>(index - 1)];
}

} // namespace tmv::ui
