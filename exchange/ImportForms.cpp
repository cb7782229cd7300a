/*
 * Runs the first two steps of the customer import: the choice between book and CSV, then one
 * window for a CSV file or a pair of windows for a book and its sheets. The steps share no memory;
 * each loads the hand-over record into its controls and, on saving, reads the record again and
 * changes its own fields in it. Step 2 also turns the chosen source into the work file and goes on
 * to TMVV020 only when that succeeded. A change of source kind, path or sheet clears the item
 * mapping, because its column numbers belong to the former source. Each window places its controls
 * between the ImportForm constructor and finish(), and start() loads before it shows.
 */
#include "exchange/ImportForms.h"

#include "customers/FormPieces.h"
#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/FileDialog.h"
#include "foundation/FileUtil.h"
#include "foundation/HardCopy.h"
#include "foundation/OpenDoc.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "foundation/Wait.h"
#include "platform/records/FileOps.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/MessageBox.h"
#include "platform/xlsx/OfficeConvert.h"
#include "platform/xlsx/Xlsx.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

namespace tmv::exchange {

namespace fs = std::filesystem;
using customers::placeButton;
using customers::screenFont;
using customers::setForeColor;
using customers::tw;

namespace {

const QString kTitle = QStringLiteral("お客様情報のインポート（外部データの取込）");
constexpr std::string_view kNoFile = "そのファイルは存在しません。";

using ui::placeLabel;

QTreeWidget* makePreview(QWidget* parent, int left, int top, int width, int height) {
    auto* view = new QTreeWidget(parent);
    view->setObjectName("ListView1");
    view->setRootIsDecorated(false);
    view->setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), 10));
    view->setGeometry(tw(left), tw(top), tw(width), tw(height));
    // Keeps the last column at its own width; otherwise the header would stretch it over the rest
    // of the view.
    view->header()->setStretchLastSection(false);
    return view;
}

// The file-open dialog of step 2 (title "ファイル読込").
bool openDialog(QWidget* parent, const std::string& folder, const std::string& pattern, std::string& outFolder,
                std::string& outName) {
    // Any status but "OK" counts as no choice, and the callers then leave outFolder and outName
    // unused.
    std::string status;
    foundation::SP_OpenFileDialog(parent, folder, "", pattern, "", outFolder, outName, status);
    return status == "OK";
}

// Saving the record never stops the chain: a failure is told.
void putRecord(const ImportHandOverRec& rec) {
    // The exception must not get out into the Qt slot that led here. As the record is written
    // through a temporary file and a rename, the next program finds the former record after a
    // failure.
    try {
        writeImportPrm(importPrmFile(), rec);
    } catch (const std::exception& e) {
        ui::showMessage(std::string("取込の設定を保存できませんでした。\n") + e.what(), ui::Buttons::Ok,
                        ui::Icon::Exclamation);
    }
}

// A refusal wins over the conversion notice. Line breaks of the error become blanks so that it
// stays on the label's one line, and plain CP932 clears whatever an earlier file left there.
void showEncoding(QLabel* label, bool ok, const std::string& error, bool convertedFromUtf8) {
    if (!ok) {
        label->setText(qText(error).replace('\n', ' '));
        setForeColor(label, Qt::red);
    } else if (convertedFromUtf8) {
        label->setText(QStringLiteral("UTF-8 のファイルです。シフトJIS（CP932）に変換して取り込みます。"));
        setForeColor(label, Qt::blue);
    } else {
        label->clear();
    }
}

} // namespace

QString qText(std::string_view utf8) {
    // The size is passed along because a string_view need not end in a NUL.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The one record that all three programs of these steps read and write. Each save() reads it
// afresh first, so fields set by another step survive.
fs::path importPrmFile() {
    return foundation::localFolderFile("TMVV000.PRM");
}
fs::path importWorkFile() {
    return foundation::localFolderFile("TMVV000.$$$");
}
fs::path importLogFile() {
    return foundation::localFolderFile("インポート結果.TXT");
}

// Builds the frame shared by the step windows: the blue title band, the hard copy picture and the
// notices. width is kept in width_ because placeRunStrip() aligns its right-hand button by it. The
// derived constructor adds its controls and calls finish() last.
ImportForm::ImportForm(const char* name, const QString& caption, int width, int height, const QString& title,
                       QWidget* parent)
    : customers::MainForm(parent), width_(width) {
    customers::setUpFixedForm(*this, name, caption, width, height, screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 11));
    QWidget* band = customers::placeBlueBand(this, "picTitle", 0, 560, width);
    auto* label = placeLabel(band, "lblTitle", title, 900, 80, width - 1200, 420);
    label->setFont(screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 14, true));
    setForeColor(label, Qt::white);
    QWidget* hardCopy = foundation::makeHardCopyPicture(this);
    hardCopy->setParent(band);
    // Has to follow setParent(), which puts a widget at 0,0 of its new parent; the position counts
    // from the band, not the form.
    hardCopy->move(tw(90), tw(90));
    hardCopy->setFocusPolicy(Qt::NoFocus);
    makeNotices(width - 5200, 600, width - 2600, 600);
}

