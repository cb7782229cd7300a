// WBXL110, WBXL030 and WBXL210 driven by a script, for the tests that follow
// real processes. Copied into a test's program folder under one of these
// codes and started by the web-sending menu, it runs that program's start
// exactly as the deliverable does and, once its first screen is shown,
// performs the actions of $TMV_DRIVE_<code> (separated by "|"):
//   key:<name>    press Escape or F1..F12 on the active window
//   click:<name>  click the visible button of that name
#include "platform/ui/Application.h"
#include "websend/AddrCorrectionForms.h"
#include "websend/BounceFetchProgram.h"
#include "websend/StopNotice.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QtTest/QTest>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

QStringList actions;

QWidget* activeWindow() {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible())
            return top;
    return nullptr;
}

void runNext() {
    if (actions.isEmpty())
        return;
    QWidget* window = activeWindow();
    if (!window || !window->isVisible()) {
        QTimer::singleShot(50, runNext);
        return;
    }
    const QString action = actions.takeFirst();
    const QString verb = action.section(':', 0, 0), arg = action.section(':', 1);
    if (verb == "click") {
        if (auto* button = window->findChild<QAbstractButton*>(arg))
            button->click();
    } else if (verb == "key") {
        const int key = arg == "Escape" ? Qt::Key_Escape : Qt::Key_F1 + arg.mid(1).toInt() - 1;
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(target, static_cast<Qt::Key>(key));
    }
    QTimer::singleShot(100, runNext);
}

} // namespace

int main(int argc, char** argv) {
    const std::string code = std::filesystem::path(argv[0]).filename().string();
    tmv::ui::Application app(argc, argv, code);
    if (const char* script = std::getenv(("TMV_DRIVE_" + code).c_str()))
        actions = QString::fromUtf8(script).split('|', Qt::SkipEmptyParts);
    QTimer::singleShot(0, runNext);
    if (code == "WBXL110")
        return tmv::websend::WBXL110_Main();
    if (code == "WBXL030")
        return tmv::websend::WBXL030_Main();
    if (code == "WBXL210")
        return tmv::websend::WBXL210_Main();
    return 2;
}
