// WBXL110, WBXL030 and WBXL210 driven by a script, for the tests that follow
// real processes. Copied into a test's program folder under one of these
// codes and started by the web-sending menu, it runs that program's start
// exactly as the deliverable does and, once its first screen is shown,
// performs the actions of $TMV_DRIVE_<code> (tests/support/ScriptedStart.h).
#include "platform/ui/Application.h"
#include "websend/AddrCorrectionForms.h"
#include "websend/BounceFetchProgram.h"
#include "websend/StopNotice.h"
#include "tests/support/ScriptedStart.h"

#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    const std::string code = std::filesystem::path(argv[0]).filename().string();
    tmv::ui::Application app(argc, argv, code);
    tmv::test::scheduleScriptedActions(code);
    if (code == "WBXL110")
        return tmv::websend::WBXL110_Main();
    if (code == "WBXL030")
        return tmv::websend::WBXL030_Main();
    if (code == "WBXL210")
        return tmv::websend::WBXL210_Main();
    return 2;
}
