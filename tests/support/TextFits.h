// Checks that every label's and button's text fits its widget.
//
// A clipped caption is the commonest screen fault a clerk reports ("お名前(漢"),
// and it depends only on the font and the widget's size, so it is checked
// offscreen: each visible QLabel, QAbstractButton, QGroupBox title and
// QLineEdit/QComboBox's current text is measured with the widget's own font
// metrics and compared with the room the widget gives it. Word-wrapped
// labels are measured with their wrapping. Cost: one font-metrics call per
// widget; a form of a few hundred controls takes milliseconds.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace tmv::test {

// The problems found below `root` (itself included), one line each:
// "<objectName or class> '<text>' needs <w>x<h>, has <w>x<h>".
// Empty when everything fits. Hidden widgets are passed over; call it after
// the form was shown (so layouts have given every widget its size).
QStringList textFitProblems(QWidget* root);

} // namespace tmv::test
