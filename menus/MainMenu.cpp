/*
 * Shows the main menu and starts the program behind the item clicked. runMainMenu() reads the
 * remembered state, load() takes the once-only lock and must succeed before prepare() shows the
 * window, marks the last item and starts the timer that refreshes the two status labels. Clicks
 * reach chooseItem(), which saves the state and frees the lock in the steps it passes to
 * SP_StartFromMenu, while leave() goes back to the calling program. Parts that start hidden are
 * measured late, and the status labels are laid out only once placeStatusColumn() has found the
 * right edge of their column.
 */
#include "menus/MainMenu.h"

#include "foundation/Chaining.h"
#include "foundation/SysStartUp.h"
#include "menus/SendStatus.h"
#include "platform/process/Programs.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace tmv::menus {

namespace {

const QString kItemFace = QStringLiteral("ＭＳ Ｐ明朝");
const QColor kItemBack = vbColor(0x00FFFF80);

struct Heading {
    const char* text;
    int left, top;
};

// The left edge of the right column (its headings), in twips; the status
// labels stand in it too.
constexpr int kRightColumnLeft = 8730;

const Heading kHeadings[] = {
    {"お客様情報", 4290, 870},       {"Excel処理", 4290, 3330}, {"拡張機能", 4290, 4440},
    {"ダイレクトメール", kRightColumnLeft, 840}, {"eメール", kRightColumnLeft, 2250},
    {"お客様分析", kRightColumnLeft, 4230},      {"各種設定", kRightColumnLeft, 6270},
};

} // namespace

int shownPicture(int stored) {
    return stored >= 1 && stored <= 6 ? stored : 2;
}

const std::vector<FRM_TMVM0101::Item>& FRM_TMVM0101::items() {
    // The last number is the tab position. It is also what chooseItem() remembers as the chosen
    // item, so changing one makes a stored state point to another item.
    static const std::vector<Item> list = {
        {"TMVA010", "お客様情報登録修正", 4740, 1350, 15},
        {"TMVC100", "お客様情報の取り出し", 4740, 1860, 27},
        {"TMVYM10", "Excel出力メニュー", 4740, 3840, 38},
        {"WBXLM10", "Webで送信", 4740, 4920, 40},
        {"TMVD010", "DM宛先準備", 9060, 1305, 18},
        {"TMVD020", "DM宛先印刷", 9060, 1710, 16},
        {"TMVL010", "メール準備", 9060, 2715, 10},
        {"TMVL020", "メール送信", 9060, 3150, 11},
        {"TMVP010", "顧客内容", 8910, 4710, 13},
        {"TMVP030", "DM分析", 8910, 5190, 8},
        {"TMVP040", "メール分析", 8910, 5595, 7},
        {"TMVE010", "店情報設定", 9120, 6780, 12},
        {"TMVR010", "データのバックアップ", 9150, 7230, 25},
        {"TMVM910", "データ保守", 10230, 8130, 22},
    };
    return list;
}

FRM_TMVM0101::FRM_TMVM0101(QWidget* parent)
    : MenuForm("FRM_TMVM0101", QStringLiteral("(TMVM0101) "), 11865, parent) {
    // paintEvent covers the whole form with its picture: the background is
    // not filled first
    setAttribute(Qt::WA_OpaquePaintEvent);
    build();
    connect(&timer_, &QTimer::timeout, this, &FRM_TMVM0101::showSendStatus);
}

FRM_TMVM0101::~FRM_TMVM0101() = default;

