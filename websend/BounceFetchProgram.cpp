/*
 * Builds the fixed forms of the bounce and unsubscribe fetch, runs the fetch, and turns its
 * outcome into a result list, a log and messages. SP_BounceFetchRun is the hub: it checks the
 * settings, hands runBounceFetch a set of callbacks, and stays inside that call until the run is
 * over. The idle callback processes window events meanwhile, so button handlers run in the middle
 * of a fetch and reach it through shared members such as abort_. Trace lines collect in
 * trace_lines_, and showTrace copies them to two lists, each with its own sequence counter. Log
 * problems met during the run wait in logProblems_ until the dialogs are gone.
 */
#include "websend/BounceFetchProgram.h"

#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/Dates.h"
#include "foundation/FileUtil.h"
#include "foundation/OpenDoc.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "mail/send/LogViewer.h"
#include "platform/records/Permissions.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/MessageBox.h"
#include "settings/BulkDeleteCore.h"
#include "settings/MaintWidgets.h"
#include "settings/ProgramMain.h"
#include "websend/ServiceSettings.h"
#include "websend/WebLogViewer.h"
#include "websend/WebLogs.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <chrono>

#include <fcntl.h>
#include <unistd.h>

namespace tmv::websend {
namespace {

namespace fs = std::filesystem;
using customers::placeButton;
using customers::screenFont;
using customers::setForeColor;
using customers::setUpFixedForm;
using customers::tw;
using foundation::Sys;
using settings::maint::makeLabel;
using settings::maint::q;

// Heads the refused addresses both in the result list and in the fetch log, so the two can be
// matched by their wording.
constexpr const char* kRefusedTitle = "取り込めなかったアドレス(長すぎるか使えない文字があります)";

// Brings a trace list up to the kept lines: appends those it lacks (or
// fills it anew when the kept lines moved past it), then selects its last
// line once. `shown` is the sequence number after the list's last line.
void appendTraceLines(QListWidget* list, const FetchTrace& trace, std::uint64_t& shown) {
    // Leaving early when nothing is new also leaves the user's selection and scroll position in
    // the list alone.
    if (shown == trace.total())
        return;
    list->setUpdatesEnabled(false);
    // The list is refilled in three cases: the next line it needs is no longer kept, its counter
    // is ahead of the trace, or appending would take it past the trace's capacity. Appending never
    // removes rows, so without the last test the list would outgrow the bounded trace.
    if (shown < trace.first() || shown > trace.total() ||
        static_cast<std::uint64_t>(list->count()) + (trace.total() - shown) > FetchTrace::kDefaultCapacity) {
        list->clear();
        for (const auto& line : trace.lines())
            list->addItem(q(line));
    } else {
        for (std::uint64_t seq = shown; seq < trace.total(); ++seq)
            list->addItem(q(trace.at(seq)));
    }
    shown = trace.total();
    ui::showListEnd(list);
    // Painting is switched on again only after the rows and the selection are settled, so a batch
    // costs one repaint.
    list->setUpdatesEnabled(true);
}

// The steady clock never runs backwards, so a change of the system time can't stretch or skip the
// pause between trace updates.
std::int64_t monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The first two kinds get a line even when they are empty, so the user sees that they were looked
// for. Refused addresses get a heading only when there are some.
std::vector<std::string> fetchResultLines(const BounceFindings& f) {
    std::vector<std::string> lines;
    if (f.bounced.empty()) {
        lines.push_back("エラーメールアドレスデータなし");
    } else {
        lines.push_back("エラーメールアドレスデータ");
        lines.insert(lines.end(), f.bounced.begin(), f.bounced.end());
    }
    if (f.unsubscribed.empty()) {
        lines.push_back("配信停止メールアドレスデータなし");
    } else {
        lines.push_back("配信停止メールアドレスデータ");
        lines.insert(lines.end(), f.unsubscribed.begin(), f.unsubscribed.end());
    }
    if (!f.refused.empty()) {
        lines.push_back(kRefusedTitle);
        lines.insert(lines.end(), f.refused.begin(), f.refused.end());
    }
    return lines;
}

int fetchDialogLeft(int screenWidth, int dialogWidth) {
    // Exactly 19200 still counts as a single screen. For a dialog of 7800, a width of 19200 gives
    // (19200 - 7800) / 2 = 5700, while 28800 gives (14400 - 7800) / 2 = 3300.
    if (screenWidth > 19200)
        return (screenWidth / 2 - dialogWidth) / 2;
    return (screenWidth - dialogWidth) / 2;
}

// ---- screens ----------------------------------------------------------------------------------------------

FRM_WBXL1101::FRM_WBXL1101(QWidget* parent) : customers::MainForm(parent) {
    constexpr int kWidth = 9600;
    setUpFixedForm(*this, "FRM_WBXL1101", QStringLiteral("(WBXL1101) "), kWidth, 7900,
                   screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 12));
    settings::maint::titleBand(this, kWidth, QStringLiteral("Webで送信:サーバからデータ取得"));
    makeNotices(6200, 620, 7900, 700);
    makeLabel(this, "Label6(2)", QStringLiteral("サーバから下記情報を取得し、お客様情報のメールのお知らせを"), 300,
              1100, 9000, 360);
    makeLabel(this, "Label6(0)", QStringLiteral("１）メールアドレス間違い情報"), 600, 1550, 8700, 360);
    auto* l3 = makeLabel(this, "Label6(3)", QStringLiteral("自動的に 3:メールアドレス誤り　に設定します。"), 1000,
                         1900, 8300, 360);
    makeLabel(this, "Label6(5)", QStringLiteral("２）配信停止メールアドレス"), 600, 2350, 8700, 360);
    auto* l7 = makeLabel(this, "Label6(7)", QStringLiteral("自動的に 2:しない　に設定します。"), 1000, 2700, 8300,
                         360);
    for (QLabel* l : {l3, l7})
        setForeColor(l, customers::kLabelGreen);
    cmdF1 = placeButton(this, "cmdF1", QStringLiteral("F1:取得ログの表示"), 300, 3250, 2800, 520);
    cmdDbg1 = placeButton(this, "cmdDbg1", QStringLiteral("デバッグ用（処理内容表示）"), 3400, 3250, 2900, 520);
    cmdDbg2 = placeButton(this, "cmdDbg2", QStringLiteral("デバッグ用（中間ファイル表示）"), 6400, 3250, 2900,
                          520);
    // Both start hidden; the BounceFetchProgram constructor and mousePressEvent decide from the
    // debug flag whether they appear.
    cmdDbg1->hide();
    cmdDbg2->hide();
    lblWebRcv = makeLabel(this, "lblWebRcv", QStringLiteral("下記に処理結果が表示されます。"), 300, 3950, 9000, 360);
    List1 =
        ui::placeList(this, "List1", screenFont(QStringLiteral("ＭＳ ゴシック"), 10), 300, 4350, 9000, 2550);
    QWidget* run = settings::maint::runStrip(this, 7100, kWidth);
    cmdEsc = placeButton(run, "cmdEsc", QStringLiteral("ESC:メニューへ"), 300, 100, 2600, 600);
    cmdF12 = placeButton(run, "cmdF12", QStringLiteral("F12:取得実行"), 6700, 100, 2600, 600);
    // A label without text, one pixel in size, on the bottom pixel row of the form; it can be
    // found by its object name but takes no room in the layout.
    auto* status = new QLabel(this);
    status->setObjectName("stb_Guaid");
    status->setGeometry(0, tw(7900) - 1, 1, 1);
    new ui::FunctionKeys(this, {1, 12});
}

void FRM_WBXL1101::mousePressEvent(QMouseEvent* event) {
    customers::MainForm::mousePressEvent(event);
    // Qt passes a press that a label ignores on to the form, so childAt is what tells a click on
    // the bare form from one on a label. Only the former goes on to set the debug buttons.
    if (childAt(event->position().toPoint()))
        return;
    auto* debug = findChild<QWidget*>("pnlDEBUG");
    // isHidden looks at the panel's own state, not at whether its parents are on screen. With no
    // child named pnlDEBUG the result is false, and a click on the bare form hides both buttons.
    const bool on = debugFlag_ == 1 && debug && !debug->isHidden();
    cmdDbg1->setVisible(on);
    cmdDbg2->setVisible(on);
}

FRM_RcvTyu2::FRM_RcvTyu2(QWidget* parent) : foundation::WaitWindow(QStringLiteral("RcvTyu2"), 7800, 3300, false, parent) {
    setObjectName("FRM_RcvTyu2");
    const char* lines[] = {"インターネットに接続しています。", "この画面が数秒以上表示されている場合は",
                           "インターネットが接続されていません。", "その場合は、下記中断ボタンをクリックして中断後、",
                           "インターネットを使用可能にして再度この処理を行ってください。"};
    // Five rows 400 apart put the last label at 1750 to 2110, clear of the button at 2350. A sixth
    // row would reach down to 2510 and run into it.
    int top = 150;
    int i = 0;
    for (const char* line : lines) {
        auto* l = makeLabel(this, ("Label" + std::to_string(i++)).c_str(), q(line), 200, top, 7400, 360);
        l->setFont(screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 11));
        top += 400;
    }
    Command1 = placeButton(this, "Command1", QStringLiteral("接続中断"), 2900, 2350, 2000, 600);
}

