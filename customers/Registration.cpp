/*
 * Drives the customer entry and edit windows: button clicks are connected to member functions that
 * run inside guarded(), so an exception turns into a message box. The entry window's number box is
 * the shared state of the commands, which check it, read it or replace it before they open the
 * edit window or hand over to the print program. start() prepares terminal kind, classification
 * groups and remembered values before the entry window appears. Leaving by Esc or by printing uses
 * the same two steps: save and close, then hide the windows.
 */
#include "customers/Registration.h"

#include "customers/FormPieces.h"
#include "customers/NumberCandidates.h"
#include "customers/PickList.h"
#include "customers/Search.h"
#include "extraction/ExtractError.h"
#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/Focus.h"
#include "foundation/HandOver.h"
#include "foundation/ProgramMain.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextChecks.h"
#include "foundation/TextUtil.h"
#include "platform/process/Programs.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QPushButton>

namespace tmv::customers {
namespace {

using foundation::Sys;

std::filesystem::path prmFile() {
    return std::filesystem::path(Sys().paths.LocalDir) / kPrmFileName;
}

std::filesystem::path classGroupFile() {
    return std::filesystem::path(Sys().paths.DataDir) / extraction::kClassGroupFileName;
}

} // namespace

// The entry form gets no Qt parent, so this object owns it and the destructor has to delete it.
// Signals are connected last, when the form is placed and captioned.
CustRegistration::CustRegistration(db::Database& master, QObject* parent)
    : QObject(parent), master_(master), store_(master) {
    entry_ = new FRM_TMVA0101;
    prepareMainForm(*entry_);
    connectEntryForm();
}

// Builds the edit window at the first call and returns the same one afterwards. The groups are set
// here because start() can refresh only a window that already exists; whichever of the two runs
// later gives the window its current lists. If the window were destroyed, the QPointer would turn
// null and the next call would build and connect a new one.
FRM_TMVA0102& CustRegistration::editForm() {
    if (!edit_) {
        edit_ = new FRM_TMVA0102;
        prepareMainForm(*edit_);
        edit_->setClassGroups(groups_);
        connectEditForm();
    }
    return *edit_;
}

// data() is null for a window that was not opened or is already destroyed, and deleting null does
// nothing, so no tests are needed.
CustRegistration::~CustRegistration() {
    delete bigDm_.data();
    delete bigMail_.data();
    delete edit_.data();
    delete entry_.data();
}

// Qt does not support exceptions that leave a slot, so commands started by a click are stopped
// here. Only types derived from std::exception are caught; anything else passes through.
void CustRegistration::guarded(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& e) {
        ui::showMessage(std::string("データベースの処理でエラーが発生しました。\n") + e.what(),
                        ui::Buttons::Ok, ui::Icon::Critical);
    }
}

// The member pointer is captured by value because the click comes long after this call returns.
// Giving `this` as the context object ends the connection when the registration object is
// destroyed.
void CustRegistration::connectCommand(QPushButton* button, void (CustRegistration::*command)()) {
    connect(button, &QPushButton::clicked, this, [this, command] { guarded([&] { (this->*command)(); }); });
}

void CustRegistration::connectEntryForm() {
    auto on = [this](QPushButton* button, void (CustRegistration::*command)()) { connectCommand(button, command); };
    on(entry_->cmdF2, &CustRegistration::SP_CustPickFromList);
    on(entry_->cmdF4, &CustRegistration::SP_CustPrevEditOpen);
    on(entry_->cmdF7, &CustRegistration::SP_CustPrintPreview);
    on(entry_->cmdF8, &CustRegistration::SP_CustPrintOut);
    on(entry_->cmdF9, &CustRegistration::SP_CustNextEditOpen);
    on(entry_->cmdF10, &CustRegistration::SP_CustDeleteOpen);
    on(entry_->cmdF11, &CustRegistration::SP_CustNewOpen);
    on(entry_->cmdF12, &CustRegistration::SP_CustEditOpen);
    on(entry_->cmdEsc, &CustRegistration::SP_ProgExitCust);
}

