/*
 * Builds and runs the print preview window in a full and a small layout, which share one
 * constructor, one set of named controls and one paper image. The engine sizes and draws paper_,
 * PaperView copies it to the screen, and waitForAnswer() holds its caller in a nested event loop
 * until answered() or the closing of the window ends it. Clicks and keys run short action methods
 * that call back into the engine from inside that loop and pass job parameters through the shared
 * printState(). The text of the zoom label is itself state: zoomStep() counts on from it.
 */
#include "print/framework/PreviewWindows.h"

#include "print/framework/Geometry.h"
#include "print/framework/KeisEngine.h"

#include "foundation/Focus.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRubberBand>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace tmv::print {

// The paper: shows the image, reports the mouse to the window.
class PaperView : public QWidget {
public:
    // The form is a plain back pointer, not owned; the view sits inside the form's widget tree and
    // reads its paper_ as a friend.
    explicit PaperView(PreviewForm* form) : QWidget(form), form_(form) {
        setObjectName("YOUSI");
        // Moves must arrive with no button held, or the position readout in paperMouse() would
        // stand still until a press.
        setMouseTracking(true);
        setAutoFillBackground(false);
    }
    void updateSize() {
        // Before the first resizePaper() the image is null and measures 0 × 0; the view then keeps
        // a size of 1 × 1.
        setFixedSize(form_->paper_.size().expandedTo(QSize(1, 1)));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Drawn unscaled, since the zoom is already in the image's pixel size. One widget pixel is
        // therefore one paper pixel, which paperMouse() relies on.
        p.drawImage(0, 0, form_->paper_);
    }
    void mousePressEvent(QMouseEvent* e) override { form_->paperMouse(e, true); }
    void mouseMoveEvent(QMouseEvent* e) override { form_->paperMouse(e, false); }
    // Qt delivers the first click of a double click as an ordinary press, so paperMouse() has
    // already seen that one when this runs.
    void mouseDoubleClickEvent(QMouseEvent*) override { form_->restoreFromFullScreen(); }

private:
    PreviewForm* form_;
};

namespace {

// The object name is the key button() searches by. Callers such as applyButtons() use the result
// without a null check, so a name changed here must change there too.
QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus); // keys go to the window
    return b;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

} // namespace

