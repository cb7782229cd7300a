// The dialog's header first: the condition record uses a name that Qt's
// headers define as a macro.
#include "reports/dialogs/CustReport.h"

#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVP010");
    return tmv::reports::TMVP010_Main();
}
