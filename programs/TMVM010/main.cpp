/*
 * Sets up the application as TMVM010 and returns runMainMenu's exit code.
 */
#include "menus/MainMenu.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVM010");
    return tmv::menus::runMainMenu();
}
