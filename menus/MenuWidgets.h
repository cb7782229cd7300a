// Screen pieces that the menus and the start screen share: fixed forms and
// placed controls (twips, fonts and colours come from the shared form style),
// label items that behave like buttons, the background pictures, and the
// hover highlight and marking of menu items.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <vector>

#include "platform/ui/FormStyle.h"

class QPushButton;

namespace tmv::menus {

using ui::placeButton;
using ui::screenFont;
using ui::setForeColor;
using ui::setUpFixedForm;
using ui::tw;
using ui::vbColor;

inline const QColor kHighlightFore = vbColor(0xFF0000); // pure blue

// The tab position that the state files remember, kept as a property of the
// control ("tabPosition").
void setTabPosition(QWidget* w, int position);
int tabPosition(const QWidget* w); // -1 when none

// A label that acts as a button: clicked on a left-button release over it and
// on Enter, Return or Space while it has the focus; hovered on every mouse move
// over it and when it gets the focus (so the item under the keyboard is
// highlighted as the one under the mouse). An item whose hover is used takes
// the keyboard's focus when the mouse moves over it, so the lit item and the
// focused one are always the same. Tab and the arrow keys move the
// focus between the items (see orderItemsByTabPosition).
class ItemLabel : public QLabel {
    Q_OBJECT
public:
    ItemLabel(const QString& name, const QString& text, QWidget* parent);
Q_SIGNALS:
    void clicked();
    void hovered();
    void focused(); // the keyboard's focus came to it (hovered follows)

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    bool pressed_ = false;
};

// The Tab order of the form's items (ItemLabels) by their tab positions, the
// lowest first; items without a position follow in the order they were made.
void orderItemsByTabPosition(QWidget& form);
// Unless the remembered item (tab position `remembered`, 0 for none) has the
// focus, the first visible item in tab order other than "Esc:前画面" takes
// it, so Enter never leaves a menu by surprise.
void focusFirstItem(QWidget& form, int remembered);

// An auto-sized label placed at twip coordinates.
QLabel* placeLabel(QWidget* parent, const char* name, const QString& text, const QFont& font, int left,
                   int top);
// The same label placed but not yet sized (adjustSize() gives it the size
// placeLabel would): for a label hidden at start, whose font metrics (and
// the font face they may load) would only delay the first window. Whoever
// shows it sizes it first.
QLabel* placeUnsizedLabel(QWidget* parent, const char* name, const QString& text, const QFont& font, int left,
                          int top);

// The six background pictures of the menus (1 to 6), drawn at the given size.
QPixmap menuPicture(int number, const QSize& size);
// The smallest pixmap that, drawn tiled from the top left over `size`, gives
// menuPicture(number, size) pixel for pixel: for the bands one period's
// column of them (60 pixels wide), for the others the whole picture. A
// window that paints its background at every expose keeps this instead of a
// window-sized copy (about 2 MB to write, and to fault in, before the first
// window of the main menu).
QPixmap menuPictureTile(int number, const QSize& size);
// The bird of the start screen.
QPixmap birdPicture();

// A thumbnail of the strip: menu picture `index` at the label's size, drawn
// when the label first paints rather than when the menu is built (six
// pictures cost a menu's start a couple of milliseconds before its window).
class ThumbnailLabel : public QLabel {
public:
    ThumbnailLabel(int index, QWidget* parent);
    int index() const { return index_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int index_;
};

// The hard-copy icon `imgHDCopy` at the top left corner of `parent`; its
// clicks go to `filter`.
QLabel* addHardCopyIcon(QWidget* parent, QObject* filter);
// The thumbnail strip `Picture1` with `imgN1(1)` to `imgN1(6)` side by side
// (property "index" = 1..6); their clicks go to `filter`.
QWidget* addThumbnailStrip(QWidget* parent, int left, int top, QObject* filter);
// The item "Esc:前画面" of the main and web-sending menus (bottom left, blue
// on yellow while highlighted, tab position 1).
ItemLabel* addEscItem(QWidget* form);

// Every control of the form whose name begins with "cmd": plain colour
// (the palette's button text) and a transparent back; then the first whose
// name is `name` in blue, with its back colour shown when `showBack`.
void hiliteMenuItem(QWidget& form, const QString& name, bool showBack);
// The hover of the main and web-sending menus: the highlight with the back
// colour shown, and the maker label `shpEn` made visible in a random colour
// (each channel 50 to 255).
void hiliteMenuItemAndMaker(QWidget& form, const QString& name, QLabel* maker);
// The first control whose tab position is `item` and whose name begins with
// "cmd" (any name when `anyName`, and then every such control): bold, blue,
// focused where it takes the focus. Nothing for item 0 or an unknown item.
void markMenuItem(QWidget& form, int item, bool anyName = false);

// The output-device panel `pnlOUT` ("ﾌﾟﾘﾝﾀｰ出力先" over `lblOUT`) and the
// debug panel `pnlDEBUG` ("デバッグモード") of a main screen.
class StatusPanels {
public:
    // Creates both panels (hidden) at the given twip positions.
    StatusPanels(QWidget& form, int outLeft, int outTop, int debugLeft, int debugTop);
    // As the settings ask: pnlOUT when the device is not "LPT" (lblOUT in
    // full-width letters), pnlDEBUG when the debug flag is 1.
    void apply(const std::string& device, int debugFlag);
    // A click on the form's background.
    void toggle();

private:
    QWidget* out_;
    QLabel* outLabel_;
    QWidget* debug_;
    std::string device_;
    int debugFlag_ = 0;
};

// The information panels of the export and spreadsheet screens: `pnlOUT`
// (`Label6` "ﾌﾟﾘﾝﾀｰ出力先" over `lblOUT`) and `pnlDEBUG` (`Label7`
// "デバッグモード"), in 9-point "ＭＳ Ｐ明朝". They differ from the menus'
// StatusPanels in look and in how a click toggles them.
class InfoPanels {
public:
    // Places both panels on `form`: pnlOUT 2400 by 600 twips at (outLeft,
    // top), pnlDEBUG `debugWidth` by 400 twips at (debugLeft, top).
    InfoPanels(QWidget& form, int outLeft, int debugLeft, int top, int debugWidth);
    // Panels a form has built itself (placed by a layout).
    InfoPanels(QWidget* out, QLabel* outLabel, QWidget* debug) : out_(out), outLabel_(outLabel), debug_(debug) {}
    // As the current settings ask: pnlOUT when the device is not "LPT"
    // (lblOUT in full-width letters), pnlDEBUG when the debug flag is 1.
    // Panels placed by the first constructor have their labels sized here,
    // lblOUT to the text it now shows.
    void show();
    // A click on the form: hides both when either is shown, else show().
    void toggle();

private:
    QWidget* out_;
    QLabel* outLabel_;
    QWidget* debug_;
    // The labels this class placed itself (none when a layout places them).
    std::vector<QLabel*> placed_;
};

// Centre a top-level form on its screen, then apply the wide-screen
// placement of the settings.
void centreForm(QWidget& form);

} // namespace tmv::menus
