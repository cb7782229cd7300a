/*
 * Drives the mail sending screen: it restores the last choices, checks the input and the sender,
 * then lists, tests, sends or schedules. Sends, test sends and recipient lists meet in
 * SP_MailSendDispatch, which fills one hand-over record and picks the route by a three-letter
 * code: the engine in this process, the tray sender or the list program. The order matters,
 * because SP_CheckSender fills the sender_ that runEngine uses later. The form's fields hold the
 * job's values until the record is filled, while the test target and address live in members.
 */
#include "mail/send/MailSend.h"

#include "mail/send/LogViewer.h"
#include "mail/send/MailSendCore.h"
#include "mail/send/NumberCommands.h"
#include "mail/send/ScreenText.h"
#include "mail/send/SendEngine.h"
#include "mail/send/SendJournal.h"
#include "mail/send/SendLock.h"

#include "customers/MailCheck.h"
#include "extraction/KeyFile.h"
#include "foundation/AutoSendState.h"
#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/FileUtil.h"
#include "foundation/Focus.h"
#include "foundation/HandOver.h"
#include "foundation/OpenDoc.h"
#include "foundation/SendSchedule.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextChecks.h"
#include "foundation/TextUtil.h"
#include "foundation/Wait.h"
#include "mail/prepare/MailPrepCore.h"
#include "mail/prepare/MailMaster.h"
#include "menus/SendStatus.h"
#include "menus/UserSettings.h"
#include "platform/codec/Cp932.h"
#include "platform/process/Programs.h"
#include "platform/records/FileOps.h"
#include "platform/ui/ImDate.h"
#include "platform/ui/ImText.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/MessageBox.h"
#include "settings/ShopMaster.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace tmv::mail {
namespace {

using foundation::Sys;
using screentext::message;
using screentext::qs;
using screentext::trimmed;

} // namespace

// Starts from the values SmtpExtras has by itself and overwrites only what the user settings
// supply. Without a CaFile setting the path is empty text.
SmtpExtras readSmtpExtras() {
    SmtpExtras extras;
    extras.caFile = menus::UserSettings::value("Mail", "CaFile").value_or("");
    if (const auto ports = menus::UserSettings::value("Mail", "ImplicitTlsPorts")) {
        // A configured list replaces the built-in ports instead of adding to them. Entries that do
        // not convert to a number above 0 are dropped, so a list without one usable entry leaves
        // no implicit TLS port at all.
        extras.implicitTlsPorts.clear();
        for (const auto& field : foundation::SP_SplitCsvLine(*ports))
            if (const int port = foundation::SP_ToLongSafe(trimmed(field)); port > 0)
                extras.implicitTlsPorts.push_back(port);
    }
    // The settings give seconds, the engine takes milliseconds: 30 becomes 30000. A value that
    // does not convert to more than 0 is ignored and the built-in timeout stays; the message
    // timeout below follows the same rule.
    if (const auto s = menus::UserSettings::value("Mail", "ConnectTimeoutSeconds"))
        if (const int v = foundation::SP_ToLongSafe(*s); v > 0)
            extras.connectTimeoutMs = v * 1000;
    if (const auto s = menus::UserSettings::value("Mail", "MessageTimeoutSeconds"))
        if (const int v = foundation::SP_ToLongSafe(*s); v > 0)
            extras.messageTimeoutMs = v * 1000;
    return extras;
}

// The default applies only when the setting yields no value. SP_TestSend passes the result to
// providerRefusesTest, which decides whether a test may go to the chosen address.
std::string providerDomainSetting() {
    return menus::UserSettings::value("Mail", "ProviderDomain").value_or(std::string(kDefaultProviderDomain));
}

