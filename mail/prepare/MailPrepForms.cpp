/*
 * Builds the windows of the mail preparation program and gives them the behaviour they need on
 * their own: hints, length limits, the Escape key and drawn help pictures. Each constructor sets
 * up the form, places its controls at fixed positions in twips and keeps them in members; the tab
 * chain and the function keys come after the buttons they refer to. MailHeadForm gives the edit
 * and copy screens their common head, and SidePanelWindow gives the text windows their grey panel
 * and their way out. BodyBox, used by the edit screen and the body editor, refuses input that
 * would break its byte limit. Apart from the help window's close button, no button is connected
 * here.
 */
#include "mail/prepare/MailPrepForms.h"

#include "customers/FormPieces.h"
#include "foundation/Focus.h"
#include "foundation/HardCopy.h"
#include "mail/prepare/MailMaster.h"
#include "mail/prepare/Placeholders.h"
#include "platform/codec/Cp932.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ImDate.h"
#include "platform/ui/ImText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

namespace tmv::mail {
namespace {

using customers::disabledBoxColor;
using customers::kPaleYellow;
using ui::placeButton;
using ui::placeLabel;
using ui::screenFont;
using ui::setBackColor;
using ui::setForeColor;
using ui::setUpFixedForm;
using ui::tw;
using ui::vbColor;

const QColor kGreyPanel = vbColor(0x00808080);

// Positions and width are in twips; the height is fixed at 420 so that the entry fields of the
// screens match.
ui::ImText* makeField(QWidget* parent, const char* name, int maxBytes, ui::CharType type, int left, int top,
                      int width) {
    return ui::placeField(parent, name, maxBytes, type, left, top, width, 420);
}

// A hint panel in pale yellow, hidden until its field has the focus.
QWidget* makeHint(QWidget* parent, const char* name, const QString& text, int left, int top, int width) {
    // The label is inset by 60 twips on both sides, hence width - 120. The panel starts hidden;
    // FRM_TMVL0102::eventFilter shows and hides it.
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    setBackColor(panel, kPaleYellow);
    panel->setGeometry(tw(left), tw(top), tw(width), tw(330));
    auto* label = placeLabel(panel, "lblHint", text, 60, 0, width - 120, 330);
    label->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    panel->hide();
    return panel;
}

QPlainTextEdit* makeTextBox(QWidget* parent, const char* name, double points, bool readOnly) {
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(name);
    box->setFont(screenFont(QStringLiteral("ＭＳ 明朝"), points));
    box->setReadOnly(readOnly);
    // Tab moves on to the next control instead of typing a tab character, so the keyboard can
    // leave the box.
    box->setTabChangesFocus(true);
    return box;
}

// Disabled boxes stay readable: their text is drawn dark, not greyed out.
void readableWhenDisabled(QWidget* control) {
    // Changes the colours of the disabled state alone, so the look of the enabled control stays as
    // it was. The control's own palette is the starting point, which keeps a background set
    // earlier.
    QPalette palette = control->palette();
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(0x30, 0x30, 0x30));
    control->setPalette(palette);
}

// Despite its name the result holds bare LF breaks, which is what the text boxes and BodyBox::fits
// expect. CR LF must be replaced first: the other way round, each pair would turn into two breaks.
// "a", CR LF, "b", CR, "c" becomes three lines.
QString crlf(const QString& text) {
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QChar('\r'), QChar('\n'));
    return out;
}

void setPanelButtonFont(QPushButton* button) {
    button->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 10));
}

QLabel* panelLabel(QWidget* panel, const char* name, const QString& text, int top) {
    auto* label = placeLabel(panel, name, text, 60, top, 1215, 300);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 9, true));
    setForeColor(label, Qt::white);
    return label;
}

} // namespace

// ---------------------------------------------------------------- body box

BodyBox::BodyBox(const char* name, QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(name);
    setFont(screenFont(QStringLiteral("ＭＳ 明朝"), 11.25));
    setTabChangesFocus(true);
    // Lines wrap at any character, since Japanese text has few blanks to break at. This wrapping
    // is display only and adds no breaks to the text that bodyText returns.
    setWordWrapMode(QTextOption::WrapAnywhere);
}

// The box separates lines with a bare LF; here each becomes CR LF, so a break counts as two bytes
// in byteLength and in the limit.
std::string BodyBox::bodyText() const {
    QString text = toPlainText();
    text.replace(QChar('\n'), QStringLiteral("\r\n"));
    return text.toStdString();
}

// Replaces the whole content, whatever kind of line break it was stored with. The byte limit is
// not applied here: fits guards typing, pasting and the input method.
void BodyBox::setBodyText(const std::string& text) {
    setPlainText(crlf(QString::fromStdString(text)));
}

int BodyBox::byteLength() const {
    return static_cast<int>(codec::byteWidth(bodyText()));
}

// Tells whether the insertion can be taken in place of the current selection. It must come with LF
// breaks, because each LF is expanded to CR LF here and an existing CR would be counted twice.
bool BodyBox::fits(const QString& insert) const {
    QString added = insert;
    added.replace(QChar('\n'), QStringLiteral("\r\n"));
    const std::string utf8 = added.toStdString();
    // Tested before the limit, so a character the code page cannot hold is refused even in a box
    // without a limit.
    if (!codec::representable(utf8))
        return false;
    // Zero or less means that no limit is set.
    if (maxBytes_ <= 0)
        return true;
    // Qt marks line breaks inside a selection with U+2029, not LF. They are turned into CR LF so
    // that the selection is measured in the same way as the body it is subtracted from.
    QString selected = textCursor().selectedText();
    selected.replace(QChar(0x2029), QStringLiteral("\r\n"));
    // The selection is about to be replaced, so its bytes are given back first. With a limit of
    // 30000 and 29998 bytes held, two full-width characters (4 bytes) make 30002 and are refused;
    // with one full-width character selected the sum is 29998 - 2 + 4 = 30000, which still fits.
    const long after = static_cast<long>(byteLength()) -
                       static_cast<long>(codec::byteWidth(selected.toStdString())) +
                       static_cast<long>(codec::byteWidth(utf8));
    return after <= maxBytes_;
}

