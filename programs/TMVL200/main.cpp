/*
 * Sets up the application as TMVL200 and returns TMVL200_Main's exit code.
 */
#include "mail/timed/AutoSendProgram.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVL200");
    return tmv::mail::TMVL200_Main();
}
