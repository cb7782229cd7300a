// WBXL020 driven by a script, for the tests that follow real processes.
// Copied into a test's program folder as "WBXL020" and started by its caller,
// it runs the program's start exactly as the deliverable does and, once the
// first screen is shown, performs the actions of $TMV_DRIVE_WBXL020
// (tests/support/ScriptedStart.h).
#include "websend/Wbxl020.h"
#include "platform/ui/Application.h"
#include "tests/support/ScriptedStart.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "WBXL020");
    tmv::test::scheduleScriptedActions("WBXL020");
    return tmv::websend::WBXL020_Main();
}
