/*
 * Builds the small wait and progress windows and keeps one shared instance of each behind a
 * guarded pointer. Every constructor sets up the common frame, adds labels at positions given in
 * twips, and places the window on the screen last. In the progress window a changed count text
 * drives the animation, which decides the picture's name, position and width. DbBusyWait hooks
 * into the database layer's busy notification and borrows the OMATI_LONG window while a statement
 * waits. All of this touches widgets, so it belongs on the GUI thread.
 */
#include "foundation/Wait.h"

#include "platform/ui/FormStyle.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>

#include <cmath>

namespace tmv::foundation {
namespace {

int px(double twips) {
    return static_cast<int>(std::lround(twips / 15.0));
}

// The rectangle is in twips and is converted here, so callers must not convert it first. The
// parent owns the label and deletes it with itself.
QLabel* waitLabel(QWidget* parent, const char* name, const QString& text, Qt::Alignment align, QRect twips) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromUtf8(name));
    l->setAlignment(align | Qt::AlignVCenter);
    l->setGeometry(px(twips.x()), px(twips.y()), px(twips.width()), px(twips.height()));
    return l;
}

// The small pictures of the progress window, drawn rather than stored.
QPixmap picture(const std::string& name) {
    const int w = px(KeikaAnimation::kPictureWidth), h = px(KeikaAnimation::kPictureHeight);
    QPixmap pixmap(w, h);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    // The step is the digit in the last place but one of the name, so a name ending in "3)" gives
    // 3. A name of three characters or fewer, or one with no digit there, gives 0.
    const int step = name.size() > 3 && name[name.size() - 2] >= '0' && name[name.size() - 2] <= '9'
                         ? name[name.size() - 2] - '0'
                         : 0;
    if (name.rfind("USAGI", 0) == 0 || name == "kore") { // a rabbit, ears at three angles
        p.setBrush(Qt::white);
        p.save();
        p.translate(w / 2.0, h / 2.0);
        for (int side : {-1, 1}) {
            p.save();
            // Each ear is turned about the picture's centre, mirrored by side: step 0 leans it 10
            // degrees, step 1 22 and step 2 34.
            p.rotate(side * (10 + 12 * step));
            p.drawEllipse(QRectF(-3 + side * 4, -14, 5, 12));
            p.restore();
        }
        p.restore();
        p.drawEllipse(QRectF(w / 2.0 - 8, h / 2.0 - 2, 16, 14));
        p.setBrush(QColor(255, 120, 150));
        p.drawEllipse(QRectF(w / 2.0 - 4, h / 2.0 + 3, 2, 2));
        p.drawEllipse(QRectF(w / 2.0 + 2, h / 2.0 + 3, 2, 2));
    } else if (name == "PENGIN") {
        p.setBrush(Qt::black);
        p.drawEllipse(QRectF(5, 3, w - 10, h - 5));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(9, 9, w - 18, h - 13));
        p.setBrush(QColor(255, 170, 0));
        p.drawEllipse(QRectF(w / 2.0 - 2, 6, 4, 3));
    } else if (name.rfind("MOMOTAROU", 0) == 0) { // a peach
        p.setBrush(QColor(255, 170, 180));
        p.drawEllipse(QRectF(3, 6, w - 6, h - 8));
        p.setBrush(QColor(60, 160, 60));
        p.drawEllipse(QRectF(w / 2.0 - 7, 1, 8, 5));
    } else if (name.rfind("picTE", 0) == 0) { // a hand showing as many fingers as its number
        p.setBrush(QColor(255, 220, 180));
        p.drawRoundedRect(QRectF(6, h / 2.0, w - 12, h / 2.0 - 2), 4, 4);
        // Each finger takes a fifth of the palm's width less a one-pixel gap; the limit of 5 keeps
        // a larger step from drawing past the palm.
        for (int f = 0; f < std::min(step, 5); ++f)
            p.drawRoundedRect(QRectF(6 + f * (w - 12) / 5.0, 3, (w - 12) / 5.0 - 1, h / 2.0), 2, 2);
    } else { // imgKUMA: a bear's face
        p.setBrush(QColor(150, 90, 40));
        p.drawEllipse(QRectF(1, 2, 9, 9));
        p.drawEllipse(QRectF(w - 10, 2, 9, 9));
        p.drawEllipse(QRectF(3, 5, w - 6, h - 7));
        p.setBrush(QColor(230, 200, 160));
        p.drawEllipse(QRectF(w / 2.0 - 5, h / 2.0 + 2, 10, 7));
    }
    return pixmap;
}