// Places the lower band with F12 at the right edge, 300 units in: a width of 10800 and a button of
// 2400 give a left of 8100. With an empty escText no cmdEsc is created, so a form that connects
// cmdEsc must give it a text.
void ImportForm::placeRunStrip(int top, const QString& f12Text, int f12Width, const QString& escText, int escWidth) {
    QWidget* run = customers::placeBlueBand(this, "picRUN", top, 800, width_);
    if (!escText.isEmpty())
        cmdEsc = placeButton(run, "cmdEsc", escText, 300, 100, escWidth, 600);
    cmdF12 = placeButton(run, "cmdF12", f12Text, width_ - 300 - f12Width, 100, f12Width, 600);
}

// The start-up runs before the databases are opened. With openDatabases false they stay closed,
// for a program that works on files alone.
void startImportProgram(bool openDatabases) {
    foundation::processPendingEvents(2);
    foundation::SP_SysStartUp();
    if (openDatabases)
        foundation::SP_OpenDataBases();
}

// Waiting events are handled first, so afterShow meets a window that has had its first events. It
// runs before the event loop starts and must hold a callable, as it is called without a test. The
// result is the exit code of the loop.
int enterImportLoop(const std::function<void()>& afterShow) {
    foundation::processPendingEvents();
    afterShow();
    return QApplication::exec();
}

void ImportForm::finish() {
    customers::placeOnLoad(*this);
    foundation::SP_SetWindowCaption(*this);
    const auto& s = foundation::Sys().settings;
    applyNotices(s.outputDevice, s.debugFlag);
}

// Replaces the whole content of the view. With header set, record 1 gives the column titles and
// the rows begin at record 2, so 100 records show as 99 rows; without it the titles are 1, 2, 3
// and so on. Every row of the grid must have grid.columns cells, since they are indexed unchecked.
// An empty grid just empties the view.
void fillImportPreview(QTreeWidget* view, const ImportGrid& grid, bool header) {
    view->clear();
    view->setColumnCount(static_cast<int>(grid.columns));
    QStringList headers;
    for (std::size_t c = 0; c < grid.columns; ++c)
        headers << (header && !grid.cells.empty() ? qText(grid.cells[0][c]) : QString::number(c + 1));
    view->setHeaderLabels(headers);
    // Stores a key beside each title, "001Key" for the first column and "012Key" for the twelfth.
    // It lies under Qt::UserRole, so the shown title does not change.
    for (std::size_t c = 0; c < grid.columns; ++c)
        view->headerItem()->setData(static_cast<int>(c), Qt::UserRole,
                                    QString("%1Key").arg(c + 1, 3, 10, QChar('0')));
    QList<QTreeWidgetItem*> items;
    for (std::size_t r = header ? 1 : 0; r < grid.cells.size(); ++r) {
        auto* item = new QTreeWidgetItem;
        for (std::size_t c = 0; c < grid.columns; ++c)
            item->setText(static_cast<int>(c), qText(grid.cells[r][c]));
        items << item;
    }
    // Added in one call, so the view takes the rows as one change instead of one per record. The
    // view owns the items from here on.
    view->addTopLevelItems(items);
}

// ================================================================ step 1

