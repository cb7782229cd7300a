/*
 * Lays out the form on which a member number is entered or looked up, and keeps that number in its
 * formatted shape. When the focus leaves the number box, the event filter calls formatMemberNo,
 * which formats the text with the terminal and the shop digits and writes it back if it differs. A
 * change of the number clears the customer name beside it, so a caller sets the name after the
 * number. The flag leftBlank_ remembers that the box was blank before it was formatted.
 */
#include "customers/MemberEntryForm.h"

#include "customers/FormPieces.h"
#include "foundation/Chaining.h"
#include "foundation/Focus.h"
#include "foundation/TextUtil.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ImText.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace tmv::customers {
namespace {

QLabel* makeEntryLabel(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
                       int height) {
    return ui::placeLabel(parent, name, text, left, top, width, height);
}

// The three entry fields made here differ in place, width and byte limit: 7, 2 and 1.
ui::ImText* makeField(QWidget* parent, const char* name, int maxBytes, int left, int top, int width) {
    return ui::placeField(parent, name, maxBytes, ui::CharType::HalfWidthOnly, left, top, width, 420);
}

} // namespace

FRM_TMVA0101::FRM_TMVA0101(QWidget* parent) : MainForm(parent) {
    setUpFixedForm(*this, "FRM_TMVA0101", QStringLiteral("(TMVA0101) "), 11880, 8595,
                   screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 12));

    placeTitleBand(this, "Label6", QStringLiteral("お客様情報の登録/修正"), 6000)->setProperty("Index", 1);
    makeNotices(8900, 20, 10350, 140);

    // The member number.
    auto* numberFrame = ui::placeGroup(this, "Picture1", QString(), 300, 720, 11280, 1500);
    numberFrame->setProperty("Index", 0);
    makeEntryLabel(numberFrame, "Label2", QStringLiteral("会員番号"), 200, 330, 1300, 400)
        ->setProperty("Index", 0);
    txtKaiBan = makeField(numberFrame, "txtKaiBan", 7, 1500, 300, 1500);
    txtKaiBan->setProperty("TabIndex", 1);
    lblFrmmemo = makeEntryLabel(numberFrame, "lblFrmmemo", QString(), 3200, 330, 4200, 400);
    // The caption and the box sit on a widget of their own, so showShopDigitsBox can show or hide
    // both at once.
    picYoku = new QWidget(numberFrame);
    picYoku->setObjectName("picYoku");
    picYoku->setGeometry(tw(7500), tw(250), tw(3600), tw(560));
    makeEntryLabel(picYoku, "Label1", QStringLiteral("よく使う店番後ろ２桁"), 0, 80, 2700, 400);
    txtYoku = makeField(picYoku, "txtYoku", 2, 2800, 50, 600);
    txtYoku->setProperty("TabIndex", 2);

    // List and search.
    auto* listFrame = ui::placeGroup(this, "Picture2", QStringLiteral("索引リストからの選択"), 300, 2350, 11280, 1500);
    txtJyunb = makeField(listFrame, "txtJyunb", 1, 300, 650, 500);
    txtJyunb->setProperty("TabIndex", 3);
    QWidget* choices = placeChoicePanel(listFrame, 600, 6800);
    lbl1Jyunb = placeChoiceLabel(choices, "lbl1Jyunb", QStringLiteral("1:先頭から"), 0, 1600);
    lbl2Jyunb = placeChoiceLabel(choices, "lbl2Jyunb", QStringLiteral("2:指定番号以降"), 1700, 2100);
    lbl3Jyunb = placeChoiceLabel(choices, "lbl3Jyunb", QStringLiteral("3:検索条件を指定して探す"), 3900, 2900);
    cmdF2 = placeButton(listFrame, "cmdF2", QStringLiteral("F2:一覧表示"), 8300, 550, 2600, 600);
    // Made after the list frame and on the same parent, so Qt stacks it above the frame it
    // overlaps. It ends at 2710, above the field, which starts at 3000.
    picHELP1 = placeClickHint(this, 1300, 2380);
    // The name must match the one placeClickHint gives its label; findChild returns null for an
    // unknown name.
    picHELP1->findChild<QLabel*>("Label10")->setProperty("Index", 0);

    auto* guide = makeEntryLabel(
        this, "Label2",
        QStringLiteral("修正の場合に、会員番号がわからない場合は、3:検索条件を指定して探す "
                       "にして F2:一覧表示をクリックしてください。名前等いろいろ指定して探す事ができます。"),
        300, 3950, 11280, 700);
    // Two labels are named "Label2"; only this property tells them apart.
    guide->setProperty("Index", 3);
    guide->setWordWrap(true);
    guide->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 10));

    // The rows stack without overlap: this frame ends at 5950, the run band covers 6100 to 7000,
    // the exit band 7100 to 8000, and the status line follows at 8150.
    placePrintFrame(this, "Picture3", QStringLiteral("お客様内容の印刷"), 4750, cmdF7, cmdF8);

    // Opening a customer.
    placeButtonBand(this, "picRUN", 6100,
                    {{&cmdF4, "cmdF4", QStringLiteral("F4:前会員修正"), 150, 2150},
                     {&cmdF9, "cmdF9", QStringLiteral("F9:次会員修正"), 2450, 2150},
                     {&cmdF10, "cmdF10", QStringLiteral("F10:削　除"), 4750, 2150},
                     {&cmdF11, "cmdF11", QStringLiteral("F11:新規入力"), 7050, 2150},
                     {&cmdF12, "cmdF12", QStringLiteral("F12:修　正"), 9350, 2300}});
    cmdEsc = placeMenuExitBand(this, 7100, 150);
    ui::placeStatusLine(this, 8150);

    // Must follow the building of all the controls, because the list copies the pointers as they
    // are at this moment.
    setTabChain(
        {txtKaiBan, txtYoku, txtJyunb, cmdF2, cmdF7, cmdF8, cmdF4, cmdF9, cmdF10, cmdF11, cmdF12, cmdEsc});

    // textChanged fires for typing and for text set by code alike, so formatting the number also
    // clears the name and the flag.
    connect(txtKaiBan, &QLineEdit::textChanged, this, [this] {
        lblFrmmemo->clear();
        leftBlank_ = false;
    });
    connect(txtKaiBan, &ui::ImText::keyStroke, this,
            [this](int key) { foundation::SP_AutoTabWhenFull(txtKaiBan, key); });
    connectIndexChoice(txtJyunb, picHELP1, {{lbl1Jyunb, "1"}, {lbl2Jyunb, "2"}, {lbl3Jyunb, "3"}});
    // The form watches the two boxes itself to learn when they lose the focus; see eventFilter.
    txtKaiBan->installEventFilter(this);
    txtYoku->installEventFilter(this);

    // The numbers match the form's eight F buttons. Esc is not among them.
    keys_ = new ui::FunctionKeys(this, {2, 4, 7, 8, 9, 10, 11, 12});
}

