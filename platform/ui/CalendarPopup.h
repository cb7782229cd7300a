// The drop-down calendar of a date box (F4): a month calendar that opens
// under its box; a click or Enter on a day picks it, Esc closes it unpicked.
#pragma once

#include <QDate>
#include <QFrame>

class QCalendarWidget;

namespace tmv::ui {

class CalendarPopup : public QFrame {
    Q_OBJECT

public:
    explicit CalendarPopup(QWidget* owner);

    QCalendarWidget* calendar() const { return calendar_; }
    // Shows the calendar at a global position with a day selected.
    void open(const QDate& selected, const QPoint& globalPos);

Q_SIGNALS:
    void picked(const QDate& date);

private:
    void pick(const QDate& date);

    QCalendarWidget* calendar_;
};

} // namespace tmv::ui
