/*
 * Moves the keyboard focus between the controls of a form and places the form's window on the
 * screen. The focus routines accept plain Qt widgets as well as ImText, reading "MaxLength",
 * "SelStart", "Tag", "TabIndex" and "Index" as dynamic properties where a widget carries them.
 * Those that set the focus themselves first ask canTakeFocus, and SP_FocusFirstTagged works by
 * trying SP_FocusControlByName on one candidate after another. The window routines change position
 * or stacking without activating the form.
 */
#include "foundation/Focus.h"

#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ImText.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include <cmath>
#include <vector>

namespace tmv::foundation {
namespace {

int maxLengthOf(QWidget* w) {
    if (auto* text = qobject_cast<ui::ImText*>(w))
        return text->MaxLength();
    QVariant v = w->property("MaxLength");
    if (v.isValid())
        return v.toInt();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->maxLength();
    // A control without a known length gives 0 here and 0 in selStartOf, so SP_AutoTabWhenFull
    // treats it as full and moves on after a typed key.
    return 0;
}

// Where the selection starts (the caret when nothing is selected).
int selStartOf(QWidget* w) {
    if (auto* text = qobject_cast<ui::ImText*>(w))
        return text->SelStart();
    QVariant v = w->property("SelStart");
    if (v.isValid())
        return v.toInt();
    // Qt answers -1 for the selection start when nothing is selected, so the caret is taken
    // instead.
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    return 0;
}

bool hasSelection(QWidget* w) {
    auto* edit = qobject_cast<QLineEdit*>(w);
    return edit && edit->hasSelectedText();
}

bool canTakeFocus(QWidget* w) {
    // Visibility is judged relative to the window, so a control of a form not shown yet qualifies,
    // while one inside a hidden frame does not.
    return w->isEnabled() && w->focusPolicy() != Qt::NoFocus &&
           (w->isWindow() || w->isVisibleTo(w->window()));
}

// The controls of the form's own window (not of windows it owns), in the
// order they were made.
std::vector<QWidget*> controlsOf(QWidget* form) {
    std::vector<QWidget*> out;
    for (QWidget* w : form->findChildren<QWidget*>())
        if (w->window() == form->window())
            out.push_back(w);
    return out;
}

std::string_view trimmedSpaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

} // namespace

// Judges the caret as it stands now, so it must be called after the key has taken effect. With a
// length of 4 and the caret at 4 the focus moves on; at 3 it stays.
void SP_AutoTabWhenFull(QWidget* control, int key) {
    if (!control)
        return;
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    // A modifier on its own (the Ctrl of Ctrl+A or Ctrl+C) has typed nothing.
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
        return;
    default:
        break;
    }
    const int max = maxLengthOf(control);
    // Even lengths from 10 up do not advance: 10 and 20 stay, while 8, 9 and 11 move on.
    if (max > 9 && max % 2 == 0)
        return;
    // Decided by the selection: text selected in a full box (Ctrl+A, Shift+Home)
    // is about to be retyped or copied, the clerk stays.
    if (hasSelection(control) || selStartOf(control) != max)
        return;
    // Pending events are handled while the focus is still on this control.
    QCoreApplication::processEvents();
    ui::focusNextField(control, true);
}

void SP_FocusFirstTagged(QWidget* form) {
    if (!form)
        return;
    struct Entry {
        QString name;
        int tabIndex;
        int index;
    };
    // Places in the window's tab chain.
    std::vector<QWidget*> chain;
    // The tab chain is a ring, so the walk ends on coming back to the window.
    for (QWidget* w = form->window()->nextInFocusChain(); w && w != form->window(); w = w->nextInFocusChain())
        chain.push_back(w);
    auto chainPlace = [&](QWidget* w) {
        for (std::size_t i = 0; i < chain.size(); ++i)
            if (chain[i] == w)
                return static_cast<int>(i);
        return 0;
    };

    std::vector<Entry> entries;
    for (QWidget* w : controlsOf(form)) {
        // A non-empty Tag is what marks a control as a candidate.
        if (w->property("Tag").toString().isEmpty())
            continue;
        QVariant tab = w->property("TabIndex");
        QVariant index = w->property("Index");
        // A control's own "TabIndex" outranks its place in the chain. The two are compared with
        // each other below, so a form should carry the property on all tagged controls or on none.
        entries.push_back({w->objectName(), tab.isValid() ? tab.toInt() : chainPlace(w),
                           index.isValid() ? index.toInt() : kNoIndex});
    }
    // Sorts ascending by place: 5, 2, 3 becomes 2, 5, 3 and then 2, 3, 5. Controls with equal
    // places may come out in either order.
    for (std::size_t i = 0; i + 1 < entries.size(); ++i)
        for (std::size_t j = i + 1; j < entries.size(); ++j)
            if (entries[i].tabIndex > entries[j].tabIndex)
                std::swap(entries[i], entries[j]);
    for (const Entry& e : entries) {
        std::int16_t done = 0;
        SP_FocusControlByName(form, e.name, e.index, done);
        // done stays 0 when the control is disabled or hidden, and the next in order is tried.
        if (done)
            return;
    }
}

