/*
 * Sets up the application as TMVYP27X and runs sendHistoryMain for its Mail kind.
 */
#include "excel/lists/SendHistory.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVYP27X");
    return tmv::excel::sendHistoryMain(tmv::excel::HistoryKind::Mail);
}
