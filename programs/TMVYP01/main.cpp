/*
 * Sets up the application as TMVYP01 and returns SP_CustExcelMain's exit code.
 */
#include "exchange/CondSources.h"
#include "excel/framework/CustExcel.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVYP01");
    return tmv::excel::SP_CustExcelMain();
}
