// The mail-address correction WBXL210 ("お客様情報の直接メールアドレス修正"):
// the selection screen FRM_WBXL2101 (target, mail-notice filter, action),
// the one-by-one correction screen FRM_WBXL2102 and the bulk auto-set. The
// work without a screen is websend/AddrCorrection.h.
//
// A customer deleted by another PC after the lists were filled is neither
// shown nor written: choosing its row or writing it says so, and its row
// stays where it is.
#pragma once

#include "customers/RegistrationWidgets.h"
#include "websend/AddrCorrection.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QWidget;

namespace tmv::ui {
class ImText;
}

namespace tmv::websend {

// A screen of the correction: fixed size, its caption "(<code>) " of the
// name "FRM_<code>", the title band and the notices of the output device and
// the debug mode.
class CorrectionForm : public customers::MainForm {
protected:
    CorrectionForm(const char* name, QWidget* parent);
    static constexpr int kWidth = 11400;
};

class FRM_WBXL2101 : public CorrectionForm {
    Q_OBJECT
public:
    explicit FRM_WBXL2101(QWidget* parent = nullptr);
    QRadioButton* optHizuke1;
    QRadioButton* optHizuke2;
    ui::ImText* txtEmlBan;
    QLabel* lblFrmmemo;
    QPushButton* cmdF2;
    QWidget* picIti;
    ui::ImText* txtJyunb;
    customers::ClickLabel *lbl1Jyunb, *lbl2Jyunb;
    ui::ImText* txtEmaOsr;
    customers::ClickLabel *lbl1EmaOsr, *lbl2EmaOsr, *lbl3EmaOsr, *lbl4EmaOsr;
    QRadioButton* optAction1;
    QRadioButton* optAction2;
    QWidget* picAct;
    ui::ImText* txtEmaOsrX;
    customers::ClickLabel *Label5, *Label7, *Label3;
    QLabel* picHELP1;
    QPushButton* cmdF12;
    QPushButton* cmdEsc;
};

class FRM_WBXL2102 : public CorrectionForm {
    Q_OBJECT
public:
    explicit FRM_WBXL2102(QWidget* parent = nullptr);
    QListWidget* List2;
    QListWidget* List1;
    QLabel* lblSyu;
    QLabel* lblKey;
    QLabel* lblKhNamZ;
    QLabel* lblErrMad;
    ui::ImText* txtEmaAdr;
    ui::ImText* txtEmaOsr;
    customers::ClickLabel *lbl1EmaOsr, *lbl2EmaOsr, *lbl3EmaOsr;
    ui::ImText* txtEmaSbt;
    customers::ClickLabel *lbl1EmaSbt, *lbl2EmaSbt, *lbl3EmaSbt;
    QLabel* lblSTS;
    QLabel* picHELP1;
    QPushButton* cmdF12;
    QPushButton* cmdEsc;
};

class AddrCorrectionProgram : public QObject {
    Q_OBJECT
public:
    AddrCorrectionProgram(db::Database& work, QObject* parent = nullptr);
    ~AddrCorrectionProgram() override;

    void start();
    FRM_WBXL2101& selectForm() { return *select_; }
    FRM_WBXL2102& correctForm() { return *correct_; }
    const CorrectionTables& tables() const { return tables_; }

    void SP_LoadWBXL210Prm();
    void SP_SaveWBXL210Prm();
    void SP_SetSelectionEnables();
    void SP_PickMailNoWBXL210();
    std::string SP_CheckSelection();
    void SP_RunCorrection();
    void SP_BulkSetMailNotice();
    void SP_ShowCorrectionLists();
    void SP_ShowChosenCustomer(bool fromCorrected);
    std::string SP_CorrSnapshot(const std::string& command);
    std::string SP_CheckCorrection();
    void SP_WriteCorrection();
    void SP_ClearCorrectionFields();
    void SP_LeaveCorrectionScreen();

    // Esc on the selection screen (default: save the state and the end routine).
    std::function<void()> onLeave;

private:
    void connectForms();
    std::filesystem::path prmFile() const;

    db::Database& work_;
    QPointer<FRM_WBXL2101> select_;
    QPointer<FRM_WBXL2102> correct_;
    CorrectionTables tables_;
    // The shown customer: its row, which list it came from, and the values read.
    QListWidgetItem* shownItem_ = nullptr;
    bool shownFromCorrected_ = false;
    std::optional<CustomerMail> shownCustomer_; // as shown: a correction acts only on that customer
    std::string snapKey_, snapFlag_, snapAddress_, snapKind_;
};

int WBXL210_Main(const std::function<void(AddrCorrectionProgram&)>& afterShow = {});

} // namespace tmv::websend
