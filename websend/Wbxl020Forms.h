// The windows of the submission program WBXL020: the submission screen
// FRM_WBXL0201 and the duplicate-address list FRM_WBXL0203. (The body
// window FRM_WBXL0209 and the limit notice FRM_WBXL0205 are the mail
// sender's windows under these names; the log viewer FRM_WBXL0204 is the one
// log viewer.) The windows lay out their controls; the program (Wbxl020.h)
// runs the commands of their buttons.
#pragma once

#include "customers/RegistrationWidgets.h"
#include "mail/send/MailSendForms.h"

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

} // namespace tmv::websend