void SP_FocusControlByName(QWidget* form, const QString& name, int index, std::int16_t& done) {
    done = 0;
    if (!form)
        return;
    for (QWidget* w : controlsOf(form)) {
        if (w->objectName() != name)
            continue;
        // Several controls may share a name and differ by "Index". With kNoIndex the name alone
        // decides; otherwise a control without the property does not match.
        if (index != kNoIndex) {
            QVariant own = w->property("Index");
            if (!own.isValid() || own.toInt() != index)
                continue;
        }
        // Goes on searching, since another control of the same name may be able to take the focus.
        if (!canTakeFocus(w))
            continue;
        w->setFocus(Qt::OtherFocusReason);
        done = 1;
        return;
    }
}

void SP_SafeSetFocus(QWidget* control) {
    if (control && canTakeFocus(control))
        control->setFocus(Qt::OtherFocusReason);
}

void SP_FocusAtTextEnd(QWidget* control) {
    if (!control || !canTakeFocus(control))
        return;
    if (auto* text = qobject_cast<ui::ImText*>(control)) {
        const int n = text->byteLength();
        // A full box is left alone altogether: neither caret nor focus moves.
        if (n >= text->MaxLength())
            return;
        // ImText is given the length in bytes plus one, while the QLineEdit branch passes the
        // plain character count: after "ABC" that is 4 here and 3 there.
        text->SetCursorPosition(n + 1);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        const int n = static_cast<int>(edit->text().size());
        if (n >= edit->maxLength())
            return;
        edit->setCursorPosition(n);
    } else {
        return;
    }
    // With this reason QLineEdit does not select its text, as it does when reached by Tab, so the
    // caret just set stays at the end.
    control->setFocus(Qt::OtherFocusReason);
}

int wideScreenLeft(int screenWidth, int formWidth, int left, std::string_view placement) {
    constexpr int kWideScreen = 1280; // 19200 twips at 15 twips a pixel
    if (screenWidth <= kWideScreen)
        return left;
    // The screen is taken as two halves and the form centred in one of them. At 1920 wide with a
    // form of 800, "HIDA" gives (960 - 800) / 2 = 80 and "MIGI" 80 + 960 = 1040. A form wider than
    // a half gives a negative left for "HIDA": 1000 wide gives -20.
    const double half = screenWidth / 2.0;
    placement = trimmedSpaces(placement);
    if (placement == "MIGI")
        return static_cast<int>(std::lround((half - formWidth) / 2.0 + half));
    if (placement == "HIDA")
        return static_cast<int>(std::lround((half - formWidth) / 2.0));
    return left;
}

void SP_PlaceFormWideScreen(QWidget* form, std::string_view placement) {
    if (!form)
        return;
    QScreen* screen = form->screen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QRect frame = form->frameGeometry();
    // Calculated from the screen's own left edge, then shifted back by area.x() for the move, so
    // it also holds on a screen that does not start at 0. The frame's width is used, borders
    // included.
    const int left = wideScreenLeft(area.width(), frame.width(), frame.x() - area.x(), placement);
    if (left != frame.x() - area.x())
        form->move(area.x() + left, form->pos().y());
}

void SP_SetFormTopmost(QWidget* form) {
    if (!form)
        return;
    const QRect geometry = form->geometry();
    // The form's own setting is kept and put back at the end; in between the window is shown
    // without taking the focus from where the user is typing.
    const bool quiet = form->testAttribute(Qt::WA_ShowWithoutActivating);
    form->setAttribute(Qt::WA_ShowWithoutActivating, true);
    if (!(form->windowFlags() & Qt::WindowStaysOnTopHint)) {
        form->setWindowFlag(Qt::WindowStaysOnBottomHint, false);
        form->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        // Changing a window flag hides the window and may make it anew, so the geometry saved
        // above is set again and show() below is required.
        form->setGeometry(geometry);
    }
    form->show();
    form->raise();
    form->setAttribute(Qt::WA_ShowWithoutActivating, quiet);
}

void SP_SetFormBottom(QWidget* form) {
    if (!form)
        return;
    const QRect geometry = form->geometry();
    const bool quiet = form->testAttribute(Qt::WA_ShowWithoutActivating);
    form->setAttribute(Qt::WA_ShowWithoutActivating, true);
    // Without the topmost flag there is nothing to remove, and the window is spared being hidden
    // and shown again.
    if (form->windowFlags() & Qt::WindowStaysOnTopHint) {
        form->setWindowFlag(Qt::WindowStaysOnTopHint, false);
        form->setGeometry(geometry);
    }
    form->show();
    // Lowered once, with no flag to hold it there, so the form can come forward again later.
    form->lower();
    form->setAttribute(Qt::WA_ShowWithoutActivating, quiet);
}

} // namespace tmv::foundation
