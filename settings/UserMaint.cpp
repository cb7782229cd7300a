#include "settings/UserMaint.h"

#include "foundation/Chaining.h"
#include "foundation/Focus.h"
#include "foundation/HardCopy.h"
#include "foundation/SysStartUp.h"
#include "menus/Credentials.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"
#include "settings/ShopForms.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace tmv::settings {
namespace {

using customers::kTitleBlue;
using customers::placeButton;
using customers::screenFont;
using customers::setBackColor;
using customers::setForeColor;
using customers::setUpFixedForm;
using customers::tw;

QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
                  int height) {
    return ui::placeLabel(parent, name, text, left, top, width, height);
}

// The blue title band of both screens, with the hard-copy picture.
QLabel* titleBand(QWidget* form, int width, const QString& text) {
    auto* band = new QWidget(form);
    band->setObjectName("picTitle");
    band->setGeometry(0, 0, tw(width), tw(560));
    setBackColor(band, kTitleBlue);
    auto* title = makeLabel(band, "lblTitle", text, 900, 80, 6000, 400);
    title->setFont(screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 14, true));
    setForeColor(title, Qt::white);
    QWidget* hardCopy = foundation::makeHardCopyPicture(form);
    hardCopy->setParent(band);
    hardCopy->move(tw(90), tw(90));
    hardCopy->setFocusPolicy(Qt::NoFocus);
    return title;
}

ui::ImText* makeField(QWidget* parent, const char* name, int maxBytes, ui::CharType type, int left, int top,
                      int width) {
    return ui::placeField(parent, name, maxBytes, type, left, top, width, 420);
}

void say(std::string_view text) {
    ui::showMessage(text, ui::Buttons::Ok);
}

} // namespace

// ---- screens -----------------------------------------------------------------------------------

FRM_TMVS1001::FRM_TMVS1001(QWidget* parent) : customers::MainForm(parent) {
    setUpFixedForm(*this, "FRM_TMVS1001", QStringLiteral("(TMVS1001) "), 9600, 7800,
                   screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 12));
    titleBand(this, 9600, QStringLiteral("ＩＤの登録修正"));
    makeNotices(6600, 20, 8100, 140);

    makeLabel(this, "Label1", QStringLiteral("No  ID       権限   メモ"), 300, 760, 6000, 360)
        ->setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), 11));
    List1 = new QListWidget(this);
    List1->setObjectName("List1");
    List1->setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), 11));
    List1->setGeometry(tw(300), tw(1120), tw(9000), tw(4900));
    List1->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* run = new QWidget(this);
    run->setObjectName("picRUN");
    run->setGeometry(0, tw(6150), tw(9600), tw(800));
    setBackColor(run, kTitleBlue);
    cmdF11 = placeButton(run, "cmdF11", QStringLiteral("F11:追  加"), 4200, 100, 2400, 600);
    cmdF12 = placeButton(run, "cmdF12", QStringLiteral("F12:実　行"), 6900, 100, 2400, 600);
    cmdEsc = placeButton(this, "cmdEsc", QStringLiteral("ESC:メニューへ"), 300, 7050, 2600, 600);

    setTabOrder(List1, cmdF11);
    setTabOrder(cmdF11, cmdF12);
    setTabOrder(cmdF12, cmdEsc);
    new ui::FunctionKeys(this, {11, 12});
}

FRM_TMVS1002::FRM_TMVS1002(QWidget* parent) : customers::MainForm(parent) {
    setUpFixedForm(*this, "FRM_TMVS1002", QStringLiteral("(TMVS1002) "), 9600, 5400,
                   screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 12));
    lblTitle = titleBand(this, 9600, QStringLiteral("ＩＤの追加"));
    makeNotices(6600, 20, 8100, 140);

    makeLabel(this, "Label1", QStringLiteral("ＩＤ(半角8桁以内）"), 300, 900, 2800, 400);
    txtID = makeField(this, "txtID", 8, ui::CharType::HalfWidthOnly, 3200, 860, 1600);
    lblGaide =
        makeLabel(this, "lblGaide", QStringLiteral("ここを空白にすると削除されます"), 5000, 900, 4300, 400);
    setForeColor(lblGaide, Qt::red);
    makeLabel(this, "Label2", QStringLiteral("パスワード(半角8桁以内）"), 300, 1500, 2800, 400);
    txtPS = makeField(this, "txtPS", 8, ui::CharType::HalfWidthOnly, 3200, 1460, 1600);
    maskWithAsterisks(txtPS);
    makeLabel(this, "Label3", QStringLiteral("権限"), 300, 2100, 2800, 400);
    chkKn = new QCheckBox(QStringLiteral("保守可能"), this);
    chkKn->setObjectName("chkKn");
    chkKn->setGeometry(tw(3200), tw(2060), tw(2400), tw(420));
    makeLabel(this, "Label4", QStringLiteral("メモ"), 300, 2700, 2800, 400);
    txtMM = makeField(this, "txtMM", 0, ui::CharType::Any, 3200, 2660, 6000);

    auto* run = new QWidget(this);
    run->setObjectName("picRUN");
    run->setGeometry(0, tw(3500), tw(9600), tw(800));
    setBackColor(run, kTitleBlue);
    cmdF12 = placeButton(run, "cmdF12", QStringLiteral("F12:更　新"), 6900, 100, 2400, 600);
    cmdEsc = placeButton(this, "cmdEsc", QStringLiteral("ESC:更新せず前画面へ"), 300, 4550, 3400, 600);

    setTabOrder(txtID, txtPS);
    setTabOrder(txtPS, chkKn);
    setTabOrder(chkKn, txtMM);
    setTabOrder(txtMM, cmdF12);
    setTabOrder(cmdF12, cmdEsc);
    new ui::FunctionKeys(this, {12});
}

