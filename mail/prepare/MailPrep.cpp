/*
 * Runs the mail preparation screens: choosing a mail number, then creating, changing, copying,
 * deleting or printing that mail. The number screen exists from the start and the other windows
 * are built on first use; one MailPrep object owns them and routes their clicks to its own
 * methods. State shared between the steps is the mode, the extraction conditions in cond_ and
 * rec_, the row as last read, which is compared when saving or deleting. Completing an edit
 * validates, saves the row and body, extracts the recipients and then stores the conditions, in
 * that order. Leaving writes the remembered values and closes the databases before the windows are
 * hidden.
 */
#include "mail/prepare/MailPrep.h"

#include "customers/FormPieces.h"
#include "extraction/CondDescribe.h"
#include "extraction/CondForm.h"
#include "extraction/CondFormControl.h"
#include "extraction/DmMaster.h"
#include "extraction/ExtractServices.h"
#include "extraction/KeyFile.h"
#include "extraction/PickList.h"
#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/DatesControls.h"
#include "foundation/FileDialog.h"
#include "foundation/FileUtil.h"
#include "foundation/Focus.h"
#include "foundation/HandOver.h"
#include "foundation/ProgramMain.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextChecks.h"
#include "foundation/TextUtil.h"
#include "foundation/Wait.h"
#include "mail/prepare/Placeholders.h"
#include "platform/codec/Cp932.h"
#include "platform/process/Programs.h"
#include "platform/records/FileOps.h"
#include "platform/ui/ImDate.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"
#include "settings/ShopMaster.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

namespace tmv::mail {
namespace {

using foundation::Sys;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// A text for a plain text box: its line breaks as the box keeps them.
QString boxText(const std::string& text) {
    // The pair must go first: "A\r\nB" becomes "A\nB", while replacing single CRs first would turn
    // it into "A\n\nB".
    QString out = qs(text);
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QChar('\r'), QChar('\n'));
    return out;
}

std::filesystem::path prmFile() {
    return std::filesystem::path(Sys().paths.LocalDir) / kPrmFileName;
}

std::string trimmed(const std::string& s) {
    return foundation::SP_TrimBlanks(s);
}

void message(const std::string& text, ui::Icon icon = ui::Icon::None) {
    ui::showMessage(text, ui::Buttons::Ok, icon);
}

// Any answer other than OK counts as a refusal.
bool confirm(const std::string& text, ui::Icon icon) {
    return ui::showMessage(text, ui::Buttons::OkCancel, icon) == ui::Answer::Ok;
}

// The caret after the last character, when the box can take more text.
void focusAtBodyEnd(BodyBox* box) {
    // The limit is counted in bytes, not characters. A box that is already full gets neither the
    // caret move nor the focus.
    if (!box->isEnabled() || box->isHidden() || box->byteLength() >= box->MaxLength())
        return;
    box->moveCursor(QTextCursor::End);
    box->setFocus(Qt::OtherFocusReason);
}

} // namespace

// Only the number screen is built here, so later code may use number_ directly; the other windows
// are reached through their accessor methods, which build them when needed. The condition form's
// hooks capture this object, which is why the destructor has to clear them.
MailPrep::MailPrep(db::Database& master, QObject* parent) : QObject(parent), master_(master) {
    number_ = loadWindow<FRM_TMVL0101>(true);
    number_->applyNotices(Sys().settings.outputDevice, Sys().settings.debugFlag);
    extractOptions_ = {};
    connectForms();
    extraction::setCondFormHooks({[this] { guarded([&] { SP_TyuOnCancelMail(); }); },
                                  [this] { guarded([&] { SP_TyuOnSelectMail(); }); }});
}

MailPrep::~MailPrep() {
    // The hooks go first, so that the condition form cannot call into an object whose windows are
    // being deleted. Windows that were never opened are null, and deleting null does nothing.
    extraction::setCondFormHooks({});
    for (QWidget* form : {static_cast<QWidget*>(help3_.data()), static_cast<QWidget*>(help2_.data()),
                          static_cast<QWidget*>(help1_.data()), static_cast<QWidget*>(copy_.data()),
                          static_cast<QWidget*>(editor_.data()), static_cast<QWidget*>(signature_.data()),
                          static_cast<QWidget*>(bodyCopy_.data()), static_cast<QWidget*>(edit_.data()),
                          static_cast<QWidget*>(number_.data())})
        delete form;
}

// The window gets no parent, so nothing in Qt deletes it; the caller must keep it in one of the
// members that the destructor deletes.
template <class Window> Window* MailPrep::loadWindow(bool captioned) {
    auto* window = new Window;
    customers::placeOnLoad(*window);
    if (captioned)
        foundation::SP_SetWindowCaption(*window);
    return window;
}

// The command receives this object as its argument, so the lambdas passed in need no capture.
// Running it inside guarded() keeps exceptions from leaving the Qt slot.
template <class Command> void MailPrep::onClick(QPushButton* button, Command command) {
    connect(button, &QPushButton::clicked, this, [this, command] { guarded([&] { command(this); }); });
}

