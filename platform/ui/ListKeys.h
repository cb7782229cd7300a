// A one-choice list that a clerk works by keyboard, as the pick lists work:
// whenever the list holds rows and none is current (rows added, or the list
// taking the focus), the first row becomes current and selected (so what
// looks framed is what F12 or Enter takes; a list that opens with heading
// rows starts below them);
// the arrow keys move the choice as usual, and Enter (Return or the keypad's)
// picks the current row. Cost: one event filter on the list and one
// connection to its model; nothing per row.
#pragma once

#include <functional>

class QListWidget;

namespace tmv::ui {

// Makes `list` keyboard-pickable: `pick` runs on Enter while a row is
// current (Enter on an empty list does nothing). `firstRow` is the row
// chosen first (the rows above it are headings). The helper lives as a child
// of the list. A list filled before the call gets its first row chosen now.
void pickByKeyboard(QListWidget* list, std::function<void()> pick, int firstRow = 0);

} // namespace tmv::ui
