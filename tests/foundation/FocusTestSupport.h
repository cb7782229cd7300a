// Screen tests of the focus, date-box and wait-window routines: the test
// process's QApplication (optionally on a wide offscreen screen),
// and an active window.
#pragma once

#include "tests/support/TestApp.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <stdexcept>

namespace tmv::test {

// The test process's application (made by the shared test main). With
// `wideScreen` the test needs the 1920 x 1080 offscreen screen, which its
// executable asks for with requestWideScreen() during static initialisation.
inline QApplication& screenApp(bool wideScreen = false) {
    if (wideScreen && !hasWideScreen())
        throw std::logic_error("the test executable did not ask for the wide screen");
    return testApp();
}

// Declared first in a fixture, so that the application exists before its widgets.
struct AppFirst {
    explicit AppFirst(bool wideScreen = false) { screenApp(wideScreen); }
};

// Shows the window and lets it become the active window.
inline bool showActive(QWidget& window) {
    window.show();
    window.activateWindow();
    for (int i = 0; i < 100 && !window.isActiveWindow(); ++i)
        QApplication::processEvents();
    QApplication::processEvents();
    return window.isActiveWindow();
}

} // namespace tmv::test
