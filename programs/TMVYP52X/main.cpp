/*
 * Sets up the application as TMVYP52X and runs custHistMain for its Mail kind.
 */
#include "excel/lists/CustomerHistory.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVYP52X");
    return tmv::excel::custHistMain(tmv::excel::CustHistKind::Mail);
}
