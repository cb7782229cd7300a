/*
 * Builds the status window of the tray sender and runs its tray icon. The constructor only lays
 * out empty value labels and a list; AutoSendProgram writes the times, counts and run lines into
 * them as batches go. The icon is separate from the window: trayIconAdd creates it, trayIconSwap
 * recolours it and trayIconRemove takes it away, all working through `tray_`, which is null while
 * there is no icon. putAway and showStatus are the way out of sight and back.
 */
#include "mail/timed/AutoSendForm.h"

#include "platform/ui/FormStyle.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace tmv::mail {
namespace {

// The two tray pictures: an envelope, grey while starting, blue while running.
QIcon envelope(const QColor& color) {
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(color);
    p.setPen(QPen(Qt::black, 2));
    p.drawRect(3, 7, 26, 18);
    // The two flap lines run from the top corners of the body, (3,7) and (29,7), and meet at
    // (16,18), above its lower edge at y = 25.
    p.drawLine(3, 7, 16, 18);
    p.drawLine(29, 7, 16, 18);
    return QIcon(picture);
}

QLabel* label(QWidget* parent, const char* name, const QString& text = {}) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

} // namespace

FRM_TMVL2001::FRM_TMVL2001(QWidget* parent) : QWidget(parent) {
    setObjectName("FRM_TMVL2001");
    setWindowTitle(QStringLiteral("TMVL2001 自動送信状況(この画面は下部の[トレイへ格納]で見えなくなります）"));
    // CustomizeWindowHint drops the default title bar buttons and only the title is asked for
    // again, so the window is left through Command6 or cmdEnd.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::Tool);
    setFont(ui::screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 10));
    auto* grid = new QGridLayout;
    int row = 0;
    // Adds one grid row and moves `row` on, so the order of the calls is the order on screen. The
    // value label goes out through the reference; the caption is returned for callers that need it
    // later.
    auto pair = [&](const char* captionName, const QString& caption, QLabel*& value, const char* valueName) {
        auto* c = label(this, captionName, caption);
        value = label(this, valueName);
        value->setFrameShape(QFrame::Panel);
        value->setFrameShadow(QFrame::Sunken);
        value->setMinimumWidth(ui::tw(2600));
        grid->addWidget(c, row, 0);
        grid->addWidget(value, row, 1);
        ++row;
        return c;
    };
    pair("Label1_0", QStringLiteral("起動時刻"), lblStsKidouJikoku, "lblStsKidouJikoku");
    // These two captions are kept because SP_BatchTick hides them together with their values
    // during a batch.
    lblD2 = pair("lblD2", QStringLiteral("表示時刻"), lblNow, "lblNow");
    lblD1 = pair("lblD1", QStringLiteral("起動からの経過時間"), lblStsKeika, "lblStsKeika");
    pair("Label3", QStringLiteral("自動送信パラメータ"), lblStsUkeno, "lblStsUkeno");
    pair("Label5", QStringLiteral("送信件数"), lblStsSndSu, "lblStsSndSu");
    pair("Label4", QStringLiteral("エラー件数"), lblStsErSSu, "lblStsErSSu");
    pair("Label6", QStringLiteral("残件数"), lblStsZanSu, "lblStsZanSu");
    for (QLabel* number : {lblStsSndSu, lblStsErSSu, lblStsZanSu})
        number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblNowE = label(this, "lblNowE");
    lblImaJky = label(this, "lblImaJky", QStringLiteral("準備中"));
    lblImaJky->setFont(ui::screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 12, true));
    lbl5fun = label(this, "lbl5fun", QStringLiteral("１単位の送信に最大５分程度かかる場合があります。"));
    // Shown by SP_BatchTick only while a batch is being sent.
    lbl5fun->hide();
    List2 = new QListWidget(this);
    List2->setObjectName("List2");
    List2->setFont(ui::screenFont(QStringLiteral("ＭＳ ゴシック"), 9));
    List2->setMinimumSize(ui::tw(8400), ui::tw(2400));
    List2->setUniformItemSizes(true); // one line per customer tried, thousands in a run
    Command6 = new QPushButton(QStringLiteral("トレイへ格納"), this);
    Command6->setObjectName("Command6");
    cmdEnd = new QPushButton(QStringLiteral("処理の終了"), this);
    cmdEnd->setObjectName("cmdEnd");

    auto* top = new QHBoxLayout;
    top->addWidget(lblNowE);
    top->addStretch();
    top->addWidget(lblImaJky);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Command6);
    buttons->addStretch();
    buttons->addWidget(cmdEnd);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(grid);
    all->addWidget(lbl5fun);
    all->addWidget(List2);
    all->addLayout(buttons);
    // cmdEnd is not connected here: AutoSendProgram ties it to the end of the run.
    connect(Command6, &QPushButton::clicked, this, &FRM_TMVL2001::putAway);
}

FRM_TMVL2001::~FRM_TMVL2001() {
    trayIconRemove();
}

bool FRM_TMVL2001::hasTray() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void FRM_TMVL2001::trayIconAdd() {
    // A second call changes nothing, and without a tray `tray_` stays null, which the other
    // methods check.
    if (!hasTray() || tray_)
        return;
    tray_ = new QSystemTrayIcon(envelope(Qt::lightGray), this);
    tray_->setObjectName("JyoIcon");
    tray_->setToolTip(QStringLiteral("QX メール収集"));
    menu_ = new QMenu(this);
    menu_->setObjectName("mnuMain");
    QAction* show = menu_->addAction(QStringLiteral("状況表示"));
    show->setObjectName("mnuM1");
    connect(show, &QAction::triggered, this, &FRM_TMVL2001::showStatus);
    tray_->setContextMenu(menu_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain click opens the window; the context menu comes up by itself.
        if (reason == QSystemTrayIcon::Trigger)
            showStatus();
    });
    tray_->show();
}

void FRM_TMVL2001::trayIconSwap() {
    if (tray_)
        tray_->setIcon(envelope(QColor(0x30, 0x60, 0xC0)));
}

void FRM_TMVL2001::trayIconRemove() {
    if (!tray_)
        return;
    tray_->hide();
    delete tray_;
    // Cleared so that the destructor can call this again after releaseRun has.
    tray_ = nullptr;
}

void FRM_TMVL2001::putAway() {
    // Hidden only while the icon is visible, since the icon is the user's way back; otherwise
    // minimised.
    if (tray_ && tray_->isVisible())
        hide();
    else
        showMinimized();
}

void FRM_TMVL2001::showStatus() {
    // Undoes hiding and minimising alike.
    showNormal();
    raise();
    activateWindow();
}

} // namespace tmv::mail