FRM_RcvTyu::FRM_RcvTyu(QWidget* parent) : foundation::WaitWindow(QStringLiteral("RcvTyu"), 7800, 2055, false, parent) {
    setObjectName("FRM_RcvTyu");
    Animation1 = makeLabel(this, "Animation1", QString(), 200, 80, 7400, 360);
    Animation1->setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), 11));
    lblSrvnam = makeLabel(this, "lblSrvnam", QString(), 200, 500, 7400, 360);
    lblSize = makeLabel(this, "lblSize", QStringLiteral("."), 200, 880, 3000, 300);
    lblSyo = new customers::ClickLabel("lblSyo", QStringLiteral("詳細"), this);
    lblSyo->setGeometry(tw(6900), tw(880), tw(700), tw(300));
    setForeColor(lblSyo, QColor(0, 0, 255));
    proBAR = new QProgressBar(this);
    proBAR->setObjectName("proBAR");
    proBAR->setRange(0, 100);
    proBAR->setGeometry(tw(200), tw(1250), tw(7400), tw(300));
    List1 =
        ui::placeList(this, "List1", screenFont(QStringLiteral("ＭＳ ゴシック"), 9), 200, 2100, 7400, 3900);
    List1->hide(); // below the first height: shown with the details
    frames_ = new QTimer(this);
    // Five frames of 250 ms make a loop of 1.25 seconds. The timer fires only while events are
    // processed, so during a run the animation moves at the pace of the idle callback.
    frames_->setInterval(250);
    connect(frames_, &QTimer::timeout, this, [this] {
        // Papers flying from one folder to the other.
        static const char* kFrames[] = {"□→　　　　　■", "□　→　　　　■", "□　　→　　　■", "□　　　→　　■",
                                        "□　　　　→　■"};
        // The index moves on before the text is set, so after play(true) the first frame drawn is
        // number 1 and frame 0 comes up at the end of the loop.
        frame_ = (frame_ + 1) % 5;
        Animation1->setText(q(kFrames[frame_]));
    });
    connect(lblSyo, &customers::ClickLabel::clicked, this, [this] { toggleDetails(); });
}

