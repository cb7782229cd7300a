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
#include <string_view>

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

// UTF-8 text for a control.
QString qText(std::string_view utf8);

// A window of the import: title band with the hard-copy picture, the two
// notices, placement on load, the caption with the user; at its foot the
// blue strip with the window's F12 and Esc buttons.
class ImportForm : public customers::MainForm {
    Q_OBJECT
public:
    ImportForm(const char* name, const QString& caption, int width, int height, const QString& title,
               QWidget* parent = nullptr);
    // Placement, caption and notices, once the controls are made.
    void finish();

    QPushButton* cmdF12 = nullptr;
    QPushButton* cmdEsc = nullptr; // none on the result window

protected:
    // The blue strip `picRUN` (800 twips high) across the foot of the window
    // from `top`, with `cmdF12` at its right and, unless `escText` is empty,
    // `cmdEsc` at its left.
    void placeRunStrip(int top, const QString& f12Text = QStringLiteral("F12:次画面"), int f12Width = 2400,
                       const QString& escText = QStringLiteral("ESC:処理せず前画面へ"), int escWidth = 3200);

private:
    int width_;
};

// What every import program does around its first window: yields twice, runs
// the start-up routine and, when asked, opens the databases; then makes the
// step, shows its first window (`Step::start`), hands over to a test's script
// and runs the event loop.
void startImportProgram(bool openDatabases);
int enterImportLoop(const std::function<void()>& afterShow);
template <typename Step> int runImportProgram(const std::function<void(Step&)>& afterShow, bool openDatabases = false) {
    startImportProgram(openDatabases);
    auto* step = new Step;
    step->start();
    return enterImportLoop([&] {
        if (afterShow)
            afterShow(*step);
    });
}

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

    void load();
    void start(); // load and show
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

    void load();
    void start(); // load and show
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
    void start(); // load and show the book window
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