// The forms are created here without a parent, so Qt does not delete them along with this object;
// the destructor does. They must all exist before setUpSendWindows and the connections below use
// them.
MailSend::MailSend(db::Database& master, db::Database& work, QObject* parent)
    : QObject(parent), master_(master), work_(work) {
    send_ = new FRM_TMVL0201;
    test_ = new FRM_TMVL0204;
    log_ = new LogViewerForm(mailSendLogMember(), Sys().paths.ElogDir);
    body_ = new BodyViewWindow("FRM_TMVL0209", QStringLiteral("(TMVL0209) "));
    limit_ = new LimitNoticeWindow("FRM_TMVL0205", QStringLiteral("(TMVL0205) "));
    sched_ = new FRM_TMVL0203;
    confirm_ = new FRM_JidoSnTyu2;
    setUpSendWindows(*send_, *log_,
                     {test_.data(), body_.data(), limit_.data(), sched_.data(), confirm_.data()});
    // These commands get the same pair of forms, send_ and log_, that guarded() hands to
    // runGuarded. The small window handlers further down are plain lambdas without that wrapper. A
    // new command that can throw, as runEngine does, belongs in this table.
    connectGuarded(this, send_, log_,
                   {{send_->cmdF1, &MailSend::SP_ShowSendLog},
                    {send_->cmdF2, &MailSend::SP_PickMailNumber},
                    {send_->cmdF7, &MailSend::SP_ListPreview},
                    {send_->cmdF8, &MailSend::SP_ListPrint},
                    {send_->cmdF9, &MailSend::SP_TestSend},
                    {send_->cmdF12, &MailSend::SP_SendRun},
                    {send_->cmdA1, &MailSend::SP_TakePreparedNumber},
                    {send_->cmdHonDisp, &MailSend::SP_ShowMailBody},
                    {send_->cmdEsc, &MailSend::SP_ExitToCaller},
                    {send_->cmdF3, &MailSend::SP_OpenSchedule},
                    {send_->cmdF4, &MailSend::SP_StartTimedSendManager},
                    {sched_->cmdADD, &MailSend::SP_AddScheduleEntry},
                    {sched_->Command2, &MailSend::SP_CancelScheduleEntry}});
    // Both export buttons share one method and differ only in the list: cmdOut writes List2 and
    // cmdOut2 writes List1. List3 has no export button.
    connect(sched_->cmdOut, &QPushButton::clicked, this, [this] { SP_ExportScheduleList(sched_->List2); });
    connect(sched_->cmdOut2, &QPushButton::clicked, this, [this] { SP_ExportScheduleList(sched_->List1); });
    connect(sched_->cmdEsc, &QPushButton::clicked, this, [this] {
        sched_->hide();
        send_->show();
    });
    // The label serves as its own busy sign: its text is kept, replaced, painted by processing the
    // pending events, and put back when the open call returns.
    connect(sched_, &FRM_TMVL0203::faqClicked, this, [this] {
        const QString before = sched_->lblFAQ->text();
        sched_->lblFAQ->setText(QStringLiteral("準備中"));
        foundation::processPendingEvents(1);
        std::string base = menus::UserSettings::supportUrl();
        // The base address may be stored with or without its closing slash; exactly one is needed
        // before the page path. The test for empty text comes first because back() on an empty
        // string is undefined.
        if (!base.empty() && base.back() != '/')
            base += '/';
        foundation::SP_ShellExecOpen(sched_, base + "ln1_np/onlinehelp/p01onhelp.htm", "", "");
        sched_->lblFAQ->setText(before);
    });

    // Only the second choice uses the typed address, so only then is it checked. Empty text is
    // refused and the dialog stays open with the focus on the field. A doubtful syntax is put as a
    // question, and any answer but Yes also keeps the dialog open.
    connect(test_->cmdF9, &QPushButton::clicked, this, [this] {
        if (test_->optM2->isChecked()) {
            const std::string typed = trimmed(test_->txtM2->Text().toStdString());
            if (typed.empty()) {
                message("メールアドレスを入力してください");
                foundation::SP_SafeSetFocus(test_->txtM2);
                return;
            }
            std::string result;
            customers::SP_ChkEmailSyntax(typed, result);
            if (result != "OK" &&
                ui::showMessage(
                    "メールアドレスが間違っている可能性があります。このまま送信してもよろしいですか？",
                    ui::Buttons::YesNo, ui::Icon::Question) != ui::Answer::Yes)
                return;
        }
        // SP_TestSend decides by state once exec() returns, not by the dialog's result code, so
        // state has to be set before accept() ends the dialog.
        test_->state = "RUN";
        test_->hide();
        test_->accept();
    });
    connect(test_->cmdESC, &QPushButton::clicked, this, [this] {
        test_->state = "CAN";
        test_->hide();
        test_->reject();
    });
}

LogViewerForm& MailSend::logForm() {
    return *log_;
}

// Frees the forms the constructor made without a parent. The main screen goes last, after the
// windows that were set up around it. Where data() gives null, delete does nothing.
MailSend::~MailSend() {
    delete sched_.data();
    delete confirm_.data();
    for (QWidget* form : std::initializer_list<QWidget*>{limit_.data(), body_.data(), log_.data(),
                                                         test_.data(), send_.data()})
        delete form;
}

// Gives a call that no button starts the same wrapper as the button commands; start() uses it for
// the first filling of the screen.
void MailSend::guarded(const std::function<void()>& command) {
    runGuarded(send_, *log_, command);
}

std::string MailSend::subjectOf(const std::string& number) {
    return mailSubject(master_, number);
}

// The send button stays off while the fields are filled and the form is first shown, since events
// are processed in between and a click could otherwise start a send too early. The focus is set
// last, when the form is visible.
void MailSend::start() {
    send_->cmdF12->setEnabled(false);
    guarded([&] { SP_MailSendInit(); });
    foundation::processPendingEvents(1);
    send_->show();
    send_->cmdF12->setEnabled(true);
    foundation::processPendingEvents(1);
    foundation::SP_FocusFirstTagged(send_);
}

