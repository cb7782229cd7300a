// The ways into the edit screen (new customer, change, deletion), the save,
// the deletion and the return to the entry screen.
#include "customers/FormPieces.h"
#include "customers/History.h"
#include "customers/NumberCandidates.h"
#include "customers/Registration.h"
#include "customers/Validation.h"
#include "foundation/Chaining.h"
#include "foundation/Focus.h"
#include "foundation/TextChecks.h"
#include "foundation/TextUtil.h"
#include "foundation/Wait.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"

#include <QPushButton>

namespace tmv::customers {
namespace {

// The message comes first and the focus second, so the cursor stands in the refused field once the
// box has been answered.
void refuseField(QWidget* field, const std::string& text) {
    ui::showMessage(text, ui::Buttons::Ok, ui::Icon::Critical);
    foundation::SP_SafeSetFocus(field);
}

} // namespace

// ---- ways in ------------------------------------------------------------------------------------

void CustRegistration::SP_CustEditOpen() {
    openExisting(CustEditMode::Modify);
}

void CustRegistration::SP_CustDeleteOpen() {
    openExisting(CustEditMode::Delete);
}

// Shared by change and deletion, which differ only in the mode passed on. A successful load leaves
// the row as read in loaded_; later SP_CustSave hands it to store_.modify beside the edited
// record, and SP_CustDelete hands it to store_.remove.
void CustRegistration::openExisting(CustEditMode mode) {
    if (SP_CustNoCheck("") == "NG")
        return;
    mode_ = mode;
    if (!store_.load(entry_->memberNo(), loaded_)) {
        ui::showMessage("該当№のデータはありません。");
        foundation::SP_SafeSetFocus(entry_->txtKaiBan);
        return;
    }
    // The fill comes before applyMode because SP_ShowCustOnScreen hides and shows pictures and
    // buttons itself; in the other order it could undo what the mode sets on them.
    SP_ShowCustOnScreen();
    editForm().applyMode(mode_);
    showEditScreen(mode_ != CustEditMode::Delete);
}

void CustRegistration::SP_CustNewOpen() {
    ui::ImText* field = entry_->txtKaiBan;
    if (entry_->memberNoBlank() && !pickFreeMemberNo())
        return;
    // Read only after the pick, so a number chosen from the list passes the same checks as a typed
    // one.
    const std::string number = entry_->memberNo();
    // Tests the value, not the text: 0000 is refused just like 0.
    if (foundation::numericValue(number) == 0) {
        refuseField(field, "０ は指定できません");
        return;
    }
    std::string result;
    foundation::SP_CheckDigitsOnly(field, result);
    if (result == "NG")
        return;
    mode_ = CustEditMode::Add;
    // An early check only. Another PC can still register the number while the clerk types, so
    // SP_CustSave handles AlreadyExists again.
    if (store_.exists(number)) {
        // Says how to go on: the box keeps the number just saved or shown.
        ui::showMessage("該当№のデータはすでに存在します。\n"
                        "新しいお客様は、会員番号を空にして F11 を押すと空いている番号から選べます。");
        foundation::SP_SafeSetFocus(field);
        return;
    }
    editForm().clearForNew(number);
    editForm().applyMode(mode_);
    showEditScreen(true);
}

// Returns true only when a number was chosen and now stands in the entry box; after false the
// caller must stop, since the box has been emptied.
bool CustRegistration::pickFreeMemberNo() {
    BmiM1Param block;
    const std::string shopDigits =
        terminal_.shopDigitsLead() ? formatShopDigits(entry_->txtYoku->Text().toStdString()) : std::string();
    SP_FreeMemberNoShow(block, master_, shopDigits);
    if (block.state == kListChosen) {
        entry_->setMemberNo(block.picked);
        return true;
    }
    // Back to an empty number box, ready for typing.
    entry_->setMemberNo("");
    // Activating a window takes effect through the event loop, so pending events run before the
    // focus is set.
    entry_->activateWindow();
    foundation::processPendingEvents(1);
    foundation::SP_SafeSetFocus(entry_->txtKaiBan);
    return false;
}

// Works in two steps: the record is shown at once, then the histories are read and added. rec_
// starts as a copy of loaded_, so fields without a box reach the save unchanged while loaded_
// stays as it was read.
void CustRegistration::SP_ShowCustOnScreen() {
    rec_ = loaded_;
    editForm().setValues(recordToScreen(rec_, entry_->memberNo(), editForm().zokItems()));
    editForm().picDEL->hide();
    editForm().picRUN->hide();
    // Both buttons stay hidden until setHistory has run, because processPendingEvents lets clicks
    // through before the lists are there.
    editForm().cmdF2->hide();
    editForm().cmdF3->hide();
    editForm().show();
    foundation::processPendingEvents(1);
    std::vector<std::string> dmLines, mailLines;
    // A failed read does not stop the editing. If only the second read throws, dmLines keeps its
    // lines and mailLines stays empty, and both are still handed to the form.
    try {
        dmLines = dmHistoryLines(master_, entry_->memberNo());
        mailLines = mailHistoryLines(master_, entry_->memberNo());
    } catch (const std::exception& e) {
        ui::showMessage(std::string("履歴を読み込めませんでした。\n") + e.what(), ui::Buttons::Ok,
                        ui::Icon::Exclamation);
    }
    editForm().setHistory(dmLines, mailLines);
    foundation::processPendingEvents(1);
    editForm().cmdF2->show();
    editForm().cmdF3->show();
}

void CustRegistration::showEditScreen(bool focusFirst) {
    switchScreen({entry_}, &editForm(), focusFirst);
}

// ---- save and delete ------------------------------------------------------------------------------

void CustRegistration::SP_CustSave() {
    if (mode_ == CustEditMode::Delete)
        return;
    // Only the exact answer "OK" lets the save go on.
    std::string result;
    SP_ChkCustomerInput(&editForm(), result);
    if (result != "OK")
        return;
    StoreResult stored;
    bool declined = false;
    // Each pass rebuilds rec_ from the boxes, which the retry depends on: if 1205 is taken and the
    // clerk accepts 1206, offerNextFreeNumber rewrites the number label, and the next pass takes
    // the new key from there. The loop ends on any outcome but AlreadyExists, or when no new
    // number is accepted.
    for (;;) {
        screenToRecord(editForm().values(), editForm().zokItems(), mode_ == CustEditMode::Add, rec_);
        // screenToRecord empties the name and code of a group without a chosen item, so a change
        // would wipe the stored classifications if they were not put back from loaded_.
        if (groupsUnread_ && mode_ == CustEditMode::Modify) {
            // Lists that could not be filled chose nothing: not a choice of the clerk.
            for (auto field : {&extraction::CustMstRec::M1BunJh1, &extraction::CustMstRec::M1BunJC1,
                               &extraction::CustMstRec::M1BunJh2, &extraction::CustMstRec::M1BunJC2,
                               &extraction::CustMstRec::M1BunJh3, &extraction::CustMstRec::M1BunJC3,
                               &extraction::CustMstRec::M1BunJh4, &extraction::CustMstRec::M1BunJC4})
                rec_.*field = loaded_.*field;
        }
        {
            // Another PC saving at the same moment: wait for it with the wait window.
            foundation::DbBusyWait busyWait;
            // The block ends right after this call, so the wait object is gone before a question
            // or message appears.
            stored = mode_ == CustEditMode::Add ? store_.add(rec_) : store_.modify(rec_, loaded_);
        }
        // A number another PC registered meanwhile: the typed customer may
        // take the next free number instead.
        if (stored.outcome != StoreOutcome::AlreadyExists || !offerNextFreeNumber(rec_.M1KaiBan, declined))
            break;
    }
    if (declined)
        return; // the question said it all; the typed customer stays on the screen
    if (!stored.ok()) {
        // Nothing was written: the screen keeps what was typed.
        ui::showMessage(stored.message, ui::Buttons::Ok,
                        stored.outcome == StoreOutcome::Failed ? ui::Icon::Critical : ui::Icon::Exclamation);
        return;
    }
    backToEntry();
    std::string status;
    // If a replacement number was accepted, entry_ already holds it, so the name fetched is that
    // of the customer just saved.
    entry_->setCustomerName(SP_GetCustName(entry_->memberNo(), status));
}

// True means the number was replaced and the save should be tried again. False with declined set
// means the clerk said no; false without it means no offer could be made, and the caller shows the
// refusal of the save.
bool CustRegistration::offerNextFreeNumber(const std::string& taken, bool& declined) {
    std::vector<std::string> free;
    try {
        // Where shop digits lead, the search keeps to the first two characters of the taken
        // number: 120045 looks under 12.
        free = freeMemberNumbers(master_, terminal_.shopDigitsLead() ? taken.substr(0, 2) : std::string(), 1);
    } catch (const std::exception&) {
        return false; // the refusal of the save is shown as it is
    }
    if (free.empty())
        return false;
    const std::string text =
        "会員番号 " + taken + " は、他のパソコンで登録されました。\n入力した内容を、空いている会員番号 " +
        free.front() + " で登録しますか？\n（キャンセルすると、入力した内容は画面に残ります）";
    if (ui::showMessage(text, ui::Buttons::OkCancel, ui::Icon::Question) != ui::Answer::Ok) {
        declined = true;
        return false;
    }
    // Both places must change together: the save takes the key from the label, and the name lookup
    // afterwards uses the entry screen's number.
    entry_->setMemberNo(free.front());
    editForm().lblKaiBaN->setText(QString::fromStdString(free.front()));
    return true;
}

void CustRegistration::SP_CustDelete() {
    if (mode_ != CustEditMode::Delete)
        return;
    if (ui::showMessage("削除してもよろしいですか？", ui::Buttons::OkCancel) != ui::Answer::Ok)
        return;
    StoreResult removed;
    {
        foundation::DbBusyWait busyWait;
        // Passes the row as it was read, not rec_, which is the working copy.
        removed = store_.remove(loaded_);
    }
    if (!removed.ok()) {
        ui::showMessage(removed.message, ui::Buttons::Ok,
                        removed.outcome == StoreOutcome::Failed ? ui::Icon::Critical : ui::Icon::Exclamation);
        return;
    }
    backToEntry();
    // The name of the deleted customer must not stay beside its number.
    std::string status;
    entry_->setCustomerName(SP_GetCustName(entry_->memberNo(), status));
}

void CustRegistration::SP_ConfirmEditEsc() {
    if (ui::showMessage("処理せずに前画面へ戻ります\nよろしいですか？", ui::Buttons::OkCancel,
                        ui::Icon::Exclamation) != ui::Answer::Ok)
        return;
    backToEntry();
}

// The common way back after a save, a deletion or Esc. The big windows are hidden first so that
// none stays open over the entry screen.
void CustRegistration::backToEntry() {
    hideBigWindows();
    switchScreen({edit_}, entry_, true);
}

void CustRegistration::hideBigWindows() {
    // Either pointer may be null, so each is tested on its own.
    if (bigDm_)
        bigDm_->hide();
    if (bigMail_)
        bigMail_->hide();
}

} // namespace tmv::customers
