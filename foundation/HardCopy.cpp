/*
 * Prints a picture of a program window or of the clipboard, with date and time, on a printer or
 * into a PDF file. SP_HardCopyForm takes the picture before a modal preview opens; the user's
 * choice there decides whether it is printed, dropped, or replaced by the clipboard's picture, for
 * which SP_HardCopyClipboard repeats the preview. The preview itself does not print: it leaves its
 * outcome in a hidden label and a flag, read after it closes. The printer is shared state in
 * currentPrinter(), set in the preview's panel and used by the later print. Hooks can replace the
 * clock and the printer list.
 */
#include "foundation/HardCopy.h"

#include "platform/ui/FormStyle.h"
#include "platform/ui/MessageBox.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QIcon>
#include <QCoreApplication>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

#include <filesystem>

namespace tmv::foundation {
namespace {

std::function<std::vector<std::string>()>& printerListHook() {
    static std::function<std::vector<std::string>()> hook;
    return hook;
}

std::function<QDateTime()>& clockHook() {
    static std::function<QDateTime()> hook;
    return hook;
}

QPushButton* button(QWidget* parent, const char* objectName, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(objectName);
    // Push buttons in a QDialog are auto-default, so Enter could press one of them; here a button
    // has to be pressed on purpose.
    b->setAutoDefault(false);
    return b;
}

void showPrintError(const std::string& reason) {
    ui::showMessage(reason, ui::Buttons::Ok);
}

// Shows the picture in a fresh preview window; answers the window's outcome.
struct PreviewOutcome {
    QString state;
    bool clipboardWanted = false;
};

PreviewOutcome runPreview(const QImage& picture) {
    FRM_HDCOPY preview;
    // The picture has to be set before exec(), since showPicture also resets the outcome. The
    // window is built anew on each call, so its outcome is copied out before it is destroyed on
    // return.
    preview.showPicture(picture, hardCopyNow());
    preview.exec();
    return {preview.state(), preview.clipboardWanted()};
}

// A copy printed into a PDF file says where the file went, as every print
// into files does; one on a printer says nothing more.
void printAndReport(const QImage& picture) {
    // Takes the time afresh, so the printed stamp can be later than the one shown in the preview.
    // An empty answer means success.
    const std::string failure = printHardCopy(picture, hardCopyNow());
    if (!failure.empty()) {
        showPrintError(failure);
        return;
    }
    const std::string file = currentPrinter().outputFile;
    if (!file.empty()) {
        const std::filesystem::path path(file);
        ui::showMessage("印刷はファイルに出力しました。\n出力先：" + path.parent_path().string() + "\n" +
                            path.filename().string(),
                        ui::Buttons::Ok);
    }
}

} // namespace

PrinterChoice& currentPrinter() {
    static PrinterChoice choice;
    return choice;
}

std::vector<std::string> installedPrinterNames() {
    if (printerListHook())
        return printerListHook()();
    std::vector<std::string> names;
    for (const QString& name : QPrinterInfo::availablePrinterNames())
        names.push_back(name.toStdString());
    return names;
}

void setPrinterListHook(std::function<std::vector<std::string>()> hook) {
    printerListHook() = std::move(hook);
}

void setHardCopyClock(std::function<QDateTime()> clock) {
    clockHook() = std::move(clock);
}

QDateTime hardCopyNow() {
    return clockHook() ? clockHook()() : QDateTime::currentDateTime();
}

QString hardCopyStamp(const QDateTime& at) {
    return at.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

// Answers an empty string on success, else the message to show. An output file takes precedence
// over any printer name; without one the chosen printer is used, then the system's default, and
// only when both names are empty is no printer reported.
std::string printHardCopy(const QImage& picture, const QDateTime& printedAt) {
    const PrinterChoice& choice = currentPrinter();
    QPrinter printer(QPrinter::HighResolution);
    std::string where; // the printer, for the messages
    if (!choice.outputFile.empty()) {
        where = "出力ファイル「" + choice.outputFile + "」";
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(choice.outputFile));
    } else {
        QString name = QString::fromStdString(choice.printerName);
        if (name.isEmpty())
            name = QPrinterInfo::defaultPrinter().printerName();
        if (name.isEmpty())
            return "プリンタが見つかりません。プリンタを確認して下さい";
        where = "プリンタ「" + name.toStdString() + "」";
        if (QPrinterInfo::printerInfo(name).isNull())
            return where + "が見つかりません。プリンタを確認して下さい";
        printer.setPrinterName(name);
        if (!printer.isValid())
            return where + "を使えません。プリンタを確認して下さい";
    }
    // Set before begin(), so that the viewport read below already has landscape proportions.
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(QStringLiteral("ハードコピー"));

    QPainter painter;
    if (!painter.begin(&printer)) {
        if (!choice.outputFile.empty())
            return "印刷できませんでした。出力ファイルに書き込めません: " + choice.outputFile;
        return where + "で印刷できませんでした。プリンタの準備ができているか確認して下さい";
    }
    const QRect page = painter.viewport();

    // The date and time at the top right, as on the preview.
    QFont font(QStringLiteral("ＭＳ 明朝"), 12);
    painter.setFont(font);
    const QString stamp = hardCopyStamp(printedAt);
    // The height is in printer units. With 200 the stamp takes the rows 0 to 199 and the picture
    // starts at 300, leaving half a line between them.
    const int lineHeight = painter.fontMetrics().height();
    painter.drawText(QRect(page.left(), page.top(), page.width(), lineHeight),
                     Qt::AlignRight | Qt::AlignVCenter, stamp);

    // The picture below it from the left, as large as the page allows.
    const QRect area(page.left(), page.top() + lineHeight * 3 / 2, page.width(),
                     page.height() - lineHeight * 3 / 2);
    if (!picture.isNull() && area.width() > 0 && area.height() > 0) {
        // Fits the picture without distortion, enlarging a small one too: 1600 x 900 in an area of
        // 6000 x 4000 becomes 6000 x 3375, limited by the width.
        const QSize size = picture.size().scaled(area.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRect(area.topLeft(), size), picture);
    }
    if (!painter.end())
        return where + "で印刷できませんでした。プリンタの準備ができているか確認して下さい";
    return {};
}

FRM_HDCOPY::FRM_HDCOPY(QWidget* parent) : QDialog(parent) {
    setObjectName("FRM_HDCOPY");
    setWindowTitle(QStringLiteral("ハードコピー"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setFont(QFont(QStringLiteral("ＭＳ 明朝"), 12));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setModal(true);

    lblDate_ = new QLabel(this);
    lblDate_->setObjectName("lblDate");
    lblDate_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblState_ = new QLabel(this);
    lblState_->setObjectName("lblState");
    lblState_->hide();
    imgPRE_ = new QLabel(this);
    imgPRE_->setObjectName("imgPRE");
    imgPRE_->setFrameShape(QFrame::Box);
    // The picture is stretched to the fixed size below, so the preview can distort one of other
    // proportions; the print keeps them.
    imgPRE_->setScaledContents(true);
    imgPRE_->setFixedSize(783, 565);

    picPrnSel_ = new QFrame(this);
    picPrnSel_->setObjectName("picPrnSel");
    lstPrnSel_ = new QListWidget(picPrnSel_);
    lstPrnSel_->setObjectName("lstPrnSel");
    auto* command1 = button(picPrnSel_, "Command1", "ｷｬﾝｾﾙ");
    auto* command2 = button(picPrnSel_, "Command2", "設定");
    auto* panelButtons = new QHBoxLayout;
    panelButtons->addStretch(1);
    panelButtons->addWidget(command1);
    panelButtons->addWidget(command2);
    auto* panelLayout = new QVBoxLayout(picPrnSel_);
    panelLayout->addWidget(lstPrnSel_);
    panelLayout->addLayout(panelButtons);
    picPrnSel_->hide();

    auto* cmdExit = button(this, "cmdExit", "キャンセル");
    auto* cmdPrint = button(this, "cmdPrint", "この画面を印刷する");
    auto* cmdClip = button(this, "cmdClip", "クリップボード内容");
    auto* cmdPrnSel = button(this, "cmdPrnSel", "プリンタ選択");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdPrint);
    buttons->addWidget(cmdClip);
    buttons->addWidget(cmdPrnSel);
    buttons->addStretch(1);
    buttons->addWidget(cmdExit);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblDate_);
    layout->addWidget(imgPRE_);
    layout->addWidget(picPrnSel_);
    layout->addLayout(buttons);

    connect(cmdPrint, &QPushButton::clicked, this, &FRM_HDCOPY::printClicked);
    connect(cmdExit, &QPushButton::clicked, this, &FRM_HDCOPY::exitClicked);
    connect(cmdClip, &QPushButton::clicked, this, &FRM_HDCOPY::clipClicked);
    connect(cmdPrnSel, &QPushButton::clicked, this, &FRM_HDCOPY::SP_ListPrinters);
    connect(command1, &QPushButton::clicked, this, &FRM_HDCOPY::closePrinterPanel);
    connect(command2, &QPushButton::clicked, this, &FRM_HDCOPY::SP_ChoosePrinter);
    connect(lstPrnSel_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // SP_ChoosePrinter reads the current item, so the double-clicked one is made current
        // first.
        lstPrnSel_->setCurrentItem(item);
        SP_ChoosePrinter();
    });

