/*
 * Runs the shop maintenance program: one screen takes a shop number, a second edits or deletes
 * that row, and a help window can open beside it. ShopSettings owns the forms; openEdit and
 * backToNumber swap the two main screens. Opening the edit screen sets mode_, loaded_ and
 * rememberedPassword_, and saving and deleting rely on them, so editing must begin through one of
 * the begin commands. Writes go through storeIfUnchanged, which compares the row with loaded_
 * inside a transaction. TMVE010_Main opens the databases first, then runs the event loop.
 */
#include "settings/ShopSettings.h"

#include "customers/Chars.h"
#include "customers/ZipDict.h"
#include "extraction/PickList.h"
#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/Focus.h"
#include "foundation/HandOver.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextChecks.h"
#include "foundation/TextUtil.h"
#include "platform/process/Programs.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"
#include "settings/MaintWidgets.h"
#include "settings/ShopList.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace tmv::settings {
namespace {

using foundation::Sys;
using maint::q;

constexpr std::string_view kMsgSpecify = "指定してください";
constexpr std::string_view kMsgNoRow = "該当№のデータはありません。";
constexpr std::string_view kMsgRowExists = "該当№のデータはすでに存在します。";
constexpr std::string_view kMsgZero = "０ は指定できません";

std::filesystem::path prmFile() {
    return std::filesystem::path(Sys().paths.LocalDir) / std::string(kShopPrmName);
}

} // namespace

// The forms are created without a parent, so the destructor has to delete them. They must exist
// before connectForms, which reaches into their buttons. The database is kept by reference and
// must outlive this object.
ShopSettings::ShopSettings(db::Database& master, QObject* parent) : QObject(parent), master_(master) {
    number_ = new FRM_TMVE0101;
    edit_ = new FRM_TMVE0102;
    password_ = new FRM_PASSWORDHen;
    maint::prepareMainForms({number_, edit_});
    edit_->showDemoButton(Sys().settings.debugFlag == 1);
    connectForms();
}

// help_ stays null until the help is first opened; deleting a null pointer does nothing.
ShopSettings::~ShopSettings() {
    delete help_.data();
    delete password_.data();
    delete edit_.data();
    delete number_.data();
}

// Button commands run inside Qt's event loop, which exceptions must not cross. Any std::exception
// ends here as a message, and the program goes on with the screen as the command left it.
void ShopSettings::guarded(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& e) {
        ui::showMessage(std::string("データベースの処理でエラーが発生しました。\n") + e.what(),
                        ui::Buttons::Ok, ui::Icon::Critical);
    }
}

void ShopSettings::connectForms() {
    // Binds a button to a member command and wraps it in guarded. With this object as the context,
    // Qt drops the connection when the object is destroyed.
    auto on = [this](QPushButton* button, void (ShopSettings::*command)()) {
        connect(button, &QPushButton::clicked, this,
                [this, command] { guarded([&] { (this->*command)(); }); });
    };
    on(number_->cmdF2, &ShopSettings::SP_ShopSetPickShop);
    on(number_->cmdF7, &ShopSettings::SP_ShopPrintPreview);
    on(number_->cmdF8, &ShopSettings::SP_ShopPrintOut);
    on(number_->cmdF10, &ShopSettings::SP_ShopBeginDelete);
    on(number_->cmdF11, &ShopSettings::SP_ShopBeginAdd);
    on(number_->cmdF12, &ShopSettings::SP_ShopBeginModify);
    // onLeave is looked up at the click, not now, so it can be set after construction, as
    // TMVE010_Main does. Without it the button does nothing.
    connect(number_->cmdEsc, &QPushButton::clicked, this, [this] {
        if (onLeave)
            onLeave();
    });
    on(edit_->cmdF12, &ShopSettings::SP_ShopSave);
    on(edit_->cmdF10, &ShopSettings::SP_ShopDelete);
    on(edit_->cmdEsc, &ShopSettings::SP_ShopEditCancel);
    on(edit_->Command1, &ShopSettings::SP_ShopShowHelp);
    on(edit_->cmdDemo, &ShopSettings::SP_ShopFillDemo);
    // F2 and F3 run the same look-up; they differ only in the mode, which decides the flag handed
    // to zipAddress.
    connect(edit_->cmdF2, &QPushButton::clicked, this, [this] { guarded([&] { SP_ShopZipToAddress(""); }); });
    connect(edit_->cmdF3, &QPushButton::clicked, this,
            [this] { guarded([&] { SP_ShopZipToAddress("SET"); }); });
}

