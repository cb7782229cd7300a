// The script of a driver: a copy of a deliverable that the process tests put
// into a program folder under the program's code. It starts exactly as the
// deliverable does and, once the program's first window is shown, performs
// the actions of $TMV_DRIVE_<code> one by one, 100 ms apart (separated by
// "|"):
//   text:<name>=<text>  put the text into the entry field of that name
//   key:<name>          press Escape or F1..F12 on the active window
//   click:<name>        click the visible button of that name
// An action whose control is not there is passed over.
#pragma once

#include <QString>
#include <QStringList>
#include <Qt>

#include <functional>
#include <map>
#include <string>

class QWidget;

namespace tmv::test {

// The control of that object name on the modal dialog, else a visible
// top-level window of that name, else a visible control of that name on a
// visible top-level window; nullptr when there is none.
QWidget* findControl(const QString& name);

// "Escape", "Enter" or "F1".."F12" as a key; Qt::Key_unknown otherwise.
Qt::Key keyNamed(const QString& name);

// Reads $TMV_DRIVE_<code> and schedules its actions on the event loop. Call
// after the application object exists and before the program's main routine.
void scheduleScriptedActions(const std::string& code);

// ---- The player of the road drivers' scripts --------------------------------

// Plays a driver's actions one after the other from the event loop, each as
// soon as the one before it has returned:
//   click:<name>        click the control findControl() finds: a button is
//                       clicked, any other control gets a left mouse click;
//                       a control not there yet is waited for, up to 15 s (times $TMV_TEST_TIME_FACTOR);
//                       then the process ends with status 3
//                       ("driver: no control <name>" on standard error)
//   await:<name>        wait, as a click does, until findControl() finds
//                       the control (e.g. "messageBox", the message box)
//   key:<key>           press the key keyNamed() names on the focused
//                       control, else the modal dialog, else the active window
//   text:<name>=<text>  give the entry field of that name the focus and the text
//   row:<name>=<n>      make row n of the list of that name the current one
//                       (text and row wait for their control as click does)
//   shot:<file>         save a picture of the whole screen as PNG
//   wait:<ms>           let the program run that long before the next action
//   first:<file>        go on only on the first run (the file is made then);
//                       once it exists the rest of the script is left out
//   quit                leave the event loop (the process ends with status 0)
// and the verbs a driver adds; an action of another verb is passed over.
// A click that opens a modal dialog holds the rest of the script until the
// dialog closes, unless the player clicks from the event loop (clickLater):
// then the dialog's own loop runs the next actions. One player per process;
// it must outlive the event loop.
class ScriptPlayer {
public:
    using Verb = std::function<void(const QString& argument)>;

    explicit ScriptPlayer(bool clickLater = false) : clickLater_(clickLater) {}

    void add(const QString& action) { actions_.append(action); }
    // The actions of a script whose actions are separated by "|".
    void addScript(const QString& script);
    // A verb of the driver's own, run with the text after "<verb>:".
    void addVerb(const QString& verb, Verb run) { verbs_[verb] = std::move(run); }
    // Plays the actions from the event loop, the first `delayMs` from now.
    void start(int delayMs = 0);

private:
    void runNext();

    bool clickLater_;
    QStringList actions_;
    qsizetype next_ = 0;
    int waitedMs_ = 0; // for the control of the click being played
    std::map<QString, Verb> verbs_;
};

} // namespace tmv::test
