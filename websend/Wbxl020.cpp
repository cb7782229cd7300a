/*
 * Runs the submission screen: it restores the saved entries, checks them, hands the request to
 * runSubmission and shows the outcome. The constructor binds the buttons to the commands, and
 * start() shows the form and queues the question about a mail left in doubt. SP_WebSendSubmit asks
 * that question again before its checks, and once more if the run itself ends in doubt. The
 * outcome stays in last_, from which the duplicate list is filled later. Leaving for the caller or
 * the print program uses the same two steps, saveAndClose and then unloadForms.
 */
#include "websend/Wbxl020.h"

#include "websend/Wbxl020Core.h"
#include "websend/WebLogViewer.h"

#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/Focus.h"
#include "foundation/HandOver.h"
#include "foundation/OpenDoc.h"
#include "foundation/SettingsFile.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextChecks.h"
#include "foundation/TextUtil.h"
#include "foundation/Wait.h"
#include "mail/prepare/MailMaster.h"
#include "mail/prepare/MailPrepCore.h"
#include "mail/send/BodyCheck.h"
#include "mail/send/LogViewer.h"
#include "mail/send/MailSendForms.h"
#include "mail/send/NumberCommands.h"
#include "mail/send/ScreenText.h"
#include "mail/send/SendLog.h"
#include "platform/process/Programs.h"
#include "platform/records/FileOps.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/ImDate.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace tmv::websend {
namespace {

using foundation::Sys;
using mail::screentext::message;
using mail::screentext::qs;
using mail::screentext::trimmed;

// Clearing first keeps a second load from doubling the items. It also drops the selection, so the
// current index has to be set after this call.
void fillCombo(QComboBox* box, const std::vector<std::string>& items) {
    box->clear();
    for (const auto& item : items)
        box->addItem(qs(item));
}

} // namespace

// Enlarges the notice and moves the lower controls down to make room for the wrapped count. The
// count label covers 800 to 1600, the next label starts at 1800 and the button at 2500, inside a
// height of 3300. The two texts set here are starting values; SP_WebSendChecks replaces them
// before it shows the window.
std::unique_ptr<mail::LimitNoticeWindow> makeWebLimitNotice() {
    auto notice = std::make_unique<mail::LimitNoticeWindow>("FRM_WBXL0205", QStringLiteral("(WBXL0205) "));
    // The month notice is two lines long.
    notice->setFixedSize(ui::tw(7200), ui::tw(3300));
    notice->lblNowKen->setWordWrap(true);
    notice->lblNowKen->setGeometry(ui::tw(300), ui::tw(800), ui::tw(6600), ui::tw(800));
    notice->lblTai->move(ui::tw(300), ui::tw(1800));
    notice->cmdESC->move(ui::tw(2100), ui::tw(2500));
    notice->lblMsg->setText(QStringLiteral("Webで送信で、１月に送信できる件数は 30,000 件までです。"));
    notice->lblTai->setText(QStringLiteral("メール準備で対象件数を絞り込んでください。"));
    return notice;
}

// The windows are created without a parent and held by QPointer, which does not own them, so the
// destructor has to delete them. The table passed to connectGuarded ties each listed button to its
// member function; a new command button needs an entry there.
Wbxl020::Wbxl020(db::Database& master, db::Database& work, QObject* parent)
    : QObject(parent), master_(master), work_(work) {
    form_ = new FRM_WBXL0201;
    dup_ = new FRM_WBXL0203;
    log_ = new mail::LogViewerForm(webSendLogMember(), Sys().paths.ElogDir);
    body_ = new mail::BodyViewWindow("FRM_WBXL0209", QStringLiteral("(WBXL0209) "));
    // release() hands the window over to limit_; from here on the destructor is responsible for
    // it.
    limit_ = makeWebLimitNotice().release();
    inDoubt_ = new InDoubtDialog;
    mail::setUpSendWindows(*form_, *log_, {dup_.data(), body_.data(), limit_.data()});
    mail::connectGuarded(this, form_, log_,
                         {{form_->cmdF1, &Wbxl020::SP_LogViewOpen},
                          {form_->cmdF2, &Wbxl020::SP_PickMailNoWBXL020},
                          {form_->cmdF7, &Wbxl020::SP_WebSendPreview},
                          {form_->cmdF8, &Wbxl020::SP_WebSendPrint},
                          {form_->cmdF12, &Wbxl020::SP_WebSendSubmit},
                          {form_->cmdA1, &Wbxl020::SP_TakePreparedMailNo},
                          {form_->cmdHonDisp, &Wbxl020::SP_ShowMailBody},
                          {form_->cmdTyo, &Wbxl020::SP_WebSendShowDupList},
                          {form_->cmdEsc, &Wbxl020::SP_ExitWebSubmit},
                          {dup_->cmdOut, &Wbxl020::SP_DupTakeOut}});
}

