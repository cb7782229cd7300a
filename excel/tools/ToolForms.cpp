/*
 * Provides the screens of four workbook tools: combining books, printing them in a row, adding a
 * sheet index and applying a page setup. ToolForm builds the common frame, the book list, the
 * progress hooks and the way out; each derived form adds its own fields, its settings record and a
 * run(). A run checks the input, stores the settings, opens the progress window, hands the work to
 * a function outside the forms and leaves through exitTool(). SP_ToolStart() picks the form by
 * program code, loads its settings and removes left-over temporaries before the form is shown. The
 * cancel flag is shared by the progress window and the hooks, and showProgress() clears it for
 * each run.
 */
#include "excel/tools/ToolForms.h"
#include "platform/records/FileOps.h"
#include "platform/records/Permissions.h"

#include "excel/framework/ExcelRunForm.h"
#include "excel/framework/ListGen.h"
#include "excel/framework/RunCheck.h"
#include "excel/framework/XlsCommon.h"
#include "foundation/Chaining.h"
#include "foundation/FileDialog.h"
#include "foundation/FileUtil.h"
#include "foundation/Focus.h"
#include "foundation/HardCopy.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "menus/MenuWidgets.h"
#include "platform/codec/Cp932.h"
#include "platform/process/Programs.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"
#include "platform/xlsx/OfficeConvert.h"
#include "platform/xlsx/OwnedTemps.h"
#include "print/framework/PrintedFiles.h"
#include "print/framework/PrinterSettings.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>

// The program's own environment, handed on to lp by posix_spawn().
extern char** environ;

