/*
 * Sets up the application as TMVE010 and returns TMVE010_Main's exit code.
 */
#include "platform/ui/Application.h"
#include "settings/ShopSettings.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVE010");
    return tmv::settings::TMVE010_Main();
}
