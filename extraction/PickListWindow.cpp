/*
 * Shows a modal list from which the user chooses one line, and turns the pages behind it. In
 * showPaged the caller's open function reads the rows under the wait window, page 1 is built and
 * drawn, the window is sized and placed, and runChoice blocks until choose or cancel sets the
 * outcome and ends the dialog. Buttons and keys lead to the same methods. The paging state stays
 * in the pages object, which the window asks for the lines, the label and the key of the selected
 * line.
 */
#include "extraction/PickListWindow.h"

#include "foundation/Chaining.h"
#include "foundation/Focus.h"
#include "foundation/TextUtil.h"
#include "foundation/Wait.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/ListKeys.h"
#include "platform/ui/MessageBox.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace tmv::extraction {
namespace {

QString windowText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Arrow keys can carry the keypad flag, so it is masked out; with Shift, Ctrl or Alt held the
// answer is false and the page is not turned.
bool plainKey(const QKeyEvent& key) {
    return (key.modifiers() & ~Qt::KeypadModifier) == 0;
}

// Hides the wait window when the reading ends, also by an exception.
class WaitWhile {
public:
    WaitWhile() : wait_(foundation::ItiJyunB::instance()) {
        wait_.show();
        // The events are processed at once so that the wait window is painted before the reading
        // blocks the event loop.
        foundation::processPendingEvents();
    }
    ~WaitWhile() {
        wait_.hide();
        foundation::processPendingEvents();
    }
    WaitWhile(const WaitWhile&) = delete;
    WaitWhile& operator=(const WaitWhile&) = delete;

private:
    foundation::ItiJyunB& wait_;
};

} // namespace

// ---------------------------------------------------------------- snapshot pages

void SnapshotPages::startPages(std::size_t rows) {
    rows_ = rows;
    // Page 0 means nothing is shown yet; with next_ at row 0 the first nextPage shows page 1, or
    // answers false when there are no rows.
    page_ = 0;
    next_ = 0;
    lines_.clear();
}

bool SnapshotPages::nextPage() {
    if (next_ >= rows_)
        return false;
    ++page_;
    fill();
    return true;
}

bool SnapshotPages::prevPage() {
    // Also covers page 0, before anything was shown, so fill never runs with a page below 1.
    if (page_ <= 1)
        return false;
    --page_;
    fill();
    return true;
}

void SnapshotPages::fill() {
    // The start is computed from the page number, so both directions share this step. With 40 rows
    // page 3 starts at row 32, takes rows 32 to 39 as 8 lines and leaves next_ at 40, where
    // nextPage answers false.
    next_ = static_cast<std::size_t>(page_ - 1) * kPickPageLines;
    lines_.clear();
    for (int i = 0; i < kPickPageLines && next_ < rows_; ++i, ++next_)
        lines_.push_back(lineOfRow(next_));
}

std::string SnapshotPages::pageLabel() const {
    return foundation::SP_FormatRight(page_, "###") + " 頁";
}

std::string SnapshotPages::keyOfLine(int line) const {
    if (page_ < 1 || line < 0 || line >= static_cast<int>(lines_.size()))
        return {};
    const std::size_t index =
        static_cast<std::size_t>(page_ - 1) * kPickPageLines + static_cast<std::size_t>(line);
    return index < rows_ ? keyOfRow(index) : std::string();
}

// ---------------------------------------------------------------- choice window

ChoiceListWindow::ChoiceListWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(windowText(kPickCaption));
    setModal(true);
    lstITIRAN_ = new QListWidget(this);
    lstITIRAN_->setObjectName(QStringLiteral("lstITIRAN"));
    QPalette white = lstITIRAN_->palette();
    white.setColor(QPalette::Base, Qt::white);
    lstITIRAN_->setPalette(white);
    ui::pickByKeyboard(lstITIRAN_, [this] { choose(); });
    lstITIRAN_->installEventFilter(this);
    connect(lstITIRAN_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { choose(); });
}

