// Reports.h first: its records use names that Qt's headers define as macros.
#include "reports/Reports.h"

#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVP170P");
    return tmv::reports::printProgramMain("TMVP170P");
}