// Fills the screen from two parameter files in the local folder. Counts and limits pass through an
// integer and back to text, so the fields show plain numbers: a stored 007 appears as 7.
// SP_SaveMailSendPrm is the counterpart and stores the fields as typed.
void MailSend::SP_MailSendInit() {
    const MailSendPrmRec v = readMailSendPrm(foundation::localFolderFile(kSendPrmName));
    send_->setMailNo(v.mailNo);
    send_->txtJyunb->SetText(qs(v.listMode));
    send_->txtKEn->SetText(qs(std::to_string(foundation::SP_ToIntSafe(v.n))));
    send_->txtKeFr->SetText(qs(std::to_string(foundation::SP_ToIntSafe(v.from))));
    send_->txtKeTo->SetText(qs(std::to_string(foundation::SP_ToIntSafe(v.to))));
    send_->setRange(v.range);
    send_->setSubject(subjectOf(v.mailNo));
    send_->cmbShop->clear();
    int chosen = -1;
    for (const auto& shop : settings::listShops(work_)) {
        // The item must begin with the shop code. SP_SaveMailSendPrm, SP_CheckSender and
        // SP_AddScheduleEntry cut the first four characters off the chosen item to get the code
        // back: "0001 Main" gives "0001". A changed layout would break all three.
        send_->cmbShop->addItem(qs(shop.M3ShpCod + " " + shop.M3ShpNam));
        if (!v.shop.empty() && shop.M3ShpCod == v.shop)
            chosen = send_->cmbShop->count() - 1;
    }
    // A shop with a single shop row sends from it without being asked.
    if (chosen < 0 && send_->cmbShop->count() == 1)
        chosen = 0;
    // QComboBox selects its first item by itself when it is filled. With several shops and no
    // stored match, -1 takes that selection away, so that the user has to choose and nothing goes
    // out from whichever shop happens to be listed first.
    send_->cmbShop->setCurrentIndex(chosen);
    send_->txtJdoKEn->SetText(qs(std::to_string(foundation::SP_ToLongSafe(v.batch))));
    send_->txtJdoFun->SetText(qs(std::to_string(foundation::SP_ToLongSafe(v.minutes))));
    if (send_->txtJyunb->Text().isEmpty())
        send_->txtJyunb->SetText(QStringLiteral("1"));
    // The test choices have no field on the main screen. They wait in members until SP_TestSend
    // puts them into its dialog, and SP_SaveMailSendPrm writes them back.
    const TestSendPrmRec t = readTestSendPrm(foundation::localFolderFile(kTestPrmName));
    testTarget_ = t.target;
    testAddress_ = t.address;
    send_->rangeOptionsUi();
}

// Writes two files, and the second is tried only when the first succeeded, so at most one error is
// told. A failure does not stop the caller: leaving or handing over goes on, and only the choices
// for the next start are affected.
void MailSend::SP_SaveMailSendPrm() {
    MailSendPrmRec v;
    v.mailNo = send_->mailNo();
    v.listMode = send_->text(send_->txtJyunb);
    // With no shop chosen this is empty text, which substr(0, 4) accepts without throwing;
    // SP_MailSendInit then treats it as no stored shop.
    v.shop = send_->shopItem().substr(0, 4);
    v.range = send_->range();
    v.n = send_->text(send_->txtKEn);
    v.from = send_->text(send_->txtKeFr);
    v.to = send_->text(send_->txtKeTo);
    v.batch = send_->text(send_->txtJdoKEn);
    v.minutes = send_->text(send_->txtJdoFun);
    std::string error = writeMailSendPrm(foundation::localFolderFile(kSendPrmName), v);
    if (error.empty())
        error = writeTestSendPrm(foundation::localFolderFile(kTestPrmName), {testTarget_, testAddress_});
    if (!error.empty())
        message(error, ui::Icon::Critical);
}

// Answers "OK" or "NG", so a caller only has to stop on anything but "OK". The mail must exist,
// have at least one extracted key and have a shop chosen. After that only the fields of the chosen
// range are checked: the count for 3, the limits for 4, batch and interval for 5. The other ranges
// use no numbers and pass.
std::string MailSend::SP_CheckSendInput() {
    auto refuse = [](const std::string& text, QWidget* focus, ui::Icon icon = ui::Icon::Critical) {
        if (focus)
            foundation::SP_SafeSetFocus(focus);
        message(text, icon);
        return std::string("NG");
    };
    MailMstRec rec;
    if (!findMailMstRec(master_, send_->mailNo(), rec)) {
        message("該当№のデータはありません。");
        foundation::SP_SafeSetFocus(send_->txtMailBan);
        return "NG";
    }
    if (extraction::countExtractKeys(foundation::SP_EldtEmDatPath(send_->mailNo())) == 0)
        return refuse("まだメールの準備がなされていません(対象件数が０です）", nullptr);
    if (send_->shopItem().empty())
        return refuse("店を選択してください", nullptr);
    std::string result;
    const std::string range = send_->range();
    if (range == "3") {
        // The value is tested before the digits: the first test refuses a count of 0 with its own
        // wording, the second refuses text that converts to a number but holds other characters.
        // The fields of range 5 are checked in the same order.
        if (foundation::SP_ToIntSafe(send_->text(send_->txtKEn)) == 0)
            return refuse("件数を指定してください", send_->txtKEn);
        foundation::SP_CheckDigitsOnly(send_->txtKEn, result);
        return result == "NG" ? "NG" : "OK";
    }
    if (range == "4") {
        const auto from = foundation::SP_ToLongSafe(send_->text(send_->txtKeFr));
        const auto to = foundation::SP_ToLongSafe(send_->text(send_->txtKeTo));
        // Two zeros count as no range given. Otherwise the end may not lie below the start: 1 to
        // 50 and 50 to 50 go on to the digit checks, while 50 to 20 is refused, and so is 50 with
        // an end of 0.
        if (from == 0 && to == 0)
            return refuse("範囲を指定してください", send_->txtKeFr);
        if (to < from)
            return refuse("範囲の指定が間違っています", send_->txtKeFr);
        foundation::SP_CheckDigitsOnly(send_->txtKeFr, result);
        if (result == "NG")
            return "NG";
        foundation::SP_CheckDigitsOnly(send_->txtKeTo, result);
        return result == "NG" ? "NG" : "OK";
    }
    if (range != "5")
        return "OK";
    if (foundation::SP_ToLongSafe(send_->text(send_->txtJdoKEn)) == 0)
        return refuse("送信件数を指定してください", send_->txtJdoKEn);
    foundation::SP_CheckDigitsOnly(send_->txtJdoKEn, result);
    if (result == "NG")
        return "NG";
    if (foundation::SP_ToLongSafe(send_->text(send_->txtJdoFun)) == 0)
        return refuse("送信間隔を指定してください", send_->txtJdoFun);
    foundation::SP_CheckDigitsOnly(send_->txtJdoFun, result);
    return result == "NG" ? "NG" : "OK";
}