void ChoiceListWindow::setListLook(double fontPoints, int lines, int columns) {
    QFont listFont(QStringLiteral("ＭＳ 明朝"));
    listFont.setPointSizeF(fontPoints);
    listFont.setStyleHint(QFont::TypeWriter); // the columns line up in a fixed-pitch font
    listFont.setFixedPitch(true);
    lstITIRAN_->setFont(listFont);
    const QFontMetrics metrics(listFont);
    lstITIRAN_->setMinimumHeight(metrics.height() * lines + 2 * lstITIRAN_->frameWidth() + 8);
    if (columns > 0)
        lstITIRAN_->setMinimumWidth(metrics.horizontalAdvance(QLatin1Char('0')) * columns);
}

// Takes the font from the list, so setListLook must run first for titles and lines to share one
// column width. Titles without a column, or columns without a title, are dropped.
QWidget* ChoiceListWindow::columnTitles(const QStringList& titles, const QList<int>& columns,
                                        QList<QLabel*>* labels) {
    auto* header = new QWidget(this);
    header->setFont(lstITIRAN_->font());
    const QFontMetrics metrics(header->font());
    const int column = metrics.horizontalAdvance(QLatin1Char('0'));
    const int indent = lstITIRAN_->frameWidth() + 3;
    int right = 0;
    for (int i = 0; i < titles.size() && i < columns.size(); ++i) {
        auto* label = new QLabel(titles[i], header);
        // Placed by hand to match the text in the list: with a frame of 1 and characters 8 pixels
        // wide, column 6 stands at 4 + 48 = 52.
        label->move(indent + columns[i] * column, 0);
        label->adjustSize();
        right = std::max(right, label->x() + label->width());
        if (labels)
            labels->push_back(label);
    }
    header->setMinimumSize(right, metrics.height() + 2);
    return header;
}

QPushButton* ChoiceListWindow::commandButton(const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default by themselves, and Enter could then click one
    // instead of choosing the line.
    button->setAutoDefault(false);
    return button;
}

std::string ChoiceListWindow::runChoice(std::string& picked) {
    // Cancelled is the starting outcome, so a dialog that ends without choose answers it and
    // leaves picked as the caller had it.
    state_ = std::string(kPickCancelled);
    picked_.clear();
    lstITIRAN_->setFocus();
    exec();
    if (state_ == kPickChosen)
        picked = picked_;
    return state_;
}

void ChoiceListWindow::choose() {
    const QList<QListWidgetItem*> selected = lstITIRAN_->selectedItems();
    if (selected.isEmpty()) {
        ui::showMessage(kMsgPickNotSelected, ui::Buttons::Ok);
        return;
    }
    // The key and the outcome are stored before done, because runChoice reads them once exec
    // returns.
    picked_ = keyOfLine(lstITIRAN_->row(selected.front()));
    state_ = std::string(kPickChosen);
    foundation::processPendingEvents();
    done(QDialog::Accepted);
    foundation::processPendingEvents();
}

void ChoiceListWindow::cancel() {
    state_ = std::string(kPickCancelled);
    done(QDialog::Rejected);
    foundation::processPendingEvents();
    foundation::processPendingEvents();
}

// QDialog calls this for its own Esc handling and when the window is closed, so these ways out
// give the same outcome as the button.
void ChoiceListWindow::reject() {
    cancel();
}

bool ChoiceListWindow::listKey(const QKeyEvent& key) {
    if (key.key() != Qt::Key_Escape)
        return false;
    cancel();
    return true;
}

