// The suite's date box (in place of the ImDate control of the forms).
//
// `Number` is the date as the eight digits YYYYMMDD, 0 when the box holds no
// date. SetNumber answers false and changes nothing for a value that is no
// date (20230230, month 13, a year before 1868); the routines that put stored
// dates into boxes clear the box then.
//
// The user types the digits in place ("2024" "02" "29"; in the era form the
// era letter M, T, S, H or R first); a digit that would make the date
// impossible is refused with a beep and the reason (signal `refused`), so the
// box never holds an impossible date. A date typed to its last digit is taken
// at once; an unfinished entry is taken back when the box is left. Backspace
// and Delete empty places; a box emptied completely holds no date. A click
// into an empty box puts the caret on its first place. F4 opens
// the drop-down calendar, where a click or Enter picks a day. Enter and Down
// move to the next field, Up to the previous one (setMoveKeys changes that).
// `numberChanged` is emitted whenever Number changes, by the user or the program.
#pragma once

#include "platform/ui/DateEntry.h"
#include "platform/ui/FunctionKeys.h"

#include <QLineEdit>
#include <QPointer>

namespace tmv::ui {

class CalendarPopup;

class ImDate : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString Tag READ Tag WRITE SetTag)

public:
    explicit ImDate(QWidget* parent = nullptr);
    ~ImDate() override;

    int Number() const { return number_; }
    bool SetNumber(int yyyymmdd);
    QString Tag() const { return tag_; }
    void SetTag(const QString& tag) { tag_ = tag; }

    DateFormat dateFormat() const { return entry_.format(); }
    void setDateFormat(DateFormat format);
    int moveKeys() const { return moveKeys_; }
    void setMoveKeys(int keys) { moveKeys_ = keys; }

    // Opens the drop-down calendar (as F4 does) on the box's date or today.
    void openCalendar();
    // The calendar once it has been opened, else nullptr.
    CalendarPopup* calendarPopup() const;

Q_SIGNALS:
    void numberChanged(int number);
    void refused(const QString& message);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void showEntry();
    void placeCaret(int place);
    void typeText(const QString& text);
    void clearPlaces(bool backwards);
    void takeEntry();
    void setNumberFromUser(int number);
    void refuse();
    void paste();

    DateEntry entry_;
    int number_ = 0;
    int moveKeys_;
    QString tag_;
    QPointer<CalendarPopup> popup_;
};

} // namespace tmv::ui