// Must follow SP_CheckSendInput, which makes sure a shop is chosen. The shop box was filled from
// the work database, but the sender is read from the master, so a shop listed in the first and not
// found in the second is refused here.
std::string MailSend::SP_CheckSender() {
    const auto shop = settings::findShop(master_, send_->shopItem().substr(0, 4));
    if (!shop) {
        message("差出人情報ファイルにエラーがあります", ui::Icon::Critical);
        return "NG";
    }
    // sender_ is overwritten before it is checked and keeps the new values even when the answer is
    // "NG". Use it only after this method has answered "OK".
    sender_ = senderFromShop(*shop);
    if (trimmed(sender_.server).empty()) {
        message("差出人情報が不完全です。\n店情報設定の差出人情報を調べてください。\n", ui::Icon::Critical);
        return "NG";
    }
    // The sender goes into MAIL FROM and the From header: the same check as
    // every recipient, so a stored address can never alter the dialogue.
    if (SP_ChkSendAddress(trimmed(sender_.from)) != "OK") {
        message("差出人アドレスにエラーがあります", ui::Icon::Critical);
        return "NG";
    }
    return "OK";
}

// Both checks run before any question is asked, and the second is skipped when the first refuses.
// Range 5 has its own confirmation window, the other ranges ask with the text of sendQuestion.
void MailSend::SP_SendRun() {
    if (SP_CheckSendInput() != "OK" || SP_CheckSender() != "OK")
        return;
    if (send_->range() != "5" && ui::showMessage(sendQuestion(), ui::Buttons::OkCancel, ui::Icon::Question) !=
                                     ui::Answer::Ok)
        return;
    if (send_->range() == "5") {
        // The answer is preset to cancel, so that closing the window in another way than by its
        // buttons does not count as consent. A value left from an earlier opening is wiped out as
        // well.
        confirm_->answer = "CAN";
        confirm_->exec();
        if (confirm_->answer != "OK") {
            send_->show();
            return;
        }
    }
    SP_MailSendDispatch("SOU");
}

// The range number is also the index into optTai, so "4" reads the caption of optTai[4] and, with
// limits 1 and 50, adds " 1～50". std::stoi throws on text that is no number, so range() has to
// return digits. The question before a send and the log header both use this text and therefore
// agree.
std::string MailSend::rangeText() const {
    std::string condition = send_->optTai[std::stoi(send_->range())]->text().toStdString();
    if (send_->range() == "3")
        condition += " " + send_->text(send_->txtKEn) + "件送信";
    if (send_->range() == "4")
        condition += " " + send_->text(send_->txtKeFr) + "～" + send_->text(send_->txtKeTo);
    return condition;
}

// The question before a send names the mail, the range and how many
// customers the mail was prepared for, so that a wrong number or range is
// seen before anything goes out.
std::string MailSend::sendQuestion() {
    const std::int64_t count = extraction::countExtractKeys(foundation::SP_EldtEmDatPath(send_->mailNo()));
    return "メール番号 " + send_->mailNo() + "「" + trimmed(subjectOf(send_->mailNo())) + "」\n" +
           "送信範囲：" + rangeText() + "\n" + "このメールの対象：" +
           trimmed(foundation::SP_FormatRight(count, "##,##0")) + " 件\n\n" + "メール送信してもよろしいですか？";
}

// The recipient list needs no SP_CheckSender, because SCR and LPT lead to the list program and
// never to runEngine, the place where sender_ is used.
void MailSend::SP_ListPreview() {
    if (SP_CheckSendInput() != "OK")
        return;
    SP_MailSendDispatch("SCR");
}

void MailSend::SP_ListPrint() {
    if (SP_CheckSendInput() != "OK")
        return;
    if (confirmPrint())
        SP_MailSendDispatch("LPT");
}

void MailSend::saveAndClose() {
    SP_SaveMailSendPrm();
    foundation::SP_CloseDataBases();
}

void MailSend::unloadForms() {
    hideForLeaving({sched_.data(), confirm_.data(), limit_.data(), body_.data(), log_.data(), test_.data(),
                    send_.data()});
}

