/*
 * Sets up the application as WBXL110 and returns WBXL110_Main's exit code.
 */
#include "platform/ui/Application.h"
#include "websend/BounceFetchProgram.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "WBXL110");
    return tmv::websend::WBXL110_Main();
}
