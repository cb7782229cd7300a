// A program of the suite driven by a script, for the tests that follow real
// processes: `driver <program code> <action>...` runs the start routine of
// that program (LN1START, ln1iconCre, TMVM000, TMVM010, TMVM910, WBXLM10)
// exactly as its executable does, and once its screen is shown performs the
// actions in order:
//   click:<name>        click the control of that name (button or label item)
//   key:Escape          press Esc on the active window
//   text:<name>=<text>  put the text into the entry field of that name
//   login:<id>/<pw>     answer the next login dialog with this ID and password
//   quit                leave the event loop (the process ends)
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
#include <QtTest/QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using tmv::test::findControl;

std::vector<std::string> actions;
std::size_t nextAction = 0;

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

void runNext() {
    if (nextAction >= actions.size())
        return;
    const QString action = QString::fromStdString(actions[nextAction++]);
    const QString verb = action.section(':', 0, 0);
    const QString arg = action.section(':', 1);
    if (verb == "click") {
        QWidget* w = findControl(arg);
        if (!w) {
            std::fprintf(stderr, "driver: no control %s\n", qPrintable(arg));
            QApplication::exit(3);
            return;
        }
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            button->click();
        else
            QTest::mouseClick(w, Qt::LeftButton);
    } else if (verb == "key") {
        QWidget* target = QApplication::activeModalWidget();
        if (!target)
            target = QApplication::activeWindow();
        if (!target)
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible())
                    target = top;
        if (target)
            QTest::keyClick(target, Qt::Key_Escape);
    } else if (verb == "text") {
        if (auto* edit = qobject_cast<QLineEdit*>(findControl(arg.section('=', 0, 0))))
            edit->setText(arg.section('=', 1));
    } else if (verb == "login") {
        answerLogin(arg.section('/', 0, 0), arg.section('/', 1));
    } else if (verb == "quit") {
        QApplication::exit(0);
        return;
    }
    QTimer::singleShot(0, runNext);
}

template <typename T> void script(T&) {
    QTimer::singleShot(0, runNext);
}

} // namespace

int main(int argc, char** argv) {
    std::string code = argc > 1 ? argv[1] : "";
    for (int i = 2; i < argc; ++i)
        actions.emplace_back(argv[i]);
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
            for (const QString& a : QString::fromUtf8(steps).split('|', Qt::SkipEmptyParts))
                actions.push_back(a.toStdString());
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
