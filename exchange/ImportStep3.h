// The third step of the customer import (TMVV020): the mapping of source
// columns to the 23 items (FRM_TMVV0201), the defaults and value pairs
// (FRM_TMVV0202), the check errors (FRM_TMVV0203), the result
// (FRM_TMVV0204) and the duplicates dialog (FRM_TMVV0205). The logic lives in
// ImportItems.h and ImportRun.h; this file holds the screens and their flow.
//
// The mapping window works by keyboard as well as by mouse: Tab reaches both
// lists, each with its first row chosen; in the item list the arrows choose
// an item, Left goes to the column list and Right back; Enter in either list
// pairs the chosen column with the chosen item (the double-click), Delete or
// Backspace in the item list unpairs its item (設定解除), and the help box
// follows the item the user moves to.
#pragma once

#include "exchange/ImportForms.h"
#include "exchange/ImportItems.h"
#include "exchange/ImportRun.h"

#include <QDialog>

#include <array>
#include <functional>
#include <memory>

class QComboBox;
class QPlainTextEdit;

namespace tmv::ui {
class ImDate;
class ImText;
} // namespace tmv::ui

namespace tmv::exchange {

class FRM_TMVV0201 : public ImportForm {
    Q_OBJECT
public:
    explicit FRM_TMVV0201(QWidget* parent = nullptr);
    QLabel* lblSei;
    QListWidget* List1;
    QListWidget* List2;
    QPlainTextEdit* txtHelp;
    QPushButton* cmdDispPrev;
    QPushButton* cmdDispNext;
    QPushButton* cmdKai;
};

class FRM_TMVV0202 : public ImportForm {
    Q_OBJECT
public:
    explicit FRM_TMVV0202(QWidget* parent = nullptr);
    ui::ImText* txtKaiBan_1;
    ui::ImDate* imdKhSraB;
    ui::ImText* txtMisBan;
    ui::ImText* txtKikBan;
    std::array<QComboBox*, 8> combos; // cmbKhSeib_1, _2, cmbEmaOsr_1, _2, cmbEmaSbt_1, _2, cmbDmmOsr_1, _2
    std::array<QLabel*, 8> status;    // lblSts000, 010, 020, 030, 060, 140, 160, 170
    QListWidget* List2;
};

// The error list (FRM_TMVV0203) and the result (FRM_TMVV0204).
class ImportListForm : public ImportForm {
    Q_OBJECT
public:
    ImportListForm(bool errors, QWidget* parent = nullptr);
    QListWidget* List1;
    QPushButton* cmdOut;
};

class FRM_TMVV0205 : public QDialog {
    Q_OBJECT
public:
    explicit FRM_TMVV0205(QWidget* parent = nullptr);
    QLabel* lblData; // the stored customer
    QLabel* lblNew;  // the row that would replace it
    QRadioButton* opt1;
    QRadioButton* opt2;
    QRadioButton* opt3;
    QCheckBox* chk0;
    QCheckBox* chk1;
    QPushButton* cmdF12;
    // Shows the dialog modally for one duplicate; answers the choice.
    DuplicateAnswer ask(const DuplicatePair& pair);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class ImportStep3 : public QObject {
    Q_OBJECT
public:
    ImportStep3();
    ~ImportStep3() override;

    FRM_TMVV0201* mapping() const { return mapping_; }
    FRM_TMVV0202* defaults() const { return defaults_; }
    ImportListForm* errors() const { return errors_; }
    ImportListForm* result() const { return result_; }
    FRM_TMVV0205* duplicate() const { return duplicate_; }
    const ImportHandOverRec& record() const { return rec_; }
    const std::array<std::string, kImportItemCount>& bindings() const { return bindings_; }
    std::size_t previewRow() const { return row_; }

    // SP_LoadImportState.
    void load();
    void start(); // load and show the mapping window
    void showPreviewRow();
    void showMappingList();
    void nextRow();
    void previousRow();
    void bindSelected();
    void unbindSelected();
    void showHelp();
    void mappingNext();  // F12 on the mapping screen
    void mappingBack();  // Esc on the mapping screen
    void defaultsNext(); // F12 on the defaults screen
    void defaultsBack();
    void ignoreErrors(); // the error screen's button
    void errorsBack();
    void finish();       // F12 on the result screen
    void takeOut(QListWidget* list);

private:
    void storeDefaults();
    void runImportNow();
    ImportSettings settings() const;

    FRM_TMVV0201* mapping_;
    FRM_TMVV0202* defaults_;
    ImportListForm* errors_;
    ImportListForm* result_;
    FRM_TMVV0205* duplicate_;
    ImportHandOverRec rec_;
    // The records of the work file, read as a stream by each step.
    static ImportInput input() { return ImportInput::workFile(importWorkFile()); }
    bool workReady_ = false;
    ImportGrid grid_;
    std::size_t row_ = 1;
    std::array<std::string, kImportItemCount> bindings_{};
    ImportSurvey survey_;
};

int runImportStep3Program(const std::function<void(ImportStep3&)>& afterShow = {});

} // namespace tmv::exchange