void ShopSettings::start() {
    number_->cmdF12->setEnabled(false);
    // Guarded, so a failed load shows its message and the screen still opens.
    guarded([&] { SP_ShopSetLoadPrm(); });
    number_->show();
    number_->cmdF12->setEnabled(true);
    foundation::processPendingEvents(1);
    foundation::SP_FocusFirstTagged(number_);
}

// The trimmed text of the number screen. It is read afresh on each call, so a change made by
// formatShopNo or the pick list shows in the next call.
std::string ShopSettings::shopNo() const {
    return foundation::SP_TrimBlanks(number_->txtShpCod->Text().toStdString());
}

// For an unknown number this shows the "未登録" text that the look-up returns as the name.
void ShopSettings::showShopName() {
    number_->lblFrmmemo->setText(q(shopNameLookup(master_, shopNo()).name));
}

// ---- remembered values ----------------------------------------------------------------------------

void ShopSettings::SP_ShopSetLoadPrm() {
    // The number must be in its field before showShopName, which reads it back from there.
    const ShopSetPrm prm = loadShopSetPrm(prmFile());
    number_->txtShpCod->SetText(q(prm.shopNo));
    number_->txtJyunb->SetText(q(prm.listMode));
    showShopName();
}

void ShopSettings::SP_ShopSetSavePrm() {
    // Stores the field texts as typed, untrimmed. A failure is only shown, not thrown, so the
    // steps that follow when leaving still run.
    const std::string error = saveShopSetPrm(
        prmFile(), {number_->txtShpCod->Text().toStdString(), number_->txtJyunb->Text().toStdString()});
    if (!error.empty())
        ui::showMessage(error, ui::Buttons::Ok, ui::Icon::Critical);
}

// ---- shop-number screen ---------------------------------------------------------------------------

void ShopSettings::SP_ShopSetPickShop() {
    std::string result;
    // Only "1" and "2" pass; they are the values of kShopListFromTop and kShopListFromStart, so
    // the text can be used as the list mode below.
    foundation::SP_CheckAllowedValue(number_->txtJyunb, "12", "NULLNG", result);
    if (result == "NG")
        return;
    ShopPickReq req;
    req.start = number_->txtShpCod->Text().toStdString();
    req.mode = foundation::SP_ToIntSafe(number_->txtJyunb->Text().toStdString());
    SP_ShopListOpen(req, master_);
    number_->activateWindow();
    // A cancelled or empty list leaves the number and the name as they were.
    if (req.result != extraction::kPickChosen)
        return;
    number_->txtShpCod->SetText(q(req.chosen));
    showShopName();
    foundation::SP_FocusFirstTagged(number_);
}

void ShopSettings::failToNumber(std::string_view message, ui::Icon icon) {
    ui::showMessage(message, ui::Buttons::Ok, icon);
    foundation::SP_SafeSetFocus(number_->txtShpCod);
}

std::string ShopSettings::SP_ShopCheckExisting() {
    // Empty before it is formatted (which makes "0000" of nothing); then as
    // when the field is left: a command run without the focus leaving the
    // field (a key or a click from a script) still sees "0007" for "7".
    if (shopNo().empty()) {
        failToNumber(kMsgSpecify, ui::Icon::Critical);
        return "NG";
    }
    // From here on shopNo() returns the formatted number, so the look-up below searches for "0007"
    // when "7" was typed.
    number_->formatShopNo();
    std::string result;
    foundation::SP_CheckDigitsOnly(number_->txtShpCod, result);
    if (result == "NG") {
        foundation::SP_SafeSetFocus(number_->txtShpCod);
        return "NG";
    }
    if (!findShop(master_, shopNo())) {
        failToNumber(kMsgNoRow, ui::Icon::None);
        return "NG";
    }
    return "OK";
}

// Fills the form and sets its mode before it is shown. The mode is also kept in mode_, which later
// decides whether saving or deleting is allowed and how a changed row is judged. In delete mode
// the focus goes to the delete button instead of the first field.
void ShopSettings::openEdit(std::string_view mode, const ShopEditValues& values) {
    mode_ = std::string(mode);
    edit_->setValues(values);
    edit_->setMode(mode_);
    number_->hide();
    edit_->show();
    edit_->activateWindow();
    if (mode_ == kModeDelete)
        edit_->cmdF10->setFocus();
    else
        foundation::SP_FocusFirstTagged(edit_);
}