// SOU sends, TES runs a test send, and SCR and LPT produce the recipient list on screen or on
// paper. The record is filled and written for every code, including those that run in this
// process, because runEngine takes its job from the same record. If writing fails, nothing is
// started.
void MailSend::SP_MailSendDispatch(const std::string& code) {
    auto& record = foundation::handOverRec();
    SendScreenValues v{send_->mailNo(),
                       send_->range(),
                       send_->text(send_->txtKEn),
                       send_->text(send_->txtKeFr),
                       send_->text(send_->txtKeTo),
                       send_->text(send_->txtJdoKEn),
                       send_->text(send_->txtJdoFun),
                       send_->shopItem(),
                       subjectOf(send_->mailNo())};
    fillSendHandOver(record, code, Sys().settings, v);
    if (foundation::SP_WriteHandOver(record) != "OK")
        return;
    if (code == "SOU" && send_->range() == "5") {
        // The tray sender takes the job over; this program returns to its caller.
        if (process::checkProgram(kAutoSenderCode) != process::StartResult::Started) {
            message(foundation::programMissingMessage(kAutoSenderCode));
            return;
        }
        send_->hide();
        // The choices are saved and the databases closed before the tray sender starts, so it does
        // not meet them still held by this program. SP_ExitToCaller below therefore gets an empty
        // first step; SP_ExitToCaller of this class passes saveAndClose there instead.
        saveAndClose();
        process::startProgram(kAutoSenderCode);
        foundation::SP_ExitToCaller(kSendProgramCode, {{}, [this] { unloadForms(); }});
    }
    if (code == "SOU") {
        runEngine(false);
        return;
    }
    if (code == "TES") {
        runEngine(true);
        return;
    }
    // The recipient list: the print program starts TMVL020 again at its end.
    // A print program that is not there has been told; the screen stays.
    foundation::SP_StartHandOverStyle(kSendListProgramCode, record,
                                      {[this] { saveAndClose(); }, [this] { unloadForms(); }});
    // The list program's start may have run saveAndClose and still come back here. The screen then
    // stays in use, and its commands need the databases open again.
    if (!foundation::DbOpened())
        foundation::SP_OpenDataBases();
}

// Runs the engine in this process and returns when the run is over. The real send builds its job
// from the hand-over record; the test takes two slots of it and adds the target and address that
// SP_TestSend left in the members.
void MailSend::runEngine(bool test) {
    const auto& record = foundation::handOverRec();
    EngineContext ctx{master_,
                      work_,
                      Sys().paths.ElhbDir,
                      Sys().paths.EldtDir,
                      Sys().paths.ElogDir,
                      std::string(kSendProgramCode),
                      readSmtpExtras(),
                      [](const std::string& text) { message(text); },
                      {},
                      [] { foundation::processPendingEvents(1); },
                      {},
                      Sys().paths.LocalDir,
                      /*failureAtEnd=*/true};
    auto& wait = foundation::OMATI_LONG::instance();
    // Step 1 shows no numbers; step 2 shows position and count, such as "1,234/5,000". The
    // trimming removes the padding of the right-aligned format. The lambda may hold wait by
    // reference because it is the shared instance and outlives this call.
    ctx.progress = [&wait](int step, long position, long count) {
        wait.lblMsg2()->setText(step == 1 ? QStringLiteral("Step １") : QStringLiteral("Step ２"));
        wait.lblMsg3()->setText(step == 1 ? QString()
                                          : qs(trimmed(foundation::SP_FormatRight(position, "###,##0")) +
                                               "/" + trimmed(foundation::SP_FormatRight(count, "###,##0"))));
    };
    const std::string condition = rangeText();
    const LogHeaderTexts header{send_->mailNo() + " " + send_->lblFrmmemo->text().toStdString(), condition,
                                trimmed(send_->shopItem()) + " " + trimmed(sender_.from)};
    // The context handed to the engine processes pending events during the run. With the screen
    // hidden, its buttons cannot be clicked then and start a second command in the middle of a
    // send.
    send_->hide();
    foundation::processPendingEvents(1);
    wait.lblMsg3()->clear();
    wait.setWindowTitle(QStringLiteral("送信の準備中"));
    wait.show();
    wait.lblMsg2()->setText(QStringLiteral("Step １"));
    SendEngine engine(ctx);
    RunOutcome outcome;
    try {
        outcome =
            test ? engine.runTest(record.slot[4], record.slot[5], sender_, testTarget_, testAddress_, header)
                 : engine.run(SendJob::fromHandOver(record), sender_, header);
    } catch (...) {
        // Restores the screen before the exception travels on. Without this the wait window would
        // stay up and the user would have no screen to return to.
        wait.hide();
        send_->show();
        throw;
    }
    wait.hide();
    // A failed log ends the whole program with exit code 1 instead of returning to the screen. The
    // databases are closed by hand first, since the process ends right after.
    if (outcome.end == RunEnd::LogFailed) {
        message(outcome.logError);
        foundation::SP_CloseDataBases();
        process::endProcess(1);
    }
    send_->show();
    send_->activateWindow();
    // One box: the summary and, when the server or the way to it failed,
    // what failed and what to do (the log has the same words).
    if (outcome.failureWords.empty())
        message(outcome.summary.message);
    else
        message(outcome.summary.message + "\n\n" + outcome.failureWords, ui::Icon::Exclamation);
}

