/*
 * Takes a postal-code look-up from the first loading of the key table to the stored result.
 * SP_ZipLookup asks the dictionary for matches and opens the choice window only when there are two
 * or more. The window reports through the text of its hidden status label: ask presets "CAN",
 * choose writes "SEN", and hiding the window ends the modal loop. List rows equal the indexes of
 * the vector given to fill, so fill has to run before ask, and chosenRow has to be read before the
 * next fill.
 */
#include "customers/ZipDictForm.h"

#include "platform/ui/MessageBox.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace tmv::customers {
namespace {

// Uses the present size of the widget, so a resize has to come first. On an area 1920 wide
// starting at 0, a window 640 wide lands at x = 640.
void centre(QWidget* w) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        w->move(area.x() + (area.width() - w->width()) / 2, area.y() + (area.height() - w->height()) / 2);
    }
}

// One entry for the whole program run, with empty texts until the first hit. A look-up that ends
// in "NG" or "CAN" leaves the previous entry in place.
ZipEntry& chosen() {
    static ZipEntry entry;
    return entry;
}

} // namespace

// ---- FRM_QXZIP -----------------------------------------------------------------

FRM_QXZIP::FRM_QXZIP(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("FRM_QXZIP"));
    setWindowTitle(QStringLiteral("FRM_QXZIP 住所の選択"));
    setModal(true);

    auto* label1 = new QLabel(
        QStringLiteral("該当のものをダブルクリックしてください。(Enter キーでも選択できます。）"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    list1_ = new QListWidget(this);
    list1_->setObjectName(QStringLiteral("List1"));
    list1_->setFont(QFont(QStringLiteral("ＭＳ 明朝"), 12));
    list1_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Whole lines: entries of neighbouring codes often differ only in the
    // last characters of the town.
    list1_->setTextElideMode(Qt::ElideNone);
    list1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The list has the focus while the window is open, so the filter is where Enter can be caught
    // before the list handles it.
    list1_->installEventFilter(this);
    cmdEsc_ = new QPushButton(QStringLiteral("ESC:キャンセル"), this);
    cmdEsc_->setObjectName(QStringLiteral("cmdEsc"));
    // Push buttons in a QDialog are auto-default otherwise, and Enter could then press the cancel
    // button.
    cmdEsc_->setAutoDefault(false);
    lblStatus_ = new QLabel(this);
    lblStatus_->setObjectName(QStringLiteral("lblStatus"));
    // Never shown: the label only carries the answer from choose or cancel back to ask.
    lblStatus_->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdEsc_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label1);
    layout->addWidget(list1_, 1);
    layout->addLayout(buttons);
    resize(kMinimumWidth, 420);
    centre(this);

    connect(cmdEsc_, &QPushButton::clicked, this, &FRM_QXZIP::cancel);
    connect(list1_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { choose(); });
}

