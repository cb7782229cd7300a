#include "mail/timed/AutoSendProgram.h"

#include "foundation/AutoSendState.h"
#include "foundation/Chaining.h"
#include "foundation/Clock.h"
#include "foundation/Databases.h"
#include "foundation/HandOver.h"
#include "foundation/RunLock.h"
#include "foundation/SendSchedule.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "launcher/WorkDbBuild.h"
#include "mail/send/MailSend.h"
#include "mail/send/MailSendCore.h"
#include "mail/send/ScreenText.h"
#include "mail/send/SendJournal.h"
#include "mail/send/SendLock.h"
#include "mail/timed/Scheduler.h"
#include "mail/timed/TimedChain.h"
#include "platform/process/Programs.h"
#include "platform/records/FileOps.h"
#include "platform/records/FixedRecord.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/MessageBox.h"
#include "settings/ShopMaster.h"

#include <QApplication>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace tmv::mail {
namespace {

using foundation::Sys;
using screentext::message;
using screentext::qs;

foundation::AutoSendStateFiles stateFiles() {
    return foundation::AutoSendStateFiles(Sys().paths.LocalDir);
}

// A write of a state file; one that cannot be written (a folder or a link in
// its place, no room) is told by name and the run goes on to its end.
void writeState(const std::function<void(const foundation::AutoSendStateFiles&)>& write) {
    try {
        write(stateFiles());
    } catch (const records::RecordError& e) {
        message(e.what(), ui::Icon::Critical);
    }
}

std::filesystem::path senderWorkDb() {
    std::string path = Sys().paths.WorkDbPath;
    path.resize(path.size() >= 4 ? path.size() - 4 : 0);
    return path + "Work.MDB";
}

constexpr int kBatchIntervalMs = 60000;
constexpr int kDisplayIntervalMs = 2000;

} // namespace

AutoSendProgram::AutoSendProgram() {
    connect(&timer1_, &QTimer::timeout, this, &AutoSendProgram::SP_BatchTick);
    connect(&timer2_, &QTimer::timeout, this, &AutoSendProgram::SP_StatusRefresh);
}

AutoSendProgram::~AutoSendProgram() {
    delete form_.data();
}

void AutoSendProgram::releaseRun() {
    timer1_.stop();
    timer2_.stop();
    sender_.reset();
    if (databasesOpen_)
        foundation::SP_CloseDataBases();
    databasesOpen_ = false;
    if (form_)
        form_->trayIconRemove();
    foundation::processPendingEvents(1);
    instanceLock_.reset();
}

void AutoSendProgram::failStart(char exitKind, const std::string& text) {
    if (form_)
        form_->hide();
    if (runMarked_)
        writeState([](const auto& s) { s.SP_AutoSendClearRun(); });
    runMarked_ = false;
    if (job_.timed()) {
        // No user waits for this start: the chain stops where it can be seen
        // (status "NRN" in the menu, the reason in the send log) and the entry
        // is requested again.
        const foundation::SendSchedule schedule(Sys().paths.SendScheduleFile);
        if (const long id = static_cast<long>(foundation::numericValue(job_.entryId)); id > 0)
            schedule.changeStateOf(id, 3, 2);
        writeState([](const auto& s) { s.SP_ChainStatusSet("NRN"); });
        MailSendLog log(Sys().paths.ElogDir, [] { return foundation::clockNow(); });
        if (log.open()) {
            log.writeHeader(job_.mailNo + " " + job_.subject, "指定時刻送信の中止", text);
            log.closeMerge();
        }
        releaseRun();
        process::endProcess(1);
    }
    message(text, exitKind == 'A' ? ui::Icon::None : ui::Icon::Critical);
    releaseRun();
    foundation::SP_WriteMenuDat(kTraySenderCode);
    foundation::SP_RunProgramAndEnd(kSendProgramCode);
    process::endProcess(1);
}

void AutoSendProgram::waitForBusyMail(const std::string& refusal) {
    if (form_)
        form_->hide();
    if (runMarked_)
        writeState([](const auto& s) { s.SP_AutoSendClearRun(); });
    runMarked_ = false;
    const foundation::SendSchedule schedule(Sys().paths.SendScheduleFile);
    if (const long id = static_cast<long>(foundation::numericValue(job_.entryId)); id > 0) {
        schedule.setStateById(id, "2", schedule.note(std::string(kBusyMailNote)), 3);
    }
    MailSendLog log(Sys().paths.ElogDir, [] { return foundation::clockNow(); });
    if (log.open()) {
        std::string why = refusal;
        std::replace(why.begin(), why.end(), '\r', ' ');
        log.writeHeader(job_.mailNo + " " + job_.subject, "指定時刻送信の待機", why);
        log.closeMerge();
    }
    releaseRun();
    // The chain stays waiting ("MTI"): the scheduler sends the entry once
    // the other send has ended, and the other entries at their times.
    foundation::SP_WriteMenuDat(kTraySenderCode);
    foundation::SP_RunProgramAndEnd(kSchedulerCode);
    process::endProcess(0);
}

