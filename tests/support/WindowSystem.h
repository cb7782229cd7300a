// What the window system does to a window, for screen tests on the offscreen
// platform.
#pragma once

class QWidget;

namespace tmv::test {

// The close request of the window system (the title bar's close button,
// Alt+F4), delivered to the shown window as the desktop delivers it: a
// spontaneous close event. Answers whether the window accepted to close.
bool closeFromTitleBar(QWidget* window);

} // namespace tmv::test