void ShopSettings::SP_ShopBeginAdd() {
    if (shopNo().empty()) {
        failToNumber(kMsgSpecify, ui::Icon::Critical);
        return;
    }
    number_->formatShopNo();
    // Tested after formatting, so "0" and "0000" are refused alike.
    if (foundation::SP_ToLongSafe(shopNo()) == 0) {
        failToNumber(kMsgZero, ui::Icon::Critical);
        return;
    }
    std::string result;
    foundation::SP_CheckDigitsOnly(number_->txtShpCod, result);
    if (result == "NG") {
        foundation::SP_SafeSetFocus(number_->txtShpCod);
        return;
    }
    // An early answer for the user only: another PC can still add the number while the screen is
    // open, so storeIfUnchanged looks again when saving.
    if (findShop(master_, shopNo())) {
        failToNumber(kMsgRowExists, ui::Icon::None);
        return;
    }
    // Clears what an earlier opened shop left behind, so its password takes no part in the
    // re-entry check and its row none in the comparison at saving.
    rememberedPassword_.clear();
    loaded_.reset();
    openEdit(kModeAdd, newShopValues(shopNo()));
}

void ShopSettings::SP_ShopBeginModify() {
    // openStoredShop reads the row again after this check and gives its own message if the row has
    // gone in between.
    if (SP_ShopCheckExisting() != "OK")
        return;
    openStoredShop(kModeModify);
}

// Unlike modifying, this path has no digits check; after formatting, the look-up in openStoredShop
// alone decides.
void ShopSettings::SP_ShopBeginDelete() {
    if (shopNo().empty()) {
        failToNumber(kMsgSpecify, ui::Icon::Critical);
        return;
    }
    number_->formatShopNo();
    openStoredShop(kModeDelete);
}

void ShopSettings::openStoredShop(std::string_view mode) {
    const std::optional<ShopMstRec> row = findShop(master_, shopNo());
    if (!row) {
        failToNumber(kMsgNoRow, ui::Icon::None);
        return;
    }
    // Both are kept from the same read that fills the form: the password to tell whether the typed
    // one needs re-entry, the whole row to notice a change by somebody else before writing.
    rememberedPassword_ = row->M3EmaPsw;
    loaded_ = row;
    openEdit(mode, shopValuesOfRec(*row, shopNo(), edit_->values().auth));
}

void ShopSettings::SP_ShopPrintPreview() {
    SP_ShopPrintHandOver(true);
}

void ShopSettings::SP_ShopPrintOut() {
    // The question comes before the number is checked, so after OK the user can still be told that
    // the shop is missing.
    if (ui::showMessage("印刷してもよろしいですか？", ui::Buttons::OkCancel, ui::Icon::Question) !=
        ui::Answer::Ok)
        return;
    SP_ShopPrintHandOver(false);
}

void ShopSettings::SP_ShopPrintHandOver(bool preview) {
    if (SP_ShopCheckExisting() != "OK")
        return;
    // A print program that is not there is told before anything is closed,
    // and the program goes on.
    if (process::checkProgram(kShopPrintCode) != process::StartResult::Started) {
        failToNumber(foundation::programMissingMessage(kShopPrintCode), ui::Icon::None);
        return;
    }
    number_->hide();
    foundation::processPendingEvents(1);
    // The record is shared, not a copy, so filling it here is what the started program is handed.
    auto& record = foundation::handOverRec();
    fillShopPrintHandOver(record, preview, Sys().settings, number_->txtShpCod->Text().toStdString());
    // Two steps for leaving: the first saves the remembered values and closes the databases, the
    // second hides the windows. The help window may never have been created, hence the test.
    foundation::LeaveSteps leave{[this] {
                                     SP_ShopSetSavePrm();
                                     foundation::SP_CloseDataBases();
                                 },
                                 [this] {
                                     if (help_)
                                         help_->hide();
                                     edit_->hide();
                                     number_->hide();
                                     foundation::processPendingEvents(2);
                                 }};
    foundation::SP_StartHandOverStyle(kShopPrintCode, record, leave);
    // Still here: the hand-over could not be written or the start failed
    // (the message has been shown); the program goes on.
    number_->show();
    number_->activateWindow();
    foundation::SP_FocusFirstTagged(number_);
}

// ---- edit screen ----------------------------------------------------------------------------------

