// The condition record uses a member named like a Qt keyword: its header
// comes before any Qt header.
#include "exchange/CondSources.h"
#include "extraction/CondFormControl.h"
#include "extraction/ExtractServices.h"

#include "exchange/ExportForm.h"

#include "exchange/ProgressTick.h"
#include "exchange/ScreenParts.h"
#include "extraction/CondFormControl.h"
#include "extraction/ExtractError.h"
#include "extraction/ExtractServices.h"
#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/FileDialog.h"
#include "foundation/FileUtil.h"
#include "foundation/Focus.h"
#include "foundation/HardCopy.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "foundation/Wait.h"
#include "menus/MenuWidgets.h"
#include "platform/codec/Cp932.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>

namespace tmv::exchange {

using ui::tw;
namespace fs = std::filesystem;

namespace {

// The font is fixed-width, so the three-digit item numbers that begin the captions line up under
// each other.
QListWidget* placeList(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    list->setFont(ui::screenFont(QStringLiteral("ＭＳ ゴシック"), 10.5));
    list->setGeometry(tw(left), tw(top), tw(width), tw(height));
    return list;
}

// The span only borrows the extraction module's groups. It is fetched anew for each use and not
// kept in the form, and it must not be asked for before the groups have been read.
CsvClassGroups classGroups() {
    return extraction::extractModule().classGroups;
}

} // namespace

// Places the widgets and creates the condition host but reads no data: captions 190 to 220 need
// group names that may not be loaded yet. The item lists therefore stay empty until loadScreen().
FRM_TMVC1001::FRM_TMVC1001(QWidget* parent) : QWidget(parent) {
    ui::setUpFixedForm(*this, "FRM_TMVC1001", QStringLiteral("(TMVC1001) "), 12600, 8700, screenFace(11));
    menus::addHardCopyIcon(this, this);
    placeFaceLabel(this, "lblTitle", QStringLiteral("お客様情報の取り出し(csv形式)"), 18, 840, 200);

    placeFaceLabel(this, "Label2", QStringLiteral("取り出し可能項目"), 11, 240, 900);
    list2_ = placeList(this, "List2", 240, 1200, 4200, 3600);
    placeFaceLabel(this, "Label3", QStringLiteral("取り出し指定済み項目"), 11, 5880, 900);
    list3_ = placeList(this, "List3", 5880, 1200, 4200, 3600);
    // Sorting is needed for a correct file, not just for looks. csvHeaderLine() writes titles in
    // the order of the chosen captions, while csvCustomerLine() writes values in table order.
    // Captions begin with their three-digit number, so sorted text is table order: choosing "130:"
    // and then "010:" still gives 010, 130 in both. Without it, values could stand under the wrong
    // titles.
    list2_->setSortingEnabled(true);
    list3_->setSortingEnabled(true);
    auto* cmdM2KSen = ui::placeButton(this, "cmdM2KSen", QStringLiteral("指定"), 4560, 1500, 1200, 460);
    auto* cmdK2MSen = ui::placeButton(this, "cmdK2MSen", QStringLiteral("解除"), 4560, 2100, 1200, 460);
    auto* cmdAllSet = ui::placeButton(this, "cmdAllSet", QStringLiteral("全指定"), 4560, 3300, 1200, 460);
    auto* cmdAllCLEAR = ui::placeButton(this, "cmdAllCLEAR", QStringLiteral("全解除"), 4560, 3900, 1200, 460);

    placeFaceLabel(this, "Label4", QStringLiteral("抽出条件"), 11, 10320, 900);
    auto* cmdNew = ui::placeButton(this, "cmdNew", QStringLiteral("設    定"), 10320, 1200, 2040, 460);
    auto* cmdMae = ui::placeButton(this, "cmdMae", QStringLiteral("前条件に戻す"), 10320, 1800, 2040, 460);
    auto* cmdDM = ui::placeButton(this, "cmdDM", QStringLiteral("ＤＭ設定から取得"), 10320, 2400, 2040, 460);
    auto* cmdEL =
        ui::placeButton(this, "cmdEL", QStringLiteral("メール設定から取得"), 10320, 3000, 2040, 460);
    list1_ = placeList(this, "List1", 240, 4980, 12120, 1560);
    // The list only shows the condition description, so it is left out of the focus order that Tab
    // and Enter follow.
    list1_->setFocusPolicy(Qt::NoFocus);

    placeFaceLabel(this, "Label5", QStringLiteral("出力ファイル名"), 11, 240, 6780);
    path_ = new QLineEdit(this);
    path_->setObjectName("txtOtFname");
    path_->setGeometry(tw(1920), tw(6720), tw(9000), tw(400));
    auto* cmdInSansyo = ui::placeButton(this, "cmdInSansyo", QStringLiteral("参照"), 11040, 6700, 1320, 440);

    auto* cmdEsc = ui::placeButton(this, "cmdEsc", QStringLiteral("ESC:メニューへ"), 240, 7800, 2040, 560);
    cmdF12_ = ui::placeButton(this, "cmdF12", QStringLiteral("F12:実 行"), 10320, 7800, 2040, 560);

    panels_ = std::make_unique<menus::InfoPanels>(*this, 7200, 9840, 120, 2400);

    connect(list2_, &QListWidget::itemDoubleClicked, this, [this] { chooseItem(); });
    connect(list3_, &QListWidget::itemDoubleClicked, this, [this] { unchooseItem(); });
    connect(cmdM2KSen, &QPushButton::clicked, this, [this] { chooseItem(); });
    connect(cmdK2MSen, &QPushButton::clicked, this, [this] { unchooseItem(); });
    connect(cmdAllSet, &QPushButton::clicked, this, [this] { chooseAll(); });
    connect(cmdAllCLEAR, &QPushButton::clicked, this, [this] { clearAll(); });
    connect(cmdInSansyo, &QPushButton::clicked, this, [this] { browse(); });
    // The lambdas look up host_ when the button is clicked, so these connections can be made
    // before host_ is created below.
    connect(cmdNew, &QPushButton::clicked, this, [this] { host_->set(); });
    connect(cmdMae, &QPushButton::clicked, this, [this] { host_->previous(); });
    connect(cmdDM, &QPushButton::clicked, this, [this] { host_->fromDm(); });
    connect(cmdEL, &QPushButton::clicked, this, [this] { host_->fromMail(); });
    connect(cmdF12_, &QPushButton::clicked, this, [this] { run(); });
    connect(cmdEsc, &QPushButton::clicked, this, [this] { quit(); });
    connect(path_, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
    new ui::FunctionKeys(this, {12});

    CondSourceSettings settings;
    settings.condFile = foundation::localFolderFile("TMVC100.KQX");
    settings.mailPurpose = "P1";
    // The host keeps plain pointers to this form and to list1_, so list1_ has to be placed before
    // this line.
    host_ = std::make_unique<CondSourceHost>(this, list1_, std::move(settings));

    menus::centreForm(*this);
    foundation::SP_PlaceFormWideScreen(this);
    foundation::SP_SetWindowCaption(*this);
    panels_->show();
}

// Defined here because the unique_ptr members host_ and panels_ need the complete types to delete
// what they hold.
FRM_TMVC1001::~FRM_TMVC1001() = default;

// Only presses that no child widget accepts arrive here, so clicking a free part of the form
// toggles the information panels.
void FRM_TMVC1001::mousePressEvent(QMouseEvent* e) {
    panels_->toggle();
    QWidget::mousePressEvent(e);
}

bool FRM_TMVC1001::eventFilter(QObject* watched, QEvent* event) {
    return hardCopyClicked(this, watched, event) || QWidget::eventFilter(watched, event);
}

// The window's own close request is refused; leaving goes through quit(), which saves the screen's
// values first.
void FRM_TMVC1001::closeEvent(QCloseEvent* e) {
    e->ignore();
}

// Needs the classification groups to be loaded. items_ is built first because refreshItemLists()
// compares against it, and list3_ is filled before that call so that remembered choices disappear
// from list2_. With no parameter file the path is empty and nothing is chosen.
void FRM_TMVC1001::loadScreen() {
    items_ = csvExportItems(classGroups());
    list2_->clear();
    for (const auto& item : items_)
        list2_->addItem(QString::fromStdString(item.caption()));
    const CsvExportPrm prm = readCsvExportPrm(foundation::localFolderFile("TMVC100.PRM"));
    path_->setText(QString::fromStdString(prm.path));
    foundation::SP_SplitPath(prm.path, folder_, name_);
    list3_->clear();
    for (const auto& caption : prm.captions)
        list3_->addItem(QString::fromStdString(caption));
    refreshItemLists();
    host_->start();
}

// The order is that of the sorted list3_, which the header line relies on.
std::vector<std::string> FRM_TMVC1001::chosenCaptions() const {
    std::vector<std::string> out;
    for (int i = 0; i < list3_->count(); ++i)
        out.push_back(list3_->item(i)->text().toStdString());
    return out;
}

// list3_ alone holds the choice; list2_ is derived from it as every item of items_ whose caption
// is not chosen. Call this after each change to list3_.
void FRM_TMVC1001::refreshItemLists() {
    const auto chosen = chosenCaptions();
    list2_->clear();
    for (const auto& item : items_)
        if (std::find(chosen.begin(), chosen.end(), item.caption()) == chosen.end())
            list2_->addItem(QString::fromStdString(item.caption()));
}

void FRM_TMVC1001::chooseItem() {
    QListWidgetItem* item = list2_->currentItem();
    // A list can have a current item that is not selected, so both are tested.
    if (!item || !item->isSelected()) {
        ui::showMessage("選択されていません");
        return;
    }
    // The text is copied before the refresh, which clears list2_ and deletes the item that `item`
    // points to.
    list3_->addItem(item->text());
    refreshItemLists();
}

void FRM_TMVC1001::unchooseItem() {
    QListWidgetItem* item = list3_->currentItem();
    if (!item || !item->isSelected()) {
        ui::showMessage("選択されていません");
        return;
    }
    // takeItem() hands ownership to the caller, so the item must be deleted here.
    delete list3_->takeItem(list3_->row(item));
    refreshItemLists();
}

// Rebuilds list3_ from items_ instead of moving what is left in list2_, so saved captions that no
// longer match an item are dropped.
void FRM_TMVC1001::chooseAll() {
    list2_->clear();
    list3_->clear();
    for (const auto& item : items_)
        list3_->addItem(QString::fromStdString(item.caption()));
}

void FRM_TMVC1001::clearAll() {
    list3_->clear();
    refreshItemLists();
}

void FRM_TMVC1001::browse() {
    std::string folder, name, status;
    foundation::SP_SaveFileDialog(this, folder_, "", "*.CSV", "", folder, name, status);
    // Any other status leaves the path and the remembered folder as they were.
    if (status != "OK")
        return;
    // "list" becomes "list.CSV" and "list.csv" stays, but "a.xlsx" becomes "a.xlsx.CSV", because
    // the fourth character from its end is "x".
    name = withCsvExtension(name);
    path_->setText(QString::fromStdString(folder + name));
    folder_ = folder;
    name_ = name;
}

// Tells the user the first problem itself and answers "OK" or "NG"; the caller only has to stop.
std::string FRM_TMVC1001::checkInput() {
    if (list3_->count() == 0) {
        ui::showMessage("取り出しデータが１つも選択されていません");
        return "NG";
    }
    const std::string path = foundation::plainTrim(path_->text().toStdString());
    if (path.empty()) {
        path_->setFocus();
        ui::showMessage("指定して下さい");
        return "NG";
    }
    // A slash anywhere is enough: "out.CSV" is refused, "/data/out.CSV" passes.
    if (path.find('/') == std::string::npos) {
        path_->setFocus();
        ui::showMessage("ドライブ/フォルダを指定して下さい");
        return "NG";
    }
    return "OK";
}

// Control passes from the opened output through the extraction and the work tables to
// writeCsvFile(). Every return after the form is disabled has to call endRun() first, or the
// screen stays locked.
void FRM_TMVC1001::run() {
    if (checkInput() != "OK")
        return;
    // Pending events are processed during the run; a disabled form keeps a second click from
    // starting another run inside this one.
    setEnabled(false);
    foundation::Tyu_OMatI::instance().show();
    foundation::processPendingEvents();
    auto endRun = [this] {
        foundation::KEIKADS2::unload();
        foundation::processPendingEvents();
        foundation::Tyu_OMatI::unload();
        setEnabled(true);
    };

    CsvOutput out;
    const fs::path path = foundation::plainTrim(path_->text().toStdString());
    if (const std::string error = out.open(path); !error.empty()) {
        // Comes before setFocus(), since a disabled widget cannot take the focus.
        endRun();
        path_->setFocus();
        ui::showMessage(csvOpenFailureMessage(error), ui::Buttons::Ok, ui::Icon::Critical);
        return;
    }
    const std::vector<std::string> chosen = chosenCaptions();
    host_->takeFromForm();
    std::int64_t count = 0;
    std::int64_t total = 0;
    try {
        extraction::ExtractRequest request;
        request.mode = extraction::RunMode::Create;
        request.keyPath = foundation::localFolderFile("TMVC100.KEY");
        count = extraction::SP_RunExtract(host_->current(), request).count;
        if (count > 0) {
            auto& progress = foundation::KEIKADS2::instance();
            progress.setKensu(QString());
            progress.proBAR()->setValue(0);
            progress.proBAR()->setVisible(true);
            progress.lblKey()->setText(QStringLiteral("取りだし中"));
            progress.setKensu(QString());
            progress.show();
            foundation::processPendingEvents();
            // The key file written by SP_RunExtract() becomes the key table, which the join turns
            // into the result table that writeCsvFile() reads. The order is fixed, and the file
            // name must match request.keyPath. `total` serves only as the progress maximum; the
            // test for no customers uses `count`.
            total =
                extraction::SP_ExtractKeyToTable(foundation::localFolderFile("TMVC100.KEY"), kCsvKeyTable);
            extraction::SP_JoinExtractKeyM1(kCsvKeyTable, kCsvResultTable);
        }
    } catch (const std::exception& e) {
        // Drops the temporary, so a file already at the chosen path stays unchanged.
        out.abandon();
        endRun();
        ui::showMessage(std::string("抽出できませんでした\n") + e.what(), ui::Buttons::Ok,
                        ui::Icon::Critical);
        return;
    }
    if (count == 0) {
        out.abandon();
        endRun();
        ui::showMessage("指定条件での件数は０件でした\n");
        return;
    }
    CsvRunResult result;
    try {
        result = writeCsvFile(out, foundation::WorkDb(), kCsvResultTable, chosen, classGroups(), total,
                              [](std::int64_t done, std::int64_t all) {
                                  SP_KeikaProgressTick(static_cast<std::int32_t>(done),
                                                       static_cast<std::int32_t>(all));
                              });
    } catch (const std::exception& e) {
        // After an exception from the row loop, writeCsvFile() has already discarded the output,
        // so close() finds no temporary and renames nothing.
        out.close();
        result.ok = false;
        result.error = e.what();
    }
    endRun();
    if (result.ok)
        ui::showMessage(std::to_string(result.written) + " 件のお客様を取り出しました\n" + path.string());
    else
        ui::showMessage(csvWriteFailureMessage(result.error), ui::Buttons::Ok, ui::Icon::Critical);
}

// A failure is told but not passed on, so leaving continues. The conditions are saved second and
// are skipped when writing the parameter file throws.
void FRM_TMVC1001::saveOnLeave() {
    CsvExportPrm prm;
    prm.path = path_->text().toStdString();
    prm.captions = chosenCaptions();
    try {
        writeCsvExportPrm(foundation::localFolderFile("TMVC100.PRM"), prm);
        host_->save();
    } catch (const std::exception& e) {
        ui::showMessage(std::string("画面の設定を保存できませんでした\n") + e.what(), ui::Buttons::Ok,
                        ui::Icon::Exclamation);
    }
}

void FRM_TMVC1001::quit() {
    foundation::SP_ExitToCaller("TMVC100", {[this] {
                                                // The screen is saved while its widgets and the
                                                // databases are still there.
                                                saveOnLeave();
                                                foundation::SP_CloseDataBases();
                                            },
                                            [this] {
                                                hide();
                                                extraction::unloadCondForm();
                                            }});
}

int runCsvExportProgram(const std::function<void(FRM_TMVC1001&)>& afterShow) {
    // The casts below hold because the form handed to both callbacks is the one created here.
    return runCondSourceHost([] { return new FRM_TMVC1001; },
                             [](QWidget& form) { static_cast<FRM_TMVC1001&>(form).loadScreen(); },
                             [&](QWidget& form) {
                                 // Calling an empty std::function would throw, so the hook is
                                 // tested first.
                                 if (afterShow)
                                     afterShow(static_cast<FRM_TMVC1001&>(form));
                             });
}

} // namespace tmv::exchange

// The form's meta-object compiled here, not with the backup and import forms'
// in the folder's shared moc object: that object would bring their code (and
// libraries) into every program that shows this form.
#include "moc_ExportForm.cpp"
