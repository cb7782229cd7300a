// The look of the forms: twip placement, colours written as &H00BBGGRR&
// numbers, the screen fonts by the names the forms use, and the back and
// fore colours of a control.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>
#include <QStyle>

#include <initializer_list>
#include <utility>

class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;

namespace tmv::ui {

class ImText;
enum class CharType;

// Twips (1/1440 inch) to pixels at 96 dots per inch.
constexpr int tw(int twips) {
    return (twips + 7) / 15;
}

// A colour written as 0x00BBGGRR.
QColor vbColor(unsigned bgr);

// The screen fonts by the names the forms use ("ＭＳ Ｐ明朝", "ＭＳ 明朝",
// "ＭＳ Ｐゴシック", "ＭＳ ゴシック" ...), taken from the IPA fonts.
QFont screenFont(const QString& face, double points, bool bold = false);

// The application style's standard icon, made once per application and
// style and shared after that. Making one reads its pictures and, the first
// time, loads every image-format plugin to ask whether it reads them: several
// milliseconds per icon, most of the build of a screen that shows a few.
// Without an application object the style's own call is made each time.
QIcon standardIcon(QStyle::StandardPixmap which);

// Back colour of a form or a panel: its background filled, the fields of the
// entry boxes on it left alone.
void fillBackColor(QWidget* widget, const QColor& color);
// Back colour of a control: its background filled, and the field of an
// entry or list box.
void setBackColor(QWidget* widget, const QColor& color);
// Fore colour of a label, a frame or a button.
void setForeColor(QWidget* widget, const QColor& color);

// A fixed-size top-level form (or dialog) without a control box: name,
// caption, size in twips, font.
void setUpFixedForm(QWidget& form, const char* name, const QString& caption, int widthTwips, int heightTwips,
                    const QFont& font, bool dialog = false);

// A push button placed at twip coordinates, taking the focus by Tab and by
// click; Enter does not press it by default.
QPushButton* placeButton(QWidget* parent, const char* name, const QString& caption, int left, int top,
                         int width, int height);

// A caption placed at twip coordinates; a null name leaves the object name
// empty.
QLabel* placeLabel(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
                   int height);

// An entry field ("IN" tag) of at most `maxBytes` CP932 bytes of the given
// character type, placed at twip coordinates.
ImText* placeField(QWidget* parent, const char* name, int maxBytes, CharType type, int left, int top, int width,
                   int height);

// The key row of a list window: each key's name ("ESC", "←", "→", "Enter")
// centred over the button it presses, side by side.
QGridLayout* keyHintBar(QWidget* parent, std::initializer_list<std::pair<const char*, QPushButton*>> keys);

// ---- group boxes, the status line and focus hints of the main windows ----

// A group box with a caption (empty for a bare frame), placed at twip
// coordinates.
QGroupBox* placeGroup(QWidget* parent, const char* name, const QString& caption, int left, int top, int width,
                      int height);

// The status line `stb_Guaid` of a main window: an empty sunken panel
// 445 twips high across the form at `top`.
QLabel* placeStatusLine(QWidget* form, int top, int width = 11880);

// Shows `hint` (raised above its siblings) while `field` has the focus and
// hides it again when the focus leaves. The watcher is a child of the field
// and goes with it; other filters on the field still see every event.
void showWhileFocused(QWidget* field, QWidget* hint);

} // namespace tmv::ui