std::string ShopSettings::SP_ShopCheckInput() {
    // Three checks in a fixed order: blanks around the password, re-entry of the password, then
    // the remaining values. The first failure ends the check, so the user sees one message at a
    // time.
    const ShopEditValues values = edit_->values();
    // Blanks around the password are refused before it is asked again.
    if (!values.password.empty() && (values.password.front() == ' ' || values.password.back() == ' ')) {
        ui::showMessage(kMsgSmtpPasswordBlanks, ui::Buttons::Ok, ui::Icon::Critical);
        foundation::SP_SafeSetFocus(edit_->txtEmaPsw);
        return "NG";
    }
    if (passwordNeedsReentry(values.password, rememberedPassword_)) {
        const std::string answer = password_->ask();
        edit_->activateWindow();
        // Giving up the re-entry needs no message; the edit screen simply stays open.
        if (answer != "OK")
            return "NG";
        if (!reentryMatches(password_->entered(), values.password)) {
            ui::showMessage(kMsgReentryDiffers, ui::Buttons::Ok);
            return "NG";
        }
    }
    // An empty message means that the values passed; otherwise the result also names the field to
    // go to.
    const ShopCheck check = checkShopValues(values);
    if (check.message.empty())
        return "OK";
    ui::showMessage(check.message, ui::Buttons::Ok, ui::Icon::Critical);
    // The focus moves only when the check names a field that exists and can be used; otherwise it
    // stays where it is.
    if (QWidget* field = edit_->fieldOf(check.field); field && customers::usable(field))
        foundation::SP_SafeSetFocus(field);
    return "NG";
}

void ShopSettings::SP_ShopSave() {
    // Deleting uses the same screen, so its save command has to do nothing in that mode.
    // SP_ShopDelete has the opposite test.
    if (mode_ == kModeDelete)
        return;
    if (SP_ShopCheckInput() != "OK")
        return;
    ShopEditValues values = edit_->values();
    // The key comes from the label of the edit screen. The same number selects the row to compare
    // and the row to write.
    values.shopNo = edit_->lblShpCod->text().toStdString();
    // After a refusal the edit screen stays open with the typed values; only a stored row leads
    // back to the number screen.
    if (!storeIfUnchanged([&] { storeShopMstRec(master_, shopRecOfValues(values)); }, values.shopNo))
        return;
    rememberedPassword_.clear();
    backToNumber();
    showShopName();
}

void ShopSettings::SP_ShopDelete() {
    if (mode_ != kModeDelete)
        return;
    if (ui::showMessage("削除してもよろしいですか？", ui::Buttons::OkCancel) != ui::Answer::Ok)
        return;
    // The number is taken from the hidden number screen, where it still stands as it was when the
    // row was opened.
    if (!storeIfUnchanged([&] { deleteShop(master_, shopNo()); }, shopNo()))
        return;
    backToNumber();
    // The name is looked up again and now shows the number as not registered.
    showShopName();
}

// Reads the row again and writes it in one transaction, so the comparison and the write belong
// together. In add mode loaded_ is empty; otherwise it holds the row as it was when the screen
// opened. Returns false after a refusal. An exception from the write skips the commit and goes up
// to guarded.
bool ShopSettings::storeIfUnchanged(const std::function<void()>& write, const std::string& number) {
    db::Transaction transaction(master_);
    const std::string refusal = shopStaleRefusal(mode_, loaded_, findShop(master_, number));
    if (!refusal.empty()) {
        // Rolled back before the message, so the transaction does not stay open while the user
        // reads it.
        transaction.rollback();
        ui::showMessage(refusal, ui::Buttons::Ok, ui::Icon::Exclamation);
        return false;
    }
    write();
    transaction.commit();
    return true;
}

void ShopSettings::SP_ShopEditCancel() {
    if (ui::showMessage("処理せずに前画面へ戻ります\nよろしいですか？", ui::Buttons::OkCancel,
                        ui::Icon::Exclamation) != ui::Answer::Ok)
        return;
    // Nothing has been written up to here, so going back is enough to drop the typed values.
    backToNumber();
}

// The counterpart of openEdit, used after saving, deleting and cancelling. It leaves the number
// field alone, so the same shop can be opened again at once.
void ShopSettings::backToNumber() {
    if (help_)
        help_->hide();
    edit_->hide();
    foundation::processPendingEvents(1);
    number_->show();
    number_->activateWindow();
    foundation::SP_FocusFirstTagged(number_);
}

