/*
 * Turns key presses in one window into button clicks and focus moves. An application-wide event
 * filter picks out the key presses for widgets of that window, maps a function key to a button's
 * object name, looks the button up at that moment and lets pressAsKey click it. Window and buttons
 * are held by name or by guarded pointer, because a click or a focus change can destroy them. A
 * separate filter, set on a single field, clicks one button on Enter.
 */
#include "platform/ui/FunctionKeys.h"

#include "platform/ui/ImDate.h"
#include "platform/ui/ImText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace tmv::ui {

bool focusNextField(QWidget* from, bool forward) {
    if (!from)
        return false;
    QWidget* window = from->window();
    // Success is judged by comparing the window's focus widget before and after, so a Tab that
    // leads back to the same field answers false.
    QWidget* before = window->focusWidget();
    // The Tab key itself: the window's own tab order, focus proxies and all.
    QKeyEvent tab(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                  forward ? Qt::NoModifier : Qt::ShiftModifier);
    // sendEvent delivers at once, so the focus has moved or stayed by the time it is compared. The
    // event also runs through FunctionKeys::eventFilter, which has no case for Tab and lets it
    // pass.
    QApplication::sendEvent(from, &tab);
    return window->focusWidget() != before;
}

FunctionKeys::FunctionKeys(QWidget* window, std::initializer_list<int> keys)
    : QObject(window), window_(window) {
    for (int n : keys)
        if (n >= 1 && n <= 12)
            buttons_[n] = QStringLiteral("cmdF%1").arg(n);
    // Key events go to the focused control, so a filter on the window alone would see just the
    // keys its controls ignore. On the application it sees them first.
    qApp->installEventFilter(this);
}

void FunctionKeys::setButtonName(int n, const QString& objectName) {
    if (n >= 1 && n <= 12)
        buttons_[n] = objectName;
}

void FunctionKeys::setCancelButton(QAbstractButton* button) {
    cancel_ = button;
    cancelSet_ = true;
}

QAbstractButton* FunctionKeys::buttonNamed(const QString& name) const {
    return window_ ? window_->findChild<QAbstractButton*>(name) : nullptr;
}

QAbstractButton* FunctionKeys::cancelButton() const {
    // cancelSet_ tells a button set to nullptr from one never set. A button that was set and later
    // destroyed also reads as null and does not fall back to cmdEsc.
    return cancelSet_ ? cancel_.data() : buttonNamed(QStringLiteral("cmdEsc"));
}

bool pressAsKey(QAbstractButton* target) {
    QPointer<QAbstractButton> button = target;
    if (!button || !button->isEnabled() || !button->isVisibleTo(button->window()))
        return false;
    QPointer<QWidget> window = button->window();
    QPointer<QWidget> field = window->focusWidget();
    // This runs the leave handling of the old field before it returns. That code may take the
    // focus back, disable the button or close the window, so everything is checked again before
    // the click.
    button->setFocus(Qt::OtherFocusReason);
    // The field left behind may have kept the focus (its leave check failed).
    if (!button || !window || window->focusWidget() != button || !button->isEnabled())
        return false;
    button->click();
    // Back to the field the user was on; an action that moved the focus
    // elsewhere (a field in error) keeps it there, and a field hidden or
    // disabled by the action (or a window closed by it) is left alone.
    if (field && field != button && button && window && window->focusWidget() == button &&
        field->window() == window && field->isVisible() && field->isEnabled())
        field->setFocus(Qt::OtherFocusReason);
    return true;
}

bool FunctionKeys::pressFunctionKey(int n) {
    auto it = buttons_.find(n);
    if (it == buttons_.end() || !window_)
        return false;
    QAbstractButton* button = buttonNamed(it->second);
    if (!button || !button->isVisibleTo(window_))
        return false;
    return pressAsKey(button);
}

bool FunctionKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !window_ || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    // A dialog opened over this window is its own window(), so its keys are left alone.
    if (widget->window() != window_)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Shift is not in the mask: Shift+F5 works like F5.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    QWidget* focus = window_->focusWidget();

    if (key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F12) {
        // The F key codes are consecutive, so Key_F5 gives 5.
        int n = key->key() - Qt::Key_F1 + 1;
        if (buttons_.find(n) == buttons_.end())
            return false;
        if (n == 4 && qobject_cast<ImDate*>(focus))
            return false; // the date box's calendar
        key->accept();
        pressFunctionKey(n);
        return true;
    }
    if (key->key() == Qt::Key_Escape) {
        QAbstractButton* cancel = cancelButton();
        if (!cancel)
            return false;
        key->accept();
        if (cancel->isEnabled() && cancel->isVisibleTo(window_))
            cancel->click();
        return true;
    }
    // A key that a control ignores is offered to its parents and passes this filter again for each
    // of them; only the delivery to the focused control itself counts.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && widget == focus) {
        if (auto* button = qobject_cast<QPushButton*>(focus)) {
            key->accept();
            button->click();
            return true;
        }
        // a check box or option button is set with Space; Enter moves on
        const bool choiceButton = qobject_cast<QAbstractButton*>(focus) != nullptr;
        if (choiceButton || (qobject_cast<QLineEdit*>(focus) && !qobject_cast<ImText*>(focus) &&
                             !qobject_cast<ImDate*>(focus))) {
            key->accept();
            focusNextField(focus, true);
            return true;
        }
    }
    return false;
}

namespace {

// Being a child of the field, the filter goes when the field does. Once the button is destroyed,
// Enter is left to the field again.
class EnterPresses : public QObject {
public:
    EnterPresses(QWidget* field, QAbstractButton* button) : QObject(field), button_(button) {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !button_)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        event->accept();
        // The focus moves first so that the field's leave handling runs before the click; it may
        // change whether the button is enabled, which is why that is asked afterwards.
        button_->setFocus();
        if (button_->isEnabled())
            button_->click();
        return true;
    }

private:
    QPointer<QAbstractButton> button_;
};

} // namespace

void pressOnEnter(QWidget* field, QAbstractButton* button) {
    new EnterPresses(field, button);
}

} // namespace tmv::ui