// Wires a list window with a text preview, used for both body copy and signature. A single click
// shows the row's text; the OK button and a double click take it. Since Qt reports the click of a
// double click first, show has normally run before take.
void MailPrep::connectChooser(ChooseTextWindow& window, void (MailPrep::*show)(int), void (MailPrep::*take)(int),
                              void (MailPrep::*cancel)()) {
    QListWidget* const list = window.List1;
    const auto onRow = [this, list](void (MailPrep::*command)(int)) {
        // The row is read when the signal arrives, not when it is connected. It is -1 if no row is
        // current, so show and take must both cope with that.
        return [this, list, command] { guarded([&] { (this->*command)(list->currentRow()); }); };
    };
    connect(window.cmdOk, &QPushButton::clicked, this, onRow(take));
    connect(window.cmdEsc, &QPushButton::clicked, this, [this, cancel] { guarded([&] { (this->*cancel)(); }); });
    connect(list, &QListWidget::itemClicked, this, onRow(show));
    connect(list, &QListWidget::itemDoubleClicked, this, onRow(take));
}

FRM_TMVL0102& MailPrep::editForm() {
    // Built and wired once, then reused with whatever it last displayed. Callers therefore fill or
    // clear the form before showing it.
    if (!edit_) {
        edit_ = new FRM_TMVL0102;
        customers::prepareMainForm(*edit_);
        connectEditForm();
    }
    return *edit_;
}

FRM_TMVL0103& MailPrep::bodyCopyForm() {
    if (!bodyCopy_) {
        bodyCopy_ = loadWindow<FRM_TMVL0103>(true);
        connectChooser(*bodyCopy_, &MailPrep::SP_CopyBodyShow, &MailPrep::SP_CopyBodyRun, &MailPrep::SP_CopyBodyCancel);
    }
    return *bodyCopy_;
}

FRM_TMVL0104& MailPrep::signatureForm() {
    if (!signature_) {
        signature_ = loadWindow<FRM_TMVL0104>(true);
        connectChooser(*signature_, &MailPrep::SP_SignatureShow, &MailPrep::SP_SignatureInsert,
                       &MailPrep::SP_SignatureCancel);
    }
    return *signature_;
}

FRM_TMVL0105& MailPrep::editorForm() {
    if (!editor_) {
        editor_ = loadWindow<FRM_TMVL0105>(true);
        onClick(editor_->cmdEsc, [](MailPrep* p) { p->closeEditor(); });
        onClick(editor_->cmdSyoM, [](MailPrep* p) { p->SP_SignatureOpen(); });
        onClick(editor_->cmdCls, [](MailPrep* p) { p->clearBody(); });
        onClick(editor_->cmdCopy, [](MailPrep* p) { p->SP_CopyBodyOpen(); });
        onClick(editor_->cmdGetG, [](MailPrep* p) { p->SP_ImportBodyText(); });
        onClick(editor_->Command1, [](MailPrep* p) { p->SP_CheckPlaceholders(); });
        connect(editor_->Command2, &QPushButton::clicked, this, [this] { showHelp(help2()); });
        connect(editor_->Command3, &QPushButton::clicked, this, [this] { showHelp(help1()); });
    }
    return *editor_;
}

FRM_TMVL0106& MailPrep::copyForm() {
    if (!copy_) {
        copy_ = loadWindow<FRM_TMVL0106>(true);
        copy_->applyNotices(Sys().settings.outputDevice, Sys().settings.debugFlag);
        onClick(copy_->cmdF12, [](MailPrep* p) { p->SP_MailCopyRun(); });
        onClick(copy_->cmdEsc, [](MailPrep* p) { p->SP_MailEditCancel(); });
    }
    return *copy_;
}

FRM_Help1& MailPrep::help1() {
    if (!help1_)
        help1_ = loadWindow<FRM_Help1>(false);
    return *help1_;
}

FRM_Help2& MailPrep::help2() {
    if (!help2_)
        help2_ = loadWindow<FRM_Help2>(false);
    return *help2_;
}

FRM_Help3& MailPrep::help3() {
    if (!help3_) {
        help3_ = loadWindow<FRM_Help3>(false);
        connect(help3_->cmdEsc, &QPushButton::clicked, this, [this] { closePreview(); });
    }
    return *help3_;
}

// Qt does not support exceptions passing out of a slot into the event loop, so they end here as a
// message. The command is cut off where it threw: fields and members it had already set keep their
// new values.
void MailPrep::guarded(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& e) {
        ui::showMessage(std::string("データベースまたはファイルの処理でエラーが発生しました。\n") + e.what(),
                        ui::Buttons::Ok, ui::Icon::Critical);
    }
}

void MailPrep::connectForms() {
    onClick(number_->cmdF2, [](MailPrep* p) { p->SP_MailPickFromList(); });
    onClick(number_->cmdF5, [](MailPrep* p) { p->SP_MailCopyOpen(); });
    onClick(number_->cmdF7, [](MailPrep* p) { p->SP_MailPrintPreview(); });
    onClick(number_->cmdF8, [](MailPrep* p) { p->SP_MailPrintOut(); });
    onClick(number_->cmdF10, [](MailPrep* p) { p->SP_MailDeleteOpen(); });
    onClick(number_->cmdF11, [](MailPrep* p) { p->SP_MailNewOpen(); });
    onClick(number_->cmdF12, [](MailPrep* p) { p->SP_MailEditOpen(kModeModify); });
    onClick(number_->cmdEsc, [](MailPrep* p) { p->SP_ProgExitMailPrep(); });
}

void MailPrep::connectEditForm() {
    onClick(edit_->cmdF10, [](MailPrep* p) { p->SP_MailDeleteRun(); });
    onClick(edit_->cmdF11, [](MailPrep* p) { p->SP_MailCondOpen(); });
    onClick(edit_->cmdF12, [](MailPrep* p) { p->SP_MailEditComplete(); });
    onClick(edit_->cmdEsc, [](MailPrep* p) { p->SP_MailEditCancel(); });
    onClick(edit_->cmdBig, [](MailPrep* p) { p->openEditor(); });
    connect(edit_->Label1, &ClickLabel::clicked, this, [this] { showHelp(help2()); });
}

