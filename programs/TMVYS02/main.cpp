/*
 * Sets up the application as TMVYS02 and passes the same name to SP_ToolStart.
 */
#include "excel/tools/ToolForms.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVYS02");
    return tmv::excel::tools::SP_ToolStart("TMVYS02");
}