// The guarded pointer turns null by itself when its window is destroyed, so the next call builds a
// fresh one instead of returning a dangling reference. A reference obtained earlier does not
// survive unload().
template <typename T> T& loadedWindow(QPointer<T>& window) {
    if (!window)
        window = new T();
    return *window;
}

// Deleting a null pointer does nothing, so unloading a window that was never loaded is allowed.
template <typename T> void unloadWindow(QPointer<T>& window) {
    delete window.data();
}

QPointer<ItiJyunB> gItiJyunB;
QPointer<Tyu_OMatI> gTyuOMatI;
QPointer<OMATI_LONG> gOmatiLong;
QPointer<KEIKADS2> gKeikads2;

} // namespace

// ---- the common frame ----------------------------------------------------------

WaitWindow::WaitWindow(const QString& caption, int widthTwips, int heightTwips, bool inTaskBar,
                       QWidget* parent)
    : QWidget(parent, (inTaskBar ? Qt::Dialog : Qt::Tool) | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    // The size must be fixed here, before a derived constructor calls placeOnScreen, which reads
    // width() and height(). With Qt::Tool instead of Qt::Dialog the window gets no task bar entry.
    setWindowTitle(caption);
    setFont(ui::screenFont(QStringLiteral("ＭＳ 明朝"), 12));
    setFixedSize(px(widthTwips), px(heightTwips));
}

void WaitWindow::placeOnScreen(double topFactor) {
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect area = s->geometry();
    WindowPlace place = centredPlace(area.width(), area.height(), width(), height(), topFactor);
    // The place is computed from sizes alone, so the screen's own origin is added; without it a
    // window on a second screen would land on the first.
    move(area.x() + static_cast<int>(place.left), area.y() + static_cast<int>(place.top));
}

void WaitWindow::closeEvent(QCloseEvent* event) {
    // A spontaneous event comes from the window system, that is, from the user; a close() called
    // by the program is not spontaneous and goes through.
    if (event->spontaneous())
        event->ignore(); // only the program closes it
    else
        QWidget::closeEvent(event);
}

// ---- ItiJyunB ---------------------------------------------------------------------

ItiJyunB::ItiJyunB(QWidget* parent) : WaitWindow(QString::fromUtf8("一覧準備中"), 3480, 465, false, parent) {
    setObjectName("ItiJyunB");
    ui::fillBackColor(this, ui::vbColor(0xC0FFC0));
    label1_ = waitLabel(this, "Label1", QString::fromUtf8("しばらくお待ち下さい"), Qt::AlignHCenter,
                        {0, 0, 3480, 465});
    QFont bold = font();
    bold.setBold(true);
    label1_->setFont(bold);
    placeOnScreen();
}

ItiJyunB& ItiJyunB::instance() {
    return loadedWindow(gItiJyunB);
}
void ItiJyunB::unload() {
    unloadWindow(gItiJyunB);
}

// ---- Tyu_OMatI ---------------------------------------------------------------------

Tyu_OMatI::Tyu_OMatI(QWidget* parent) : WaitWindow(QString::fromUtf8("抽出中"), 3210, 1020, false, parent) {
    setObjectName("Tyu_OMatI");
    ui::fillBackColor(this, ui::vbColor(0xFFFFC0));
    QFont bold = font();
    bold.setBold(true);
    msg_ =
        waitLabel(this, "msg", QString::fromUtf8("現在処理中です。"), Qt::AlignHCenter, {0, 90, 3210, 420});
    msg_->setFont(bold);
    lblKen_ = waitLabel(this, "lblKen", QString::fromUtf8("件数"), Qt::AlignRight, {90, 540, 2940, 420});
    lblKen_->setFont(bold);
    placeOnScreen();
}

