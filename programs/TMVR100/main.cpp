/*
 * Sets up the application as TMVR100 and returns runRestoreProgram's exit code.
 */
#include "exchange/BackupForms.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVR100");
    return tmv::exchange::runRestoreProgram();
}
