/*
 * Sets up the application as TMVYP40X and returns customerListMain's exit code.
 */
#include "excel/lists/CustomerList.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVYP40X");
    return tmv::excel::customerListMain();
}