FRM_TMVV0101::FRM_TMVV0101(QWidget* parent)
    : ImportForm("FRM_TMVV0101", QStringLiteral("(TMVV0101) "), 10800, 8200, kTitle, parent) {
    auto* frame = new QGroupBox(this);
    frame->setObjectName("Frame1");
    frame->setGeometry(tw(300), tw(1000), tw(10200), tw(1900));
    placeLabel(frame, "Label2", QStringLiteral("データの形式を指定してください。"), 200, 150, 6000, 360);
    // Both radio buttons have the frame as parent, and that is what makes them exclude each other;
    // one moved to another parent could be checked together with the other.
    optXLS = new QRadioButton(QStringLiteral("外部データは、Excelブック(xls)"), frame);
    optXLS->setObjectName("optXLS");
    optXLS->setGeometry(tw(600), tw(600), tw(5000), tw(360));
    optCsv = new QRadioButton(QStringLiteral("外部データは、ｃｓｖデータ(csv)"), frame);
    optCsv->setObjectName("optCsv");
    optCsv->setGeometry(tw(600), tw(1050), tw(5000), tw(360));
    auto* note = placeLabel(frame, "Label3", QStringLiteral("Excelがなくても読み込めます。"), 5700,
                           600, 4400, 360);
    note->setFont(screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 9));

    auto* notes = new QGroupBox(QStringLiteral("注意事項"), this);
    notes->setObjectName("fraNotes");
    notes->setGeometry(tw(300), tw(3100), tw(10200), tw(3600));
    auto* warn = placeLabel(notes, "Label4", QStringLiteral("本機能では、お客様情報を書き換えます。"), 200, 350, 9000,
                           360);
    setForeColor(warn, Qt::red);
    placeLabel(notes, "Label5", QStringLiteral("処理に先立ってバックアップを取ることを強く推奨します。"), 200, 750,
              9000, 360);
    Label7 = new customers::ClickLabel("Label7", QStringLiteral("バックアップはこちらからどうぞ"), notes);
    Label7->setGeometry(tw(600), tw(1150), tw(5000), tw(360));
    placeLabel(notes, "Label8", QStringLiteral("バックアップを取っていれば元の状態に戻せます。"), 200, 1600, 9000,
              360);
    Label9 = new customers::ClickLabel("Label9", QStringLiteral("戻す（リストア）はこちらからどうぞ"), notes);
    Label9->setGeometry(tw(600), tw(2000), tw(5000), tw(360));
    customers::showAsLink(Label7);
    customers::showAsLink(Label9);
    placeLabel(notes, "Label10", QStringLiteral("既にある会員番号のデータがあった場合"), 200, 2550, 9000, 360);
    placeLabel(notes, "Label11", QStringLiteral("上書き、無視、中止が選択できます。"), 600, 2950, 9000, 360);

    cmdMiru = placeButton(this, "cmdMiru", QStringLiteral("直前の処理結果を見る"), 7200, 6800, 3300, 500);
    placeRunStrip(7400, QStringLiteral("F12:取 込"), 2400, QStringLiteral("ESC:メニューへ"), 2600);
    new ui::FunctionKeys(this, {12});

    connect(cmdF12, &QPushButton::clicked, this, [this] { next(); });
    connect(cmdEsc, &QPushButton::clicked, this, [this] { leave(); });
    connect(cmdMiru, &QPushButton::clicked, this, [this] { showLastLog(); });
    connect(Label7, &customers::ClickLabel::clicked, this, [this] { link("TMVR010"); });
    connect(Label9, &customers::ClickLabel::clicked, this, [this] { link("TMVR100"); });
    finish();
}

void FRM_TMVV0101::load() {
    // Anything but "1" selects CSV, which includes the empty record of a first run or an
    // unreadable file.
    const ImportHandOverRec rec = readImportPrm(importPrmFile());
    (rec.SourceKind == "1" ? optXLS : optCsv)->setChecked(true);
}

void FRM_TMVV0101::save() {
    ImportHandOverRec rec = readImportPrm(importPrmFile());
    const std::string kind = optCsv->isChecked() ? "2" : "1";
    // A path, sheet or column number of the other kind of source means nothing for the new one, so
    // fields 2 to 39 are emptied. With the kind unchanged they stay, and the next step offers the
    // last file again.
    if (kind != rec.SourceKind) {
        rec.clearSource();
        rec.clearMapping();
    }
    rec.SourceKind = kind;
    putRecord(rec);
}

// Saves before the start because the step 2 program fills its controls from the record on disk:
// TMVV012 for a book, TMVV011 for CSV.
void FRM_TMVV0101::next() {
    save();
    foundation::SP_StartInChain("TMVV010", optXLS->isChecked() ? "TMVV012" : "TMVV011", {{}, [this] { hide(); }});
}

void FRM_TMVV0101::leave() {
    // Here save() is handed over as a callback and runs when SP_ExitToCaller calls it, unlike
    // next(), which saves by itself beforehand.
    foundation::SP_ExitToCaller("TMVV010", {[this] { save(); }, [this] { hide(); }});
}

// Starts the program behind one of the two links, TMVR010 for the backup and TMVR100 for the
// restore, as a call that comes back to TMVV010.
void FRM_TMVV0101::link(std::string_view code) {
    foundation::SP_StartWithReturn("TMVV010", code, {[this] { save(); }, [this] { hide(); }});
}

