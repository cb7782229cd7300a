/*
 * Sets up the application as TMVYP04 and starts the analysis for its Mail kind.
 */
#include "excel/framework/Analysis.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    tmv::ui::Application app(argc, argv, "TMVYP04");
    return tmv::excel::SP_AnalysisStart(tmv::excel::AnalysisKind::Mail);
}