void FRM_QXZIP::fill(const std::vector<ZipEntry>& entries) {
    list1_->clear();
    const QFontMetrics metrics(list1_->font());
    int widest = 0;
    for (const ZipEntry& entry : entries) {
        const QString line = QString::fromStdString(zipChoiceLine(entry));
        list1_->addItem(line);
        // Measured in the list's own font, since the window's font would give other widths.
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    if (list1_->count() > 0)
        list1_->setCurrentRow(0);
    fitWidth(widest);
}

void FRM_QXZIP::fitWidth(int widestLine) {
    // The window grows (never beyond the screen) until the widest line shows
    // whole; what the screen cannot hold is reached with the scroll bar.
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    const int chrome = margins.left() + margins.right() + 2 * list1_->frameWidth();
    // The room for a vertical scroll bar is added below even when none is needed, so that one
    // appearing does not cover the line ends.
    const int itemMargins =
        2 * list1_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list1_) + 8;
    int wanted = std::max(kMinimumWidth, widestLine + itemMargins + chrome +
                                             list1_->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        wanted = std::min(wanted, screen->availableGeometry().width());
    // Also shrinks the window again, down to kMinimumWidth, when a later fill has shorter lines.
    if (wanted != width()) {
        resize(wanted, height());
        centre(this);
    }
}

std::string FRM_QXZIP::ask() {
    // The preset makes every way out that does not pass through choose count as cancelled, and
    // wipes a "SEN" left from the previous use.
    lblStatus_->setText(QStringLiteral("CAN"));
    list1_->setFocus();
    exec();
    return lblStatus_->text().toStdString();
}

int FRM_QXZIP::chosenRow() const {
    const auto selected = list1_->selectedItems();
    return selected.isEmpty() ? -1 : list1_->row(selected.front());
}

void FRM_QXZIP::choose() {
    // Without a selected line the window stays open: nothing is taken that
    // the user did not choose.
    if (chosenRow() < 0)
        return;
    lblStatus_->setText(QStringLiteral("SEN"));
    hide();
}

void FRM_QXZIP::cancel() {
    lblStatus_->setText(QStringLiteral("CAN"));
    hide();
}

// QDialog calls this for Esc and for closing the window; the redirection keeps the status text in
// step with both.
void FRM_QXZIP::reject() {
    cancel();
}

bool FRM_QXZIP::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list1_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            choose();
            // Consumed even when no line is selected, so Enter does not travel on to the dialog.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

FRM_QXZIP& qxzipForm() {
    static QPointer<FRM_QXZIP> form;
    // QPointer turns null when the window is destroyed elsewhere, and a new one is then made
    // instead of using a dangling pointer.
    if (!form)
        form = new FRM_QXZIP;
    return *form;
}

// ---- FRM_ZipInit -----------------------------------------------------------------

FRM_ZipInit::FRM_ZipInit(QWidget* parent)
    : WaitWindow(QStringLiteral("FRM_ZipInit 準備中"), 6000, 1500, false, parent) {
    setObjectName(QStringLiteral("FRM_ZipInit"));
    auto* label = new QLabel(QStringLiteral("郵便番号辞書を準備しています。しばらくお待ちください。"), this);
    label->setObjectName(QStringLiteral("Label1"));
    label->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    placeOnScreen();
}

// ---- the look-up -------------------------------------------------------------------

void SP_ZipLookup(const std::filesystem::path& folder, std::string_view code, std::string& result) {
    ZipDictionary& dictionary = zipDictionary();
    if (!dictionary.loaded()) {
        std::string present;
        SP_ZipFilesPresent(folder, present);
        if (present != "OK") {
            ui::showMessage(kMsgZipNoData, ui::Buttons::Ok);
            result = "NG";
            return;
        }
        FRM_ZipInit wait;
        wait.show();
        // Loading blocks this thread, so the wait window needs this chance to be painted first.
        QCoreApplication::processEvents();
        dictionary.loadKeys(folder);
        wait.hide();
    }
    // Catches files that are present but gave no keys; the return value of loadKeys is not needed
    // for that.
    if (!dictionary.loaded()) {
        ui::showMessage(kMsgZipNoData, ui::Buttons::Ok);
        result = "NG";
        return;
    }

    const std::vector<ZipEntry> hits = dictionary.find(folder, code);
    if (hits.empty()) {
        result = "NG";
        return;
    }
    if (hits.size() == 1) {
        chosen() = hits.front();
        result = "OK";
        return;
    }
    FRM_QXZIP& form = qxzipForm();
    form.fill(hits);
    if (form.ask() != "SEN") {
        result = "CAN";
        return;
    }
    // "SEN" is set only with a line selected, so the row is not -1 here, and the selection
    // survives the hiding of the window.
    chosen() = hits.at(static_cast<std::size_t>(form.chosenRow()));
    result = "OK";
}

const ZipEntry& ZipChosen() {
    return chosen();
}

} // namespace tmv::customers
