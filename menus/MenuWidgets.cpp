/*
 * Supplies the parts menus are put together from: clickable labels, drawn backgrounds,
 * highlighting and status panels. Widgets are tied together by object names and by the
 * "tabPosition" property, which decides the keyboard order, the first focus and which remembered
 * item is marked. Mouse and keyboard meet in ItemLabel's signals, so a menu handles a click and
 * Enter, or a hover and a focus change, in the same way. Positions are given in twips and
 * converted by tw().
 */
#include "menus/MenuWidgets.h"

#include "foundation/Focus.h"
#include "foundation/HardCopy.h"
#include "foundation/SysStartUp.h"
#include "platform/codec/Cp932.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace tmv::menus {

QLabel* placeLabel(QWidget* parent, const char* name, const QString& text, const QFont& font, int left,
                   int top) {
    QLabel* label = placeUnsizedLabel(parent, name, text, font, left, top);
    label->adjustSize();
    return label;
}

// Leaves the label at its default size, for text that is filled in later; the caller must then
// call adjustSize(), as InfoPanels::show() does.
QLabel* placeUnsizedLabel(QWidget* parent, const char* name, const QString& text, const QFont& font, int left,
                          int top) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(font);
    label->move(tw(left), tw(top));
    return label;
}

void setTabPosition(QWidget* w, int position) {
    w->setProperty("tabPosition", position);
}

int tabPosition(const QWidget* w) {
    const QVariant v = w->property("tabPosition");
    // -1 marks a widget that was never given a position; it is ordered last and is not picked as
    // the first item.
    return v.isValid() ? v.toInt() : -1;
}

ItemLabel::ItemLabel(const QString& name, const QString& text, QWidget* parent) : QLabel(text, parent) {
    setObjectName(name);
    // Without tracking, mouse moves would arrive only while a button is held, and hovering would
    // go unnoticed.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void ItemLabel::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        e->accept();
        if (isEnabled())
            Q_EMIT clicked();
        return;
    case Qt::Key_Down:
    case Qt::Key_Right:
        e->accept();
        // Follows Qt's tab chain, so the arrow keys move in the order that orderItemsByTabPosition
        // sets up.
        focusNextPrevChild(true);
        return;
    case Qt::Key_Up:
    case Qt::Key_Left:
        e->accept();
        focusNextPrevChild(false);
        return;
    default:
        QLabel::keyPressEvent(e);
    }
}

void ItemLabel::focusInEvent(QFocusEvent* e) {
    QLabel::focusInEvent(e);
    Q_EMIT focused();
    // Reaching an item by keyboard counts as hovering, so one highlight handler serves both.
    Q_EMIT hovered();
}

void orderItemsByTabPosition(QWidget& form) {
    std::vector<ItemLabel*> items;
    for (ItemLabel* item : form.findChildren<ItemLabel*>())
        items.push_back(item);
    // Items without a position sort as INT_MAX, so positions 3, -1, 1 become 1, 3, -1. The stable
    // sort keeps items of equal position in the order in which they were found.
    std::stable_sort(items.begin(), items.end(), [](const ItemLabel* a, const ItemLabel* b) {
        const int pa = tabPosition(a), pb = tabPosition(b);
        return (pa < 0 ? INT_MAX : pa) < (pb < 0 ? INT_MAX : pb);
    });
    for (std::size_t i = 1; i < items.size(); ++i)
        QWidget::setTabOrder(items[i - 1], items[i]);
}

void focusFirstItem(QWidget& form, int remembered) {
    QWidget* focus = QApplication::focusWidget();
    // The remembered item may already hold the focus, for instance from markMenuItem; moving on to
    // the first item would lose it.
    if (remembered > 0 && qobject_cast<ItemLabel*>(focus) && form.isAncestorOf(focus) &&
        tabPosition(focus) == remembered)
        return;
    ItemLabel* first = nullptr;
    for (ItemLabel* item : form.findChildren<ItemLabel*>()) {
        // The Esc item has position 1 and would otherwise tend to win. isVisibleTo() also works
        // before the form itself is shown, when isVisible() would be false for each item.
        if (item->objectName() == "cmdESC" || !item->isVisibleTo(&form) || tabPosition(item) < 0)
            continue;
        if (!first || tabPosition(item) < tabPosition(first))
            first = item;
    }
    if (first)
        first->setFocus();
}

