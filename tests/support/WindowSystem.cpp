#include "tests/support/WindowSystem.h"

#include <QWidget>
#include <QWindow>

// Qt's entry for events of the window system. Its header belongs to Qt's
// platform-plugin interface, which Debian ships only in the private
// development package; the function itself is exported by QtGui. Only its
// synchronous form is declared here, exactly as QtGui defines it.
class QWindowSystemInterface {
public:
    struct SynchronousDelivery;
    template <typename Delivery> static bool handleCloseEvent(QWindow* window);
};

namespace tmv::test {

bool closeFromTitleBar(QWidget* window) {
    if (!window || !window->windowHandle())
        return false;
    return QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
        window->windowHandle());
}

} // namespace tmv::test
