/*
 * Sets up the application as TMVD020 and returns TMVD020_Main's exit code.
 */
#include "dm/AddrPrint.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVD020");
    return tmv::dm::TMVD020_Main();
}
