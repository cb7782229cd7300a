// The main routine of a program that works on the master database through
// one object of its own: the start-up routine, both databases opened, the
// program object made on the master database and started, then the event
// loop until the program ends by starting another one (or leaving to its
// caller). A failed start-up or database open ends the process with its
// message, as those routines do.
#pragma once

#include "foundation/Databases.h"

namespace tmv::foundation {

// The start-up routine and the databases; windows that close do not end
// the program.
void startWithDatabases();
// The event loop of the program.
int runEventLoop();

template <typename Program> int runOnMasterDb() {
    startWithDatabases();
    Program program(MasterDb());
    program.start();
    return runEventLoop();
}

} // namespace tmv::foundation
