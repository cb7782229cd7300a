/*
 * Sets up the application as TMVM910 and returns runMaintMenu's exit code.
 */
#include "menus/MaintMenu.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVM910");
    return tmv::menus::runMaintMenu();
}
