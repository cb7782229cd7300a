// Screen tests of the entry controls: the test process's QApplication,
// an active window to type into, and keys that carry Japanese text.
#pragma once

#include "tests/support/TestApp.h"
#include "tests/support/TimeFactor.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

namespace tmv::ui::test {

// The test process's application (made by the shared test main).
inline QApplication& app() { return tmv::test::testApp(); }

// Makes the application before the widgets of a fixture (declare it first).
struct AppFirst {
    AppFirst() { app(); }
};

// Shows the window and waits until it is the active window, so that focus
// changes send their events as on a desktop.
inline bool showActive(QWidget& window) {
    app();
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window, ::tmv::test::scaledMs(5000));
}

// Types each character as one key press carrying it (QTest::keyClicks only
// carries Latin-1 characters).
inline void typeKeys(QWidget* widget, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString c = text.mid(i, length);
        i += length - 1;
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, c);
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, c);
        QApplication::sendEvent(widget, &release);
    }
}

// The input method shows a composition, then commits a text.
inline void compose(QWidget* widget, const QString& preedit) {
    QInputMethodEvent event(preedit, {});
    QApplication::sendEvent(widget, &event);
}
inline void commit(QWidget* widget, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(widget, &event);
}

} // namespace tmv::ui::test
