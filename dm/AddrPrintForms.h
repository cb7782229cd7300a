// The screens of the DM address print TMVD020: the main screen FRM_TMVD0201
// (DM number, range, paper, sender), the print dialog FRM_Hagaki ("印刷の設定")
// shown once per pass of a run, and the label start-position picker
// FRM_Takku. The windows format and show; the program (dm/AddrPrint.h) runs
// the commands of their buttons.
#pragma once

// The DM preparation core first: its records have members named like a Qt keyword.
#include "dm/DmPrepCore.h"

#include "customers/RegistrationWidgets.h"
#include "dm/DmPrepForms.h"
#include "dm/HagakiPrm.h"

#include <QDialog>

#include <array>
#include <string>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace tmv::ui {
class FunctionKeys;
class ImText;
} // namespace tmv::ui

namespace tmv::dm {

// ---- the main screen ---------------------------------------------------------------------------

// The number field, its memo and the index-list choice are those of every
// screen that opens on a DM number (DmNumberForm).
class FRM_TMVD0201 : public DmNumberForm {
    Q_OBJECT

public:
    explicit FRM_TMVD0201(QWidget* parent = nullptr);

    // "1" to "4" by the range option that is on.
    std::string range() const;
    void setRange(const std::string& option);
    // "1" postcards, "2" labels.
    std::string paper() const;
    void setPaper(const std::string& paper);
    // SP_DmPrintApplyOptions: which fields belong to the chosen options.
    void applyOptions();

    // The label sheets: entry text "ID name", the ID carried with the entry.
    void setSheets(const std::vector<std::pair<std::string, std::string>>& idAndName);
    std::string chosenSheetId() const; // "" when none chosen
    // The shops: entry text "code name".
    void setShops(const std::vector<std::pair<std::string, std::string>>& codeAndName);
    std::string chosenShop() const; // "" when none chosen

    QPushButton* cmdA1;
    QPushButton* cmdF7;
    QPushButton* cmdF8;
    std::array<QRadioButton*, 4> optTai{};
    ui::ImText* txtKEn;
    QWidget* updKEn;
    ui::ImText* txtKeFr;
    ui::ImText* txtKeTo;
    std::array<QRadioButton*, 2> optSybt{};
    QComboBox* cmbSybt;
    QComboBox* cmbShop;
    QPushButton* cmdF12;
    QPushButton* cmdEsc;

private:
    void stepCount(int delta);
    ui::FunctionKeys* keys_;
};

// ---- the label start-position picker ------------------------------------------------------------

class FRM_Takku : public QDialog {
    Q_OBJECT

public:
    static constexpr int kCells = 79;
    explicit FRM_Takku(QWidget* parent = nullptr);

    // Lays the sheet out at half its size and selects the start cell.
    void layOut(int columns, int rows, double labelWidthMm, double labelHeightMm, int startRow, int startColumn);
    // SP_TakkuSelectCell.
    void selectCell(int cell);
    std::string status() const { return status_; } // "SET" or "CAN"
    int row() const { return row_; }
    int column() const { return column_; }

    QWidget* MOTHER;
    QPushButton* cmdEsc;
    QPushButton* cmdPF12;
    QLabel* lblT1;
    QLabel* lblT2;
    std::array<QLabel*, kCells + 1> lblTak{}; // 1 to 79

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void finish(const char* status);
    int columns_ = 0, rows_ = 0, row_ = 0, column_ = 0;
    std::string status_ = "CAN";
};

// ---- the print dialog ------------------------------------------------------------------------------

class FRM_Hagaki : public QDialog {
    Q_OBJECT

public:
    explicit FRM_Hagaki(QWidget* parent = nullptr);

    // The look of a kind: labels ("TK") or postcards ("HG").
    void setKind(bool labels);
    // SP_HagakiPrmToForm / SP_HagakiFormToPrm.
    void toForm(const PostcardPrintSettings& s);
    PostcardPrintSettings fromForm(const PostcardPrintSettings& base) const;
    void setFontName(const std::string& name);
    std::string fontName() const;
    void setPeopleCount(std::int64_t count);
    void setPrinterName(const std::string& name);
    void setStart(int row, int column);
    int startRow() const;
    int startColumn() const;
    // "CAN", "PRV", "PRN" (the hidden lblStaTus).
    std::string status() const;

    // Hint pictures of the font-size modes and of the dash replacements.
    void showSizeHint();
    void showDashHint();
    void hideHint();

    QPushButton *cmdEsc, *cmdPF6, *cmdPF7, *cmdPF8, *cmdPF12;
    QLabel *lblNin, *lblHagaki, *lblNowPrinter, *lblStaTus;
    QPushButton *cmdFntGet, *cmdSetDeflt;
    QLabel* lblFntNam;
    QRadioButton *optPrnHan_1, *optPrnHan_2;
    QComboBox *cmbPrnKai, *cmbPrnEnd;
    QPushButton *cmdPrn1, *cmdPrn0, *cmdPrn2;
    QRadioButton *optSasi_1, *optSasi_2;
    QRadioButton *optTika_1, *optTika_2, *optTika_3;
    QLabel *lblTakTate, *lblTakYoko;
    QPushButton* cmdIti;
    QRadioButton *optFsize_1, *optFsize_2;
    QComboBox *cmbFsize_1, *cmbFsize_A;
    QRadioButton *optTyoHz_1, *optTyoHz_2, *optTyoVt_1, *optTyoVt_2;
    QComboBox *cmbTyoHZ, *cmbTyoVT;
    QRadioButton *optKain_1, *optKain_2;
    QRadioButton *optTy_1, *optTy_2;
    QRadioButton *optWak_1, *optWak_2;
    QLabel *imgH1, *imgH2;
    QGroupBox *fraFont, *fraRange, *fraSender, *fraDash, *fraStart, *fraSize, *fraShift, *fraMember, *fraDirection,
        *fraFrames;

    // The leave check of the typed combos: the text must be one of the items.
    bool checkCombo(QComboBox* box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setRangeControls(bool on);
    bool labels_ = false;
    ui::FunctionKeys* keys_;
};

} // namespace tmv::dm