void AutoSendProgram::closeTimedEntry(const std::string& reason) {
    // A normal end (or nothing left to send) closes the entry at once, while
    // the mail is still claimed, so that no scheduler of any PC takes it for
    // a dead send; the scheduler's own closing then finds it closed.
    if (!job_.timed() || (reason != "END" && reason != "DNS"))
        return;
    const long id = static_cast<long>(foundation::numericValue(job_.entryId));
    if (id <= 0)
        return;
    const foundation::SendSchedule schedule(Sys().paths.SendScheduleFile);
    schedule.setStateById(id, "4", schedule.note(reason == "END" ? "送信完了" : "データが１件もなかった"), 3);
}

bool AutoSendProgram::start() {
    foundation::processPendingEvents(2);
    Sys().StartMode = "MN";
    foundation::SP_SysStartUp();
    // The sender runs beside the interactive programs: it does not count as
    // the suite running (the start screen may be used meanwhile).
    foundation::releaseSuiteLock();
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setQuitOnLastWindowClosed(false);
    const std::filesystem::path local = Sys().paths.LocalDir;
    // The job first: a failed start of a timed send must know its entry.
    foundation::HandOverRec& record = foundation::handOverRec();
    foundation::SP_ReadHandOver(record, foundation::HandOverRec::kSlots);
    job_ = AutoSendJob::fromHandOver(record);

    // 1. One sender per PC: the instance lock before anything is touched (a
    // sender that is just ending gets a moment to let it go).
    for (int attempt = 0; attempt < 30; ++attempt) {
        instanceLock_ = std::make_unique<records::FileLock>(local / std::string(kSenderLockName),
                                                            records::FileLock::Mode::Exclusive, false);
        if (instanceLock_->locked())
            break;
        instanceLock_.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!instanceLock_)
        failStart('A', "送信処理中です。しばらくお待ちください。");
    // 2. Its own work database, made anew under the database's exclusive lock.
    const std::filesystem::path work = senderWorkDb();
    // (createWorkDb takes the database's exclusive lock itself and refuses
    // while any process holds it open.)
    const launcher::WorkDbResult made = launcher::createWorkDb(work, Sys().paths.MasterDbPath);
    if (!made.ok)
        failStart('A', made.message == launcher::kWorkDbInUseMessage ? "送信処理中です。しばらくお待ちください。"
                                                                     : made.message);
    startTime_ = foundation::clockNow();
    startSteady_ = std::chrono::steady_clock::now();
    startText_ = foundation::clockText(startTime_);
    minuteCounter_ = 9999;
    busy_ = 0;
    // 3. Now the run is ours.
    try {
        stateFiles().SP_AutoSendSetRun();
    } catch (const records::RecordError& e) {
        failStart('B', e.what());
    }
    runMarked_ = true;

    form_ = new FRM_TMVL2001;
    form_->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        form_->move(area.right() - form_->width(), area.bottom() - form_->height() - ui::tw(400));
    }
    connect(form_->cmdEnd, &QPushButton::clicked, this, [this] { SP_AutoSendEnd("GAM"); });
    timer1_.setInterval(foundation::clockInterval(kBatchIntervalMs));
    connectionErrorBatches_ = 0;
    form_->List2->clear();
    form_->List2->addItem(qs("***自動送信処理開始 " + startText_ + " ***"));

    const foundation::OpenResult opened = foundation::openDataBases(Sys().paths.MasterDbPath, work);
    if (!opened.ok)
        failStart('B', opened.message());
    databasesOpen_ = true;
    const auto shop = settings::findShop(foundation::MasterDb(), job_.shop.substr(0, 4));
    if (!shop)
        failStart('B', "差出人情報ファイルにエラーがあります");
    // What runs that died on any PC left in the shop's journals (and an
    // older build in this PC's local folder) goes into the master first (a
    // mail another sender holds is left to it).
    foldLeftoverSendJournals(Sys().paths.EldtDir, Sys().paths.LocalDir, Sys().paths.ElogDir, foundation::MasterDb(),
                             std::string(kTraySenderCode));
    AutoSendContext context{foundation::MasterDb(),
                            foundation::WorkDb(),
                            Sys().paths.ElhbDir,
                            Sys().paths.EldtDir,
                            Sys().paths.ElogDir,
                            readSmtpExtras(),
                            [this](const std::string& line) { addStatusLine(line); },
                            [] { foundation::processPendingEvents(1); },
                            [] { return foundation::clockNow(); },
                            100,
                            Sys().paths.LocalDir};
    sender_ = std::make_unique<AutoSender>(std::move(context), job_, senderFromShop(*shop));
    // One sender per mail across the shop: a mail another PC (or the sending
    // program) sends is left alone.
    if (std::string refusal; !sender_->claim(refusal)) {
        if (job_.timed() &&
            probeMailClaim(Sys().paths.EldtDir, job_.mailNo).state == MailClaimProbe::State::Held)
            waitForBusyMail(refusal);
        failStart('B', refusal);
    }
    if (sender_->loadMail() != "OK")
        failStart('C', "メール番号の情報にエラーがあります\r" + sender_->loadProblem());
    foundation::processPendingEvents(1);
    sender_->buildUnsentTable();
    const std::int32_t already = sender_->countSentInTable();
    if (already >= sender_->counters().total) {
        form_->hide();
        foundation::processPendingEvents(1);
        SP_AutoSendEnd("DNS");
        return false;
    }
    std::string error;
    if (!sender_->writeHeader(&error)) {
        message(error + " \rログファイルが作成できません\rメニューからやり直してください");
        process::endProcess(1);
    }
    form_->lblImaJky->setText(QStringLiteral("準備中"));
    form_->show();
    foundation::processPendingEvents(1);
    form_->trayIconAdd();
    form_->trayIconSwap();
    SP_StatusRefresh();
    SP_BatchTick();
    return true;
}

