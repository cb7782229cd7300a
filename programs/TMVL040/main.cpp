/*
 * Sets up the application as TMVL040 and returns TMVL040_Main's exit code.
 */
#include "mail/timed/SchedulerProgram.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVL040");
    return tmv::mail::TMVL040_Main();
}