// Both layouts create the full set of controls; `small` decides only where they are placed, the
// captions, the font and the window size. Signals are connected after the controls have their
// initial states, so setting those calls no handler.
PreviewForm::PreviewForm(bool small, QWidget* parent) : QWidget(parent), small_(small) {
    setObjectName(small ? "FRM_P3keishg" : "FRM_P3keis1");
    // With CustomizeWindowHint the title bar carries only what is asked for, here the title, and
    // the window is meant to be answered through its own buttons.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(small ? QStringLiteral("印刷プレビュー") : QStringLiteral("印刷プレビュー"));
    setFont(ui::screenFont(QStringLiteral("ＭＳ 明朝"), small ? 9 : 11.25));
    captionAtLoad_ = windowTitle();

    MOTHER = new QScrollArea(this);
    MOTHER->setObjectName("MOTHER");
    MOTHER->setBackgroundRole(QPalette::Dark);
    MOTHER->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    MOTHER->setFocusPolicy(Qt::NoFocus);
    ui::fillBackColor(MOTHER->viewport(), QColor(128, 128, 128));
    YOUSI = new PaperView(this);
    MOTHER->setWidget(YOUSI);
    MOTHER->verticalScrollBar()->setObjectName("VSC");
    MOTHER->horizontalScrollBar()->setObjectName("HSC");
    // Integer division: 100 / 15 gives a step of 6 pixels, which the arrow keys in keyPressEvent()
    // use as well.
    MOTHER->verticalScrollBar()->setSingleStep(100 / 15);
    MOTHER->horizontalScrollBar()->setSingleStep(100 / 15);
    // A child of the paper, so its geometry is in paper pixels and it scrolls along with the page.
    // It is a widget of its own and never becomes part of paper_.
    KAKOI = new QRubberBand(QRubberBand::Rectangle, YOUSI);
    KAKOI->setObjectName("KAKOI");
    KAKOI->hide();

    // The side panel (hidden on the small preview, which keeps its controls).
    SIREI = new QFrame(this);
    SIREI->setObjectName("SIREI");
    auto* side = new QVBoxLayout(SIREI);
    side->setContentsMargins(4, 4, 4, 4);
    side->setSpacing(3);
    auto* zoomRow = new QGridLayout;
    auto* out = makeButton(SIREI, "cmdZoom48", QStringLiteral("縮小"));
    auto* in = makeButton(SIREI, "cmdZoom125", QStringLiteral("拡大"));
    zoomRow->addWidget(out, 0, 0);
    zoomRow->addWidget(in, 0, 1);
    lblZoom = makeLabel(SIREI, "lblZoom", QStringLiteral("100"));
    lblZoom->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    zoomRow->addWidget(lblZoom, 1, 0);
    zoomRow->addWidget(makeLabel(SIREI, "Label2", QStringLiteral("％")), 1, 1);
    side->addLayout(zoomRow);
    auto* z100 = makeButton(SIREI, "cmdZoom100", QStringLiteral("１００％"));
    auto* zWidth = makeButton(SIREI, "cmdZoom75", QStringLiteral("用紙幅"));
    auto* zAll = makeButton(SIREI, "cmdZoomAll", QStringLiteral("用紙全面"));
    side->addWidget(z100);
    side->addWidget(zWidth);
    side->addWidget(zAll);
    side->addSpacing(6);

    // These four buttons and IMAPAGE start as children of the window because their place depends
    // on the layout: the branches below put them into the side panel or into the bottom bar, and
    // the layout reparents them.
    auto* print =
        makeButton(this, "cmdPrint", small ? QStringLiteral("このデータを印刷") : QStringLiteral("印  刷"));
    auto* brk = makeButton(this, "cmdBreak", small ? QStringLiteral("閉じる") : QStringLiteral("中　断"));
    auto* prev = makeButton(this, "cmdMAEPAGE", QStringLiteral("前  頁"));
    auto* nextB = makeButton(this, "cmdNEXTPAGE", QStringLiteral("次  頁"));
    IMAPAGE = makeLabel(this, "IMAPAGE", QString());
    IMAPAGE->setAlignment(Qt::AlignCenter);

    auto* positions = new QFrame(SIREI);
    positions->setObjectName("Picture2");
    auto* posGrid = new QGridLayout(positions);
    posGrid->setContentsMargins(0, 0, 0, 0);
    posGrid->addWidget(makeLabel(positions, "Label1_1", QStringLiteral("表示位置")), 0, 0, 1, 2);
    static const char* const iti[] = {"cmdIti1", "cmdIti2", "cmdIti3", "cmdIti4", "cmdIti5", "cmdIti6"};
    static const char* const itiText[] = {"１", "２", "３", "４", "５", "６"};
    for (int i = 0; i < 6; ++i) {
        auto* b = makeButton(positions, iti[i], QString::fromUtf8(itiText[i]));
        // Fills column by column: 1 to 3 go down the left, 4 to 6 down the right. For i = 4 the
        // button stands in row 2, column 1 and calls jumpTo(5), a third of the way down and half
        // way across.
        posGrid->addWidget(b, 1 + i % 3, i / 3);
        connect(b, &QPushButton::clicked, this, [this, i] { jumpTo(i + 1); });
    }
    auto* help = makeLabel(
        SIREI, "Label3",
        QStringLiteral(
            "次頁ボタンををクリックすると、次頁を表示します。なお、次頁がない場合は前の画面に戻ります"));
    help->setWordWrap(true);
    auto* prnSen2 = makeButton(SIREI, "cmdPrnSen2", QStringLiteral("プリンタ選択"));
    prnSen2->hide();
    chkSYOUSAI = new QCheckBox(QStringLiteral("詳細表示"), SIREI);
    chkSYOUSAI->setObjectName("chkSYOUSAI");
    chkSYOUSAI->setChecked(true);
    chkSYOUSAI->hide();

    // The debug panel.
    picDEBUG = new QFrame(SIREI);
    picDEBUG->setObjectName("picDEBUG");
    picDEBUG->setFrameShape(QFrame::Box);
    auto* dbg = new QGridLayout(picDEBUG);
    dbg->setContentsMargins(2, 2, 2, 2);
    dbg->setSpacing(2);
    auto* clipB = makeButton(picDEBUG, "cmdClip", QStringLiteral("Clipする"));
    auto* gridB = makeButton(picDEBUG, "cmdGRID", QStringLiteral("グリッド"));
    chkTATE = new QCheckBox(QStringLiteral("縦線"), picDEBUG);
    chkTATE->setObjectName("chkTATE");
    chkTATE->setChecked(true);
    chkYOKO = new QCheckBox(QStringLiteral("横線"), picDEBUG);
    chkYOKO->setObjectName("chkYOKO");
    chkYOKO->setChecked(true);
    cboKANKAKU = new QComboBox(picDEBUG);
    cboKANKAKU->setObjectName("cboKANKAKU");
    cboKANKAKU->setEditable(true);
    cboKANKAKU->setFocusPolicy(Qt::ClickFocus);
    chkMT = new QCheckBox(QStringLiteral("縦目盛"), picDEBUG);
    chkMT->setObjectName("chkMT");
    chkMT->setChecked(true);
    chkMY = new QCheckBox(QStringLiteral("横目盛"), picDEBUG);
    chkMY->setObjectName("chkMY");
    chkMY->setChecked(true);
    lblX = makeLabel(picDEBUG, "lblX", QStringLiteral("0.00"));
    lblY = makeLabel(picDEBUG, "lblY", QStringLiteral("0.00"));
    auto* mgn = makeButton(picDEBUG, "cmdMGNDSP", QStringLiteral("マージン"));
    auto* full = makeButton(picDEBUG, "cmdFull", QStringLiteral("全画面"));
    auto* prnSen = makeButton(picDEBUG, "cmdPrnSen", QStringLiteral("プリンタ選択"));
    auto* dbgB = makeButton(picDEBUG, "cmdDBG", QStringLiteral("表パラ表示"));
    dbg->addWidget(clipB, 0, 0, 1, 2);
    dbg->addWidget(gridB, 1, 0, 1, 2);
    dbg->addWidget(chkTATE, 2, 0);
    dbg->addWidget(chkYOKO, 2, 1);
    dbg->addWidget(makeLabel(picDEBUG, "Label1_0", QStringLiteral("間隔(mm)")), 3, 0);
    dbg->addWidget(cboKANKAKU, 3, 1);
    dbg->addWidget(chkMT, 4, 0);
    dbg->addWidget(chkMY, 4, 1);
    dbg->addWidget(lblX, 5, 0);
    dbg->addWidget(lblY, 5, 1);
    dbg->addWidget(mgn, 6, 0, 1, 2);
    dbg->addWidget(full, 7, 0, 1, 2);
    dbg->addWidget(prnSen, 8, 0, 1, 2);
    dbg->addWidget(dbgB, 9, 0, 1, 2);

    if (!small) {
        side->addWidget(print);
        side->addWidget(brk);
        side->addWidget(prev);
        side->addWidget(nextB);
        side->addWidget(positions);
        side->addWidget(IMAPAGE);
        side->addWidget(help);
        side->addWidget(prnSen2);
        side->addWidget(chkSYOUSAI);
        side->addWidget(picDEBUG);
        side->addStretch(1);
        auto* root = new QHBoxLayout(this);
        root->setContentsMargins(4, 4, 4, 4);
        root->addWidget(MOTHER, 1);
        root->addWidget(SIREI);
        SIREI->setFixedWidth(150);
        resize(ui::tw(15480), ui::tw(13395));
    } else {
        side->addWidget(positions);
        side->addWidget(help);
        side->addWidget(prnSen2);
        side->addWidget(chkSYOUSAI);
        side->addWidget(picDEBUG);
        // Hiding the panel as a whole keeps its children off the screen even when applyButtons()
        // sets picDEBUG visible, while they can still be found by name.
        SIREI->hide();
        auto* bar = new QFrame(this);
        bar->setObjectName("Picture1");
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(2, 2, 2, 2);
        row->addWidget(print);
        row->addWidget(IMAPAGE, 1);
        row->addWidget(prev);
        row->addWidget(nextB);
        row->addWidget(brk);
        auto* root = new QVBoxLayout(this);
        root->setContentsMargins(2, 2, 2, 2);
        root->addWidget(MOTHER, 1);
        root->addWidget(bar);
        // The bars are only out of sight: their ranges and values still work, so the arrow keys
        // scroll the small window too.
        MOTHER->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        MOTHER->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        MOTHER->setWidgetResizable(false);
        resize(ui::tw(6210), ui::tw(9330));
    }

    connect(out, &QPushButton::clicked, this, [this] { zoomStep(-5); });
    connect(in, &QPushButton::clicked, this, [this] { zoomStep(5); });
    // The only zoom button that keeps the scroll position; the steps and the two fitting zooms go
    // back to the top left.
    connect(z100, &QPushButton::clicked, this, [this] { zoomTo(100, false); });
    connect(zWidth, &QPushButton::clicked, this, [this] { zoomTo(engine().zoomFitWidth(), true); });
    connect(zAll, &QPushButton::clicked, this, [this] { zoomTo(engine().zoomFitPage(), true); });
    connect(print, &QPushButton::clicked, this, [this] { printShown(); });
    connect(brk, &QPushButton::clicked, this, [this] { breakJob(); });
    connect(nextB, &QPushButton::clicked, this, [this] { next(); });
    connect(prev, &QPushButton::clicked, this, [this] { previous(); });
    connect(prnSen2, &QPushButton::clicked, this, [] { engine().choosePrinter(); });
    connect(prnSen, &QPushButton::clicked, this, [] { engine().choosePrinter(); });
    connect(chkSYOUSAI, &QCheckBox::toggled, this, [](bool on) {
        engine().setDetail(on);
        engine().redisplay();
    });
    connect(clipB, &QPushButton::clicked, this, [this] { clip(); });
    connect(gridB, &QPushButton::clicked, this, [this] { grid(); });
    connect(mgn, &QPushButton::clicked, this, [this] { margin(); });
    connect(full, &QPushButton::clicked, this, [this] { fullScreen(); });
    connect(dbgB, &QPushButton::clicked, this, [] { engine().requestDump(); });

    // Centred on the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    foundation::SP_PlaceFormWideScreen(this);
    // Has to follow the creation of the controls, as it looks the buttons up by name and uses
    // picDEBUG.
    applyButtons(printState().env);
}