void ItemLabel::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        pressed_ = true;
    // Accepted for each button, so a press on an item does not reach the form, where MenuForm
    // would toggle its panels.
    e->accept();
}

void ItemLabel::mouseReleaseEvent(QMouseEvent* e) {
    const bool wasPressed = pressed_;
    pressed_ = false;
    e->accept();
    // A click needs the press and the release on the same item: dragging off it before letting go
    // cancels the click.
    if (wasPressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) &&
        isEnabled())
        Q_EMIT clicked();
}

// When the move takes the focus, hovered() comes from focusInEvent alone, so it is not sent twice.
// Items without a listener for hovered() leave the focus where it is.
void ItemLabel::mouseMoveEvent(QMouseEvent* e) {
    e->accept();
    // An item that lights up under the mouse also takes the keyboard's focus,
    // so that one item is lit and Enter acts on that one.
    if (isSignalConnected(QMetaMethod::fromSignal(&ItemLabel::hovered)) && focusPolicy() != Qt::NoFocus &&
        isEnabled() && !hasFocus())
        setFocus(Qt::MouseFocusReason); // emits hovered() through focusInEvent
    else
        Q_EMIT hovered();
}

namespace {

// Picture 2: the gradient under white bands at 45 degrees, 24 pixels wide
// every 60 pixels along a row. A pixel's colour depends only on its row and
// on (x + y) mod 60, so one column 60 pixels wide is painted and copied
// across: painting the bands over the whole form made Qt's raster engine
// blend its many antialiased spans on its thread pool, whose start cost a
// menu about 30 ms. The band tile is painted in strips of 10 rows, few
// enough spans that the blend stays on this thread, and each strip ends on a
// pixel boundary, so the coverage and thus the pixels equal those of the
// bands painted over the whole form.
// The bands' column: one period wide (the whole width when narrower), the
// full height; the picture is this column repeated across.
QImage menuBandsColumn(const QColor& top, const QColor& bottom, const QColor& shape, const QSize& size) {
    constexpr int period = 60, width = 24, strip = 10;
    const int w = size.width(), h = size.height();
    QImage tile(period, period, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    {
        QPainter t(&tile);
        t.setRenderHint(QPainter::Antialiasing);
        t.setPen(Qt::NoPen);
        t.setBrush(shape);
        for (int y = 0; y < period; y += strip) {
            t.setClipRect(0, y, period, strip);
            // Starts one period to the left so that the tile joins up with itself. At row 10 the
            // band from i = 0 covers x 50 to 74 and is cut off at 60; the band from i = -60 covers
            // -10 to 14 and supplies the missing 0 to 14.
            for (int i = -period; i < period; i += period) {
                QPainterPath band;
                band.moveTo(i, period);
                band.lineTo(i + period, 0);
                band.lineTo(i + period + width, 0);
                band.lineTo(i + width, period);
                band.closeSubpath();
                t.drawPath(band);
            }
        }
    }
    const int cw = std::min(w, period);
    QImage column(cw, h, QImage::Format_RGB32);
    {
        QPainter p(&column);
        // The gradient spans the full height and is painted once; only the transparent band tile
        // repeats, every 60 rows, on top of it.
        QLinearGradient g(0, 0, 0, h);
        g.setColorAt(0, top);
        g.setColorAt(1, bottom);
        p.fillRect(column.rect(), g);
        for (int y = 0; y < h; y += period)
            p.drawImage(0, y, tile);
    }
    return column;
}

QPixmap menuBandsPicture(const QColor& top, const QColor& bottom, const QColor& shape, const QSize& size) {
    const int w = size.width(), h = size.height();
    // A size without area has no rows to copy, so it is answered before any image is made.
    if (w <= 0 || h <= 0)
        return QPixmap(size);
    const QImage column = menuBandsColumn(top, bottom, shape, size);
    const int cw = column.width();
    QImage whole(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        const uchar* from = column.constScanLine(y);
        uchar* to = whole.scanLine(y);
        // RGB32 takes 4 bytes a pixel. For a width of 150 the copies start at 0, 60 and 120, and
        // the last is cut to 30 pixels so that it stays inside the row.
        for (int x = 0; x < w; x += cw)
            std::memcpy(to + x * 4, from, std::size_t(std::min(cw, w - x)) * 4);
    }
    return QPixmap::fromImage(std::move(whole));
}

struct MenuLook {
    QColor top, bottom, shape;
    int kind; // 1: the bands
};

const MenuLook& menuLook(int number) {
    static const MenuLook looks[] = {
        {QColor(0xDD, 0xEE, 0xFF), QColor(0x9F, 0xC4, 0xEA), QColor(255, 255, 255, 70), 0},
        {QColor(0xF4, 0xF8, 0xE4), QColor(0xB9, 0xD9, 0xA6), QColor(255, 255, 255, 80), 1},
        {QColor(0xFF, 0xEF, 0xE0), QColor(0xF6, 0xC0, 0x98), QColor(255, 255, 255, 90), 2},
        {QColor(0xEE, 0xE8, 0xFA), QColor(0xBF, 0xB0, 0xE6), QColor(255, 255, 255, 80), 3},
        {QColor(0xE6, 0xFA, 0xF2), QColor(0x9C, 0xDC, 0xC6), QColor(255, 255, 255, 60), 4},
        {QColor(0xFB, 0xF5, 0xE6), QColor(0xDC, 0xC8, 0x9E), QColor(255, 255, 255, 80), 5},
    };
    // Numbers outside 1 to 6 fall back to picture 2, including the 0 that a missing state file
    // yields.
    return looks[(number >= 1 && number <= 6 ? number : 2) - 1];
}

} // namespace

QPixmap menuPicture(int number, const QSize& size) {
    const MenuLook& look = menuLook(number);
    if (look.kind == 1)
        return menuBandsPicture(look.top, look.bottom, look.shape, size);
    QPixmap pix(size);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, look.top);
    g.setColorAt(1, look.bottom);
    // Covers the whole pixmap, whose contents are undefined until then.
    p.fillRect(pix.rect(), g);
    p.setPen(Qt::NoPen);
    p.setBrush(look.shape);
    const int w = size.width(), h = size.height();
    switch (look.kind) {
    case 0: // bubbles
        // The height cycles through four levels and the radius through three sizes. For i = 5 the
        // centre is at 60% of the width and 77% of the height, with a radius of 12% of the width.
        for (int i = 0; i < 9; ++i)
            p.drawEllipse(QPointF(w * (0.1 + 0.1 * i), h * (0.85 - 0.08 * (i % 4))), w * 0.04 * (1 + i % 3),
                          w * 0.04 * (1 + i % 3));
        break;
    case 2: // dots
        // Alternate rows are shifted by half a step: row y = 20 starts at x = 40, row y = 60 at x
        // = 20.
        for (int y = 20; y < h; y += 40)
            for (int x = (y / 40) % 2 ? 20 : 40; x < w; x += 40)
                p.drawEllipse(QPointF(x, y), 5, 5);
        break;
    case 3: { // waves
        QPen pen(look.shape, 10);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        for (int row = 1; row < 6; ++row) {
            QPainterPath wave;
            const double y0 = h * row / 6.0;
            wave.moveTo(0, y0);
            // Each 40-pixel arc bends the opposite way to the one before. A quadratic curve gets
            // halfway to its control point, so the offset of 16 gives a wave 8 pixels high.
            // Running to x = w inclusive carries the line past the right edge.
            for (int x = 0; x <= w; x += 40)
                wave.quadTo(x + 20, y0 + ((x / 40) % 2 ? 16 : -16), x + 40, y0);
            p.drawPath(wave);
        }
        break;
    }
    case 4: { // grid
        p.setPen(QPen(look.shape, 2));
        for (int x = 0; x < w; x += 32)
            p.drawLine(x, 0, x, h);
        for (int y = 0; y < h; y += 32)
            p.drawLine(0, y, w, y);
        break;
    }
    default: { // rings
        p.setPen(QPen(look.shape, 8));
        p.setBrush(Qt::NoBrush);
        // Circles 50 pixels apart around a point near the lower right corner; those reaching
        // beyond the picture are clipped.
        for (int r = 40; r < w; r += 50)
            p.drawEllipse(QPointF(w * 0.85, h * 0.8), r, r);
        break;
    }
    }
    return pix;
}

