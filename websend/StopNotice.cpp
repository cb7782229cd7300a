/*
 * Runs the screen that mails the delivery service the addresses of customers who want no more
 * mail, logs them and opens the result page. StopNoticeProgram owns the form and the log viewer,
 * and wires the buttons to its methods. SP_StopNoticeRun does the work in a fixed order: settings,
 * customer query, log opened, mail sent, entries logged, browser. Entries reach the log only after
 * the mail was accepted, and a log that cannot be opened stops the run before anything is sent.
 * Nothing is written back to the customer table, so each run sends the full list again.
 */
#include "websend/StopNotice.h"

#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/Focus.h"
#include "foundation/OpenDoc.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "foundation/Wait.h"
#include "mail/send/LogViewer.h"
#include "menus/ServicePage.h"
#include "platform/db/Database.h"
#include "platform/mail/Message.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/MessageBox.h"
#include "settings/MaintWidgets.h"
#include "settings/ProgramMain.h"
#include "websend/ServiceSettings.h"
#include "websend/Submission.h"
#include "websend/WebLogViewer.h"
#include "websend/WebLogs.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace tmv::websend {
namespace {

namespace fs = std::filesystem;
using customers::placeButton;
using customers::screenFont;
using customers::setUpFixedForm;
using customers::tw;
using foundation::Sys;
using settings::maint::makeLabel;
using settings::maint::q;

std::string sendFailureText(const smtp::SendResult& r) {
    std::string text = "この処理はインターネット通信を行います。\n";
    // A temporary refusal is ruled out first, so a server that answered "not now" is not reported
    // as a missing internet connection. The offline text returns early and carries no server
    // reply.
    if (!r.refusedForNow() && (r.failure == smtp::Failure::Resolve || r.failure == smtp::Failure::Connect ||
                               r.failure == smtp::Failure::Timeout))
        return text + "インターネットが接続されていません" + std::to_string(r.code) + "\n" + r.text;
    if (r.refusedForNow())
        text += "メールサーバーが今は受け付けませんでした（一時的な拒否）。\nしばらくしてからもう一度送信してください。";
    else
        text += r.text;
    if (r.replyCode)
        text += "\n（サーバーの応答：" + smtp::replySummary(r) + "）";
    return text;
}

} // namespace

// NULL columns count as blank through COALESCE, so a customer whose flag was never set is left
// out, like one with "1".
std::vector<StopEntry> selectStopNoticeCustomers(db::Database& work) {
    std::vector<StopEntry> out;
    auto st = work.prepare("SELECT M1EmaAdr, M1KaiBan, M1MisBan, M1KikBan FROM \"M1_お客様マスタ\" "
                           "WHERE TRIM(COALESCE(M1EmaOsr, '')) NOT IN ('', '1') AND TRIM(COALESCE(M1EmaAdr, '')) <> '' "
                           "ORDER BY M1KaiBan");
    while (st.step()) {
        StopEntry e;
        // Blanked first, then trimmed: a control character at an end leaves
        // no blank in the notice's line (nor in the log's).
        e.address = foundation::SP_TrimBlanks(foundation::SP_LineSafe(st.text(0)));
        // The query's TRIM strips spaces only, so an address made of control characters passes it
        // and turns blank only here. Without this check the notice would get an empty "%:" line.
        if (e.address.empty())
            continue;
        e.member = st.text(1);
        // Uses e.member, so it must follow the line above. Shop "0001" gives "0001"; shop "12"
        // with terminal "1" gives "12-1", the dashes filling in when the shop number is short.
        e.shop = (st.text(2) + "-" + st.text(3) + "-" + e.member).substr(0, 4);
        out.push_back(std::move(e));
    }
    return out;
}

// With two entries the body has three lines, each closed by CR LF. Addresses go through
// SP_LineSafe again because the list may come from any caller, and a line break inside one would
// start a line of its own.
std::string stopNoticeBody(std::string_view accountNo, const std::vector<StopEntry>& entries) {
    std::string body = "0:" + accountKey(accountNo) + "\r\n";
    for (const auto& e : entries)
        body += "%:" + foundation::SP_LineSafe(e.address) + "\r\n";
    return body;
}

std::optional<std::string> stopResultUrl(std::string_view host, std::string_view token) {
    return menus::servicePageUrl(host, kStopResultPath, token);
}

std::string stopListLine(const StopEntry& e) {
    return e.member + ":" + e.address;
}

// ---- screen -----------------------------------------------------------------------------------------------

