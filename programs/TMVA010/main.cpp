/*
 * Sets up the application as TMVA010 and returns TMVA010_Main's exit code.
 */
#include "customers/Registration.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVA010");
    return tmv::customers::TMVA010_Main();
}
