/*
 * Sets up the application as TMVL010 and returns TMVL010_Main's exit code.
 */
#include "mail/prepare/MailPrep.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVL010");
    return tmv::mail::TMVL010_Main();
}
