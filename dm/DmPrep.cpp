/*
 * Runs the DM preparation screens: a number screen to pick, print, copy, add, change or delete a
 * DM, plus an edit and a copy screen. The commands share mode_, the row last read (rec_) and the
 * extraction conditions (cond_), and button clicks reach them through guarded(). Opening an
 * existing DM fills rec_ from the master and cond_ from its condition file. A save checks the
 * input, extracts the customer keys, then writes the changed row and last the condition file; a
 * new row is added before the extraction and removed if that fails. Changes and deletes are
 * checked against rec_ to notice edits from another PC.
 */
#include "dm/DmPrep.h"

#include "customers/FormPieces.h"
#include "dm/DmHistory.h"
#include "extraction/CondDescribe.h"
#include "extraction/CondForm.h"
#include "extraction/CondFormControl.h"
#include "extraction/ExtractError.h"
#include "extraction/ExtractServices.h"
#include "extraction/KeyFile.h"
#include "extraction/PickList.h"
#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/DatesControls.h"
#include "foundation/Focus.h"
#include "foundation/HandOver.h"
#include "foundation/ProgramMain.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextChecks.h"
#include "foundation/TextUtil.h"
#include "foundation/Wait.h"
#include "platform/process/Programs.h"
#include "platform/ui/ImDate.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

namespace tmv::dm {
namespace {

using foundation::Sys;

std::filesystem::path prepPrmFile() {
    return std::filesystem::path(Sys().paths.LocalDir) / kPrmFileName;
}

void showPrepStop(std::string_view text) {
    ui::showMessage(text, ui::Buttons::Ok, ui::Icon::Critical);
}

// An empty date box reads as 0 and becomes an empty string; any other number becomes its decimal
// digits.
std::string dateText(const ui::ImDate* box) {
    return box->Number() == 0 ? std::string() : std::to_string(box->Number());
}

} // namespace

DmPrep::DmPrep(db::Database& master, QObject* parent) : QObject(parent), master_(master) {
    number_ = new FRM_TMVD0101;
    copy_ = new FRM_TMVD0103;
    customers::prepareMainForm(*number_);
    customers::prepareMainForm(*copy_);
    // The condition form reports its cancel and select buttons through these two hooks, in that
    // order. They capture this, so they must not outlive the object.
    extraction::setCondFormHooks({[this] { guarded([&] { SP_TyuOnCancelDm(); }); },
                                  [this] { guarded([&] { SP_TyuOnSelectDm(); }); }});
    connectForms();
}

DmPrep::~DmPrep() {
    // Cleared first, because a button on the condition form would otherwise call into a destroyed
    // object.
    extraction::setCondFormHooks({});
    delete copy_.data();
    // edit_ is still null when no edit screen was ever opened; deleting null does nothing.
    delete edit_.data();
    delete number_.data();
}

// Creates the edit screen on first use and connects its buttons in the same step, so a click runs
// its command once however often the screen is opened.
FRM_TMVD0102& DmPrep::editForm() {
    if (!edit_) {
        edit_ = new FRM_TMVD0102;
        customers::prepareMainForm(*edit_);
        connectEditForm();
    }
    return *edit_;
}

// Turns an exception from a command into a message, since one must not travel on through Qt's
// event loop. The wait window is unloaded first, in case the command stopped while it was up.
void DmPrep::guarded(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& e) {
        foundation::Tyu_OMatI::unload();
        showPrepStop(std::string("データベースまたはファイルの処理でエラーが発生しました。\n") + e.what());
    }
}

void DmPrep::connectForms() {
    auto on = [this](QPushButton* button, const std::function<void()>& command) {
        // The inner lambda holds its own copy of command; the parameter is a reference that ends
        // with this call, long before the first click.
        connect(button, &QPushButton::clicked, this, [this, command] { guarded(command); });
    };
    on(number_->cmdF2, [this] { SP_DmPickFromList(); });
    on(number_->cmdF5, [this] { SP_DmCopyOpen(); });
    on(number_->cmdF7, [this] { SP_DmPrintPreview(); });
    on(number_->cmdF8, [this] { SP_DmPrintOut(); });
    on(number_->cmdF10, [this] { SP_DmDeleteOpen(); });
    on(number_->cmdF11, [this] { SP_DmNewOpen(); });
    on(number_->cmdF12, [this] { SP_DmEditOpen(DmEditMode::Modify); });
    on(number_->cmdEsc, [this] { SP_ProgExitDmPrep(); });

    on(copy_->cmdF12, [this] { SP_DmCopyRun(); });
    on(copy_->cmdEsc, [this] { SP_DmEditCancel(); });
}