void CustRegistration::connectEditForm() {
    auto on = [this](QPushButton* button, void (CustRegistration::*command)()) { connectCommand(button, command); };
    on(edit_->cmdF12, &CustRegistration::SP_CustSave);
    on(edit_->cmdF10, &CustRegistration::SP_CustDelete);
    on(edit_->cmdEsc, &CustRegistration::SP_ConfirmEditEsc);
    on(edit_->cmdBigDM, &CustRegistration::SP_ShowBigDmHist);
    on(edit_->cmdBigML, &CustRegistration::SP_ShowBigMailHist);
    // F2 and F3 run the same look-up with a different mode text. They need their own lambdas
    // because connectCommand() takes only commands without arguments.
    connect(edit_->cmdF2, &QPushButton::clicked, this, [this] { guarded([&] { SP_ZipToAddress(""); }); });
    connect(edit_->cmdF3, &QPushButton::clicked, this, [this] { guarded([&] { SP_ZipToAddress("SET"); }); });
    connect(edit_, &FRM_TMVA0102::dmListDoubleClicked, this, [this] { SP_ShowBigDmHist(); });
    connect(edit_, &FRM_TMVA0102::mailListDoubleClicked, this, [this] { SP_ShowBigMailHist(); });
}

void CustRegistration::start() {
    terminal_ = readTerminalKind(Sys().paths.DeviceKindFile);
    entry_->setTerminal(terminal_);
    entry_->showShopDigitsBox(false);
    entry_->showShopDigitsBox(terminal_.shopDigitsLead());

    // Both are reset before reading, so a repeated start() does not carry over the groups or the
    // failure flag of an earlier one.
    groups_ = {};
    groupsUnread_ = false;
    try {
        extraction::readClassGroups(classGroupFile(), groups_);
    } catch (const extraction::ExtractError&) {
        // Emptied once more because the reader fills groups_ in place and may have stopped
        // part-way.
        groups_ = {}; // a file that is no text of the shop's classifications offers none
        groupsUnread_ = true;
    }
    if (edit_)
        edit_->setClassGroups(groups_);

    // F12 stays disabled until the window is shown, because the event processing in between could
    // otherwise deliver a click and open the edit screen too early. The load is guarded since it
    // looks up a name in the database: a failure shows a message and the start goes on.
    entry_->cmdF12->setEnabled(false);
    guarded([&] { SP_LoadCustPrm(); });
    foundation::processPendingEvents(1);
    entry_->show();
    entry_->cmdF12->setEnabled(true);
    foundation::processPendingEvents(1);
    foundation::SP_FocusFirstTagged(entry_);
}

// ---- remembered values ------------------------------------------------------------------

void CustRegistration::SP_LoadCustPrm() {
    const CustRegPrmRec values = loadCustRegPrm(prmFile());
    entry_->setMemberNo(values.memberNo);
    entry_->txtJyunb->SetText(QString::fromStdString(values.listMode));
    entry_->txtYoku->SetText(QString::fromStdString(values.shopDigits));
    // The file keeps only the number, so the name is looked up afresh and follows changes made
    // since the last run. The status is not needed here, as the returned text is shown either way.
    std::string status;
    entry_->setCustomerName(SP_GetCustName(values.memberNo, status));
}

// A failed save is reported but not passed on, so it does not hold up the end of the program.
void CustRegistration::SP_SaveCustPrm() {
    const std::string error =
        saveCustRegPrm(prmFile(), {entry_->memberNo(), entry_->txtJyunb->Text().toStdString(),
                                   entry_->txtYoku->Text().toStdString()});
    if (!error.empty())
        ui::showMessage(error, ui::Buttons::Ok, ui::Icon::Critical);
}

std::string CustRegistration::SP_GetCustName(std::string_view memberNo, std::string& status) {
    return store_.name(memberNo, status);
}

std::string CustRegistration::SP_CustNoCheck(std::string_view extra) {
    std::string result;
    // The qualifier is needed: without it the name would find this member function instead of the
    // free function in the namespace.
    customers::SP_CustNoCheck(entry_->txtKaiBan, terminal_.shopDigitsLead(), master_, result, extra);
    return result;
}

// ---- list and search ----------------------------------------------------------------------