// Searches the whole widget tree, so it does not matter which panel holds the button. Gives null
// for an unknown name.
QPushButton* PreviewForm::button(const char* name) const {
    return findChild<QPushButton*>(QString::fromLatin1(name));
}

QLabel* PreviewForm::label(const char* name) const {
    return findChild<QLabel*>(QString::fromLatin1(name));
}

// Converts at 56.7 twips per millimetre and 15 twips per pixel (96 dots per inch). A4 at 100%: 210
// × 56.7 / 15 = 793.8, so 794 pixels wide, and 297 mm gives 1123; at 50% the width is 397. The old
// image and whatever was drawn on it are dropped.
void PreviewForm::resizePaper(int widthMm, int lengthMm, double zoom) {
    paperZoom_ = zoom;
    // At least one pixel each way: an image with a zero side would be null and could not be
    // painted on.
    const int w = std::max(1, static_cast<int>(std::lround(widthMm * 56.7 * zoom / 100.0 / 15.0)));
    const int h = std::max(1, static_cast<int>(std::lround(lengthMm * 56.7 * zoom / 100.0 / 15.0)));
    paper_ = QImage(w, h, QImage::Format_RGB32);
    // A new QImage has undefined contents. White is also the neutral ground for strokes that are
    // ANDed in, as black would swallow them.
    paper_.fill(Qt::white);
    YOUSI->updateSize();
}

