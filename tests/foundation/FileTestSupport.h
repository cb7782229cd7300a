// Helpers of the screen tests of the file, template, hard-copy and address
// windows: scripted steps inside a modal window, key presses, and recorded
// message boxes. The QApplication is the test process's (tests/support/TestApp.h).
#pragma once

#include "tests/support/MessageRecorder.h"

#include "platform/ui/MessageBox.h"
#include "tests/support/TextFits.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tmv::test {

// The visible top-level window of that object name, or nullptr.
inline QWidget* visibleWindow(const char* objectName) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String(objectName))
            return w;
    return nullptr;
}

// Runs the steps in order, each once the window of its name is visible
// (polled from the event loop, so a step runs inside the window's modal
// loop). Keep the object alive until the windows have closed.
class WindowScript {
public:
    struct Step {
        const char* window;
        std::function<void(QWidget*)> action;
    };
    explicit WindowScript(std::vector<Step> steps) : steps_(steps.begin(), steps.end()) {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    bool finished() const { return steps_.empty(); }

private:
    void poll() {
        if (steps_.empty() || busy_) {
            return;
        }
        QWidget* w = visibleWindow(steps_.front().window);
        if (!w)
            return;
        auto step = std::move(steps_.front());
        steps_.pop_front();
        busy_ = true;
        step.action(w);
        busy_ = false;
        if (steps_.empty())
            timer_.stop();
    }
    std::deque<Step> steps_;
    QTimer timer_;
    bool busy_ = false;
};

inline void pressKey(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

template <typename T> T* child(QWidget* window, const char* objectName) {
    T* w = window->findChild<T*>(QLatin1String(objectName));
    EXPECT_NE(w, nullptr) << objectName;
    return w;
}

// Works the pick list `list` of `window` as a clerk does by keys: answers
// whether its first row was current and selected, moves down one row and
// presses Enter; when the window is still open (nothing was taken), closes
// it with Esc.
// Before the keys, the window's texts are checked to read whole (a problem
// fails the test) and its picture goes to TMV_SHOT_DIR when that is set.
inline bool pickSecondRowByKeys(QWidget* window, QListWidget* list) {
    const QStringList problems = textFitProblems(window);
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
    if (const char* dir = std::getenv("TMV_SHOT_DIR"))
        window->grab().save(QString::fromUtf8(dir) + "/" + window->objectName() + "_keys.png");
    const bool firstChosen = list->currentRow() == 0 && list->item(0) && list->item(0)->isSelected();
    pressKey(list, Qt::Key_Down);
    pressKey(list, Qt::Key_Return);
    if (window->isVisible())
        pressKey(list, Qt::Key_Escape);
    return firstChosen;
}


} // namespace tmv::test