void MailPrep::start() {
    // The remembered values are read inside the callback and guarded separately, so a failing
    // database lookup gives a message and does not stop the start.
    customers::showFirstNumberScreen(number_, number_->cmdF12, cond_, [&] { guarded([&] { SP_ReadMailPrepPrm(); }); });
}

std::string MailPrep::subjectOf(const std::string& number) {
    std::string status, subject;
    // The status can be dropped, because for an unknown number the subject itself is the text
    // "未登録", ready to be shown.
    SP_GetMailSubject(master_, number, status, subject);
    return subject;
}

// ---- remembered values ------------------------------------------------------------------

void MailPrep::SP_ReadMailPrepPrm() {
    const PrepNoPrmRec values = readPrepPrm(prmFile());
    number_->setMailNo(values.mailNo);
    // With no remembered list mode the box starts at "1".
    number_->txtJyunb->SetText(qs(values.listMode.empty() ? std::string("1") : values.listMode));
    number_->setSubject(subjectOf(values.mailNo));
}

void MailPrep::SP_WriteMailPrepPrm() {
    const std::string error =
        writePrepPrm(prmFile(), {number_->mailNo(), number_->txtJyunb->Text().toStdString()});
    if (!error.empty())
        message(error, ui::Icon::Critical);
}

// ---- number check ------------------------------------------------------------------------

std::string MailPrep::SP_CheckMailNo(std::string_view mode) {
    // Gatekeeper for the commands that work on an existing number. It tests in the order blank, no
    // row, analysis mail; each refusal shows its message, puts the focus back on the number and
    // answers "NG". The mode changes only the wording for analysis mails, not the result.
    const std::string number = number_->mailNo();
    auto refuse = [this](const std::string& text, ui::Icon icon = ui::Icon::None) {
        message(text, icon);
        foundation::SP_SafeSetFocus(number_->txtEmlBan);
        return std::string("NG");
    };
    if (trimmed(number).empty())
        return refuse("指定してください", ui::Icon::Critical);
    MailMstRec rec;
    if (!findMailMstRec(master_, number, rec))
        return refuse("該当№のデータはありません。");
    // Set before the analysis test, so rec_ holds the row found even when the number is then
    // refused.
    rec_ = rec;
    if (foundation::SP_IsAnalysisMemo(rec.KihMem) != "BUN")
        return "OK";
    std::string text = "このメール番号は分析セットからのものです。";
    if (mode != kModeCopy)
        text += "\n\nここでは、分析セット結果のメールは扱えませんので\n分析セットメニューの分析結果からメール"
                "準備で行ってください。";
    return refuse(text);
}

// ---- pick list ----------------------------------------------------------------------------

void MailPrep::SP_MailPickFromList() {
    pickMailNumber(*number_, master_, [this](const std::string& number) { return subjectOf(number); });
}

// ---- opening the edit screen --------------------------------------------------------------------

void MailPrep::SP_ClearMailEditForm() {
    // In add mode this label holds a sentence and not a number, which is why SP_MailEditComplete
    // must not take the number from it then.
    editForm().lblEmlBan->setText(QStringLiteral("自動発番されます"));
    editForm().imdKihYot->SetNumber(0);
    editForm().txtKihMem->SetText(QString());
    editForm().txtHonBun->setBodyText({});
    editForm().txtTyuYts->SetText(QString());
    editForm().chooseRandom(false);
    editForm().lblPrnDate->clear();
    editForm().lblPrnKaz->clear();
    editForm().lblNowKen->clear();
    // The previously opened mail must not remain as the row that a new one is compared with.
    rec_ = MailMstRec{};
}

void MailPrep::SP_LoadMailEditForm(const MailMstRec& rec) {
    // Keeps the row as it was read. SP_MailEditComplete hands it to saveMail and SP_MailDeleteRun
    // compares it with the current row, to notice changes made on another PC in between.
    rec_ = rec;
    editForm().lblEmlBan->setText(qs(number_->mailNo()));
    foundation::SP_SetDateCtlNumber(*editForm().imdKihYot, rec.KihYot);
    // Everything except "1" selects random, an empty rule included.
    editForm().chooseRandom(rec.TyuOvf != kOverflowKeepAll);
    editForm().txtKihMem->SetText(qs(trimmed(rec.KihMem)));
    editForm().txtTyuYts->SetText(qs(trimmed(foundation::SP_FormatRight(rec.TyuYts, "#,###,##0"))));
    std::int64_t keys = 0;
    try {
        // The number of recipients comes from the mail's key file, not from the database. If
        // counting throws, 0 is shown and the screen still opens.
        keys = extraction::countExtractKeys(foundation::SP_EldtEmDatPath(number_->mailNo()));
    } catch (const std::exception&) {
        keys = 0;
    }
    editForm().lblNowKen->setText(qs(trimmed(foundation::SP_FormatRight(keys, "###,##0"))));
    const std::string ymd = trimmed(rec.PrnYMD);
    if (!ymd.empty()) {
        // The padding lets the substr calls below work on short values. "20240105" and "0930" give
        // "2024/01/05 09:30 "; with an empty time the digits around the colon are blanks.
        const std::string hms = rec.PrnHMS + "    ";
        const std::string padded = rec.PrnYMD + "        ";
        editForm().lblPrnDate->setText(qs(padded.substr(0, 4) + "/" + padded.substr(4, 2) + "/" +
                                      padded.substr(6, 2) + " " + hms.substr(0, 2) + ":" + hms.substr(2, 2) +
                                      " "));
    } else {
        editForm().lblPrnDate->clear();
    }
    editForm().lblPrnKaz->setText(qs(trimmed(foundation::SP_FormatRight(rec.PrnKaz, "#,###,###"))));
    MailBodyLines lines;
    std::string status;
    // An empty mode is not "NO", so only the file name of the stored path counts and the body
    // comes from the current body folder. The status is not looked at: a missing file leaves no
    // lines and the body box empty.
    SP_ReadMailBody(trimmed(rec.HbnFnm), "", lines, status);
    editForm().txtHonBun->setBodyText(joinBodyLines(lines));
}