void AutoSendProgram::addStatusLine(const std::string& line) {
    ui::addRunLine(form_->List2, qs(line));
    SP_StatusRefresh();
}

void AutoSendProgram::SP_BatchTick() {
    if (++minuteCounter_ < job_.m)
        return;
    minuteCounter_ = 0;
    if (busy_ == 1)
        return;
    busy_ = 1;
    form_->lblImaJky->setText(QStringLiteral("送信処理中"));
    timer1_.stop();
    timer2_.stop();
    for (QWidget* w : {static_cast<QWidget*>(form_->lblD1), static_cast<QWidget*>(form_->lblD2),
                       static_cast<QWidget*>(form_->lblNow), static_cast<QWidget*>(form_->lblStsKeika)})
        w->hide();
    form_->lbl5fun->show();
    form_->cmdEnd->setEnabled(false);
    BatchOutcome outcome;
    try {
        outcome = sender_->sendBatch();
    } catch (const std::exception& e) {
        // A database failure in the middle of a batch: what went out is
        // recorded; the run stops as after a line error.
        form_->List2->addItem(qs(std::string("データベースエラー ") + e.what()));
        outcome.end = BatchEnd::Failed;
        busy_ = 0;
        SP_AutoSendEnd("LER");
        return;
    }
    form_->lbl5fun->hide();
    if (outcome.logFailed) {
        message(outcome.logError + " \rログファイルが作成できません\rメニューからやり直してください");
        process::endProcess(1);
    }
    const AutoSendCounters& c = sender_->counters();
    // The run's end when no customer is left to try: a normal end only when
    // nobody was left unsent on the way.
    const std::string runEnd = sender_->unsentLeft() ? "LER" : "END";
    if (outcome.end == BatchEnd::Failed) {
        if (c.sent == 0 || ++connectionErrorBatches_ >= 2) {
            busy_ = 0;
            SP_AutoSendEnd("LER");
            return;
        }
    } else if (outcome.end != BatchEnd::Deferred) {
        // (A batch stopped by a refusal for now waits for the next one: the
        // customer is tried again there, a limited number of times.)
        connectionErrorBatches_ = 0;
        if (outcome.end == BatchEnd::Ended) {
            busy_ = 0;
            SP_AutoSendEnd(runEnd);
            return;
        }
    }
    if (c.sent + c.otherErrors == c.total && sender_->deferredCount() == 0) {
        busy_ = 0;
        SP_AutoSendEnd(runEnd);
        return;
    }
    form_->lblImaJky->setText(QStringLiteral("送信待ち"));
    form_->cmdEnd->setEnabled(true);
    timer1_.start(foundation::clockInterval(kBatchIntervalMs));
    timer2_.start(foundation::clockInterval(kDisplayIntervalMs));
    for (QWidget* w : {static_cast<QWidget*>(form_->lblD1), static_cast<QWidget*>(form_->lblD2),
                       static_cast<QWidget*>(form_->lblNow), static_cast<QWidget*>(form_->lblStsKeika)})
        w->show();
    form_->lbl5fun->hide();
    busy_ = 0;
}

