/*
 * Sets up the application as TMVS900 and returns TMVS900_Main's exit code.
 */
#include "platform/ui/Application.h"
#include "settings/TackMaint.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVS900");
    return tmv::settings::TMVS900_Main();
}