void BodyBox::keyPressEvent(QKeyEvent* event) {
    QString insert = event->text();
    // The text Qt delivers for Enter is a CR; it is replaced by the LF that fits knows how to
    // count.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        insert = QStringLiteral("\n");
    // Keys that type nothing, such as the arrows or Backspace, and Ctrl combinations go straight
    // to the base class, so a full box can still be moved in, shortened and copied from. Pasting
    // is checked in insertFromMimeData instead.
    if (!insert.isEmpty() && !isReadOnly() && (insert.at(0).isPrint() || insert == QStringLiteral("\n")) &&
        !(event->modifiers() & Qt::ControlModifier) && !fits(insert)) {
        QApplication::beep();
        // fits has two reasons to refuse; asking representable again picks the message that names
        // the right one.
        Q_EMIT refused(codec::representable(insert.toStdString()) ? QStringLiteral("これ以上入力できません")
                                                                : QStringLiteral("この文字は使用できません"));
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// The clipboard's data is asked once: every question waits on the clipboard's
// owner and runs the event loop meanwhile, and an owner that takes the
// clipboard over (a clipboard manager does after every copy) frees the data
// the pointer names. The text taken is inserted here, and the pointer is never
// read again nor handed to the base class.
void BodyBox::insertFromMimeData(const QMimeData* source) {
    if (!source || isReadOnly())
        return;
    const QString text = source->text();
    if (text.isEmpty())
        return;
    // Breaks are reduced to LF for the measurement, as fits requires. The whole paste is taken or
    // refused, never cut to length.
    if (!fits(crlf(text))) {
        QApplication::beep();
        Q_EMIT refused(QStringLiteral("貼り付けられません（長すぎるか、使用できない文字があります）"));
        return;
    }
    // Takes the place of the selection, which is what fits assumed when it subtracted the selected
    // bytes.
    insertPlainText(text);
    ensureCursorVisible();
}

// Text from a Japanese input method arrives here and not as key presses, so it needs its own
// check. Only the committed string is tested; the text still being composed may run over the limit
// until it is confirmed.
void BodyBox::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty() && !fits(event->commitString())) {
        QApplication::beep();
        Q_EMIT refused(QStringLiteral("これ以上入力できません"));
        // An empty event goes to the base class in place of the refused one, so that the
        // composition on display is cleared instead of staying in the box.
        QInputMethodEvent cleared;
        QPlainTextEdit::inputMethodEvent(&cleared);
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}

// ---------------------------------------------------------------- number screen

FRM_TMVL0101::FRM_TMVL0101(QWidget* parent) : MailNumberForm(parent) {
    setUpFixedForm(*this, "FRM_TMVL0101", QStringLiteral("(TMVL0101) "), 11880, 7560,
                   screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 12));
    customers::placeTitleBand(this, "Label6", QStringLiteral("メールの準備"), 4000, 11880);
    makeNotices(8900, 20, 10350, 140);

    auto* numberFrame = new QGroupBox(this);
    numberFrame->setObjectName("Picture1");
    numberFrame->setGeometry(tw(300), tw(720), tw(11280), tw(1250));
    placeLabel(numberFrame, "Label2_0", QStringLiteral("メール番号"), 200, 330, 1400, 400);
    txtEmlBan = makeField(numberFrame, "txtEmlBan", 5, ui::CharType::Digits, 1650, 300, 1000);
    lblFrmmemo = placeLabel(numberFrame, "lblFrmmemo", QString(), 2850, 330, 8300, 400);
    auto* hint =
        placeLabel(numberFrame, "Label2_2",
                   QStringLiteral("新規に登録する場合は自動的にメール番号が付番されます。（入力は不要です）"),
                   200, 800, 10900, 360);
    hint->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 10));
    setForeColor(hint, customers::kLabelGreen);

    auto* listFrame =
        ui::placeGroup(this, "Picture2", QStringLiteral("索引リストからの選択"), 300, 2100, 11280, 1400);
    // Holds the digit of the list option; the two labels beside it spell out 1 and 2 and can be
    // clicked.
    txtJyunb = makeField(listFrame, "txtJyunb", 1, ui::CharType::Digits, 300, 650, 500);
    lbl1Jyunb = new ClickLabel("lbl1Jyunb", QStringLiteral("1:先頭から"), listFrame);
    lbl1Jyunb->setGeometry(tw(1000), tw(680), tw(1800), tw(400));
    lbl2Jyunb = new ClickLabel("lbl2Jyunb", QStringLiteral("2:指定番号以降"), listFrame);
    lbl2Jyunb->setGeometry(tw(2900), tw(680), tw(2400), tw(400));
    cmdF2 = placeButton(listFrame, "cmdF2", QStringLiteral("F2:一覧表示"), 8300, 550, 2600, 600);
    picHELP1 = customers::placeClickHint(this, 3900, 2130);

    // These helpers hand their buttons back through the members passed in, so they have to run
    // before the tab chain below uses those members.
    customers::placePrintFrame(this, "Picture3", QStringLiteral("メール番号内容の印刷"), 3650, cmdF7, cmdF8);
    customers::placeNumberRunBand(this, 5050, 150, 2900, 2600, cmdF5, cmdF10, cmdF11, cmdF12);
    cmdEsc = customers::placeMenuExitBand(this, 6050, 150);
    ui::placeStatusLine(this, 7100);

    customers::setTabChain({txtEmlBan, txtJyunb, cmdF2, cmdF7, cmdF8, cmdF5, cmdF10, cmdF11, cmdF12, cmdEsc});

    // The boxes, labels and hint passed here must exist by now, so this call stays behind the code
    // that creates them.
    wireNumberBoxes(txtEmlBan, lblFrmmemo, txtJyunb, lbl1Jyunb, lbl2Jyunb, picHELP1, false);
    // The numbers are those of the F buttons on this screen; a new F button needs its number added
    // here.
    keys_ = new ui::FunctionKeys(this, {2, 5, 7, 8, 10, 11, 12});
}

