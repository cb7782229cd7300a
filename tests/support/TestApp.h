// The one Qt application of every test executable.
//
// tests/support/TestMain.cpp makes it before the first test runs, on Qt's
// offscreen platform, and never destroys it (a QApplication torn down among
// the static objects at exit crashes). Tests and their helpers reach it here
// instead of making their own.
#pragma once

#include <QApplication>

namespace tmv::test {

// The application of the test process.
QApplication& testApp();

// Asks for a 1920 x 1080 offscreen screen instead of Qt's default 800 x 600.
// The screen is fixed when the application is made, so call this during static
// initialisation of the test executable that needs it:
//     const bool wide = tmv::test::requestWideScreen();
bool requestWideScreen();

// Whether the application was made on the wide screen.
bool hasWideScreen();

} // namespace tmv::test
