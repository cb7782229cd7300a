/*
 * Sets up the application as TMVS700 and returns TMVS700_Main's exit code.
 */
#include "platform/ui/Application.h"
#include "settings/BulkDelete.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVS700");
    return tmv::settings::TMVS700_Main();
}