void DmPrep::connectEditForm() {
    auto on = [this](QPushButton* button, const std::function<void()>& command) {
        connect(button, &QPushButton::clicked, this, [this, command] { guarded(command); });
    };
    on(edit_->cmdF12, [this] { SP_DmSave(); });
    on(edit_->cmdF10, [this] { SP_DmDelete(); });
    on(edit_->cmdF11, [this] { SP_DmCondEdit(); });
    on(edit_->cmdEsc, [this] { SP_DmEditCancel(); });
}

void DmPrep::start() {
    // Loading runs inside guarded(), so a database or file error while fetching the remembered
    // number becomes a message instead of an exception out of start().
    customers::showFirstNumberScreen(number_, number_->cmdF12, cond_, [&] { guarded([&] { SP_LoadDmPrepPrm(); }); });
}

// ---- remembered number ---------------------------------------------------------------------------

void DmPrep::SP_LoadDmPrepPrm() {
    const PrepNoPrmRec values = loadDmPrepPrm(prepPrmFile());
    number_->setDmNo(values.dmNo);
    number_->txtJyunb->SetText(QString::fromStdString(values.listMode));
    // The memo is not among the remembered values; it is looked up in the master by the remembered
    // number.
    number_->setMemo(extraction::getDmMemo(master_, values.dmNo).memo);
}

void DmPrep::SP_SaveDmPrepPrm() {
    const std::string error =
        saveDmPrepPrm(prepPrmFile(), {number_->dmNo(), number_->txtJyunb->Text().toStdString()});
    // A failed write comes back as text and is only shown, so leaving the program goes on to close
    // the databases.
    if (!error.empty())
        showPrepStop(error);
}

// ---- number check and list -------------------------------------------------------------------------

void DmPrep::refuseNoSuchNumber() {
    ui::showMessage(kMsgNoSuchNumber);
    foundation::SP_SafeSetFocus(number_->txtDmmBan);
}

// Returns "OK" or "NG" after telling the clerk the reason and putting the focus back on the
// number. On "OK" rec_ holds the row as just read. The mode changes only the wording of the
// analysis refusal: "複写" selects the copy text, anything else the general one.
std::string DmPrep::SP_CheckDmNo(std::string_view mode) {
    const std::string number = number_->dmNo();
    if (foundation::SP_TrimBlanks(number).empty()) {
        showPrepStop("指定してください");
        foundation::SP_SafeSetFocus(number_->txtDmmBan);
        return "NG";
    }
    const auto row = findDmRow(master_, number);
    if (!row) {
        refuseNoSuchNumber();
        return "NG";
    }
    rec_ = *row;
    // An analysis DM is recognised by its memo alone, which is why SP_CheckDmEdit refuses to save
    // a memo that would pass for one.
    if (foundation::SP_IsAnalysisMemo(rec_.M4KihMem) != "BUN")
        return "OK";
    ui::showMessage(analysisRefusalMessage(mode == "複写"));
    foundation::SP_SafeSetFocus(number_->txtDmmBan);
    return "NG";
}

void DmPrep::SP_DmPickFromList() {
    std::string result;
    extraction::checkPickListMode(number_->txtJyunb, result);
    if (result == "NG")
        return;
    // The request carries the start number and list mode in, and the state and picked number out.
    // The number screen stays as it is unless the state is kPickChosen.
    extraction::BrsM4Param request;
    request.start = number_->dmNo();
    request.mode = foundation::SP_ToIntSafe(number_->txtJyunb->Text().toStdString());
    extraction::SP_OpenDmPickList(request, master_);
    if (request.state != extraction::kPickChosen)
        return;
    number_->setDmNo(request.picked);
    number_->setMemo(extraction::getDmMemo(master_, request.picked).memo);
    foundation::SP_FocusFirstTagged(number_);
}