void CustRegistration::SP_CustPickFromList() {
    std::string result;
    foundation::SP_CheckAllowedValue(entry_->txtJyunb, "123", "NULLNG", result);
    if (result == "NG")
        return;
    // Mode "3" asks for search conditions; the other accepted modes browse a list that starts at
    // the number now in the box, with "2" passed on as the number 2. Leaving either list without a
    // choice returns before the box is touched, so number and name stay as they were.
    const std::string listMode = foundation::plainTrim(entry_->txtJyunb->Text().toStdString());
    std::string picked;
    if (listMode == "3") {
        M1KakParam param;
        SP_M1KakSearch(param, master_);
        if (param.state != kListChosen)
            return;
        picked = param.picked;
    } else {
        BrsM1Param block;
        block.start = entry_->memberNo();
        block.mode = foundation::SP_ToIntSafe(listMode);
        SP_BrsM1Show(block, master_);
        if (block.state != kListChosen)
            return;
        picked = block.picked;
    }
    entry_->setMemberNo(picked);
    std::string status;
    entry_->setCustomerName(SP_GetCustName(picked, status));
    foundation::SP_FocusFirstTagged(entry_);
}

// ---- previous and next customer ---------------------------------------------------------------

void CustRegistration::SP_CustPrevEditOpen() {
    neighbourEditOpen(true);
}

void CustRegistration::SP_CustNextEditOpen() {
    neighbourEditOpen(false);
}

void CustRegistration::neighbourEditOpen(bool before) {
    const std::string side = before ? "前" : "次";
    if (SP_CustNoCheck("\n" + side + "会員修正でもありうる会員番号を指定する必要があります。") == "NG")
        return;
    // Read only after the check has accepted the number box. When there is no neighbour, the box
    // keeps this number.
    const std::string number = entry_->memberNo();
    const Neighbour neighbour = before ? store_.previous(number) : store_.next(number);
    if (neighbour.outcome == NeighbourOutcome::NoRows) {
        ui::showMessage(side + "はありません。");
        return;
    }
    if (neighbour.outcome == NeighbourOutcome::NoNeighbour) {
        ui::showMessage(side + "はありません");
        return;
    }
    // SP_CustEditOpen() takes no argument, so the neighbour's number must be in the box before the
    // call.
    entry_->setMemberNo(neighbour.memberNo);
    SP_CustEditOpen();
}

// ---- printout ------------------------------------------------------------------------------------

void CustRegistration::SP_CustPrintPreview() {
    if (SP_CustNoCheck("") == "NG")
        return;
    SP_CustPrintHandOver("SCR");
}

void CustRegistration::SP_CustPrintOut() {
    // The && keeps the order: the clerk is asked to confirm only when the member number has passed
    // the check.
    if (SP_CustNoCheck("") != "NG" && ui::showMessage("印刷してもよろしいですか？", ui::Buttons::OkCancel,
                                                      ui::Icon::Question) == ui::Answer::Ok)
        SP_CustPrintHandOver("LPT");
    // Still here: refused, cancelled, or the print program is not there.
    foundation::SP_FocusFirstTagged(entry_);
}

// The record is obtained by reference and filled in place before printFromScreen() receives it.
// The two callbacks are the same exit steps that Esc uses, so remembered values are saved on this
// way out too.
void CustRegistration::SP_CustPrintHandOver(std::string_view device) {
    auto& record = foundation::handOverRec();
    fillPrintHandOver(record, device, Sys().settings, entry_->memberNo());
    printFromScreen(entry_, kPrintProgramCode, record,
                    {[this] { SP_ExitSaveCloseCust(); }, [this] { SP_UnloadCustForms(); }});
}

// ---- end -------------------------------------------------------------------------------------------

void CustRegistration::SP_ExitSaveCloseCust() {
    // Saving reads the entry form's boxes and writes a local file, so it does not depend on the
    // databases closed next.
    SP_SaveCustPrm();
    foundation::SP_CloseDataBases();
}

// The windows are hidden, not deleted, because a print program that cannot be started brings the
// entry screen back. The null test covers a run in which the edit window was never opened.
void CustRegistration::SP_UnloadCustForms() {
    hideBigWindows();
    for (QWidget* form : {static_cast<QWidget*>(edit_.data()), static_cast<QWidget*>(entry_.data())})
        if (form)
            form->hide();
    foundation::processPendingEvents(2);
}

void CustRegistration::SP_ProgExitCust() {
    foundation::SP_ExitToCaller(kProgramCode,
                                {[this] { SP_ExitSaveCloseCust(); }, [this] { SP_UnloadCustForms(); }});
}

// ---- the program ---------------------------------------------------------------------------------

int TMVA010_Main() {
    return foundation::runOnMasterDb<CustRegistration>();
}

} // namespace tmv::customers
