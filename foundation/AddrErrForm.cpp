/*
 * Builds the modal warning window in code and turns the user's radio button into a number from 1
 * to 3. SP_ShowAddrErrWarning drives it: it fetches the shared window, fills the three labels,
 * blocks in exec() and then reads the choice. The constructor wires the F12 button to
 * runClicked(), which ends exec(); Esc and a close request leave the window open. The window
 * outlives a showing, so the labels must be filled again before the next one.
 */
#include "foundation/AddrErrForm.h"

#include "foundation/Chaining.h"
#include "foundation/Focus.h"
#include "foundation/SysStartUp.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/FunctionKeys.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace tmv::foundation {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QLabel* label(QWidget* parent, const char* objectName, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(objectName);
    return l;
}

QFrame* panel(QWidget* parent, const QColor& colour) {
    auto* f = new QFrame(parent);
    ui::fillBackColor(f, colour);
    return f;
}

} // namespace

FRM_CHKERR::FRM_CHKERR(QWidget* parent) : QDialog(parent) {
    setObjectName("FRM_CHKERR");
    // CustomizeWindowHint switches off the default title bar buttons; with the title hint alone
    // the bar shows a caption but no close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(QFont(QStringLiteral("ＭＳ Ｐ明朝"), 12));
    setModal(true);
    // Composed once at construction, so the login record must have been read before the first
    // warning; the kept window does not follow a later change.
    setWindowTitle(q(windowCaption("(CHKERR) ", Sys().loginId)));

    auto* label1 = label(this, "Label1", QStringLiteral("メールアドレスの警告"));
    label1->setFont(QFont(QStringLiteral("ＭＳ ゴシック"), 15));
    ui::setForeColor(label1, Qt::red);
    lblADDR_ = label(this, "lblADDR", {});
    QFont addrFont = font();
    addrFont.setPointSizeF(14.25);
    lblADDR_->setFont(addrFont);
    ui::setForeColor(lblADDR_, Qt::blue);
    auto* label3 = label(this, "Label3",
                         QStringLiteral("このメールアドレスは、過去に下記送信エラーになった事があります。"));

    // The error and its time on a light cyan panel.
    QFrame* errorPanel = panel(this, QColor(0xC0, 0xFF, 0xFF));
    auto* label4 = label(errorPanel, "Label4", QStringLiteral("エラー内容"));
    lblErNai_ = label(errorPanel, "lblErNai", {});
    auto* label5 = label(errorPanel, "Label5", QStringLiteral("送信エラー発生日時"));
    lblErYMD_ = label(errorPanel, "lblErYMD", {});
    auto* errorLayout = new QVBoxLayout(errorPanel);
    auto* row1 = new QHBoxLayout;
    row1->addWidget(label4);
    row1->addWidget(lblErNai_, 1);
    auto* row2 = new QHBoxLayout;
    row2->addWidget(label5);
    row2->addWidget(lblErYMD_, 1);
    errorLayout->addLayout(row1);
    errorLayout->addLayout(row2);

    auto* label6 = label(this, "Label6", QStringLiteral("処理を選択して F:12 実行をクリックしてください。"));

    // The three choices on a light yellow panel.
    QFrame* choicePanel = panel(this, QColor(0xFF, 0xFF, 0xC0));
    opt1_ = new QRadioButton(QStringLiteral("アドレスを修正する。"), choicePanel);
    opt1_->setObjectName("opt1");
    // Radio buttons under one parent exclude each other, so with this first check one of the three
    // is set from the start, which choice() relies on.
    opt1_->setChecked(true);
    opt2_ = new QRadioButton(QStringLiteral("アドレスは正常なのでエラーとしない。"), choicePanel);
    opt2_->setObjectName("opt2");
    opt3_ = new QRadioButton(
        QStringLiteral("アドレスは正常なのでエラーにせず、さらに以降このアドレスの警告を行わない。"),
        choicePanel);
    opt3_->setObjectName("opt3");
    auto* label2 =
        label(choicePanel, "Label2", QStringLiteral("↑次回送信時にエラーになれば警告は復活します。"));
    QFont small = font();
    small.setPointSize(9);
    label2->setFont(small);
    auto* choiceLayout = new QVBoxLayout(choicePanel);
    choiceLayout->addWidget(opt1_);
    choiceLayout->addWidget(opt2_);
    choiceLayout->addWidget(opt3_);
    choiceLayout->addWidget(label2);

    // The button on a dark blue strip.
    QFrame* strip = panel(this, QColor(0x0F, 0x4D, 0x75));
    cmdF12_ = new QPushButton(QStringLiteral("F12:実　行"), strip);
    cmdF12_->setObjectName("cmdF12");
    // Push buttons in a QDialog are auto-default, so Enter would press this one; switched off,
    // Enter does not run the choice.
    cmdF12_->setAutoDefault(false);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->addStretch(1);
    stripLayout->addWidget(cmdF12_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label1);
    layout->addWidget(lblADDR_);
    layout->addWidget(label3);
    layout->addWidget(errorPanel);
    layout->addWidget(label6);
    layout->addWidget(choicePanel);
    layout->addWidget(strip);
    resize(646, 317);

    connect(cmdF12_, &QPushButton::clicked, this, &FRM_CHKERR::runClicked);
    // F12 anywhere in the window presses cmdF12; Esc closes nothing.
    auto* keys = new ui::FunctionKeys(this, {12});
    keys->setCancelButton(nullptr);

    // Centred in the free area of the primary screen, which needs the size set by resize() above:
    // an area 1920 wide gives (1920 - 646) / 2 = 637 from its left edge.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    SP_PlaceFormWideScreen(this);
}

void FRM_CHKERR::setAddress(const std::string& address) {
    lblADDR_->setText(q(address));
}

void FRM_CHKERR::setErrorText(const std::string& text) {
    lblErNai_->setText(q(text));
}

void FRM_CHKERR::setErrorTime(const std::string& text) {
    lblErYMD_->setText(q(text));
}

int FRM_CHKERR::choice() const {
    if (opt1_->isChecked())
        return 1;
    if (opt2_->isChecked())
        return 2;
    return 3;
}

// Values other than 2 and 3, such as 0, select the first button; checking one button unchecks its
// neighbours.
void FRM_CHKERR::setChoice(int choice) {
    (choice == 3 ? opt3_ : choice == 2 ? opt2_ : opt1_)->setChecked(true);
}

// done() hides the window without sending a close event, so closeEvent() cannot stop it, and makes
// exec() return.
void FRM_CHKERR::runClicked() {
    done(QDialog::Accepted);
}

void FRM_CHKERR::closeEvent(QCloseEvent* event) {
    // Only F12 closes the window.
    event->ignore();
}

// The window has no parent. QPointer turns null if something deletes it, and the next call then
// makes a new one instead of using a dead pointer.
FRM_CHKERR& chkErrForm() {
    static QPointer<FRM_CHKERR> form;
    if (!form)
        form = new FRM_CHKERR;
    return *form;
}

int SP_ShowAddrErrWarning(const std::string& address, const std::string& errorText,
                          const std::string& errorTime) {
    FRM_CHKERR& form = chkErrForm();
    form.setAddress(address);
    form.setErrorText(errorText);
    form.setErrorTime(errorTime);
    // The result of exec() is not needed; the buttons survive the hiding, so the choice is read
    // afterwards.
    form.exec();
    return form.choice();
}

} // namespace tmv::foundation