// ---- contents print ---------------------------------------------------------------------------------

void DmPrep::SP_DmPrintPreview() {
    if (SP_CheckDmNo("") != "NG")
        SP_DmPrintHandOver("SCR");
}

void DmPrep::SP_DmPrintOut() {
    if (SP_CheckDmNo("") == "NG")
        return;
    if (ui::showMessage("印刷してもよろしいですか？", ui::Buttons::OkCancel, ui::Icon::Question) == ui::Answer::Ok)
        SP_DmPrintHandOver("LPT");
}

// Fills the shared hand-over record with the DM number and the device, "SCR" for the preview or
// "LPT" for the printer, then starts the print program. The record must be written before that
// start; when writing fails, the clerk stays on the number screen.
void DmPrep::SP_DmPrintHandOver(std::string_view device) {
    auto& record = foundation::handOverRec();
    fillDmPrintHandOver(record, device, Sys().settings, number_->dmNo());
    if (foundation::SP_WriteHandOver(record) != "OK") {
        foundation::SP_FocusFirstTagged(number_);
        return;
    }
    customers::printFromScreen(number_, kPrintProgramCode, record,
                               {[this] { SP_ExitSaveCloseDm(); }, [this] { SP_UnloadFormsD010(); }});
}

// ---- opening the edit screen --------------------------------------------------------------------

void DmPrep::showEditScreen() {
    customers::switchScreen({number_}, &editForm(), false);
}

void DmPrep::SP_DmNewOpen() {
    // A new DM has no number yet: SP_DmSave issues it, so cancelling here uses none up.
    mode_ = DmEditMode::Add;
    extraction::SP_ExtractCondForm("CL", "DM", cond_);
    editForm().SP_ClearDmEditForm();
    SP_RefreshDmCondList();
    editForm().SP_SetDmEditMode(mode_);
    // Forgets any earlier look at the conditions, so SP_CheckDmEdit insists that the condition
    // form is opened for this new DM.
    confirmed_.clear();
    showEditScreen();
    foundation::SP_FocusFirstTagged(&editForm());
}

// Opens an existing DM for change, and also ends a copy, when number_ already holds the new
// number. The row is read again after the check, so one deleted in between is refused before
// anything is shown.
void DmPrep::SP_DmEditOpen(DmEditMode mode) {
    if (SP_CheckDmNo(mode == DmEditMode::Copy ? "複写" : "") == "NG")
        return;
    const std::string number = number_->dmNo();
    extraction::readExtractCond(foundation::SP_DmfrDmSysPath(number), cond_, extraction::Purpose::DM);
    // The condition form must hold this DM's conditions too, because SP_DmSave takes them back
    // from the form. Without this step, a save where the clerk never opened the form would store
    // those of the DM handled before.
    extraction::SP_ExtractCondForm("SR", "DM", cond_);
    mode_ = mode;
    const auto row = findDmRow(master_, number);
    if (!row) {
        refuseNoSuchNumber();
        return;
    }
    SP_FillDmEditForm(*row);
    SP_RefreshDmCondList();
    editForm().SP_SetDmEditMode(mode_);
    // After a copy it is the copy screen that is showing, and showEditScreen() switches away from
    // the number screen only.
    if (mode == DmEditMode::Copy)
        copy_->hide();
    showEditScreen();
    foundation::SP_FocusFirstTagged(&editForm());
}

void DmPrep::SP_DmDeleteOpen() {
    if (SP_CheckDmNo("") == "NG")
        return;
    mode_ = DmEditMode::Delete;
    const std::string number = number_->dmNo();
    const auto row = findDmRow(master_, number);
    if (!row) {
        refuseNoSuchNumber();
        return;
    }
    // Here cond_ only feeds the list on the screen. Nothing is saved from it, so the condition
    // form is not filled.
    extraction::readExtractCond(foundation::SP_DmfrDmSysPath(number), cond_, extraction::Purpose::DM);
    SP_FillDmEditForm(*row);
    SP_RefreshDmCondList();
    editForm().SP_SetDmEditMode(mode_);
    showEditScreen();
    // The DM is shown even when it has history, but picDEL is hidden and the clerk learns the
    // number of rows. A print made after this count is caught by SP_DmDelete through the
    // HasHistory outcome.
    const std::int64_t history = SP_CountDmHistory(master_, number);
    if (history > 0) {
        editForm().picDEL->hide();
        ui::showMessage(historyRefusalMessage(history));
    }
}

