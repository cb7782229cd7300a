// The screens of the send-schedule manager TMVL030: the main screen with the
// three lists of the schedule (on the schedule-screen frame of the mail
// sending, mail/send/TimedSendForms.h) and the recovery screen.
#pragma once

#include "mail/send/TimedSendForms.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

namespace tmv::mail {

// List1 holds one tick per row; Enter on an entry acts as its click.
class FRM_TMVL0301 : public ScheduleScreen {
    Q_OBJECT

public:
    explicit FRM_TMVL0301(QWidget* parent = nullptr);
    QLabel* lblDay;
    QLabel* lblCmn;
    QLabel* Label3;
    QPushButton* cmdF12;
    QPushButton* cmdLog;
    QPushButton* cmdFUKYU;
    QWidget* pnlOUT;
    QLabel* lblOUT;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

class FRM_TMVL0302 : public QWidget {
    Q_OBJECT

public:
    explicit FRM_TMVL0302(QWidget* parent = nullptr);
    QPushButton* Command1;
    QPushButton* cmdEsc;
};

} // namespace tmv::mail
