// Pieces that the main windows of the customer, DM, mail and report screens
// build alike: the blue bands, the title band with the hard-copy icon, the
// click hint and the wiring of an index-list choice, a label shown as a link,
// entry boxes shown editable or not, and a number reformatted without losing
// its memo.
// Each piece is made in the order the hand-written forms made it, so the
// tab chain and the children's order stay as they were.
#pragma once

#include "customers/RegistrationWidgets.h"

#include <initializer_list>
#include <utility>

namespace tmv::ui {
class ImText;
}

namespace tmv::customers {

// A band in the title blue, `width` twips wide from the parent's left edge.
QWidget* placeBlueBand(QWidget* parent, const char* name, int top, int height, int width = 11880);

// The title band `Picture4` (560 twips high) at the top of a main window:
// the title in white bold 14-point "ＭＳ Ｐ明朝" and, left of it, the
// hard-copy icon, which takes no focus. Returns the title label; the band is
// its parent.
QLabel* placeTitleBand(QWidget* form, const char* labelName, const QString& title, int labelWidth,
                       int width = 11880);

// The hidden hint `picHELP1` of an index-list choice, 5600 by 330 twips in
// pale yellow: a small framed box and "内の言葉をｸﾘｯｸするとその値を入力できます".
QWidget* placeClickHint(QWidget* form, int left, int top);

// The panel `Picture5` that carries the choice labels of an index-list
// choice, 520 twips high at (1000, top) in its frame.
QWidget* placeChoicePanel(QWidget* frame, int top, int width);
// A choice label on that panel, 400 twips high at (left, 60).
ClickLabel* placeChoiceLabel(QWidget* panel, const char* name, const QString& text, int left, int width);

// The wiring of an index-list choice: a click on a choice label puts its
// value into `field` and focuses it (nothing while the field is disabled),
// a keystroke that fills the field moves on, and `hint` shows while the
// field has the focus.
void connectIndexChoice(ui::ImText* field, QWidget* hint,
                        std::initializer_list<std::pair<ClickLabel*, const char*>> choices);

// A label shown as a link: blue (0, 0, 255), underlined, with the pointing
// hand over it.
void showAsLink(QLabel* label);

// An entry box that can be typed into (white) or not (disabled, in the
// disabled-box colour).
void setBoxEditable(QWidget* box, bool editable);

// Puts `formatted` into a number field when it differs, keeping the memo
// label beside it: the reformatting names the same number, and only a typed
// change empties the memo.
void reformatKeepingMemo(ui::ImText* field, QLabel* memo, const QString& formatted);

} // namespace tmv::customers
