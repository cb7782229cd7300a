/*
 * Runs the start-up routine before it opens the databases, and leaves the event loop running when
 * the last window closes.
 */
#include "foundation/ProgramMain.h"

#include "foundation/Chaining.h"
#include "foundation/SysStartUp.h"

#include <QApplication>

namespace tmv::foundation {

void startWithDatabases() {
    processPendingEvents(2);
    SP_SysStartUp();
    SP_OpenDataBases();
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setQuitOnLastWindowClosed(false);
}

int runEventLoop() {
    return QApplication::exec();
}

} // namespace tmv::foundation
