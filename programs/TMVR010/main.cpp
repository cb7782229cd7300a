/*
 * Sets up the application as TMVR010 and returns runBackupProgram's exit code.
 */
#include "exchange/BackupForms.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVR010");
    return tmv::exchange::runBackupProgram();
}