// ---------------------------------------------------------------- edit screen

void MailHeadForm::placeHead(int widthTwips, const QString& mode) {
    // The title helper returns the label, and its parent is the band itself. The mode label is
    // placed inside that band, so its position counts from the band and not from the form.
    QWidget* band = customers::placeTitleBand(this, "Label6", QStringLiteral("メールの準備"), 4000, widthTwips)->parentWidget();
    lblKubun = placeLabel(band, "lblKubun", mode, 5200, 80, 1400, 400);
    lblKubun->setAlignment(Qt::AlignCenter);
    lblKubun->setFont(screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 14, true));
    setBackColor(lblKubun, Qt::white);
    makeNotices(8900, 20, 10350, 140);

    placeLabel(this, "Label2_0", QStringLiteral("メール番号"), 300, 720, 1500, 400);
    lblEmlBan = placeLabel(this, "lblEmlBan", QString(), 1850, 700, 2200, 420);
    lblEmlBan->setFrameShape(QFrame::Panel);
    lblEmlBan->setFrameShadow(QFrame::Sunken);
}

FRM_TMVL0102::FRM_TMVL0102(QWidget* parent) : MailHeadForm(parent) {
    setUpFixedForm(*this, "FRM_TMVL0102", QStringLiteral("(TMVL0102) "), 11880, 10260,
                   screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 12));
    // The mode is left empty because this screen serves several; setMode fills it in.
    placeHead(11880, QString());
    LBLg1 = placeLabel(
        this, "LBLg1",
        QStringLiteral("設定完了時点で発番します。発番した番号は前画面のメール番号に設定されます。"), 4200,
        640, 7400, 560);
    LBLg1->setWordWrap(true);
    LBLg1->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    setForeColor(LBLg1, Qt::red);

    auto* basic = new QGroupBox(QStringLiteral("基本情報"), this);
    basic->setObjectName("Frame1");
    basic->setGeometry(tw(300), tw(1250), tw(11280), tw(4700));
    placeLabel(basic, "Label3", QStringLiteral("送信予定日"), 200, 420, 1500, 400);
    imdKihYot = new ui::ImDate(basic);
    imdKihYot->setObjectName("imdKihYot");
    imdKihYot->SetTag("IN");
    imdKihYot->setGeometry(tw(1750), tw(390), tw(2600), tw(420));
    picHelp2 =
        makeHint(basic, "picHelp2", QStringLiteral("F4キーでカレンダーから入力できます"), 4500, 430, 3800);

    placeLabel(basic, "Label4", QStringLiteral("見出し"), 200, 950, 1500, 400);
    // The field takes the same width in bytes that validateMailEdit tests, so the two limits move
    // together.
    txtKihMem = makeField(basic, "txtKihMem", kSubjectWidth, ui::CharType::Any, 1750, 920, 9300);
    picHelp3 = makeHint(basic, "picHelp3", QStringLiteral("見出しでも、★Ａ★等の特殊文字が使用できます。"),
                        1750, 1370, 5600);
    // A child of the hint panel, so it appears and vanishes with it. eventFilter depends on this
    // label when it decides whether the panel may close.
    Label1 = new ClickLabel("Label1", QStringLiteral("説明"), picHelp3);
    Label1->setGeometry(tw(4900), 0, tw(640), tw(330));
    Label1->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 9, true));
    setForeColor(Label1, Qt::blue);

    placeLabel(basic, "Label5", QStringLiteral("本  文"), 200, 1750, 1500, 400);
    txtHonBun = new BodyBox("txtHonBun", basic);
    txtHonBun->SetTag("IN");
    // The same limit as in the body editor FRM_TMVL0105, so a text that fits there also fits here
    // when it is carried back. Line breaks count as two bytes each.
    txtHonBun->SetMaxLength(30000);
    txtHonBun->setGeometry(tw(1750), tw(1720), tw(8000), tw(2850));
    setBackColor(txtHonBun, disabledBoxColor());
    for (QWidget* control : {static_cast<QWidget*>(imdKihYot), static_cast<QWidget*>(txtKihMem),
                             static_cast<QWidget*>(txtHonBun)})
        readableWhenDisabled(control);
    cmdBig = placeButton(basic, "cmdBig", QStringLiteral("編集"), 9900, 1720, 1200, 600);

    auto* plan = new QGroupBox(this);
    plan->setObjectName("Frame2");
    plan->setGeometry(tw(300), tw(6050), tw(11280), tw(1300));
    placeLabel(plan, "Label6_1", QStringLiteral("送信予定数"), 200, 220, 1500, 400);
    // The type lets in half-width characters in general, which allows the commas but also letters
    // and a minus; validateMailEdit is what restricts the value to digits and commas.
    txtTyuYts = makeField(plan, "txtTyuYts", 9, ui::CharType::HalfWidthOnly, 1750, 190, 1600);
    txtTyuYts->setAlignment(Qt::AlignRight);
    auto* overflow = new QGroupBox(QStringLiteral("抽出結果が予定数を超えた場合の処理"), plan);
    overflow->setObjectName("Frame3");
    overflow->setGeometry(tw(3700), tw(60), tw(7400), tw(1150));
    optTyuOvf_1 = new QRadioButton(QStringLiteral("そのまま"), overflow);
    optTyuOvf_1->setObjectName("optTyuOvf_1");
    optTyuOvf_1->setGeometry(tw(200), tw(500), tw(2000), tw(420));
    optTyuOvf_2 = new QRadioButton(QStringLiteral("ランダムに予定枚数にあわす"), overflow);
    optTyuOvf_2->setObjectName("optTyuOvf_2");
    optTyuOvf_2->setGeometry(tw(2400), tw(500), tw(4800), tw(420));
    // One of the two options is chosen from the start, so randomChosen has a definite answer even
    // before a mail is loaded.
    optTyuOvf_1->setChecked(true);

    auto* cond = new QGroupBox(QStringLiteral("現在の抽出情報"), this);
    cond->setObjectName("Frame4");
    cond->setGeometry(tw(300), tw(7450), tw(7400), tw(1750));
    cmdF11 = placeButton(cond, "cmdF11", QStringLiteral("F11:抽出条件設定"), 150, 330, 2400, 560);
    placeLabel(cond, "Label7", QStringLiteral("条件変更前の抽出件数"), 150, 950, 2500, 360)
        ->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    lblNowKen = placeLabel(cond, "lblNowKen", QString(), 150, 1300, 2400, 380);
    lblNowKen->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblNowKen->setFrameShape(QFrame::Panel);
    lblNowKen->setFrameShadow(QFrame::Sunken);
    List1 = new QListWidget(cond);
    List1->setObjectName("List1");
    List1->setGeometry(tw(2700), tw(300), tw(4550), tw(1380));
    List1->setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), 9));
    // The list just displays the conditions; without focus it stays out of the keyboard's path.
    List1->setFocusPolicy(Qt::NoFocus);

    auto* last = new QGroupBox(QStringLiteral("最終送信情報"), this);
    last->setObjectName("Frame5");
    last->setGeometry(tw(7800), tw(7450), tw(3780), tw(1750));
    placeLabel(last, "Label8", QStringLiteral("最終送信日時"), 150, 330, 3400, 360);
    lblPrnDate = placeLabel(last, "lblPrnDate", QString(), 150, 680, 3450, 380);
    lblPrnDate->setFrameShape(QFrame::Panel);
    lblPrnDate->setFrameShadow(QFrame::Sunken);
    placeLabel(last, "Label9", QStringLiteral("最終送信件数"), 150, 1080, 1800, 360);
    lblPrnKaz = placeLabel(last, "lblPrnKaz", QString(), 1950, 1060, 1650, 380);
    lblPrnKaz->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblPrnKaz->setFrameShape(QFrame::Panel);
    lblPrnKaz->setFrameShadow(QFrame::Sunken);

    auto* bottom = customers::placeBlueBand(this, "Picture5", 9300, 960, 11880);
    cmdEsc = placeButton(bottom, "cmdEsc", QStringLiteral("ESC:処理せず前画面へ"), 150, 180, 3200, 600);
    // The delete button and its caption share one container, as the finish button has its own, so
    // setMode can switch each side of the band with a single call.
    picDEL = new QWidget(bottom);
    picDEL->setObjectName("picDEL");
    picDEL->setGeometry(tw(3600), tw(120), tw(5000), tw(720));
    cmdF10 = placeButton(picDEL, "cmdF10", QStringLiteral("F10:削除"), 0, 60, 2000, 600);
    auto* del = placeLabel(picDEL, "Label23", QStringLiteral("F10 で削除します。"), 2150, 160, 2800, 400);
    setForeColor(del, Qt::white);
    picRUN = new QWidget(bottom);
    picRUN->setObjectName("picRUN");
    picRUN->setGeometry(tw(8700), tw(120), tw(3000), tw(720));
    cmdF12 = placeButton(picRUN, "cmdF12", QStringLiteral("F12:設定完了"), 0, 60, 2900, 600);

    customers::setTabChain({imdKihYot, txtKihMem, txtHonBun, cmdBig, txtTyuYts, optTyuOvf_1, optTyuOvf_2,
                            cmdF11, cmdF10, cmdF12, cmdEsc});

    // The date and subject boxes report their focus changes to this form, which shows the matching
    // hint.
    imdKihYot->installEventFilter(this);
    txtKihMem->installEventFilter(this);
    keys_ = new ui::FunctionKeys(this, {10, 11, 12});
}

