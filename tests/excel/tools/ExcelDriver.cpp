// The main menu, the Excel output menu and the analysis front ends driven by
// a script, for the tests that follow real processes. Copied into a program
// folder under the code TMVM010, TMVYM10, TMVYP01, TMVYP03, TMVYP04 or TMVYS01 … TMVYS04 and started by
// the chain, it runs that program's start routine exactly as its executable
// does and, once the first screen is shown, performs the actions of the
// environment variable TMV_DRIVE_<code>, separated by "|"
// (tmv::test::ScriptPlayer: click, key, text, shot, wait, first, quit).
// A script "<a>||<b>" runs <a> on the first start and <b> on every later one.
#include "excel/framework/Analysis.h"
#include "excel/framework/CustExcel.h"
#include "excel/framework/ExcelMenu.h"
#include "excel/tools/ToolForms.h"
#include "menus/MainMenu.h"
#include "platform/ui/Application.h"
#include "tests/support/ScriptedStart.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Buttons are clicked from the event loop: a click that opens a modal dialog
// must not hold the script up (the dialog's loop runs the next steps).
tmv::test::ScriptPlayer player(/*clickLater=*/true);

// The actions start 300 ms after the first screen is shown.
void script() {
    player.start(300);
}

} // namespace

int main(int argc, char** argv) {
    const std::string code = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    if (const char* text = std::getenv(("TMV_DRIVE_" + code).c_str())) {
        // "<first run>||<later runs>": a marker in HOME tells the runs apart
        QString script = QString::fromUtf8(text);
        if (script.contains("||")) {
            const std::filesystem::path mark = std::filesystem::path(std::getenv("HOME")) / (".drive-" + code);
            const bool later = std::filesystem::exists(mark);
            if (!later)
                if (std::FILE* f = std::fopen(mark.c_str(), "w"))
                    std::fclose(f);
            script = script.section("||", later ? 1 : 0, later ? 1 : 0);
        }
        player.addScript(script);
    }
    tmv::ui::Application app(argc, argv, code);
    if (code == "TMVM010")
        return tmv::menus::runMainMenu([](tmv::menus::FRM_TMVM0101&) { script(); });
    if (code == "TMVYM10")
        return tmv::excel::SP_ExcelMenuStart([](tmv::excel::FRM_TMVYM101&) { script(); });
    if (code.rfind("TMVYS0", 0) == 0)
        return tmv::excel::tools::SP_ToolStart(code, [](tmv::excel::tools::ToolForm&) { script(); });
    if (code == "TMVYP01")
        return tmv::excel::SP_CustExcelMain([](tmv::excel::FRM_TMVYP011&) { script(); });
    if (code == "TMVYP03" || code == "TMVYP04")
        return tmv::excel::SP_AnalysisStart(code == "TMVYP03" ? tmv::excel::AnalysisKind::Dm : tmv::excel::AnalysisKind::Mail,
                                            [](tmv::excel::FRM_TMVYP031&) { script(); });
    std::fprintf(stderr, "driver: unknown program %s\n", code.c_str());
    return 2;
}
