/*
 * Sets up the application as TMVL030 and returns TMVL030_Main's exit code.
 */
#include "mail/timed/Manager.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVL030");
    return tmv::mail::TMVL030_Main();
}
