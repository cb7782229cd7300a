#include "mail/timed/Manager.h"

#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/FileUtil.h"
#include "foundation/HardCopy.h"
#include "foundation/OpenDoc.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextChecks.h"
#include "foundation/TextUtil.h"
#include "foundation/Wait.h"
#include "mail/send/ScreenText.h"
#include "mail/send/SendLock.h"
#include "mail/timed/TimedChain.h"
#include "menus/UserSettings.h"
#include "platform/codec/Cp932.h"
#include "platform/process/Programs.h"
#include "platform/records/FileOps.h"
#include "platform/records/Permissions.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QScreen>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>

namespace tmv::mail {
namespace {

using foundation::Sys;
using screentext::message;
using screentext::qs;

void addRows(QListWidget* list, const std::vector<std::string>& rows) {
    for (const auto& row : rows)
        list->addItem(qs(row));
}

// Shows the end of the list with nothing chosen.
void showEnd(QListWidget* list) {
    ui::showListEnd(list, false);
}

void centre(QWidget& form) {
    form.adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        form.move(screen->availableGeometry().center() - form.rect().center());
}

} // namespace

ScheduleManager::ScheduleManager(std::filesystem::path localDir, std::filesystem::path scheduleFile)
    : localDir_(std::move(localDir)), schedule_(std::move(scheduleFile)), state_(localDir_) {
    main_ = new FRM_TMVL0301;
    recovery_ = new FRM_TMVL0302;
    connect(main_->cmdF12, &QPushButton::clicked, this, &ScheduleManager::SP_ManagerApply);
    connect(main_->cmdEsc, &QPushButton::clicked, this, [this] { SP_ManagerExit(); });
    connect(main_->cmdFUKYU, &QPushButton::clicked, this, [this] {
        centre(*recovery_);
        recovery_->show();
        recovery_->raise();
    });
    connect(main_->cmdLog, &QPushButton::clicked, this, &ScheduleManager::SP_ManagerExportLog);
    connect(main_, &FRM_TMVL0301::faqClicked, this, &ScheduleManager::openFaq);
    connect(main_->List1, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        main_->List1->setCurrentItem(item);
        SP_ManagerShowRow(1);
    });
    // Enter on an entry acts as its click: shows it and turns its tick.
    connect(main_, &ScheduleScreen::entryPicked, this, [this] { SP_ManagerShowRow(1); });
    connect(recovery_->Command1, &QPushButton::clicked, this, &ScheduleManager::SP_ManagerRecover);
    connect(recovery_->cmdEsc, &QPushButton::clicked, recovery_, &QWidget::hide);
}

ScheduleManager::~ScheduleManager() {
    delete recovery_.data();
    delete main_.data();
}

void ScheduleManager::SP_ManagerInitScreen() {
    SP_ManagerFillLists();
    main_->lblFrmmemo->setText(QStringLiteral("予定一覧のリスト部をクリックすると、その内容を表示します。"));
    main_->lblHani->clear();
    main_->lblDay->clear();
    main_->lblCmn->clear();
}

void ScheduleManager::SP_ManagerFillLists() {
    auto& wait = foundation::OMATI_LONG::instance();
    wait.lblMsg1()->setText(QStringLiteral("準備中です。しばらくお待ちください"));
    wait.show();
    foundation::processPendingEvents(1);
    main_->List1->clear();
    main_->List2->clear();
    main_->List3->clear();
    const foundation::ScheduleTable table = schedule_.load();
    loadFailed_ = !table.ok;
    wait.lblMsg1()->setText(QStringLiteral("あとしばらくお待ちください"));
    addRows(main_->List2, foundation::scheduleListRows(table.lines, 4, true));
    showEnd(main_->List2);
    wait.lblMsg1()->setText(QStringLiteral("もうしばらくお待ちください"));
    addRows(main_->List3, foundation::scheduleListRows(table.lines, 3, false));
    showEnd(main_->List3);
    wait.lblMsg1()->setText(QStringLiteral("あとすこしお待ちください"));
    addRows(main_->List1, foundation::scheduleListRows(table.lines, 1, true));
    addRows(main_->List1, foundation::scheduleListRows(table.lines, 2, false));
    showEnd(main_->List1);
    // Each row keeps its schedule line: the row shows columns, the details
    // below the lists come from the line's fields.
    for (QListWidget* list : {main_->List1, main_->List2, main_->List3})
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem* item = list->item(i);
            const long id = foundation::idOfListRow(item->text().toStdString());
            for (const auto& line : table.lines)
                if (id > 0 && foundation::scheduleId(line) == id) {
                    item->setData(Qt::UserRole, qs(line));
                    break;
                }
        }
    for (int i = 0; i < main_->List1->count(); ++i) {
        QListWidgetItem* item = main_->List1->item(i);
        item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        const std::string line = item->data(Qt::UserRole).toString().toStdString();
        const bool requested = !line.empty() && foundation::scheduleState(line) == 2;
        item->setCheckState(requested ? Qt::Checked : Qt::Unchecked);
    }
    wait.hide();
    if (loadFailed_)
        message(table.error, ui::Icon::Critical);
}

