// Rows of controls placed in one call at twip coordinates: push buttons side
// by side, and a list box in a given font. They cost what their widgets cost
// and cannot fail.
#pragma once

#include <QFont>
#include <QString>

#include <initializer_list>

class QListWidget;
class QPushButton;
class QWidget;

namespace tmv::ui {

// Push buttons side by side on one line at `top` twips, `height` high, the
// first at `left` and each next one `gap` twips after the one before; each
// button's pointer is stored in its `slot`. Returns where a control after the
// last button (and its gap) starts.
struct RowButton {
    QPushButton** slot;
    const char* name;
    const char* caption; // UTF-8
    int width;
};
int placeButtonRow(QWidget* parent, int left, int top, int height, int gap,
                   std::initializer_list<RowButton> buttons);

// A list box in the given font placed at twip coordinates.
QListWidget* placeList(QWidget* parent, const char* name, const QFont& font, int left, int top, int width,
                       int height);

} // namespace tmv::ui
