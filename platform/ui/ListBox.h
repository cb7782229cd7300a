// A list box placed in one call: its name, font and twip geometry. It costs
// what the widget costs and cannot fail.
#pragma once

#include <QFont>
#include <QString>

class QListWidget;
class QWidget;

namespace tmv::ui {

// A list box in the given font placed at twip coordinates.
QListWidget* placeList(QWidget* parent, const char* name, const QFont& font, int left, int top, int width,
                       int height);

// The last row of `list` selected and scrolled into view; with `select` false
// nothing is left selected. Every road that shows a list's end goes through
// here, because a list that grows line by line (a status or progress list)
// lays all its rows out again for each: the list is given rows of one size
// (taken from its last row, so the newest line is always reachable sideways),
// and a layout then costs no text shaping of each row, so that a line costs
// the same whether the list holds ten rows or twenty thousand.
void showListEnd(QListWidget* list, bool select = true);
// `line` added at the end of `list` and shown (showListEnd).
void addRunLine(QListWidget* list, const QString& line);

} // namespace tmv::ui