// For callers that repeat the result across an area. At 800 by 600, picture 2 comes back as 60 by
// 600, while the others come back at full size because they do not repeat sideways.
QPixmap menuPictureTile(int number, const QSize& size) {
    const MenuLook& look = menuLook(number);
    if (look.kind == 1 && size.width() > 0 && size.height() > 0)
        return QPixmap::fromImage(menuBandsColumn(look.top, look.bottom, look.shape, size));
    return menuPicture(number, size);
}

QPixmap birdPicture() {
    // Later shapes cover earlier ones, so the wing has to follow the body, and the pupil the white
    // of the eye.
    QPixmap pix(32, 32);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3A, 0x7B, 0xD5));
    p.drawEllipse(QRectF(6, 10, 20, 14)); // body
    p.drawEllipse(QRectF(19, 5, 10, 10)); // head
    p.setBrush(QColor(0x2A, 0x5B, 0xA5));
    QPainterPath wing;
    wing.moveTo(9, 15);
    wing.quadTo(13, 4, 20, 14);
    wing.closeSubpath();
    p.drawPath(wing);
    p.setBrush(QColor(0xF0, 0xA0, 0x20));
    QPainterPath beak;
    beak.moveTo(28, 9);
    beak.lineTo(32, 11);
    beak.lineTo(28, 12);
    beak.closeSubpath();
    p.drawPath(beak);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(24, 9), 1.8, 1.8);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(24.4, 9), 0.9, 0.9);
    return pix;
}

