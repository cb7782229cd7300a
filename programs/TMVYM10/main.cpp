/*
 * Sets up the application as TMVYM10 and returns SP_ExcelMenuStart's exit code.
 */
#include "excel/framework/ExcelMenu.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVYM10");
    return tmv::excel::SP_ExcelMenuStart();
}
