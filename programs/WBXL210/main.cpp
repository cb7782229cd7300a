/*
 * Sets up the application as WBXL210 and returns WBXL210_Main's exit code.
 */
#include "platform/ui/Application.h"
#include "websend/AddrCorrectionForms.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "WBXL210");
    return tmv::websend::WBXL210_Main();
}