    // The window places itself at the top-left corner of the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().topLeft());
    else
        move(0, 0);
}

// Until a button is pressed the outcome reads as not printed, so closing by a route that sets no
// state counts as a cancel.
void FRM_HDCOPY::showPicture(const QImage& picture, const QDateTime& at) {
    lblState_->setText(QStringLiteral("CANCEL"));
    clipboardWanted_ = false;
    lblDate_->setText(hardCopyStamp(at));
    imgPRE_->setPixmap(QPixmap::fromImage(picture));
}

QString FRM_HDCOPY::state() const {
    return lblState_->text();
}

// Only marks the outcome and closes; the print follows in the caller, once exec() has returned,
// with the picture kept there.
void FRM_HDCOPY::printClicked() {
    lblState_->setText(QStringLiteral("OK"));
    done(QDialog::Accepted);
}

void FRM_HDCOPY::exitClicked() {
    lblState_->setText(QStringLiteral("CAN"));
    done(QDialog::Rejected);
}

void FRM_HDCOPY::clipClicked() {
    lblState_->setText(QStringLiteral("CANCEL"));
    clipboardWanted_ = true;
    done(QDialog::Rejected);
}

void FRM_HDCOPY::SP_ListPrinters() {
    picPrnSel_->show();
    // Emptied first, or a second press would list each printer twice. Clearing also drops the
    // selection, so a printer has to be picked anew.
    lstPrnSel_->clear();
    for (const std::string& name : installedPrinterNames())
        lstPrnSel_->addItem(QString::fromStdString(name));
}

