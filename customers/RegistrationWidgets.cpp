/*
 * Supplies the common parts of the registration windows: a clickable label, two notice panels, a
 * base window that refuses to close, and helpers for placement, usability and list text.
 * prepareMainForm() places a window, sets its caption and passes the settings to its notices. The
 * panels remember those settings, so a later click on the window's background can hide the notices
 * and bring back just the ones that apply.
 */
#include "customers/RegistrationWidgets.h"

#include "foundation/Chaining.h"
#include "foundation/Focus.h"
#include "foundation/SysStartUp.h"
#include "platform/codec/Cp932.h"

#include <QApplication>
#include <QListWidget>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace tmv::customers {

QColor disabledBoxColor() {
    return QApplication::palette().color(QPalette::ToolTipBase);
}

ClickLabel::ClickLabel(const char* name, const QString& text, QWidget* parent) : QLabel(text, parent) {
    setObjectName(name);
    setCursor(Qt::PointingHandCursor);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // Qt sends the release to the label that was pressed even if the pointer has moved away. The
    // position test lets the user cancel a click by dragging off the label.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

// The panels are Qt children of the form, which deletes them; this object only keeps pointers.
// Both stay hidden until apply() decides.
NoticePanels::NoticePanels(QWidget& form, int outLeft, int outTop, int debugLeft, int debugTop) {
    out_ = new QWidget(&form);
    out_->setObjectName("pnlOUT");
    setBackColor(out_, vbColor(0x00FFFF80));
    out_->setGeometry(tw(outLeft), tw(outTop), tw(1380), tw(510));
    auto* layout = new QVBoxLayout(out_);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(0);
    auto* caption = new QLabel(QStringLiteral("ﾌﾟﾘﾝﾀｰ出力先"), out_);
    caption->setObjectName("Label2_1");
    caption->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    outLabel_ = new QLabel(out_);
    outLabel_->setObjectName("lblOUT");
    outLabel_->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 10, true));
    setForeColor(outLabel_, Qt::red);
    layout->addWidget(caption);
    layout->addWidget(outLabel_);
    out_->hide();

    debug_ = new QLabel(QStringLiteral("デバッグモード"), &form);
    debug_->setObjectName("pnlDEBUG");
    debug_->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 9, true));
    setBackColor(debug_, QColor(255, 255, 160));
    setForeColor(debug_, Qt::red);
    debug_->setGeometry(tw(debugLeft), tw(debugTop), tw(1380), tw(300));
    debug_->hide();
}

void NoticePanels::apply(const std::string& device, int debugFlag) {
    device_ = device;
    debugFlag_ = debugFlag;
    out_->setVisible(device != "LPT");
    outLabel_->setText(QString::fromStdString(codec::toWide(device)));
    debug_->setVisible(debugFlag == 1);
}

// isHidden() is used because isVisible() would also be false while the form itself is hidden.
// Showing repeats the test from apply(): with device "LPT" and debug flag 1, clicks flip the debug
// notice alone.
void NoticePanels::toggle() {
    if (!out_->isHidden())
        out_->hide();
    else
        out_->setVisible(device_ != "LPT");
    if (!debug_->isHidden())
        debug_->hide();
    else
        debug_->setVisible(debugFlag_ == 1);
}

void centreOnScreen(QWidget& form) {
    if (QScreen* screen = QApplication::primaryScreen()) {
        // The available area leaves out task bars and may not start at 0, so its origin is added:
        // an 800 wide form in a 1920 wide area from x = 0 goes to x = 560.
        const QRect r = screen->availableGeometry();
        form.move(r.x() + (r.width() - form.width()) / 2, r.y() + (r.height() - form.height()) / 2);
    }
}

void placeOnLoad(QWidget& form) {
    centreOnScreen(form);
    foundation::SP_PlaceFormWideScreen(&form);
}

void prepareMainForm(MainForm& form) {
    placeOnLoad(form);
    foundation::SP_SetWindowCaption(form);
    const auto& settings = foundation::Sys().settings;
    form.applyNotices(settings.outputDevice, settings.debugFlag);
}

bool usable(const QWidget* control) {
    if (!control || !control->isEnabled())
        return false;
    // isVisible() would be false for each control until the window is shown. The parents are
    // checked too, because a control inside a hidden panel is not itself marked hidden.
    for (const QWidget* w = control; w && !w->isWindow(); w = w->parentWidget())
        if (w->isHidden())
            return false;
    return true;
}

std::vector<std::string> listLines(const QListWidget* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i)
        out.push_back(list->item(i)->text().toStdString());
    return out;
}

void setListLines(QListWidget* list, const std::vector<std::string>& lines) {
    list->clear();
    for (const auto& line : lines)
        list->addItem(QString::fromStdString(line));
}

MainForm::MainForm(QWidget* parent) : QWidget(parent) {}

MainForm::~MainForm() = default;

void MainForm::makeNotices(int outLeft, int outTop, int debugLeft, int debugTop) {
    panels_ = std::make_unique<NoticePanels>(*this, outLeft, outTop, debugLeft, debugTop);
}

// makeNotices() must have run before this, since panels_ is used directly.
void MainForm::applyNotices(const std::string& device, int debugFlag) {
    panels_->apply(device, debugFlag);
}

void MainForm::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    // childAt() gives null only on bare background, so clicks that land on a child widget do not
    // toggle. A form without notices is passed over.
    if (panels_ && !childAt(event->position().toPoint()))
        panels_->toggle();
}

void MainForm::closeEvent(QCloseEvent* event) {
    event->ignore();
}

} // namespace tmv::customers