void MailSend::SP_TestSend() {
    if (SP_CheckSendInput() != "OK" || SP_CheckSender() != "OK")
        return;
    (testTarget_ == "2" ? test_->optM2 : test_->optM1)->setChecked(true);
    test_->txtM2->setEnabled(testTarget_ == "2");
    test_->lblM1->setText(qs(trimmed(sender_.from)));
    test_->txtM2->SetText(qs(testAddress_));
    // Preset to cancel: only the dialog's run button changes it to "RUN", so closing the dialog in
    // another way sends nothing.
    test_->state = "CAN";
    // Every opening starts on the first choice, not on the button that
    // closed the dialog the last time.
    (test_->optM1->isChecked() ? test_->optM1 : test_->optM2)->setFocus(Qt::OtherFocusReason);
    test_->exec();
    // The choice and the address are kept even when the dialog was cancelled. The next opening
    // shows them again, and the next SP_SaveMailSendPrm stores them.
    testTarget_ = test_->optM1->isChecked() ? "1" : "2";
    testAddress_ = trimmed(test_->txtM2->Text().toStdString());
    if (test_->state != "RUN")
        return;
    // Asked after the dialog because the answer depends on the target and address just chosen, and
    // before the dispatch so that a refused test leaves the hand-over record as it was.
    if (providerRefusesTest(trimmed(sender_.account), testTarget_, testAddress_, providerDomainSetting())) {
        message("Gmailを使用する場合は、店情報のアドレスには送れません。");
        return;
    }
    SP_MailSendDispatch("TES");
}

void MailSend::SP_PickMailNumber() {
    pickMailNumber(*send_, master_, [this](const std::string& number) { return subjectOf(number); });
}

void MailSend::SP_TakePreparedNumber() {
    takePreparedNumber(*send_, foundation::localFolderFile(kPrmFileName),
                       [this](const std::string& number) { return subjectOf(number); });
}

void MailSend::SP_ShowMailBody() {
    showMailBody(master_, send_->mailNo(), send_->txtMailBan, *body_);
}

void MailSend::SP_ShowSendLog() {
    log_->SP_LogViewOpen();
}

void MailSend::SP_MailSendLeave() {
    const std::string back = foundation::SP_ReadModori(kSendProgramCode);
    foundation::SP_KillMenuDat();
    foundation::SP_RunProgramAndEnd(back);
    process::endProcess(0);
}

void MailSend::SP_ExitToCaller() {
    foundation::SP_ExitToCaller(kSendProgramCode, {[this] { saveAndClose(); }, [this] { unloadForms(); }});
}

// ---- timed sending ------------------------------------------------------------------------

namespace {

// List1 receives two groups one after the other, the rows selected with 1 and below them those
// selected with 2. List3 is refilled only when running is true: opening the screen does so, while
// the refresh after a cancel leaves its rows alone. Each filled list is moved to its end once its
// rows are in.
void fillScheduleLists(FRM_TMVL0203& form, const std::vector<std::string>& lines, bool running) {
    auto fill = [](QListWidget* list, const std::vector<std::string>& rows) {
        for (const auto& row : rows)
            list->addItem(qs(row));
    };
    auto end = [](QListWidget* list) { ui::showListEnd(list, false); };
    form.List1->clear();
    form.List2->clear();
    fill(form.List2, foundation::scheduleListRows(lines, 4, true));
    end(form.List2);
    if (running) {
        form.List3->clear();
        fill(form.List3, foundation::scheduleListRows(lines, 3, false));
        end(form.List3);
    }
    fill(form.List1, foundation::scheduleListRows(lines, 1, true));
    fill(form.List1, foundation::scheduleListRows(lines, 2, false));
    end(form.List1);
}

// Makes a new object from the file's path for each call, so no schedule is held in this class
// between two commands.
foundation::SendSchedule schedule() {
    return foundation::SendSchedule(Sys().paths.SendScheduleFile);
}

} // namespace

// Only range 5 can be scheduled, because an entry stores the batch size and the interval, and
// these two fields are checked only for that range. The sender is checked now, while the user can
// still correct it.
void MailSend::SP_OpenSchedule() {
    if (send_->range() != "5") {
        message("この処理は、送信範囲が 未送信のものをn件づつm分毎に送信 の時のみ行えます");
        return;
    }
    if (SP_CheckSendInput() != "OK" || SP_CheckSender() != "OK")
        return;
    SP_ShowScheduleScreen();
}

