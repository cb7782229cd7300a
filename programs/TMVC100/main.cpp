/*
 * Sets up the application as TMVC100 and runs the CSV export.
 */
#include "exchange/ExportForm.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVC100");
    return tmv::exchange::runCsvExportProgram();
}
