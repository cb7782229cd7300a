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
#include <Qt>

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

} // namespace tmv::test
