// Pieces shared by the screens of the settings programs: the blue title band
// with the hard-copy picture, labels and entry fields placed in twips, the
// blue function-key strip, and the set-up every main window gets when its
// program starts.
#pragma once

#include "customers/RegistrationWidgets.h"
#include "platform/ui/EntryFilter.h"

#include <QString>

#include <initializer_list>
#include <string_view>

class QLabel;
class QWidget;

namespace tmv::ui {
class ImText;
}

namespace tmv::settings::maint {

// UTF-8 text of the files' records as a QString.
inline QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
                  int height);
// The title band across the top of a form; answers its title label, which
// runs `titleWidth` twips from the hard-copy picture (0: up to 300 twips
// short of the band's right end). The band is "picTitle", the label
// "lblTitle".
QLabel* titleBand(QWidget* form, int width, const QString& text, int titleWidth = 0);
// An entry field with a tag (so the first-input focus finds it).
ui::ImText* makeField(QWidget* parent, const char* name, int maxBytes, ui::CharType type, int left, int top,
                      int width);
// The blue strip "picRUN" that holds the function-key buttons.
QWidget* runStrip(QWidget* form, int top, int width);

// A fixed-size main window of a settings program: the caption "(TMVSnnnn) "
// of the name "FRM_TMVSnnnn", the font ＭＳ Ｐ明朝 12, the title band and the
// notices at the band's right end.
class TitledForm : public customers::MainForm {
public:
    QLabel* lblTitle;

protected:
    TitledForm(const char* name, int width, int height, const QString& title, QWidget* parent,
               int titleWidth = 0);
    int widthTwips() const { return widthTwips_; }

private:
    int widthTwips_;
};

// What each main window of a program gets once at its start: the placement
// of a loaded window, the caption of the system, and the notices of the
// output device and the debug mode read at start-up.
void prepareMainForms(std::initializer_list<customers::MainForm*> forms);

} // namespace tmv::settings::maint
