/*
 * Sets up the application as TMVV012 and returns runImportBookProgram's exit code.
 */
#include "exchange/ImportForms.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVV012");
    return tmv::exchange::runImportBookProgram();
}
