// A one-choice list that a clerk works by keyboard, as the pick lists work:
// whenever the list holds rows and none is current, the first row becomes
// current and selected (so what looks framed is what F12 or Enter takes);
// the arrow keys move the choice as usual, and Enter (Return or the keypad's)
// picks the current row. Cost: one event filter on the list and one
// connection to its model; nothing per row.
#pragma once

#include <functional>

class QListWidget;

namespace tmv::ui {

// Makes `list` keyboard-pickable: `pick` runs on Enter while a row is
// current (Enter on an empty list does nothing). The helper lives as a child
// of the list. A list filled before the call gets its first row chosen now.
void pickByKeyboard(QListWidget* list, std::function<void()> pick);

} // namespace tmv::ui