void FRM_TMVV0101::showLastLog() {
    const fs::path log = importLogFile();
    std::error_code ec;
    // The error_code form does not throw; a path that cannot be examined is reported like a
    // missing log.
    if (!fs::exists(log, ec)) {
        ui::showMessage("まだ一度もインポートされていません");
        return;
    }
    // The viewer gets a copy, so an editor left open never holds the log.
    const auto bytes = records::readWholeFile(log);
    const fs::path folder = foundation::privateTempFolder();
    // A log that cannot be read and a temporary folder that cannot be made end in the same
    // message, which names the log.
    if (!bytes || folder.empty()) {
        ui::showMessage("処理結果を表示できませんでした。\n" + log.string(), ui::Buttons::Ok, ui::Icon::Exclamation);
        return;
    }
    // The name is fixed, so each look at the log replaces the copy of the one before.
    const fs::path copy = folder / "WORK.TXT";
    try {
        records::replaceFileAtomically(copy, *bytes);
    } catch (const std::exception& e) {
        ui::showMessage(copy.string() + " を書き込めませんでした。\n" + e.what(), ui::Buttons::Ok,
                        ui::Icon::Exclamation);
        return;
    }
    foundation::SP_ShellExecOpen(this, copy.string(), "", "");
}

void FRM_TMVV0101::start() {
    load();
    show();
    // Set after show(), so Enter or Space works on the F12 button as soon as the window is up.
    cmdF12->setFocus();
}

int runImportStep1Program(const std::function<void(FRM_TMVV0101&)>& afterShow) {
    // The parameter type of the callback is all that tells runImportProgram which window to run;
    // the calls of the three programs are otherwise alike.
    return runImportProgram(afterShow);
}

// ================================================================ step 2, CSV

FRM_TMVV0111::FRM_TMVV0111(QWidget* parent)
    : ImportForm("FRM_TMVV0111", QStringLiteral("(TMVV0111) "), 12600, 8700, kTitle, parent) {
    placeLabel(this, "lblSei", QStringLiteral("外部データの指定（ＣＳＶ形式)"), 300, 1000, 6000, 380);
    txtGaiFname = new QLineEdit(this);
    txtGaiFname->setObjectName("txtGaiFname");
    txtGaiFname->setGeometry(tw(300), tw(1450), tw(9700), tw(400));
    cmdF9 = placeButton(this, "cmdF9", QStringLiteral("F9:参照"), 10200, 1420, 2100, 460);
    chkSento = new QCheckBox(QStringLiteral("先頭行をフィールド名として扱う"), this);
    chkSento->setObjectName("chkSento");
    chkSento->setGeometry(tw(300), tw(2000), tw(5200), tw(380));
    cmdDisp100 = placeButton(this, "cmdDisp100", QStringLiteral("内容の確認（１００行分)"), 8800, 1980, 3500, 460);
    lblFname = placeLabel(this, "lblFname", QStringLiteral("表示しているファイル名"), 300, 2500, 12000, 360);
    lblCode = placeLabel(this, "lblCode", QString(), 300, 2880, 12000, 360);
    ListView1 = makePreview(this, 300, 3300, 12000, 4150);
    placeRunStrip(7700);
    new ui::FunctionKeys(this, {12});

    connect(cmdF9, &QPushButton::clicked, this, [this] { browse(); });
    // clicked comes from the user only, not from setChecked(), so filling the box in load() starts
    // no preview.
    connect(chkSento, &QCheckBox::clicked, this, [this] { preview(); });
    connect(cmdDisp100, &QPushButton::clicked, this, [this] { preview(); });
    connect(cmdF12, &QPushButton::clicked, this, [this] { next(); });
    connect(cmdEsc, &QPushButton::clicked, this, [this] { leave(); });
    finish();
}

// The path as every step here uses it, trimmed and in UTF-8. The file check, the copy and the
// comparison in save() must all take it from here, or blanks typed around it would count as
// another file.
std::string FRM_TMVV0111::path() const {
    return foundation::SP_TrimBlanks(txtGaiFname->text().toStdString());
}

bool FRM_TMVV0111::fileCheck(bool show) {
    std::error_code ec;
    const std::string p = path();
    // A folder fails this test as well as a missing file, and the error_code form reports a bad
    // path as false instead of throwing.
    if (!p.empty() && fs::is_regular_file(p, ec))
        return true;
    if (show)
        ui::showMessage(kNoFile);
    // The focus goes to the path box even when show is false, so a silent refusal from preview()
    // still leads the user there.
    txtGaiFname->setFocus();
    return false;
}