void FRM_HDCOPY::SP_ChoosePrinter() {
    QListWidgetItem* item = lstPrnSel_->currentItem();
    // An item can be current without being selected, for example when the list has merely gained
    // the focus, so both are tested.
    if (!item || !item->isSelected()) {
        // Nothing chosen: the current printer stays, and the user is told so.
        ui::showMessage("プリンタが選択されていません", ui::Buttons::Ok, ui::Icon::Exclamation);
        return;
    }
    const std::string name = item->text().toStdString();
    // Changes the choice for later hard copies too, not just for this preview. While an output
    // file is set it has no effect, as printHardCopy looks at that first.
    currentPrinter().printerName = name;
    picPrnSel_->hide();
    ui::showMessage(name + "に設定しました", ui::Buttons::Ok);
}

void FRM_HDCOPY::closePrinterPanel() {
    picPrnSel_->hide();
}

// QDialog would answer Escape with reject() and leave the state at "CANCEL"; going through
// exitClicked makes the key the same as the exit button.
void FRM_HDCOPY::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        exitClicked();
        return;
    }
    QDialog::keyPressEvent(event);
}

void FRM_HDCOPY::closeEvent(QCloseEvent* event) {
    lblState_->setText(QStringLiteral("CAN"));
    QDialog::closeEvent(event);
}