void FRM_RcvTyu::play(bool on) {
    if (on) {
        frame_ = 0;
        frames_->start();
    } else {
        // The label keeps the last frame drawn; only the timer stops.
        frames_->stop();
    }
}

void FRM_RcvTyu::toggleDetails() {
    // The height itself is the state, without a separate flag: 2055 is under 5000, so the dialog
    // grows to 6350, and the next click brings it back. 6350 leaves room for the list, which ends
    // at 6000. detailsShown tests the same limit, so the two must change together.
    const bool grow = height() <= tw(5000);
    setFixedSize(width(), grow ? tw(6350) : tw(2055));
    List1->setVisible(grow);
}

bool FRM_RcvTyu::detailsShown() const {
    // The visibility test matters because the dialog keeps its enlarged height after it is hidden
    // at the end of a run.
    return isVisible() && height() > tw(5000);
}

FRM_MrcvWeb::FRM_MrcvWeb(QWidget* parent) : QWidget(parent) {
    setUpFixedForm(*this, "FRM_MrcvWeb", QStringLiteral("(MrcvWeb) "), 9000, 6000,
                   screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 11));
    List1 =
        ui::placeList(this, "List1", screenFont(QStringLiteral("ＭＳ ゴシック"), 9), 150, 150, 8700, 4900);
    // Lets Qt lay out the list without measuring each row, which holds only as long as the rows
    // share one height.
    List1->setUniformItemSizes(true);
    Command2 = placeButton(this, "Command2", QStringLiteral("取りだし"), 150, 5200, 1800, 560);
}

