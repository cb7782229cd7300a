// The first two steps of the customer import: the choice of source
// (TMVV010, FRM_TMVV0101), the CSV file with its preview (TMVV011,
// FRM_TMVV0111) and the book with its sheet list and preview (TMVV012,
// FRM_TMVV0121 and FRM_TMVV0122). They meet the third step (TMVV020) through
// LOCAL/TMVV000.PRM and the work file LOCAL/TMVV000.$$$ (ImportData.h).
//
// The chain keeps the started-from-menu marker: step 1 goes to step 2, step 2
// to step 3 or back to step 1, without the return table; only step 1 returns
// to the menu (Esc) or links to backup and restore with a way back.
#pragma once

#include "customers/RegistrationWidgets.h"
#include "exchange/ImportData.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace tmv::exchange {

// LOCAL/TMVV000.PRM, LOCAL/TMVV000.$$$ and LOCAL/インポート結果.TXT of the
// running program.
std::filesystem::path importPrmFile();
std::filesystem::path importWorkFile();
std::filesystem::path importLogFile();

// A window of the import: title band with the hard-copy picture, the two
// notices, placement on load, the caption with the user.
class ImportForm : public customers::MainForm {
    Q_OBJECT
public:
    ImportForm(const char* name, const QString& caption, int width, int height, const QString& title,
               QWidget* parent = nullptr);
    // Placement, caption and notices, once the controls are made.
    void finish();
};

// Fills a preview list view from grid lines (the first as headers when
// `header`, else headers "1", "2", ...; keys "001Key" ...).
void fillImportPreview(QTreeWidget* view, const ImportGrid& grid, bool header);

// ---------------------------------------------------------------- step 1

class FRM_TMVV0101 : public ImportForm {
    Q_OBJECT
public:
    explicit FRM_TMVV0101(QWidget* parent = nullptr);

    QRadioButton* optXLS;
    QRadioButton* optCsv;
    customers::ClickLabel* Label7;
    customers::ClickLabel* Label9;
    QPushButton* cmdMiru;
    QPushButton* cmdF12;
    QPushButton* cmdEsc;

    void load();
    // SP_ImportStep1Save.
    void save();
    void next();       // F12
    void leave();      // Esc
    void link(std::string_view code); // backup / restore
    void showLastLog();
};

// ---------------------------------------------------------------- step 2, CSV

class FRM_TMVV0111 : public ImportForm {
    Q_OBJECT
public:
    explicit FRM_TMVV0111(QWidget* parent = nullptr);

    QLineEdit* txtGaiFname;
    QPushButton* cmdF9;
    QCheckBox* chkSento;
    QPushButton* cmdDisp100;
    QLabel* lblFname;
    QLabel* lblCode; // the encoding notice
    QTreeWidget* ListView1;
    QPushButton* cmdF12;
    QPushButton* cmdEsc;

    void load();
    void browse();
    void preview();
    void next();
    void leave();

private:
    std::string path() const;
    bool fileCheck(bool show);
    void save();
    bool loading_ = false;
    std::string folder_, name_;
};

// ---------------------------------------------------------------- step 2, book

class FRM_TMVV0121 : public ImportForm {
    Q_OBJECT
public:
    explicit FRM_TMVV0121(QWidget* parent = nullptr);
    QLineEdit* txtGaiFname;
    QPushButton* cmdF9;
    QPushButton* cmdF12;
    QPushButton* cmdEsc;
};

class FRM_TMVV0122 : public ImportForm {
    Q_OBJECT
public:
    explicit FRM_TMVV0122(QWidget* parent = nullptr);
    QListWidget* List1;
    QLabel* lblFname;
    QCheckBox* chkSento;
    QLabel* lblCode;
    QTreeWidget* ListView1;
    QPushButton* cmdF12;
    QPushButton* cmdEsc;
};

// The two screens of TMVV012 and what they share.
class ImportBookStep : public QObject {
    Q_OBJECT
public:
    ImportBookStep();
    ~ImportBookStep() override;

    FRM_TMVV0121* book() const { return book_; }
    FRM_TMVV0122* sheets() const { return sheets_; }

    void load();
    void browse();
    void bookNext();  // F12 on the book screen
    void bookLeave(); // Esc on the book screen
    void sheetChosen();
    void sheetNext();  // F12 on the sheet screen
    void sheetBack();  // Esc on the sheet screen

private:
    std::string path() const;
    // The .xlsx to read: the book itself, or its conversion (once per book).
    bool readableBook(std::filesystem::path& out);
    bool convertSheet(); // the selected sheet into the work file and the preview
    void save();

    FRM_TMVV0121* book_;
    FRM_TMVV0122* sheets_;
    bool loading_ = false;
    std::string folder_, name_;
    std::string convertedFrom_;
    std::filesystem::path converted_;
};

int runImportStep1Program(const std::function<void(FRM_TMVV0101&)>& afterShow = {});
int runImportCsvProgram(const std::function<void(FRM_TMVV0111&)>& afterShow = {});
int runImportBookProgram(const std::function<void(ImportBookStep&)>& afterShow = {});

} // namespace tmv::exchange