// Deletes in the reverse order of creation. A QPointer whose widget is already gone yields null,
// and deleting null does nothing.
Wbxl020::~Wbxl020() {
    for (QWidget* w : std::initializer_list<QWidget*>{inDoubt_.data(), limit_.data(), body_.data(),
                                                      log_.data(), dup_.data(), form_.data()})
        delete w;
}

void Wbxl020::guarded(const std::function<void()>& command) {
    mail::runGuarded(form_, *log_, command);
}

std::string Wbxl020::subjectOf(const std::string& number) {
    return mail::mailSubject(master_, number);
}

// A path given through setSettingsFile wins, because the search runs only while the member is
// empty. A found path is kept; a failed search returns an empty path and is tried again on the
// next call. The folder and the name are joined as they are, with no separator added.
std::filesystem::path Wbxl020::settingsFile() {
    if (settingsFile_.empty()) {
        const auto located =
            foundation::locateSettingsDir(process::programFolder(), foundation::homeFolder());
        if (!located.folder.empty())
            settingsFile_ = located.folder + std::string(foundation::kSettingsFileName);
    }
    return settingsFile_;
}

// The values are matched to the members of SubmitContext by position, so their order must follow
// the struct. The callbacks idle and progress are not set here: SP_WebSendSubmit adds them, and
// settleInFlight works without them.
SubmitContext Wbxl020::submitContext(ServiceSettings service) {
    const auto& paths = Sys().paths;
    return {master_,
            work_,
            paths.ElhbDir,
            paths.EldtDir,
            paths.ElogDir,
            paths.LocalDir,
            settingsFile(),
            std::move(service),
            {},
            {},
            {}};
}

// Values are loaded before the form is shown, and the duplicate button stays off until a run has
// reported duplicates. The zero timer leaves the in-doubt question to the event loop, so this
// function returns without waiting for the user's answer.
void Wbxl020::start() {
    guarded([&] { SP_LoadWbxl020Prm(); });
    foundation::processPendingEvents(1);
    form_->cmdTyo->setEnabled(false);
    form_->lblTyo->clear();
    form_->show();
    foundation::processPendingEvents(1);
    foundation::SP_FocusFirstTagged(form_);
    // A mail left in doubt by an earlier run is asked about at once.
    QTimer::singleShot(0, this, [this] { guarded([&] { settleInFlight(); }); });
}

bool Wbxl020::settleInFlight() {
    if (settling_)
        return false; // asked already (a key arrived while the window was up)
    settling_ = true;
    // Clears the flag on every way out, exceptions included. If it stayed set, each later call
    // would return false and no submission could start.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{settling_};
    SubmitContext ctx = submitContext(readServiceSettings());
    // The mail number on the screen as the master stores it: its note is
    // asked about, whichever PC left it.
    std::string number = trimmed(form_->mailNo());
    // A number the master does not know is used as typed, and an empty one skips the lookup.
    if (mail::MailMstRec row; !number.empty() && mail::findMailMstRec(master_, number, row))
        number = row.EmlBan;
    const InFlightCheck check = checkInFlight(ctx, number);
    // Warnings are shown whatever the state is, before the result is acted on.
    for (const auto& warning : check.warnings)
        message(warning, ui::Icon::Exclamation);
    switch (check.state) {
    case InFlightState::None:
        return true;
    case InFlightState::Completed:
        message("前回の送信で配信サービスが受け付けたメール（メール番号 " + check.mail.mailNo + " 第" +
                    std::to_string(check.mail.mailIndex) + "便 " + formatCount(check.mail.records) +
                    " 件）を、送信済みとして記録しました。",
                ui::Icon::Information);
        return true;
    // An unreadable note counts as unsettled: returning false keeps SP_WebSendSubmit from starting
    // a new run.
    case InFlightState::Unreadable:
        message(check.message, ui::Icon::Critical);
        return false;
    case InFlightState::InDoubt:
        break;
    }
    inDoubt_->setLines(inDoubtLines(check.mail, subjectOf(check.mail.mailNo)));
    inDoubt_->exec();
    // Later resolves nothing, so the same question comes up at the next start or submission.
    if (inDoubt_->choice() == InDoubtDialog::Choice::Later)
        return false;
    // With Later ruled out above, every choice other than CountAsSent is passed on as SubmitAgain.
    const ResolveOutcome resolved =
        resolveInDoubt(ctx, check.mail,
                       inDoubt_->choice() == InDoubtDialog::Choice::CountAsSent ? InDoubtChoice::CountAsSent
                                                                                : InDoubtChoice::SubmitAgain);
    for (const auto& warning : resolved.warnings)
        message(warning, ui::Icon::Exclamation);
    if (!resolved.ok)
        message(resolved.message, ui::Icon::Critical);
    return resolved.ok;
}

