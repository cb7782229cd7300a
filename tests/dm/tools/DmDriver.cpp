// The main menu, the DM preparation and the DM address print driven by a
// script, for the tests and trials that follow real processes. Copied into a
// program folder under the code TMVM010, TMVD010 or TMVD020 and started by the chain (no arguments), it runs
// that program's start routine exactly as its executable does and, once the
// first screen is shown, plays the actions of the environment variable
// TMV_DRIVE_<code>, separated by "|" (tmv::test::ScriptPlayer: click, key,
// text, shot, wait, first, quit). Buttons are clicked from the event loop, so
// the actions after a click that opens a modal dialog (the print dialog of
// F12) play inside that dialog.
#include "dm/AddrPrint.h"
#include "dm/DmPrep.h"
#include "foundation/Databases.h"
#include "foundation/SysStartUp.h"
#include "menus/MainMenu.h"
#include "platform/ui/Application.h"
#include "tests/support/ScriptedStart.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

tmv::test::ScriptPlayer player(true);

// The actions start 300 ms after the first screen is shown.
void script() {
    player.start(300);
}

} // namespace

int main(int argc, char** argv) {
    const std::string code = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    if (const char* text = std::getenv(("TMV_DRIVE_" + code).c_str()))
        player.addScript(QString::fromUtf8(text));
    tmv::ui::Application app(argc, argv, code);
    if (code == "TMVM010")
        return tmv::menus::runMainMenu([](tmv::menus::FRM_TMVM0101&) { script(); });
    if (code == "TMVD010") {
        // As TMVD010_Main, with the script once the number screen is shown.
        tmv::foundation::processPendingEvents(2);
        tmv::foundation::SP_SysStartUp();
        tmv::foundation::SP_OpenDataBases();
        app.setQuitOnLastWindowClosed(false);
        tmv::dm::DmPrep program(tmv::foundation::MasterDb());
        program.start();
        script();
        return QApplication::exec();
    }
    if (code == "TMVD020") {
        // As TMVD020_Main, with the script once the screen is shown.
        tmv::foundation::processPendingEvents(2);
        tmv::foundation::SP_SysStartUp();
        tmv::foundation::SP_OpenDataBases();
        app.setQuitOnLastWindowClosed(false);
        tmv::dm::DmAddrPrint program(tmv::foundation::MasterDb());
        program.start();
        script();
        return QApplication::exec();
    }
    std::fprintf(stderr, "driver: unknown program %s\n", code.c_str());
    return 2;
}
