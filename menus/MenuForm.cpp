/*
 * Builds the frame that the menus share and routes its input. The constructor creates the panels
 * hidden, and setUpWindow() then applies the settings to them. Esc ends in the derived class's
 * leave().
 */
#include "menus/MenuForm.h"

#include "foundation/Chaining.h"
#include "foundation/HardCopy.h"
#include "foundation/SysStartUp.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace tmv::menus {

MenuForm::MenuForm(const char* name, const QString& caption, int widthTwips, QWidget* parent)
    : QWidget(parent) {
    setUpFixedForm(*this, name, caption, widthTwips, 8595, screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 12));
    setMouseTracking(true);
    addHardCopyIcon(this, this);
    panels_ = std::make_unique<StatusPanels>(*this, 10380, 30, 10395, 585);
}

MenuForm::~MenuForm() = default;

void MenuForm::setUpWindow() {
    foundation::SP_SetWindowCaption(*this);
    panels_->apply(foundation::Sys().settings.outputDevice, foundation::Sys().settings.debugFlag);
}

void MenuForm::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        leave();
    }
    QWidget::keyPressEvent(e);
}

void MenuForm::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        panels_->toggle();
    QWidget::mousePressEvent(e);
}

void MenuForm::closeEvent(QCloseEvent* e) {
    // Refuses close() called from code as well, so leaving a menu cannot rely on it.
    e->ignore();
}

bool MenuForm::eventFilter(QObject* watched, QEvent* e) {
    // The constructor made this form the icon's filter; the icon is told apart by its object name.
    if (watched->objectName() == "imgHDCopy" && e->type() == QEvent::MouseButtonRelease) {
        foundation::SP_HardCopyForm(this);
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void startUpInMenuMode() {
    foundation::processPendingEvents(2);
    // Set before the start-up call, so that the start-up already runs under this mode.
    foundation::Sys().StartMode = "MN";
    foundation::SP_SysStartUp();
}

} // namespace tmv::menus