// Restores the entries that SP_SaveWbxl020Prm writes. Each combo box is filled before its index is
// set, since filling resets the selection.
void Wbxl020::SP_LoadWbxl020Prm() {
    const Wbxl020PrmRec v = readWbxl020Prm(foundation::localFolderFile(kWbxl020PrmName));
    form_->setMailNo(v.mailNo);
    form_->txtJyunb->SetText(qs(v.listMode));
    form_->txtEmaAdr->SetText(qs(v.sender));
    form_->setSubject(subjectOf(v.mailNo));
    fillCombo(form_->cmbHH, hourItems());
    fillCombo(form_->cmbMM, minuteItems());
    const auto offsets = dayOffsetItems();
    fillCombo(form_->cmbDD, offsets);
    form_->cmbDD->setCurrentIndex(itemIndexByValue(offsets, v.dayOffset, true));
    form_->imdYMD->SetNumber(foundation::SP_ToLongSafe(v.date));
    // The padding lets both substr calls work on a short or empty time. "0930" gives "09" and
    // "30"; an empty value gives blanks, where substr(2, 2) on the bare string would throw.
    const std::string time = v.time + "    ";
    form_->cmbHH->setCurrentIndex(itemIndexByValue(hourItems(), time.substr(0, 2), true));
    form_->cmbMM->setCurrentIndex(itemIndexByValue(minuteItems(), time.substr(2, 2), true));
    // Any stored value other than "1" or "2" is taken as no special day.
    form_->setSpecialDay(v.specialDay == "1" ? 1 : v.specialDay == "2" ? 2 : 0);
    if (form_->txtJyunb->Text().isEmpty())
        form_->txtJyunb->SetText(QStringLiteral("1"));
    reserved_ = v.reserved;
}

// Hour and minute are stored as one text, "09" and "30" as "0930", which the load splits again
// after two characters. A failed write is reported but does not stop the caller, so leaving the
// program goes on.
void Wbxl020::SP_SaveWbxl020Prm() {
    Wbxl020PrmRec v;
    v.mailNo = form_->mailNo();
    v.listMode = form_->txtJyunb->Text().toStdString();
    v.reserved = reserved_;
    v.date = form_->dateNumber();
    v.time = form_->cmbHH->currentText().toStdString() + form_->cmbMM->currentText().toStdString();
    v.specialDay = std::to_string(form_->specialDay());
    v.dayOffset = form_->cmbDD->currentText().toStdString();
    v.sender = form_->txtEmaAdr->Text().toStdString();
    if (const std::string error = writeWbxl020Prm(foundation::localFolderFile(kWbxl020PrmName), v); !error.empty())
        message(error, ui::Icon::Critical);
}

void Wbxl020::SP_TakePreparedMailNo() {
    mail::takePreparedNumber(*form_, foundation::localFolderFile(mail::kPrmFileName),
                             [this](const std::string& number) { return subjectOf(number); });
}

void Wbxl020::SP_PickMailNoWBXL020() {
    mail::pickMailNumber(*form_, master_, [this](const std::string& number) { return subjectOf(number); });
}

void Wbxl020::SP_ShowMailBody() {
    mail::showMailBody(master_, trimmed(form_->mailNo()), form_->txtMailBan, *body_);
}