void FRM_TMVM0101::build() {
    shpEn_ = placeUnsizedLabel(this, "shpEn", QStringLiteral("クスシステム"), screenFont(kItemFace, 8.25),
                               600, 120);
    setForeColor(shpEn_, vbColor(0x00C00000));
    shpEn_->hide();
    placeLabel(this, "lblUE", QStringLiteral("お得意様連絡帳"), screenFont(kItemFace, 11.25), 1740, 60);
    QLabel* title = placeLabel(this, "lblSeiTitle", QStringLiteral("タムヴ Ver1"),
                               screenFont(QStringLiteral("ＭＳ 明朝"), 26.25), 510, 270);
    // Without tracking, Qt reports moves over the label only while a button is pressed, and the
    // guide would not appear on hovering.
    title->setMouseTracking(true);
    title->installEventFilter(this);

    addThumbnailStrip(this, 780, 840, this);
    gaide_ = placeUnsizedLabel(this, "lblGaide", QStringLiteral("↑クリックすると背景がかわります"),
                               screenFont(kItemFace, 9), 780, 1200);
    gaide_->hide();

    for (const Heading& h : kHeadings) {
        QLabel* l = placeLabel(this, "lblGroup", QString::fromUtf8(h.text),
                               screenFont(kItemFace, 15.75, true), h.left, h.top);
        setForeColor(l, vbColor(0x00008000));
    }
    auto* note = new QLabel(QStringLiteral("インポート/一括削除はデータ保守ﾒﾆｭｰから実行してください"), this);
    note->setObjectName("lblNote");
    note->setFont(screenFont(kItemFace, 9.75));
    note->setWordWrap(true);
    note->setGeometry(tw(4740), tw(2340), tw(2805), tw(435));

    for (const Item& item : items()) {
        const QString code = QString::fromUtf8(item.code);
        // The object name is cmd plus the code; chooseItem() and the highlighting find the label
        // again by it.
        auto* label = new ItemLabel("cmd" + code, QString::fromUtf8(item.caption), this);
        label->setFont(screenFont(kItemFace, code == "TMVR010" ? 14.25 : 15.75));
        QPalette pal = label->palette();
        pal.setColor(QPalette::Window, kItemBack);
        if (code == "TMVM910")
            pal.setColor(QPalette::WindowText, vbColor(0x00000080));
        label->setPalette(pal);
        label->adjustSize();
        label->move(tw(item.left), tw(item.top));
        setTabPosition(label, item.tab);
        connect(label, &ItemLabel::clicked, this, [this, code] { chooseItem(code); });
        // shpEn_ is handed to the highlighting, so it is sized first in case the mouse comes
        // before the delayed call of prepare().
        connect(label, &ItemLabel::hovered, this, [this, label] {
            sizeHiddenParts();
            hiliteMenuItemAndMaker(*this, label->objectName(), shpEn_);
        });
    }
    ItemLabel* esc = addEscItem(this);
    connect(esc, &ItemLabel::clicked, this, [this] { leave(); });
    connect(esc, &ItemLabel::hovered, this, [this] {
        sizeHiddenParts();
        hiliteMenuItemAndMaker(*this, "cmdESC", shpEn_);
    });
    orderItemsByTabPosition(*this);

    // The status labels are placed when they first show (placeStatusColumn).
    lblJs_ = placeUnsizedLabel(this, "lblJs", QString::fromUtf8(kJsDesignCaption), font(), 7980, 3540);
    setForeColor(lblJs_, vbColor(0x000000C0));
    lblER_ = placeUnsizedLabel(this, "lblER", QString::fromUtf8(kJsDesignCaption),
                               screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 11.25), 9795, 3780);
    setForeColor(lblER_, vbColor(0x000000FF));
    // The design fonts are kept because placeInStatusColumn() may leave a smaller one on the
    // label; each new text starts again from these.
    jsFont_ = lblJs_->font();
    erFont_ = lblER_->font();
    lblJs_->hide();
    lblER_->hide();
}

void FRM_TMVM0101::placeStatusColumn() {
    // Zero means not measured yet. The edge comes from the design caption, so it has to be read
    // before showSendStatus() puts another text into lblER_.
    if (statusRight_ > 0)
        return;
    // Both end where the error line was designed to end, at the window's edge.
    lblER_->adjustSize();
    statusRight_ = lblER_->geometry().right();
    lblJs_->adjustSize();
    placeInStatusColumn(lblJs_, lblJs_->text(), jsFont_, tw(3540));
}

void FRM_TMVM0101::sizeHiddenParts() {
    if (hiddenPartsSized_)
        return;
    hiddenPartsSized_ = true;
    shpEn_->adjustSize();
    gaide_->adjustSize();
    placeStatusColumn();
}

bool FRM_TMVM0101::load() {
    centreForm(*this);
    lock_ = lockOnce(foundation::Sys().paths.LocalDir, kMainMenuCode, kMenuRunningMessage);
    if (!lock_)
        return false;
    setUpWindow();
    return true;
}

void FRM_TMVM0101::prepare(const MenuStateRec& state) {
    item_ = state.item;
    setMenuPicture(state.picture);
    showSendStatus();
    show();
    foundation::processPendingEvents();
    markMenuItem(*this, state.item);
    focusFirstItem(*this, state.item);
    startStatusTimer();
    // After the window is up: the hidden labels' font metrics would only
    // delay it.
    QTimer::singleShot(0, this, &FRM_TMVM0101::sizeHiddenParts);
}

void FRM_TMVM0101::setMenuPicture(int n) {
    picture_ = shownPicture(n);
    background_ = QPixmap(); // made by the next paint, so not before the window first shows
    update();
}

void FRM_TMVM0101::placeInStatusColumn(QLabel* label, const QString& text, const QFont& designFont, int top) {
    const int left = tw(kRightColumnLeft);
    // right() is the last pixel inside the label, hence the 1: a right edge of 790 and a left of
    // 582 give 209 pixels.
    const int width = statusRight_ - left + 1;
    // A couple of pixels to spare for the label's own margins.
    auto tooWide = [&](const QFont& font) { return QFontMetrics(font).horizontalAdvance(text) > width - 4; };
    // Shrinks by 0.75 points at a time with 8 as the floor: a design size of 11.25 goes through
    // 10.5, 9.75, 9 and 8.25 to 8, stopping at the first that fits. A text still too wide at 8
    // points is wrapped.
    QFont font = designFont;
    while (font.pointSizeF() > 8 && tooWide(font))
        font.setPointSizeF(std::max(8.0, font.pointSizeF() - 0.75));
    label->setFont(font);
    label->setText(text);
    label->setWordWrap(tooWide(font));
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // A wrapped label needs the height for this very width; sizeHint() is enough for a single
    // line.
    const int height = label->wordWrap() ? label->heightForWidth(width) : label->sizeHint().height();
    label->setGeometry(left, top, width, height);
}