void PreviewForm::clearPaper() {
    paper_.fill(Qt::white);
    YOUSI->update();
}

// Sets the size again as well as repainting, because paper() hands out a writable reference and
// the image may have been exchanged for one of another size.
void PreviewForm::paperChanged() {
    YOUSI->updateSize();
}

void PreviewForm::setPageLabel(int page) {
    IMAPAGE->setText(QString::number(page) + QStringLiteral("頁"));
}

void PreviewForm::setPrevEnabled(bool on) {
    button("cmdMAEPAGE")->setEnabled(on);
}

// A plain setChecked() would fire the toggled handler, which sets the engine's detail flag and
// redisplays the page. The signals are held back for the change, and the earlier blocking state is
// put back rather than simply cleared.
void PreviewForm::setDetailChecked(bool on) {
    const bool blocked = chkSYOUSAI->blockSignals(true);
    chkSYOUSAI->setChecked(on);
    chkSYOUSAI->blockSignals(blocked);
}

// Clears first, so a repeated call does not list the numbers twice. The box is editable, and
// grid() reads its text, not the selected item.
void PreviewForm::fillIntervals() {
    cboKANKAKU->clear();
    for (int i = 1; i <= 30; ++i)
        cboKANKAKU->addItem(QString::number(i));
    cboKANKAKU->setEditText(QStringLiteral("5"));
}