void Wbxl020::SP_LogViewOpen() {
    log_->SP_LogViewOpen();
}

// Returns "OK" silently, or "NG" once the reason has been shown. The callers pass "DSP" for the
// preview, "PRN" for the print and "SOU" for the submission. On "OK" a visible wait window is left
// up for the caller to hide.
std::string Wbxl020::SP_WebSendChecks(const std::string& mode) {
    CheckInput in;
    in.mode = mode;
    in.mailNo = form_->mailNo();
    in.specialDay = form_->specialDay();
    in.dateYmd = form_->dateNumber();
    in.hour = form_->cmbHH->currentText().toStdString();
    in.minute = form_->cmbMM->currentText().toStdString();
    // The month's count as it stands now, whoever submitted meanwhile.
    const std::string month = mail::logMonthText(std::time(nullptr));
    const auto file = settingsFile();
    // Without a settings file the count is set to -1, so a missing file and a negative result of
    // monthCountNow end in the same error below.
    in.monthCount = file.empty() ? -1 : monthCountNow(file, month);
    // SP_WebSendSubmit calls the checks with the wait window showing; it has to be down before a
    // message or notice appears.
    auto hideWait = [] {
        foundation::OMATI_LONG::instance().hide();
        foundation::processPendingEvents(1);
    };
    if (in.monthCount < 0) {
        hideWait();
        message("今月の送信数が読めません\r" + file.string(), ui::Icon::Critical);
        return "NG";
    }
    const CheckResult r =
        webSendChecks(master_, {Sys().paths.EldtDir, Sys().paths.ElfrDir, Sys().paths.ElhbDir}, in);
    if (r.result == "OK")
        return "OK";
    hideWait();
    // A limit problem uses its own window in place of the message box and leaves the focus alone.
    if (r.notice) {
        limit_->lblMsg->setText(qs(r.lblMsg));
        limit_->lblNowKen->setText(qs(r.lblNowKen));
        limit_->lblTai->setText(qs(r.lblTai));
        limit_->exec();
        return "NG";
    }
    message(r.message, r.icon);
    switch (r.focus) {
    case CheckResult::Focus::MailNo:
        foundation::SP_SafeSetFocus(form_->txtMailBan);
        break;
    case CheckResult::Focus::Date:
        foundation::SP_SafeSetFocus(form_->imdYMD);
        break;
    case CheckResult::Focus::Hour:
        foundation::SP_SafeSetFocus(form_->cmbHH);
        break;
    case CheckResult::Focus::Minute:
        foundation::SP_SafeSetFocus(form_->cmbMM);
        break;
    case CheckResult::Focus::None:
        break;
    }
    return "NG";
}

// Only a blank address is refused, where blanks alone count as empty; the form of the address is
// not examined.
std::string Wbxl020::SP_WebSendSenderCheck() {
    if (trimmed(form_->txtEmaAdr->Text().toStdString()).empty()) {
        foundation::SP_SafeSetFocus(form_->txtEmaAdr);
        message("指定してください");
        return "NG";
    }
    return "OK";
}

void Wbxl020::SP_WebSendPreview() {
    if (SP_WebSendChecks("DSP") == "NG")
        return;
    SP_WebSendListPrint("SCR");
}

// The confirmation is asked only after the checks have passed. "LPT" selects the printer here,
// where the preview passes "SCR".
void Wbxl020::SP_WebSendPrint() {
    if (SP_WebSendChecks("PRN") == "NG")
        return;
    if (mail::confirmPrint())
        SP_WebSendListPrint("LPT");
}

// The first leaving step. Saving reads the form, so it comes before unloadForms.
void Wbxl020::saveAndClose() {
    SP_SaveWbxl020Prm();
    foundation::SP_CloseDataBases();
}

void Wbxl020::unloadForms() {
    mail::hideForLeaving({limit_.data(), body_.data(), log_.data(), dup_.data(), form_.data()});
}

void Wbxl020::SP_WebSendListPrint(const std::string& device) {
    auto& record = foundation::handOverRec();
    fillListHandOver(record, device, Sys().settings, form_->mailNo());
    // The print program starts WBXL020 again at its end; one that is not
    // there has been reported and the screen stays.
    foundation::SP_StartHandOverStyle(kListProgramCode, record,
                                      {[this] { saveAndClose(); }, [this] { unloadForms(); }});
    // If the print program could not be started, saveAndClose may already have closed the
    // databases. The screen stays in use and needs them open again.
    if (!foundation::DbOpened())
        foundation::SP_OpenDataBases();
}

