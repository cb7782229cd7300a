/*
 * Sets up the application as WBXL030 and returns WBXL030_Main's exit code.
 */
#include "platform/ui/Application.h"
#include "websend/StopNotice.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "WBXL030");
    return tmv::websend::WBXL030_Main();
}
