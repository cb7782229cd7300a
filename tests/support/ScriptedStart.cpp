
/*
 * Plays scripts of actions split by "|" against the running Qt screens, one step per timer event,
 * so that the event loop can paint and open windows in between. There are two players: a file-wide
 * one fed from an environment variable, which passes over a control it cannot find, and
 * ScriptPlayer, which waits for the control and ends the program with status 3 when it does not
 * come.
 */
#include "tests/support/ScriptedStart.h"
#include "tests/support/TimeFactor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QtTest/QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace tmv::test {

namespace {

QStringList actions;

QWidget* activeWindow() {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible())
            return top;
    return nullptr;
}

void runNext() {
    if (actions.isEmpty())
        return;
    // The window is looked up before the step is taken from the list, so waiting loses no step.
    QWidget* window = activeWindow();
    if (!window || !window->isVisible()) {
        QTimer::singleShot(50, runNext); // the first screen is not up yet
        return;
    }
    const QString action = actions.takeFirst();
    // Only the first colon splits, so the argument may hold more of them; in the same way
    // text:name=a=b sets a=b.
    const QString verb = action.section(':', 0, 0), arg = action.section(':', 1);
    if (verb == "text") {
        if (auto* edit = window->findChild<QLineEdit*>(arg.section('=', 0, 0)))
            edit->setText(arg.section('=', 1));
    } else if (verb == "click") {
        if (auto* button = window->findChild<QAbstractButton*>(arg))
            button->click();
    } else if (verb == "key") {
        const int key = arg == "Escape" ? Qt::Key_Escape : Qt::Key_F1 + arg.mid(1).toInt() - 1;
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(target, static_cast<Qt::Key>(key));
    }
    // Armed only after the step returned, so a click that runs a dialog's own event loop holds the
    // script until that dialog closes.
    QTimer::singleShot(100, runNext);
}

} // namespace

// Searches the modal dialog first, hidden children included, then the visible top-level windows,
// where the window itself may match and a child must be visible. Null when nothing matches.
QWidget* findControl(const QString& name) {
    if (QWidget* modal = QApplication::activeModalWidget())
        if (auto* w = modal->findChild<QWidget*>(name))
            return w;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        if (top->objectName() == name)
            return top;
        if (auto* w = top->findChild<QWidget*>(name); w && w->isVisible())
            return w;
    }
    return nullptr;
}

Qt::Key keyNamed(const QString& name) {
    if (name == "Escape")
        return Qt::Key_Escape;
    if (name == "Enter")
        return Qt::Key_Return;
    // F5 gives Key_F1 + 5 - 1, which is Key_F5.
    if (name.startsWith('F'))
        return static_cast<Qt::Key>(Qt::Key_F1 + name.mid(1).toInt() - 1);
    return Qt::Key_unknown;
}

void scheduleScriptedActions(const std::string& code) {
    // Without the variable the list stays as it was, and an empty list ends runNext at once.
    if (const char* script = std::getenv(("TMV_DRIVE_" + code).c_str()))
        actions = QString::fromUtf8(script).split('|', Qt::SkipEmptyParts);
    QTimer::singleShot(0, runNext);
}

// ---- The player of the road drivers' scripts --------------------------------

namespace {

// Where a real key press would go: the focused control, else the modal
// dialog, else the active window, else the last visible top-level window.
QWidget* keyTarget() {
    if (QWidget* focus = QApplication::focusWidget())
        return focus;
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    QWidget* target = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible())
            target = top;
    return target;
}

} // namespace

// How long a click waits for its control to appear before the driver gives up.
constexpr int kControlWaitMs = 15000;

void ScriptPlayer::addScript(const QString& script) {
    actions_.append(script.split('|', Qt::SkipEmptyParts));
}

void ScriptPlayer::start(int delayMs) {
    // No context object guards the timer, so the player must outlive its pending steps.
    QTimer::singleShot(delayMs, [this] { runNext(); });
}

void ScriptPlayer::runNext() {
    // Ends the chain of timers; actions added later need another start, which goes on from next_.
    if (next_ >= actions_.size())
        return;
    const QString action = actions_[next_++];
    const QString verb = action.section(':', 0, 0);
    const QString arg = action.section(':', 1);
    int delay = 0;
    // The control an action works on: it is waited for when its window is
    // not up yet (a loaded machine can take seconds for a dialog).
    const bool needsControl = verb == "click" || verb == "await" || verb == "text" || verb == "row";
    QWidget* w = needsControl ? findControl(verb == "click" || verb == "await" ? arg : arg.section('=', 0, 0)) : nullptr;
    if (needsControl && !w) {
        // Steps next_ back so that the same action is tried again in 50 ms; unscaled, 15000 ms
        // make 300 retries before the driver gives up.
        if (waitedMs_ < scaledMs(kControlWaitMs)) {
            waitedMs_ += 50;
            --next_;
            QTimer::singleShot(50, [this] { runNext(); });
            return;
        }
        waitedMs_ = 0;
        std::fprintf(stderr, "driver: no control %s\n", qPrintable(arg));
        QApplication::exit(3);
        return;
    }
    waitedMs_ = 0;
    if (verb == "await") {
        // nothing to do: the control is there
    } else if (verb == "click") {
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            // Clicking from a timer of its own lets the next step be armed first, so the script
            // can go on inside a dialog the click opens; a direct click blocks until it returns.
            if (clickLater_)
                QTimer::singleShot(0, button, &QAbstractButton::click);
            else
                button->click();
        } else {
            QTest::mouseClick(w, Qt::LeftButton);
        }
    } else if (verb == "key") {
        if (QWidget* target = keyTarget())
            QTest::keyClick(target, keyNamed(arg));
    } else if (verb == "text") {
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            edit->setFocus();
            edit->setText(arg.section('=', 1));
        }
    } else if (verb == "row") {
        if (auto* list = qobject_cast<QListWidget*>(w))
            list->setCurrentRow(arg.section('=', 1).toInt());
    } else if (verb == "shot") {
        if (QScreen* screen = QApplication::primaryScreen())
            screen->grabWindow(0).save(arg, "PNG");
    } else if (verb == "wait") {
        delay = arg.toInt();
    } else if (verb == "first") {
        // The mark file lets one run through: where it exists the script ends here, else it is
        // created and the script goes on.
        if (std::filesystem::exists(arg.toStdString()))
            return;
        if (std::FILE* mark = std::fopen(arg.toLocal8Bit().constData(), "w"))
            std::fclose(mark);
    } else if (verb == "quit") {
        QApplication::exit(0);
        return;
    } else if (auto own = verbs_.find(verb); own != verbs_.end()) {
        // The verbs in verbs_ are looked up last, so a built-in verb of the same name wins; an
        // unknown verb is passed over.
        own->second(arg);
    }
    QTimer::singleShot(delay, [this] { runNext(); });
}

} // namespace tmv::test
