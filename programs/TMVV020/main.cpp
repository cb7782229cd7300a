/*
 * Sets up the application as TMVV020 and returns runImportStep3Program's exit code.
 */
#include "exchange/ImportStep3.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVV020");
    return tmv::exchange::runImportStep3Program();
}
