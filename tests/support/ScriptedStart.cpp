#include "tests/support/ScriptedStart.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QStringList>
#include <QTimer>
#include <QtTest/QTest>

#include <cstdlib>

namespace tmv::test {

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

QWidget* findControl(const QString& name) {
    if (QWidget* modal = QApplication::activeModalWidget())
        if (auto* w = modal->findChild<QWidget*>(name))
            return w;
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

Qt::Key keyNamed(const QString& name) {
    if (name == "Escape")
        return Qt::Key_Escape;
    if (name == "Enter")
        return Qt::Key_Return;
    if (name.startsWith('F'))
        return static_cast<Qt::Key>(Qt::Key_F1 + name.mid(1).toInt() - 1);
    return Qt::Key_unknown;
}

void scheduleScriptedActions(const std::string& code) {
    if (const char* script = std::getenv(("TMV_DRIVE_" + code).c_str()))
        actions = QString::fromUtf8(script).split('|', Qt::SkipEmptyParts);
    QTimer::singleShot(0, runNext);
}

} // namespace tmv::test
