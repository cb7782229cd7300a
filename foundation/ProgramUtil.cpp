/*
 * Starts another program by its blank-trimmed code, processing pending events before and after; an
 * unknown or unbuilt code shows a message and then ends this process with exit code 1.
 */
#include "foundation/ProgramUtil.h"

#include "foundation/Chaining.h"
#include "foundation/Dates.h"
#include "foundation/TextUtil.h"
#include "platform/process/Programs.h"
#include "platform/ui/MessageBox.h"

namespace tmv::foundation {

void SP_RunProgramAndReturn(std::string_view code) {
    const std::string program = SP_TrimBlanks(code);
    processPendingEvents();
    switch (process::startProgram(program)) {
    case process::StartResult::Started: processPendingEvents(4); return;
    case process::StartResult::UnknownCode:
    case process::StartResult::NotBuilt:
        ui::showMessage(programMissingMessage(program));
        process::endProcess(1);
    default: return;
    }
}

} // namespace tmv::foundation
