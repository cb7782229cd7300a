// The keys of a keyboard-driven window: function keys press their buttons,
// Esc presses the window's cancel button, Enter moves to the next field.
//
// A FunctionKeys object sees every key of its window before the window's
// controls do. For each function key it was given:
//  1. the key is consumed;
//  2. the focus moves to the key's button, so that the field being left runs
//     its leave handling first;
//  3. the button is pressed, unless it could not take the focus (hidden,
//     disabled, or the leave handling kept the focus in its field): then the
//     key does nothing;
//  4. after the button's action the focus goes back to the field it came
//     from, unless the action moved it on purpose (to a field in error, to
//     another window) or the field can no longer take it.
// A window's own key handling that presses a button for a key does it with
// pressAsKey, the same four steps.
// F4 is left to a date box that has the focus (it opens the calendar there).
// Esc presses the cancel button (by default the window's `cmdEsc`) when it is
// enabled and visible, without moving the focus. Enter presses a focused push
// button and moves from a plain line edit, a check box or an option button to
// the next field; the suite's entry fields (ImText, ImDate) move on by their
// own key settings.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <map>

class QAbstractButton;
class QWidget;

namespace tmv::ui {

// The key settings of the entry fields: which keys move to the next field and
// back to the previous one.
enum MoveKey { MoveOnEnter = 1, MoveOnDown = 2, MoveBackOnUp = 4 };

// Moves the focus from `from` to the next (or previous) field in the
// window's tab order, as the Tab key does. Answers false when it could not.
bool focusNextField(QWidget* from, bool forward = true);

// Enter (Return or the keypad's) in `field` presses `button` at once, the
// focus moved to the button first: the last field of a small dialog (a
// password) runs it with one key. The helper lives as a child of the field.
void pressOnEnter(QWidget* field, QAbstractButton* button);

// Presses `button` as a function key does (steps 2 to 4 above); answers true
// when it was pressed.
bool pressAsKey(QAbstractButton* button);

class FunctionKeys : public QObject {
    Q_OBJECT

public:
    // Handles the function keys F<n> for n in `keys` (1 to 12) by pressing the
    // window's buttons named "cmdF<n>".
    FunctionKeys(QWidget* window, std::initializer_list<int> keys);

    // A button of another name for F<n> (e.g. "cmdPF6"); handles F<n> from now on.
    void setButtonName(int n, const QString& objectName);
    // The button that Esc presses (default: the window's `cmdEsc`); nullptr: Esc does nothing.
    void setCancelButton(QAbstractButton* button);

    // Presses the button of F<n> as its key does; answers true when it was pressed.
    bool pressFunctionKey(int n);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractButton* buttonNamed(const QString& name) const;
    QAbstractButton* cancelButton() const;

    QPointer<QWidget> window_;
    std::map<int, QString> buttons_;
    QPointer<QAbstractButton> cancel_;
    bool cancelSet_ = false;
};

} // namespace tmv::ui