namespace {

bool isItem(const QObject* o) {
    // Either test is enough, so a plain button whose name starts with "cmd" is highlighted and
    // marked like an ItemLabel.
    return o->objectName().startsWith("cmd") || qobject_cast<const ItemLabel*>(o);
}

} // namespace

QLabel* addHardCopyIcon(QWidget* parent, QObject* filter) {
    auto* hd = new QLabel(parent);
    hd->setObjectName("imgHDCopy");
    hd->setPixmap(foundation::hardCopyIcon());
    hd->setGeometry(0, 0, 16, 16);
    hd->installEventFilter(filter);
    return hd;
}

QWidget* addThumbnailStrip(QWidget* parent, int left, int top, QObject* filter) {
    auto* strip = new QWidget(parent);
    strip->setObjectName("Picture1");
    // Six times the converted width, not the conversion of 2700, so that rounding cannot make the
    // strip differ from the thumbnails placed in it.
    strip->setGeometry(tw(left), tw(top), tw(450) * 6, tw(390));
    for (int i = 1; i <= 6; ++i) {
        auto* thumb = new ThumbnailLabel(i, strip);
        thumb->setGeometry(tw(450) * (i - 1), 0, tw(450), tw(390));
        thumb->installEventFilter(filter);
    }
    return strip;
}

ThumbnailLabel::ThumbnailLabel(int index, QWidget* parent) : QLabel(parent), index_(index) {
    setObjectName(QStringLiteral("imgN1(%1)").arg(index));
    setFrameShape(QFrame::Box);
    // MenuBackground's filter reads the number from this property and needs no knowledge of the
    // class.
    setProperty("index", index);
}

