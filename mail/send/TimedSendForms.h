// The timed-send windows of the mail sending program TMVL020: the schedule
// screen FRM_TMVL0203 (F3), the auto-send-running window FRM_JidoSnTyu shown
// instead of the send screen while the tray sender runs, and the confirmation
// FRM_JidoSnTyu2 before a send of N customers every M minutes; and the frame
// that the schedule screen shares with the schedule manager's main screen
// (mail/timed/ManagerForms.h).
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

class QHBoxLayout;
class QLayout;
class QVBoxLayout;

#include <string>

namespace tmv::ui {
class ImDate;
}

namespace tmv::mail {

// A screen of the send schedule: the title row (hard copy, title, the FAQ
// link), the finished entries `List2` (grey), the running one `List3` and the
// entries not yet run `List1` under their captions, the panel of the chosen
// entry (`lblFrmmemo`, `lblHani` and what the screen adds) and `cmdEsc`,
// which the Esc key presses. `List1` is worked by keyboard: its first entry
// (below the heading line) is current and selected, the arrows move, Enter
// picks (entryPicked).
class ScheduleScreen : public QWidget {
    Q_OBJECT

public:
    QListWidget* List2; // finished
    QListWidget* List3; // running
    QListWidget* List1; // set and requested, under the heading line
    QLabel* lblFrmmemo;
    QLabel* lblHani;
    QPushButton* cmdEsc;
    QLabel* lblFAQ;

    // Caption helpers of the schedule screens.
    static QLabel* label(QWidget* parent, const QString& text, const char* name = nullptr);
    static QPushButton* button(QWidget* parent, const char* name, const QString& text);
    // A sunken value label of the entry panel.
    static QLabel* valueLabel(QWidget* parent, const char* name);

Q_SIGNALS:
    void faqClicked();
    void entryPicked(); // Enter on a line of List1

protected:
    struct ListsLook {
        QWidget* finishedButton; // beside "実行済み", or none
        int finishedHeight;      // twips
        QLayout* pendingHead;    // the row above List1
        int pendingHeight;       // twips
    };
    // The title row (head_: hard copy, title, a stretch, the FAQ link).
    ScheduleScreen(const char* name, const QString& caption, const QString& title, QWidget* parent);
    // The three lists under their captions.
    void addLists(const ListsLook& look);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    QHBoxLayout* head_;
    QVBoxLayout* all_;
};

class FRM_TMVL0203 : public ScheduleScreen {
    Q_OBJECT

public:
    explicit FRM_TMVL0203(QWidget* parent = nullptr);
    QPushButton* cmdOut;
    QPushButton* cmdOut2;
    QPushButton* Command2;
    ui::ImDate* imdYMD;
    QComboBox* cmbHH;
    QComboBox* cmbMM;
    QPushButton* cmdADD;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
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
