// A list box placed in one call: its name, font and twip geometry. It costs
// what the widget costs and cannot fail.
#pragma once

#include <QFont>

class QListWidget;
class QWidget;

namespace tmv::ui {

// A list box in the given font placed at twip coordinates.
QListWidget* placeList(QWidget* parent, const char* name, const QFont& font, int left, int top, int width,
                       int height);

} // namespace tmv::ui