// The picture is made at the first paint, when the label has its final size; a strip that is never
// shown costs no drawing.
void ThumbnailLabel::paintEvent(QPaintEvent* e) {
    // Set as the label's own picture, so it is drawn as a label draws one.
    // Setting it asks for one more paint of the label, once.
    if (pixmap().isNull())
        setPixmap(menuPicture(index_, size()));
    QLabel::paintEvent(e);
}

ItemLabel* addEscItem(QWidget* form) {
    auto* esc = new ItemLabel("cmdESC", QStringLiteral("Esc:前画面"), form);
    esc->setFont(screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 14.25));
    QPalette pal = esc->palette();
    pal.setColor(QPalette::WindowText, vbColor(0x00C00000));
    pal.setColor(QPalette::Window, vbColor(0x0000FFFF));
    esc->setPalette(pal);
    esc->adjustSize();
    esc->move(tw(60), tw(8235));
    setTabPosition(esc, 1);
    return esc;
}

// Clears each item before lighting one, so at most one stays lit and no record of the previous one
// is needed. A name that matches nothing simply removes the highlight.
void hiliteMenuItem(QWidget& form, const QString& name, bool showBack) {
    const QColor plain = QApplication::palette().color(QPalette::ButtonText);
    const auto children = form.findChildren<QWidget*>();
    for (QWidget* w : children) {
        if (!isItem(w))
            continue;
        setForeColor(w, plain);
        w->setAutoFillBackground(false);
    }
    for (QWidget* w : children) {
        // Matched by name alone, so a widget that is not an item can be lit too; the first pass
        // will not reset that one.
        if (w->objectName() != name)
            continue;
        setForeColor(w, kHighlightFore);
        if (showBack)
            w->setAutoFillBackground(true);
        break;
    }
}

void hiliteMenuItemAndMaker(QWidget& form, const QString& name, QLabel* maker) {
    hiliteMenuItem(form, name, true);
    maker->show();
    auto* rng = QRandomGenerator::global();
    // bounded(255) gives 0 to 254, so a channel lies between 50 and 255 (a drawn 230 becomes 280
    // and is capped), which keeps the colour from going very dark.
    auto channel = [rng] { return std::min(255, rng->bounded(255) + 50); };
    const int r = channel(), g = channel(), b = channel();
    setForeColor(maker, QColor(r, g, b));
}

void markMenuItem(QWidget& form, int item, bool anyName) {
    // 0 stands for no remembered item, as read from a missing or unreadable state file.
    if (item == 0)
        return;
    for (QWidget* w : form.findChildren<QWidget*>()) {
        // With anyName, each widget at the position is marked, whatever its kind; without it, only
        // the first item found there.
        if (tabPosition(w) != item || (!anyName && !isItem(w)))
            continue;
        QFont f = w->font();
        f.setBold(true);
        w->setFont(f);
        setForeColor(w, kHighlightFore);
        if (w->focusPolicy() != Qt::NoFocus)
            w->setFocus();
        if (!anyName)
            break;
    }
}

StatusPanels::StatusPanels(QWidget& form, int outLeft, int outTop, int debugLeft, int debugTop) {
    out_ = new QWidget(&form);
    out_->setObjectName("pnlOUT");
    out_->setAutoFillBackground(true);
    out_->setGeometry(tw(outLeft), tw(outTop), tw(1380), tw(510));
    auto* outLayout = new QVBoxLayout(out_);
    outLayout->setContentsMargins(2, 1, 2, 1);
    outLayout->setSpacing(0);
    auto* caption = new QLabel(QStringLiteral("ﾌﾟﾘﾝﾀｰ出力先"), out_);
    caption->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    outLabel_ = new QLabel(out_);
    outLabel_->setObjectName("lblOUT");
    outLabel_->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 10, true));
    outLayout->addWidget(caption);
    outLayout->addWidget(outLabel_);
    // Both panels stay hidden until apply() knows the settings.
    out_->hide();

    debug_ = new QLabel(QStringLiteral("デバッグモード"), &form);
    debug_->setObjectName("pnlDEBUG");
    debug_->setAutoFillBackground(true);
    debug_->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    QPalette pal = debug_->palette();
    pal.setColor(QPalette::Window, QColor(255, 255, 160));
    debug_->setPalette(pal);
    debug_->setGeometry(tw(debugLeft), tw(debugTop), tw(1380), tw(300));
    debug_->hide();
}