// ---- the program ------------------------------------------------------------------------------------------

BounceFetchProgram::BounceFetchProgram(db::Database& work, QObject* parent) : QObject(parent), work_(work) {
    // The forms have no parent widget, so the destructor has to delete them.
    main_ = new FRM_WBXL1101;
    connecting_ = new FRM_RcvTyu2;
    progress_ = new FRM_RcvTyu;
    trace_ = new FRM_MrcvWeb;
    settings::maint::prepareMainForms({main_});
    const auto& s = Sys().settings;
    // The form keeps the flag for its own mousePressEvent, while the two lines below set the
    // buttons for the first display.
    main_->setDebugButtons(s.debugFlag);
    main_->cmdDbg1->setVisible(s.debugFlag == 1);
    main_->cmdDbg2->setVisible(s.debugFlag == 1);
    connect(main_->cmdF12, &QPushButton::clicked, this, [this] { SP_BounceFetchRun(); });
    connect(main_->cmdF1, &QPushButton::clicked, this, [this] { SP_LogViewOpen(); });
    connect(main_->cmdEsc, &QPushButton::clicked, this, [this] { leave(); });
    connect(main_->cmdDbg1, &QPushButton::clicked, this, [this] { SP_TraceShow(); });
    progress_->List1->setUniformItemSizes(true);
    // The dialog connected its own toggleDetails to this signal in its constructor, and Qt calls
    // slots in the order they were connected. By the time showTrace runs the details are therefore
    // already open and the list is filled at once, not at the next idle pause.
    connect(progress_->lblSyo, &customers::ClickLabel::clicked, this, [this] { showTrace(true); });
    connect(main_->cmdDbg2, &QPushButton::clicked, this, [this] { SP_OpenSpool(); });
    connect(connecting_->Command1, &QPushButton::clicked, this, [this] { SP_WebRcvAbort(); });
    connect(trace_->Command2, &QPushButton::clicked, this, [this] { SP_TraceDump(); });
}

BounceFetchProgram::~BounceFetchProgram() {
    // A QPointer turns null when its widget is destroyed elsewhere, and log_ stays null if the
    // viewer was never asked for; deleting null does nothing.
    for (QWidget* w : std::initializer_list<QWidget*>{main_, connecting_, progress_, trace_, log_})
        delete w;
}

