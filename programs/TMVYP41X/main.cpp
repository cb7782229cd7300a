/*
 * Sets up the application as TMVYP41X and returns custSheetsMain's exit code.
 */
#include "excel/lists/CustomerSheets.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVYP41X");
    return tmv::excel::custSheetsMain();
}
