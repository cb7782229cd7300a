/*
 * Two dialogs for picking a printer. The first only records which button was pressed and which row
 * is current, and leaves acting on them to its caller. The second applies the choice itself, to
 * the engine and to the user's saved setting. It switches one button column between a first view
 * and a printer list, and its constructor leaves the widgets of both in place, so prepare() has to
 * run before the window is shown.
 */
#include "print/framework/PrinterChoice.h"

#include "print/framework/KeisEngine.h"
#include "print/framework/PrintedFiles.h"
#include "print/framework/PrinterSettings.h"

#include "foundation/Focus.h"
#include "platform/ui/FormStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace tmv::print {
namespace {

// The window must have its final size already, since half of it is subtracted from the screen's
// centre. On a free area of 1920 x 1080 at the origin, a 400 x 200 window goes to (959 - 199, 539
// - 99) = (760, 440).
void centre(QWidget& w) {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        w.move(screen->availableGeometry().center() - w.rect().center());
    foundation::SP_PlaceFormWideScreen(&w);
}

} // namespace

void setUpPrintWindow(QDialog& dialog, const char* name, const QString& caption, const QFont& font) {
    dialog.setObjectName(name);
    dialog.setWindowTitle(caption);
    // CustomizeWindowHint drops the default title-bar hints, so WindowTitleHint has to be named
    // again for the caption to appear.
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    dialog.setFont(font);
}

QPushButton* dialogButton(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // Push buttons inside a QDialog are auto-default unless told otherwise, and Enter in the list
    // could then press one of them.
    b->setAutoDefault(false);
    return b;
}

FRM_P3keis3::FRM_P3keis3(QWidget* parent) : QDialog(parent) {
    setUpPrintWindow(*this, "FRM_P3keis3", QStringLiteral("プリンターの選択"),
                     ui::screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 10));
    auto* root = new QVBoxLayout(this);
    auto* lbl1 =
        new QLabel(QStringLiteral("指定したいプリンタをクリックして、選択ボタンを押してください"), this);
    lbl1->setObjectName("lbl1");
    lbl1->setWordWrap(true);
    lstPrn = new QListWidget(this);
    lstPrn->setObjectName("lstPrn");
    // Carries the outcome as text. It is empty until one of the two buttons is clicked, so
    // result() gives "" before that.
    lblFunc = new QLabel(this);
    lblFunc->setObjectName("lblFunc");
    lblFunc->hide();
    auto* row = new QHBoxLayout;
    auto* sen = dialogButton(this, "cmdSen", QStringLiteral("選択"));
    auto* can = dialogButton(this, "cmdCan", QStringLiteral("キャンセル"));
    row->addStretch(1);
    row->addWidget(sen);
    row->addWidget(can);
    root->addWidget(lbl1);
    root->addWidget(lstPrn, 1);
    root->addLayout(row);
    resize(ui::tw(6150), ui::tw(2985) + 40);
    centre(*this);
    // The outcome is written before done(), so it can be read as soon as the dialog reports that
    // it has finished. Clicking with no current row also accepts; the caller then gets "" from
    // chosen().
    connect(sen, &QPushButton::clicked, this, [this] {
        lblFunc->setText(QStringLiteral("RUN"));
        hide();
        done(Accepted);
    });
    connect(can, &QPushButton::clicked, this, [this] {
        lblFunc->setText(QStringLiteral("CAN"));
        hide();
        done(Rejected);
    });
}

// The loop runs to the end, so if a name is listed twice the later row becomes current. A printer
// that is not in the list sets no row.
void FRM_P3keis3::fill(const std::vector<std::string>& names, const std::string& current) {
    lstPrn->clear();
    for (const auto& n : names)
        lstPrn->addItem(QString::fromStdString(n));
    for (int i = 0; i < lstPrn->count(); ++i)
        if (lstPrn->item(i)->text().toStdString() == current)
            lstPrn->setCurrentRow(i);
}

std::string FRM_P3keis3::result() const {
    return lblFunc->text().toStdString();
}

std::string FRM_P3keis3::chosen() const {
    return lstPrn->currentItem() ? lstPrn->currentItem()->text().toStdString() : std::string();
}

// Esc is sent through the cancel button so that "CAN" is recorded; QDialog's own handling would
// reject without it. The lookup relies on the object name given in the constructor.
void FRM_P3keis3::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        findChild<QPushButton*>("cmdCan")->click();
        return;
    }
    QDialog::keyPressEvent(e);
}