FRM_WBXL0301::FRM_WBXL0301(QWidget* parent) : customers::MainForm(parent) {
    // Lists and buttons keep a margin of 300 on both sides: List1 spans 300 + 11280 = 11580, which
    // leaves 300 of the 11880.
    constexpr int kWidth = 11880;
    setUpFixedForm(*this, "FRM_WBXL0301", QStringLiteral("(WBXL0301) "), kWidth, 8595,
                   screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 11));
    settings::maint::titleBand(this, kWidth, QStringLiteral("Webで送信:サーバへ配信停止メールアドレス通知"));
    makeNotices(8400, 620, 10100, 700);
    const struct {
        const char* text;
        int indent;
    } lines[] = {
        {"お客様情報のメールのお知らせを[2:しない]になっているデータについて、", 0},
        {"サーバ上に残っている未送信データを配信停止にします。", 0},
        {"１．お客様がＷｅｂで送信で送信したメール中の配信停止URLから配信停止を行った場合", 0},
        {"サーバ上に未送信のデータがある場合は、自動的にサーバ上の未送信データは配信停止になります。", 400},
        {"本処理は不要です。", 400},
        {"この場合はお客様情報のメールのお知らせを[2:しない]にする為[サーバからデータ取得]を行ってください。", 400},
        {"２．お客様が直接お店に配信停止の要望を行った場合", 0},
        {"・お客様情報のメールのお知らせを[2:しない]の設定してください。", 400},
        {"・サーバにお預かりしているデータがない場合は、", 400},
        {"本処理は不要です。", 800},
        {"・サーバにお預かりしているデータがある場合は、", 400},
        {"この処理を行いサーバ上のデータを配信停止にしてください。", 800},
    };
    // Twelve rows, 335 apart, put the last one at 1000 + 11 * 335 = 4685. It ends at 5015, just
    // above the F1 button at 5100, so a further row needs the controls below moved down.
    int top = 1000;
    int i = 0;
    for (const auto& line : lines) {
        // The indent is taken off the width as well, so the right edge stays at 11600 for every
        // row.
        makeLabel(this, ("lblText" + std::to_string(++i)).c_str(), q(line.text), 300 + line.indent, top,
                  11300 - line.indent, 330);
        top += 335;
    }
    cmdF1 = placeButton(this, "cmdF1", QStringLiteral("F1:配信停止ログの表示"), 300, 5100, 3200, 480);
    lblWebRcv = makeLabel(this, "lblWebRcv", QStringLiteral("下記に処理結果が表示されます。"), 3800, 5180, 7700, 360);
    List1 =
        ui::placeList(this, "List1", screenFont(QStringLiteral("ＭＳ ゴシック"), 10), 300, 5650, 11280, 2000);
    QWidget* run = settings::maint::runStrip(this, 7795, kWidth);
    cmdEsc = placeButton(run, "cmdEsc", QStringLiteral("ESC:メニューへ"), 300, 100, 2600, 600);
    cmdF12 = placeButton(run, "cmdF12", QStringLiteral("F12:通　知"), 8980, 100, 2600, 600);
    new ui::FunctionKeys(this, {1, 12});
}

// ---- program ----------------------------------------------------------------------------------------------

StopNoticeProgram::StopNoticeProgram(db::Database& work, QObject* parent) : QObject(parent), work_(work) {
    main_ = new FRM_WBXL0301;
    settings::maint::prepareMainForms({main_});
    connect(main_->cmdF12, &QPushButton::clicked, this, [this] { SP_StopNoticeRun(); });
    connect(main_->cmdF1, &QPushButton::clicked, this, [this] { SP_LogViewOpen(); });
    connect(main_->cmdEsc, &QPushButton::clicked, this, [this] {
        // onLeave is set from outside and may be empty; calling an empty std::function would
        // throw.
        if (onLeave)
            onLeave();
    });
}

// Both forms are made without a parent, so they are deleted here. A QPointer whose form is already
// gone yields null, and deleting null does nothing. The viewer goes first, as it was given main_
// as its return window.
StopNoticeProgram::~StopNoticeProgram() {
    delete log_.data();
    delete main_.data();
}

// Made on first use. If the form is destroyed elsewhere, the QPointer turns null and the next call
// makes a new one.
mail::LogViewerForm& StopNoticeProgram::logForm() {
    if (!log_) {
        log_ = new mail::LogViewerForm(stopLogMember(), fs::path(Sys().paths.ElogDir));
        log_->setReturnWindow(main_);
    }
    return *log_;
}

void StopNoticeProgram::start() {
    main_->show();
    main_->activateWindow();
    main_->cmdF12->setFocus();
    foundation::processPendingEvents(1);
}

void StopNoticeProgram::SP_LogViewOpen() {
    logForm().SP_LogViewOpen();
}