void AutoSendProgram::SP_StatusRefresh() {
    if (!form_ || !sender_)
        return;
    const std::time_t now = foundation::clockNow();
    form_->lblNow->setText(qs(foundation::clockText(now)));
    form_->lblStsKidouJikoku->setText(qs(startText_));
    // On the monotonic clock: a clock set back or forward changes nothing.
    form_->lblStsKeika->setText(
        qs(elapsedText(std::chrono::steady_clock::now() - startSteady_, foundation::clockSpeed())));
    const AutoSendCounters& c = sender_->counters();
    form_->lblStsSndSu->setText(qs(foundation::SP_FormatRight(c.sent, "##,##0")));
    form_->lblStsErSSu->setText(qs(foundation::SP_FormatRight(c.errors(), "##,##0")));
    form_->lblStsZanSu->setText(qs(foundation::SP_FormatRight(c.left(), "##,##0")));
    form_->lblStsUkeno->setText(qs(job_.parameterText()));
    form_->lblNowE->setText(qs("メール番号:" + job_.mailNo));
    if (busy_ != 1 && stateFiles().SP_AutoSendIsRunning() != 1) {
        SP_AutoSendEnd("TYU");
        return;
    }
    foundation::processPendingEvents(1);
}

void AutoSendProgram::SP_AutoSendEnd(const std::string& reason) {
    std::string text = "終了状態：正常終了";
    if (reason == "GAM") {
        if (ui::showMessage("自動送信処理を中止します。よろしいですか？", ui::Buttons::OkCancel, ui::Icon::Question) !=
            ui::Answer::Ok)
            return;
        text = "終了状態：画面からの中断指定";
    } else if (reason == "DNS") {
        text = "終了状態：送信データなし";
        if (!job_.timed())
            message("送信すべきデータはありませんでした。");
    } else if (reason == "LER") {
        text = "終了状態：接続エラー";
        if (!job_.timed())
            message(sender_ && sender_->counters().sent > 0
                        ? "接続エラーで送信できませんでした。\r\rしばらくしてからやり直してください\r"
                        : "接続エラーで送信できませんでした。\r店番情報の差出人情報を調べてください。\r\r"
                          "差出人情報が正しい場合は\rしばらくしてからやり直してください\r",
                    ui::Icon::Critical);
    }
    timer1_.stop();
    timer2_.stop();
    // The last fold; what cannot go into the master now waits in the journal
    // for the next start, and the log says so.
    std::vector<std::string> lines{text};
    if (sender_) {
        std::string unrecorded = sender_->finish();
        closeTimedEntry(reason);
        std::replace(unrecorded.begin(), unrecorded.end(), '\r', ' ');
        if (!unrecorded.empty())
            lines.push_back(unrecorded);
        sender_.reset();
    }
    std::string error;
    MonthlyLog log;
    if (!log.open(Sys().paths.ElogDir, kMailLogPrefix, foundation::clockNow(), &error)) {
        message(error + " \rログファイルが作成できません\rメニューからやり直してください");
        process::endProcess(1);
    }
    log.append(lines, &error);
    log.close();
    writeState([](const auto& s) { s.SP_AutoSendClearRun(); });
    runMarked_ = false;
    if (form_)
        form_->hide();
    releaseRun();
    if (job_.timed()) {
        if (foundation::isSenderEndStatus(reason))
            writeState([&reason](const auto& s) { s.SP_ChainStatusSet(reason); });
        foundation::SP_WriteMenuDat(kTraySenderCode);
        foundation::SP_RunProgramAndEnd(kSchedulerCode);
        process::endProcess(0);
    }
    if (reason == "DNS") {
        foundation::SP_WriteMenuDat(kTraySenderCode);
        foundation::SP_RunProgramAndEnd(kSendProgramCode);
    }
    process::endProcess(0);
}

std::string elapsedText(std::chrono::steady_clock::duration real, double speed) {
    const long elapsed =
        std::max(0L, static_cast<long>(std::chrono::duration<double>(real).count() * std::max(speed, 0.0)));
    char text[64];
    std::snprintf(text, sizeof text, "%02ld時間%02ld分%02ld秒", elapsed / 3600, (elapsed / 60) % 60, elapsed % 60);
    return text;
}

int TMVL200_Main() {
    AutoSendProgram program;
    if (!program.start())
        return 0;
    return QApplication::exec();
}

} // namespace tmv::mail