FRM_PrnSet::FRM_PrnSet(QWidget* parent) : QDialog(parent) {
    setUpPrintWindow(*this, "FRM_PrnSet", QStringLiteral("印刷の設定"),
                     ui::screenFont(QStringLiteral("ＭＳ 明朝"), 12));
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 6, 0);
    auto* picExit = new QWidget(this);
    picExit->setObjectName("picExit");
    ui::fillBackColor(picExit, QColor(0, 0, 128));
    auto* buttons = new QVBoxLayout(picExit);
    cmdDOS = dialogButton(picExit, "cmdDOS", QStringLiteral("プリンタの設定"));
    cmdEsc = dialogButton(picExit, "cmdEsc", QStringLiteral("ESC:閉じる"));
    cmdPrnSel = dialogButton(picExit, "cmdPrnSel", QStringLiteral("プリンタ選択"));
    cmdSenSen = dialogButton(picExit, "cmdSenSen", QStringLiteral("プリンタ選択"));
    cmdSenCan = dialogButton(picExit, "cmdSenCan", QStringLiteral("キャンセル"));
    // The buttons of both views share this column. Hidden widgets take no room in a layout, so
    // each view closes up without gaps.
    for (auto* b : {cmdDOS, cmdPrnSel, cmdSenSen, cmdSenCan, cmdEsc})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* right = new QVBoxLayout;
    auto* label1 = new QLabel(QStringLiteral("現在のプリンタ"), this);
    label1->setObjectName("Label1");
    lblNowPrinter = new QLabel(this);
    lblNowPrinter->setObjectName("lblNowPrinter");
    lblNowPrinter->setFont(ui::screenFont(QStringLiteral("ＭＳ 明朝"), 16));
    ui::setForeColor(lblNowPrinter, QColor(0, 0, 255));
    lblNowPrinter->setWordWrap(true); // a long printer or file name takes a second line
    lstPrnSel = new QListWidget(this);
    lstPrnSel->setObjectName("lstPrnSel");
    right->addWidget(label1);
    right->addWidget(lblNowPrinter);
    right->addWidget(lstPrnSel, 1);
    right->addStretch(0);
    root->addWidget(picExit);
    root->addLayout(right, 1);
    resize(ui::tw(8040), ui::tw(2520) + 60);
    centre(*this);
    // The name is set before the dialog receives the printer, so the dialog opens for that device.
    // exec() blocks until the user closes it.
    preferences_ = [this](const std::string& name) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setPrinterName(QString::fromStdString(name));
        QPageSetupDialog dialog(&printer, this);
        dialog.exec();
    };
    connect(cmdEsc, &QPushButton::clicked, this, [this] { reject(); });
    connect(cmdPrnSel, &QPushButton::clicked, this, [this] { listPrinters(); });
    connect(cmdSenSen, &QPushButton::clicked, this, [this] { choose(); });
    connect(lstPrnSel, &QListWidget::itemDoubleClicked, this, [this] { choose(); });
    connect(cmdSenCan, &QPushButton::clicked, this, [this] { cancelList(); });
    connect(cmdDOS, &QPushButton::clicked, this, [this] { preferences(); });
}

void FRM_PrnSet::showCurrentPrinter() {
    // Printing into PDF files: said here instead of a printer's name, with
    // the folder as the tooltip.
    lblNowPrinter->setText(QString::fromStdString(printerShownText(strCurPrinter)));
    lblNowPrinter->setToolTip(QString::fromStdString(printFileFolder()));
}

// The name is stored first because showCurrentPrinter() reads it; cancelList() then brings up the
// first view.
void FRM_PrnSet::prepare(const std::string& currentPrinter) {
    strCurPrinter = currentPrinter;
    showCurrentPrinter();
    cancelList();
}

// Reads the catalogue again on each call, so the rows follow the printers installed at that
// moment. Hiding cmdEsc also changes what the Esc key does, see keyPressEvent().
void FRM_PrnSet::listPrinters() {
    cmdEsc->hide();
    cmdPrnSel->hide();
    cmdDOS->hide();
    cmdSenSen->show();
    cmdSenCan->show();
    lstPrnSel->clear();
    for (const auto& n : printerCatalog().names())
        lstPrnSel->addItem(QString::fromStdString(n));
    for (int i = 0; i < lstPrnSel->count(); ++i)
        if (lstPrnSel->item(i)->text().toStdString() == strCurPrinter) {
            lstPrnSel->setCurrentRow(i);
            break;
        }
    lstPrnSel->show();
}

void FRM_PrnSet::choose() {
    if (!lstPrnSel->currentItem())
        return;
    const std::string name = lstPrnSel->currentItem()->text().toStdString();
    const auto names = printerCatalog().names();
    // The printer may have gone since the list was filled. The previous one then stays in force,
    // yet the window still closes as accepted, so callers should take the name from
    // currentPrinter() and not infer a change from Accepted.
    if (std::find(names.begin(), names.end(), name) != names.end()) {
        // Three places take the name: this window, the engine for the running program, and the
        // settings file that startPrinter() reads.
        strCurPrinter = name;
        engine().setPrinterName(name);
        savePrinter(name);
    }
    showCurrentPrinter();
    cancelList();
    hide();
    done(Accepted);
}

void FRM_PrnSet::cancelList() {
    cmdEsc->show();
    cmdPrnSel->show();
    cmdDOS->show();
    cmdSenSen->hide();
    cmdSenCan->hide();
    lstPrnSel->hide();
}

void FRM_PrnSet::preferences() {
    // Hidden first, with pending events processed, so that the window has left the screen before
    // the action blocks in its own dialog. With no current printer nothing is opened, but the
    // result is still Accepted.
    hide();
    QCoreApplication::processEvents();
    if (preferences_ && !strCurPrinter.empty())
        preferences_(strCurPrinter);
    done(Accepted);
}

// Esc closes the window only in the first view, recognised by cmdEsc being visible. In the list
// view the key is swallowed, because passing it on would make QDialog reject the whole window.
void FRM_PrnSet::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        if (cmdEsc->isVisible())
            reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

} // namespace tmv::print
