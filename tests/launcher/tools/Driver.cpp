// A program of the suite driven by a script, for the tests that follow real
// processes: `driver <program code> <action>...` runs the start routine of
// that program (LN1START, ln1iconCre, TMVM000, TMVM010, TMVM910, WBXLM10)
// exactly as its executable does, and once its screen is shown performs the
// actions in order (tmv::test::ScriptPlayer), and besides those
//   login:<id>/<pw>     answer the next login dialog with this ID and password
// Copied under a program code and started by another program of the chain (no
// arguments), it behaves as that program and takes its actions from the
// environment variable TMV_DRIVE_<code>, separated by "|"; on its n-th such start
// in one HOME, TMV_DRIVE_<code>_<n> is taken instead when it is set. The
// shop settings TMVE010, the user maintenance TMVS100, the classifications
// TMVS200, the label sheets TMVS900 and the bulk deletion TMVS700 are driven too,
// and the report dialogs TMVP010, TMVP030 and TMVP040.
// The report dialog's header first: the condition record uses a name that
// Qt's headers define as a macro.
#include "reports/dialogs/CustReport.h"
#include "reports/dialogs/RangeReport.h"

#include "launcher/LauncherForms.h"
#include "launcher/StartScreen.h"
#include "menus/MainMenu.h"
#include "menus/MaintMenu.h"
#include "menus/WebMenu.h"
#include "platform/ui/Application.h"
#include "settings/BulkDelete.h"
#include "settings/ClassMaint.h"
#include "settings/ShopSettings.h"
#include "settings/TackMaint.h"
#include "settings/UserMaint.h"
#include "tests/support/ScriptedStart.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

tmv::test::ScriptPlayer player;

// Answers the next login dialog (FRM_PASSWORD) with this ID and password as
// soon as it is shown: the dialog is modal, so the script itself waits until
// it closes.
void answerLogin(const QString& id, const QString& password) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, id, password] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != "FRM_PASSWORD")
            return;
        timer->stop();
        timer->deleteLater();
        modal->findChild<QLineEdit*>("txtID")->setText(id);
        modal->findChild<QLineEdit*>("txtPASWRD")->setText(password);
        modal->findChild<QAbstractButton*>("cmdRUN")->click();
    });
    timer->start(10);
}

template <typename T> void script(T&) {
    player.start();
}

} // namespace

int main(int argc, char** argv) {
    std::string code = argc > 1 ? argv[1] : "";
    for (int i = 2; i < argc; ++i)
        player.add(QString::fromUtf8(argv[i]));
    player.addVerb("login", [](const QString& arg) { answerLogin(arg.section('/', 0, 0), arg.section('/', 1)); });
    if (code.empty()) {
        // Copied under a program code and started by the chain: that program,
        // with the actions of $TMV_DRIVE_<code> (separated by "|").
        code = std::filesystem::read_symlink("/proc/self/exe").filename().string();
        // The how-many-th start of this code in this HOME.
        int visit = 1;
        if (const char* home = std::getenv("HOME")) {
            const std::filesystem::path counter = std::filesystem::path(home) / ("drive-" + code + ".count");
            int previous = 0;
            if (std::ifstream in(counter); in)
                in >> previous;
            visit = previous + 1;
            std::ofstream(counter) << visit;
        }
        const char* steps = std::getenv(("TMV_DRIVE_" + code + "_" + std::to_string(visit)).c_str());
        if (!steps)
            steps = std::getenv(("TMV_DRIVE_" + code).c_str());
        if (steps)
            player.addScript(QString::fromUtf8(steps));
    }
    tmv::ui::Application app(argc, argv, code);
    if (code == "LN1START")
        return tmv::launcher::runLauncher(script<tmv::launcher::FRM_LN1START>);
    if (code == "ln1iconCre")
        return tmv::launcher::runShortcutTool(script<tmv::launcher::FRM_ln1iconCre>);
    if (code == "TMVM000")
        return tmv::launcher::runStartScreen(script<tmv::launcher::FRM_TMVM0001>);
    if (code == "TMVM010")
        return tmv::menus::runMainMenu(script<tmv::menus::FRM_TMVM0101>);
    if (code == "TMVM910")
        return tmv::menus::runMaintMenu(script<tmv::menus::FRM_TMVM9101>);
    if (code == "WBXLM10")
        return tmv::menus::runWebMenu(script<tmv::menus::WebMenu>);
    if (code == "TMVS100")
        return tmv::settings::TMVS100_Main(script<tmv::settings::UserMaintenance>);
    if (code == "TMVE010")
        return tmv::settings::TMVE010_Main(script<tmv::settings::ShopSettings>);
    if (code == "TMVS200")
        return tmv::settings::TMVS200_Main(script<tmv::settings::ClassMaintenance>);
    if (code == "TMVS900")
        return tmv::settings::TMVS900_Main(script<tmv::settings::TackMaintenance>);
    if (code == "TMVS700")
        return tmv::settings::TMVS700_Main(script<tmv::settings::BulkDelete>);
    if (code == "TMVP010")
        return tmv::reports::TMVP010_Main(script<tmv::reports::FRM_TMVP0101>);
    if (code == "TMVP030")
        return tmv::reports::TMVP030_Main(script<tmv::reports::RangeReportForm>);
    if (code == "TMVP040")
        return tmv::reports::TMVP040_Main(script<tmv::reports::RangeReportForm>);
    std::fprintf(stderr, "driver: unknown program %s\n", code.c_str());
    return 2;
}
