// Pieces that the main windows of the customer, DM, mail and report screens
// build alike: the blue bands and their button rows, the print frame, the
// title band with the hard-copy icon, the click hint and the wiring of an
// index-list choice, a label shown as a link, the tab chain, entry boxes shown
// editable or not, a number reformatted without losing its memo, and the move
// from one screen of a program to another.
// Each piece is made in the order the hand-written forms made it, so the
// tab chain and the children's order stay as they were.
#pragma once

#include "customers/RegistrationWidgets.h"
#include "foundation/Chaining.h"
#include "foundation/HandOver.h"

#include <QRect>

#include <array>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <utility>

class QPushButton;

namespace tmv::ui {
class ImText;
}

namespace tmv::extraction {
struct ExtractCondRec;
}

namespace tmv::customers {

// A band in the title blue, `width` twips wide from the parent's left edge.
QWidget* placeBlueBand(QWidget* parent, const char* name, int top, int height, int width = 11880);

// One button of a button band: where the band stores it, its object name,
// caption, and left edge and width in twips.
struct BandButton {
    QPushButton** slot;
    const char* name;
    QString caption;
    int left;
    int width;
};

// A blue band 900 twips high at `top` carrying its buttons in the order
// given, each 600 twips high at 150 twips from the band's top.
QWidget* placeButtonBand(QWidget* form, const char* name, int top, std::initializer_list<BandButton> buttons,
                         int width = 11880);

// The band `picExit` at `top` with the button `cmdEsc` "ESC:メニューへ"
// (2600 twips wide) at `left`. Returns the button.
QPushButton* placeMenuExitBand(QWidget* form, int top, int left);

// The frame of a number's printout, across the form at `top` (1200 twips
// high): `cmdF7` "F7:プレビュー" and `cmdF8` "F8:印刷".
QWidget* placePrintFrame(QWidget* form, const char* name, const QString& title, int top, QPushButton*& f7,
                         QPushButton*& f8);

// The controls of an extraction-condition frame: the buttons `cmdNew`
// "設    定", `cmdMae` "前条件に戻す", `cmdDM` "ＤＭ設定から取得" and `cmdEL`
// "メール設定から取得" in a row at `top`, `height` high, at the (left, width)
// given for each, and the list `List1` of the conditions in "ＭＳ ゴシック"
// at `points` and `list` (twips).
void placeCondControls(QWidget* frame, int top, int height, const std::array<std::pair<int, int>, 4>& buttons,
                       const QRect& list, double points, QPushButton*& cmdNew, QPushButton*& cmdMae,
                       QPushButton*& cmdDM, QPushButton*& cmdEL, QListWidget*& List1);

// The tab order of the controls, in the order given.
void setTabChain(std::initializer_list<QWidget*> chain);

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
// The first showing of a number screen that keeps the condition form behind it
// (DM and mail preparation): the classification groups read, the condition form
// made for the program ("JB"), the remembered values loaded by `load` while F12
// is off, then the screen shown on its first page with F12 on and the focus on
// its first tagged field.
void showFirstNumberScreen(QWidget* screen, QPushButton* f12, extraction::ExtractCondRec& cond,
                           const std::function<void()>& load);

// A click label shown as a link, placed at twip coordinates (its click is the
// caller's to connect).
ClickLabel* placeLink(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
                      int height = 360);

// An entry box that can be typed into (white) or not (disabled, in the
// disabled-box colour).
void setBoxEditable(QWidget* box, bool editable);

// Puts `formatted` into a number field when it differs, keeping the memo
// label beside it: the reformatting names the same number, and only a typed
// change empties the memo.
void reformatKeepingMemo(ui::ImText* field, QLabel* memo, const QString& formatted);

// Starts the print program `code` with the hand-over record from a program's
// screen. A print program that is not there is told (nothing is closed) and
// the screen keeps the work. Otherwise the screen is hidden while the start
// runs `leave` and ends this process; a start that fails after all (its
// message shown) brings the screen back with the focus on its first field.
void printFromScreen(QWidget* screen, std::string_view code, const foundation::HandOverRec& record,
                     const foundation::LeaveSteps& leave);

// The band `picRUN` of a number screen: "F5:複　写", "F10:削　除",
// "F11:新規入力" and "F12:修　正", `step` twips apart from `left`, each
// `width` wide but the last, which is 2800.
void placeNumberRunBand(QWidget* form, int top, int left, int step, int width, QPushButton*& f5,
                        QPushButton*& f10, QPushButton*& f11, QPushButton*& f12);

// Moves the work to another screen of the program: the windows `leaving`
// are hidden, `to` is shown and made the active window and, with
// `focusFirst`, its first tagged field gets the focus.
void switchScreen(std::initializer_list<QWidget*> leaving, QWidget* to, bool focusFirst);

} // namespace tmv::customers
