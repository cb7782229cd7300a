/*
 * Sets up the application as WBXLM10 and returns runWebMenu's exit code.
 */
#include "menus/WebMenu.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "WBXLM10");
    return tmv::menus::runWebMenu();
}