// Everything that can refuse the run comes first: the mail in doubt, the checks, the sender, the
// text, the service settings and the user's confirmation. Only then is the form hidden and
// runSubmission called. After the run the form comes back with the result, except when the log
// failed, which ends the process.
void Wbxl020::SP_WebSendSubmit() {
    if (!settleInFlight())
        return;
    auto& wait = foundation::OMATI_LONG::instance();
    wait.show();
    foundation::processPendingEvents(1);
    // SP_WebSendChecks has already hidden the wait window when it returns "NG", so nothing is left
    // to tidy up here.
    if (SP_WebSendChecks("SOU") == "NG")
        return;
    // The result is kept so that the wait window is hidden on both outcomes before the return.
    const std::string senderResult = SP_WebSendSenderCheck() == "NG" ? "NG" : "OK";
    wait.hide();
    foundation::processPendingEvents(1);
    if (senderResult == "NG")
        return;
    // The body and subject, checked once before anything goes out. The
    // subject travels as a tagged line of the body, whose control characters
    // are blanked, not as a mail header: it is checked as it will go.
    mail::MailBodyLines lines;
    mail::MailMstRec row;
    // Starts as the message for a number that is not found. A found row replaces it with the
    // result of checkMailText, where empty means no objection.
    std::string problem = "該当№のデータはありません。";
    if (mail::findMailMstRec(master_, trimmed(form_->mailNo()), row))
        problem = mail::checkMailText(submittedSubject(row.KihMem), foundation::SP_TrimBlanks(row.HbnFnm),
                                      Sys().paths.ElhbDir, lines);
    if (!problem.empty()) {
        message(problem, ui::Icon::Critical);
        return;
    }
    const ServiceSettings service = readServiceSettings();
    if (const std::string missing = missingSubmitSettings(service); !missing.empty()) {
        message(missing, ui::Icon::Exclamation);
        return;
    }
    if (ui::showMessage("メールをＷebで送信してもよろしいですか？", ui::Buttons::OkCancel,
                        ui::Icon::Question) != ui::Answer::Ok)
        return;

    SubmitContext ctx = submitContext(service);
    ctx.idle = [] { foundation::processPendingEvents(1); };
    // The window is captured by reference and must outlive the run, which the shared instance
    // does. Step 2 and the closing step show position and total, such as 500/1,234; step 3 shows
    // only how many have been sent.
    ctx.progress = [&wait](int step, long position, long total) {
        auto count = [](long v) { return trimmed(foundation::SP_FormatRight(v, "###,##0")); };
        switch (step) {
        case 1:
            wait.setWindowTitle(QStringLiteral("送信の準備中"));
            wait.lblMsg2()->setText(QStringLiteral("Step １"));
            wait.lblMsg3()->clear();
            break;
        case 2:
            wait.lblMsg2()->setText(QStringLiteral("Step ２"));
            wait.lblMsg3()->setText(qs(count(position) + "/" + count(total)));
            break;
        case 3:
            wait.setWindowTitle(QStringLiteral("サーバへデータ送信中"));
            wait.lblMsg1()->setText(QStringLiteral("サーバへデータ送信中"));
            wait.lblMsg2()->setText(QStringLiteral("Step ３"));
            wait.lblMsg3()->setText(qs(count(position) + " 件送信済み"));
            break;
        default:
            wait.setWindowTitle(QStringLiteral("最終処理中"));
            wait.lblMsg1()->setText(QStringLiteral("最終処理中"));
            wait.lblMsg3()->setText(qs(count(position) + "/" + count(total)));
            break;
        }
    };
    SubmitRequest request;
    request.mailNo = form_->mailNo();
    request.memo = form_->lblFrmmemo->text().toStdString();
    request.dateText = form_->dateText();
    // Filled by position in the order of SubmitOptions: date, hour, minute, special day, day
    // offset, sender. Most are strings, so two swapped entries would still compile.
    request.options = {form_->dateNumber(),
                       form_->cmbHH->currentText().toStdString(),
                       form_->cmbMM->currentText().toStdString(),
                       form_->specialDay(),
                       form_->cmbDD->currentText().toStdString(),
                       form_->txtEmaAdr->Text().toStdString()};
    // The form's values have all been read by now. While it is hidden, its buttons cannot start
    // another command when ctx.idle lets events through.
    form_->hide();
    foundation::processPendingEvents(1);
    wait.show();
    // An exception must not leave the user without a screen, so the form is restored before it is
    // passed on. last_ then still holds the outcome of the run before.
    try {
        last_ = runSubmission(ctx, request);
    } catch (...) {
        wait.hide();
        form_->show();
        throw;
    }
    // This end closes the databases directly instead of through saveAndClose, so the entries on
    // the screen are not saved.
    if (last_.end == SubmitEnd::LogFailed) {
        wait.hide();
        message(last_.message);
        foundation::SP_CloseDataBases();
        process::endProcess(1);
    }
    if (last_.end == SubmitEnd::Stopped) {
        // Nothing went out: the screen and the reason, then a result of zero.
        wait.hide();
        form_->show();
        message(last_.message);
    } else if (!last_.message.empty()) {
        wait.hide();
        message(last_.message);
    }
    for (const auto& warning : last_.warnings)
        message(warning, ui::Icon::Exclamation);
    wait.setWindowTitle(QStringLiteral("最終処理中"));
    wait.lblMsg1()->setText(QStringLiteral("最終処理中"));
    wait.lblMsg2()->clear();
    wait.show();
    foundation::processPendingEvents(1);
    // Stays empty when nothing was submitted or no address could be built. The second case is
    // reported below; the first opens no page and says nothing.
    std::optional<std::string> url;
    if (last_.submitted != 0)
        url = resultPageUrl(service.webHost, service.accountNo);
    wait.hide();
    const long dups = static_cast<long>(last_.duplicates.size());
    form_->cmdTyo->setEnabled(dups > 0);
    // The result text separates its lines with CR, which is turned into LF for the label.
    form_->lblTyo->setText(qs(resultText(last_.submitted, dups)).replace('\r', '\n'));
    form_->show();
    form_->activateWindow();
    if (last_.submitted != 0) {
        if (!url)
            message("配信サービスのアドレスが設定されていないため、結果のページを開けません",
                    ui::Icon::Exclamation);
        else
            foundation::openWebAddressQuietly(*url); // the address carries the account token: never shown
    }
    // The answer is not needed because the run is over. If the user chooses Later, the next
    // submission is held up until the mail is settled.
    if (last_.end == SubmitEnd::InDoubt)
        settleInFlight(); // the user decides now about the mail in doubt
}

