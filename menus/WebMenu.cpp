/*
 * Runs the web-sending menu as one WebMenu object that owns whichever of two forms is on screen.
 * runWebMenu starts the object, which restores the remembered item and picture, takes the
 * once-only lock and shows a form. Clicks on either form come back to the WebMenu, which starts a
 * program, opens a web page, swaps the forms or leaves. The forms hold a reference to the menu, so
 * it has to outlive them. The item and picture numbers survive a run through the menu's state
 * file.
 */
#include "menus/WebMenu.h"

#include "foundation/Chaining.h"
#include "foundation/Focus.h"
#include "foundation/OpenDoc.h"
#include "foundation/SysStartUp.h"
#include "menus/MenuBackground.h"
#include "menus/MenuState.h"
#include "menus/ServicePage.h"
#include "menus/UserSettings.h"
#include "platform/process/Programs.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QDate>
#include <QPushButton>

namespace tmv::menus {

namespace {

const QString kWebItemFace = QStringLiteral("ＭＳ Ｐ明朝");

struct WebItem {
    const char* code; // the control is "cmd" + code
    const char* caption;
    int pictureTab; // 0: not on the picture form
    int buttonTab;
};

// Both forms take captions and tab positions from here. Row order is also the top-to-bottom order
// on the picture form, while the button form has its own grouping and looks rows up by code. A
// clicked control's tab position is what gets remembered as the item, so changing these numbers
// changes what an existing state file points to.
const WebItem kItems[] = {
    {"TMVL010", "メール準備", 19, 13},
    {"WBXL020", "サーバへメール配信依頼", 14, 14},
    {"WBXL110", "サーバからデータ取得", 17, 15},
    {"WBXL200", "メールアドレス間違いデータ反映", 0, 16},
    {"TMVA010", "お客様情報登録修正", 21, 20},
    {"WBXL210", "お客様情報の直接メールアドレス修正", 15, 19},
    {"WBXL030", "サーバへ配信停止メールアドレス通知", 23, 18},
    {"MU1", "Webメニュー", 16, 22},
    {"OF2", "機能のご紹介", 25, 24},
};

bool isPage(const QString& code) {
    return code == "MU1" || code == "OF2";
}

} // namespace

// Plain text comparison: any difference counts, so a stored month that is empty or later than the
// current one also gives true.
bool webSendMonthChanged(const std::string& storedMonth, const std::string& currentMonth) {
    return storedMonth != currentMonth;
}

// ---- the common frame -------------------------------------------------------------------------

WebMenuForm::WebMenuForm(WebMenu& menu, const char* name, const QString& caption, int widthTwips)
    : MenuForm(name, caption, widthTwips), menu_(menu) {
    shpEn_ =
        placeLabel(this, "shpEn", QStringLiteral("クスシステム"), screenFont(kWebItemFace, 8.25), 600, 120);
    setForeColor(shpEn_, vbColor(0x00C00000));
}

WebMenuForm::~WebMenuForm() = default;

void WebMenuForm::load() {
    centreForm(*this);
    setUpWindow();
}

void WebMenuForm::leave() {
    menu_.leave();
}

// ---- the picture form -------------------------------------------------------------------------

FRM_WBXLM101::FRM_WBXLM101(WebMenu& menu)
    : WebMenuForm(menu, "FRM_WBXLM101", QStringLiteral("(WBXLM101) "), 11865) {
    shpEn_->hide();
    placeLabel(this, "Label1(0)", QStringLiteral("お得意様連絡帳"), screenFont(kWebItemFace, 11.25), 1740,
               60);
    QLabel* title = placeLabel(this, "Label1(1)", QStringLiteral("タムヴ Webで送信"),
                               screenFont(kWebItemFace, 24), 510, 300);
    // A picture chosen on the background goes to the menu first, which records the number and then
    // calls setBackground here. Choosing 7 replaces this form from inside its own callback;
    // replaceCurrent allows for that.
    background_ = new MenuBackground(*this, 780, 1200, 1620, screenFont(kWebItemFace, 9),
                                     [this](int n) { menu_.setPicture(n); });
    for (QLabel* l : {findChild<QLabel*>("Label1(0)"), title}) background_->watchTitle(l);

    // Twips. Items left out of the picture form take up no row: WBXL110 sits at 2940 and TMVA010
    // follows at 3660, although WBXL200 stands between them in the table.
    int top = 1500;
    for (const WebItem& item : kItems) {
        if (item.pictureTab == 0)
            continue;
        const QString code = QString::fromUtf8(item.code);
        ItemLabel* label = addPictureItem(*this, code, QString::fromUtf8(item.caption),
                                          screenFont(kWebItemFace, 14.25), 6300, top, item.pictureTab);
        connect(label, &ItemLabel::hovered, this,
                [this, label] { hiliteMenuItemAndMaker(*this, label->objectName(), shpEn_); });
        connect(label, &ItemLabel::clicked, this, [this, label, code] {
            if (isPage(code))
                menu_.openPage(label, code);
            else
                menu_.chooseItem(label, code);
        });
        if (code == "TMVL010" || code == "TMVA010") {
            QLabel* note = placeLabel(this, code == "TMVL010" ? "Label5" : "Label6",
                                      QStringLiteral("(タムヴ本体の処理を呼び出します)"),
                                      screenFont(kWebItemFace, 9), 0, 0);
            // The note is created at 0,0 and moved afterwards, because centring it on the item
            // needs its own height.
            note->move(label->geometry().right() + tw(120),
                       label->y() + (label->height() - note->height()) / 2);
        }
        top += 720;
    }
    ItemLabel* esc = addEscItem(this);
    connect(esc, &ItemLabel::clicked, this, [this] { menu_.leave(); });
    connect(esc, &ItemLabel::hovered, this, [this] { hiliteMenuItemAndMaker(*this, "cmdESC", shpEn_); });
    orderItemsByTabPosition(*this);
}

void FRM_WBXLM101::setBackground(int picture) {
    background_->show(picture);
}

// ---- the button-style form --------------------------------------------------------------------

FRM_WBXLM103::FRM_WBXLM103(WebMenu& menu)
    : WebMenuForm(menu, "FRM_WBXLM103", QStringLiteral("(WBXLM103) "), 11880) {
    auto* titleBar = new QWidget(this);
    titleBar->setObjectName("Picture1");
    titleBar->setGeometry(0, tw(360), width(), tw(780));
    titleBar->setAutoFillBackground(true);
    QPalette barPal = titleBar->palette();
    barPal.setColor(QPalette::Window, vbColor(0x00A46506));
    titleBar->setPalette(barPal);
    QLabel* t2 = placeLabel(titleBar, "Label1(2)", QStringLiteral("リンナ Webで送信"),
                            screenFont(kWebItemFace, 20), 3600, 120);
    QLabel* t0 = placeLabel(titleBar, "Label1(0)", QStringLiteral("お得意様ポイント帳"),
                            screenFont(kWebItemFace, 11.25), 600, 300);
    setForeColor(t2, Qt::white);
    setForeColor(t0, Qt::white);

    struct Group {
        const char* name;
        int top;
        std::vector<const char*> codes;
    };
    const Group groups[] = {
        {"Picture3(4)", 1500, {"TMVL010", "WBXL020", "WBXL110", "WBXL200"}},
        {"Picture3(0)", 4020, {"TMVA010", "WBXL210", "WBXL030"}},
        {"Picture3(1)", 6000, {"MU1", "OF2"}},
    };
    for (const Group& g : groups) {
        auto* frame = new QFrame(this);
        frame->setObjectName(g.name);
        frame->setFrameShape(QFrame::Box);
        // The height follows from the number of buttons: four give 120 + 4 * 555 = 2340 twips. The
        // last button then ends at 120 + 3 * 555 + 495 = 2280, inside the frame. A group that
        // gains a button may need the tops of the groups below moved: the first one ends at 3840
        // and the next starts at 4020.
        frame->setGeometry(tw(3600), tw(g.top), tw(4515 + 240),
                           tw(120 + 555 * static_cast<int>(g.codes.size())));
        int top = 120;
        for (const char* c : g.codes) {
            const QString code = QString::fromUtf8(c);
            // Each code listed in groups must have a row in kItems, since item is dereferenced
            // without a test.
            const WebItem* item = nullptr;
            for (const WebItem& candidate : kItems)
                if (code == candidate.code)
                    item = &candidate;
            auto* button = new QPushButton(QString::fromUtf8(item->caption), frame);
            button->setObjectName("cmd" + code);
            button->setAutoDefault(false);
            button->setFont(screenFont(kWebItemFace, 12));
            button->setGeometry(tw(120), tw(top), tw(4515), tw(495));
            setTabPosition(button, item->buttonTab);
            connect(button, &QPushButton::clicked, this, [this, button, code] {
                if (isPage(code))
                    menu_.openPage(button, code);
                else
                    menu_.chooseItem(button, code);
            });
            top += 555;
        }
    }
    auto* exitFrame = new QFrame(this);
    exitFrame->setObjectName("picExit");
    exitFrame->setGeometry(tw(120), tw(7500), tw(2200), tw(700));
    auto* esc = placeButton(exitFrame, "cmdEsc", QStringLiteral("ESC:前画面"), 60, 60, 2000, 560);
    setTabPosition(esc, 1);
    connect(esc, &QPushButton::clicked, this, [this] { menu_.leave(); });
    auto* keys = new ui::FunctionKeys(this, {});
    keys->setCancelButton(esc);

    auto* status = new QLabel(this);
    status->setObjectName("stb_Guaid");
    status->setFrameShape(QFrame::Panel);
    status->setFrameShadow(QFrame::Sunken);
    status->setGeometry(0, height() - tw(330), width(), tw(330));

    auto* thumb = new QLabel(this);
    thumb->setObjectName("imgN1(2)");
    thumb->setGeometry(tw(780), tw(1500), tw(450), tw(390));
    thumb->setPixmap(menuPicture(2, thumb->size()));
    thumb->setFrameShape(QFrame::Box);
    // A QLabel has no clicked signal, so the form watches the thumbnail's events itself in
    // eventFilter.
    thumb->installEventFilter(this);
}

bool FRM_WBXLM103::eventFilter(QObject* watched, QEvent* e) {
    if (watched->objectName() == "imgN1(2)" && e->type() == QEvent::MouseButtonRelease) {
        // This replaces the form whose filter is running. The old form is only scheduled for
        // deletion, and nothing of it is used after the call.
        menu_.showPictureMenu();
        return true;
    }
    return MenuForm::eventFilter(watched, e);
}

// ---- the menu ---------------------------------------------------------------------------------

WebMenu::WebMenu() = default;

WebMenu::~WebMenu() = default;

bool WebMenu::start() {
    auto& sys = foundation::Sys();
    const MenuStateRec state = MenuStateFile::forMenu(sys.paths.LocalDir, kWebMenuCode).read();
    // Set before setPicture below, which may switch to the button form and mark item_ there.
    item_ = state.item;
    current_ = std::make_unique<FRM_WBXLM101>(*this);
    centreForm(*current_);
    // Taken before the monthly count is touched, so a start that fails here leaves the count
    // alone.
    lock_ = lockOnce(sys.paths.LocalDir, kWebMenuCode, kMenuRunningMessage);
    if (!lock_)
        return false;
    current_->load();

    const std::string month = QDate::currentDate().toString("yyyyMM").toStdString();
    // With "202403" stored and "202404" current, the count is put anew for the current month; a
    // second start in the same month skips this if the stored month was updated.
    if (webSendMonthChanged(sys.settings.webSendMonth, month))
        foundation::SP_PutWebSendCount(month, "");

    setPicture(state.picture);
    current_->show();
    foundation::processPendingEvents();
    markItem(item_);
    return true;
}

// The new form is shown before the old one is hidden, so a menu window stays visible throughout.
// The old form is released from current_ and deleted later, not at once, because the request often
// comes from one of its own signals or events.
void WebMenu::replaceCurrent(std::unique_ptr<WebMenuForm> next) {
    next->load();
    next->show();
    WebMenuForm* old = current_.release();
    current_ = std::move(next);
    old->hide();
    old->deleteLater();
    foundation::processPendingEvents();
}

void WebMenu::setPicture(int n) {
    if (n == 7) {
        picture_ = 7;
        showButtonMenu();
        return;
    }
    // Numbers outside 1 to 7, such as 0 or 9 from a state file, fall back to picture 2. While the
    // button form is showing, the number is only remembered.
    picture_ = n >= 1 && n <= 6 ? n : 2;
    if (auto* form = dynamic_cast<FRM_WBXLM101*>(current_.get()))
        form->setBackground(picture_);
}

void WebMenu::showButtonMenu() {
    // Already on the button form: choosing 7 again does not rebuild it.
    if (!current_->pictureForm())
        return;
    replaceCurrent(std::make_unique<FRM_WBXLM103>(*this));
    markMenuItem(*current_, item_, true);
}

void WebMenu::showPictureMenu() {
    picture_ = 2;
    auto next = std::make_unique<FRM_WBXLM101>(*this);
    // Set before the form is shown, so it appears with its picture. Coming back from the button
    // form gives picture 2, whichever picture was showing before.
    next->setBackground(2);
    replaceCurrent(std::move(next));
    markItem(item_);
}

void WebMenu::markItem(int item) {
    markMenuItem(*current_, item);
    focusFirstItem(*current_, item);
}

// Writes item_ and picture_ as they stand, so callers update item_ first.
void WebMenu::writeState(bool flag) {
    MenuStateFile::forMenu(foundation::Sys().paths.LocalDir, kWebMenuCode)
        .write(item_, picture_, flag ? "1" : nullptr);
}

void WebMenu::chooseItem(QWidget* control, const QString& code) {
    // Disabled so that a second click cannot start another program while this one is being
    // started.
    current_->setEnabled(false);
    item_ = tabPosition(control);
    foundation::LeaveSteps steps;
    // Handed over as the closing step: the state is saved while the lock is still held, then the
    // lock is given up.
    steps.close = [this] {
        writeState(false);
        lock_->release();
    };
    foundation::SP_StartFromMenu(kWebMenuCode, code.toStdString(), steps);
    // Reached only when the menu stays; the form then takes input again.
    current_->setEnabled(true);
}

void WebMenu::openPage(QWidget* control, const QString& pageCode) {
    WebMenuForm* form = current_.get();
    form->setEnabled(false);
    item_ = tabPosition(control);
    writeState(true);

    // The caption is handled through the Qt property "text", so the same code serves the picture
    // form's labels and the button form's push buttons.
    const QVariant caption = control->property("text");
    control->setProperty("text", QStringLiteral("お待ちください"));
    // Lets the waiting text be painted before the work below holds up the event loop.
    foundation::processPendingEvents();

    const std::string code = pageCode.toStdString();
    // An optional holding an empty token means the page needs none; nullopt means the account
    // number gave no token. Only nullopt skips opening the page, after its message.
    std::optional<std::string> token = std::string();
    if (code != kPageFeatures) {
        token = makeSilToken(UserSettings::webAccount());
        if (!token)
            ui::showMessage(missingWebAccountMessage(), ui::Buttons::Ok,
                            ui::Icon::Exclamation);
    }
    if (token) {
        const std::optional<std::string> url = serviceUrl(UserSettings::webHost(), code, *token);
        if (!url)
            ui::showMessage("配信サービスのアドレスが設定されていません", ui::Buttons::Ok,
                            ui::Icon::Exclamation);
        else if (!foundation::openWebAddressQuietly(*url))
            ui::showMessage("ブラウザでページを開けませんでした", ui::Buttons::Ok, ui::Icon::Exclamation);
    }

    // Reached after success and after each message alike, so the caption comes back and the form
    // is enabled again in all cases.
    control->setProperty("text", caption);
    foundation::processPendingEvents();
    foundation::SP_SetFormBottom(form);
    form->setEnabled(true);
}

void WebMenu::leave() {
    // Stores -1 in place of the remembered item but keeps the picture number, so the next start
    // shows the same picture.
    MenuStateFile::forMenu(foundation::Sys().paths.LocalDir, kWebMenuCode).write(-1, picture_, "1");
    const std::string back = foundation::SP_ReadModori(kWebMenuCode);
    // Given up before the calling program is run, so the lock is no longer held if that program
    // starts this menu again.
    lock_->release();
    foundation::SP_RunProgramAndEnd(back);
    // Keeps the [[noreturn]] promise should the call above come back.
    process::endProcess(0);
}

int runWebMenu(const std::function<void(WebMenu&)>& afterShow) {
    startUpInMenuMode();
    // Lives on this stack frame until exec() returns, which keeps the forms' references to it
    // valid. It is created after the start-up because start() reads the system paths and settings.
    WebMenu menu;
    if (!menu.start())
        process::endProcess(0);
    if (afterShow)
        afterShow(menu);
    return QApplication::exec();
}

} // namespace tmv::menus