bool FRM_TMVL0102::randomChosen() const {
    return optTyuOvf_2->isChecked();
}

// The option wanted is switched on instead of switching the other off: radio buttons with the same
// parent exclude each other, and unchecking the chosen one directly would have no effect.
void FRM_TMVL0102::chooseRandom(bool random) {
    (random ? optTyuOvf_2 : optTyuOvf_1)->setChecked(true);
}

// Deleting shows the mail but lets nothing be changed: the inputs are disabled and the finish
// button gives way to the delete button. Every other mode enables them again, so the screen can be
// reused in any order of modes.
void FRM_TMVL0102::setMode(const std::string& mode) {
    mode_ = mode;
    const bool deleting = mode == "削除";
    lblKubun->setText(QString::fromStdString(mode));
    for (QWidget* control : {static_cast<QWidget*>(imdKihYot), static_cast<QWidget*>(txtKihMem),
                             static_cast<QWidget*>(txtTyuYts)}) {
        control->setEnabled(!deleting);
        setBackColor(control, deleting ? disabledBoxColor() : QColor(Qt::white));
    }
    txtHonBun->setEnabled(!deleting);
    cmdBig->setEnabled(!deleting);
    optTyuOvf_1->setEnabled(!deleting);
    optTyuOvf_2->setEnabled(!deleting);
    // The body keeps the grey background in every mode, even while it can be edited, unlike the
    // three boxes above, which turn white.
    setBackColor(txtHonBun, disabledBoxColor());
    picRUN->setVisible(!deleting);
    cmdF11->setEnabled(!deleting);
    picDEL->setVisible(deleting);
    // The notice that a number will be assigned applies to new mails alone.
    LBLg1->setVisible(mode == "追加");
}

