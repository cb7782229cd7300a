// The run of a windowed program of the settings and web-sending menus, from
// its start (foundation::startWithDatabases) to the end routine: the
// application kept alive while its windows are hidden, the program's own
// start, and its leave through the end routine with what it saves first and
// the windows it hides. A failed start-up ends the process as
// foundation::SP_SysStartUp does; the end routine never returns.
#pragma once

#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/ProgramMain.h"
#include "foundation/SysStartUp.h"

#include <QApplication>

#include <functional>
#include <string_view>

namespace tmv::settings {


// Starts `program`, whose leave runs the end routine of `code`: `save` (may
// be empty), the databases closed, then `hide`. `afterShow` (may be empty)
// runs once the program shows; then the event loop until the end routine.
template <class Program>
int runUntilLeft(Program& program, std::string_view code, std::function<void()> save,
                 std::function<void()> hide, const std::function<void(Program&)>& afterShow) {
    program.onLeave = [code, save = std::move(save), hide = std::move(hide)] {
        foundation::SP_ExitToCaller(code, {[save] {
                                               if (save)
                                                   save();
                                               foundation::SP_CloseDataBases();
                                           },
                                           hide});
    };
    program.start();
    if (afterShow)
        afterShow(program);
    return QApplication::exec();
}

} // namespace tmv::settings