void ShopSettings::SP_ShopZipToAddress(std::string_view mode) {
    FRM_TMVE0102& edit = *edit_;
    const std::string code = edit.txtShpZip1->Text().toStdString() + edit.txtShpZip2->Text().toStdString();
    // Trimmed only for this test; the look-up gets the two parts joined as typed.
    if (foundation::plainTrim(code).empty()) {
        ui::showMessage(kMsgSpecify, ui::Buttons::Ok, ui::Icon::Critical);
        foundation::SP_SafeSetFocus(edit.txtShpZip1);
        return;
    }
    std::string result;
    customers::SP_ZipLookup(Sys().paths.ZipDir, code, result);
    // A cancelled choice needs no message, unlike a code that is not found. Both leave the address
    // fields unchanged.
    if (result == "CAN") {
        foundation::SP_SafeSetFocus(edit.txtShpZip1);
        return;
    }
    if (result != "OK") {
        ui::showMessage("該当の郵便番号はありません", ui::Buttons::Ok, ui::Icon::Exclamation);
        foundation::SP_SafeSetFocus(edit.txtShpZip1);
        return;
    }
    const customers::ZipEntry& chosen = customers::ZipChosen();
    // The found code replaces the typed one, split after three characters: "1234567" becomes "123"
    // and "4567".
    edit.txtShpZip1->SetText(q(customers::charsOf(chosen.code, 0, 3)));
    edit.txtShpZip2->SetText(q(customers::charsOf(chosen.code, 3, 4)));
    const std::string address = customers::zipAddress(chosen, mode == "SET");
    const ZipAddressLines lines = splitZipAddress(address);
    edit.txtShpAd1->SetText(q(lines.line1));
    ui::ImText* target = edit.txtShpAd1;
    // The second line is optional. Without it txtShpAd2 keeps its text and the cursor goes to the
    // end of the first line, so that typing continues after the address.
    if (lines.line2) {
        edit.txtShpAd2->SetText(q(*lines.line2));
        target = edit.txtShpAd2;
    }
    foundation::SP_FocusAtTextEnd(target);
}

void ShopSettings::SP_ShopShowHelp() {
    // Created at the first request and reused afterwards, so placing and captioning happen once.
    // The window is raised because it may already be open behind the edit screen.
    if (!help_) {
        help_ = new FRM_TMVE0103;
        customers::placeOnLoad(*help_);
        foundation::SP_SetWindowCaption(*help_);
    }
    help_->show();
    help_->raise();
}

void ShopSettings::SP_ShopFillDemo() {
    const DemoSender demo = demoSenderAccount();
    // Without demo data the fields are left as they are. With it only the form changes; nothing is
    // stored until the user saves, and the save checks still apply.
    if (demo.empty()) {
        ui::showMessage("デモ用の差出人情報が設定されていません", ui::Buttons::Ok, ui::Icon::Exclamation);
        return;
    }
    edit_->txtEmaSMP->SetText(q(demo.server));
    edit_->txtEmaPOP->SetText(q(demo.account));
    edit_->txtEmaAdr->SetText(q(demo.address));
    edit_->txtEmaPsw->SetText(q(demo.password));
    edit_->optSMTP1->setChecked(true);
}

// ---- the program ----------------------------------------------------------------------------------

int TMVE010_Main(const std::function<void(ShopSettings&)>& afterShow) {
    foundation::processPendingEvents(2);
    // The order matters: the databases are opened after the start-up, and MasterDb() is handed to
    // ShopSettings only once they are open.
    foundation::SP_SysStartUp();
    foundation::SP_OpenDataBases();
    // Otherwise Qt would end the event loop when the last visible window is closed, past the leave
    // steps in onLeave that save the remembered values and close the databases.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setQuitOnLastWindowClosed(false);
    ShopSettings program(foundation::MasterDb());
    program.onLeave = [&program] {
        foundation::SP_ExitToCaller(kShopSettingsCode, {[&program] {
                                                            // Runs before the databases are closed and the
                                                            // windows hidden; the values are read from the
                                                            // fields of the number screen.
                                                            program.SP_ShopSetSavePrm();
                                                            foundation::SP_CloseDataBases();
                                                        },
                                                        [&program] {
                                                            if (program.helpForm())
                                                                program.helpForm()->hide();
                                                            program.editForm().hide();
                                                            program.numberForm().hide();
                                                            foundation::processPendingEvents(2);
                                                        }});
    };
    program.start();
    // Runs once the number screen is shown but before the event loop starts, so a caller can act
    // on the program or queue events for it.
    if (afterShow)
        afterShow(program);
    return QApplication::exec();
}

} // namespace tmv::settings
