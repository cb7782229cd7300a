/*
 * Sets up the application as LN1START and returns runLauncher's exit code.
 */
#include "launcher/LauncherForms.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "LN1START");
    return tmv::launcher::runLauncher();
}