Tyu_OMatI& Tyu_OMatI::instance() {
    return loadedWindow(gTyuOMatI);
}
void Tyu_OMatI::unload() {
    unloadWindow(gTyuOMatI);
}

// ---- OMATI_LONG --------------------------------------------------------------------

OMATI_LONG::OMATI_LONG(QWidget* parent) : WaitWindow(QString::fromUtf8("準備中"), 6285, 1065, true, parent) {
    setObjectName("OMATI_LONG");
    ui::fillBackColor(this, ui::vbColor(0x808000));
    const QFont labels = ui::screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 12);
    lblMsg1_ = waitLabel(this, "lblMsg1", QString::fromUtf8("しばらくお待ち下さい"), Qt::AlignHCenter,
                         {0, 60, 6285, 360});
    lblMsg2_ = waitLabel(this, "lblMsg2", QString(), Qt::AlignLeft, {120, 540, 3000, 360});
    lblMsg3_ = waitLabel(this, "lblMsg3", QString(), Qt::AlignRight, {3165, 540, 3000, 360});
    ui::setForeColor(lblMsg1_, ui::vbColor(0xC0FFFF));
    ui::setForeColor(lblMsg2_, ui::vbColor(0xE0E0E0));
    ui::setForeColor(lblMsg3_, Qt::white);
    for (QLabel* l : {lblMsg1_, lblMsg2_, lblMsg3_}) {
        l->setFont(labels);
        l->setAttribute(Qt::WA_TranslucentBackground);
    }
    // The factor raises the window: a centred top of 500 pixels becomes 350.
    placeOnScreen(0.7);
}

OMATI_LONG& OMATI_LONG::instance() {
    return loadedWindow(gOmatiLong);
}
void OMATI_LONG::unload() {
    unloadWindow(gOmatiLong);
}

// ---- KEIKADS2 --------------------------------------------------------------------------

KEIKADS2::KEIKADS2(QWidget* parent)
    : KEIKADS2(KeikaAnimation::kindForDraw(static_cast<int>(QRandomGenerator::global()->bounded(10))),
               parent) {}

KEIKADS2::KEIKADS2(KeikaAnimation::Kind kind, QWidget* parent)
    : WaitWindow(QString::fromUtf8("経過表示"), 6105, 1050, true, parent), animation_(kind) {
    setObjectName("KEIKADS2");
    lblKey_ = waitLabel(this, "lblKey", QString(), Qt::AlignHCenter, {450, 30, 5200, 300});
    lblKey_->setFont(ui::screenFont(QStringLiteral("ＭＳ 明朝"), 11.25));
    lblKensu_ = waitLabel(this, "lblKensu", QString(), Qt::AlignHCenter, {450, 345, 5200, 300});
    proBAR_ = new QProgressBar(this);
    proBAR_->setObjectName("proBAR");
    proBAR_->setRange(0, 100);
    proBAR_->setValue(0);
    proBAR_->setTextVisible(false);
    proBAR_->setGeometry(px(60), px(690), px(KeikaAnimation::kBarWidth), px(270));
    kore_ = new QLabel(this);
    kore_->setObjectName("kore");
    // The pixmap has one fixed size while the label's width follows the animation, so for this
    // kind the picture is stretched to the label.
    kore_->setScaledContents(animation_.kind() == KeikaAnimation::Kind::Bear);
    // Needs lblKensu_, proBAR_ and kore_ in place only as far as it uses them; shownPicture_ is
    // still empty here, so the first named picture gets drawn.
    showPicture();
    placeOnScreen();
}

KEIKADS2& KEIKADS2::instance() {
    return loadedWindow(gKeikads2);
}
void KEIKADS2::unload() {
    unloadWindow(gKeikads2);
}

