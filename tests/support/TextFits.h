// Checks that every caption of a form can be read whole.
//
// A clipped or covered caption is the commonest screen fault a clerk reports
// ("お名前(漢", "最終送"), and it depends only on the fonts and the geometry, so
// it is checked offscreen. For each visible QLabel (plain or rich text,
// wrapped or not), QAbstractButton, QGroupBox title and read-only QLineEdit,
// the text is laid out with the widget's own font metrics and alignment, and
// it is a problem when
//   1. it needs more room than the widget gives it,
//   2. it reaches past a widget it sits in (the panel or the window cuts it), or
//   3. it overlaps another control: the whole of an entry box, button, list,
//      combo box or filled panel, the text of another label, a group title.
// Plain containers count through their children only. Cost: a few
// font-metrics calls per widget and one pass over the widgets per caption;
// a form of a few hundred controls takes milliseconds.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace tmv::test {

// The problems found below `root` (itself included), one line each:
// "<objectName or class> '<text>' needs <w>x<h>, has <w>x<h>", "... is cut off
// by <widget>" or "... overlaps <widget>".
// Empty when everything fits. Hidden widgets are passed over; call it after
// the form was shown (so layouts have given every widget its size).
QStringList textFitProblems(QWidget* root);

// The visible widgets below `root` that do not lie wholly inside each widget
// they sit in, up to `root` itself: a strip of a control cut off along a
// window's or a panel's edge. Parts of a compound control (a list's viewport,
// a combo box's button) are passed over; one line per widget, empty when all
// fit. Call it after the form was shown.
QStringList cutOffWidgets(QWidget* root);

// Fails the running test when textFitProblems(&window) finds any, naming
// the window and each problem.
void expectTextFits(QWidget& window);

// With TMV_SHOT_DIR set (a run under a virtual display), saves `window` there
// as "<name>.png" for a look by eye, after the pending events; else nothing.
void saveShot(QWidget& window, const char* name);

} // namespace tmv::test