void FRM_TMVV0111::load() {
    // While this is set preview() returns at once, so no source file is read halfway through the
    // filling.
    loading_ = true;
    const ImportHandOverRec rec = readImportPrm(importPrmFile());
    txtGaiFname->setText(qText(foundation::SP_TrimBlanks(rec.CsvFilePath)));
    foundation::SP_SplitPath(path(), folder_, name_);
    chkSento->setChecked(rec.FirstRowIsHeader == "1");
    loading_ = false;
}

void FRM_TMVV0111::browse() {
    std::string folder, name;
    if (openDialog(this, folder_, "", folder, name)) {
        // A name without a three-letter extension gets ".CSV".
        const std::string padded = "     " + name;
        // The five blanks in front keep the index valid for short names: "A" becomes six
        // characters, the fourth from the end is a blank, and the name turns into "A.CSV".
        // "list.csv" has its dot there and stays, while "data.c" does not and becomes
        // "data.c.CSV".
        if (padded[padded.size() - 4] != '.')
            name += ".CSV";
        txtGaiFname->setText(qText(folder + name));
        folder_ = folder;
        name_ = name;
    }
    // Also runs after a cancelled dialog; it then shows the file whose path is in the box.
    preview();
}

// Shows the first records straight from the source file; the work file is not touched before
// next(). When the check refuses the file, grid stays empty, so the rows of an earlier file vanish
// as the error appears.
void FRM_TMVV0111::preview() {
    if (loading_ || !fileCheck(false))
        return;
    // two passes over the file as a stream: its encoding, then its first lines
    ImportFileCheck check;
    ImportGrid grid;
    try {
        check = checkImportFile(path());
        if (check.ok)
            grid = readImportGrid(path(), check.utf8 ? ImportEncoding::Utf8 : ImportEncoding::Cp932);
    } catch (const std::bad_alloc&) {
        // Both results are made new, since memory may have run out after the check succeeded or
        // with the grid half filled.
        check = ImportFileCheck{};
        check.error = importMemoryText();
        grid = ImportGrid{};
    }
    showEncoding(lblCode, check.ok, check.error, check.utf8);
    fillImportPreview(ListView1, grid, chkSento->isChecked());
    lblFname->setText(qText(path()));
}

void FRM_TMVV0111::save() {
    ImportHandOverRec rec = readImportPrm(importPrmFile());
    // Compared before the new path is stored. Another file loses the mapping; a change of the
    // header box alone keeps it.
    if (path() != rec.CsvFilePath)
        rec.clearMapping();
    rec.CsvFilePath = path();
    rec.FirstRowIsHeader = chkSento->isChecked() ? "1" : "0";
    putRecord(rec);
}

// Goes through check, record limit and copy, each of which gives a text that ends the step or ""
// to go on. The check is made again even after a preview, because the path or the file may have
// changed since.
void FRM_TMVV0111::next() {
    if (!fileCheck(true))
        return;
    std::string problem;
    try {
        const ImportFileCheck check = checkImportFile(path());
        if (!check.ok) {
            showEncoding(lblCode, false, check.error, false);
            problem = check.error;
        } else {
            // Tested before the copy, so a file that is too long leaves the old work file in
            // place. The header counts: 300000 records pass, 300001 do not.
            problem = recordLimitProblem(check.records);
            if (problem.empty())
                problem = copyToWorkFile(path(), check, importWorkFile());
        }
    } catch (const std::bad_alloc&) {
        problem = importMemoryText();
    }
    if (!problem.empty()) {
        ui::showMessage(problem, ui::Buttons::Ok, ui::Icon::Critical);
        return;
    }
    // Saved only now, with the work file in place, so that TMVV020 finds a record and a work file
    // of the same source.
    save();
    foundation::SP_StartInChain("TMVV011", "TMVV020", {{}, [this] { hide(); }});
}

void FRM_TMVV0111::leave() {
    // No file check here: an unfinished or wrong path is kept as well and stands in the box next
    // time.
    save();
    foundation::SP_StartInChain("TMVV011", "TMVV010", {{}, [this] { hide(); }});
}

void FRM_TMVV0111::start() {
    // Reads the record only. start() does not open the source file, so the grid is empty until the
    // user asks for a preview.
    load();
    show();
}

int runImportCsvProgram(const std::function<void(FRM_TMVV0111&)>& afterShow) {
    return runImportProgram(afterShow);
}

// ================================================================ step 2, book

