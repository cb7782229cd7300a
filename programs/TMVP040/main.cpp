/*
 * Sets up the application as TMVP040 and returns TMVP040_Main's exit code.
 */
#include "reports/dialogs/RangeReport.h"

#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVP040");
    return tmv::reports::TMVP040_Main();
}