void DmPrep::SP_FillDmEditForm(const extraction::DmMstRec& rec) {
    // From here on rec_ is what the clerk has seen, the state that save and delete compare the
    // master row with.
    rec_ = rec;
    // SP_DmSave and SP_DmDelete take the DM number from this label, not from the number screen.
    editForm().lblDmmBan->setText(number_->txtDmmBan->Text());
    foundation::SP_SetDateCtlNumber(*editForm().imdKihYot, rec.M4KihYot);
    (rec.M4TyuOvf == kRuleKeepAll ? editForm().optTyuOvf_1 : editForm().optTyuOvf_2)->setChecked(true);
    editForm().txtKihMem->SetText(QString::fromStdString(foundation::SP_TrimBlanks(rec.M4KihMem)));
    editForm().txtTyuYts->SetText(QString::fromStdString(plannedCountText(rec.M4TyuYts)));
    std::int64_t keys = 0;
    try {
        keys = extraction::countExtractKeys(
            foundation::SP_DmdtDmDatPath(editForm().lblDmmBan->text().toStdString()));
    } catch (const extraction::ExtractError&) {
        keys = 0; // a damaged key file holds no recipients the print could use
    }
    editForm().lblNowKen->setText(QString::fromStdString(keyCountText(keys)));
    editForm().lblPrnDate->setText(QString::fromStdString(lastPrintText(rec.M4PrnYMD, rec.M4PrnHMS)));
    editForm().lblPrnKaz->setText(QString::fromStdString(lastPrintCountText(rec.M4PrnKaz)));
}

// Draws the list from cond_, not from the condition form, so callers bring cond_ up to date first.
void DmPrep::SP_RefreshDmCondList() {
    const auto& names = extraction::extractModule().classNames;
    extraction::SP_FillExtractCondList(editForm().List1, extraction::SP_DescribeExtractCond(cond_, names), names);
}

// ---- the condition form -----------------------------------------------------------------------------

void DmPrep::SP_DmCondEdit() {
    editForm().hide();
    foundation::processPendingEvents(1);
    // Opening the form is enough to count as confirmed: the flag is set before the clerk chooses
    // anything, so leaving by cancel satisfies SP_CheckDmEdit too. Control comes back through
    // SP_TyuOnSelectDm or SP_TyuOnCancelDm.
    confirmed_ = "1";
    extraction::SP_ExtractCondForm("YS", "DM", cond_);
}

void DmPrep::SP_TyuOnCancelDm() {
    // The form went back to what it held before it was opened, which after
    // "新規入力" is the DM handled before; the save reads the form, so it gets
    // this DM's conditions back, the ones the list shows.
    extraction::SP_ExtractCondForm("SR", "DM", cond_);
    editForm().show();
    editForm().activateWindow();
}

void DmPrep::SP_TyuOnSelectDm() {
    // Takes the chosen conditions from the form into cond_; the list is drawn from cond_ and has
    // to follow.
    extraction::SP_ExtractCondForm("GT", "DM", cond_);
    SP_RefreshDmCondList();
    editForm().show();
    editForm().activateWindow();
}

// ---- checks and save ------------------------------------------------------------------------------------

