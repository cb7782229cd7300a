// The timed-send windows of the mail sending program TMVL020: the schedule
// screen FRM_TMVL0203 (F3), the auto-send-running window FRM_JidoSnTyu shown
// instead of the send screen while the tray sender runs, and the confirmation
// FRM_JidoSnTyu2 before a send of N customers every M minutes.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

#include <string>

namespace tmv::ui {
class ImDate;
}

namespace tmv::mail {

class FRM_TMVL0203 : public QWidget {
    Q_OBJECT

public:
    explicit FRM_TMVL0203(QWidget* parent = nullptr);
    QListWidget* List2; // finished
    QPushButton* cmdOut;
    QListWidget* List3; // running
    QListWidget* List1; // set and requested
    QPushButton* cmdOut2;
    QPushButton* Command2;
    QLabel* lblFrmmemo;
    QLabel* lblHani;
    ui::ImDate* imdYMD;
    QComboBox* cmbHH;
    QComboBox* cmbMM;
    QPushButton* cmdADD;
    QPushButton* cmdEsc;
    QLabel* lblFAQ;

Q_SIGNALS:
    void faqClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class FRM_JidoSnTyu : public QDialog {
    Q_OBJECT

public:
    explicit FRM_JidoSnTyu(QWidget* parent = nullptr);
    QPushButton* cmdF4;
    QPushButton* cmdF12;
    QPushButton* cmdESC;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class FRM_JidoSnTyu2 : public QDialog {
    Q_OBJECT

public:
    explicit FRM_JidoSnTyu2(QWidget* parent = nullptr);
    QPushButton* cmdF12;
    QPushButton* cmdESC;
    std::string answer = "CAN"; // "OK" after cmdF12

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace tmv::mail