// Both schedule buttons are off during loading, as the events processed here would let a second
// click through. restore runs on both ways out. The main screen is hidden only after a successful
// load, so an error leaves the user where they were.
void MailSend::SP_ShowScheduleScreen() {
    send_->lblSts->show();
    send_->cmdF3->setEnabled(false);
    send_->cmdF4->setEnabled(false);
    send_->lblSts->setText(QStringLiteral("準備中です。しばらくお待ちください"));
    foundation::processPendingEvents(1);
    const foundation::ScheduleTable table = schedule().load();
    auto restore = [this] {
        send_->lblSts->hide();
        send_->cmdF3->setEnabled(true);
        send_->cmdF4->setEnabled(true);
    };
    if (!table.ok) {
        restore();
        message(table.error, ui::Icon::Critical);
        return;
    }
    send_->lblSts->setText(QStringLiteral("あとすこしお待ちください"));
    foundation::processPendingEvents(1);
    fillScheduleLists(*sched_, table.lines, true);
    sched_->lblFrmmemo->setText(qs(send_->mailNo() + " ") + send_->lblFrmmemo->text());
    sched_->lblHani->setText(qs("5:未送信のものを" + send_->text(send_->txtJdoKEn) + "件づつ" +
                                send_->text(send_->txtJdoFun) + "分毎に自動送信"));
    restore();
    send_->hide();
    customers::placeOnLoad(*sched_);
    sched_->show();
    sched_->raise();
}

void MailSend::SP_AddScheduleEntry() {
    const std::int64_t count = extraction::countExtractKeys(foundation::SP_EldtEmDatPath(send_->mailNo()));
    // Exactly 500 recipients still pass; from 501 on the notice is shown and nothing is added.
    if (count > 500) {
        limit_->lblNowKen->setText(
            qs("このメール番号のメール数 " + trimmed(foundation::SP_FormatRight(count, "##,##0")) + " 件"));
        limit_->exec();
        return;
    }
    // Off while the entry is written, so that a double click cannot add it twice. It is switched
    // on again before the result is looked at, which covers success and refusal alike.
    sched_->cmdADD->setEnabled(false);
    foundation::processPendingEvents(1);
    MailMstRec rec;
    foundation::ScheduleAddRequest request;
    request.dateNumber = sched_->imdYMD->Number();
    request.hour = sched_->cmbHH->currentText().toStdString();
    request.minute = sched_->cmbMM->currentText().toStdString();
    request.shop = send_->shopItem().substr(0, 4);
    request.mailNo = send_->mailNo();
    request.n = send_->text(send_->txtJdoKEn);
    request.m = send_->text(send_->txtJdoFun);
    request.subject = findMailMstRec(master_, request.mailNo, rec) ? trimmed(rec.KihMem) : "未登録";
    const foundation::ScheduleAddResult added = schedule().add(request);
    sched_->cmdADD->setEnabled(true);
    foundation::processPendingEvents(1);
    // A refusal leaves the schedule screen open with the focus on the field that caused it, so the
    // user can correct the entry and add it again.
    if (added.result != "OK") {
        if (added.focus == foundation::AddFocus::Date)
            foundation::SP_SafeSetFocus(sched_->imdYMD);
        else if (added.focus == foundation::AddFocus::Hour)
            foundation::SP_SafeSetFocus(sched_->cmbHH);
        else if (added.focus == foundation::AddFocus::Minute)
            foundation::SP_SafeSetFocus(sched_->cmbMM);
        message(added.message, ui::Icon::Critical);
        return;
    }
    send_->show();
    sched_->hide();
    // Old entries are purged only after a successful add. If that fails it is told, but the new
    // entry stays in the schedule.
    const foundation::ScheduleChange purged = schedule().purgeOld();
    if (!purged.ok)
        message(purged.message, ui::Icon::Critical);
}

void MailSend::SP_CancelScheduleEntry() {
    const int row = sched_->List1->currentRow();
    // An id of 0 stands for nothing usable being chosen. currentRow() is -1 without a selection,
    // and item() must not be read then because it returns null.
    const long id = row < 0 ? 0 : foundation::idOfListRow(sched_->List1->item(row)->text().toStdString());
    if (id == 0) {
        message("削除するものをクリックしてから行ってください");
        return;
    }
    if (ui::showMessage("設定を解除してもよろしいですか？", ui::Buttons::OkCancel) != ui::Answer::Ok)
        return;
    const foundation::ScheduleChange change =
        schedule().cancel(id, sched_->List1->item(row)->text().toStdString());
    if (!change.ok)
        message(change.message, ui::Icon::Critical);
    // The lists are read again even when the cancel failed, so they show what the file holds now.
    // If this load fails too, the old rows simply stay.
    const foundation::ScheduleTable table = schedule().load();
    if (table.ok)
        fillScheduleLists(*sched_, table.lines, false);
}

// Returns empty text on success, otherwise the message to show; written is set only on success.
// Rows "A" and "B" become "A\r\nB\r\n" in CP932, and an empty list gives an empty file. The text
// is complete before the file is replaced in one step, so a failing conversion leaves an earlier
// export untouched. Both schedule lists share one file name, and the later export replaces the
// earlier.
std::string exportListLines(const std::vector<std::string>& lines, std::filesystem::path* written) {
    const std::string folder = foundation::SP_GetEnvValue("TEMP");
    if (folder.empty())
        return "一時フォルダを作成できません";
    const std::filesystem::path file = std::filesystem::path(folder) / "リンナメール自動送信ログ.TXT";
    std::string text;
    try {
        for (const auto& line : lines)
            text += codec::toCp932(foundation::SP_LineSafe(line)) + "\r\n";
        records::replaceFileAtomically(file, text);
    } catch (const std::exception& e) {
        return std::string("ファイルを書き込めません\n") + file.string() + "\n" + e.what();
    }
    if (written)
        *written = file;
    return {};
}

