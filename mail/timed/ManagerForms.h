// The screens of the send-schedule manager TMVL030: the main screen with the
// three lists of the schedule and the recovery screen.
#pragma once

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

namespace tmv::mail {

class FRM_TMVL0301 : public QWidget {
    Q_OBJECT

public:
    explicit FRM_TMVL0301(QWidget* parent = nullptr);
    QListWidget* List1; // set and requested entries, one tick per row
    QListWidget* List2; // finished entries
    QListWidget* List3; // the dispatched entry
    QLabel* lblFrmmemo;
    QLabel* lblHani;
    QLabel* lblDay;
    QLabel* lblCmn;
    QLabel* Label3;
    QPushButton* cmdF12;
    QPushButton* cmdEsc;
    QPushButton* cmdLog;
    QPushButton* cmdFUKYU;
    QLabel* lblFAQ;
    QWidget* pnlOUT;
    QLabel* lblOUT;

Q_SIGNALS:
    void faqClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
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
