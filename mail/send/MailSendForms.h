// The windows of the mail sending program TMVL020: the send screen
// FRM_TMVL0201, the test-send dialog FRM_TMVL0204, the body window
// FRM_TMVL0209 (with its two mobile previews) and the limit notice
// FRM_TMVL0205. The body window and the notice are the web-sending
// programs' windows too (FRM_WBXL0209, FRM_WBXL0205): they take their form
// name and caption. The windows lay out their controls; the program
// (MailSend.h) runs the commands of their buttons.
#pragma once

#include "customers/RegistrationWidgets.h"
#include "mail/prepare/MailScreens.h"

#include <QDialog>
#include <QWidget>

#include <string>

class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace tmv::ui {
class FunctionKeys;
class ImText;
} // namespace tmv::ui

namespace tmv::mail {

// A main window of the sending and the web-submission programs: the number
// frame `Picture1` (the mail number with "準備の番号" and "本文内容表示", its
// subject, the list-start box with its two labels and "F2:一覧表示"), the
// hint `picHELP1` of the list-start box, and the frame `Frame4` of the
// recipient list's preview and print.
class SendNumberForm : public MailNumberForm {
public:
    ui::ImText* txtMailBan;
    QPushButton* cmdA1;
    QLabel* lblFrmmemo;
    QPushButton* cmdHonDisp;
    ui::ImText* txtJyunb;
    customers::ClickLabel* lbl1Jyunb;
    customers::ClickLabel* lbl2Jyunb;
    QPushButton* cmdF2;
    QWidget* picHELP1;
    QPushButton* cmdF7;
    QPushButton* cmdF8;

    // A hidden pale-yellow hint `name` at twips, 330 high, with its text
    // `labelName` in small type.
    static QWidget* placeHint(QWidget* parent, const char* name, const char* labelName, const QString& text,
                              int left, int top, int width);

protected:
    using MailNumberForm::MailNumberForm;
    // Places the number frame at `top` twips, its hint 1770 twips lower.
    void placeNumberFrame(int top);
    // Places "一覧表の印刷" (F7 preview, F8 print) at `top` twips.
    void placeListPrintFrame(int top);
    // Wires the frame's boxes (the number box tabs on when full too).
    void wireNumberFrame();
};

class FRM_TMVL0201 : public SendNumberForm {
    Q_OBJECT

public:
    explicit FRM_TMVL0201(QWidget* parent = nullptr);

    // "1" to "5": the chosen range.
    std::string range() const;
    void setRange(const std::string& range);
    // Enables the fields of the chosen range (SP_RangeOptionsUi).
    void rangeOptionsUi();
    std::string text(ui::ImText* field) const;
    // The chosen shop item, "" when none.
    std::string shopItem() const;

    QRadioButton* optTai[6]; // 1 to 5 used
    ui::ImText* txtKEn;
    ui::ImText* txtKeFr;
    ui::ImText* txtKeTo;
    ui::ImText* txtJdoKEn;
    ui::ImText* txtJdoFun;
    QComboBox* cmbShop;
    QPushButton* cmdF1;
    QPushButton* cmdF3;
    QPushButton* cmdF4;
    QLabel* lblSts;
    QPushButton* cmdF9;
    QPushButton* cmdF12;
    QPushButton* cmdEsc;

private:
    ui::FunctionKeys* keys_;
};

class FRM_TMVL0204 : public QDialog {
    Q_OBJECT

public:
    explicit FRM_TMVL0204(QWidget* parent = nullptr);

    QRadioButton* optM1;
    QLabel* lblM1;
    QRadioButton* optM2;
    ui::ImText* txtM2;
    QPushButton* cmdF9;
    QPushButton* cmdESC;
    std::string state; // "RUN" or "CAN"
};

// The body window: the body in txtHonBun, copied at every change into the two
// mobile previews.
class BodyViewWindow : public QWidget {
    Q_OBJECT

public:
    BodyViewWindow(const char* formName, const QString& caption, QWidget* parent = nullptr);
    QPlainTextEdit* txtHonBun;
    QPlainTextEdit* txtKeitai01;
    QPlainTextEdit* txtKeitai02;
    QPushButton* cmdEsc;
};

class LimitNoticeWindow : public QDialog {
    Q_OBJECT

public:
    LimitNoticeWindow(const char* formName, const QString& caption, QWidget* parent = nullptr);
    QLabel* lblMsg;
    QLabel* lblNowKen;
    QLabel* lblTai;
    QPushButton* cmdESC;
};

} // namespace tmv::mail