void MailSend::SP_ExportScheduleList(QListWidget* list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list->count(); ++i)
        lines.push_back(list->item(i)->text().toStdString());
    std::filesystem::path file;
    if (const std::string error = exportListLines(lines, &file); !error.empty()) {
        message(error, ui::Icon::Critical);
        return;
    }
    foundation::SP_ShellExecOpen(sched_, file.string(), "", ""); // says itself what failed
}

// The choices are saved and the databases closed before the other program starts. The final
// endProcess is reached only if SP_RunProgramAndEnd comes back, and then ends this process with
// code 1.
void MailSend::SP_StartTimedSendManager() {
    SP_SaveMailSendPrm();
    foundation::SP_CloseDataBases();
    foundation::SP_WriteMenuDat(kSendProgramCode);
    send_->hide();
    unloadForms();
    foundation::SP_RunProgramAndEnd("TMVL030");
    process::endProcess(1);
}

// The variant for the window TMVL020_Main shows while a tray sender is running. At that point no
// MailSend exists and SP_OpenDataBases has not been called, so there is nothing to save or close.
void SP_StartTimedSendManager2() {
    foundation::SP_WriteMenuDat(kSendProgramCode);
    foundation::SP_RunProgramAndEnd("TMVL030");
    process::endProcess(1);
}

// Returns empty text on success and also when there is no entry to take back. The local state
// files are reset first; if the schedule then cannot be read or changed, that reset has already
// happened and a second call just repeats it.
std::string forceEndAutoSend(const std::filesystem::path& localDir, const std::filesystem::path& scheduleFile,
                             const std::filesystem::path& eldtDir) {
    const foundation::AutoSendStateFiles state(localDir);
    try {
        state.SP_AutoSendClearRun();
        state.SP_ChainStatusSet("NRN");
    } catch (const std::exception& e) {
        return std::string("状態ファイルを書き込めません\n") + e.what();
    }
    // The entry of this PC's sender goes back, never one a sender of another
    // PC is sending (its mail's claim is held there).
    const foundation::SendSchedule schedule(scheduleFile);
    const foundation::ScheduleTable table = schedule.load();
    if (!table.ok)
        return table.error;
    std::string livesElsewhere;
    const long id = dispatchedEntryToTakeBack(table.lines, eldtDir, true, livesElsewhere);
    if (id == 0)
        return {};
    const foundation::ScheduleChange change = schedule.changeStateOf(id, 3, 2);
    return change.ok ? std::string() : change.message;
}

void SP_ForceEndAutoSend() {
    const std::string error =
        forceEndAutoSend(Sys().paths.LocalDir, Sys().paths.SendScheduleFile, Sys().paths.EldtDir);
    if (!error.empty()) {
        message(error, ui::Icon::Critical);
        return;
    }
    message("自動送信終了の処理を行いました。\nメニューに戻って、メール送信を起動してください。");
}

int TMVL020_Main() {
    foundation::processPendingEvents(2);
    foundation::SP_SysStartUp();
    // The screens hide themselves while others take over, so a moment without an open window must
    // not end the event loop. The program ends through its own commands instead.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setQuitOnLastWindowClosed(false);
    // A running mark that no tray sender backs any more (the sender was
    // killed, or the PC stopped during a send) is cleared first, as the start
    // screen does: only a sender that really runs keeps this program away.
    foundation::clearStaleRunMark(Sys().paths.LocalDir);
    if (menus::autoSendIsRunning(Sys().paths.LocalDir)) {
        // The tray sender is at work: no second sender on this PC; the
        // timed sending may still be managed, or the sender ended by force.
        FRM_JidoSnTyu running;
        foundation::SP_SetWindowCaption(running);
        QObject::connect(running.cmdF4, &QPushButton::clicked, &running, [] { SP_StartTimedSendManager2(); });
        QObject::connect(running.cmdF12, &QPushButton::clicked, &running, [] { SP_ForceEndAutoSend(); });
        QObject::connect(running.cmdESC, &QPushButton::clicked, &running, [&running] { running.accept(); });
        running.exec();
        // The caller's name is fetched before SP_KillMenuDat, because the start two lines below
        // still needs it. This branch has not opened the databases, so it has none to close.
        const std::string back = foundation::SP_ReadModori(kSendProgramCode);
        foundation::SP_KillMenuDat();
        foundation::SP_RunProgramAndEnd(back);
        return 0;
    }
    foundation::SP_OpenDataBases();
    // What a run that died on any PC left in the shop's journals (and an
    // older build in this PC's local folder) goes into the master before
    // anything is sent (a mail another sender holds is left to it).
    for (const std::string& problem : foldLeftoverSendJournals(Sys().paths.EldtDir, Sys().paths.LocalDir,
                                                               Sys().paths.ElogDir, foundation::MasterDb(),
                                                               std::string(kSendProgramCode)))
        message(problem, ui::Icon::Exclamation);
    // Lives on this function's stack, so its forms are deleted only after the event loop has
    // ended. It is built after the leftover journals are folded in, so no button can start a send
    // before that.
    MailSend program(foundation::MasterDb(), foundation::WorkDb());
    program.start();
    return QApplication::exec();
}

} // namespace tmv::mail