void SP_HardCopyForm(QWidget* form) {
    if (!form)
        return;
    // The whole window of the screen, taken once for the preview and kept for
    // printing.
    const QImage kept = form->window()->grab().toImage();
    const PreviewOutcome outcome = runPreview(kept);
    if (outcome.state == QLatin1String("OK"))
        printAndReport(kept);
    else if (outcome.clipboardWanted)
        SP_HardCopyClipboard();
}

QPixmap hardCopyIcon() {
    QPixmap pix(16, 16);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setPen(QColor(60, 60, 60));
    p.setBrush(QColor(230, 230, 230));
    p.drawRect(1, 6, 13, 6);
    p.setBrush(Qt::white);
    p.drawRect(4, 1, 7, 5);
    p.drawRect(4, 10, 7, 5);
    p.setPen(QColor(40, 160, 40));
    p.drawPoint(12, 8);
    return pix;
}

namespace {

// The icon of every screen's hard-copy picture, drawn once per application
// and shared; it goes with the application.
class HardCopyIconHolder : public QObject {
public:
    using QObject::QObject;
    QIcon icon;
};

QIcon sharedHardCopyIcon() {
    // The application owns the holder as its child, and the QPointer turns null when it is
    // deleted. The icon's pixmap must not outlive the application, and a second application in the
    // same process gets a new one.
    static QPointer<HardCopyIconHolder> holder;
    if (!holder) {
        holder = new HardCopyIconHolder(QCoreApplication::instance());
        holder->icon = QIcon(hardCopyIcon());
    }
    return holder->icon;
}

} // namespace

QWidget* makeHardCopyPicture(QWidget* form) {
    auto* picture = new QToolButton(form);
    picture->setObjectName("imgHDCopy");
    picture->setAutoRaise(true);
    picture->setFocusPolicy(Qt::NoFocus);
    picture->setIcon(sharedHardCopyIcon());
    picture->setToolTip(QStringLiteral("ハードコピー"));
    // The button belongs to the form, and with the form as context the connection ends with it, so
    // the captured pointer is not used after the form is gone.
    QObject::connect(picture, &QToolButton::clicked, form, [form] { SP_HardCopyForm(form); });
    return picture;
}

void SP_HardCopyClipboard() {
    // The clipboard button restarts the loop with what the clipboard holds at that moment; the
    // loop ends on a print, a cancel, or a clipboard without a picture.
    for (;;) {
        const QImage shown = QGuiApplication::clipboard()->image();
        if (shown.isNull()) {
            ui::showMessage("ｸﾘｯﾌﾟﾎﾞｰﾄﾞに画面がありません\n印刷したい画面を指定するのは、\n"
                            "Alt を押しながら print を押します\n",
                            ui::Buttons::Ok);
            return;
        }
        const PreviewOutcome outcome = runPreview(shown);
        if (outcome.state == QLatin1String("OK")) {
            // The clipboard's picture as it is now.
            QImage now = QGuiApplication::clipboard()->image();
            // The user may have copied something else while the preview was open; when that is not
            // a picture, the one shown is printed.
            printAndReport(now.isNull() ? shown : now);
            return;
        }
        if (!outcome.clipboardWanted)
            return;
    }
}

} // namespace tmv::foundation