std::string DmPrep::SP_CheckDmEdit() {
    // The checks run in order and stop at the first failure, so the clerk sees one message at a
    // time.
    if (editForm().imdKihYot->Number() == 0) {
        ui::showMessage("省略できません。");
        foundation::SP_SafeSetFocus(editForm().imdKihYot);
        return "NG";
    }
    std::string result;
    foundation::SP_CheckDigitsComma(editForm().txtTyuYts, result);
    if (result == "NG")
        return "NG";
    // Only the random rule needs a planned count above zero: with it 0 is refused and 1 passes,
    // while with the other rule 0 passes this check.
    if (editForm().rule() == kRuleRandom &&
        foundation::SP_ToLongSafe(editForm().txtTyuYts->Text().toStdString()) <= 0) {
        ui::showMessage("発送予定数を設定してください");
        foundation::SP_SafeSetFocus(editForm().txtTyuYts);
        return "NG";
    }
    // Asked for new DMs only. Once the extraction of a new DM has succeeded, SP_DmSave sets the
    // mode to Modify, so a repeated F12 skips this check.
    if (mode_ == DmEditMode::Add && confirmed_ != "1") {
        ui::showMessage("抽出条件を１度は確認してください");
        return "NG";
    }
    // A DM saved with such a memo would be taken for an analysis set, and SP_CheckDmNo would then
    // refuse to open, print or copy it.
    if (foundation::SP_IsAnalysisMemo(foundation::SP_TrimBlanks(editForm().txtKihMem->Text().toStdString())) ==
        "BUN") {
        ui::showMessage("分析セット：という文字は使用できません");
        foundation::SP_SafeSetFocus(editForm().txtKihMem);
        return "NG";
    }
    return "OK";
}

// Collects the four values the clerk can edit on this screen. The memo is trimmed, and the planned
// count goes from text to a number.
DmOwnFields DmPrep::ownFields() {
    DmOwnFields own;
    own.M4KihYot = dateText(editForm().imdKihYot);
    own.M4KihMem = foundation::SP_TrimBlanks(editForm().txtKihMem->Text().toStdString());
    own.M4TyuYts = foundation::SP_ToLongSafe(editForm().txtTyuYts->Text().toStdString());
    own.M4TyuOvf = editForm().rule();
    return own;
}