// ---- the program -------------------------------------------------------------------------------

UserMaintenance::UserMaintenance(std::string dataDir, QObject* parent)
    : QObject(parent), dataDir_(std::move(dataDir)) {
    list_ = new FRM_TMVS1001;
    edit_ = new FRM_TMVS1002;
    const auto& settings = foundation::Sys().settings;
    for (customers::MainForm* form :
         {static_cast<customers::MainForm*>(list_.data()), static_cast<customers::MainForm*>(edit_.data())}) {
        customers::placeOnLoad(*form);
        foundation::SP_SetWindowCaption(*form);
        form->applyNotices(settings.outputDevice, settings.debugFlag);
    }
    connect(list_->cmdF11, &QPushButton::clicked, this, &UserMaintenance::SP_UserAddOpen);
    connect(list_->cmdF12, &QPushButton::clicked, this, &UserMaintenance::SP_UserEditOpen);
    connect(list_->List1, &QListWidget::itemDoubleClicked, this, [this] { SP_UserEditOpen(); });
    connect(list_->cmdEsc, &QPushButton::clicked, this, [this] {
        if (onLeave)
            onLeave();
    });
    connect(edit_->cmdF12, &QPushButton::clicked, this, &UserMaintenance::SP_UserSave);
    connect(edit_->cmdEsc, &QPushButton::clicked, this, &UserMaintenance::SP_UserEditCancel);
}

UserMaintenance::~UserMaintenance() {
    delete edit_.data();
    delete list_.data();
}

void UserMaintenance::start() {
    foundation::processPendingEvents(1);
    list_->show();
    list_->cmdF12->setEnabled(true);
    SP_UserListFill();
    list_->List1->setFocus();
}

void UserMaintenance::SP_UserListFill() {
    users_ = readUsers(userFile(dataDir_));
    list_->List1->clear();
    for (std::size_t i = 0; i < users_.size(); ++i) {
        auto* item = new QListWidgetItem(q(userListLine(i + 1, users_[i])), list_->List1);
        item->setData(Qt::UserRole, static_cast<qulonglong>(i));
    }
}

void UserMaintenance::SP_UserAddOpen() {
    edit_->lblTitle->setText(QStringLiteral("ＩＤの追加"));
    edit_->lblGaide->hide();
    edit_->txtID->SetText({});
    edit_->txtPS->SetText({});
    edit_->chkKn->setChecked(false);
    edit_->txtMM->SetText({});
    mode_ = UserEditMode::Add;
    originalId_.clear();
    list_->hide();
    edit_->show();
    edit_->activateWindow();
    foundation::SP_FocusFirstTagged(edit_);
}

void UserMaintenance::SP_UserEditOpen() {
    edit_->lblTitle->setText(QStringLiteral("ＩＤの修正"));
    edit_->lblGaide->show();
    const QList<QListWidgetItem*> selected = list_->List1->selectedItems();
    if (selected.isEmpty()) {
        say(kMsgNoLineChosen);
        return;
    }
    const std::size_t index = selected.front()->data(Qt::UserRole).toULongLong();
    if (index >= users_.size())
        return;
    const UserEntry& user = users_[index];
    edit_->txtID->SetText(q(user.id));
    edit_->txtPS->SetText(q(user.password));
    edit_->chkKn->setChecked(user.right == kMaintRight);
    edit_->txtMM->SetText(q(user.memo));
    mode_ = UserEditMode::Update;
    index_ = index;
    originalId_ = user.id;
    list_->hide();
    edit_->show();
    edit_->activateWindow();
    foundation::SP_FocusFirstTagged(edit_);
}

void UserMaintenance::SP_UserSave() {
    UserEdit edit;
    edit.mode = mode_;
    edit.index = index_;
    edit.originalId = originalId_;
    edit.values.right = std::string(edit_->chkKn->isChecked() ? kMaintRight : kNormalRight);
    edit.values.id = menus::trimHalfBlanks(edit_->txtID->Text().toStdString());
    edit.values.password = edit_->txtPS->Text().toStdString();
    edit.values.memo = edit_->txtMM->Text().toStdString();

    auto refuse = [this](std::string_view message) {
        say(message);
        foundation::SP_SafeSetFocus(edit_->txtID);
    };
    const UserCheck check = checkUserEdit(users_, edit);
    if (!check.refusal.empty()) {
        refuse(check.refusal);
        return;
    }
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
        ui::showMessage(saved.message, ui::Buttons::Ok, saved.refused ? ui::Icon::None : ui::Icon::Critical);
        if (!saved.refused) {
            foundation::SP_SafeSetFocus(edit_->txtID);
            return;
        }
    }
    backToList();
}

void UserMaintenance::SP_UserEditCancel() {
    edit_->hide();
    list_->show();
    list_->activateWindow();
    list_->List1->setFocus();
}

void UserMaintenance::backToList() {
    SP_UserListFill();
    edit_->hide();
    list_->show();
    list_->activateWindow();
    list_->List1->setFocus();
}

int TMVS100_Main(const std::function<void(UserMaintenance&)>& afterShow) {
    foundation::processPendingEvents(2);
    foundation::SP_SysStartUp();
    foundation::processPendingEvents(1);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setQuitOnLastWindowClosed(false);
    UserMaintenance program(foundation::Sys().paths.DataDir);
    program.onLeave = [&program] {
        foundation::SP_ExitToCaller(kUserMaintCode, {{}, [&program] {
                                                         program.editForm().hide();
                                                         program.listForm().hide();
                                                         foundation::processPendingEvents(2);
                                                     }});
    };
    program.start();
    if (afterShow)
        afterShow(program);
    return QApplication::exec();
}

} // namespace tmv::settings