void FRM_TMVM0101::showSendStatus() {
    const auto& paths = foundation::Sys().paths;
    const SendStatusView view = sendStatus(paths.LocalDir, paths.SendScheduleFile);
    // The column's right edge is needed for any placing, and it may not be known yet: prepare()
    // calls this method before its delayed sizeHiddenParts() has run.
    if (view.jsCaption || view.jsVisible || view.erVisible)
        placeStatusColumn();
    // Without a new caption the label keeps its earlier text and place; only its visibility is
    // set.
    if (view.jsCaption)
        placeInStatusColumn(lblJs_, QString::fromStdString(*view.jsCaption), jsFont_, tw(3540));
    lblJs_->setVisible(view.jsVisible);
    // The error line stands below the status line.
    if (view.erVisible)
        placeInStatusColumn(lblER_, QString::fromStdString(view.erCaption), erFont_,
                            std::max(tw(3780), lblJs_->geometry().bottom() + 1));
    lblER_->setVisible(view.erVisible);
}

// A second call restarts the one timer with the new interval.
void FRM_TMVM0101::startStatusTimer(int intervalMs) {
    timer_.start(intervalMs);
}

void FRM_TMVM0101::chooseItem(const QString& code) {
    // Only level 2 may open the data maintenance; the others get the message, and the menu stays
    // enabled with the remembered item unchanged.
    if (code == "TMVM910" && foundation::Sys().loginId.level != "2") {
        ui::showMessage("保守が可能な者以外は使用できません", ui::Buttons::Ok);
        return;
    }
    QWidget* label = findChild<QWidget*>("cmd" + code);
    // Blocks further clicks while the program is being started; the form is enabled again only if
    // the start comes back.
    setEnabled(false);
    if (label)
        item_ = tabPosition(label);
    const std::string target = code.toStdString();
    foundation::LeaveSteps steps;
    // item_ and picture_ are read when this step runs and not when it is set up, so item_ has to
    // be set before SP_StartFromMenu is called.
    steps.close = [this] {
        timer_.stop();
        MenuStateFile::forMenu(foundation::Sys().paths.LocalDir, kMainMenuCode)
            .writeItemAndPicture(item_, picture_);
        if (lock_)
            lock_->release();
    };
    steps.unloadForms = [this] {
        hide();
        foundation::processPendingEvents();
    };
    foundation::SP_StartFromMenu(kMainMenuCode, target, steps);
    // The program could not be started: the menu stays as it was.
    setEnabled(true);
}

void FRM_TMVM0101::leave() {
    timer_.stop();
    hide();
    foundation::processPendingEvents();
    // Here the item is written as -1 instead of item_, while the picture number is kept.
    MenuStateFile::forMenu(foundation::Sys().paths.LocalDir, kMainMenuCode).write(-1, picture_, nullptr);
    const std::string back = foundation::SP_ReadModori(kMainMenuCode);
    if (lock_)
        lock_->release();
    foundation::SP_RunProgramAndEnd(back);
    // leave() must not return, so the process ends here should the call above come back.
    process::endProcess(0);
}

void FRM_TMVM0101::mouseMoveEvent(QMouseEvent* e) {
    gaide_->hide();
    QWidget::mouseMoveEvent(e);
}

void FRM_TMVM0101::paintEvent(QPaintEvent*) {
    // Builds the tile once per chosen picture; setMenuPicture() empties it to ask for a new one.
    if (background_.isNull())
        background_ = menuPictureTile(picture_, size());
    QPainter p(this);
    p.drawTiledPixmap(rect(), background_);
}

bool FRM_TMVM0101::eventFilter(QObject* watched, QEvent* e) {
    const QString name = watched->objectName();
    if (e->type() == QEvent::MouseButtonRelease) {
        if (name.startsWith("imgN1")) {
            // The thumbnail carries its picture number as a property; a missing one reads as 0 and
            // so becomes picture 2.
            setMenuPicture(watched->property("index").toInt());
            return true;
        }
    } else if (e->type() == QEvent::MouseMove && name == "lblSeiTitle") {
        sizeHiddenParts();
        gaide_->show();
        return true; // the label would pass the move on to the form, which hides the guide
    }
    return MenuForm::eventFilter(watched, e);
}

int runMainMenu(const std::function<void(FRM_TMVM0101&)>& afterShow) {
    startUpInMenuMode();
    const MenuStateRec state = MenuStateFile::forMenu(foundation::Sys().paths.LocalDir, kMainMenuCode).read();

    auto* form = new FRM_TMVM0101;
    if (!form->load()) {
        delete form;
        process::endProcess(0);
    }
    form->prepare(state);
    if (afterShow)
        afterShow(*form);
    return QApplication::exec();
}

} // namespace tmv::menus