FRM_TMVV0121::FRM_TMVV0121(QWidget* parent)
    : ImportForm("FRM_TMVV0121", QStringLiteral("(TMVV0121) "), 12600, 3600, kTitle, parent) {
    // The constructor connects no buttons; ImportBookStep does, because its actions reach across
    // this window and the sheet window.
    placeLabel(this, "lblSei", QStringLiteral("外部データの指定（xls形式)"), 300, 1000, 6000, 380);
    txtGaiFname = new QLineEdit(this);
    txtGaiFname->setObjectName("txtGaiFname");
    txtGaiFname->setGeometry(tw(300), tw(1450), tw(9700), tw(400));
    cmdF9 = placeButton(this, "cmdF9", QStringLiteral("F9:参照"), 10200, 1420, 2100, 460);
    placeRunStrip(2600);
    new ui::FunctionKeys(this, {9, 12});
    finish();
}

FRM_TMVV0122::FRM_TMVV0122(QWidget* parent)
    : ImportForm("FRM_TMVV0122", QStringLiteral("(TMVV0122) "), 12600, 8700, kTitle, parent) {
    placeLabel(this, "lblSei", QStringLiteral("外部データの指定（xls形式) 対象とするシートを指定してください"), 300,
              1000, 12000, 380);
    placeLabel(this, "Label2", QStringLiteral("対象シート"), 300, 1450, 1500, 360);
    List1 = new QListWidget(this);
    List1->setObjectName("List1");
    List1->setGeometry(tw(1900), tw(1450), tw(4500), tw(1300));
    lblFname = placeLabel(this, "lblFname", QString(), 6600, 1450, 5700, 360);
    chkSento = new QCheckBox(QStringLiteral("先頭行をフィールド名として扱う"), this);
    chkSento->setObjectName("chkSento");
    chkSento->setGeometry(tw(6600), tw(1900), tw(5200), tw(380));
    lblCode = placeLabel(this, "lblCode", QString(), 300, 2880, 12000, 360);
    ListView1 = makePreview(this, 300, 3300, 12000, 4150);
    placeRunStrip(7700);
    new ui::FunctionKeys(this, {12});
    finish();
}

// Owns both windows through plain pointers and deletes them in the destructor. They are separate
// windows of which one is normally seen at a time, while the state between them, such as the
// converted book, is kept here.
ImportBookStep::ImportBookStep() : book_(new FRM_TMVV0121), sheets_(new FRM_TMVV0122) {
    connect(book_->cmdF9, &QPushButton::clicked, this, [this] { browse(); });
    connect(book_->cmdF12, &QPushButton::clicked, this, [this] { bookNext(); });
    connect(book_->cmdEsc, &QPushButton::clicked, this, [this] { bookLeave(); });
    // a sheet chosen by mouse or by keys shows its preview at once
    connect(sheets_->List1, &QListWidget::itemSelectionChanged, this, [this] { sheetChosen(); });
    // A click on the header box converts the chosen sheet again as a whole, not just its titles.
    connect(sheets_->chkSento, &QCheckBox::clicked, this, [this] { sheetChosen(); });
    connect(sheets_->cmdF12, &QPushButton::clicked, this, [this] { sheetNext(); });
    connect(sheets_->cmdEsc, &QPushButton::clicked, this, [this] { sheetBack(); });
}

ImportBookStep::~ImportBookStep() {
    delete book_;
    delete sheets_;
    // Set only after a successful conversion, so a book read directly leaves nothing to remove,
    // and the user's own book is never the file removed here.
    if (!converted_.empty())
        records::removeFile(converted_);
}

std::string ImportBookStep::path() const {
    return foundation::SP_TrimBlanks(book_->txtGaiFname->text().toStdString());
}

void ImportBookStep::load() {
    loading_ = true;
    const ImportHandOverRec rec = readImportPrm(importPrmFile());
    book_->txtGaiFname->setText(qText(foundation::SP_TrimBlanks(rec.ExcelBookPath)));
    foundation::SP_SplitPath(path(), folder_, name_);
    sheets_->chkSento->setChecked(rec.FirstRowIsHeader == "1");
    loading_ = false;
}

// A cancel changes nothing. No preview follows a choice, as a sheet has to be chosen first.
void ImportBookStep::browse() {
    std::string folder, name;
    if (!openDialog(book_, folder_, "*.xls*", folder, name))
        return;
    book_->txtGaiFname->setText(qText(folder + name));
    folder_ = folder;
    name_ = name;
}

