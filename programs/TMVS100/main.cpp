/*
 * Sets up the application as TMVS100 and returns TMVS100_Main's exit code.
 */
#include "platform/ui/Application.h"
#include "settings/UserMaint.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVS100");
    return tmv::settings::TMVS100_Main();
}