bool FRM_TMVL0102::eventFilter(QObject* watched, QEvent* event) {
    const bool in = event->type() == QEvent::FocusIn, out = event->type() == QEvent::FocusOut;
    if (in || out) {
        if (watched == imdKihYot)
            picHelp2->setVisible(in);
        // When the subject loses the focus while the mouse is over Label1, the panel stays open;
        // hiding it would take the label away from under the click that is meant for it. Gaining
        // the focus always shows the panel.
        if (watched == txtKihMem && (in || !Label1->underMouse()))
            picHelp3->setVisible(in);
    }
    // The event is passed on and not consumed, so the boxes still handle their own focus changes.
    return MainForm::eventFilter(watched, event);
}

// ---------------------------------------------------------------- body editor

SidePanelWindow::SidePanelWindow(const char* name, const QString& caption, int widthTwips, int heightTwips,
                                 int panelHeightTwips, const QString& title, QWidget* parent)
    : QWidget(parent) {
    // The base builds the grey panel with the hard-copy picture and the title, but no cmdEsc. Each
    // derived constructor has to create that button, because keyPressEvent clicks it without a
    // test.
    setUpFixedForm(*this, name, caption, widthTwips, heightTwips,
                   screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 10));
    Picture1 = new QWidget(this);
    Picture1->setObjectName("Picture1");
    Picture1->setGeometry(0, 0, tw(1335), tw(panelHeightTwips));
    setBackColor(Picture1, kGreyPanel);
    auto* hardCopy = foundation::makeHardCopyPicture(this);
    // Moved from the window into the panel, so that its position counts from the panel's corner.
    hardCopy->setParent(Picture1);
    hardCopy->move(tw(90), tw(90));
    // Keeps the focus in the text when the picture is clicked.
    hardCopy->setFocusPolicy(Qt::NoFocus);
    panelLabel(Picture1, "Label1", title, 600);
}

// Escape takes the same way out as the button, so whatever is attached to cmdEsc runs in both
// cases. The key is used up here even if the button is disabled, in which case click does nothing.
void SidePanelWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        cmdEsc->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SidePanelWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open, for the title bar's close button as well as for a
    // call of close(). Code that leaves the window has to hide it, which sends no close event.
    event->ignore(); // left through cmdEsc only (the body editor's carries the text back)
}

FRM_TMVL0105::FRM_TMVL0105(QWidget* parent)
    : SidePanelWindow("FRM_TMVL0105", QStringLiteral("(TMVL0105) "), 14910, 9885, 9855,
                      QStringLiteral("本文の編集"), parent) {
    // Without tracking, mouse moves are reported only while a button is held down, and the help
    // text in lblMsg would not be cleared when the pointer glides over the panel.
    Picture1->setMouseTracking(true);
    // Places one panel button and watches it for hints. The object name given here is the key by
    // which eventFilter finds the text, so renaming a button means changing the table there.
    auto button = [this](const char* name, const QString& caption, int top) {
        auto* b = placeButton(Picture1, name, caption, 105, top, 1125, 480);
        setPanelButtonFont(b);
        b->installEventFilter(this);
        return b;
    };
    cmdEsc = button("cmdEsc", QStringLiteral("戻る"), 960);
    cmdSyoM = button("cmdSyoM", QStringLiteral("署名挿入"), 1620);
    cmdCls = button("cmdCls", QStringLiteral("本文ｸﾘｱ"), 2160);
    panelLabel(Picture1, "Label2", QStringLiteral("他の本文から"), 2760);
    cmdCopy = button("cmdCopy", QStringLiteral("複写"), 3060);
    panelLabel(Picture1, "Label5", QStringLiteral("外部ファイル"), 3660);
    cmdGetG = button("cmdGetG", QStringLiteral("取り込み"), 3960);
    Command3 = button("Command3", QStringLiteral("説明表示"), 4500);
    panelLabel(Picture1, "Label6", QStringLiteral("特殊文字"), 5100);
    Command1 = button("Command1", QStringLiteral("使用確認"), 5400);
    Command2 = button("Command2", QStringLiteral("説明表示"), 5940);
    lblMsg = placeLabel(Picture1, "lblMsg", QString(), 105, 6540, 1125, 3200);
    lblMsg->setWordWrap(true);
    lblMsg->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblMsg->setFont(screenFont(QStringLiteral("ＭＳ 明朝"), 12));
    setForeColor(lblMsg, vbColor(0x00C0FFFF));

    txtHonBun = new BodyBox("txtHonBun", this);
    txtHonBun->SetTag("IN");
    txtHonBun->SetMaxLength(30000);
    // The body starts at 1380 and is 10755 wide, so it ends at 12135 and leaves 2775 twips of the
    // 14910 to its right.
    txtHonBun->setGeometry(tw(1380), 0, tw(10755), tw(9855));
    // The text area of a QPlainTextEdit is a separate viewport widget, and the mouse events over
    // the text arrive there. Tracking and filter are therefore set on the viewport, not on the
    // box.
    txtHonBun->viewport()->setMouseTracking(true);
    txtHonBun->viewport()->installEventFilter(this);
    Picture1->installEventFilter(this);

    const MobilePreviews previews = placeMobilePreviews(this, txtHonBun);
    Label3 = previews.label13;
    txtKeitai01 = previews.box13;
    Label4 = previews.label16;
    txtKeitai02 = previews.box16;
    setTabOrder(txtHonBun, cmdEsc);
}