void ScheduleManager::SP_ManagerShowRow(int mode) {
    QListWidget* list = mode == 1 ? main_->List1 : mode == 2 ? main_->List2 : main_->List3;
    const int row = list->currentRow();
    if (row < 0)
        return;
    QListWidgetItem* item = list->item(row);
    if (row == 0 && mode != 3) {
        item->setCheckState(Qt::Unchecked);
        return;
    }
    if (mode == 1)
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    const std::vector<std::string> f = foundation::scheduleFields(item->data(Qt::UserRole).toString().toStdString());
    auto at = [&](std::size_t i) { return i < f.size() ? f[i] : std::string(); };
    main_->lblFrmmemo->setText(qs(at(5) + " " + at(9)));
    main_->lblHani->setText(qs(foundation::scheduleRangeText(f)));
    main_->lblDay->setText(qs(at(3) + " " + at(4)));
    main_->lblCmn->setText(qs(at(10)));
}

std::string ScheduleManager::applyRows() {
    if (loadFailed_) {
        message("送信予定ファイルが読めないため実行できません", ui::Icon::Critical);
        return "NG";
    }
    // Each entry as the list loaded it: the apply acts only while the file's
    // entry is still that one (numbers are given again after a cancellation).
    std::vector<foundation::ScheduleApplyRow> rows;
    for (int i = 1; i < main_->List1->count(); ++i) {
        QListWidgetItem* item = main_->List1->item(i);
        rows.push_back({item->data(Qt::UserRole).toString().toStdString(),
                        item->checkState() == Qt::Checked ? "2" : "1"});
    }
    if (rows.empty()) {
        message("実行するものが１つも選択されていません", ui::Icon::Critical);
        return "NG";
    }
    const foundation::ScheduleChange change = schedule_.apply(rows);
    if (!change.ok) {
        message(change.message, ui::Icon::Critical);
        return "NG";
    }
    // An entry unticked while the scheduler dispatched it (it fell due as the
    // list was shown) is no longer the list's to change: the user is told.
    {
        std::string started;
        const foundation::ScheduleTable table = schedule_.load();
        for (const auto& row : rows) {
            const long id = foundation::scheduleId(row.loaded);
            if (row.state != "1" || foundation::scheduleState(row.loaded) != 2)
                continue;
            for (const std::string& line : table.lines)
                if (foundation::scheduleId(line) == id && foundation::scheduleState(line) >= 3) {
                    const std::vector<std::string> f = foundation::scheduleFields(line);
                    started += "\rメール番号 " + (f.size() > 5 ? f[5] : std::string()) + "　" +
                               (f.size() > 4 ? f[3] + " " + f[4] : std::string());
                }
        }
        if (!started.empty())
            message("次の予定は、すでに送信を始めていたため止められませんでした。" + started +
                        "\r止めるときは、自動送信の画面から中断してください。",
                    ui::Icon::Exclamation);
    }
    const std::string status = state_.SP_ChainStatusGet();
    bool start = true;
    if (foundation::isSenderEndStatus(status))
        start = false; // the sender has just ended and restarts the scheduler itself
    else if (status != "MTI")
        state_.SP_ChainStatusSet("MTI");
    state_.SP_RetryCountReset();
    return start ? "RUN" : "OK";
}

void ScheduleManager::SP_ManagerApply() {
    std::string result;
    try {
        result = applyRows();
    } catch (const std::exception& e) {
        message(std::string("状態ファイルを書き込めません\n") + e.what(), ui::Icon::Critical);
        return;
    }
    if (result == "NG")
        return;
    foundation::SP_WriteMenuDat(kManagerCode);
    if (result == "RUN") {
        // The scheduler runs beside the other programs and needs no marker.
        const process::StartResult started = process::startProgram(kSchedulerCode);
        if (started != process::StartResult::Started)
            message(foundation::programMissingMessage(kSchedulerCode));
    }
    SP_ManagerExit();
}