mail::LogViewerForm& BounceFetchProgram::logForm() {
    // The viewer is built on first use, and built again if it has been destroyed in the meantime.
    if (!log_) {
        log_ = new mail::LogViewerForm(fetchLogMember(), fs::path(Sys().paths.ElogDir));
        log_->setReturnWindow(main_);
    }
    return *log_;
}

void BounceFetchProgram::start() {
    // The state file WBXL110.PRM is kept (made empty when missing); it holds no record.
    const fs::path prm = fs::path(Sys().paths.LocalDir) / "WBXL110.PRM";
    // Opening is enough to create the file, so the descriptor is closed at once; a failure does
    // not keep the screen from opening.
    if (const int fd = records::openOrCreate(prm, O_WRONLY); fd >= 0)
        ::close(fd);
    foundation::processPendingEvents(1);
    main_->lblWebRcv->setText(QStringLiteral("下記に処理結果が表示されます。"));
    main_->show();
    main_->activateWindow();
    main_->cmdF12->setFocus();
    foundation::processPendingEvents(1);
}

void BounceFetchProgram::leave() {
    if (onLeave)
        onLeave();
}

void BounceFetchProgram::placeDialog(QWidget& dialog) {
    QScreen* s = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect area = s->geometry();
    // Qt measures in pixels and fetchDialogLeft in twips, at 15 to the pixel. A screen of 1920
    // pixels is 28800 twips, so a dialog 520 pixels wide gets 3300 twips, or 220 pixels. The
    // screen's own origin is added afterwards, so the dialog stays on its monitor.
    const int left = fetchDialogLeft(area.width() * 15, dialog.width() * 15) / 15;
    dialog.move(area.x() + left, area.y() + (area.height() - dialog.height()) / 2);
}

void BounceFetchProgram::traceLine(const std::string& line) {
    // The line is stored before onTrace is called, so an observer that reads trace() finds it
    // there. The lists are not touched here; that is left to showTrace.
    trace_lines_.add(line);
    if (onTrace)
        onTrace(line);
}

void BounceFetchProgram::showTrace(bool force) {
    const std::int64_t now = monotonicMs();
    // After an update at 1000 ms a call at 1150 is skipped and one at 1200 goes through. Skipped
    // lines aren't lost, because the counters stay behind and a later call catches up from them.
    if (!force && now - lastTraceShow_ < 200)
        return;
    lastTraceShow_ = now;
    // The counter of a hidden list stands still, so a list opened late gets the lines it missed on
    // its first update.
    if (trace_->isVisible())
        appendTraceLines(trace_->List1, trace_lines_, traceShown_);
    if (progress_->detailsShown())
        appendTraceLines(progress_->List1, trace_lines_, detailsShown_);
}

void BounceFetchProgram::SP_TraceShow() {
    // The form must be visible first, since showTrace passes over a hidden one.
    trace_->show();
    showTrace(true);
}

// The fetch log of the month: bounces, unsubscribes, and what could not be
// taken. Problems are kept for the end of the run (no message box while the
// server waits for the deletions).
bool BounceFetchProgram::writeFetchLog(const BounceFindings& findings) {
    // Returns false only when the log can't be opened. A block that fails to be written is queued
    // as a problem, but the other blocks are still tried and the result stays true.
    WebLog log(WebLog::Kind::Fetch, fs::path(Sys().paths.ElogDir));
    std::string error;
    if (!log.open(&error)) {
        logProblems_.emplace_back(openFailureMessage(error), ui::Icon::Critical);
        return false;
    }
    auto block = [&](std::string_view title, const std::vector<std::string>& addresses, const char* status) {
        // An empty kind leaves no heading in the log.
        if (addresses.empty())
            return;
        std::vector<FetchLogEntry> entries;
        for (const auto& a : addresses)
            entries.push_back({status, a});
        std::string e;
        if (!log.writeBlockTitled(title, entries, &e))
            logProblems_.emplace_back(writeFailureMessage(e), ui::Icon::Critical);
    };
    block(kFetchTitleBounces, findings.bounced, "AE");
    block(kFetchTitleStops, findings.unsubscribed, "OK");
    block(kRefusedTitle, findings.refused, "OK");
    log.closeMerge();
    return true;
}