FRM_TMVA0101::~FRM_TMVA0101() = default;

void FRM_TMVA0101::setTerminal(const TerminalKind& terminal) {
    terminal_ = terminal;
}

void FRM_TMVA0101::showShopDigitsBox(bool shown) {
    picYoku->setVisible(shown);
}

std::string FRM_TMVA0101::memberNo() const {
    // This is the text as it stands in the box, which is unformatted until the focus leaves it or
    // formatMemberNo is called.
    return txtKaiBan->Text().toStdString();
}

void FRM_TMVA0101::setMemberNo(const std::string& number) {
    txtKaiBan->SetText(QString::fromStdString(number));
    // Needed for an unchanged number: Qt then sends no textChanged, and the old name would stay.
    lblFrmmemo->clear();
}

void FRM_TMVA0101::setCustomerName(const std::string& name) {
    lblFrmmemo->setText(QString::fromStdString(name));
}

bool FRM_TMVA0101::memberNoBlank() const {
    // The flag covers a box that was blank when formatted, whatever text the formatting put there.
    return leftBlank_ || foundation::plainTrim(memberNo()).empty();
}

void FRM_TMVA0101::formatMemberNo() {
    // Taken before the text is replaced, since afterwards the box no longer shows what the user
    // left in it.
    const bool blank = foundation::plainTrim(memberNo()).empty();
    const QString formatted =
        QString::fromStdString(formatMemberNumber(memberNo(), terminal_, txtYoku->Text().toStdString()));
    // Writing only a different text keeps the customer name when the number is already formatted.
    if (formatted != txtKaiBan->Text())
        txtKaiBan->SetText(formatted);
    // Must come after SetText, whose change handler resets the flag to false.
    leftBlank_ = blank;
}

void FRM_TMVA0101::formatShopDigits() {
    // The qualifier is required: inside the class the plain name finds this member, which takes no
    // argument.
    const QString formatted =
        QString::fromStdString(customers::formatShopDigits(txtYoku->Text().toStdString()));
    if (formatted != txtYoku->Text())
        txtYoku->SetText(formatted);
}

// The filter sees the event before the field does and passes it on, so the field still handles its
// loss of focus. Qt also sends FocusOut when the window is deactivated, so the formatting runs
// then too.
bool FRM_TMVA0101::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        if (watched == txtKaiBan)
            formatMemberNo();
        else if (watched == txtYoku)
            formatShopDigits();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tmv::customers