void ScheduleManager::SP_ManagerRecover() {
    std::string livesElsewhere;
    long takeBack = 0;
    // Asked before the question and again as the user answers it (a sender
    // may have started meanwhile, here or on another PC).
    auto mayRecover = [&] {
        // The same test as the start screen's: a mark that no live sender
        // holds is stale (the sender or the PC stopped during a send) and is
        // cleared.
        if (state_.SP_AutoSendIsRunning() == 1 && !foundation::clearStaleRunMark(localDir_)) {
            message("自動送信処理が起動中です。この処理は行えません");
            return false;
        }
        // The dispatched entry put back is the first whose mail no live
        // sender of any PC holds (the mail's claim, mail/send/SendLock.h); an
        // entry whose sender lives, here or on another PC, is never taken
        // from it.
        const foundation::ScheduleTable table = schedule_.load();
        if (!table.ok) {
            message(table.error, ui::Icon::Critical);
            return false;
        }
        takeBack = dispatchedEntryToTakeBack(table.lines, foundation::Sys().paths.EldtDir, false, livesElsewhere);
        if (takeBack == 0 && !livesElsewhere.empty()) {
            message(livesElsewhere + "\r自動送信処理が起動中です。この処理は行えません");
            return false;
        }
        return true;
    };
    if (!mayRecover())
        return;
    if (ui::showMessage("復旧を実行します。よろしいですか？", ui::Buttons::OkCancel, ui::Icon::Question) !=
        ui::Answer::Ok)
        return;
    if (!mayRecover())
        return;
    try {
        state_.SP_ChainStatusSet("NRN");
    } catch (const std::exception& e) {
        message(std::string("状態ファイルを書き込めません\n") + e.what(), ui::Icon::Critical);
        return;
    }
    if (takeBack != 0) {
        const foundation::ScheduleChange change = schedule_.changeStateOf(takeBack, 3, 2);
        if (!change.ok) {
            message(change.message, ui::Icon::Critical);
            return;
        }
    }
    SP_ManagerFillLists();
    message("処理は終了しました");
    recovery_->hide();
}

void ScheduleManager::SP_ManagerExportLog() {
    const std::string folder = foundation::SP_GetEnvValue("TEMP");
    if (folder.empty()) {
        message("一時フォルダを作成できません \rログファイルを取り出せません");
        return;
    }
    const std::filesystem::path target = std::filesystem::path(folder) / "リンナメール指定時刻送信ログ.TXT";
    // Read as a regular file only and written as a new file renamed into
    // place: a link or FIFO at either name is refused by name, never followed
    // or waited on; the copy is then made the user's alone on its handle.
    const records::FileRead read = records::readRegularFile(schedule_.file());
    if (read.status == records::FileRead::Status::Missing) {
        message("送信予定ファイルがありません \rログファイルを取り出せません");
        return;
    }
    if (!read.ok()) {
        message(records::readProblemText(schedule_.file(), read) + " \rログファイルを取り出せません");
        return;
    }
    try {
        records::replaceFileAtomically(target, read.bytes, records::Durability::Derived);
    } catch (const std::exception& e) {
        message(std::string(e.what()) + " \rログファイルを取り出せません");
        return;
    }
    if (const int fd = records::openRegular(target, O_RDONLY); fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    foundation::SP_ShellExecOpen(main_, target.string(), "", ""); // says itself what failed
}

void ScheduleManager::openFaq() {
    const QString before = main_->lblFAQ->text();
    main_->lblFAQ->setText(QStringLiteral("準備中"));
    foundation::processPendingEvents(1);
    std::string base = menus::UserSettings::supportUrl();
    if (!base.empty() && base.back() != '/')
        base += '/';
    foundation::SP_ShellExecOpen(main_, base + "ln1_np/onlinehelp/p01onhelp.htm", "", "");
    main_->lblFAQ->setText(before);
}

void ScheduleManager::SP_ManagerExit() {
    foundation::SP_ExitToProgram("TMVM010", {[] { foundation::SP_CloseDataBases(); },
                                             [this] {
                                                 recovery_->hide();
                                                 main_->hide();
                                                 foundation::OMATI_LONG::unload();
                                             }});
}

int TMVL030_Main() {
    foundation::processPendingEvents(2);
    foundation::SP_SysStartUp();
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setQuitOnLastWindowClosed(false);
    ScheduleManager manager(Sys().paths.LocalDir, Sys().paths.SendScheduleFile);
    foundation::SP_OpenDataBases();
    FRM_TMVL0301& form = manager.mainForm();
    foundation::SP_SetWindowCaption(form);
    foundation::SP_SetWindowCaption(manager.recoveryForm());
    const std::string device = Sys().settings.outputDevice;
    if (device != "LPT" && !device.empty()) {
        form.lblOUT->setText(qs(codec::toWide(device)));
        form.pnlOUT->show();
    }
    manager.SP_ManagerInitScreen();
    foundation::processPendingEvents(1);
    centre(form);
    form.show();
    foundation::processPendingEvents(1);
    return QApplication::exec();
}

} // namespace tmv::mail