void BounceFetchProgram::SP_BounceFetchRun() {
    // The idle callback processes events, so this method could be entered again while a run is
    // still on the stack.
    if (running_)
        return;
    const ServiceSettings settings = readServiceSettings();
    // The settings are read afresh for each run, and these checks come before anything is hidden
    // or cleared, so a refusal leaves the screen as it was.
    if (const std::string missing = missingFetchSettings(settings); !missing.empty()) {
        ui::showMessage(missing, ui::Buttons::Ok, ui::Icon::Critical);
        return;
    }
    // Must come before the mapping below, which turns anything other than Implicit into StartTls
    // and would hide an invalid setting.
    if (!settings.pop3.tlsModeValid) {
        ui::showMessage("配信サービスの受信(POP3)の暗号化の設定が正しくありません", ui::Buttons::Ok,
                        ui::Icon::Critical);
        return;
    }
    pop3::ServerSettings server;
    server.server = settings.pop3.host;
    server.port = settings.pop3.port;
    server.tls = settings.pop3.tls == TlsMode::Implicit ? pop3::TlsMode::Implicit : pop3::TlsMode::StartTls;
    server.user = settings.pop3.user;
    server.password = settings.pop3.password;
    server.caFile = settings.caFile;
    server.connectTimeout = std::chrono::seconds(settings.connectTimeoutSeconds);
    server.replyTimeout = std::chrono::seconds(settings.replyTimeoutSeconds);

    running_ = true;
    // A stop left over from an earlier run would otherwise end this one at its first pause.
    abort_ = false;
    main_->hide();
    main_->List1->clear();
    progress_->List1->clear();
    trace_->List1->clear();
    trace_lines_.clear();
    // The counters say what the lists hold, so they go back to zero together with the lists and
    // the kept trace.
    traceShown_ = detailsShown_ = 0;
    logProblems_.clear();
    logUnopened_ = false;
    progress_->proBAR->setValue(0);
    progress_->lblSrvnam->setText(QStringLiteral("Webからメールアドレスエラーデータを受信しています"));
    placeDialog(*connecting_);
    connecting_->show();
    // Gives the connecting dialog a chance to be painted before the run takes over this thread.
    foundation::processPendingEvents(1);

    FetchEvents events;
    events.connected = [this] {
        // This also takes the 接続中断 button, and with it the user's way to set abort_, off the
        // screen.
        connecting_->hide();
        placeDialog(*progress_);
        progress_->show();
        progress_->play(true);
    };
    events.progress = [this](int percent) {
        // A value outside 0 to 100 leaves the bar where it stands.
        if (percent >= 0 && percent <= 100)
            progress_->proBAR->setValue(percent);
    };
    events.deleting = [this] {
        progress_->proBAR->setValue(0);
        progress_->lblSrvnam->setText(QStringLiteral("最終処理を行っています"));
    };
    // When the run never gets this far, logUnopened_ stays false and no log problem is reported.
    events.applied = [this](const BounceFindings& findings) { logUnopened_ = !writeFetchLog(findings); };
    events.trace = [this](const std::string& line) { traceLine(line); };
    events.idle = [this] {
        // Events come first, so that a click on 接続中断 handled in this pause already counts in the
        // answer below; false asks the run to stop.
        QCoreApplication::processEvents();
        showTrace(false);
        if (onIdle)
            onIdle();
        return !abort_;
    };
    pop3::Session session(server);
    // last_ is set only when the call returns, so lastOutcome still gives the previous run while
    // this one is going.
    last_ = runBounceFetch(session, Sys().paths.LocalDir, work_, today ? today() : foundation::Ymd::today().text(),
                           events);
    // Forced, to bring in lines held back by the 200 ms limit, and done before the progress dialog
    // is hidden, because a hidden list takes none.
    showTrace(true);
    progress_->play(false);
    progress_->hide();
    connecting_->hide();
    running_ = false;
    // Tested before last_.ok, so a run the user stopped ends the program without an error message.
    if (abort_) {
        leave();
        return;
    }
    if (!last_.ok) {
        ui::showMessage(" エラー発生\n" + last_.error, ui::Buttons::Ok, ui::Icon::Critical);
        main_->lblWebRcv->setText(QStringLiteral("下記に処理結果が表示されます。"));
        main_->show();
        return;
    }

    // The fetch log was written before the deletions (writeFetchLog); its problems now.
    for (const auto& [text, icon] : logProblems_)
        ui::showMessage(text, ui::Buttons::Ok, icon);
    // Without an open log the program ends after the message, and the result list is not filled.
    if (logUnopened_) {
        leave();
        return;
    }

    for (const auto& line : fetchResultLines(last_.findings))
        main_->List1->addItem(q(line));
    main_->lblWebRcv->setText(q("処理結果 データ数：" + std::to_string(last_.spooled) + "件"));
    main_->lblWebRcv->show();
    main_->List1->show();
    main_->show();
    main_->activateWindow();
    // Here the run itself counts as good and its results are already on screen, so a failed
    // deletion is a warning added to them and not an error in their place.
    if (last_.deleteFailed)
        ui::showMessage(last_.error, ui::Buttons::Ok, ui::Icon::Exclamation);
    if (!last_.findings.refused.empty())
        ui::showMessage("長すぎるか使えない文字のあるアドレスがあったため、" +
                            std::to_string(last_.findings.refused.size()) +
                            "件は反映していません。\n処理結果と取得ログを確認してください。",
                        ui::Buttons::Ok, ui::Icon::Exclamation);
}

