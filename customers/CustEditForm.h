// The customer edit screen FRM_TMVA0102: every box of one customer, the
// classification lists, the DM and mail history lists, and the buttons that
// save, delete, fill the address from the postal code, enlarge a history or
// go back. The screen keeps its boxes, their rules (lengths, full-width or
// half-width entry, automatic advance, normalisation on leaving, choice
// labels, kana completion, help balloons) and the field states of a mode;
// the program (customers/Registration.h) runs the commands of its buttons.
#pragma once

#include "customers/CustStore.h"
#include "customers/CustStoreScreen.h"
#include "customers/RegistrationWidgets.h"
#include "extraction/ClassGroups.h"

#include <QWidget>

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace tmv::ui {
class FunctionKeys;
class ImDate;
class ImText;
} // namespace tmv::ui

namespace tmv::customers {

class FRM_TMVA0102 : public MainForm {
    Q_OBJECT

public:
    explicit FRM_TMVA0102(QWidget* parent = nullptr);
    ~FRM_TMVA0102() override;

    // The captions of lblZok1 to lblZok4 and the items of cmbZok1 to cmbZok4
    // from the four classification groups: a blank item, then "<code>:<name>"
    // for items 1 to the group's item count.
    void setClassGroups(std::span<const extraction::ClassGroupRec> groups);
    const ZokItems& zokItems() const { return zokItems_; }

    // The boxes as values, and the values into the boxes (dates through the
    // date boxes, so that a stored date they refuse leaves them empty).
    CustScreenValues values() const;
    void setValues(const CustScreenValues& values);

    // A new customer: the number in the header, today as the first visit,
    // every other box empty, no dates of the last mail and DM, both history
    // lists empty. The classification lists keep their choice.
    void clearForNew(const std::string& memberNo);
    // The states of a mode: lblKubun, the 27 inputs enabled (white) or
    // disabled (tool-tip colour), the delete or the save bar, the address buttons.
    void applyMode(CustEditMode mode);
    // The 27 inputs that the mode enables or disables, in their order.
    const std::vector<QWidget*>& modeControlled() const { return modeControlled_; }

    void setHistory(const std::vector<std::string>& dmLines, const std::vector<std::string>& mailLines);
    std::vector<std::string> dmLines() const;
    std::vector<std::string> mailLines() const;

    // The kana completion with the reading of one committed conversion in
    // the kanji-name box.
    void completeKana(const QString& reading);

    ui::ImDate* imdKhSraB;
    ui::ImText* txtMisBan;
    ui::ImText* txtKikBan;
    ui::ImText* txtKhNamZ;
    ui::ImText* txtKhNamH;
    ui::ImText* txtKhSeib;
    ui::ImText* txtKhBart_gg;
    ui::ImText* txtKhBart_yy;
    ui::ImText* txtKhBart_mm;
    ui::ImText* txtKhBart_dd;
    ui::ImText* txtKhNenS;
    ui::ImText* txtKhZIP1;
    ui::ImText* txtKhZIP2;
    ui::ImText* txtKhADD1;
    ui::ImText* txtKhADD2;
    ui::ImText* txtKhADD3;
    ui::ImText* txtKhTEL1;
    ui::ImText* txtKhTEL2;
    ui::ImText* txtKhMemo;
    ui::ImText* txtEmaOsr;
    ui::ImText* txtEmaAdr;
    ui::ImText* txtEmaSbt;
    ui::ImText* txtDmmOsr;
    ui::ImText* txtSakEka;
    ui::ImText* txtSakDmk;
    ui::ImDate* imdSakSfb;
    ui::ImDate* imdSakDmH;
    std::array<QComboBox*, kZokCount> cmbZok{};
    std::array<QLabel*, kZokCount> lblZok{};
    QLabel* lblKaiBaN;
    QLabel* lblKubun;
    QListWidget* lstDm;
    QListWidget* lstML;
    QPushButton* cmdBigDM;
    QPushButton* cmdBigML;
    QPushButton* cmdF2;
    QPushButton* cmdF3;
    QPushButton* cmdF10;
    QPushButton* cmdF12;
    QPushButton* cmdEsc;
    QWidget* picDEL;
    QWidget* picRUN;
    QWidget* picHELP1;
    QWidget* picHelpHan;
    QWidget* picHelp2;
    QWidget* picBun;

Q_SIGNALS:
    // A double click on a history list.
    void dmListDoubleClicked();
    void mailListDoubleClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Choice {
        ClickLabel* label;
        ui::ImText* box;
        QString value;
    };
    void addChoice(const char* name, const QString& caption, ui::ImText* box, const QString& value,
                   QWidget* parent, int left, int top, int width);
    QWidget* balloonOf(QObject* box) const;

    ui::FunctionKeys* keys_;
    ZokItems zokItems_;
    std::vector<QWidget*> modeControlled_;
    std::vector<Choice> choices_;
};

} // namespace tmv::customers
