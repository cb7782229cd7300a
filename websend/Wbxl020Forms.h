// The windows of the submission program WBXL020: the submission screen
// FRM_WBXL0201, the duplicate-address list FRM_WBXL0203 and the window that
// asks about a submission mail in doubt. (The body
// window FRM_WBXL0209 and the limit notice FRM_WBXL0205 are the mail
// sender's windows under these names; the log viewer FRM_WBXL0204 is the one
// log viewer.) The windows lay out their controls; the program (Wbxl020.h)
// runs the commands of their buttons.
#pragma once

#include "customers/RegistrationWidgets.h"
#include "mail/send/MailSendForms.h"

#include <QDialog>
#include <QWidget>

#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace tmv::ui {
class FunctionKeys;
class ImDate;
class ImText;
} // namespace tmv::ui

namespace tmv::websend {

class FRM_WBXL0201 : public mail::SendNumberForm {
    Q_OBJECT

public:
    explicit FRM_WBXL0201(QWidget* parent = nullptr);

    // 0 none, 1 birthday, 2 first-visit date.
    int specialDay() const;
    void setSpecialDay(int day);
    // SP_SetDayComboEnabled.
    void setDayComboEnabled();
    // The date as YYYYMMDD ("0" when empty) and as shown in the log.
    std::string dateNumber() const;
    std::string dateText() const;

    QWidget* picHelp2;
    ui::ImDate* imdYMD;
    QComboBox* cmbHH;
    QComboBox* cmbMM;
    QRadioButton* optToK_0;
    QRadioButton* optToK_1;
    QRadioButton* optToK_2;
    QComboBox* cmbDD;
    ui::ImText* txtEmaAdr;
    QPushButton* cmdF1;
    QPushButton* cmdF12;
    QPushButton* cmdTyo;
    QLabel* lblTyo;
    QPushButton* cmdEsc;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ui::FunctionKeys* keys_;
};

// The set-aside customers of the last submission, with the take-out.
class FRM_WBXL0203 : public QWidget {
    Q_OBJECT

public:
    explicit FRM_WBXL0203(QWidget* parent = nullptr);
    void setLines(const std::vector<std::string>& lines);

    QListWidget* List1;
    QPushButton* cmdOut;
    QPushButton* Command1;
};

// The choice for a submission mail in doubt (Submission.h): F5 counts it as
// sent, F6 submits it again at the next F12, Esc leaves the choice for later
// (nothing is submitted meanwhile). Modal; the choice is read after exec().
class InDoubtDialog : public QDialog {
    Q_OBJECT

public:
    enum class Choice { Later, CountAsSent, SubmitAgain };
    explicit InDoubtDialog(QWidget* parent = nullptr);
    // The lines of inDoubtLines(): the first two above, the mail's three in
    // the frame, the rest below.
    void setLines(const std::vector<std::string>& lines);
    Choice choice() const { return choice_; }

    QLabel* lblMsg;
    QLabel* lblMail;
    QLabel* lblHelp;
    QPushButton* cmdF5;
    QPushButton* cmdF6;
    QPushButton* cmdEsc;

private:
    Choice choice_ = Choice::Later;
};

} // namespace tmv::websend
