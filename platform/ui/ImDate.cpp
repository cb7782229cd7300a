/*
 * Edits a date place by place in a line edit. entry_ holds the places as they are being typed and
 * number_ the last accepted date; takeEntry copies a finished entry into number_, and leaving the
 * box loads number_ back into entry_. Typed characters, Backspace and Delete are not handed to
 * QLineEdit: they change entry_, and showEntry then rewrites the text from it. Pasted dates and
 * days picked in the calendar go through SetNumber instead.
 */
#include "platform/ui/ImDate.h"

#include "platform/ui/CalendarPopup.h"
#include "platform/ui/FunctionKeys.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>

namespace tmv::ui {

namespace {

const char* const kRefusal = "日付が正しくありません";

// 20240229 splits into 20240229 / 10000 = 2024, 202402 % 100 = 2 and 20240229 % 100 = 29;
// fromQDate puts them together again.
QDate toQDate(int yyyymmdd) {
    return QDate(yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100);
}

int fromQDate(const QDate& date) {
    return date.year() * 10000 + date.month() * 100 + date.day();
}

} // namespace

ImDate::ImDate(QWidget* parent) : QLineEdit(parent), moveKeys_(MoveOnEnter | MoveOnDown | MoveBackOnUp) {
    // The input method, the context menu and drops would change the text without going through
    // entry_, so they are switched off.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    setDragEnabled(false);
    showEntry();
}

ImDate::~ImDate() = default;

CalendarPopup* ImDate::calendarPopup() const {
    return popup_.data();
}

bool ImDate::SetNumber(int yyyymmdd) {
    if (!DateEntry::acceptable(yyyymmdd, entry_.format()))
        return false;
    // Loaded even when the number is the same, which discards half-typed places. The signal goes
    // out last, when entry_, number_ and the text agree.
    entry_.load(yyyymmdd);
    const bool changed = yyyymmdd != number_;
    number_ = yyyymmdd;
    showEntry();
    if (changed)
        Q_EMIT numberChanged(number_);
    return true;
}

void ImDate::setDateFormat(DateFormat format) {
    entry_.setFormat(format);
    // Which dates are acceptable depends on the format. One that the new format does not accept
    // becomes 0 and is announced; otherwise number_ stays and is just shown anew.
    if (!DateEntry::acceptable(number_, format)) {
        number_ = 0;
        Q_EMIT numberChanged(number_);
    }
    entry_.load(number_);
    showEntry();
}

// The text differs with and without the focus. setText moves the caret, so it is put on the first
// place here, and callers that want another place call placeCaret afterwards.
void ImDate::showEntry() {
    setText(QString::fromStdString(entry_.text(hasFocus())));
    if (hasFocus())
        placeCaret(0);
}

// A place counts the positions that can be filled, not characters. The clamp lets callers pass one
// too few or too many (Left on the first place gives -1); placeCount() itself is allowed and
// stands behind the last place.
void ImDate::placeCaret(int place) {
    place = std::clamp(place, 0, entry_.placeCount());
    setCursorPosition(entry_.placePosition(place));
}

void ImDate::refuse() {
    QApplication::beep();
    const QString message = QString::fromUtf8(kRefusal);
    if (isVisible())
        QToolTip::showText(mapToGlobal(QPoint(0, height())), message, this, QRect(), 3000);
    Q_EMIT refused(message);
}

// An unfinished entry has no value, so number_ keeps the last accepted date while the user is
// still typing.
void ImDate::takeEntry() {
    std::optional<int> value = entry_.value();
    if (value && *value != number_) {
        number_ = *value;
        Q_EMIT numberChanged(number_);
    }
}

void ImDate::setNumberFromUser(int number) {
    if (!SetNumber(number))
        refuse();
}

void ImDate::typeText(const QString& text) {
    int place = entry_.placeAt(hasSelectedText() ? selectionStart() : cursorPosition());
    for (QChar ch : text) {
        char32_t c = ch.unicode();
        // Digits of other scripts and widths become ASCII: a full-width ５ has the digit value 5
        // and is typed as '5'.
        if (ch.isDigit())
            c = U'0' + ch.digitValue();
        // The answer is the next place, or negative for a refused character. The caret then stays
        // on the refused place and the rest of the text is dropped.
        int next = entry_.type(place, c);
        if (next < 0) {
            showEntry();
            placeCaret(place);
            refuse();
            return;
        }
        place = next;
    }
    showEntry();
    placeCaret(place);
    takeEntry();
}

void ImDate::clearPlaces(bool backwards) {
    int place;
    if (hasSelectedText()) {
        const int start = selectionStart();
        const int end = start + static_cast<int>(selectedText().size());
        place = entry_.placeAt(start);
        for (int p = place; p < entry_.placeCount() && entry_.placePosition(p) < end; ++p)
            entry_.clearPlace(p);
    } else {
        // With the caret on place 3, Backspace empties place 2 and moves there; Delete empties
        // place 3 and stays. Nothing happens in front of the first place or behind the last one.
        place = entry_.placeAt(cursorPosition()) - (backwards ? 1 : 0);
        if (place < 0 || place >= entry_.placeCount())
            return;
        entry_.clearPlace(place);
    }
    showEntry();
    placeCaret(place);
    takeEntry();
}

void ImDate::paste() {
    // The clipboard is read as one whole date, not typed digit by digit, so text that is no date
    // leaves the entry untouched.
    std::optional<int> date = entry_.parse(QGuiApplication::clipboard()->text().toStdString());
    if (!date) {
        refuse();
        return;
    }
    SetNumber(*date);
    placeCaret(entry_.placeCount());
}

void ImDate::openCalendar() {
    if (!isEnabled() || isReadOnly())
        return;
    if (!popup_) {
        popup_ = new CalendarPopup(this);
        connect(popup_, &CalendarPopup::picked, this, [this](const QDate& date) {
            setNumberFromUser(fromQDate(date));
            setFocus(Qt::PopupFocusReason);
        });
    }
    const QDate last = entry_.format() == DateFormat::Era ? QDate(2117, 12, 31) : QDate(9999, 12, 31);
    popup_->calendar()->setDateRange(toQDate(DateEntry::kFirstDate), last);
    QDate selected = number_ ? toQDate(number_) : QDate::currentDate();
    // The month and day are shown in the current year, with the day cut to the length of the
    // month: 29 February opens on the 28th when this year is no leap year.
    if (number_ && entry_.format() == DateFormat::MonthDay) {
        int year = QDate::currentDate().year();
        selected = QDate(year, selected.month(),
                         std::min(selected.day(), QDate(year, selected.month(), 1).daysInMonth()));
    }
    popup_->open(selected, mapToGlobal(QPoint(0, height())));
}

void ImDate::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Keypad keys carry their own modifier; without it they count as plain keys.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // Accepted in advance for all the early returns below. A key that none of them handles reaches
    // ignore() at the end and goes on to the parent widget.
    event->accept();
    if (mods == Qt::NoModifier) {
        bool next = ((key == Qt::Key_Return || key == Qt::Key_Enter) && (moveKeys_ & MoveOnEnter)) ||
                    (key == Qt::Key_Down && (moveKeys_ & MoveOnDown));
        bool back = key == Qt::Key_Up && (moveKeys_ & MoveBackOnUp);
        if (next || back) {
            // When back is set, next is false, which asks for the previous field.
            focusNextField(this, next);
            return;
        }
        const int place = entry_.placeAt(cursorPosition());
        switch (key) {
        case Qt::Key_F4:
            openCalendar();
            return;
        case Qt::Key_Left:
            placeCaret(place - 1);
            return;
        case Qt::Key_Right:
            placeCaret(place + 1);
            return;
        case Qt::Key_Home:
            placeCaret(0);
            return;
        case Qt::Key_End:
            placeCaret(entry_.placeCount());
            return;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            if (!isReadOnly())
                clearPlaces(key == Qt::Key_Backspace);
            return;
        default:
            break;
        }
    }
    if (event->matches(QKeySequence::Paste)) {
        if (!isReadOnly())
            paste();
        return;
    }
    const bool selecting = (mods == Qt::ShiftModifier) && (key == Qt::Key_Left || key == Qt::Key_Right ||
                                                           key == Qt::Key_Home || key == Qt::Key_End);
    // These keys change the selection or the clipboard but not the text, so QLineEdit may handle
    // them itself.
    if (selecting || event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QString text = event->text();
    if (!text.isEmpty() && text.at(0).isPrint() && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        if (!isReadOnly())
            typeText(text);
        return;
    }
    event->ignore();
}

void ImDate::focusInEvent(QFocusEvent* event) {
    // Read before showEntry, which rewrites the text and moves the caret.
    const int clicked = cursorPosition();
    QLineEdit::focusInEvent(event);
    showEntry();
    if (event->reason() == Qt::MouseFocusReason && !entry_.isEmpty()) {
        placeCaret(entry_.placeAt(clicked));
        return;
    }
    placeCaret(0);
}

void ImDate::focusOutEvent(QFocusEvent* event) {
    // Opening the calendar or switching to another window does not leave the box.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) {
        // With 20240229 accepted and the day emptied, leaving the box beeps and the load below
        // brings 20240229 back.
        if (!entry_.value())
            refuse();
        entry_.load(number_); // also shows an era date typed past its era in the era it falls in
        QLineEdit::focusOutEvent(event);
        // The focus is already gone here, so this shows the form of the text for a box without it.
        showEntry();
        return;
    }
    QLineEdit::focusOutEvent(event);
}

void ImDate::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton) {
        event->accept(); // no pasting of the selection
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
    // An empty box takes the date from its first place, wherever it was clicked.
    if (event->button() == Qt::LeftButton && entry_.isEmpty() && !hasSelectedText())
        placeCaret(0);
}

} // namespace tmv::ui
