/*
 * Builds the modal login dialog and runs one login attempt through it. SP_LoginDialog reads the
 * stored ID, shows the dialog through ask and passes the typed texts to checkLogin. ask blocks in
 * exec until finish has noted the result and closed the dialog; the buttons and Esc all lead to
 * finish. The same dialog object serves repeated attempts, so whatever must start afresh is set
 * again before or while it is shown.
 */
#include "launcher/LoginDialog.h"

#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "launcher/Login.h"
#include "menus/MenuWidgets.h"
#include "menus/UserSettings.h"
#include "platform/process/Programs.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace tmv::launcher {

using ui::tw;

FRM_PASSWORD::FRM_PASSWORD(QWidget* parent) : QDialog(parent) {
    ui::setUpFixedForm(*this, "FRM_PASSWORD", QStringLiteral("PASSWORD　パスワード確認"), 3885, 1620,
                       ui::screenFont(QStringLiteral("ＭＳ 明朝"), 12), true);
    setModal(true);
    ui::fillBackColor(this, ui::vbColor(0x00800000));

    // The label is sized to its text in the font it has at this moment. A caller that changes the
    // font afterwards must size the label again, as is done for the note and for lblFirst_.
    auto whiteLabel = [this](const char* name, const QString& text, int left, int top) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        ui::setForeColor(l, Qt::white);
        l->adjustSize();
        l->move(tw(left), tw(top));
        return l;
    };
    whiteLabel("Label1", QStringLiteral("ＩＤ"), 120, 150);
    whiteLabel("Label2", QStringLiteral("パスワード"), 120, 600);

    txtID_ = new ui::ImText(this);
    txtID_->setObjectName("txtID");
    txtID_->SetTag("IN");
    txtID_->setMoveKeys(ui::MoveOnEnter);
    txtID_->setGeometry(tw(1500), tw(100), tw(2200), tw(360));

    txtPASWRD_ = new ui::ImText(this);
    txtPASWRD_->setObjectName("txtPASWRD");
    txtPASWRD_->SetTag("IN");
    txtPASWRD_->setEchoMode(QLineEdit::Password);
    txtPASWRD_->setGeometry(tw(1500), tw(550), tw(2200), tw(360));
    txtPASWRD_->setMoveKeys(ui::MoveOnDown | ui::MoveBackOnUp);

    // The note takes two lines left of the buttons, level with them.
    auto* note = whiteLabel("Label3", QStringLiteral("大文字/小文字は\n同一視されます。"), 120, 1000);
    note->setFont(ui::screenFont(QStringLiteral("ＭＳ 明朝"), 9));
    note->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    note->resize(tw(1850), 2 * QFontMetrics(note->font()).lineSpacing() + 2);

    cmdRUN_ = ui::placeButton(this, "cmdRUN", QStringLiteral("実行"), 2000, 1000, 800, 420);
    cmdCAN_ = ui::placeButton(this, "cmdCAN", QStringLiteral("ｷｬﾝｾﾙ"), 2900, 1000, 850, 420);
    // Each call links just one pair, so each has to begin with the widget that ended the call
    // before, or the chain ID, password, 実行, ｷｬﾝｾﾙ breaks.
    setTabOrder(txtID_, txtPASWRD_);
    setTabOrder(txtPASWRD_, cmdRUN_);
    setTabOrder(cmdRUN_, cmdCAN_);

    connect(cmdRUN_, &QPushButton::clicked, this, [this] { finish("OK"); });
    connect(cmdCAN_, &QPushButton::clicked, this, [this] { finish("CAN"); });
    auto* keys = new ui::FunctionKeys(this, {});
    keys->setCancelButton(cmdCAN_);
    // Enter in the password field logs in at once.
    ui::pressOnEnter(txtPASWRD_, cmdRUN_);

    lblFirst_ = whiteLabel("lblFirst",
                           QStringLiteral("利用者が未登録です：任意のＩＤと、設定ファイル Qxpoin.ini の "
                                          "MasterWord をパスワードに入力してください"),
                           120, 1520);
    // The smaller font comes after whiteLabel has sized the label, so it is sized once more;
    // showFirstLoginHint computes the form size from this width and height.
    lblFirst_->setFont(ui::screenFont(QStringLiteral("ＭＳ 明朝"), 9));
    lblFirst_->adjustSize();
    lblFirst_->hide();
}

// The base size repeats the one given in the constructor; change both together. The hint starts at
// 1520 of 1620 twips, so the form must grow downwards as well as sideways to show it.
void FRM_PASSWORD::showFirstLoginHint(bool show) {
    lblFirst_->setVisible(show);
    const int baseHeight = tw(1620), baseWidth = tw(3885);
    if (show) {
        const int width = std::max(baseWidth, lblFirst_->x() + lblFirst_->width() + tw(120));
        setFixedSize(width, lblFirst_->y() + lblFirst_->height() + tw(120));
    } else {
        setFixedSize(baseWidth, baseHeight);
    }
}

// The result is stored before done, because done ends the exec loop in ask, which then returns
// result_.
void FRM_PASSWORD::finish(const char* result) {
    result_ = result;
    hide();
    done(result_ == "OK" ? QDialog::Accepted : QDialog::Rejected);
}

// QDialog comes here by itself on Esc or a window close. Going through finish keeps result_ in
// step with the dialog code; finish calls done, not reject, so there is no recursion.
void FRM_PASSWORD::reject() {
    finish("CAN");
}

// Centred at each showing, since showFirstLoginHint may have changed the size since the last one.
// The focus goes back to the ID for the same reason: the dialog is used again.
void FRM_PASSWORD::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    menus::centreForm(*this);
    txtID_->setFocus();
}

std::string FRM_PASSWORD::ask(const QString& storedId) {
    txtID_->SetText(storedId);
    // Reset first, so that an "OK" from an earlier attempt cannot be returned for this one.
    result_ = "CAN";
    exec();
    return result_;
}

std::string SP_LoginDialog(FRM_PASSWORD& dialog, const std::string& mode) {
    foundation::SP_ReadLoginId();
    auto& sys = foundation::Sys();
    const std::string stored = foundation::SP_TrimBlanks(sys.loginId.userId);
    const std::filesystem::path userFile = sys.paths.DataDir + "S1PASID.DAT";
    // A missing or unreadable file gives no entries either, so the hint appears in those cases
    // too.
    dialog.showFirstLoginHint(readUserIds(userFile).empty());
    if (dialog.ask(QString::fromStdString(stored)) == "CAN")
        return "CAN";
    const std::string id = dialog.idField()->Text().toStdString();
    const std::string password = dialog.passwordField()->Text().toStdString();
    const LoginCheck check =
        checkLogin(id, password, userFile, menus::UserSettings::masterWord());
    // The tests run from left to right, so the ID file is written only for mode "WRT" and an
    // accepted login; a refusal leaves it as it was. The ID goes in as typed, and writeLogin trims
    // and cuts it: "ABCDEFGHIJ" is stored as "ABCDEFGH".
    if (mode == "WRT" && check.answer == "OK" && !writeLogin(sys.paths.LoginIdPath, id, check.level)) {
        ui::showMessage(foundation::missingFileMessage(sys.paths.LoginIdPath));
        process::endProcess(1);
    }
    return check.answer;
}

} // namespace tmv::launcher