// Shows a line of help for the button under the pointer. Moving onto the bare panel or the text
// clears it, while Command2 and Command3 have no entry and leave it as it is. Events are passed
// on, so the buttons work as usual.
bool FRM_TMVL0105::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove) {
        static const std::pair<const char*, const char*> hints[] = {
            {"cmdEsc", "編集を終了し、前の画面に戻ります"},
            {"cmdSyoM", "店番情報で入力した署名を、本文の一番最後に挿入します"},
            {"cmdCls", "本文をクリアします"},
            {"cmdCopy", "すでに作成しているメール情報から本文を複写します"},
            {"cmdGetG", "ワードパッド等で作成した内容（テキストファイル）を取り込みます。"},
            {"Command1", "★Ａ★等の特殊文字を変換して表示します"},
        };
        if (watched == Picture1 || watched == txtHonBun->viewport())
            lblMsg->clear();
        for (const auto& [name, hint] : hints)
            if (watched->objectName() == QLatin1String(name))
                lblMsg->setText(QString::fromUtf8(hint));
    }
    return QWidget::eventFilter(watched, event);
}

void FRM_TMVL0105::keyPressEvent(QKeyEvent* event) {
    // Unlike the base class, a disabled cmdEsc leaves the key unused here: it goes on to QWidget
    // and is not swallowed.
    if (event->key() == Qt::Key_Escape && cmdEsc->isEnabled()) {
        cmdEsc->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------- body copy and signature

ChooseTextWindow::ChooseTextWindow(const char* name, const QString& caption, const QString& title,
                                   const QString& runCaption, QWidget* parent)
    : SidePanelWindow(name, caption, 12465, 8430, 8445, title, parent) {
    // Provides the cmdEsc that the base class relies on. The captions differ between the windows
    // built on this one, so the run button's text comes in as a parameter.
    cmdOk = placeButton(Picture1, "cmdOk", runCaption, 105, 1000, 1125, 480);
    cmdEsc = placeButton(Picture1, "cmdEsc", QStringLiteral("キャンセル"), 105, 1600, 1125, 480);
    setPanelButtonFont(cmdOk);
    setPanelButtonFont(cmdEsc);
    List1 = new QListWidget(this);
    List1->setObjectName("List1");
    List1->setGeometry(tw(1350), 0, tw(1065), tw(8430));
    List1->setFont(screenFont(QStringLiteral("ＭＳ 明朝"), 11.25));
    // Read-only: it displays a text to choose and offers no editing. The list ends at 1350 + 1065
    // = 2415, and the box runs from 2430 to 2430 + 10035 = 12465, the full width of the window.
    txtHonBun = makeTextBox(this, "txtHonBun", 11.25, true);
    txtHonBun->setGeometry(tw(2430), 0, tw(10035), tw(8430));
}

// Has the same layout as FRM_TMVL0104; the two windows differ in name, captions and the wording of
// the run button.
FRM_TMVL0103::FRM_TMVL0103(QWidget* parent)
    : ChooseTextWindow("FRM_TMVL0103", QStringLiteral("(TMVL0103) "), QStringLiteral("本文の複写"),
                       QStringLiteral("複写実行"), parent) {}

FRM_TMVL0104::FRM_TMVL0104(QWidget* parent)
    : ChooseTextWindow("FRM_TMVL0104", QStringLiteral("(TMVL0104) "), QStringLiteral("署名の挿入"),
                       QStringLiteral("挿入実行"), parent) {}

// ---------------------------------------------------------------- copy screen

FRM_TMVL0106::FRM_TMVL0106(QWidget* parent) : MailHeadForm(parent) {
    setUpFixedForm(*this, "FRM_TMVL0106", QStringLiteral("(TMVL0106) "), 11910, 10035,
                   screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 12));
    // This screen has a single purpose, so its mode is fixed here and no setMode is needed.
    placeHead(11910, QStringLiteral("複写"));

    auto* basic = new QGroupBox(QStringLiteral("基本情報"), this);
    basic->setObjectName("Frame1");
    basic->setGeometry(tw(300), tw(1250), tw(11310), tw(6900));
    placeLabel(basic, "Label3", QStringLiteral("送信予定日"), 200, 420, 1500, 400);
    imdKihYot = new ui::ImDate(basic);
    imdKihYot->setObjectName("imdKihYot");
    imdKihYot->setGeometry(tw(1750), tw(390), tw(2600), tw(420));
    placeLabel(basic, "Label4", QStringLiteral("見出し"), 200, 950, 1500, 400);
    txtKihMem = makeField(basic, "txtKihMem", kSubjectWidth, ui::CharType::Any, 1750, 920, 9300);
    placeLabel(basic, "Label5", QStringLiteral("本  文"), 200, 1480, 1500, 400);
    // A plain read-only box is enough, since nothing is typed here and no byte limit has to be
    // watched.
    txtHonBun = makeTextBox(basic, "txtHonBun", 11.25, true);
    txtHonBun->setGeometry(tw(1750), tw(1450), tw(9300), tw(5250));
    for (QWidget* control : {static_cast<QWidget*>(imdKihYot), static_cast<QWidget*>(txtKihMem),
                             static_cast<QWidget*>(txtHonBun)}) {
        // The three boxes show the source mail for confirmation and cannot be changed.
        // readableWhenDisabled keeps their text dark, which matters here because they are never
        // enabled.
        control->setEnabled(false);
        setBackColor(control, disabledBoxColor());
        readableWhenDisabled(control);
    }
    // Disables the frame as a whole too, so nothing inside it can take the focus.
    basic->setEnabled(false);

    auto* line =
        placeLabel(this, "Label7", QStringLiteral("上記メール番号を複写して、新しいメール番号を作成します。"),
                   300, 8300, 11300, 400);
    line->setAlignment(Qt::AlignCenter);

    auto* bottom = customers::placeBlueBand(this, "Picture5", 8800, 800, 11910);
    cmdEsc = placeButton(bottom, "cmdEsc", QStringLiteral("ESC:処理せず前画面へ"), 150, 100, 3200, 600);
    cmdF12 = placeButton(bottom, "cmdF12", QStringLiteral("F12:複写実行"), 8600, 100, 3100, 600);
    auto* status = placeLabel(this, "stb_Guaid", QString(), 0, 9600, 11910, 435);
    status->setFrameShape(QFrame::Panel);
    status->setFrameShadow(QFrame::Sunken);
    // Registers F12 alone, the one F button on this screen; the other button is the one for ESC.
    keys_ = new ui::FunctionKeys(this, {12});
}

// ---------------------------------------------------------------- help windows

HelpPicture::HelpPicture(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    setObjectName("imgHDCopy");
    // Lets Qt paint the white background before paintEvent, which draws just the content and does
    // not clear the area itself.
    setAutoFillBackground(true);
    setBackColor(this, Qt::white);
}

// Draws the help page from scratch at every repaint, so no image file is needed. The kind selects
// one of two pages: how to save a text file for import, or the table of placeholders.
void HelpPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a fixed canvas and scaled to the window, so that a larger
    // window shows a larger picture.
    const QSize canvas = kind_ == Kind::TextImport ? QSize(532, 389) : QSize(638, 242);
    // The smaller of the two ratios is used, so the picture keeps its proportions and nothing is
    // cut off. A 532 by 389 canvas in a widget of 1064 by 389 gives min(2, 1) = 1 and leaves the
    // right half empty. The division must be done in double, or the ratio would be truncated to a
    // whole number.
    const double scale = std::min(width() / double(canvas.width()), height() / double(canvas.height()));
    p.scale(scale, scale);
    const QFont body = screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 9);
    const QFont bold = screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 10, true);
    // The flags replace the default instead of adding to it: calls that pass an alignment are
    // drawn without word wrap, so their text has to fit on one line of the rectangle.
    auto text = [&](int x, int y, int w, int h, const QString& s, const QFont& f,
                    int flags = Qt::TextWordWrap) {
        p.setFont(f);
        p.drawText(QRect(x, y, w, h), flags, s);
    };
    p.setPen(Qt::black);
    if (kind_ == Kind::TextImport) {
        text(12, 8, 508, 72,
             QStringLiteral(
                 "ワードパッドやワープロなど、他のソフトで作成した文章を本文として取り込む"
                 "ことができます。取り込むファイルは、書式のない「テキスト形式」で保存してください。"
                 "ワープロでは、保存するときの「ファイルの種類」で「テキスト」を選びます。"),
             body);
        // A save dialog with the file type set to plain text.
        p.setBrush(QColor(236, 236, 236));
        p.drawRect(40, 92, 452, 280);
        p.setBrush(QColor(10, 36, 106));
        p.drawRect(40, 92, 452, 22);
        p.setPen(Qt::white);
        text(48, 94, 300, 18, QStringLiteral("名前を付けて保存"), bold, Qt::AlignVCenter);
        p.setPen(Qt::black);
        // The brush stays in force until it is changed, so the rectangles from here to the end of
        // this page are filled white. Each is drawn before its text, which it would otherwise
        // cover.
        p.setBrush(Qt::white);
        p.drawRect(56, 126, 420, 150);
        for (int i = 0; i < 4; ++i)
            text(66, 134 + i * 22, 300, 20, QStringLiteral("文書%1.txt").arg(i + 1), body, Qt::AlignVCenter);
        text(56, 290, 110, 22, QStringLiteral("ファイル名(N):"), body, Qt::AlignVCenter);
        p.drawRect(170, 290, 220, 22);
        text(176, 290, 210, 22, QStringLiteral("メール本文.txt"), body, Qt::AlignVCenter);
        text(56, 326, 110, 22, QStringLiteral("ファイルの種類(T):"), body, Qt::AlignVCenter);
        // The red frame points at the file type, the one setting the reader has to choose; pen and
        // colour are set back right after it.
        p.setPen(QPen(Qt::red, 2));
        p.drawRect(170, 326, 220, 22);
        p.setPen(Qt::black);
        text(176, 326, 210, 22, QStringLiteral("テキスト文書 (*.txt)"), bold, Qt::AlignVCenter);
        p.drawRect(404, 290, 72, 22);
        text(404, 290, 72, 22, QStringLiteral("保存(S)"), body, Qt::AlignCenter);
        p.drawRect(404, 326, 72, 22);
        text(404, 326, 72, 22, QStringLiteral("キャンセル"), body, Qt::AlignCenter);
        // The first page ends here; the rest of the method draws the placeholder table.
        return;
    }
    // The sentence above the table and its right column take their examples from the same sample
    // values, so they agree with each other.
    const auto& s = samplePlaceholderValues();
    text(10, 4, 618, 20, QStringLiteral("■ 見出し・本文の特殊文字の置き換え"), bold, Qt::AlignVCenter);
    text(10, 24, 618, 34,
         QStringLiteral(
             "見出しや本文に ★Ａ★ などの特殊文字を書くと、送信するときにお客様ごとの情報に置き換わります。"
             "例：「★Ａ★様　いつもありがとうございます」→「%1様　いつもありがとうございます」")
             .arg(QString::fromStdString(s.name)),
         body);
    const std::pair<const char*, std::string> rows[] = {
        {"★Ａ★　お名前（漢字）", s.name},
        {"★Ｂ★　お名前（漢字）の空白の前まで", s.familyName},
        {"★Ｃ★　お名前（カナ）", s.kana},
        {"★Ｄ★　お名前（カナ）の空白の前まで", s.familyKana},
        {"★Ｅ★　メールアドレス", s.email},
        {"★Ｋ★　会員番号", s.memberNo},
        {"★Ｌ★　店番－端末番号－会員番号", s.cardNo},
    };
    // Seven rows of 20 start at 62 and end at 62 + 7 * 20 = 202. The note below begins at 208 and
    // is 34 high, which reaches 242, exactly the canvas height; another row needs a taller canvas.
    int y = 62;
    p.setPen(QColor(128, 128, 128));
    for (const auto& [what, sample] : rows) {
        p.drawRect(10, y, 618, 20);
        p.drawLine(330, y, 330, y + 20);
        // Lines are grey and text is black, so the pen changes twice per row; it has to be grey
        // again before the next frame is drawn.
        p.setPen(Qt::black);
        text(16, y, 312, 20, QString::fromUtf8(what), body, Qt::AlignVCenter);
        text(336, y, 290, 20, QStringLiteral("例）") + QString::fromStdString(sample), body,
             Qt::AlignVCenter);
        p.setPen(QColor(128, 128, 128));
        y += 20;
    }
    p.setPen(Qt::black);
    text(10, y + 6, 618, 34,
         QStringLiteral("★と★の間の英字は、大文字・小文字、全角・半角のどれで書いても同じです"
                        "（★Ａ★、★ａ★、★A★、★a★ は同じ意味です）。"),
         body);
}