void BounceFetchProgram::SP_WebRcvAbort() {
    // Only sets the flag; the run notices it when the idle callback next returns.
    abort_ = true;
}

void BounceFetchProgram::SP_LogViewOpen() {
    logForm().SP_LogViewOpen();
}

void BounceFetchProgram::SP_TraceDump() {
    const fs::path folder = foundation::privateTempFolder();
    if (folder.empty()) {
        ui::showMessage("一時フォルダを作成できませんでした。", ui::Buttons::Ok, ui::Icon::Critical);
        return;
    }
    // The file gets the lines still kept, so after a long run the oldest may be absent.
    const std::vector<std::string> lines = trace_lines_.lines();
    const fs::path target = folder / "WORK.TXT";
    // An empty string from writeLinesFile means success; other text is the message to show.
    if (const std::string e = settings::writeLinesFile(target, lines); !e.empty()) {
        ui::showMessage(e, ui::Buttons::Ok, ui::Icon::Critical);
        return;
    }
    foundation::SP_ShellExecOpen(trace_, target.string(), "", folder.string());
}

void BounceFetchProgram::SP_OpenSpool() {
    const std::string local = Sys().paths.LocalDir;
    foundation::SP_ShellExecOpen(main_, local + std::string(kSpoolName), "", local);
}

int WBXL110_Main(const std::function<void(BounceFetchProgram&)>& afterShow) {
    // Must come before the program is built, as its constructor takes a reference to the work
    // database and keeps it.
    foundation::startWithDatabases();
    BounceFetchProgram program(foundation::WorkDb());
    return settings::runUntilLeft<BounceFetchProgram>(
        program, kBounceFetchCode, {},
        [&program] {
            // The trace form is a window of its own and may still be open when the user leaves, so
            // it is hidden along with the main form.
            program.mainForm().hide();
            program.traceForm().hide();
        },
        afterShow);
}

} // namespace tmv::websend