// Starts from everything visible and the default caption, then takes away what `env` hides, so
// nothing set for an earlier page lingers. Only the value 1 hides a control.
void PreviewForm::applyButtons(const P3PageEnv& env) {
    auto* print = button("cmdPrint");
    auto* prev = button("cmdMAEPAGE");
    auto* next = button("cmdNEXTPAGE");
    auto* brk = button("cmdBreak");
    print->setVisible(true);
    prev->setVisible(true);
    next->setVisible(true);
    brk->setVisible(true);
    picDEBUG->setVisible(true);
    next->setText(QStringLiteral("中 断"));
    if (env.intHidePrint == 1)
        print->setVisible(false);
    if (env.intHidePrev == 1)
        prev->setVisible(false);
    if (env.intHideNext == 1)
        next->setVisible(false);
    // A caption of blanks counts as none and leaves the default text standing.
    QString caption = QString::fromStdString(env.strNextCaption).trimmed();
    if (!caption.isEmpty())
        next->setText(caption);
    if (env.intHideBreak == 1)
        brk->setVisible(false);
    if (env.intHideDebug == 1)
        picDEBUG->setVisible(false);
}

// Blocks its caller but not the program: the nested loop goes on delivering events, so button
// handlers run, and may call the engine, before this returns. The small window is never maximized,
// whatever maximize_ says.
void PreviewForm::waitForAnswer() {
    // Set before showing, since Qt applies a change of modality only when the window is next
    // shown.
    setWindowModality(Qt::ApplicationModal); // the program's other windows wait with it
    if (maximize_ && !small_)
        showMaximized();
    else
        show();
    raise();
    activateWindow();
    loop_.exec();
}

// Also usable when no wait is running; it then just hides the window.
void PreviewForm::answered() {
    hide();
    if (loop_.isRunning())
        loop_.quit();
}

// The viewport is the visible area without frame and scroll bars. At 15 twips per pixel, 800
// pixels give 12000.
double PreviewForm::motherWidthTwips() const {
    return MOTHER->viewport()->width() * 15.0;
}

double PreviewForm::motherHeightTwips() const {
    return MOTHER->viewport()->height() * 15.0;
}

QString PreviewForm::zoomText() const {
    return lblZoom->text();
}

// The label takes the zoom rounded to a whole percentage, while the engine gets the exact one: a
// fit of 83.4 is drawn as such and shown as 83.
void PreviewForm::zoomTo(double zoom, bool resetPosition) {
    if (resetPosition) {
        MOTHER->verticalScrollBar()->setValue(0);
        MOTHER->horizontalScrollBar()->setValue(0);
    }
    engine().showPage(0, zoom);
    lblZoom->setText(QString::number(static_cast<int>(std::lround(zoom))));
}

// Counts from the label, not from paperZoom_, so after a fitted 83.4 the next step up is 88. A
// step that would reach 0 or 500 is ignored, which leaves 5 and 495 as the ends when stepping from
// 100.
void PreviewForm::zoomStep(int delta) {
    const int zoom = lblZoom->text().toInt() + delta;
    if (delta < 0 && zoom <= 0)
        return;
    if (delta > 0 && zoom >= 500)
        return;
    zoomTo(zoom, true);
}

void PreviewForm::printShown() {
    lblZoom->setText(QStringLiteral("100"));
    auto* print = button("cmdPrint");
    // Out of reach until printPage() returns, so the button cannot be clicked a second time during
    // the call.
    print->hide();
    engine().printPage(0, 100);
    print->show();
}

