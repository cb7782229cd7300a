/*
 * Sets up the application as WBXL020 and returns WBXL020_Main's exit code.
 */
#include "platform/ui/Application.h"
#include "websend/Wbxl020.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "WBXL020");
    return tmv::websend::WBXL020_Main();
}
