/*
 * Sets up the application as TMVL020 and returns TMVL020_Main's exit code.
 */
#include "mail/send/MailSend.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVL020");
    return tmv::mail::TMVL020_Main();
}