bool ChoiceListWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lstITIRAN_ && event->type() == QEvent::KeyPress &&
        listKey(*static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- paged window

PagedListWindow::PagedListWindow(const QString& objectName, PickPages& pages, QWidget* parent)
    : ChoiceListWindow(parent), pages_(pages) {
    // pages is only bound here, not called: a derived class may pass a member of its own, which is
    // constructed after this base.
    setObjectName(objectName);
    lblPage_ = new QLabel(this);
    lblPage_->setObjectName(QStringLiteral("lblPage"));

    cmdCAN_ = commandButton("cmdCAN", QStringLiteral("閉る"));
    cmdLEFT_ = commandButton("cmdLEFT", QStringLiteral("前頁"));
    cmdRIGHT_ = commandButton("cmdRIGHT", QStringLiteral("次頁"));
    cmdSen_ = commandButton("cmdSen", QStringLiteral("選択"));

    heads_ = new QHBoxLayout;
    heads_->addStretch();
    heads_->addWidget(lblPage_);
    auto* keys =
        ui::keyHintBar(this, {{"ESC", cmdCAN_}, {"←", cmdLEFT_}, {"→", cmdRIGHT_}, {"Enter", cmdSen_}});
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(heads_);
    layout->addWidget(lstITIRAN_);
    layout->addLayout(keys);

    using Command = void (PagedListWindow::*)();
    const std::pair<QPushButton*, Command> commands[] = {{cmdCAN_, &PagedListWindow::cancel},
                                                         {cmdLEFT_, &PagedListWindow::prevPage},
                                                         {cmdRIGHT_, &PagedListWindow::nextPage},
                                                         {cmdSen_, &PagedListWindow::choose}};
    for (const auto& [button, command] : commands)
        connect(button, &QPushButton::clicked, this, command);
}

void PagedListWindow::setHeader(const QStringList& titles, const QList<int>& columns, QList<QLabel*>* labels) {
    heads_->insertWidget(0, columnTitles(titles, columns, labels), 1);
}

std::string PagedListWindow::showPaged(const std::function<bool()>& open, std::string& picked) {
    bool any = false;
    {
        // The block hides the wait window before the warning or the list appears, also when open
        // throws.
        WaitWhile wait;
        any = open();
    }
    if (!any) {
        ui::showMessage(kMsgPickEmpty, ui::Buttons::Ok, ui::Icon::Exclamation);
        return std::string(kPickCancelled);
    }
    // open must leave the pages before their first page, as startPages does; this call then builds
    // page 1. The size is settled before placing, since the centring uses it.
    pages_.nextPage();
    showPage();
    adjustSize();
    placeListWindow(*this);
    return runChoice(picked);
}

void PagedListWindow::showPage() {
    lstITIRAN_->clear(); // the first line added becomes current again
    for (const std::string& line : pages_.lines())
        lstITIRAN_->addItem(windowText(line));
    lblPage_->setText(windowText(pages_.pageLabel()));
}

void PagedListWindow::nextPage() {
    if (!pages_.nextPage()) {
        ui::showMessage(kMsgPickNoNext, ui::Buttons::Ok);
        return;
    }
    showPage();
}

void PagedListWindow::prevPage() {
    if (!pages_.prevPage()) {
        ui::showMessage(kMsgPickNoPrev, ui::Buttons::Ok);
        return;
    }
    showPage();
}

std::string PagedListWindow::keyOfLine(int line) const {
    return pages_.keyOfLine(line);
}

bool PagedListWindow::listKey(const QKeyEvent& key) {
    // Answering true keeps a plain arrow from the list; other keys go on to the base, which
    // handles Esc.
    if (plainKey(key) && key.key() == Qt::Key_Left) {
        prevPage();
        return true;
    }
    if (plainKey(key) && key.key() == Qt::Key_Right) {
        nextPage();
        return true;
    }
    return ChoiceListWindow::listKey(key);
}

void placeListWindow(QWidget& window) {
    if (QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // On a 1920 x 1080 area at 0,0 a 600 x 400 window goes to x 660 and y 340 + 120 = 460. The
        // placement of the settings runs after this, on the window as moved here.
        window.move(area.x() + (area.width() - window.width()) / 2,
                    area.y() + (area.height() - window.height()) / 2 + 120);
    }
    foundation::SP_PlaceFormWideScreen(&window);
}

} // namespace tmv::extraction