void PreviewForm::breakJob() {
    lblZoom->setText(QStringLiteral("100"));
    // Tells the engine through the shared parameters which window the answer came from: 1 for the
    // small one, 0 for the full one.
    printState().keis.intPrevKind = small_ ? 1 : 0;
    engine().confirmBreak();
}

void PreviewForm::next() {
    // Sets the starting point of zoomStep() back to 100; no zoomTo() is run here.
    lblZoom->setText(QStringLiteral("100"));
    printState().keis.intPrevKind = small_ ? 1 : 0;
    engine().nextPage(small_ ? 1 : 0);
}

void PreviewForm::previous() {
    lblZoom->setText(QStringLiteral("100"));
    engine().prevPage(small_ ? 1 : 0);
}

// `part` must be 1 to 6, as it indexes the tables directly; entry 0 is a filler. With vmax = 600
// and hmax = 200, part 6 scrolls to 400 down and 100 across.
void PreviewForm::jumpTo(int part) {
    auto* v = MOTHER->verticalScrollBar();
    auto* h = MOTHER->horizontalScrollBar();
    const int vmax = v->maximum(), hmax = h->maximum();
    const int vertical[] = {0, 0, vmax / 3, vmax * 2 / 3, 0, vmax / 3, vmax * 2 / 3};
    const int horizontal[] = {0, 0, 0, 0, hmax / 2, hmax / 2, hmax / 2};
    v->setValue(vertical[part]);
    h->setValue(horizontal[part]);
}

void PreviewForm::grid() {
    // The mode adds up as 1 for vertical lines and 2 for horizontal ones, so 3 is both and 0 means
    // there is nothing to draw.
    int mode = 0;
    if (chkTATE->isChecked() && chkYOKO->isChecked())
        mode = 3;
    else if (chkTATE->isChecked())
        mode = 1;
    else if (chkYOKO->isChecked())
        mode = 2;
    if (mode == 0) {
        ui::showMessage("縦、横両方チェックされていません");
        return;
    }
    bool ok = false;
    const int interval = cboKANKAKU->currentText().trimmed().toInt(&ok);
    // Only whole numbers pass: a typed "2.5" fails in toInt() and gets the message. A typed number
    // above the listed 30 is accepted.
    if (!ok || interval <= 0) {
        ui::showMessage("間隔が指定されていません");
        return;
    }
    // A reference to the shared job parameters, not a copy: the device and zoom set here stay in
    // printState() after the grid is drawn.
    P3KeisParm& parm = printState().keis;
    parm.strIOkbn = "SCR";
    parm.intZoom = 100;
    engine().drawGrid(mode, interval, true, chkMT->isChecked(), chkMY->isChecked(), parm, true);
}

// Describes the margin drawing in the shared parameters and sends it through the engine's general
// call with the preview as its device. The values written stay in printState() afterwards.
void PreviewForm::margin() {
    P3KeisParm& parm = printState().keis;
    parm.strIOkbn = "SCR";
    parm.strKMkubun = "GRF";
    parm.strGRFkind = "MGN";
    parm.intLineStyle = 0;
    parm.intLineWidth = 1;
    parm.intNoRecord = 0;
    std::string text;
    engine().call("PRN", text, parm);
    // The image keeps its size here, so a repaint is enough.
    YOUSI->update();
}

// Copies the paper image at its current zoom, including the part scrolled out of view and without
// the selection rectangle.
void PreviewForm::clip() {
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setImage(paper_);
    ui::showMessage("クリップボードへ印刷イメージを転送しました。");
}

// The new title tells the user the way back, a double click on the paper. The page and break
// buttons lie in the hidden panel and so count as not visible, which makes keyPressEvent() ignore
// Page Up, Page Down and Escape in the meantime; the arrows and digits still scroll.
void PreviewForm::fullScreen() {
    setWindowTitle(QStringLiteral("用紙部分をダブルクリックするともとにもどります"));
    SIREI->hide();
    showMaximized();
}

void PreviewForm::restoreFromFullScreen() {
    // The small window's panel must stay hidden, so a double click does nothing there.
    if (small_)
        return;
    SIREI->show();
    setWindowTitle(captionAtLoad_);
    // Runs after any double click on the paper, so a window that waitForAnswer() had maximized
    // also goes to its normal size.
    showNormal();
}

