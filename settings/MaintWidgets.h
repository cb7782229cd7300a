// Pieces shared by the screens of the classification, label-sheet and bulk
// deletion programs: the blue title band with the hard-copy picture, labels
// and entry fields placed in twips, and the blue function-key strip.
#pragma once

#include "platform/ui/EntryFilter.h"

#include <QString>

#include <string_view>

class QLabel;
class QWidget;

namespace tmv::ui {
class ImText;
}

namespace tmv::settings::maint {

inline QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
                  int height);
// The title band across the top of a form; answers its title label.
QLabel* titleBand(QWidget* form, int width, const QString& text);
// An entry field with a tag (so the first-input focus finds it).
ui::ImText* makeField(QWidget* parent, const char* name, int maxBytes, ui::CharType type, int left, int top,
                      int width);
// The blue strip that holds the function-key buttons.
QWidget* runStrip(QWidget* form, int top, int width);

} // namespace tmv::settings::maint