// Gives in `out` a file that the book reader can open: the book itself, or for an .xls its
// converted copy. It shows its own message before it answers false, so callers simply stop, and
// `out` is set only with true.
bool ImportBookStep::readableBook(fs::path& out) {
    const fs::path book = path();
    std::string ext = book.extension().string();
    // Makes ".XLS" equal to ".xls". The cast to unsigned char is needed because std::tolower is
    // undefined for negative values, which bytes of a Japanese name can be.
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".xls") {
        out = book;
        return true;
    }
    // bookNext() and each later choice of a sheet come through here, so the office program need
    // not convert the same book each time.
    if (convertedFrom_ == book.string() && !converted_.empty()) {
        out = converted_;
        return true;
    }
    // An .xls book is read through the office program's conversion.
    if (!xlsx::officeAvailable()) {
        ui::showMessage(xlsx::officeMissingMessage(), ui::Buttons::Ok, ui::Icon::Critical);
        return false;
    }
    const fs::path folder = foundation::privateTempFolder();
    if (folder.empty()) {
        ui::showMessage("一時フォルダを作成できませんでした。", ui::Buttons::Ok, ui::Icon::Critical);
        return false;
    }
    const fs::path target = folder / "TMVV012.xlsx";
    const xlsx::ConvertResult r = xlsx::officeConvert(book, target);
    if (!r.ok) {
        ui::showMessage(r.outOfMemory ? bookMemoryText(book.string()) : r.message, ui::Buttons::Ok,
                        ui::Icon::Critical);
        return false;
    }
    // Remembered for the next call and for the destructor, which removes the file.
    converted_ = target;
    convertedFrom_ = book.string();
    out = target;
    return true;
}

void ImportBookStep::bookNext() {
    std::error_code ec;
    if (path().empty() || !fs::is_regular_file(path(), ec)) {
        ui::showMessage(kNoFile);
        book_->txtGaiFname->setFocus();
        return;
    }
    book_->hide();
    auto& wait = foundation::Tyu_OMatI::instance();
    wait.show();
    // Lets the wait window be drawn before the conversion and the opening block the event loop.
    foundation::processPendingEvents();
    std::vector<std::string> names;
    fs::path readable;
    bool opened = readableBook(readable);
    if (opened) {
        try {
            names = xlsx::Book::open(readable).sheetNames();
        } catch (const std::exception& e) {
            opened = false;
            foundation::Tyu_OMatI::unload();
            // The general text, replaced below when memory was the cause; an XlsxMemoryError can
            // also name the part of the book that was too large.
            std::string message = "ブックを開けませんでした。\n" + path() + "\n" + e.what();
            if (const auto* memory = dynamic_cast<const xlsx::XlsxMemoryError*>(&e))
                message = bookMemoryText(path(), memory->part());
            else if (dynamic_cast<const std::bad_alloc*>(&e))
                message = bookMemoryText(path());
            ui::showMessage(message, ui::Buttons::Ok, ui::Icon::Exclamation);
        }
    }
    foundation::Tyu_OMatI::unload();
    sheets_->List1->clear();
    // At most 128 sheets are offered; in a book of 130 the last two do not appear.
    for (std::size_t i = 0; i < names.size() && i < 128; ++i)
        sheets_->List1->addItem(qText(names[i]));
    sheets_->lblFname->setText(qText(path()));
    sheets_->show();
    foundation::processPendingEvents();
    // The sheet of the last run is chosen again and shown at once.
    const ImportHandOverRec rec = readImportPrm(importPrmFile());
    // The stored sheet name counts only for the stored book, so a sheet of the same name in
    // another book is not chosen by itself.
    if (rec.ExcelBookPath == path())
        for (int i = 0; i < sheets_->List1->count(); ++i)
            if (sheets_->List1->item(i)->text().toStdString() == rec.SheetName) {
                sheets_->List1->setCurrentRow(i); // chooses it: the preview follows
                break;
            }
}

namespace {
// The chosen sheet: a selected entry, not merely the current one (a list
// that takes the focus gets a current entry without a choice).
QListWidgetItem* chosenSheet(QListWidget* list) {
    const auto selected = list->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}
} // namespace