void StatusPanels::apply(const std::string& device, int debugFlag) {
    // Kept for toggle(), which must not bring up a panel that the settings leave out.
    device_ = device;
    debugFlag_ = debugFlag;
    // Widgets created after the panels would otherwise lie over them.
    out_->raise();
    debug_->raise();
    out_->setVisible(device != "LPT");
    outLabel_->setText(QString::fromStdString(codec::toWide(device)));
    debug_->setVisible(debugFlag == 1);
}

// Each panel switches on its own. With device "LPT" and debug flag 1, a click hides the debug
// panel and the next one shows it again, while the output panel stays hidden throughout.
void StatusPanels::toggle() {
    if (out_->isVisible())
        out_->hide();
    else
        out_->setVisible(device_ != "LPT");
    if (debug_->isVisible())
        debug_->hide();
    else
        debug_->setVisible(debugFlag_ == 1);
}

InfoPanels::InfoPanels(QWidget& form, int outLeft, int debugLeft, int top, int debugWidth) {
    const QFont font = screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 9);
    out_ = new QWidget(&form);
    out_->setObjectName("pnlOUT");
    out_->setGeometry(tw(outLeft), tw(top), tw(2400), tw(600));
    QLabel* caption = placeUnsizedLabel(out_, "Label6", QStringLiteral("ﾌﾟﾘﾝﾀｰ出力先"), font, 0, 0);
    outLabel_ = placeUnsizedLabel(out_, "lblOUT", QString(), font, 0, 300);
    debug_ = new QWidget(&form);
    debug_->setObjectName("pnlDEBUG");
    debug_->setGeometry(tw(debugLeft), tw(top), tw(debugWidth), tw(400));
    QLabel* debugCaption = placeUnsizedLabel(debug_, "Label7", QStringLiteral("デバッグモード"), font, 0, 0);
    // Remembered so that show() can size them once the device name is known.
    placed_ = {caption, outLabel_, debugCaption};
}

void InfoPanels::show() {
    const auto& s = foundation::Sys().settings;
    outLabel_->setText(QString::fromStdString(codec::toWide(s.outputDevice)));
    // lblOUT is sized to the device it names: sized while still empty, it
    // cut the name off after its first letter.
    for (QLabel* label : placed_)
        label->adjustSize();
    out_->setVisible(s.outputDevice != "LPT");
    debug_->setVisible(s.debugFlag == 1);
}

// The two panels go together: if either is visible, both are hidden. Otherwise show() reads the
// settings afresh, so a change made since the last time appears.
void InfoPanels::toggle() {
    if (out_->isVisible() || debug_->isVisible()) {
        out_->hide();
        debug_->hide();
    } else {
        show();
    }
}

void centreForm(QWidget& form) {
    if (QScreen* screen = QApplication::primaryScreen()) {
        const QRect r = screen->availableGeometry();
        // The available area need not start at 0, hence the added origin. With an area 1920 wide
        // starting at 0, a form 800 wide goes to x = 560.
        form.move(r.x() + (r.width() - form.width()) / 2, r.y() + (r.height() - form.height()) / 2);
    }
    // Comes after the centring, so a position it sets is not overwritten; it also runs when there
    // is no primary screen.
    foundation::SP_PlaceFormWideScreen(&form);
}

} // namespace tmv::menus
