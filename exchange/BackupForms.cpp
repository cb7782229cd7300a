/*
 * Runs the two windows in which a backup or a restore of the system folder is chosen, confirmed
 * and started, and leaves the file work to the functions of Backup.h. One BackupScreens object
 * owns both windows and builds them for either kind. Control goes from runProgram to step 1, whose
 * run button checks the folder, fills the archive list and brings up step 2, whose run button
 * starts the backup or the restore. The steps share base_ and archives_, so step 2 needs a
 * step1Run that got through. A finished backup leaves through step1Leave, while a finished restore
 * ends the process itself.
 */
#include "exchange/BackupForms.h"

#include "exchange/ScreenParts.h"
#include "foundation/Chaining.h"
#include "foundation/FileDialog.h"
#include "foundation/Focus.h"
#include "foundation/HardCopy.h"
#include "foundation/SettingsFile.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "foundation/Wait.h"
#include "menus/MenuWidgets.h"
#include "platform/process/Programs.h"
#include "platform/records/FixedRecord.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ListKeys.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>

#include <thread>

namespace tmv::exchange {

using ui::tw;
namespace fs = std::filesystem;

namespace {

// The status bar: today's date at the bottom edge.
void addStatusBar(QWidget* form, int widthTwips, int heightTwips) {
    // The date is read once, when the window is built, so a program left open past midnight keeps
    // showing the earlier day.
    auto* bar = new QLabel(QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd")), form);
    bar->setObjectName("StatusBar1");
    bar->setFrameShape(QFrame::StyledPanel);
    bar->setGeometry(0, tw(heightTwips) - tw(300), tw(widthTwips), tw(300));
    bar->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

// rfind with position 0 can match only at the start, so this is a prefix test: "TMVM" followed by
// anything is a menu, "TMVR010" is not.
bool isMenuProgram(const std::string& code) {
    return code.rfind("TMVM", 0) == 0 || code.rfind("WBXLM", 0) == 0;
}

// An empty string stands for both failures, a folder that was not located and a record that could
// not be read; runProgram ends the process on it.
std::string readSettingsRecordBytes() {
    const std::string folder = foundation::SP_LocateSettingsDir();
    if (folder.empty())
        return {};
    records::FixedRecord rec(foundation::SysSettingsRec::kRecordLength);
    if (!records::readRecord(fs::path(folder) / foundation::kSettingsFileName, 1, rec))
        return {};
    return rec.bytes();
}

} // namespace

// ---- the screen frame --------------------------------------------------------------

BackupStepForm::BackupStepForm(const char* name, const QString& caption, QWidget* parent) : QWidget(parent) {
    // The size in twips is given again to addStatusBar, which places the bar from it, so the two
    // must change together.
    ui::setUpFixedForm(*this, name, caption, 9600, 7200, screenFace(12));
    menus::addHardCopyIcon(this, this);
    new ui::FunctionKeys(this, {12});
}

void BackupStepForm::place() {
    menus::centreForm(*this);
    foundation::SP_PlaceFormWideScreen(this);
    foundation::SP_SetWindowCaption(*this);
}

// A click that hardCopyClicked takes is reported as handled and goes no further; other events get
// the normal QWidget treatment.
bool BackupStepForm::eventFilter(QObject* watched, QEvent* event) {
    return hardCopyClicked(this, watched, event) || QWidget::eventFilter(watched, event);
}

// Ignoring the event keeps the window open when its close button is used. The user has to leave by
// the Esc button, whose path through step1Leave remembers the folder and starts the calling
// program.
void BackupStepForm::closeEvent(QCloseEvent* e) {
    e->ignore();
}

// ---- the two steps -----------------------------------------------------------------

BackupScreens::BackupScreens(BackupKind kind, std::string settingsRecord)
    : kind_(kind), settingsRecord_(std::move(settingsRecord)) {
    const bool backup = kind == BackupKind::Backup;
    const QString title =
        backup ? QStringLiteral("データのバックアップ") : QStringLiteral("データのリストア");

    step1_ = new BackupStepForm(backup ? "FRM_TMVR0101" : "FRM_TMVR1001",
                                backup ? QStringLiteral("(TMVR0101) ") : QStringLiteral("(TMVR1001) "));
    placeFaceLabel(step1_, "lblTitle", title, 20, 840, 240);
    placeFaceLabel(step1_, "Label1",
                   backup ? QStringLiteral("データを保存するドライブを指定してください。")
                          : QStringLiteral("バックアップデータを保存したドライブを指定してください。"),
                   12, 600, 1500);
    placeFaceLabel(step1_, "Label2",
                   QStringLiteral("（フォルダを指定します。その中の TMV_BACKUP フォルダを使います）"), 10.5,
                   600, 1950);
    drive_ = new QLineEdit(step1_);
    drive_->setObjectName("Drive1");
    drive_->setGeometry(tw(600), tw(2520), tw(6900), tw(420));
    auto* browse = ui::placeButton(step1_, "cmdRef", QStringLiteral("参照..."), 7620, 2500, 1320, 460);
    step1F12_ = ui::placeButton(step1_, "cmdF12", QStringLiteral("F12:実　行"), 7200, 6000, 2040, 560);
    auto* esc1 = ui::placeButton(step1_, "cmdEsc", QStringLiteral("ESC:メニューへ"), 240, 6000, 2040, 560);
    addStatusBar(step1_, 9600, 7200);

    step2_ = new BackupStepForm(backup ? "FRM_TMVR0102" : "FRM_TMVR1002",
                                backup ? QStringLiteral("(TMVR0102) ") : QStringLiteral("(TMVR1002) "));
    placeFaceLabel(step2_, "lblTitle", title, 20, 840, 240);
    if (backup) {
        // The 10 in this text is typed in, while the real limit is kKeepArchives, which step1Run
        // passes to listBackupArchives. Change both together.
        placeFaceLabel(
            step2_, "Label1",
            QStringLiteral("バックアップは 10世代 まで保存され、古いものから順に自動削除されています。"),
            10.5, 360, 1020);
    } else {
        placeFaceLabel(step2_, "Label1", QStringLiteral("復元したいバックアップファイルを指定してください。"),
                       12, 360, 960);
        auto* warn = placeFaceLabel(
            step2_, "Label3",
            QStringLiteral("注意：データが指定データの時点に戻ります。よく考えてからにしてください。"), 10.5,
            360, 1380);
        ui::setForeColor(warn, ui::vbColor(0x0000FF));
    }
    listHeading_ = placeFaceLabel(step2_, "Label2", QStringLiteral("下記時点のバックアップファイルがあります。"),
                                  12, 360, 1800);
    list_ = new QListWidget(step2_);
    list_->setObjectName("lstHAK");
    list_->setFont(ui::screenFont(QStringLiteral("ＭＳ ゴシック"), 12));
    list_->setGeometry(tw(360), tw(2220), tw(8880), tw(2700));
    // Only the restore acts on a chosen row; runBackup does not read the selection, so in the
    // backup the list is just for viewing.
    if (!backup)
        ui::pickByKeyboard(list_, [this] { step2Run(); });
    if (backup) {
        placeFaceLabel(step2_, "lblMemo", QStringLiteral("メモ"), 12, 360, 5100);
        // No length limit is set on the field. An overlong memo is refused by memoProblem in
        // runBackup, with a message, rather than cut while it is typed.
        memo_ = new QLineEdit(step2_);
        memo_->setObjectName("txtMEMO");
        memo_->setGeometry(tw(1200), tw(5040), tw(8040), tw(400));
    }
    lbl2_ = placeFaceLabel(step2_, "lbl2", QString(), 10.5, 360, 5580);
    lbl2_->setFixedWidth(tw(8880));
    // Sized before it has a text: give it the height of one line of its font.
    lbl2_->setFixedHeight(lbl2_->fontMetrics().height() + 2);
    auto* f12b = ui::placeButton(step2_, "cmdF12", QStringLiteral("F12:実　行"), 7200, 6000, 2040, 560);
    auto* esc2 = ui::placeButton(step2_, "cmdEsc", QStringLiteral("ESC:前画面"), 240, 6000, 2040, 560);
    addStatusBar(step2_, 9600, 7200);

    QObject::connect(browse, &QPushButton::clicked, step1_, [this] {
        // A cancelled dialog returns no value and leaves the field as it was. The chosen folder is
        // not checked here but in step1Run, as a typed one is.
        const auto chosen = foundation::SP_ChooseFolder(step1_, "フォルダの指定", drive_->text().toStdString());
        if (chosen)
            drive_->setText(QString::fromStdString(*chosen));
    });
    QObject::connect(step1F12_, &QPushButton::clicked, step1_, [this] { step1Run(); });
    QObject::connect(esc1, &QPushButton::clicked, step1_, [this] { step1Leave(); });
    QObject::connect(f12b, &QPushButton::clicked, step2_, [this] { step2Run(); });
    QObject::connect(esc2, &QPushButton::clicked, step2_, [this] { step2Back(); });

    // This fills only the field; base_ stays empty until step1Run accepts a folder, and saveFolder
    // depends on that difference.
    drive_->setText(QString::fromStdString(loadBaseFolder(code()).string()));
    step1_->place();
    step2_->place();
}

// The windows were made without a parent, so Qt does not delete them. Each takes its child widgets
// and button connections with it.
BackupScreens::~BackupScreens() {
    delete step1_;
    delete step2_;
}

// The run button stays disabled while waiting events are handled and the window comes up, so an
// early press cannot start step1Run.
void BackupScreens::showStep1() {
    step1F12_->setEnabled(false);
    foundation::processPendingEvents();
    step1_->show();
    step1F12_->setEnabled(true);
    foundation::processPendingEvents();
}

// A folder accepted by step1Run takes precedence; the text of the field counts only while base_ is
// empty. With neither, nothing is written.
void BackupScreens::saveFolder() {
    if (!base_.empty() || !drive_->text().trimmed().isEmpty()) {
        const fs::path chosen = base_.empty() ? fs::path(drive_->text().trimmed().toStdString()) : base_;
        saveBaseFolder(code(), foundation::Sys().paths.LocalDir, chosen);
    }
}

void BackupScreens::step1Run() {
    const fs::path base = drive_->text().trimmed().toStdString();
    std::error_code ec;
    // A relative path is refused because its meaning would depend on the working directory. With
    // the error code passed, is_directory answers false for an unreadable path instead of
    // throwing.
    if (base.empty() || !base.is_absolute() || !fs::is_directory(base, ec)) {
        ui::showMessage("指定されたフォルダがありません\n" + base.string(), ui::Buttons::Ok,
                        ui::Icon::Critical);
        return;
    }
    const FreeSpaceCheck space = checkBackupFreeSpace(base);
    if (!space.ok) {
        ui::showMessage(space.message);
        return;
    }
    // From here the folder counts as accepted: saveFolder will remember it even when the restore
    // finds no archive below and stays on step 1.
    base_ = base;
    const fs::path folder = backupFolder(base);
    // Listing also prunes, for both kinds: with 12 archives in the folder, the two oldest are
    // deleted here, before step 2 appears.
    archives_ = listBackupArchives(folder, kArchivePrefix, kKeepArchives);
    list_->clear();
    // Row i of the list must stay entry i of archives_.paths, because runRestore uses the row
    // number as the index.
    for (const auto& line : archives_.lines)
        list_->addItem(QString::fromStdString(line));
    // Without an archive a restore has nothing to offer and stays on step 1; a backup goes on with
    // an empty list.
    if (kind_ == BackupKind::Restore && archives_.paths.empty()) {
        ui::showMessage("そのドライブのには\nバックアップデータはありません");
        return;
    }
    // The heading says what the list holds: a first backup finds none.
    listHeading_->setText(archives_.lines.empty() ? QStringLiteral("このフォルダにはまだバックアップファイルがありません。")
                                                  : QStringLiteral("下記時点のバックアップファイルがあります。"));
    // The label is not in a layout, so it keeps its old size when the text changes, and a longer
    // heading would be cut off.
    listHeading_->adjustSize();
    lbl2_->setText(QStringLiteral("ﾊﾞｯｸｱｯﾌﾟ保存フォルダ ： ") + QString::fromStdString(folder.string()));
    step1_->hide();
    step2_->show();
    foundation::processPendingEvents();
}

void BackupScreens::step1Leave() {
    saveFolder();
    const std::string target = foundation::SP_ReadModori(code());
    step1_->hide();
    step2_->hide();
    foundation::processPendingEvents(2);
    // The marker is removed before it may be written again; in the opposite order the new marker
    // would be lost.
    foundation::SP_KillMenuDat();
    // The import's first step, which links here, starts only with the marker;
    // the menus do not need it.
    if (!target.empty() && !isMenuProgram(target))
        foundation::SP_WriteMenuDat(code());
    foundation::SP_RunProgramAndEnd(target);
    // Reached if SP_RunProgramAndEnd comes back; it keeps the promise of [[noreturn]].
    process::endProcess(0);
}

// base_ and archives_ keep their values here; the next successful step1Run replaces both before
// step 2 is shown again.
void BackupScreens::step2Back() {
    step2_->hide();
    foundation::processPendingEvents();
    step1_->show();
}

void BackupScreens::step2Run() {
    if (kind_ == BackupKind::Backup)
        runBackup();
    else
        runRestore();
}

// Declining the question returns to step 1, while a bad memo or a failed backup leaves the user on
// step 2 with the memo still in its field.
void BackupScreens::runBackup() {
    if (ui::showMessage("データバックアップ\nを行います。よろしいですか", ui::Buttons::OkCancel) !=
        ui::Answer::Ok) {
        step2Back();
        return;
    }
    const std::string memo = foundation::SP_TrimBlanks(memo_->text().toStdString());
    if (const std::string problem = memoProblem(memo); !problem.empty()) {
        ui::showMessage(problem, ui::Buttons::Ok, ui::Icon::Critical);
        memo_->setFocus();
        return;
    }
    // makeBackup runs on this thread and blocks the event loop, so the wait window has to be
    // painted before the call. Step 2 is disabled first, so that the events handled for that
    // painting cannot start a second run.
    step2_->setEnabled(false);
    auto& wait = foundation::OMATI_LONG::instance();
    wait.lblMsg2()->setText(QStringLiteral("バックアップ中です"));
    wait.show();
    foundation::processPendingEvents();
    const BackupOutcome outcome = makeBackup(foundation::Sys().paths.SystemDir, base_, memo, currentStamp());
    foundation::OMATI_LONG::unload();
    step2_->setEnabled(true);
    foundation::processPendingEvents();
    if (!outcome.ok) {
        ui::showMessage(outcome.message, ui::Buttons::Ok, ui::Icon::Critical);
        return;
    }
    ui::showMessage(outcome.message, ui::Buttons::Ok, ui::Icon::Information);
    step1Leave();
}

void BackupScreens::runRestore() {
    const int row = list_->currentRow();
    // The row is tested first because currentItem() is null when there is no current row. A Qt
    // list can also have a current row that is not selected, and that must not count as a choice.
    if (row < 0 || row >= static_cast<int>(archives_.paths.size()) || !list_->currentItem()->isSelected()) {
        ui::showMessage("復元するファイルを指定して下さい");
        return;
    }
    if (ui::showMessage(archives_.lines[row] + "\nが対象です。よろしいですか", ui::Buttons::OkCancel) !=
        ui::Answer::Ok)
        return;
    const std::string settingsDir = foundation::SP_LocateSettingsDir();
    if (settingsDir.empty())
        process::endProcess(1);
    RestoreRequest request;
    request.systemDir = foundation::Sys().paths.SystemDir;
    request.workDb = foundation::Sys().paths.WorkDbPath;
    request.archive = archives_.paths[row];
    request.settingsFile = fs::path(settingsDir) / foundation::kSettingsFileName;
    // This is the record read at program start, not a fresh read: the extracted tree may bring its
    // own settings file, and restoreArchive puts this record back over it.
    request.settingsRecord = settingsRecord_;

    step2_->setEnabled(false);
    auto& wait = foundation::OMATI_LONG::instance();
    wait.lblMsg2()->setText(QStringLiteral("復元中です"));
    wait.show();
    foundation::processPendingEvents();
    const RestoreOutcome outcome = restoreArchive(request);
    foundation::OMATI_LONG::unload();
    step2_->setEnabled(true);
    foundation::processPendingEvents();
    // Refused and Failed are handled alike, since both leave the system folder as it was; the list
    // is still valid and another archive can be chosen.
    if (outcome.status != RestoreStatus::Done) {
        ui::showMessage(outcome.message, ui::Buttons::Ok, ui::Icon::Critical);
        return;
    }
    // This way out does not pass through step1Leave, so the folder is remembered here, and only
    // after a successful restore.
    saveFolder();
    step2_->hide();
    // The old tree is removed while the user reads the message.
    std::thread cleanup([sys = request.systemDir] { discardRestoreLeftovers(sys); });
    ui::showMessage(outcome.message);
    // Destroying a thread that was not joined would terminate the program, and ending the process
    // earlier would cut the removal short. A user who closes the message quickly waits here.
    cleanup.join();
    process::endProcess(0);
}

// ---- start -----------------------------------------------------------------------------

namespace {

int runProgram(BackupKind kind, const std::function<void(BackupScreens&)>& afterShow) {
    foundation::processPendingEvents(2);
    foundation::Sys().StartMode = "MN";
    foundation::SP_SysStartUp();
    std::string record;
    if (kind == BackupKind::Restore) {
        // Read before any window is shown, while the settings file is still the one from before
        // the restore. Without the record the program ends with code 1.
        record = readSettingsRecordBytes();
        if (record.empty())
            process::endProcess(1);
    }
    // The buttons call into this object, so it has to live until exec() returns.
    BackupScreens screens(kind, std::move(record));
    screens.showStep1();
    if (afterShow)
        afterShow(screens);
    return QApplication::exec();
}

} // namespace

int runBackupProgram(const std::function<void(BackupScreens&)>& afterShow) {
    return runProgram(BackupKind::Backup, afterShow);
}

int runRestoreProgram(const std::function<void(BackupScreens&)>& afterShow) {
    return runProgram(BackupKind::Restore, afterShow);
}

} // namespace tmv::exchange