HelpWindow::HelpWindow(HelpPicture::Kind kind, QWidget* parent) : QWidget(parent) {
    const bool import = kind == HelpPicture::Kind::TextImport;
    setObjectName(import ? "FRM_Help1" : "FRM_Help2");
    setWindowTitle(import ? QStringLiteral("(Help1)") : QStringLiteral("(Help2)"));
    setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 10));
    resize(tw(import ? 7920 : 9555), tw(import ? 6165 : 4005));
    imgHDCopy = new HelpPicture(kind, this);
    Command1 = new QPushButton(QStringLiteral("閉じる"), this);
    Command1->setObjectName("Command1");
    // Closing merely hides the window, so the same object can be shown again.
    connect(Command1, &QPushButton::clicked, this, &QWidget::hide);
}

void HelpWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The picture gets what is left above the button strip, and 0 when the window is lower than
    // that strip. This also makes the first layout, since the constructor sets no positions: for a
    // window not yet shown, Qt delivers the resize event when it is shown, and by then both
    // children exist.
    imgHDCopy->setGeometry(0, 0, width(), std::max(0, height() - tw(300) - 4));
    // Kept in the lower right corner: 1140 from the edge with a width of 1100 leaves a margin of
    // 40 twips.
    Command1->setGeometry(width() - tw(1140), height() - tw(300), tw(1100), tw(290));
}

void HelpWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Goes through the button, so Escape and a click close the window in the same way.
        Command1->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

FRM_Help3::FRM_Help3(QWidget* parent)
    : SidePanelWindow("FRM_Help3", QStringLiteral("(Help3)"), 13560, 9855, 9855, QStringLiteral("本文確認"),
                      parent) {
    // Escape handling in SidePanelWindow needs this button, as in the other windows with a side
    // panel.
    cmdEsc = placeButton(Picture1, "cmdEsc", QStringLiteral("戻る"), 105, 960, 1125, 480);
    setPanelButtonFont(cmdEsc);
    lbl1 = placeLabel(Picture1, "lbl1", QString(), 90, 1590, 1155, 5055);
    lbl1->setWordWrap(true);
    lbl1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbl1->setFont(screenFont(QStringLiteral("ＭＳ 明朝"), 12));
    setForeColor(lbl1, Qt::white);
    // The text is there to be checked, not changed, so the box is read-only and has no byte limit.
    txtHonBun = makeTextBox(this, "txtHonBun", 11.25, true);
    txtHonBun->setGeometry(tw(1350), 0, tw(12195), tw(9840));
}

} // namespace tmv::mail
