// The main menu, the Excel output menu and the analysis front ends driven by
// a script, for the tests that follow real processes. Copied into a program
// folder under the code TMVM010, TMVYM10, TMVYP01, TMVYP03, TMVYP04 or TMVYS01 … TMVYS04 and started by
// the chain, it runs that program's start routine exactly as its executable
// does and, once the first screen is shown, performs the actions of the
// environment variable TMV_DRIVE_<code>, separated by "|":
//   click:<name>  key:<key>  text:<name>=<text>  shot:<file>  wait:<ms>
//   first:<file>  (on the first run only go on)  quit
// A script "<a>||<b>" runs <a> on the first start and <b> on every later one.
#include "excel/framework/Analysis.h"
#include "excel/framework/CustExcel.h"
#include "excel/framework/ExcelMenu.h"
#include "excel/tools/ToolForms.h"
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
            // from the event loop: a click that opens a modal dialog must
            // not hold the script up (its loop runs the next steps)
            QTimer::singleShot(0, button, &QAbstractButton::click);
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
        for (const QString& a : script.split('|', Qt::SkipEmptyParts))
            actions.push_back(a);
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