// Runs the extraction behind the wait window and returns the error text, empty on success.
// Exceptions end here instead of in guarded(), because SP_DmSave has to take a new row back after
// a failure.
std::string DmPrep::extractWithWait(const std::string& dmNo, extraction::ExtractResult& result) {
    // Works on a copy, so the step callback, which refers to the wait window, does not stay in
    // extractOptions_ after this call.
    extraction::ExtractOptions options = extractOptions_;
    foundation::Tyu_OMatI& wait = foundation::Tyu_OMatI::instance();
    wait.show();
    // Lets the wait window paint while keyboard and mouse input is held back, so a second F12
    // cannot start another save in the middle of this one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    options.onStep = [&wait](int step) {
        wait.lblKen()->setText(QStringLiteral("Step  %1").arg(step));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    std::string failure;
    try {
        // Thrown inside the try, so an unopened work database takes the same path as a failed
        // extraction.
        if (!foundation::DbOpened())
            throw extraction::ExtractError("データベースが開かれていません。");
        result = runDmExtraction(foundation::WorkDb(), cond_, foundation::SP_DmdtDmDatPath(dmNo), editForm().rule(),
                                 foundation::SP_ToLongSafe(editForm().txtTyuYts->Text().toStdString()), options);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    foundation::Tyu_OMatI::unload();
    // The wait window took the focus; the edit screen gets it back.
    editForm().activateWindow();
    return failure;
}

// Saves in a fixed order: check, settle the number, extract, write the row, write the conditions.
// For an existing DM the row is written only after the extraction succeeded, so a failure leaves
// its settings as they were. A new DM needs its number first, because the key file is named by it.
void DmPrep::SP_DmSave() {
    if (SP_CheckDmEdit() == "NG")
        return;
    const DmOwnFields own = ownFields();
    std::string number;
    // Number and label as they were before a new number is issued; a failed extraction puts both
    // back.
    const QString numberBefore = number_->txtDmmBan->Text();
    const QString labelBefore = editForm().lblDmmBan->text();
    if (mode_ == DmEditMode::Add) {
        std::int32_t issued = 0;
        try {
            issued = extraction::allocHatBan(master_, extraction::kSeriesDm);
        } catch (const extraction::ExtractError& e) {
            showPrepStop(std::string("ＤＭ番号を発番できませんでした。\n") + e.what());
            return;
        }
        number = formatDmNo(issued);
        number_->setDmNo(number);
        editForm().lblDmmBan->setText(QString::fromStdString(number));
        if (addDmRow(master_, number, own) == DmRowWrite::NumberTaken) {
            ui::showMessage(kMsgNumberTaken);
            return;
        }
        // The row as added is what a later F12 of this screen changes.
        if (const auto added = findDmRow(master_, number))
            rec_ = *added;
    } else {
        number = foundation::SP_TrimBlanks(editForm().lblDmmBan->text().toStdString());
        const auto now = findDmRow(master_, number);
        if (!now) {
            ui::showMessage(kMsgNoSuchNumber);
            return;
        }
        // Changed on another PC since the screen read it: nothing is extracted
        // or written, and the typed values stay.
        if (const auto changed = dmChangedFields(*now, rec_); !changed.empty()) {
            refuseChangedMeanwhile(*now, changed, false);
            return;
        }
    }

    // Refreshes cond_ from the form, so that the extraction and the condition file written below
    // use the same conditions.
    extraction::SP_ExtractCondForm("GT", "DM", cond_);
    extraction::ExtractResult result;
    const std::string failure = extractWithWait(number, result);
    if (!failure.empty()) {
        if (mode_ == DmEditMode::Add) {
            // The new row goes again (nobody can have printed it yet); the
            // issued number stays used, as after a clash.
            deleteDmRow(master_, number);
            number_->setDmNo(numberBefore.toStdString());
            editForm().lblDmmBan->setText(labelBefore);
        }
        showPrepStop("抽出できなかったため、設定を保存していません。\n" + failure);
        return;
    }
    if (mode_ == DmEditMode::Add) {
        // The number is the DM's now: should the condition file fail below,
        // the next F12 saves this number again instead of issuing another.
        mode_ = DmEditMode::Modify;
        editForm().SP_SetDmEditMode(mode_);
    } else {
        std::vector<std::string> changed;
        // Compares with rec_ a second time, because another PC may have changed or deleted the row
        // while the extraction ran.
        const DmRowWrite written = updateDmOwnFields(master_, number, own, &rec_, &changed);
        if (written == DmRowWrite::Vanished) {
            ui::showMessage(kMsgNoSuchNumber);
            return;
        }
        if (written == DmRowWrite::ChangedMeanwhile) {
            if (const auto now = findDmRow(master_, number))
                refuseChangedMeanwhile(*now, changed, false);
            return;
        }
    }
    // On failure the edit screen stays open with its values, so F12 can be pressed again once the
    // cause is gone.
    try {
        extraction::writeExtractCond(foundation::SP_DmfrDmSysPath(number), cond_);
    } catch (const std::exception& e) {
        showPrepStop("抽出条件を保存できませんでした。\n" + std::string(e.what()));
        return;
    }
    backToNumberScreen(true);
}

void DmPrep::refuseChangedMeanwhile(const extraction::DmMstRec& now, const std::vector<std::string>& changed,
                                    bool deleting) {
    // The next F12 (or F10) acts on the row as it is now: the clerk has been told.
    if (deleting)
        SP_FillDmEditForm(now);
    else
        rec_ = now;
    ui::showMessage(extraction::changedMeanwhileText("ＤＭ番号 " + now.M4DmmBan, changed, deleting),
                    ui::Buttons::Ok, ui::Icon::Exclamation);
}

void DmPrep::backToNumberScreen(bool showMemo) {
    customers::switchScreen({copy_, edit_}, number_, true);
    // Only a save asks for this, as it may have changed the memo; it is read from the master
    // again.
    if (showMemo)
        number_->setMemo(extraction::getDmMemo(master_, number_->dmNo()).memo);
}

// ---- delete and cancel
// --------------------------------------------------------------------------------------

void DmPrep::SP_DmDelete() {
    if (ui::showMessage("削除してもよろしいですか？", ui::Buttons::OkCancel) != ui::Answer::Ok)
        return;
    const std::string number = foundation::SP_TrimBlanks(editForm().lblDmmBan->text().toStdString());
    // The comparison with rec_ and the history count happen in this call, so the outcome reflects
    // the master now, not when the screen opened. After ChangedMeanwhile and HasHistory the screen
    // stays; after Deleted and Vanished it closes.
    const DmDeleteResult result = deleteDmRow(master_, number, &rec_);
    switch (result.outcome) {
    case DmDeleteOutcome::ChangedMeanwhile:
        if (const auto now = findDmRow(master_, number))
            refuseChangedMeanwhile(*now, result.changed, true);
        break;
    case DmDeleteOutcome::Deleted:
        backToNumberScreen(false);
        break;
    case DmDeleteOutcome::HasHistory:
        // Printed on another PC since the screen opened.
        editForm().picDEL->hide();
        ui::showMessage(historyRefusalMessage(result.history));
        break;
    case DmDeleteOutcome::Vanished:
        ui::showMessage(kMsgNoSuchNumber);
        backToNumberScreen(false);
        break;
    }
}

// Serves both the edit and the copy screen. It writes and undoes nothing: a copy made by
// SP_DmCopyRun remains in the master when the edit screen that follows is cancelled.
void DmPrep::SP_DmEditCancel() {
    if (ui::showMessage("処理せずに前画面へ戻ります\nよろしいですか？", ui::Buttons::OkCancel,
                        ui::Icon::Exclamation) != ui::Answer::Ok)
        return;
    backToNumberScreen(false);
}

// ---- copy
// ---------------------------------------------------------------------------------------------------

void DmPrep::SP_DmCopyOpen() {
    if (SP_CheckDmNo("複写") == "NG")
        return;
    mode_ = DmEditMode::Copy;
    const auto row = findDmRow(master_, number_->dmNo());
    if (!row) {
        refuseNoSuchNumber();
        return;
    }
    // The copy screen only shows the source DM; nothing is written until its F12 runs
    // SP_DmCopyRun.
    rec_ = *row;
    foundation::SP_SetDateCtlNumber(*copy_->imdKihYot, rec_.M4KihYot);
    copy_->lblDmmBan->setText(number_->txtDmmBan->Text());
    copy_->txtKihMem->SetText(QString::fromStdString(foundation::SP_TrimBlanks(rec_.M4KihMem)));
    customers::switchScreen({number_}, copy_, true);
}

void DmPrep::SP_DmCopyRun() {
    DmCopyResult result;
    try {
        // Only ExtractError gets the copy message here; other exceptions go on to guarded().
        result = copyDm(master_, Sys().paths, number_->dmNo());
    } catch (const extraction::ExtractError& e) {
        showPrepStop(std::string("複写できませんでした。\n") + e.what());
        return;
    }
    if (result.outcome == DmCopyOutcome::SourceGone) {
        ui::showMessage(kMsgNoSuchNumber);
        return;
    }
    if (result.outcome == DmCopyOutcome::NumberTaken) {
        ui::showMessage(kMsgNumberTaken);
        return;
    }
    // SP_DmEditOpen reads its number from the number screen, so the new one must be there first;
    // otherwise the source would be opened for editing.
    number_->setDmNo(result.newNo);
    SP_DmEditOpen(DmEditMode::Copy);
}

// ---- end
// ----------------------------------------------------------------------------------------------------

void DmPrep::SP_ExitSaveCloseDm() {
    SP_SaveDmPrepPrm();
    foundation::SP_CloseDataBases();
}

void DmPrep::SP_UnloadFormsD010() {
    // Asked first, so that leaving does not reach for a condition form that was never loaded.
    if (extraction::condFormLoaded())
        extraction::condForm().hide();
    // The forms are only hidden here; the destructor deletes them. edit_ is null if no edit screen
    // was opened, hence the test in the loop.
    for (QWidget* form : {static_cast<QWidget*>(number_.data()), static_cast<QWidget*>(edit_.data()),
                          static_cast<QWidget*>(copy_.data())})
        if (form)
            form->hide();
    foundation::processPendingEvents(2);
}

void DmPrep::SP_ProgExitDmPrep() {
    // Passes the same two steps as the print start: remember the number and close the databases,
    // then hide the screens.
    foundation::SP_ExitToCaller(kProgramCode, {[this] { SP_ExitSaveCloseDm(); }, [this] { SP_UnloadFormsD010(); }});
}

// ---- the program
// --------------------------------------------------------------------------------------------

int TMVD010_Main() {
    return foundation::runOnMasterDb<DmPrep>();
}

} // namespace tmv::dm
