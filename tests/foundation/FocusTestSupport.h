// Screen tests of the focus, date-box and wait-window routines: one
// QApplication for the test process (optionally on a wide offscreen screen),
// an active window, and key presses.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tmv::test {

// The application; with `wideScreen` the offscreen screen is 1920 x 1080
// pixels (the first call decides). Never destroyed: at the process's exit
// Qt's own globals are gone already.
inline QApplication& screenApp(bool wideScreen = false) {
    static QApplication* app = nullptr;
    if (!app) {
        static int argc = 1;
        static std::string name = "tmv-test", option = "-platform", platform;
        static char* argv[4] = {name.data(), nullptr, nullptr, nullptr};
        if (wideScreen) {
            auto config = std::filesystem::temp_directory_path() /
                          ("tmv-wide-screen-" + std::to_string(::getpid()) + ".json");
            std::ofstream(config) << R"({"screens":[{"name":"wide","x":0,"y":0,"width":1920,"height":1080,)"
                                     R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})";
            platform = "offscreen:configfile=" + config.string();
            argv[1] = option.data();
            argv[2] = platform.data();
            argc = 3;
        }
        app = new QApplication(argc, argv);
    }
    return *app;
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

inline void pressKey(QWidget* widget, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

} // namespace tmv::test
