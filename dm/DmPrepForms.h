// The three screens of the DM preparation TMVD010: the number screen
// FRM_TMVD0101 from which every operation starts, the edit screen
// FRM_TMVD0102 of one DM number in its four modes, and the copy screen
// FRM_TMVD0103. The windows format and show; the program (dm/DmPrep.h) runs
// the commands of their buttons.
#pragma once

// The core first: its records have members named like a Qt keyword.
#include "dm/DmPrepCore.h"
#include "customers/RegistrationWidgets.h"

#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ImDate.h"
#include "platform/ui/ImText.h"

#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

namespace tmv::dm {

// A main window that opens on a DM number: the number field `txtDmmBan` and
// the memo `lblFrmmemo` (what the number is about) beside it. A screen makes
// both controls, then calls watchNumberField().
class DmNumberForm : public customers::MainForm {
public:
    using customers::MainForm::MainForm;

    std::string dmNo() const;
    // Sets the number field (which empties the memo, as typing does).
    void setDmNo(const std::string& number);
    void setMemo(const std::string& memo);
    // The leave handling of the number field: its value as five digits; the
    // memo stays, as the number named is the same.
    void formatDmNoField();

    ui::ImText* txtDmmBan = nullptr;
    QLabel* lblFrmmemo = nullptr;
    // The index-list choice: the list mode, its two choice labels, their
    // hint and the list button.
    ui::ImText* txtJyunb = nullptr;
    customers::ClickLabel* lbl1Jyunb = nullptr;
    customers::ClickLabel* lbl2Jyunb = nullptr;
    QWidget* picHELP1 = nullptr;
    QPushButton* cmdF2 = nullptr;

protected:
    // A typed change empties the memo; leaving the field formats it.
    void watchNumberField();
    // The frame `fraJyunb` ("索引リストからの選択") across the form at `top`,
    // its list-mode field at `fieldTop` within it, and its wiring.
    void makeIndexChoice(int top, int height, int fieldTop);
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The number screen.
class FRM_TMVD0101 : public DmNumberForm {
    Q_OBJECT

public:
    explicit FRM_TMVD0101(QWidget* parent = nullptr);

    QPushButton* cmdF5;
    QPushButton* cmdF7;
    QPushButton* cmdF8;
    QPushButton* cmdF10;
    QPushButton* cmdF11;
    QPushButton* cmdF12;
    QPushButton* cmdEsc;

private:
    ui::FunctionKeys* keys_;
};

// The edit screen.
class FRM_TMVD0102 : public customers::MainForm {
    Q_OBJECT

public:
    explicit FRM_TMVD0102(QWidget* parent = nullptr);

    // The look of a mode: the mode word, which fields can be edited, which
    // buttons are there.
    void SP_SetDmEditMode(DmEditMode mode);
    // Every field as for a new DM.
    void SP_ClearDmEditForm();
    // "1" when そのまま is chosen, else "2".
    std::string rule() const;

    QLabel* lblKubun;
    QLabel* lblDmmBan;
    QLabel* LBLg1;
    ui::ImDate* imdKihYot;
    QWidget* picHelp2;
    ui::ImText* txtKihMem;
    ui::ImText* txtTyuYts;
    QRadioButton* optTyuOvf_1;
    QRadioButton* optTyuOvf_2;
    QPushButton* cmdF11;
    QLabel* lblNowKen;
    QListWidget* List1;
    QLabel* lblPrnDate;
    QLabel* lblPrnKaz;
    QWidget* picRUN;
    QPushButton* cmdF12;
    QWidget* picDEL;
    QPushButton* cmdF10;
    QPushButton* cmdEsc;

private:
    ui::FunctionKeys* keys_;
};

// The copy screen.
class FRM_TMVD0103 : public customers::MainForm {
    Q_OBJECT

public:
    explicit FRM_TMVD0103(QWidget* parent = nullptr);

    QLabel* lblKubun;
    QLabel* lblDmmBan;
    QGroupBox* fraKihon;
    ui::ImDate* imdKihYot;
    ui::ImText* txtKihMem;
    QWidget* picRUN;
    QPushButton* cmdF12;
    QPushButton* cmdEsc;

private:
    ui::FunctionKeys* keys_;
};

} // namespace tmv::dm
