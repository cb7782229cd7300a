/*
 * Shows the menu of the Excel output programs, starts the chosen one and remembers the last item
 * and background picture. The start function reads the stored state, builds the form, takes a lock
 * through load and lets prepare show the result. There are two ways out, chooseItem and leave;
 * both write the state and release the lock before the next program is started or while it is
 * being started. The members item_ and picture_ carry the state between these steps, so load has
 * to succeed before prepare is called.
 */
#include "excel/framework/ExcelMenu.h"

#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/SysStartUp.h"
#include "menus/MenuBackground.h"
#include "menus/MenuState.h"
#include "menus/MenuWidgets.h"
#include "platform/process/Programs.h"

#include <QApplication>

namespace tmv::excel {

using menus::ItemLabel;
using menus::MenuBackground;
using menus::MenuStateFile;
using menus::MenuStateRec;
using menus::addEscItem;
using menus::addPictureItem;
using menus::centreForm;
using menus::hiliteMenuItem;
using menus::kMenuRunningMessage;
using menus::lockOnce;
using menus::markMenuItem;
using menus::placeLabel;
using menus::startUpInMenuMode;
using menus::tabPosition;
using ui::screenFont;
using ui::setForeColor;
using ui::tw;
using ui::vbColor;

namespace {

const QString kItemFace = QStringLiteral("ＭＳ Ｐ明朝");

struct Item {
    const char* code;
    const char* caption;
    int tab;
    int left, top;
};
// One row per menu entry. The code is both the program to start and, with "cmd" before it, the
// object name chooseItem searches for. Entries stand in two columns, 600 apart vertically.
const Item kItems[] = {
    {"TMVYP01", "顧客内容", 3, 1200, 2160},
    {"TMVYP03", "DM分析", 4, 1200, 2760},
    {"TMVYP04", "メール分析", 5, 1200, 3360},
    {"TMVYS01", "複数ブックのシートまとめ", 6, 5100, 2160},
    {"TMVYS02", "複数ブックの連続印刷", 7, 5100, 2760},
    {"TMVYS03", "シート一覧の作成", 8, 5100, 3360},
    {"TMVYS04", "複数ブックの連続ページ設定", 9, 5100, 3960},
};

} // namespace

FRM_TMVYM101::FRM_TMVYM101(QWidget* parent)
    : MenuForm("FRM_TMVYM101", QStringLiteral("(TMVYM101) "), 10200, parent) {
    // Only builds the controls. The lock is taken in load, which can report failure through its
    // result where a constructor cannot.
    build();
}

FRM_TMVYM101::~FRM_TMVYM101() = default;

void FRM_TMVYM101::build() {
    shpEn_ = placeLabel(this, "shpEn", QStringLiteral("クスシステム"), screenFont(kItemFace, 8.25), 600, 120);
    shpEn_->hide();
    QLabel* sub = placeLabel(this, "Label1(0)", QStringLiteral("お得意様連絡帳"), screenFont(kItemFace, 11.25), 1740, 60);
    QLabel* title = placeLabel(this, "Label1(1)", QStringLiteral("タムヴ Excel出力"),
                               screenFont(QStringLiteral("ＭＳ 明朝"), 24), 510, 270);
    // The callback goes through setBackground, so a picture chosen there is range-checked and kept
    // in picture_ for the next save.
    background_ = new MenuBackground(*this, 780, 960, 1320, screenFont(kItemFace, 9), [this](int n) { setBackground(n); });
    for (QLabel* l : {sub, title}) background_->watchTitle(l);
    for (auto [text, left] : {std::pair{"顧客分析", 900}, std::pair{"補助処理", 4800}}) {
        QLabel* h = placeLabel(this, "lblGroup", QString::fromUtf8(text), screenFont(kItemFace, 15.75, true), left, 1680);
        setForeColor(h, vbColor(0x00008000));
    }
    for (const Item& item : kItems) {
        const QString code = QString::fromUtf8(item.code);
        ItemLabel* label = addPictureItem(*this, code, QString::fromUtf8(item.caption), screenFont(kItemFace, 14.25),
                                          item.left, item.top, item.tab);
        // The code is captured by value, because the local string is gone when the click arrives.
        connect(label, &ItemLabel::clicked, this, [this, code] { chooseItem(code); });
        connect(label, &ItemLabel::hovered, this, [this, label] { hiliteMenuItem(*this, label->objectName(), true); });
    }
    ItemLabel* esc = addEscItem(this);
    esc->move(tw(60), tw(4860)); // this menu is shorter than the main menus
    connect(esc, &ItemLabel::clicked, this, [this] { leave(); });
    connect(esc, &ItemLabel::hovered, this, [this] { hiliteMenuItem(*this, "cmdESC", true); });
    setFixedHeight(tw(5400));
}

bool FRM_TMVYM101::load() {
    centreForm(*this);
    // Taken before the window is set up, so a refused start shows no menu. The lock is kept in a
    // member to last beyond this function.
    lock_ = lockOnce(foundation::Sys().paths.LocalDir, kExcelMenuCode, kMenuRunningMessage);
    if (!lock_) return false;
    setUpWindow();
    return true;
}

void FRM_TMVYM101::prepare(int item, int picture) {
    // Kept so that chooseItem still has a valid item to store if it finds no label for the code.
    item_ = item;
    setBackground(picture);
    show();
    // The window is brought up to date before the remembered item is marked on it.
    foundation::processPendingEvents();
    markMenuItem(*this, item);
}

void FRM_TMVYM101::setBackground(int n) {
    // Numbers outside 1 to 6 become 2, so a stored 0 or 7 shows picture 2 while 6 stays 6.
    // picture_ holds the corrected number, and that is what gets stored.
    picture_ = (n < 1 || n > 6) ? 2 : n;
    background_->show(picture_);
}

void FRM_TMVYM101::chooseItem(const QString& code) {
    if (QWidget* label = findChild<QWidget*>("cmd" + code)) item_ = tabPosition(label);
    // Blocks a second choice while the first is being started.
    setEnabled(false);
    foundation::LeaveSteps steps;
    steps.close = [this] {
        MenuStateFile::forMenu(foundation::Sys().paths.LocalDir, kExcelMenuCode).writeItemAndPicture(item_, picture_);
        if (lock_) lock_->release();
    };
    steps.unloadForms = [this] {
        hide();
        foundation::processPendingEvents();
    };
    foundation::SP_StartFromMenu(kExcelMenuCode, code.toStdString(), steps);
    // Reached only when the start call returns; the menu then accepts input again.
    setEnabled(true);
}

void FRM_TMVYM101::leave() {
    hide();
    foundation::processPendingEvents();
    // the background is kept; the last item stays as stored
    MenuStateFile::forMenu(foundation::Sys().paths.LocalDir, kExcelMenuCode).write(-1, picture_, nullptr);
    // The program to return to is looked up first, and the lock is released before that program
    // starts.
    const std::string back = foundation::SP_ReadModori(kExcelMenuCode);
    if (lock_) lock_->release();
    foundation::SP_RunProgramAndEnd(back);
    // Ends the process with code 0 if the call above comes back.
    process::endProcess(0);
}

int SP_ExcelMenuStart(const std::function<void(FRM_TMVYM101&)>& afterShow) {
    startUpInMenuMode();
    const MenuStateRec state = MenuStateFile::forMenu(foundation::Sys().paths.LocalDir, kExcelMenuCode).read();
    auto* form = new FRM_TMVYM101;
    if (!form->load()) {
        delete form;
        // Relies on endProcess not returning: the form is already deleted, and the lines below
        // would use it.
        process::endProcess(0);
    }
    form->prepare(state.item, state.picture);
    if (afterShow) afterShow(*form);
    return QApplication::exec();
}

} // namespace tmv::excel