void StopNoticeProgram::SP_StopNoticeRun() {
    if (ui::showMessage("配信停止メールアドレスをサーバに通知してもよろしいですか？", ui::Buttons::OkCancel,
                        ui::Icon::Question) != ui::Answer::Ok)
        return;
    const ServiceSettings settings = readServiceSettings();
    // Checked while the main form is still visible, so this return needs no back().
    if (std::string missing = missingSubmitSettings(settings); !missing.empty()) {
        ui::showMessage(missing, ui::Buttons::Ok, ui::Icon::Critical);
        return;
    }
    // Stays 0 on every early return below, because it is set again only after the mail was
    // accepted.
    notified_ = 0;
    main_->hide();
    main_->List1->clear();
    auto& wait = foundation::OMATI_LONG::instance();
    wait.setWindowTitle(QStringLiteral("送信の準備中"));
    wait.lblMsg2()->setText(QStringLiteral("Step １"));
    wait.lblMsg3()->clear();
    wait.show();
    foundation::processPendingEvents(1);
    // Undoes the hiding of the main form. Every return after this point must call it first, or the
    // user is left with the wait window and no form.
    auto back = [&] {
        foundation::OMATI_LONG::instance().hide();
        main_->show();
        main_->activateWindow();
        foundation::processPendingEvents(1);
    };

    std::vector<StopEntry> entries;
    try {
        entries = selectStopNoticeCustomers(work_);
    } catch (const db::DbError& e) {
        back();
        ui::showMessage(std::string("お客様情報を読めませんでした。\n") + e.what(), ui::Buttons::Ok,
                        ui::Icon::Critical);
        return;
    }
    // An empty list ends here, so neither a log block nor a mail without addresses is produced.
    if (entries.empty()) {
        back();
        ui::showMessage("条件にあてはまるデータはありませんでした", ui::Buttons::Ok);
        return;
    }
    for (const auto& e : entries)
        main_->List1->addItem(q(stopListLine(e)));
    // The count is formatted with separators and the padding trimmed off: 1234 shows as "1,234".
    wait.lblMsg3()->setText(q(foundation::plainTrim(foundation::SP_FormatRight(
        static_cast<std::int64_t>(entries.size()), "###,##0"))));

    WebLog log(WebLog::Kind::StopNotice, fs::path(Sys().paths.ElogDir));
    std::string error;
    // The one error that also leaves the program through onLeave; the others return to the form
    // for another try.
    if (!log.open(&error)) {
        back();
        ui::showMessage(openFailureMessage(error), ui::Buttons::Ok, ui::Icon::Critical);
        if (onLeave)
            onLeave();
        return;
    }
    // A header that cannot be written only warns; the notice still goes out.
    if (!log.writeHeaderStp(&error))
        ui::showMessage(writeFailureMessage(error), ui::Buttons::Ok, ui::Icon::Critical);

    std::string buildError;
    const std::string message = smtp::buildMessage(
        {settings.serviceAddress, settings.serviceAddress, std::string(kStopNoticeSubject),
         stopNoticeBody(settings.accountNo, entries)},
        std::time(nullptr), &buildError);
    if (message.empty() || !buildError.empty()) {
        log.close();
        back();
        ui::showMessage("この処理はインターネット通信を行います。\n" + buildError, ui::Buttons::Ok,
                        ui::Icon::Critical);
        return;
    }
    smtp::Session session(submitServer(settings));
    // Keeps the wait window painted while the session blocks. User input is held back, so no
    // button can start a second run in the middle of the send.
    session.setIdleHook([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    const auto sent = session.send(settings.serviceAddress, settings.serviceAddress, message);
    session.close();
    // Anything but Sent counts as not notified: no entries are logged and the count stays 0.
    if (sent.outcome != smtp::Outcome::Sent) {
        log.close();
        back();
        ui::showMessage(sendFailureText(sent), ui::Buttons::Ok, ui::Icon::Critical);
        return;
    }
    std::vector<StopLogEntry> lines;
    for (const auto& e : entries)
        lines.push_back({e.member, e.shop, e.address});
    // The mail is already accepted, so a failed write is only a warning and the run still counts
    // as notified.
    if (!log.writeEntries(lines, &error))
        ui::showMessage(writeFailureMessage(error), ui::Buttons::Ok, ui::Icon::Critical);
    log.close();
    notified_ = entries.size();
    back();

    // The service's result page; the token is a credential and never shown.
    const auto token = menus::makeSilToken(settings.accountNo);
    // A missing token and an unusable host both end in nullopt and share one message. From here on
    // the notice has been sent, so problems are told with an exclamation mark instead of as
    // errors.
    const auto url = token ? stopResultUrl(settings.webHost, *token) : std::nullopt;
    if (!url) {
        ui::showMessage("通知しました。配信サービスのアドレスが設定されていないため、結果のページは開けません",
                        ui::Buttons::Ok, ui::Icon::Exclamation);
        return;
    }
    if (!foundation::openWebAddressQuietly(*url)) {
        ui::showMessage("通知しました。ブラウザで結果のページを開けませんでした", ui::Buttons::Ok,
                        ui::Icon::Exclamation);
        return;
    }
    foundation::SP_SetFormBottom(main_);
}

int WBXL030_Main(const std::function<void(StopNoticeProgram&)>& afterShow) {
    // Must come before WorkDb() is used below; the program keeps a reference to that database for
    // its whole life.
    foundation::startWithDatabases();
    StopNoticeProgram program(foundation::WorkDb());
    return settings::runUntilLeft<StopNoticeProgram>(
        program, kStopNoticeCode, {}, [&program] { program.mainForm().hide(); }, afterShow);
}

} // namespace tmv::websend
