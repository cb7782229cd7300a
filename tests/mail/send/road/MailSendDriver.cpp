// TMVL020 driven by a script, for the tests that follow real processes.
// Copied into a test's program folder as "TMVL020" and started by its caller,
// it runs the program's start exactly as the deliverable does and, once the
// send screen is shown, performs the actions of $TMV_DRIVE_TMVL020
// (tests/support/ScriptedStart.h).
#include "mail/send/MailSend.h"
#include "platform/ui/Application.h"
#include "tests/support/ScriptedStart.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVL020");
    tmv::test::scheduleScriptedActions("TMVL020");
    return tmv::mail::TMVL020_Main();
}