// A left press starts the selection rectangle and another button removes it; a move updates the
// position readout and stretches the rectangle if it is showing. `press` tells the two kinds of
// event apart.
void PreviewForm::paperMouse(QMouseEvent* e, bool press) {
    const QPoint pos = e->position().toPoint();
    if (press) {
        // The rectangle belongs to the debug tools and is not offered when their panel is switched
        // off.
        if (printState().env.intHideDebug == 1)
            return;
        if (e->button() == Qt::LeftButton) {
            KAKOI->setGeometry(QRect(pos, QSize(1, 1)));
            KAKOI->show();
        } else {
            KAKOI->hide();
        }
        return;
    }
    // Guards the scale below: no paper width would mean a division by zero, and an empty image a
    // scale of zero that the positions are then divided by.
    const PrintFormatRec& page = engine().pageFormat();
    if (page.intPaperWid <= 0 || paper_.width() <= 0)
        return;
    // Millimetres from the margins (the paper shows the printable-area origin too).
    const double pixelsPerMm = paper_.width() / static_cast<double>(page.intPaperWid);
    // The scale is taken from the image itself, so it holds at any zoom and serves both axes. With
    // 794 pixels for 210 mm, x = 378 lies 99.97 mm from the paper's edge; an origin of 5 mm and a
    // margin of 10 mm would make the readout 84.97. Positions inside the margin come out negative.
    const PaperOrigin origin = paperOrigin(page.intPaperSize);
    lblX->setText(QString::number(pos.x() / pixelsPerMm - origin.left.inMm() - page.intLeftMgn, 'f', 2));
    lblY->setText(QString::number(pos.y() / pixelsPerMm - origin.top.inMm() - page.intTopMgn, 'f', 2));
    if (KAKOI->isVisible()) {
        const QPoint tl = KAKOI->geometry().topLeft();
        // The top left corner stays where the press was. A pointer above or left of it gives a
        // size of 1, not a negative one.
        KAKOI->setGeometry(QRect(tl, QSize(std::max(1, pos.x() - tl.x()), std::max(1, pos.y() - tl.y()))));
    }
}

// Ends the nested loop just as answered() does; otherwise waitForAnswer() would go on waiting
// behind a window that has no button left to click.
void PreviewForm::closeEvent(QCloseEvent* e) {
    QWidget::closeEvent(e);
    if (loop_.isRunning())
        loop_.quit();
}

// Keys arrive here because the buttons and the scroll area take no focus. The page keys obey the
// same enabled and visible states as their buttons and are used up even when they do nothing;
// Escape asks only whether the break button is visible.
void PreviewForm::keyPressEvent(QKeyEvent* e) {
    auto* v = MOTHER->verticalScrollBar();
    auto* h = MOTHER->horizontalScrollBar();
    auto* nextB = button("cmdNEXTPAGE");
    auto* prevB = button("cmdMAEPAGE");
    switch (e->key()) {
    case Qt::Key_Down:
        v->setValue(std::min(v->maximum(), v->value() + v->singleStep()));
        return;
    case Qt::Key_Up:
        v->setValue(std::max(0, v->value() - v->singleStep()));
        return;
    case Qt::Key_Right:
        h->setValue(std::min(h->maximum(), h->value() + h->singleStep()));
        return;
    case Qt::Key_Left:
        h->setValue(std::max(0, h->value() - h->singleStep()));
        return;
    case Qt::Key_PageDown:
        if (nextB->isEnabled() && nextB->isVisible())
            next();
        return;
    case Qt::Key_PageUp:
        if (prevB->isEnabled() && prevB->isVisible())
            previous();
        return;
    case Qt::Key_Escape:
        if (button("cmdBreak")->isVisible())
            breakJob();
        return;
    default:
        break;
    }
    // Digits stand for the position buttons, which only the full window shows. '3' minus '0' gives
    // part 3. While the interval box has the focus, digits typed there go into its text instead.
    if (!small_ && e->text().size() == 1 && e->text()[0] >= QLatin1Char('1') &&
        e->text()[0] <= QLatin1Char('6')) {
        jumpTo(e->text()[0].unicode() - '0');
        return;
    }
    QWidget::keyPressEvent(e);
}

} // namespace tmv::print