void MailPrep::SP_SetMailEditMode() {
    editForm().setMode(mode_);
}

void MailPrep::SP_RefreshMailCondList() {
    const auto& names = extraction::extractModule().classNames;
    const auto rows = extraction::SP_DescribeExtractCond(cond_, names);
    editForm().List1->clear();
    for (const auto& line : extraction::extractCondListLines(rows, names))
        editForm().List1->addItem(qs(line));
}

void MailPrep::showEdit() {
    // Names only the number screen as the one being left, so a caller coming from the copy screen
    // has to hide that itself.
    customers::switchScreen({number_}, &editForm(), true);
}

void MailPrep::backToNumber() {
    // Passes the pointers instead of calling copyForm() and editForm(), which would build a window
    // merely to leave it. Either can still be null, for example edit_ when the copy screen is
    // cancelled before any edit.
    customers::switchScreen({copy_, edit_}, number_, true);
}

void MailPrep::SP_MailNewOpen() {
    // The mode is set first because SP_SetMailEditMode passes it on to the form. The conditions
    // are reset before the list is rebuilt from them, and conditionsOpened_ restarts at false so
    // that the validation learns whether the condition screen was opened for this new mail.
    mode_ = std::string(kModeAdd);
    extraction::SP_ExtractCondForm("CL", "EL", cond_);
    SP_ClearMailEditForm();
    SP_RefreshMailCondList();
    SP_SetMailEditMode();
    conditionsOpened_ = false;
    showEdit();
}

bool MailPrep::findMailOrTell(const std::string& number, MailMstRec& rec) {
    // Callers have usually checked the number just before, but the row can be deleted from another
    // PC in between; this second lookup reports that.
    if (findMailMstRec(master_, number, rec))
        return true;
    message("該当№のデータはありません。");
    foundation::SP_SafeSetFocus(number_->txtEmlBan);
    return false;
}

bool MailPrep::loadEdit(const std::string& number) {
    // The conditions are read before the row. If the row turns out to be gone, cond_ already holds
    // this number's conditions while the edit form's fields are unchanged, and the caller must not
    // show the form.
    extraction::readExtractCond(foundation::SP_ElfrEmSysPath(number), cond_, extraction::Purpose::EL);
    extraction::SP_ExtractCondForm("SR", "EL", cond_);
    MailMstRec rec;
    if (!findMailOrTell(number, rec))
        return false;
    SP_LoadMailEditForm(rec);
    SP_RefreshMailCondList();
    SP_SetMailEditMode();
    return true;
}

void MailPrep::SP_MailEditOpen(std::string_view mode) {
    if (SP_CheckMailNo(mode) == "NG")
        return;
    // Set only after the check has passed, so a refused number leaves the previous mode in place.
    mode_ = std::string(mode);
    if (!loadEdit(number_->mailNo()))
        return;
    if (mode == kModeCopy)
        copyForm().hide();
    showEdit();
}

// ---- conditions -------------------------------------------------------------------------------

void MailPrep::SP_MailCondOpen() {
    // Control does not come back through this method. The condition form ends in one of the two
    // hooks set by the constructor, SP_TyuOnCancelMail or SP_TyuOnSelectMail, and each of them
    // shows the edit form again.
    editForm().hide();
    conditionsOpened_ = true;
    extraction::SP_ExtractCondForm("YS", "EL", cond_);
}

void MailPrep::SP_TyuOnCancelMail() {
    // Neither cond_ nor the displayed condition list is touched, so both remain as they were
    // before the condition form was opened.
    editForm().show();
    editForm().activateWindow();
}

void MailPrep::SP_TyuOnSelectMail() {
    // cond_ has to be brought up to date before the list is redrawn, because the list is described
    // from cond_ alone.
    extraction::SP_ExtractCondForm("GT", "EL", cond_);
    SP_RefreshMailCondList();
    editForm().show();
    editForm().activateWindow();
}

// ---- completion ------------------------------------------------------------------------------------

