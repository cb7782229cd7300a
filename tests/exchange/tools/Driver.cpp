// A program of the suite driven by a script, for the tests that follow real
// processes between the menus and the export, backup and restore programs.
// Copied into a test's program folder under a program code (TMVM010, TMVM910,
// TMVC100, TMVR010, TMVR100, the import steps TMVV010 to TMVV020) and started by the chain, it runs that program's
// start routine exactly as its executable does and, once the first screen is
// shown, plays the actions given as arguments, then those of
// $TMV_DRIVE_<code> (separated by "|"; tmv::test::ScriptPlayer: click, key,
// text, row, quit).
#include "exchange/BackupForms.h"
#include "exchange/ExportForm.h"
#include "exchange/ImportForms.h"
#include "exchange/ImportStep3.h"
#include "menus/MainMenu.h"
#include "menus/MaintMenu.h"
#include "platform/ui/Application.h"
#include "tests/support/ScriptedStart.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

tmv::test::ScriptPlayer player;

template <typename T> void script(T&) {
    player.start();
}

} // namespace

int main(int argc, char** argv) {
    const std::string code = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    for (int i = 1; i < argc; ++i)
        player.add(QString::fromUtf8(argv[i]));
    if (const char* s = std::getenv(("TMV_DRIVE_" + code).c_str()))
        player.addScript(QString::fromUtf8(s));
    // Each start is noted in $HOME/driver.log, so a test can follow the road.
    if (const char* home = std::getenv("HOME"))
        if (FILE* log = std::fopen((std::string(home) + "/driver.log").c_str(), "a")) {
            std::fprintf(log, "%s\n", code.c_str());
            std::fclose(log);
        }
    tmv::ui::Application app(argc, argv, code);
    if (code == "TMVM010")
        return tmv::menus::runMainMenu(script<tmv::menus::FRM_TMVM0101>);
    if (code == "TMVM910")
        return tmv::menus::runMaintMenu(script<tmv::menus::FRM_TMVM9101>);
    if (code == "TMVC100")
        return tmv::exchange::runCsvExportProgram(script<tmv::exchange::FRM_TMVC1001>);
    if (code == "TMVR010")
        return tmv::exchange::runBackupProgram(script<tmv::exchange::BackupScreens>);
    if (code == "TMVR100")
        return tmv::exchange::runRestoreProgram(script<tmv::exchange::BackupScreens>);
    if (code == "TMVV010")
        return tmv::exchange::runImportStep1Program(script<tmv::exchange::FRM_TMVV0101>);
    if (code == "TMVV011")
        return tmv::exchange::runImportCsvProgram(script<tmv::exchange::FRM_TMVV0111>);
    if (code == "TMVV012")
        return tmv::exchange::runImportBookProgram(script<tmv::exchange::ImportBookStep>);
    if (code == "TMVV020")
        return tmv::exchange::runImportStep3Program(script<tmv::exchange::ImportStep3>);
    std::fprintf(stderr, "driver: unknown program %s\n", code.c_str());
    return 2;
}
