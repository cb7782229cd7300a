// A program of the suite driven by a script, for the tests that follow real
// processes between the menus and the export, backup and restore programs.
// Copied into a test's program folder under a program code (TMVM010, TMVM910,
// TMVC100, TMVR010, TMVR100, the import steps TMVV010 to TMVV020) and started by the chain, it runs that program's
// start routine exactly as its executable does and, once the first screen is
// shown, performs the actions given as arguments, then those of
// $TMV_DRIVE_<code> (separated by "|"):
//   click:<name>        click the visible control of that name
//   key:Escape          press Esc on the active window
//   text:<name>=<text>  put the text into the entry field of that name
//   row:<name>=<n>      make row n of the list of that name the current one
//   quit                leave the event loop (the process ends)
#include "exchange/BackupForms.h"
#include "exchange/ExportForm.h"
#include "exchange/ImportForms.h"
#include "exchange/ImportStep3.h"
#include "menus/MainMenu.h"
#include "menus/MaintMenu.h"
#include "platform/ui/Application.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QtTest/QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<std::string> actions;
std::size_t nextAction = 0;

QWidget* findControl(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        if (top->objectName() == name)
            return top;
        if (auto* w = top->findChild<QWidget*>(name); w && w->isVisible())
            return w;
    }
    return nullptr;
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
        QWidget* target = QApplication::activeWindow();
        if (!target)
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible())
                    target = top;
        if (target)
            QTest::keyClick(target, Qt::Key_Escape);
    } else if (verb == "text") {
        if (auto* edit = qobject_cast<QLineEdit*>(findControl(arg.section('=', 0, 0))))
            edit->setText(arg.section('=', 1));
    } else if (verb == "row") {
        if (auto* list = qobject_cast<QListWidget*>(findControl(arg.section('=', 0, 0))))
            list->setCurrentRow(arg.section('=', 1).toInt());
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
    const std::string code = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    for (int i = 1; i < argc; ++i)
        actions.emplace_back(argv[i]);
    if (const char* s = std::getenv(("TMV_DRIVE_" + code).c_str()))
        for (const QString& a : QString::fromUtf8(s).split('|', Qt::SkipEmptyParts))
            actions.push_back(a.toStdString());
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