void MailPrep::SP_MailEditComplete() {
    // Works in stages, and a failure in any of the first three ends the method with the edit
    // screen still open: validation writes nothing, saveMail stores row and body, and
    // runExtraction picks the recipients. Storing the conditions comes last and cannot hold the
    // clerk back.
    MailEditValues values;
    values.mode = mode_;
    values.number = editForm().lblEmlBan->text().toStdString();
    values.date = editForm().imdKihYot->Number();
    values.subject = editForm().txtKihMem->Text().toStdString();
    values.body = editForm().txtHonBun->bodyText();
    values.planned = editForm().txtTyuYts->Text().toStdString();
    values.plannedUsable = customers::usable(editForm().txtTyuYts);
    values.random = editForm().randomChosen();
    values.conditionsOpened = conditionsOpened_;
    // A new mail has no number yet, so the path is checked with "HN00000.TXT", which is as long as
    // the name any five-digit number will give.
    const std::string pathNumber = mode_ == kModeAdd ? std::string("00000") : trimmed(values.number);
    const EditCheck check = validateMailEdit(values, Sys().paths.ElhbDir + mailBodyFileName(pathNumber));
    if (check.result != "OK") {
        message(check.message, check.critical ? ui::Icon::Critical : ui::Icon::None);
        // Stays null for EditFocus::Unchanged, in which case the focus is left where it is.
        QWidget* focus = nullptr;
        switch (check.focus) {
        case EditFocus::Date:
            focus = editForm().imdKihYot;
            break;
        case EditFocus::Subject:
            focus = editForm().txtKihMem;
            break;
        case EditFocus::Body:
            focus = editForm().cmdBig;
            break;
        case EditFocus::Planned:
            focus = editForm().txtTyuYts;
            break;
        case EditFocus::Unchanged:
            break;
        }
        if (focus)
            foundation::SP_SafeSetFocus(focus);
        return;
    }

    // The number is allocated through a callback, so none is drawn while the validation above
    // still refuses the input. The second callback puts the new number on both screens; the
    // subject lookup at the end of this method reads it back from the number screen.
    SaveContext context{master_, Sys().paths.ElhbDir,
                        [this] { return extraction::allocHatBan(master_, kMailNumberSeries); },
                        [this](const std::string& n) {
                            number_->setMailNo(n);
                            editForm().lblEmlBan->setText(qs(n));
                        }};
    const SaveOutcome saved = saveMail(context, values, rec_);
    switch (saved.status) {
    case SaveStatus::Saved:
        break;
    case SaveStatus::RowGone:
        return;
    case SaveStatus::ChangedMeanwhile:
        // The typed values stay; the next F12 overwrites the row as it is now.
        rec_ = saved.stored;
        message(saved.message, ui::Icon::Exclamation);
        return;
    case SaveStatus::NumberClash:
        message(saved.message);
        return;
    case SaveStatus::BodyFailed:
        message(saved.message, ui::Icon::Critical);
        return;
    }
    // From here on the stored row is the one to compare with. Without this, another F12 after a
    // failed extraction would take this save for a change made elsewhere.
    rec_ = saved.stored;
    extraction::SP_ExtractCondForm("GT", "EL", cond_);
    if (!runExtraction(saved.number)) {
        // The conditions stay as stored before: conditions that chose nobody
        // must not stand beside the recipients of others. The row exists now,
        // so the next F12 saves this number again.
        if (mode_ == kModeAdd) {
            mode_ = std::string(kModeModify);
            SP_SetMailEditMode();
        }
        std::int64_t keys = 0;
        try {
            // Counted again from the key file, so that the label shows the recipients that are on
            // disk after the failed run.
            keys = extraction::countExtractKeys(foundation::SP_EldtEmDatPath(saved.number));
        } catch (const std::exception&) {
            keys = 0;
        }
        editForm().lblNowKen->setText(qs(trimmed(foundation::SP_FormatRight(keys, "###,##0"))));
        editForm().activateWindow();
        return;
    }
    // By now the row, the body and the recipients are in place, so a failure to write the
    // condition file is only reported and the screen closes as usual.
    try {
        storeConditions(foundation::SP_ElfrEmSysPath(saved.number), cond_);
    } catch (const std::exception& e) {
        message(std::string("抽出条件ファイルが書き込めません。\n") + e.what(), ui::Icon::Critical);
    }
    backToNumber();
    number_->setSubject(subjectOf(number_->mailNo()));
}

