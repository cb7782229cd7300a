/*
 * Sets up the application as ln1iconCre and returns runShortcutTool's exit code.
 */
#include "launcher/LauncherForms.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "ln1iconCre");
    return tmv::launcher::runShortcutTool();
}
