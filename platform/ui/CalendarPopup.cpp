/*
 * Shows a month calendar as a popup, shifted to stay on the screen, and reports the chosen day
 * once through picked.
 */
#include "platform/ui/CalendarPopup.h"

#include <QCalendarWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace tmv::ui {

CalendarPopup::CalendarPopup(QWidget* owner) : QFrame(owner, Qt::Popup) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    calendar_ = new QCalendarWidget(this);
    calendar_->setLocale(QLocale(QLocale::Japanese, QLocale::Japan));
    calendar_->setFirstDayOfWeek(Qt::Sunday);
    calendar_->setGridVisible(true);
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(calendar_);
    // Mouse and keyboard choices arrive by different signals; when one choice raises both, pick
    // lets only the first through.
    connect(calendar_, &QCalendarWidget::clicked, this, &CalendarPopup::pick);
    connect(calendar_, &QCalendarWidget::activated, this, &CalendarPopup::pick);
}

void CalendarPopup::open(const QDate& selected, const QPoint& globalPos) {
    calendar_->setSelectedDate(selected);
    // Settles the size first, since the checks below use width() and height().
    adjustSize();
    QPoint pos = globalPos;
    if (QScreen* screen = QGuiApplication::screenAt(globalPos)) {
        const QRect area = screen->availableGeometry();
        if (pos.x() + width() > area.right())
            pos.setX(std::max(area.left(), area.right() - width()));
        // Without room below, it opens above the point: y 1000 and height 200 on a screen ending
        // at 1079 give y 800.
        if (pos.y() + height() > area.bottom())
            pos.setY(std::max(area.top(), pos.y() - height()));
    }
    move(pos);
    show();
    calendar_->setFocus(Qt::PopupFocusReason);
}

void CalendarPopup::pick(const QDate& date) {
    if (!isVisible())
        return;
    // Closing first hides the popup, so a second signal for the same choice stops at the check
    // above.
    close();
    Q_EMIT picked(date);
}

} // namespace tmv::ui