// Runs the extraction for the mail's key file behind a wait window. Answers false after telling
// the clerk why it failed; the caller then leaves the stored conditions alone.
bool MailPrep::runExtraction(const std::string& number) {
    extraction::ExtractRequest request;
    request.mode = extraction::RunMode::Create;
    request.purpose = extraction::Purpose::EL;
    request.keyPath = foundation::SP_EldtEmDatPath(number);
    // The planned count is passed on for a random pick only. Otherwise the request keeps its
    // default pick, and the number typed on the screen does not limit the recipients.
    if (editForm().randomChosen()) {
        request.pick = extraction::PickMode::Random;
        request.planned = plannedCount(editForm().txtTyuYts->Text().toStdString());
    }
    extraction::ExtractOptions options = extractOptions_;
    foundation::Tyu_OMatI& wait = foundation::Tyu_OMatI::instance();
    wait.show();
    // Lets the wait window paint. User input is held back, since a click handled here could start
    // a second command in the middle of this one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Set on the local copy of the options, so the callback does not outlive this run in
    // extractOptions_.
    options.onStep = [&wait](int step) {
        wait.lblKen()->setText(QStringLiteral("Step  %1").arg(step));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    std::string failure;
    try {
        extraction::SP_RunExtract(cond_, request, options);
    } catch (const std::exception& e) {
        // Kept for later instead of shown at once, so that the wait window is hidden before the
        // message box opens.
        failure = e.what();
    }
    wait.hide(); // kept loaded for the next completion
    if (failure.empty())
        return true;
    message("送信するお客様を抽出できなかったため、抽出条件を保存していません。\n" + failure, ui::Icon::Critical);
    return false;
}

// ---- delete --------------------------------------------------------------------------------------

void MailPrep::SP_MailDeleteOpen() {
    // Opens the mail on the edit screen in delete mode; nothing is removed until SP_MailDeleteRun.
    if (SP_CheckMailNo("") == "NG")
        return;
    const std::string number = number_->mailNo();
    mode_ = std::string(kModeDelete);
    if (!loadEdit(number))
        return;
    customers::switchScreen({number_}, &editForm(), false);
    // A mail with send history can still be looked at, but picDEL is hidden and the reason is
    // told. This count only serves the display, as more mails may be sent while the screen is
    // open; SP_MailDeleteRun counts again.
    const std::int32_t sent = SP_CountMailHistory(master_, number);
    if (sent > 0) {
        editForm().picDEL->hide();
        message("すでにメールを下記件数送信しています。\n" +
                codec::toWide(trimmed(foundation::SP_FormatRight(sent, "###,##0"))) +
                " 件\nこのメール番号を削除する事はできません");
    }
    foundation::SP_SafeSetFocus(editForm().cmdEsc);
}

void MailPrep::SP_MailDeleteRun() {
    // Asked before the transaction begins, so that no transaction stays open while the clerk
    // decides. The refusals below roll back before their message for the same reason.
    if (!confirm("削除してもよろしいですか？", ui::Icon::None))
        return;
    const std::string number = trimmed(editForm().lblEmlBan->text().toStdString());
    // A mail sent from another PC since the screen opened is not deleted.
    db::Transaction transaction(master_);
    if (const std::int32_t sent = SP_CountMailHistory(master_, number); sent > 0) {
        transaction.rollback();
        editForm().picDEL->hide();
        message("すでにメールを下記件数送信しています。\n" +
                codec::toWide(trimmed(foundation::SP_FormatRight(sent, "###,##0"))) +
                " 件\nこのメール番号を削除する事はできません");
        return;
    }
    // A part of it submitted on the web and not yet settled (any PC): the
    // number would come back with a new mail and the note would be taken for
    // it.
    if (const std::string note = foundation::SP_EldtWbSndPath(number);
        records::readRegularFileHead(note, 0).status != records::FileRead::Status::Missing) {
        // Any status except Missing leads here, so a note that exists but cannot be read blocks
        // the deletion too.
        transaction.rollback();
        message("このメール番号は、Webで送信した便が配信サービスに届いたかどうか確認できていません。\n"
                "「Webで送信」で確認が済むまで、削除する事はできません");
        return;
    }
    // Changed on another PC since the screen read it: the clerk sees it as it is now first.
    MailMstRec now;
    if (findMailMstRec(master_, number, now)) {
        if (const auto changed = mailChangedFields(now, rec_); !changed.empty()) {
            transaction.rollback();
            // This also replaces rec_ with the current row. If the clerk then presses delete again
            // and nothing else has changed, the comparison finds no difference and the deletion
            // goes ahead.
            SP_LoadMailEditForm(now);
            message(extraction::changedMeanwhileText("メール番号 " + number, changed, true), ui::Icon::Exclamation);
            return;
        }
    }
    // If another PC has already removed the row, this deletes nothing and the screen closes as
    // after a normal deletion.
    deleteMailMstRec(master_, number);
    transaction.commit();
    backToNumber();
}

// ---- leaving the edit screen ---------------------------------------------------------------------

void MailPrep::SP_MailEditCancel() {
    // Serves the edit screen and the copy screen alike. It drops only what has not been saved: a
    // copy made by SP_MailCopyRun is already a stored mail at this point and remains.
    if (!confirm("処理せずに前画面へ戻ります\nよろしいですか？", ui::Icon::Exclamation))
        return;
    backToNumber();
}

// ---- body editor -----------------------------------------------------------------------------------

void MailPrep::openEditor() {
    // The editor works on its own copy of the text. It goes back to the edit form in closeEditor
    // and reaches the file only when the edit is completed.
    editorForm().txtHonBun->setBodyText(editForm().txtHonBun->bodyText());
    editorForm().lblMsg->clear();
    editorForm().show();
    editorForm().activateWindow();
    editForm().hide();
    editorForm().txtHonBun->setFocus(Qt::OtherFocusReason);
}

void MailPrep::closeEditor() {
    // The editor's Esc button ends up here as well, so leaving the editor keeps the typed text; it
    // can still be dropped by cancelling the edit screen.
    editForm().txtHonBun->setBodyText(editorForm().txtHonBun->bodyText());
    editForm().show();
    editForm().activateWindow();
    editorForm().hide();
}

void MailPrep::clearBody() {
    if (confirm("本文をクリアしてもよろしいですか？", ui::Icon::Question))
        editorForm().txtHonBun->setBodyText({});
}

void MailPrep::SP_ImportBodyText() {
    std::string folder, name, status;
    foundation::SP_OpenFileDialog(&editorForm(), importFolder_, "", "*.TXT", "TXT", folder, name, status);
    if (status != "OK")
        return;
    // Remembered only after a file was chosen, so a cancelled dialog does not change the folder
    // where the next one opens.
    importFolder_ = folder;
    importName_ = name;
    MailBodyLines lines;
    std::string read;
    // The clerk picked this file, so it is opened by its own path; any other mode would accept
    // only body file names and look for them in the body folder.
    SP_ReadMailBody(folder + name, kReadAsGiven, lines, read);
    editorForm().txtHonBun->setBodyText(joinBodyLines(lines));
    if (lines.empty())
        message("そのファイルには中身がありませんでした");
}

void MailPrep::SP_CheckPlaceholders() {
    help3().lbl1->clear();
    const std::string text = editorForm().txtHonBun->bodyText();
    const int count = countPlaceholders(text);
    const std::string converted = replacePlaceholders(text, samplePlaceholderValues());
    // Whether placeholders are in use is decided by comparing the texts; the count is just for
    // display. The sample values go into the preview alone, and the editor's text keeps its
    // placeholders.
    if (converted == text) {
        message("使用している特殊文字はありません");
        return;
    }
    help3().txtHonBun->setPlainText(boxText(converted));
    help3().lbl1->setText(qs(trimmed(foundation::SP_FormatRight(count, "##0")) + " ヵ所使用されています"));
    editorForm().hide();
    help3().show();
    help3().activateWindow();
}

void MailPrep::closePreview() {
    help3().hide();
    editorForm().show();
    editorForm().activateWindow();
}

void MailPrep::showHelp(HelpWindow& window) {
    window.show();
    window.raise();
    window.activateWindow();
}

// ---- body copy ------------------------------------------------------------------------------------------

namespace {

// The list row `position` of a body-copy or signature window; null when
// there is none.
QListWidgetItem* chosenItem(const ChooseTextWindow& window, int position) {
    // QListWidget::item answers null for a row past the end, so a remembered position stays
    // harmless when the list has become shorter.
    return position >= 0 ? window.List1->item(position) : nullptr;
}

} // namespace

// Reopens a list window at the row where it was last left. With position 7 and only five rows no
// row is selected, and show finds no item for 7. The caller must have filled the list already.
void MailPrep::openChooser(ChooseTextWindow& window, int position, void (MailPrep::*show)(int)) {
    if (position < window.List1->count())
        window.List1->setCurrentRow(position);
    (this->*show)(position);
    editorForm().hide();
    window.show();
    window.activateWindow();
}

void MailPrep::closeChooser(ChooseTextWindow& window, int& position) {
    // Written through the reference into the window's own position member, which the next
    // openChooser call receives. It becomes -1 when no row is current.
    position = window.List1->currentRow();
    window.hide();
    editorForm().show();
    editorForm().activateWindow();
}

void MailPrep::SP_CopyBodyOpen() {
    bodyCopyForm().List1->clear();
    bodyCopyForm().txtHonBun->clear();
    const std::string own = number_->mailNo();
    for (const auto& name : foundation::SP_ListFiles(Sys().paths.ElhbDir + "HN*.TXT")) {
        // The pattern also matches names such as "HN123.TXT" or "HN00012A.TXT". Only exact body
        // names may pass, because substr(2, 5) takes the number from fixed places: "HN00012.TXT"
        // gives "00012".
        if (!isMailBodyFileName(name))
            continue;
        const std::string entry = name.substr(2, 5);
        if (entry != own)
            bodyCopyForm().List1->addItem(qs(entry));
    }
    if (bodyCopyForm().List1->count() == 0) {
        message("複写できる本文はありません");
        return;
    }
    openChooser(bodyCopyForm(), bodyCopyPosition_, &MailPrep::SP_CopyBodyShow);
}

void MailPrep::SP_CopyBodyShow(int position) {
    QListWidgetItem* item = chosenItem(bodyCopyForm(), position);
    if (!item) {
        bodyCopyForm().txtHonBun->clear();
        return;
    }
    MailBodyLines lines;
    std::string status;
    // A bare file name is enough, as readMailBody puts the body folder in front of it when the
    // mode is not "NO".
    SP_ReadMailBody(mailBodyFileName(item->text().toStdString()), "", lines, status);
    bodyCopyForm().txtHonBun->setPlainText(boxText(joinBodyLines(lines)));
}

void MailPrep::SP_CopyBodyCancel() {
    closeChooser(bodyCopyForm(), bodyCopyPosition_);
}

void MailPrep::SP_CopyBodyRun(int position) {
    if (!confirm("本文を複写してもよろしいですか？", ui::Icon::Question))
        return;
    QListWidgetItem* item = chosenItem(bodyCopyForm(), position);
    if (!item)
        return; // nothing chosen: the body stays as it is
    MailBodyLines lines;
    std::string status;
    SP_ReadMailBody(mailBodyFileName(item->text().toStdString()), "", lines, status);
    // Replaces the editor's whole text, unlike the signature, which is added at the end.
    editorForm().txtHonBun->setBodyText(joinBodyLines(lines));
    // Closes the list window without undoing anything: the new text is already in the editor, and
    // the chosen row is remembered for the next time.
    SP_CopyBodyCancel();
}

// ---- signature --------------------------------------------------------------------------------------------

void MailPrep::SP_SignatureOpen() {
    signatureForm().List1->clear();
    signatureForm().txtHonBun->clear();
    const auto shops = settings::listShops(master_);
    if (shops.empty()) {
        message("店マスタにはなにも登録されていません");
        return;
    }
    // The list carries shop codes only. The signature is looked up by code when a row is shown and
    // again when it is inserted, so an edit made to the shop in the meantime is picked up.
    for (const auto& shop : shops)
        signatureForm().List1->addItem(qs(shop.M3ShpCod));
    openChooser(signatureForm(), signaturePosition_, &MailPrep::SP_SignatureShow);
}

void MailPrep::SP_SignatureShow(int position) {
    QListWidgetItem* item = chosenItem(signatureForm(), position);
    if (!item)
        return;
    if (const auto shop = settings::findShop(master_, item->text().toStdString()))
        signatureForm().txtHonBun->setPlainText(boxText(shop->M3EmaSym));
}

void MailPrep::SP_SignatureCancel() {
    closeChooser(signatureForm(), signaturePosition_);
}

void MailPrep::SP_SignatureInsert(int position) {
    if (!confirm("署名を最終行の後ろに挿入してもよろしいですか？", ui::Icon::Question))
        return;
    QListWidgetItem* item = chosenItem(signatureForm(), position);
    // Empty both without a chosen row and when the shop has been deleted since the list was
    // filled; the window then stays open and the body is unchanged.
    const auto shop = item ? settings::findShop(master_, item->text().toStdString()) : std::nullopt;
    if (!shop)
        return;
    editorForm().txtHonBun->setBodyText(editorForm().txtHonBun->bodyText() + shop->M3EmaSym);
    SP_SignatureCancel();
    // The editor has just been shown again; pending events are handled before the caret and focus
    // are set in it.
    foundation::processPendingEvents(1);
    focusAtBodyEnd(editorForm().txtHonBun);
}

// ---- copy of a mail number
// ------------------------------------------------------------------------------------

void MailPrep::SP_MailCopyOpen() {
    // Only displays the source mail on the copy screen. Nothing is written before SP_MailCopyRun,
    // so cancelling here leaves no trace in the database.
    if (SP_CheckMailNo(kModeCopy) == "NG")
        return;
    mode_ = std::string(kModeCopy);
    MailMstRec rec;
    if (!findMailOrTell(number_->mailNo(), rec))
        return;
    copyForm().lblEmlBan->setText(qs(number_->mailNo()));
    foundation::SP_SetDateCtlNumber(*copyForm().imdKihYot, rec.KihYot);
    copyForm().txtKihMem->SetText(qs(trimmed(rec.KihMem)));
    MailBodyLines lines;
    std::string status;
    SP_ReadMailBody(trimmed(rec.HbnFnm), "", lines, status);
    copyForm().txtHonBun->setPlainText(boxText(joinBodyLines(lines)));
    customers::switchScreen({number_}, &copyForm(), false);
    foundation::SP_SafeSetFocus(copyForm().cmdF12);
}

void MailPrep::SP_MailCopyRun() {
    // The last callback is left empty, so the number screen goes on showing the source number
    // until the copy has succeeded.
    SaveContext context{master_,
                        Sys().paths.ElhbDir,
                        [this] { return extraction::allocHatBan(master_, kMailNumberSeries); },
                        {}};
    const CopyOutcome copied = copyMail(context, number_->mailNo(), Sys().paths.ElfrDir);
    switch (copied.status) {
    case SaveStatus::Saved:
        break;
    case SaveStatus::RowGone:
    case SaveStatus::NumberClash:
    case SaveStatus::ChangedMeanwhile:
        message(copied.message);
        return;
    case SaveStatus::BodyFailed:
        message(copied.message, ui::Icon::Critical);
        return;
    }
    // Must come first, since SP_MailEditOpen takes the number to open from the number screen. The
    // copy is then edited like an existing mail: completing it uses the number on the label and
    // not the "00000" of a new one.
    number_->setMailNo(copied.number);
    SP_MailEditOpen(kModeCopy);
}

// ---- printout --------------------------------------------------------------------------------------------

void MailPrep::SP_MailPrintPreview() {
    if (SP_CheckMailNo("") == "NG")
        return;
    SP_MailPrintHandOver("SCR");
}

void MailPrep::SP_MailPrintOut() {
    if (SP_CheckMailNo("") == "NG")
        return;
    if (confirm("印刷してもよろしいですか？", ui::Icon::Question))
        SP_MailPrintHandOver("LPT");
}

void MailPrep::SP_MailPrintHandOver(std::string_view device) {
    auto& record = foundation::handOverRec();
    // The hand-over record is shared, so it is filled just before the print program is started.
    // The first leave step saves and closes, the second hides the windows.
    fillMailPrintHandOver(record, device, Sys().settings, number_->mailNo());
    foundation::LeaveSteps leave{[this] { SP_MailPrepSaveClose(); }, [this] { SP_MailPrepUnloadForms(); }};
    // Ends this process once the print program runs; a print program that is
    // not there has been told, and the number screen stays.
    foundation::SP_StartHandOverStyle(kPrintProgramCode, record, leave);
    // Reached only when this process goes on running, so the clerk can continue on the number
    // screen.
    foundation::SP_FocusFirstTagged(number_);
}

// ---- end ------------------------------------------------------------------------------------------------

void MailPrep::SP_MailPrepSaveClose() {
    // The remembered values are read from the number screen's boxes, so that form must still
    // exist. The databases are closed last, and no method that uses master_ may run afterwards.
    SP_WriteMailPrepPrm();
    foundation::SP_CloseDataBases();
}

void MailPrep::SP_MailPrepUnloadForms() {
    // The windows are hidden and not deleted, because this can run inside the click of a button on
    // one of them; deleting that button during its own signal would crash. The destructor frees
    // them later.
    for (QWidget* form : {static_cast<QWidget*>(help3_.data()), static_cast<QWidget*>(help2_.data()),
                          static_cast<QWidget*>(help1_.data()), static_cast<QWidget*>(copy_.data()),
                          static_cast<QWidget*>(editor_.data()), static_cast<QWidget*>(signature_.data()),
                          static_cast<QWidget*>(bodyCopy_.data()), static_cast<QWidget*>(edit_.data()),
                          static_cast<QWidget*>(number_.data())})
        if (form)
            form->hide();
    extraction::unloadCondForm();
    foundation::Tyu_OMatI::unload();
    foundation::processPendingEvents(2);
}

void MailPrep::SP_ProgExitMailPrep() {
    foundation::SP_ExitToCaller(kProgramCode,
                                {[this] { SP_MailPrepSaveClose(); }, [this] { SP_MailPrepUnloadForms(); }});
}

// ---- the program
// -------------------------------------------------------------------------------------------

int TMVL010_Main() {
    return foundation::runOnMasterDb<MailPrep>();
}

} // namespace tmv::mail