// Shows the duplicates of the latest run, so the list changes only when another run returns an
// outcome.
void Wbxl020::SP_WebSendShowDupList() {
    dup_->setLines(dupListLines(last_.duplicates));
    dup_->show();
    dup_->raise();
}

// Writes the lines as they stand in the list window. The file is replaced as a whole, so a failed
// write leaves an earlier one intact, and the return keeps that old file from being opened as if
// it were new.
void Wbxl020::SP_DupTakeOut() {
    const auto file = foundation::localFolderFile(kDupTakeOutName);
    try {
        records::replaceFileAtomically(file, dupTakeOutContent(customers::listLines(dup_->List1)));
    } catch (const std::exception& e) {
        message(std::string(e.what()) + "\rファイルに書き込めません", ui::Icon::Critical);
        return;
    }
    foundation::SP_ShellExecOpen(dup_, file.string(), "", "");
}

void Wbxl020::SP_ExitWebSubmit() {
    foundation::SP_ExitToCaller(kWbxl020Code, {[this] { saveAndClose(); }, [this] { unloadForms(); }});
}

// The start-up and the opening of the databases come before the program object, which keeps
// references to both databases. Quitting on the last closed window is turned off because the form
// is hidden during a run, when closing a message box could otherwise end the application.
int WBXL020_Main() {
    foundation::processPendingEvents(2);
    foundation::SP_SysStartUp();
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setQuitOnLastWindowClosed(false);
    foundation::SP_OpenDataBases();
    Wbxl020 program(foundation::MasterDb(), foundation::WorkDb());
    program.start();
    return QApplication::exec();
}

} // namespace tmv::websend
