// The main menu, the DM preparation and the DM address print driven by a
// script, for the tests and trials that follow real processes. Copied into a
// program folder under the code TMVM010, TMVD010 or TMVD020 and started by the chain (no arguments), it runs
// that program's start routine exactly as its executable does and, once the
// first screen is shown, performs the actions of the environment variable
// TMV_DRIVE_<code>, separated by "|":
//   click:<name>        click the visible control of that name
//   key:<key>           press Escape, Enter or F1..F12 on the focused control
//   text:<name>=<text>  put the text into the entry field of that name
//   shot:<file>         save a picture of the whole screen as PNG
//   wait:<ms>           let the program run that long before the next action
//   first:<file>        on the first run only go on (the file is made then);
//                       when the file exists the rest of the script is left out
//   quit                leave the event loop (the process ends)
#include "dm/AddrPrint.h"
#include "dm/DmPrep.h"
#include "foundation/Databases.h"
#include "foundation/SysStartUp.h"
#include "menus/MainMenu.h"
#include "platform/ui/Application.h"
#include "tests/support/ScriptedStart.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QtTest/QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using tmv::test::findControl;
using tmv::test::keyNamed;

std::vector<QString> actions;
std::size_t nextAction = 0;

void runNext() {
    if (nextAction >= actions.size())
        return;
    const QString action = actions[nextAction++];
    const QString verb = action.section(':', 0, 0);
    const QString arg = action.section(':', 1);
    int delay = 0;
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
        QWidget* target = QApplication::focusWidget();
        if (!target)
            target = QApplication::activeWindow();
        if (!target)
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible())
                    target = top;
        if (target)
            QTest::keyClick(target, keyNamed(arg));
    } else if (verb == "text") {
        if (auto* edit = qobject_cast<QLineEdit*>(findControl(arg.section('=', 0, 0)))) {
            edit->setFocus();
            edit->setText(arg.section('=', 1));
        }
    } else if (verb == "shot") {
        if (QScreen* screen = QApplication::primaryScreen())
            screen->grabWindow(0).save(arg, "PNG");
    } else if (verb == "wait") {
        delay = arg.toInt();
    } else if (verb == "first") {
        if (std::filesystem::exists(arg.toStdString()))
            return;
        std::FILE* mark = std::fopen(arg.toLocal8Bit().constData(), "w");
        if (mark)
            std::fclose(mark);
    } else if (verb == "quit") {
        QApplication::exit(0);
        return;
    }
    QTimer::singleShot(delay, runNext);
}

void script() {
    QTimer::singleShot(300, runNext);
}

} // namespace

int main(int argc, char** argv) {
    const std::string code = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    if (const char* text = std::getenv(("TMV_DRIVE_" + code).c_str()))
        for (const QString& a : QString::fromUtf8(text).split('|', Qt::SkipEmptyParts))
            actions.push_back(a);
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
