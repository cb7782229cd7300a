/*
 * Sets up the application as TMVS200 and returns TMVS200_Main's exit code.
 */
#include "platform/ui/Application.h"
#include "settings/ClassMaint.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVS200");
    return tmv::settings::TMVS200_Main();
}
