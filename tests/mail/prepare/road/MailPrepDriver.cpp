// TMVL010 driven by a script, for the tests that follow real processes.
// Copied into a test's program folder as "TMVL010" and started by its caller,
// it runs the program's start exactly as the deliverable does and, once the
// number screen is shown, performs the actions of $TMV_DRIVE_TMVL010
// (tests/support/ScriptedStart.h).
#include "mail/prepare/MailPrep.h"
#include "platform/ui/Application.h"
#include "tests/support/ScriptedStart.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVL010");
    tmv::test::scheduleScriptedActions("TMVL010");
    return tmv::mail::TMVL010_Main();
}