// The button is made on the first request only, so its click is connected once; later calls just
// show or hide it. Hiding and offering it again neither clears a request already made nor enables
// a pressed button.
void KEIKADS2::setCancellable(bool on) {
    if (on && !cmdCancel_) {
        cmdCancel_ = new QPushButton(QString::fromUtf8("中止"), this);
        cmdCancel_->setObjectName("cmdCancel");
        cmdCancel_->setGeometry(px(4600), px(1080), px(1300), px(400));
        connect(cmdCancel_, &QPushButton::clicked, this, [this] {
            cancelRequested_ = true;
            cmdCancel_->setEnabled(false);
        });
    }
    if (cmdCancel_)
        cmdCancel_->setVisible(on);
    // The button spans pixels 72 to 99, below the normal height of 70, so the window grows to 104
    // while it is offered.
    setFixedHeight(px(on ? 1560 : 1050));
}

void KEIKADS2::keyPressEvent(QKeyEvent* event) {
    // Escape acts only while the button could be pressed, and goes through click() so that key and
    // mouse share one path. Otherwise the key gets the default handling.
    if (event->key() == Qt::Key_Escape && cmdCancel_ && cmdCancel_->isVisible() && cmdCancel_->isEnabled()) {
        cmdCancel_->click();
        return;
    }
    WaitWindow::keyPressEvent(event);
}

void KEIKADS2::setKensu(const QString& text) {
    // The same text again leaves the animation where it is, so repeated calls for one row do not
    // speed it up.
    if (text == lblKensu_->text())
        return;
    lblKensu_->setText(text);
    // The bar's value is read at this moment, so a loop sets the bar first and the count text
    // after it; in the other order the animation runs one step behind.
    animation_.countChanged(proBAR_->value());
    showPicture();
}

void KEIKADS2::showPicture() {
    // Pictures are drawn anew on each change of name, so an unchanged name skips the drawing and
    // only the position is checked.
    if (animation_.picture() != shownPicture_) {
        kore_->setPixmap(picture(animation_.picture()));
        shownPicture_ = animation_.picture();
    }
    const QRect place(px(animation_.left()), 0, px(animation_.width()), px(KeikaAnimation::kPictureHeight));
    if (kore_->geometry() != place) {
        kore_->setGeometry(place);
        kore_->raise();
    }
    // repaint() draws at once, without waiting for the event loop, which a busy loop may not be
    // running.
    if (isVisible())
        kore_->repaint();
}

// ---- DbBusyWait ----------------------------------------------------------------------

DbBusyWait::DbBusyWait() : previous_(db::setBusyObserver({&DbBusyWait::observe, this})) {}

DbBusyWait::~DbBusyWait() {
    db::setBusyObserver(previous_);
    // The window may have been unloaded in the meantime, so the guarded pointer is tested rather
    // than instance() called, which would load it again. The second label is cleared because
    // hiding keeps the texts for the next user of the window.
    if (shown_ && gOmatiLong) {
        gOmatiLong->lblMsg2()->clear();
        gOmatiLong->hide();
    }
    if (shown_ && active_)
        active_->activateWindow();
}

void DbBusyWait::observe(void* self, int waitedMs) {
    auto* wait = static_cast<DbBusyWait*>(self);
    // A wait of 199 ms shows nothing and one of 200 ms does, so short locks cause no flicker.
    if (waitedMs < kShowAfterMs)
        return;
    if (!wait->shown_) {
        // Taken before show(), which may itself change the active window. It is a guarded pointer,
        // so a window destroyed during the wait is simply not activated at the end.
        wait->active_ = QApplication::activeWindow();
        OMATI_LONG& window = OMATI_LONG::instance();
        window.lblMsg1()->setText(QString::fromUtf8("しばらくお待ち下さい"));
        window.lblMsg2()->setText(QString::fromUtf8("データベース使用中"));
        window.show();
        window.raise();
        wait->shown_ = true;
    }
    // Keys and clicks stay queued until later, so the user cannot start another action in the
    // middle of the waiting statement.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace tmv::foundation
