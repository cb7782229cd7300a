/*
 * Sets up the application as TMVD010 and returns TMVD010_Main's exit code.
 */
#include "dm/DmPrep.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVD010");
    return tmv::dm::TMVD010_Main();
}
