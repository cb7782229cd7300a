/*
 * Sets up the application as TMVV011 and returns runImportCsvProgram's exit code.
 */
#include "exchange/ImportForms.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVV011");
    return tmv::exchange::runImportCsvProgram();
}
