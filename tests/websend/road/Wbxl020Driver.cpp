// WBXL020 driven by a script, for the tests that follow real processes.
// Copied into a test's program folder as "WBXL020" and started by the menu,
// it runs the program's start exactly as the deliverable does and, once the
// submission screen is shown, performs the actions of $TMV_DRIVE_WBXL020
// (separated by "|"):
//   text:<name>=<text>  put the text into the entry field of that name
//   key:<name>          press Escape or F1..F12 on the active window
//   click:<name>        click the visible button of that name
#include "platform/ui/Application.h"
#include "websend/Wbxl020.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QtTest/QTest>

#include <cstdlib>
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
        QTimer::singleShot(50, runNext); // the first screen is not up yet
        return;
    }
    const QString action = actions.takeFirst();
    const QString verb = action.section(':', 0, 0), arg = action.section(':', 1);
    if (verb == "text") {
        if (auto* edit = window->findChild<QLineEdit*>(arg.section('=', 0, 0)))
            edit->setText(arg.section('=', 1));
    } else if (verb == "click") {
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
    tmv::ui::Application app(argc, argv, "WBXL020");
    if (const char* script = std::getenv("TMV_DRIVE_WBXL020"))
        actions = QString::fromUtf8(script).split('|', Qt::SkipEmptyParts);
    QTimer::singleShot(0, runNext);
    return tmv::websend::WBXL020_Main();
}
