// TMVL030 or TMVL200 driven by a script, for the tests that follow real
// processes. Copied into a test's program folder under one of those codes and
// started by the chain, it runs that program's start exactly as the
// deliverable does and, once a window is shown, performs the actions of
// $TMV_DRIVE_<code> (separated by "|"):
//   click:<name>   click the visible button of that name
//   wait:<ms>      let that many real milliseconds pass first
//   until:<file>   go on once the file exists (the test makes it when the
//                  event it waits for has come); no bound of its own: the
//                  test's wait for the chain's end bounds a hang
#include "mail/timed/AutoSendProgram.h"
#include "mail/timed/Manager.h"
#include "platform/ui/Application.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

QStringList actions;

QWidget* shownWindow() {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && !top->findChildren<QAbstractButton*>().isEmpty())
            return top;
    return nullptr;
}

void runNext() {
    if (actions.isEmpty())
        return;
    QWidget* window = shownWindow();
    if (!window) {
        QTimer::singleShot(50, runNext);
        return;
    }
    const QString action = actions.takeFirst();
    const QString verb = action.section(':', 0, 0), arg = action.section(':', 1);
    if (verb == "wait") {
        QTimer::singleShot(arg.toInt(), runNext);
        return;
    }
    if (verb == "until" && !std::filesystem::exists(arg.toStdString())) {
        actions.prepend(action);
        QTimer::singleShot(50, runNext);
        return;
    }
    if (verb == "click")
        if (auto* button = window->findChild<QAbstractButton*>(arg))
            button->click();
    QTimer::singleShot(100, runNext);
}

} // namespace

int main(int argc, char** argv) {
    const std::string code = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    tmv::ui::Application app(argc, argv, code);
    if (const char* script = std::getenv(("TMV_DRIVE_" + code).c_str()))
        actions = QString::fromUtf8(script).split('|', Qt::SkipEmptyParts);
    QTimer::singleShot(0, runNext);
    if (code == "TMVL030")
        return tmv::mail::TMVL030_Main();
    return tmv::mail::TMVL200_Main();
}
