// What the screens of the export and of the backup and restore share: their
// Mincho face, the labels placed in it, and the click of the hard-copy picture.
// Widgets only; no file or database work.
#pragma once

#include <QFont>
#include <QString>

class QEvent;
class QLabel;
class QObject;
class QWidget;

namespace tmv::exchange {

// The screens' face at `points`.
QFont screenFace(double points);
// A label in that face; position in twips.
QLabel* placeFaceLabel(QWidget* parent, const char* name, const QString& text, double points, int left,
                       int top);
// For a form's event filter: when `event` is the click of its hard-copy
// picture (`imgHDCopy`), makes the hard copy of `form` and answers true.
bool hardCopyClicked(QWidget* form, const QObject* watched, const QEvent* event);

} // namespace tmv::exchange