// Writes the chosen sheet to the work file and shows its beginning. The preview is read back from
// that file, so it shows the text as the import will get it, with "?" for a character CP932 lacks.
// False without a message means that no sheet is chosen; failures of the book or sheet have been
// shown already.
bool ImportBookStep::convertSheet() {
    QListWidgetItem* item = chosenSheet(sheets_->List1);
    if (!item)
        return false;
    fs::path readable;
    if (!readableBook(readable))
        return false;
    ImportText text;
    ImportGrid grid;
    try {
        // Read as a stream, each row to the work file as it comes: neither
        // the sheet nor its CSV text is ever held whole, and a cell is cut
        // to what any item can use before it is copied.
        SheetCsvWriter csv(importWorkFile());
        auto book = xlsx::Book::open(readable);
        // A false from add() ends the reading, and finish() then gives the reason. The cut is 3 *
        // (1024 + 2) + 4 = 3082 UTF-8 bytes: a half-width katakana takes three there but one in
        // CP932, so even a cut cell of these fills the 1024 bytes.
        book.readSheetRows(
            item->text().toStdString(),
            [&csv](std::size_t row, const std::vector<std::string>& cells) { return csv.add(row, cells); },
            kSheetCellReadBytes);
        text = csv.finish();
        // Must come after finish(), which puts the new file in place; until then the work file is
        // that of an earlier choice.
        if (text.ok)
            grid = readImportGrid(ImportInput::workFile(importWorkFile()));
    } catch (const std::bad_alloc&) {
        // A new ImportText has ok false. Without this reset, an exception from the preview reading
        // would leave the ok of a finished work file standing.
        text = ImportText{};
        text.error = bookMemoryText(path());
    } catch (const xlsx::XlsxMemoryError& e) {
        text = ImportText{};
        text.error = bookMemoryText(path(), e.part());
    } catch (const xlsx::XlsxError& e) {
        text = ImportText{};
        text.error = "シートを読めませんでした。\n" + std::string(e.what());
    } catch (const std::exception&) {
        // The handler for std::exception has to stay last: handlers are tried in order, and it
        // would take the book errors from those above it.
        text = ImportText{};
        text.error = "シートを読めませんでした。\nブックの形式が扱えません。";
    }
    // The last argument is false because the notice about conversion is meant for CSV files; here
    // the label shows an error or nothing.
    showEncoding(sheets_->lblCode, text.ok, text.error, false);
    if (!text.ok) {
        // Empties the grid so that the rows of a sheet chosen earlier do not stand beside the
        // refusal of this one.
        fillImportPreview(sheets_->ListView1, {}, false);
        ui::showMessage(text.error, ui::Buttons::Ok, ui::Icon::Critical);
        return false;
    }
    fillImportPreview(sheets_->ListView1, grid, sheets_->chkSento->isChecked());
    return true;
}

void ImportBookStep::sheetChosen() {
    // The selection can also change to none, and there is then nothing to convert.
    if (loading_ || !chosenSheet(sheets_->List1))
        return;
    // The result is not needed, as convertSheet() has already shown either the preview or the
    // error.
    convertSheet();
}

void ImportBookStep::save() {
    ImportHandOverRec rec = readImportPrm(importPrmFile());
    const QListWidgetItem* item = chosenSheet(sheets_->List1);
    const std::string sheet = item ? item->text().toStdString() : std::string();
    // Either another book or another sheet drops the mapping, since both decide what a column
    // holds. With no sheet chosen the name is "", which differs from a stored one.
    if (path() != rec.ExcelBookPath || sheet != rec.SheetName)
        rec.clearMapping();
    rec.ExcelBookPath = path();
    rec.FirstRowIsHeader = sheets_->chkSento->isChecked() ? "1" : "0";
    rec.SheetName = sheet;
    putRecord(rec);
}

void ImportBookStep::sheetNext() {
    if (!chosenSheet(sheets_->List1)) {
        ui::showMessage("対象とするシートをクリックして選択してください");
        return;
    }
    // Converts once more although the choice already did, so that the work file surely holds the
    // sheet now selected when TMVV020 starts.
    if (!convertSheet())
        return;
    save();
    foundation::SP_StartInChain("TMVV012", "TMVV020", {{}, [this] {
                                                           sheets_->hide();
                                                           book_->hide();
                                                       }});
}

// Only swaps the windows: nothing is saved, and the list and its selection stay until bookNext()
// fills the list again.
void ImportBookStep::sheetBack() {
    sheets_->hide();
    book_->show();
}

void ImportBookStep::bookLeave() {
    // Takes the sheet and the header choice from the sheet window, which keeps its controls while
    // hidden.
    save();
    foundation::SP_StartInChain("TMVV012", "TMVV010", {{}, [this] { book_->hide(); }});
}

void ImportBookStep::start() {
    load();
    book_->show();
}

int runImportBookProgram(const std::function<void(ImportBookStep&)>& afterShow) {
    return runImportProgram(afterShow);
}

} // namespace tmv::exchange
