/*
 * Sets up the application as TMVM000 and returns runStartScreen's exit code.
 */
#include "launcher/StartScreen.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVM000");
    return tmv::launcher::runStartScreen();
}
