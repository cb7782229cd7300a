/*
 * Sets up the application as TMVP030 and returns TMVP030_Main's exit code.
 */
#include "reports/dialogs/RangeReport.h"

#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVP030");
    return tmv::reports::TMVP030_Main();
}
