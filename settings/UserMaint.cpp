/*
 * Runs the two screens of the user maintenance: the list is filled from the user file, and the
 * edit screen opens empty for an addition or loaded with the chosen user. Opening sets mode_,
 * originalId_ and original_, which tell SP_UserSave what the typed values apply to. The save
 * checks against users_ as last read, asks before a deletion, then lets saveUserEdit check again
 * on the stored file. When that answers that the entry has changed or gone, the same members are
 * turned to the new state, so that a second save can go through.
 */
#include "settings/UserMaint.h"

#include "foundation/Focus.h"
#include "menus/Credentials.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"
#include "settings/MaintWidgets.h"
#include "settings/ShopForms.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>

#include <algorithm>

namespace tmv::settings {
namespace {

using customers::setForeColor;
using customers::tw;
using maint::makeField;
using maint::makeLabel;
using maint::q;

// The title label of both screens ends where the captions of the edit
// screen's fields end.
constexpr int kTitleWidth = 6000;

} // namespace

// ---- screens -----------------------------------------------------------------------------------

FRM_TMVS1001::FRM_TMVS1001(QWidget* parent)
    : maint::ListScreen(maint::captionedListLayout("FRM_TMVS1001", QStringLiteral("ＩＤの登録修正"),
                                                   QStringLiteral("No  ID       権限   メモ"), kTitleWidth),
                        parent) {}

FRM_TMVS1002::FRM_TMVS1002(QWidget* parent)
    : maint::EditScreen("FRM_TMVS1002", 9600, 5400, QStringLiteral("ＩＤの追加"), parent, kTitleWidth) {
    makeLabel(this, "Label1", QStringLiteral("ＩＤ(半角8桁以内）"), 300, 900, 2800, 400);
    txtID = makeField(this, "txtID", 8, ui::CharType::HalfWidthOnly, 3200, 860, 1600);
    // Tells that an empty ID deletes, which holds for a change only; SP_UserAddOpen hides it and
    // SP_UserEditOpen shows it again.
    lblGaide =
        makeLabel(this, "lblGaide", QStringLiteral("ここを空白にすると削除されます"), 5000, 900, 4300, 400);
    setForeColor(lblGaide, Qt::red);
    makeLabel(this, "Label2", QStringLiteral("パスワード(半角8桁以内）"), 300, 1500, 2800, 400);
    txtPS = makeField(this, "txtPS", 8, ui::CharType::HalfWidthOnly, 3200, 1460, 1600);
    // A masked field does not show a blank typed at either end, which is why checkUserEdit has a
    // message of its own for that.
    maskWithAsterisks(txtPS);
    makeLabel(this, "Label3", QStringLiteral("権限"), 300, 2100, 2800, 400);
    chkKn = new QCheckBox(QStringLiteral("保守可能"), this);
    chkKn->setObjectName("chkKn");
    chkKn->setGeometry(tw(3200), tw(2060), tw(2400), tw(420));
    makeLabel(this, "Label4", QStringLiteral("メモ"), 300, 2700, 2800, 400);
    txtMM = makeField(this, "txtMM", 0, ui::CharType::Any, 3200, 2660, 6000);
    placeKeys(3500, 4550, {txtID, txtPS, chkKn, txtMM});
}

// ---- the program -------------------------------------------------------------------------------

UserMaintenance::UserMaintenance(std::string dataDir, QObject* parent)
    : maint::ListEditProgram(parent), dataDir_(std::move(dataDir)) {
    // Both forms must exist before manage receives them.
    list_ = new FRM_TMVS1001;
    edit_ = new FRM_TMVS1002;
    manage(list_, edit_);
}

void UserMaintenance::SP_UserListFill() {
    std::string problem;
    users_ = readUsers(userFile(dataDir_), &problem);
    // The message does not stop the fill: the list then shows whatever readUsers returned,
    // possibly nothing.
    if (!problem.empty())
        ui::showMessage(problem, ui::Buttons::Ok, ui::Icon::Exclamation);
    // Row r shows users_[r] under the number r + 1; SP_UserEditOpen depends on this when it takes
    // the chosen row as an index.
    fillLines(users_.size(), [this](std::size_t row) { return userListLine(row + 1, users_[row]); });
}

void UserMaintenance::SP_UserAddOpen() {
    edit_->lblTitle->setText(QStringLiteral("ＩＤの追加"));
    edit_->lblGaide->hide();
    edit_->txtID->SetText({});
    edit_->txtPS->SetText({});
    edit_->chkKn->setChecked(false);
    edit_->txtMM->SetText({});
    // Forgets the user of an earlier change, so nothing of it travels with the addition. index_
    // may keep its old value, because checkUserEdit and saveUserEdit use it in Update only.
    mode_ = UserEditMode::Add;
    originalId_.clear();
    original_.reset();
    showEdit();
}

void UserMaintenance::SP_UserEditOpen() {
    edit_->lblTitle->setText(QStringLiteral("ＩＤの修正"));
    edit_->lblGaide->show();
    // The list holds the users in the order of the file.
    const int row = chosenRow(kMsgNoLineChosen);
    // Leaves before any field or member is touched, so without a usable row the edit screen does
    // not open and the previous edit state stands.
    if (row < 0 || static_cast<std::size_t>(row) >= users_.size())
        return;
    const auto index = static_cast<std::size_t>(row);
    const UserEntry& user = users_[index];
    edit_->txtID->SetText(q(user.id));
    edit_->txtPS->SetText(q(user.password));
    edit_->chkKn->setChecked(user.right == kMaintRight);
    edit_->txtMM->SetText(q(user.memo));
    mode_ = UserEditMode::Update;
    index_ = index;
    originalId_ = user.id;
    // A copy, since SP_UserListFill replaces users_ while the edit is still open; saveUserEdit
    // compares it with the stored entry.
    original_ = user;
    showEdit();
}

void UserMaintenance::SP_UserSave() {
    UserEdit edit;
    edit.mode = mode_;
    edit.index = index_;
    edit.originalId = originalId_;
    edit.original = original_;
    edit.values.right = std::string(edit_->chkKn->isChecked() ? kMaintRight : kNormalRight);
    edit.values.id = menus::trimHalfBlanks(edit_->txtID->Text().toStdString());
    // Taken as typed: trimming here would hide blanks at the ends from checkUserEdit, which
    // refuses them with a message.
    edit.values.password = edit_->txtPS->Text().toStdString();
    edit.values.memo = edit_->txtMM->Text().toStdString();

    // Puts the focus on the ID whichever field was refused, and leaves the typed values alone.
    auto refuse = [this](std::string_view message) {
        ui::showMessage(message, ui::Buttons::Ok);
        foundation::SP_SafeSetFocus(edit_->txtID);
    };
    // Checks the list in memory first, so most mistakes are reported without taking the lock; a
    // clash with a newer state of the file shows up only in saveUserEdit.
    const UserCheck check = checkUserEdit(users_, edit);
    if (!check.refusal.empty()) {
        refuse(check.refusal);
        return;
    }
    // Anything but OK returns to the screen with nothing written. The question has to come before
    // saveUserEdit, which deletes without asking.
    if (check.confirmDelete && ui::showMessage(kMsgConfirmDelete, ui::Buttons::OkCancel) != ui::Answer::Ok) {
        foundation::SP_SafeSetFocus(edit_->txtID);
        return;
    }
    const UserSave saved = saveUserEdit(userFile(dataDir_), edit);
    if (!saved.ok) {
        if (saved.refused && saved.message != kMsgGone) {
            // Another PC changed the file so that this save breaks a rule:
            // the list is read again, the screen keeps what was typed.
            SP_UserListFill();
            refuse(saved.message);
            return;
        }
        if (saved.refused) {
            // Changed or deleted on another PC since it was opened: the list
            // is read again and the screen keeps what was typed; a second
            // save then writes it over the entry as it is now, or adds it.
            SP_UserListFill();
            std::string message = std::string(kMsgGone);
            // Cuts the closing sentence about reading the list again, because a text on what a
            // second save will do follows instead.
            message = message.substr(0, message.find("一覧を読み直します。"));
            // Searched after the refill, as the old positions no longer hold. The ID must match
            // exactly, so an entry whose ID was changed elsewhere counts as gone.
            const auto now = std::find_if(users_.begin(), users_.end(),
                                          [&](const UserEntry& user) { return user.id == originalId_; });
            if (now != users_.end() && original_) {
                std::string fields;
                // Collects the names of the changed fields, with "、" from the second one on: a new
                // password and memo give "パスワード、メモ". The values themselves are not shown.
                const auto differs = [&](bool changed, const char* label) {
                    if (changed)
                        fields += (fields.empty() ? "" : "、") + std::string(label);
                };
                differs(now->password != original_->password, "パスワード");
                differs(now->right != original_->right, "保守可");
                differs(now->memo != original_->memo, "メモ");
                message += "\n変更された項目：" + fields +
                           "\n入力した内容は画面に残っています。もう一度保存すると、この内容で上書きします。";
                // Index and original now describe the entry as just read; with the old copy the
                // next save would be refused again for the same reason.
                index_ = static_cast<std::size_t>(now - users_.begin());
                original_ = *now;
            } else {
                message +=
                    "\n入力した内容は画面に残っています。もう一度保存すると、新しい ID として追加します。";
                // With no entry left to change, an Update could not find its target; as an
                // addition the typed values can still be stored.
                mode_ = UserEditMode::Add;
                originalId_.clear();
                original_.reset();
            }
            refuse(message);
            return;
        }
        // The save failed without a rule refusing it, so the list and the edit state stay as they
        // are and the user can try again.
        ui::showMessage(saved.message, ui::Buttons::Ok, ui::Icon::Critical);
        foundation::SP_SafeSetFocus(edit_->txtID);
        return;
    }
    // Reached only after a successful save; each refusal or failure above returns with the edit
    // screen still open.
    backToList();
}

int TMVS100_Main(const std::function<void(UserMaintenance&)>& afterShow) {
    return maint::runListEditProgram(kUserMaintCode, afterShow);
}

} // namespace tmv::settings