namespace tmv::excel::tools {

namespace fs = std::filesystem;
using ui::tw;

namespace {

const QString kFace = QStringLiteral("ＭＳ Ｐ明朝");

QLabel* label(QWidget* parent, const char* name, const QString& text, double points, int left, int top) {
    return menus::placeLabel(parent, name, text, ui::screenFont(kFace, points), left, top);
}

QGroupBox* frame(QWidget* parent, const char* name, const QString& title, int left, int top, int width, int height) {
    auto* g = new QGroupBox(title, parent);
    g->setObjectName(name);
    g->setGeometry(tw(left), tw(top), tw(width), tw(height));
    return g;
}

// The limit is counted in bytes, not characters, so Japanese text reaches it with fewer characters
// than the number suggests.
ui::ImText* textBox(QWidget* parent, const char* name, int bytes, int left, int top, int width) {
    auto* t = new ui::ImText(parent);
    t->setObjectName(name);
    t->SetMaxLength(bytes);
    t->SetTag("INPUT");
    t->setGeometry(tw(left), tw(top), tw(width), tw(400));
    return t;
}

std::string trimmed(const ui::ImText* box) { return foundation::SP_TrimBlanks(box->Text().toStdString()); }

// Templates are looked up in the program folder, so the tools find them whatever the current
// directory is.
fs::path programFile(const char* name) { return process::programFolder() / name; }

// Acts as a confirmed cancel once `n` items are done (test builds only).
bool testCancel(int done) {
#if TMV_TEST_HOOKS
    const char* after = std::getenv("TMV_TEST_CANCEL_AFTER");
    // The comparison is strict: with the variable set to 2, a done count of 2 goes on and 3
    // cancels. An unset or empty variable never cancels.
    return after && *after && done > std::atoi(after);
#else
    (void)done;
    return false;
#endif
}

} // namespace

// ---- the frame ----------------------------------------------------------------------------------

ToolForm::ToolForm(ToolSpec spec, int widthTwips, int heightTwips, QWidget* parent)
    : ExcelScreen(parent), spec_(std::move(spec)) {
    // Drops the first four characters of the form name: "FRM_TMVYS011" gives "(TMVYS011) ". A name
    // shorter than four characters would make substr() throw.
    const std::string caption = "(" + spec_.formName.substr(4) + ") ";
    ui::setUpFixedForm(*this, spec_.formName.c_str(), QString::fromStdString(caption), widthTwips, heightTwips,
                       ui::screenFont(kFace, 11));
    menus::addHardCopyIcon(this, this);
    label(this, "Label6_1", QString::fromStdString(spec_.title), 14, 480, 180);
    auto* esc = ui::placeButton(this, "cmdEsc", QStringLiteral("ESC:前画面"), 240, heightTwips - 760, 2040, 560);
    auto* f12 = ui::placeButton(this, "cmdF12", QString::fromStdString(spec_.runCaption), widthTwips - 2280,
                                heightTwips - 760, 2040, 560);
    connect(esc, &QPushButton::clicked, this, [this] { exitTool(); });
    connect(f12, &QPushButton::clicked, this, [this] { run(); });
    // Without the list option neither the frame nor the list is created; books() and setBooks()
    // test list1_ for that case.
    if (spec_.bookList) {
        bookFrame_ = frame(this, "Frame_Books", QStringLiteral("対象ブック"), 240, 720, widthTwips - 480, 3000);
        list1_ = new QListWidget(bookFrame_);
        list1_->setObjectName("List1");
        // The list sorts itself as text, so books() returns sorted order and not the order of
        // adding. A name with "10月" therefore comes before the same name with "4月", which also
        // sets the order in which the combining tool receives the books.
        list1_->setSortingEnabled(true);
        list1_->setGeometry(tw(180), tw(330), tw(widthTwips - 2880), tw(2460));
        auto* f6 = ui::placeButton(bookFrame_, "cmdF6", QStringLiteral("F6:参照"), widthTwips - 2580, 330, 1920, 460);
        auto* clear = ui::placeButton(bookFrame_, "Command1", QStringLiteral("全クリア"), widthTwips - 2580, 900, 1920, 460);
        auto* remove =
            ui::placeButton(bookFrame_, "Command2", QStringLiteral("対象から外す"), widthTwips - 2580, 1470, 1920, 460);
        connect(f6, &QPushButton::clicked, this, [this] { addBooks(); });
        connect(clear, &QPushButton::clicked, this, [this] { list1_->clear(); });
        connect(remove, &QPushButton::clicked, this, [this] {
            QListWidgetItem* item = list1_->currentItem();
            // The current item of a Qt list can exist without being selected, so both are tested
            // before anything is removed.
            if (!item || !item->isSelected()) {
                ui::showMessage("選択されていません");
                return;
            }
            // takeItem() only detaches the entry and passes its ownership to the caller; without
            // the delete it would leak.
            delete list1_->takeItem(list1_->row(item));
        });
        connect(list1_, &QListWidget::itemDoubleClicked, this,
                [this](QListWidgetItem* item) { delete list1_->takeItem(list1_->row(item)); });
    }
    panels_ = std::make_unique<menus::InfoPanels>(*this, widthTwips - 4440, widthTwips - 1920, 60, 1800);
    new ui::FunctionKeys(this, {6, 9, 12});
    menus::centreForm(*this);
    foundation::SP_PlaceFormWideScreen(this);
    foundation::SP_SetWindowCaption(*this);
    panels_->show();
}

// Defined here, where the full type behind panels_ is known, because deleting through the smart
// pointer needs it.
ToolForm::~ToolForm() = default;

// Entries come in row order, so an index into the result is also the row in list1_. The checks
// rely on this when they select an offending book. A form without a list gives an empty result.
std::vector<std::string> ToolForm::books() const {
    std::vector<std::string> out;
    if (list1_)
        for (int i = 0; i < list1_->count(); ++i) out.push_back(list1_->item(i)->text().toStdString());
    return out;
}

// Replaces the whole list. The folder of the first book passed in becomes the starting folder of
// the F6 dialog; an empty list leaves that folder as it was.
void ToolForm::setBooks(const std::vector<std::string>& books) {
    if (!list1_) return;
    list1_->clear();
    for (const std::string& b : books) list1_->addItem(QString::fromStdString(b));
    if (!books.empty()) {
        std::string name;
        foundation::SP_SplitPath(books.front(), listFolder_, name);
    }
}

bool ToolForm::booksChecked() {
    ListCheck c = checkBookList(books());
    if (c.ok) return true;
    // A negative select means that the failure belongs to no particular row, such as when there is
    // none to point at.
    if (c.select >= 0) list1_->setCurrentRow(c.select);
    ui::showMessage(c.message);
    return false;
}

void ToolForm::addBooks() {
    std::string folder, path, status;
    foundation::SP_OpenFilesToList(this, list1_, listFolder_, "", "*.xlsx *.xls", "xlsx", folder, path, status);
    // The folder is remembered only after a successful choice, so a dismissed dialog does not move
    // the next starting point.
    if (status == "OK") listFolder_ = folder;
}

// Uses bookFolder_, kept apart from listFolder_, so choosing a single book does not change where
// the list's dialog opens.
void ToolForm::chooseBook(ui::ImText* box, bool save) { chooseBookInto(this, box, bookFolder_, "*.xlsx *.xls", save); }

// One record per program in the local folder, for example TMVYS01.PRM.
fs::path ToolForm::settingsFile() const {
    return fs::path(foundation::Sys().paths.LocalDir) / (spec_.code + ".PRM");
}

// The common way out of the tools. An empty openAfter opens nothing, which is how a stopped or
// failed run leaves. The path is copied into the closure, so the caller's string need not outlive
// the call.
void ToolForm::exitTool(const std::string& openAfter) {
    foundation::LeaveSteps steps;
    steps.close = [this, openAfter] {
        // Settings are stored again on the way out, so changes made without a run are kept too.
        // The progress window goes before the finished book is opened.
        storeSettings();
        unloadExcelRunForm();
        // the result opens beside the caller, which starts next
        if (!openAfter.empty()) openFinishedBook(openAfter);
    };
    steps.unloadForms = [this] { hide(); };
    foundation::SP_ExitToCaller(spec_.code, steps);
}

// A failure to save is reported and goes no further: neither the run nor the exit should be lost
// because the settings could not be written.
void ToolForm::storeSettings() {
    try {
        saveSettings();
    } catch (const std::exception& e) {
        ui::showMessage(std::string("画面の設定を保存できませんでした\n") + e.what(), ui::Buttons::Ok, ui::Icon::Exclamation);
    }
}

// Resets what an earlier run may have left in the shared progress window, then shows it.
void ToolForm::showProgress(const std::string& title) {
    auto& form = excelRunForm();
    form.lblKen1->clear();
    form.proBAR->setValue(0);
    form.lblKey1->setText(QString::fromStdString(title));
    form.lblKey2->clear();
    form.lblKen1->setVisible(true);
    form.proBAR->setVisible(true);
    form.show();
    // Cleared before events are processed. A stop left from an earlier run is forgotten, while a
    // click on 中断 handled by the next line keeps its effect; the other way round that click would
    // be lost.
    XlsCancelFlag().clear();
    QCoreApplication::processEvents();
}

// Connects a worker to the screen, so the worker itself needs no knowledge of forms: it reports
// through message, tick and status, and asks through retryOpenBook and cancelled.
RunHooks ToolForm::runHooks() {
    RunHooks h;
    h.message = [](const std::string& text) { ui::showMessage(text); };
    h.retryOpenBook = [](const std::string& book) { return runCheckGoesOn(SP_XlsRunCheck(book)); };
    // Shared by the tick and cancelled closures. It lives on the heap because the returned hooks
    // are used after this function has ended.
    auto done = std::make_shared<int>(0);
    h.tick = [done](int d, int total) {
        *done = d;
        // A step of 1, because a unit of work here is large enough to be shown singly.
        SP_XlsProgressTick(d, total, 1);
    };
    h.status = [](const std::string& a, const std::string& b) {
        auto& form = excelRunForm();
        form.lblKey2->setText(QString::fromStdString(a + (b.empty() ? "" : " " + b)));
        QCoreApplication::processEvents();
    };
    h.cancelled = [done] {
        // A test cancel sets the same flag as the button would, so the rest of the cancel path
        // runs unchanged.
        if (testCancel(*done)) XlsCancelFlag() = "CAN";
        return xlsCancelled();
    };
    return h;
}

// ---- TMVYS01 -----------------------------------------------------------------------------------------

FRM_TMVYS011::FRM_TMVYS011(QWidget* parent)
    : ToolForm({"TMVYS01", "FRM_TMVYS011", "Excel出力セット補助(複数ブックのシートを１つにまとめる)", "F12:Excel出力"},
               11400, 9600, parent) {
    // Makes room for the output frame, which takes 720 to 1680 twips. Moved to 1800 with its
    // height of 3000, the book frame ends at 4800, just above the exclusion frame at 4920.
    bookFrame_->move(tw(240), tw(1800));
    auto* out = frame(this, "Frame_Output",
                      QStringLiteral("出力するExcelブック名(フォルダを指定しない場合はマイドキュメントに作成されます）"), 240,
                      720, 10920, 960);
    output_ = textBox(out, "txtOtFname", 255, 180, 380, 8700);
    auto* f9 = ui::placeButton(out, "cmdF9", QStringLiteral("F9:参照"), 9000, 350, 1740, 460);
    connect(f9, &QPushButton::clicked, this, [this] { chooseBook(output_, true); });
    auto* ex = frame(this, "Frame_Exclude", QStringLiteral("対象から除外するシート名"), 240, 4920, 7320, 2520);
    label(ex, "Label1", QStringLiteral("下記で指定したシート名は対象から除外します。"), 10, 180, 330);
    label(ex, "Label2", QStringLiteral("（２つまで指定が可能です。）"), 10, 180, 620);
    ex1_ = textBox(ex, "txtJgy_1", 128, 180, 960, 3300);
    ex2_ = textBox(ex, "txtJgy_2", 128, 3600, 960, 3300);
    exact_ = new QRadioButton(QStringLiteral("完全一致のシート名を除外"), ex);
    exact_->setObjectName("optStIti1");
    exact_->setGeometry(tw(180), tw(1500), tw(4200), tw(360));
    partial_ = new QRadioButton(QStringLiteral("一部が一致するシート名を除外"), ex);
    partial_->setObjectName("optStIti2");
    partial_->setGeometry(tw(180), tw(1920), tw(4200), tw(360));
    exact_->setChecked(true);
    auto* c4 = ui::placeButton(ex, "Command4", QStringLiteral("全クリア"), 5460, 1620, 1680, 460);
    connect(c4, &QPushButton::clicked, this, [this] {
        ex1_->SetText("");
        ex2_->SetText("");
    });
    auto* lim = frame(this, "Frame_Limit", QStringLiteral("制限事項"), 7680, 4920, 3480, 1560);
    auto* limText = label(lim, "Label3", QStringLiteral("この処理でまとめられるシート数は\nexcelの制限よりかなり少なくなります。"),
                          9, 120, 360);
    limText->setWordWrap(true);
    limText->setFixedWidth(tw(3240));
    limText->adjustSize();
    auto* c3 = ui::placeButton(this, "Command3", QStringLiteral("説明"), 7680, 6720, 1680, 460);
    connect(c3, &QPushButton::clicked, this, [] {
        // The help window has no parent and is not kept anywhere, so it must delete itself on
        // closing. It is not modal; the form stays usable beside it.
        auto* help = new FRM_TMVYS011_HELP;
        help->setAttribute(Qt::WA_DeleteOnClose);
        help->show();
    });
}

// Takes the texts as typed, for the settings record. The run itself uses trimmed exclusions and
// the name formed by check().
CombinePrm FRM_TMVYS011::values() const {
    CombinePrm p;
    p.output = output_->Text().toStdString();
    p.exclusion1 = ex1_->Text().toStdString();
    p.exclusion2 = ex2_->Text().toStdString();
    p.mode = exact_->isChecked() ? "1" : "2";
    p.books = books();
    return p;
}

// The output name goes through the same two steps as in check(), so the clean-up at the start
// looks in the folder a run would have written to. A blank name is left out.
std::vector<std::string> FRM_TMVYS011::writtenBooks() const {
    std::vector<std::string> out = books();
    if (!trimmed(output_).empty())
        out.push_back(formBookName(checkXlsBookName(output_->Text().toStdString(), SP_GetSpecialFolder(5)).text));
    return out;
}

// With no readable record the defaults of the constructor stay. A mode other than "1" selects the
// partial match.
void FRM_TMVYS011::loadSettings() {
    std::optional<CombinePrm> p = loadCombinePrm(settingsFile());
    if (!p) return;
    output_->SetText(QString::fromStdString(p->output));
    ex1_->SetText(QString::fromStdString(p->exclusion1));
    ex2_->SetText(QString::fromStdString(p->exclusion2));
    (p->mode == "1" ? exact_ : partial_)->setChecked(true);
    setBooks(p->books);
    std::string name;
    // The F9 dialog starts in the folder of the stored output book.
    foundation::SP_SplitPath(p->output, bookFolder_, name);
}

void FRM_TMVYS011::saveSettings() {
    CombinePrm p = values();
    // Only the stored copy is cut; the list on the screen and the running job keep all their
    // books.
    if (p.books.size() > kMaxBooks) p.books.resize(kMaxBooks); // the record holds 64
    saveCombinePrm(settingsFile(), p);
}

// Returns the output path to use, or nullopt after telling the user why not. The tests go from the
// list to the blank name, the clash with an input book and finally the name itself; the first that
// fails ends the check, so one message appears at a time.
std::optional<std::string> FRM_TMVYS011::check() {
    if (!booksChecked()) return std::nullopt;
    if (trimmed(output_).empty()) {
        output_->setFocus();
        ui::showMessage("指定してください。");
        return std::nullopt;
    }
    BookNameCheck name = checkXlsBookName(output_->Text().toStdString(), SP_GetSpecialFolder(5));
    const std::string formed = formBookName(name.text);
    // The formed name is compared, not the typed one, so an output given without folder or ending
    // is still recognised among the inputs. Zero is a valid row, hence the test for >= 0.
    if (int i = outputAmongBooks(formed, books()); i >= 0) {
        List1()->setCurrentRow(i);
        ui::showMessage("出力するブック名と同じものがあります。対象から外すか、出力するブック名を変更してください");
        return std::nullopt;
    }
    // The box shows the adjusted name even when it is then refused, so the message refers to what
    // the user sees.
    output_->SetText(QString::fromStdString(name.text));
    if (!name.ok) {
        output_->setFocus();
        ui::showMessage(name.message);
        return std::nullopt;
    }
    return formed;
}

void FRM_TMVYS011::run() {
    std::optional<std::string> output = check();
    if (!output) return;
    // Stored before the work begins: if the run is killed, the next start reads the book names
    // from this record to find the folders holding temporaries.
    storeSettings();
    hide();
    QCoreApplication::processEvents();
    showProgress("シートまとめ");
    CombineInput in;
    in.output = *output;
    in.exclusion1 = trimmed(ex1_);
    in.exclusion2 = trimmed(ex2_);
    in.mode = exact_->isChecked() ? "1" : "2";
    in.books = books();
    in.templ = programFile(kIndexTemplate);
    CombineResult r = combineBooks(in, runHooks());
    // The result is opened only when it was written; otherwise the form leaves without opening a
    // book.
    exitTool(r.written ? *output : std::string());
}

FRM_TMVYS011_HELP::FRM_TMVYS011_HELP(QWidget* parent) : QWidget(parent) {
    ui::setUpFixedForm(*this, "FRM_TMVYS011_HELP", QStringLiteral("(TMVYS011_HELP) "), 9000, 5400,
                       ui::screenFont(kFace, 11));
    foundation::SP_SetWindowCaption(*this);
    auto* text = label(this, "lblHelp",
                       QStringLiteral("例：月ごとの売上ブック（支店ごとに１シート）を１年分まとめる\n\n"
                                      "  売上4月.xlsx   本店 / 駅前店 / 合計\n"
                                      "  売上5月.xlsx   本店 / 駅前店 / 合計\n"
                                      "        ↓  「合計」を除外して F12\n"
                                      "  売上年間.xlsx  シート一覧 / 本店 / 駅前店 / 本店 (2) / 駅前店 (2)\n\n"
                                      "最初のブックのシートの後ろに、次のブックのシートが続きます。\n"
                                      "同じ名前のシートには (2)、(3) … が付きます。\n"
                                      "先頭の「シート一覧」から各シートへ移動できます。"),
                       11, 240, 240);
    text->setFixedWidth(tw(8520));
    auto* close = ui::placeButton(this, "cmdClose", QStringLiteral("閉じる"), 6960, 4620, 1800, 520);
    connect(close, &QPushButton::clicked, this, [this] { this->close(); });
    auto* keys = new ui::FunctionKeys(this, {});
    keys->setCancelButton(close);
    menus::centreForm(*this);
}

// ---- TMVYS02 -------------------------------------------------------------------------------------------

FRM_TMVYS021::FRM_TMVYS021(QWidget* parent)
    : ToolForm({"TMVYS02", "FRM_TMVYS021", "Excel出力セット補助(複数ブックを連続印刷する)", "F12:Excel印刷"}, 11400, 8400,
               parent) {
    // The button order fixes the stored mode: first header, second footer, third neither. mode()
    // and loadSettings() depend on it.
    auto* opts = frame(this, "Frame_Option", QStringLiteral("オプション"), 240, 3840, 10920, 1560);
    const char* captions[] = {"ファイル名/シート名/ページをヘッダに印刷する。", "ファイル名/シート名/ページをフッタに印刷する。",
                              "オプションなし"};
    for (int i = 0; i < 3; ++i) {
        opt_[i] = new QRadioButton(QString::fromUtf8(captions[i]), opts);
        opt_[i]->setObjectName(QStringLiteral("optHF_%1").arg(i + 1));
        opt_[i]->setGeometry(tw(180), tw(330 + i * 400), tw(9000), tw(360));
    }
    opt_[2]->setChecked(true);
    auto* about = frame(this, "Frame_About", QStringLiteral("説明"), 240, 5520, 10920, 1920);
    auto* t1 = label(about, "Label1", QStringLiteral("ブックを修正することはありません。ヘッダ又はフッタを付加して印刷するだけです。"), 10,
                     180, 360);
    auto* t2 = label(about, "Label2",
                     QStringLiteral("ブックにすでに設定されているヘッダ又はフッタにかかわらずヘッダ/フッタは　ブック名/シート名/頁　となります。"),
                     10, 180, 900);
    // The width has to be fixed before adjustSize(), which then finds the height the wrapped text
    // needs.
    for (QLabel* l : {t1, t2}) {
        l->setWordWrap(true);
        l->setFixedWidth(tw(10560));
        l->adjustSize();
    }
}

std::string FRM_TMVYS021::mode() const { return opt_[0]->isChecked() ? "1" : opt_[1]->isChecked() ? "2" : "3"; }

// Only modes "1" and "2" change a button; any other value leaves the constructor's choice of no
// option.
void FRM_TMVYS021::loadSettings() {
    std::optional<PrintPrm> p = loadPrintPrm(settingsFile());
    if (!p) return;
    if (p->mode == "1") opt_[0]->setChecked(true);
    else if (p->mode == "2") opt_[1]->setChecked(true);
    setBooks(p->books);
}

void FRM_TMVYS021::saveSettings() {
    PrintPrm p;
    p.mode = mode();
    p.books = books();
    if (p.books.size() > kMaxBooks) p.books.resize(kMaxBooks);
    savePrintPrm(settingsFile(), p);
}

namespace {

// Where the printed books went, for the closing message.
struct PrintedTo {
    std::vector<fs::path> files; // print-to-file: the numbered PDFs written
    std::string printer;         // else the printer they were sent to
};

// A PDF to the printer: to the print-to-file setting when it names a file,
// else to the program's printer through the print system's "lp" (the
// printer name and the file are arguments of their own, no shell).
bool deliverPdf(const fs::path& pdf, PrintedTo& to) {
    // The setting decides the whole route: with a file name in it no printer is looked up, and
    // to.files grows by one path per book.
    const std::string toFile = print::printToFileSetting();
    if (!toFile.empty()) {
        // Never over a file: one that another program put under the number
        // meanwhile keeps it, and this one takes the next.
        const auto bytes = records::readWholeFile(pdf);
        if (!bytes)
            return false;
        // nextPrintFile() only proposes a name; the exclusive create decides. If another program
        // takes the proposed file first, the create fails with EEXIST and a new name is asked for.
        // The bound of 100 keeps the loop from running without end, and any other error gives up
        // at once.
        for (int tries = 0; tries < 100; ++tries) {
            const fs::path file = print::nextPrintFile(toFile);
            // Made new (O_EXCL) under the folder's handle.
            const int fd = records::createNew(file, O_WRONLY);
            if (fd < 0 && errno == EEXIST)
                continue;
            if (fd < 0)
                return false;
            const bool written = records::writeAll(fd, *bytes);
            // close() comes first in the condition so that the descriptor is released even after a
            // failed write. Its result counts too, since some write errors are reported only
            // there. A partly written file is removed and never reaches to.files.
            if (::close(fd) != 0 || !written) {
                records::removeFile(file);
                return false;
            }
            to.files.push_back(file);
            return true;
        }
        return false;
    }
    const std::string printer = print::startPrinter();
    if (printer.empty()) {
        ui::showMessage("プリンタがありません。");
        return false;
    }
    const char* lp = "/usr/bin/lp";
    // Tested beforehand so that a missing print client gets its own message instead of a bare
    // failure.
    if (::access(lp, X_OK) != 0) {
        ui::showMessage("印刷には cups-client パッケージ（lp）が必要です。");
        return false;
    }
    // The first entry is the program name by convention. "--" ends the options, so a path
    // beginning with a dash is still taken as a file.
    std::vector<std::string> args = {"lp", "-d", printer, "--", pdf.string()};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay unchanged until the process is
    // started. The closing null marks the end of the array.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn() returns the error number itself, so any non-zero value means that no process
    // was started.
    if (posix_spawn(&pid, lp, nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    to.printer = printer;
    // Success means that lp ended normally with status 0, which is when it has accepted the job;
    // the paper may come out later.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// Two books of five and a stop give "印刷を中断しました。" followed by "5 冊のうち 2 冊のブックを印刷しました。". Written
// files are listed in preference to the printer name, and with neither the text ends there.
std::string bookPrintSummary(int printed, int total, bool stopped, const std::vector<fs::path>& files,
                             const std::string& printer) {
    std::string text = stopped ? "印刷を中断しました。\n" : std::string();
    text += std::to_string(total) + " 冊のうち " + std::to_string(printed) + " 冊のブックを印刷しました。";
    std::vector<std::string> names;
    for (const fs::path& f : files)
        names.push_back(f.string());
    if (!names.empty())
        text += "\n\n" + print::printedFilesText(names);
    else if (!printer.empty())
        text += "\n\nプリンタ：" + printer;
    return text;
}

void FRM_TMVYS021::run() {
    if (!booksChecked()) return;
    storeSettings();
    hide();
    QCoreApplication::processEvents();
    // Taken as a copy, so reversing it leaves the list on the screen and the stored order alone.
    std::vector<std::string> list = books();
    std::reverse(list.begin(), list.end()); // from the last entry to the first
    showProgress("連続印刷");
    // The converter takes seconds per book: the window paints, counts and
    // takes Esc or "中断" meanwhile; a stop asked acts after the book in hand.
    RunHooks hooks = runHooks();
    hooks.idle = [] { QCoreApplication::processEvents(); };
    PrintedTo to;
    const bool available = xlsx::officeAvailable();
    // The callback holds `to` by reference and fills it during the call, so it is complete once
    // printBooks() has returned.
    const int printed = printBooks(
        list, mode(), [&to](const fs::path& pdf, const std::string&) { return deliverPdf(pdf, to); }, hooks);
    // Read before the progress window is unloaded, while the state of this run is still in place.
    const bool stopped = xlsCancelled();
    unloadExcelRunForm();
    // Without the office converter the summary of printed books is not shown.
    if (available)
        ui::showMessage(bookPrintSummary(printed, static_cast<int>(list.size()), stopped, to.files, to.printer));
    exitTool();
}

// ---- TMVYS03 --------------------------------------------------------------------------------------------

FRM_TMVYS031::FRM_TMVYS031(QWidget* parent)
    : ToolForm({"TMVYS03", "FRM_TMVYS031", "Excel出力セット補助(シート一覧の作成）", "F12:Excel出力", false}, 10200, 4200,
               parent) {
    label(this, "Label1", QStringLiteral("指定したブックにシート名一覧のシートを追加します。"), 11, 480, 900);
    auto* f = frame(this, "Frame_Book", QStringLiteral("Excelブック名"), 240, 1440, 9720, 960);
    book_ = textBox(f, "txtOtFname", 255, 180, 380, 7500);
    auto* f9 = ui::placeButton(f, "cmdF9", QStringLiteral("F9:参照"), 7800, 350, 1740, 460);
    connect(f9, &QPushButton::clicked, this, [this] { chooseBook(book_, false); });
}

void FRM_TMVYS031::loadSettings() {
    std::optional<std::string> b = loadIndexPrm(settingsFile());
    if (!b) return;
    book_->SetText(QString::fromStdString(*b));
    std::string name;
    foundation::SP_SplitPath(*b, bookFolder_, name);
}

void FRM_TMVYS031::saveSettings() { saveIndexPrm(settingsFile(), book_->Text().toStdString()); }

// The index is added to the named book itself, so its own folder is the one to search for
// left-over temporaries.
std::vector<std::string> FRM_TMVYS031::writtenBooks() const {
    if (trimmed(book_).empty()) return {};
    return {trimmed(book_)};
}

// The file must exist already, as this tool extends a book and does not create one. Returns the
// path read back from the box after the name was adjusted, so screen, settings and work use the
// same name.
std::optional<std::string> FRM_TMVYS031::check() {
    const std::string name = trimmed(book_);
    std::error_code ec;
    // The error_code form makes an unreachable path count as missing instead of throwing.
    if (name.empty() || !fs::is_regular_file(name, ec)) {
        book_->setFocus();
        ui::showMessage("そのファイルは存在しません。");
        return std::nullopt;
    }
    BookNameCheck c = checkXlsBookName(book_->Text().toStdString(), SP_GetSpecialFolder(5));
    book_->SetText(QString::fromStdString(c.text));
    if (!c.ok) {
        book_->setFocus();
        ui::showMessage(c.message);
        return std::nullopt;
    }
    return trimmed(book_);
}

void FRM_TMVYS031::run() {
    std::optional<std::string> book = check();
    if (!book) return;
    storeSettings();
    // The form is disabled but not hidden, so no second F12 can start while events are processed
    // below.
    setEnabled(false);
    QCoreApplication::processEvents();
    showProgress("シート一覧");
    const bool done = indexBook(*book, programFile(kIndexTemplate), runHooks());
    // The book is opened only when the index was completed; a stop or failure passes an empty
    // path.
    exitTool(done ? *book : std::string());
}

// ---- TMVYS04 --------------------------------------------------------------------------------------------

namespace {

struct FieldSpec {
    // Serves as the widget's object name and as its key in fields_. It must be spelled as in
    // xlsx::kPageProperties, through which prime() and values() find the widget.
    const char* name;
    const char* caption;
    char kind; // 't' text, 'b' check, 'c' choice
    std::vector<std::pair<const char*, const char*>> choices; // value, caption
};

// The tab must be 0 to 3, in the order of the tab titles in the dialog. An empty choice value
// stands for a property that is not set.
const std::vector<FieldSpec>& fieldSpecs(int tab) {
    static const std::vector<FieldSpec> tabs[4] = {
        {{"Orientation", "印刷の向き", 'c', {{"", "(指定なし)"}, {"1", "縦"}, {"2", "横"}}},
         {"Zoom", "拡大縮小(%)  0:ページに合わせる", 't', {}},
         {"PaperSize", "用紙サイズ", 'c', {{"", "(指定なし)"}, {"9", "A4"}, {"8", "A3"}, {"11", "A5"}, {"12", "B4"}, {"13", "B5"}, {"1", "レター"}, {"5", "リーガル"}}},
         {"PrintQuality", "印刷品質(dpi)", 't', {}},
         {"FirstPageNumber", "先頭ページ番号(空欄:自動)", 't', {}},
         {"Order", "ページの方向", 'c', {{"", "(指定なし)"}, {"1", "左から右"}, {"2", "上から下"}}},
         {"Draft", "簡易印刷", 'b', {}}},
        {{"TopMargin", "上(pt)", 't', {}},
         {"BottomMargin", "下(pt)", 't', {}},
         {"LeftMargin", "左(pt)", 't', {}},
         {"RightMargin", "右(pt)", 't', {}},
         {"HeaderMargin", "ヘッダー(pt)", 't', {}},
         {"FooterMargin", "フッター(pt)", 't', {}},
         {"CenterHorizontally", "水平方向に中央", 'b', {}},
         {"CenterVertically", "垂直方向に中央", 'b', {}}},
        {{"LeftHeader", "ヘッダー左", 't', {}},
         {"CenterHeader", "ヘッダー中央", 't', {}},
         {"RightHeader", "ヘッダー右", 't', {}},
         {"LeftFooter", "フッター左", 't', {}},
         {"CenterFooter", "フッター中央", 't', {}},
         {"RightFooter", "フッター右", 't', {}}},
        {{"PrintTitleRows", "行のタイトル($1:$1)", 't', {}},
         {"PrintTitleColumns", "列のタイトル($A:$A)", 't', {}},
         {"PrintGridlines", "枠線", 'b', {}},
         {"PrintHeadings", "行列番号", 'b', {}},
         {"BlackAndWhite", "白黒印刷", 'b', {}},
         {"PrintComments", "コメント", 'c', {{"", "(指定なし)"}, {"0", "なし"}, {"1", "シートの末尾"}, {"2", "画面表示イメージ"}}}}};
    return tabs[tab];
}

} // namespace

FRM_TMVYS04_PageSetup::FRM_TMVYS04_PageSetup(QWidget* parent) : QDialog(parent) {
    setObjectName("FRM_TMVYS04_PageSetup");
    setWindowTitle(QStringLiteral("ページ設定"));
    setFont(ui::screenFont(kFace, 11));
    auto* root = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName("tabPageSetup");
    const char* names[] = {"ページ", "余白", "ヘッダー/フッター", "シート"};
    for (int t = 0; t < 4; ++t) {
        auto* page = new QWidget(tabs);
        auto* form = new QFormLayout(page);
        for (const FieldSpec& f : fieldSpecs(t)) {
            QWidget* w = nullptr;
            if (f.kind == 't') {
                auto* e = new QLineEdit(page);
                e->setMinimumWidth(tw(4200));
                w = e;
                form->addRow(QString::fromUtf8(f.caption), e);
            } else if (f.kind == 'b') {
                auto* c = new QCheckBox(QString::fromUtf8(f.caption), page);
                c->setTristate(true); // partially checked: not set
                w = c;
                form->addRow(QString(), c);
            } else {
                auto* c = new QComboBox(page);
                // The stored value travels as item data behind the caption, so captions can change
                // without affecting the settings.
                for (auto& [value, caption] : f.choices) c->addItem(QString::fromUtf8(caption), QString::fromUtf8(value));
                w = c;
                form->addRow(QString::fromUtf8(f.caption), c);
            }
            w->setObjectName(f.name);
            fields_[f.name] = w;
        }
        tabs->addTab(page, QString::fromUtf8(names[t]));
    }
    root->addWidget(tabs);
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName("cmdOK");
    auto* cancel = buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("cmdCancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    root->addWidget(buttons);
}

// Fills the widgets from the values, entry i belonging to property i. A missing value and an empty
// one look the same: empty text, a partly checked box or the unset choice. A property without a
// widget would make at() throw.
void FRM_TMVYS04_PageSetup::prime(const PageValues& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        QWidget* w = fields_.at(std::string(xlsx::kPageProperties[i]));
        const QString v = QString::fromStdString(values[i].value_or(""));
        if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(v);
        else if (auto* c = qobject_cast<QCheckBox*>(w))
            c->setCheckState(v.isEmpty() ? Qt::PartiallyChecked : v == "1" ? Qt::Checked : Qt::Unchecked);
        else if (auto* list = qobject_cast<QComboBox*>(w)) {
            int at = list->findData(v);
            if (at < 0) { // a value the list does not name is kept as it is
                // For example, a paper size that is not in the list becomes an entry of its own
                // with the number as caption, and values() returns it unchanged. Without this,
                // opening the dialog and pressing OK would lose it.
                list->addItem(v, v);
                at = list->count() - 1;
            }
            list->setCurrentIndex(at);
        }
    }
}

// The reverse of prime(), but each entry comes back as a string: a property left unset is "" and
// not a missing value. Check boxes give "1", "0", or "" when partly checked.
PageValues FRM_TMVYS04_PageSetup::values() const {
    PageValues out;
    for (std::size_t i = 0; i < out.size(); ++i) {
        QWidget* w = fields_.at(std::string(xlsx::kPageProperties[i]));
        std::string v;
        if (auto* e = qobject_cast<QLineEdit*>(w)) v = e->text().trimmed().toStdString();
        else if (auto* c = qobject_cast<QCheckBox*>(w))
            v = c->checkState() == Qt::PartiallyChecked ? "" : c->isChecked() ? "1" : "0";
        else if (auto* list = qobject_cast<QComboBox*>(w)) v = list->currentData().toString().toStdString();
        out[i] = v;
    }
    return out;
}

FRM_TMVYS041::FRM_TMVYS041(QWidget* parent)
    : ToolForm({"TMVYS04", "FRM_TMVYS041", "Excel出力セット補助(複数ブックのページ設定)", "F12:実　行"}, 11400, 8760,
               parent) {
    auto* about = frame(this, "Frame_About", QString(), 240, 3840, 10920, 3960);
    auto* t1 = label(about, "Label1",
                     QStringLiteral("実行ボタンをクリックすると、ページ設定画面が表示されます。ページ設定の各値を設定し OK ボタンをクリックしてください。"),
                     10, 180, 240);
    auto* t2 = label(about, "Label2", QStringLiteral("EXCELのバージョンによっては、一部設定できないものがありますのでご了承ください。"),
                     10, 180, 900);
    for (QLabel* l : {t1, t2}) {
        l->setWordWrap(true);
        l->setFixedWidth(tw(10560));
        l->adjustSize();
    }
    label(about, "Label3", QStringLiteral("ページ設定 ─ ページ ｜ 余白 ｜ ヘッダー/フッター ｜ シート"), 10, 180, 1500);
    label(about, "Label4", QStringLiteral("設定する部分の選択"), 11, 180, 1980);
    const char* captions[] = {"ページ部分の反映", "余白部分の反映", "ヘッダー/フッター部分の反映", "シート部分の反映"};
    for (int i = 0; i < 4; ++i) {
        chk_[i] = new QCheckBox(QString::fromUtf8(captions[i]), about);
        chk_[i]->setObjectName(QStringLiteral("chkP%1").arg(i + 1));
        // Places the boxes two by two: for i = 3 the left edge is 360 + 5280 = 5640 and the top
        // 2400 + 480 = 2880.
        chk_[i]->setGeometry(tw(360 + (i % 2) * 5280), tw(2400 + (i / 2) * 480), tw(5000), tw(400));
    }
    // Asks for the page values, starting from the ones given; nullopt when the user cancels. run()
    // goes through this member, so another function can supply the values without opening the
    // dialog.
    dialog = [this](const PageValues& start) -> std::optional<PageValues> {
        FRM_TMVYS04_PageSetup d(this);
        d.prime(start);
        if (d.exec() != QDialog::Accepted) return std::nullopt;
        return d.values();
    };
}

std::array<bool, 4> FRM_TMVYS041::groups() const {
    std::array<bool, 4> g{};
    for (int i = 0; i < 4; ++i) g[static_cast<std::size_t>(i)] = chk_[i]->isChecked();
    return g;
}

// The four boxes start unchecked, so only the groups marked in the record need setting. The tag is
// kept for run(), which uses it to tell whether the stored values may serve as the starting point.
void FRM_TMVYS041::loadSettings() {
    std::optional<PageSetupPrm> p = loadPageSetupPrm(settingsFile());
    if (!p) return;
    tag_ = p->tag;
    for (int i = 0; i < 4; ++i)
        if (p->groups[static_cast<std::size_t>(i)]) chk_[i]->setChecked(true);
    setBooks(p->books);
    stored_ = p->values;
}

void FRM_TMVYS041::saveSettings() {
    PageSetupPrm p;
    p.groups = groups();
    p.books = books();
    if (p.books.size() > kMaxBooks) p.books.resize(kMaxBooks);
    // The values last loaded or accepted in the dialog. Storing at F12 happens before the dialog
    // opens, so it writes the previous ones; those just chosen follow on exit.
    p.values = stored_;
    savePageSetupPrm(settingsFile(), p);
}

bool FRM_TMVYS041::check() {
    if (!booksChecked()) return false;
    const auto g = groups();
    // With no group chosen there would be nothing to apply, so the run is refused before the
    // dialog opens.
    if (!g[0] && !g[1] && !g[2] && !g[3]) {
        ui::showMessage("設定する部分の選択で最低１つは指定してください。");
        return false;
    }
    return true;
}

void FRM_TMVYS041::run() {
    if (!check()) return;
    storeSettings();
    setEnabled(false);
    QCoreApplication::processEvents();
    std::vector<std::string> list = books();
    std::reverse(list.begin(), list.end());
    hide();
    // the starting point: the stored values, or the template's own page setup
    PageValues start = stored_;
    // Without the tag the record holds no values the user has accepted, so the first sheet of the
    // template supplies them.
    if (tag_ != "YUK") {
        try {
            xlsx::Book templ = xlsx::Book::open(programFile(kPageTemplate));
            start = readPageValues(templ.sheet(templ.sheetNames().front()));
        } catch (const xlsx::XlsxError&) {
            ui::showMessage("必要な下記ファイルがありません。\n" + programFile(kPageTemplate).string() + "\n処理は続行できません。\n");
            exitTool();
        }
    }
    std::optional<PageValues> chosen = dialog(start);
    if (!chosen) exitTool(); // nothing changed, no message
    // Set before the work begins, so the choice is what saveSettings() writes on the way out and
    // what the dialog starts from next time.
    stored_ = *chosen;
    tag_ = "YUK";
    showProgress("複数ブックのページ設定");
    // The dialog shows all four tabs whatever is ticked; the groups passed here decide which parts
    // reach the books.
    applyPageSetup(list, *chosen, groups(), runHooks());
    unloadExcelRunForm();
    ui::showMessage("ページ設定は完了しました");
    exitTool();
}

// ---- start --------------------------------------------------------------------------------------------------

int SP_ToolStart(const std::string& code, const std::function<void(ToolForm&)>& afterShow) {
    foundation::processPendingEvents(2);
    // Must come before the form loads its settings, since settingsFile() takes the local folder
    // from the system data.
    foundation::SP_SysStartUp();
    ToolForm* form = nullptr;
    // The three codes named here have their own forms; any other code opens the page-setup tool.
    if (code == "TMVYS01") form = new FRM_TMVYS011;
    else if (code == "TMVYS02") form = new FRM_TMVYS021;
    else if (code == "TMVYS03") form = new FRM_TMVYS031;
    else form = new FRM_TMVYS041;
    auto* f12 = form->findChild<QPushButton*>("cmdF12");
    // F12 stays off until the settings are loaded and the clean-up is done, so a run cannot begin
    // with an incomplete form.
    f12->setEnabled(false);
    form->loadSettings();
    // what a killed run left: temporaries beside the books it was writing
    // (the settings are saved at F12) and private folders of this user
    std::vector<std::filesystem::path> folders;
    // Needs the loaded settings: the form names the books from them. Several books in one folder
    // simply repeat that folder in the list.
    for (const std::string& book : form->writtenBooks()) folders.push_back(fs::path(book).parent_path());
    xlsx::removeStaleTemps(folders);
    foundation::processPendingEvents();
    form->show();
    f12->setEnabled(true);
    foundation::processPendingEvents();
    // Called once the form is visible and usable, but before the event loop starts; an empty
    // function is skipped.
    if (afterShow) afterShow(*form);
    return QApplication::exec();
}

} // namespace tmv::excel::tools
