// Focus movement and window placement shared by the forms.
//
// Controls are reached by their properties at run time, so the same routines
// serve plain widgets and the suite's entry fields:
//  - `Tag`: a control whose "Tag" property is not empty is an input field
//    (the forms mark their entry fields with "IN");
//  - `MaxLength` and `SelStart`: an ImText's byte length and caret in code
//    page 932 bytes; a plain QLineEdit's maxLength and cursor position;
//  - `Index`: the member number of a control that belongs to a group of
//    controls sharing one objectName (9999 = not in a group);
//  - `TabIndex`: the place of a control in the tab order; without that
//    property, its place in the window's tab chain.
// A control can take the focus when it is visible within its window, enabled
// and accepts focus.
#pragma once

#include <QString>

#include <cstdint>
#include <string_view>

class QWidget;

namespace tmv::foundation {

inline constexpr int kNoIndex = 9999;

// After a key has acted on an entry field: moves the focus to the next field
// when the field has just become full (the caret stands at its maximum length)
// and its maximum length is 9 or less, or odd. Nothing moves while text of the
// field is selected; Tab, the arrow keys, Home, End and modifier keys on their
// own never move it. `key` is a Qt::Key.
void SP_AutoTabWhenFull(QWidget* control, int key);

// Gives the focus to the input field (non-empty Tag) with the lowest tab
// index that can take it; nothing moves when none can.
void SP_FocusFirstTagged(QWidget* form);

// Focuses the first control of the form named `name` (and, unless index is
// 9999, of that Index) that can take the focus; done = 1 when it did, else 0.
void SP_FocusControlByName(QWidget* form, const QString& name, int index, std::int16_t& done);

// Focuses the control only when it can take the focus.
void SP_SafeSetFocus(QWidget* control);

// Puts the caret after the text and focuses the field, when its text is
// shorter than its maximum length (a field without maximum length is left alone).
void SP_FocusAtTextEnd(QWidget* control);

// The left edge of a window on a wide screen (wider than 1280 pixels): centred
// in the right half for "MIGI", in the left half for "HIDA" (the placement
// value is trimmed); else `left` unchanged. Widths and edges in pixels,
// relative to the screen's left edge.
int wideScreenLeft(int screenWidth, int formWidth, int left, std::string_view placement);

// Moves the form into the half of a wide screen named by the placement value;
// its top is never changed.
void SP_PlaceFormWideScreen(QWidget* form, std::string_view placement);
// The same with the wide-screen placement of the settings read at start.
void SP_PlaceFormWideScreen(QWidget* form);

// Keeps the window above all other windows, shown without taking the focus,
// position and size kept (as far as the window system allows).
void SP_SetFormTopmost(QWidget* form);
// Puts the window behind all other windows.
void SP_SetFormBottom(QWidget* form);

} // namespace tmv::foundation
