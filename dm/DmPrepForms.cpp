/*
 * Builds the three screens of the DM preparation: number, edit and copy. The constructors place
 * the widgets, fix the tab order where there is one and name the function keys; no command is
 * connected to the buttons here, so what F12 or Esc does is decided by the owner of the forms. The
 * number field reformats itself when it is left and drops the memo beside it when its text
 * changes. The edit screen is one form reused for several modes, so SP_SetDmEditMode has to be
 * called for the mode wanted before it is shown.
 */
#include "dm/DmPrepForms.h"

#include "customers/FormPieces.h"
#include "foundation/Focus.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ImDate.h"
#include "platform/ui/ImText.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

namespace tmv::dm {
namespace {

using customers::kLabelGreen;
using customers::kPaleYellow;
using customers::kTitleBlue;
using customers::placeBlueBand;
using customers::setBoxEditable;
using ui::placeButton;
using ui::placeGroup;
using ui::screenFont;
using ui::setBackColor;
using ui::setForeColor;
using ui::tw;

const QString kTitle = QStringLiteral("ＤＭ宛先準備");
const QString kPrepMincho = QStringLiteral("ＭＳ Ｐ明朝");
const QString kPrepGothic = QStringLiteral("ＭＳ Ｐゴシック");

QLabel* makePrepLabel(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
                      int height = 400) {
    return ui::placeLabel(parent, name, text, left, top, width, height);
}

ui::ImText* makePrepText(QWidget* parent, const char* name, int maxBytes, ui::CharType type, int left,
                         int top, int width) {
    return ui::placeField(parent, name, maxBytes, type, left, top, width, 420);
}

// Shared by the edit and copy screens, so their date boxes have the same size and format.
ui::ImDate* makeDate(QWidget* parent, const char* name, int left, int top) {
    auto* box = new ui::ImDate(parent);
    box->setObjectName(name);
    box->SetTag("IN");
    box->setDateFormat(ui::DateFormat::Western);
    box->setGeometry(tw(left), tw(top), tw(2600), tw(420));
    return box;
}

// The hint starts hidden; whoever creates it must tie it to a field, as the edit screen does with
// showWhileFocused.
QWidget* makeHint(QWidget* parent, const char* name, const QString& text, int left, int top, int width) {
    auto* hint = new QLabel(text, parent);
    hint->setObjectName(name);
    hint->setFont(screenFont(kPrepGothic, 9));
    setBackColor(hint, kPaleYellow);
    hint->setFrameShape(QFrame::Box);
    hint->setGeometry(tw(left), tw(top), tw(width), tw(330));
    hint->hide();
    return hint;
}

// The band under the title of the edit and copy screens: the mode word and
// the DM number in large letters on dark cyan.
void makeNumberBand(QWidget* form, QLabel*& kubun, QLabel*& number, const QString& modeWord) {
    // Both labels go back through the reference parameters, because their texts may change later.
    // They are children of the band, so Qt deletes them with the form and the pointers must not be
    // deleted.
    auto* head = placeBlueBand(form, "picDmmBan", 640, 520);
    // Visual Basic colours hold blue, green and red from the high byte down: 0x00808000 is blue
    // 0x80, green 0x80, red 0.
    setBackColor(head, customers::vbColor(0x00808000));
    kubun = makePrepLabel(head, "lblKubun", modeWord, 300, 60, 1200);
    kubun->setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), 14, true));
    setForeColor(kubun, Qt::white);
    auto* numberCaption = makePrepLabel(head, "Label1", QStringLiteral("ＤＭ番号"), 1800, 80, 1300);
    setForeColor(numberCaption, Qt::white);
    number = makePrepLabel(head, "lblDmmBan", QString(), 3200, 40, 3000, 440);
    number->setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), 14));
    setForeColor(number, kPaleYellow);
}

// The foot of the edit and copy screens: "ESC:処理せず前画面へ" at the left,
// and the panel `picRUN` with the F12 button at the right.
QWidget* makeEditFoot(QWidget* form, int top, QPushButton*& esc, QWidget*& run, QPushButton*& f12,
                      const QString& f12Caption) {
    // The F12 button sits in its own panel so that it can be hidden while Esc stays. The band is
    // returned so that the edit screen can put its delete panel into it.
    auto* bottom = placeBlueBand(form, "picExit", top, 1000);
    esc = placeButton(bottom, "cmdEsc", QStringLiteral("ESC:処理せず前画面へ"), 300, 200, 3300, 600);
    run = new QWidget(bottom);
    run->setObjectName("picRUN");
    run->setGeometry(tw(8200), tw(100), tw(3500), tw(800));
    f12 = placeButton(run, "cmdF12", f12Caption, 200, 100, 3000, 600);
    return bottom;
}

} // namespace

// ---- the number screen -----------------------------------------------------------------------------

FRM_TMVD0101::FRM_TMVD0101(QWidget* parent) : DmNumberForm(parent) {
    ui::setUpFixedForm(*this, "FRM_TMVD0101", QStringLiteral("(TMVD0101) "), 11880, 8100,
                       screenFont(kPrepMincho, 12));
    customers::placeTitleBand(this, "lblTitle", kTitle, 4000);
    makeNotices(8900, 20, 10350, 140);

    auto* numberFrame = placeGroup(this, "fraDmmBan", QString(), 300, 720, 11280, 1500);
    makePrepLabel(numberFrame, "Label1", QStringLiteral("ＤＭ番号"), 200, 330, 1300);
    // The limit of 12 bytes equals the room for the number in record 1 of the PRM file, so what
    // fits the field also fits the record.
    txtDmmBan = makePrepText(numberFrame, "txtDmmBan", 12, ui::CharType::HalfWidthOnly, 1500, 300, 1500);
    lblFrmmemo = makePrepLabel(numberFrame, "lblFrmmemo", QString(), 3200, 330, 7900);
    auto* note = makePrepLabel(
        numberFrame, "Label3",
        QStringLiteral("新規に登録する場合は自動的にＤＭ番号が付番されます。（入力は不要です）"), 200, 900,
        10900, 400);
    note->setFont(screenFont(kPrepGothic, 10));
    setForeColor(note, kTitleBlue);

    // Has to come before the tab chain is set, since it creates txtJyunb and cmdF2. The print
    // frame and the run band below likewise fill in the buttons handed to them.
    makeIndexChoice(2350, 1400, 650);

    customers::placePrintFrame(this, "fraPrint", QStringLiteral("DM番号内容の印刷"), 3900, cmdF7, cmdF8);
    customers::placeNumberRunBand(this, 5350, 300, 2800, 2500, cmdF5, cmdF10, cmdF11, cmdF12);
    cmdEsc = customers::placeMenuExitBand(this, 6350, 300);
    ui::placeStatusLine(this, 7650);

    customers::setTabChain({txtDmmBan, txtJyunb, cmdF2, cmdF7, cmdF8, cmdF5, cmdF10, cmdF11, cmdF12, cmdEsc});

    // Connected after the memo label exists, because the connection clears that label at the first
    // change of the number.
    watchNumberField();

    // The numbers match the F buttons placed above: F2, F5, F7, F8, F10, F11 and F12. Esc has a
    // button but is not in the list.
    keys_ = new ui::FunctionKeys(this, {2, 5, 7, 8, 10, 11, 12});
}

// ---- the DM number field ---------------------------------------------------------------------------

std::string DmNumberForm::dmNo() const {
    return txtDmmBan->Text().toStdString();
}

// Clears the memo itself as well, because QLineEdit sends no textChanged when the same number is
// set again. Set the number first and the memo after it; the other way round the memo is lost.
void DmNumberForm::setDmNo(const std::string& number) {
    txtDmmBan->SetText(QString::fromStdString(number));
    lblFrmmemo->clear();
}

void DmNumberForm::setMemo(const std::string& memo) {
    lblFrmmemo->setText(QString::fromStdString(memo));
}

// Turning "12" into "00012" changes the text and would clear the memo through textChanged,
// although the number is the same. The helper therefore gets the memo label too.
void DmNumberForm::formatDmNoField() {
    customers::reformatKeepingMemo(txtDmmBan, lblFrmmemo, QString::fromStdString(formatDmNo(dmNo())));
}

void DmNumberForm::watchNumberField() {
    // Fires for typed input and for SetText alike, so a memo never stays beside a number it was
    // not set for.
    connect(txtDmmBan, &QLineEdit::textChanged, this, [this] { lblFrmmemo->clear(); });
    txtDmmBan->installEventFilter(this);
}

// `top` counts from the form, `fieldTop` from the frame; the panel and the button are placed
// relative to the field. With 2350, 1400 and 650 the button starts at 550 and ends at 1150, inside
// the frame height of 1400. The click hint belongs to the form, so it takes `top` instead.
void DmNumberForm::makeIndexChoice(int top, int height, int fieldTop) {
    auto* listFrame = placeGroup(this, "fraJyunb", QStringLiteral("索引リストからの選択"), 300, top, 11280, height);
    txtJyunb = makePrepText(listFrame, "txtJyunb", 1, ui::CharType::HalfWidthOnly, 300, fieldTop, 500);
    QWidget* choices = customers::placeChoicePanel(listFrame, fieldTop - 50, 5000);
    lbl1Jyunb = customers::placeChoiceLabel(choices, "lbl1Jyunb", QStringLiteral("1:先頭から"), 0, 1600);
    lbl2Jyunb = customers::placeChoiceLabel(choices, "lbl2Jyunb", QStringLiteral("2:指定番号以降"), 1800, 2300);
    cmdF2 = placeButton(listFrame, "cmdF2", QStringLiteral("F2:一覧表示"), 8300, fieldTop - 100, 2600, 600);
    picHELP1 = customers::placeClickHint(this, 1300, top + 30);
    // Ties the two labels to the values "1" and "2" of the one-byte field; a further choice needs
    // its label here too.
    customers::connectIndexChoice(txtJyunb, picHELP1, {{lbl1Jyunb, "1"}, {lbl2Jyunb, "2"}});
}

bool DmNumberForm::eventFilter(QObject* watched, QEvent* event) {
    // Runs before the field handles the event itself, which then goes on through the base class.
    // Qt also sends FocusOut when the window loses activation; formatting again does no harm, as
    // "00012" stays "00012". A field left empty becomes "00000".
    if (event->type() == QEvent::FocusOut && watched == txtDmmBan)
        formatDmNoField();
    return QWidget::eventFilter(watched, event);
}

// ---- the edit screen -------------------------------------------------------------------------------

FRM_TMVD0102::FRM_TMVD0102(QWidget* parent) : MainForm(parent) {
    ui::setUpFixedForm(*this, "FRM_TMVD0102", QStringLiteral("(TMVD0102) "), 11880, 10100,
                       screenFont(kPrepMincho, 12));
    customers::placeTitleBand(this, "lblTitle", kTitle, 4000);
    makeNotices(8900, 20, 10350, 140);

    // The mode word starts empty because the form serves several modes; SP_SetDmEditMode fills it
    // in.
    makeNumberBand(this, lblKubun, lblDmmBan, QString());
    LBLg1 = makePrepLabel(
        this, "LBLg1",
        QStringLiteral("設定完了時点で発番します。発番した番号は前画面のＤＭ番号に設定されます。"), 300, 1200,
        11280, 360);
    LBLg1->setFont(screenFont(kPrepGothic, 10));
    setForeColor(LBLg1, Qt::red);

    auto* basic = placeGroup(this, "fraKihon", QStringLiteral("基本情報"), 300, 1600, 11280, 1300);
    setForeColor(makePrepLabel(basic, "Label2", QStringLiteral("発送予定日"), 200, 330, 1500), kLabelGreen);
    imdKihYot = makeDate(basic, "imdKihYot", 1800, 300);
    picHelp2 = makeHint(basic, "picHelp2", QStringLiteral("F4キーでカレンダーから入力できます"), 4600, 330, 3600);
    setForeColor(makePrepLabel(basic, "Label3", QStringLiteral("メモ"), 200, 800, 1500), kLabelGreen);
    txtKihMem = makePrepText(basic, "txtKihMem", 96, ui::CharType::Any, 1800, 770, 9300);

    auto* extract = placeGroup(this, "fraTyu", QStringLiteral("抽出情報"), 300, 3000, 11280, 4100);
    setForeColor(makePrepLabel(extract, "Label4", QStringLiteral("発送予定枚数"), 200, 330, 1600),
                 kLabelGreen);
    // Eleven bytes leave room for the separators: "999,999,999" just fits.
    txtTyuYts = makePrepText(extract, "txtTyuYts", 11, ui::CharType::HalfWidthOnly, 1900, 300, 1700);
    txtTyuYts->setAlignment(Qt::AlignRight);
    auto* overflow = placeGroup(extract, "fraTyuOvf", QStringLiteral("抽出結果が予定枚数を超えた場合の処理"), 3900,
                               150, 7200, 800);
    optTyuOvf_1 = new QRadioButton(QStringLiteral("そのまま"), overflow);
    optTyuOvf_1->setObjectName("optTyuOvf_1");
    optTyuOvf_1->setGeometry(tw(200), tw(370), tw(1800), tw(380));
    optTyuOvf_2 = new QRadioButton(QStringLiteral("ランダムに予定枚数にあわす"), overflow);
    optTyuOvf_2->setObjectName("optTyuOvf_2");
    optTyuOvf_2->setGeometry(tw(2300), tw(370), tw(4700), tw(380));
    auto* rules = new QButtonGroup(this);
    rules->addButton(optTyuOvf_1);
    rules->addButton(optTyuOvf_2);
    // One of the two is checked from the start and the group keeps it that way, which rule()
    // relies on when it looks at the first button alone.
    optTyuOvf_1->setChecked(true);
    cmdF11 = placeButton(extract, "cmdF11", QStringLiteral("F11:抽出条件設定"), 200, 1050, 2800, 560);
    setForeColor(makePrepLabel(extract, "Label5", QStringLiteral("条件変更前の抽出件数"), 5000, 1130, 2800),
                 kLabelGreen);
    lblNowKen = makePrepLabel(extract, "lblNowKen", QString(), 7900, 1100, 1600, 420);
    lblNowKen->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblNowKen->setFrameShape(QFrame::Panel);
    lblNowKen->setFrameShadow(QFrame::Sunken);
    makePrepLabel(extract, "Label6", QStringLiteral("件"), 9600, 1130, 400);
    auto* current = placeGroup(extract, "fraNow", QStringLiteral("現在の抽出情報"), 150, 1700, 10980, 2300);
    List1 = new QListWidget(current);
    List1->setObjectName("List1");
    List1->setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), 9));
    List1->setGeometry(tw(100), tw(300), tw(10780), tw(1900));

    auto* lastPrint = placeGroup(this, "fraPrn", QStringLiteral("最終印刷情報"), 300, 7200, 11280, 800);
    setForeColor(makePrepLabel(lastPrint, "Label7", QStringLiteral("最終印刷日時"), 200, 330, 1600),
                 kLabelGreen);
    lblPrnDate = makePrepLabel(lastPrint, "lblPrnDate", QString(), 1900, 300, 3000, 400);
    lblPrnDate->setFrameShape(QFrame::Panel);
    lblPrnDate->setFrameShadow(QFrame::Sunken);
    setForeColor(makePrepLabel(lastPrint, "Label8", QStringLiteral("最終印刷件数"), 5600, 330, 1600),
                 kLabelGreen);
    lblPrnKaz = makePrepLabel(lastPrint, "lblPrnKaz", QString(), 7300, 300, 1600, 400);
    lblPrnKaz->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblPrnKaz->setFrameShape(QFrame::Panel);
    lblPrnKaz->setFrameShadow(QFrame::Sunken);

    QWidget* bottom = makeEditFoot(this, 8150, cmdEsc, picRUN, cmdF12, QStringLiteral("F12:設定完了"));
    // Shares the band with picRUN and overlaps it: this panel spans 4200 to 11700, picRUN 8200 to
    // 11700, and both buttons start at 8400 in the band. Showing both at once would put F10 and
    // F12 on top of each other.
    picDEL = new QWidget(bottom);
    picDEL->setObjectName("picDEL");
    picDEL->setGeometry(tw(4200), tw(100), tw(7500), tw(800));
    auto* delNote = makePrepLabel(picDEL, "Label9", QStringLiteral("F10 で削除します。"), 100, 200, 3500);
    setForeColor(delNote, Qt::white);
    cmdF10 = placeButton(picDEL, "cmdF10", QStringLiteral("F10:削除"), 4200, 100, 3000, 600);
    // Hidden until a mode is set, so the new form starts with F12 in view.
    picDEL->hide();

    ui::placeStatusLine(this, 9650);

    // F10 and F12 are both in the chain although the modes show one of them at a time; Qt passes
    // over hidden widgets when Tab is pressed.
    customers::setTabChain(
        {imdKihYot, txtKihMem, txtTyuYts, optTyuOvf_1, optTyuOvf_2, cmdF11, List1, cmdF10, cmdF12, cmdEsc});
    ui::showWhileFocused(imdKihYot, picHelp2);

    keys_ = new ui::FunctionKeys(this, {10, 11, 12});
}

// Switches the form between entering and deleting, without touching the values shown. Since the
// form is reused, each property is set in both directions: after a Delete, a Modify has to unlock
// the boxes and bring F11 and F12 back.
void FRM_TMVD0102::SP_SetDmEditMode(DmEditMode mode) {
    lblKubun->setText(QString::fromStdString(modeWord(mode)));
    const bool editable = mode != DmEditMode::Delete;
    for (QWidget* box : {static_cast<QWidget*>(imdKihYot), static_cast<QWidget*>(txtKihMem),
                         static_cast<QWidget*>(txtTyuYts)})
        setBoxEditable(box, editable);
    optTyuOvf_1->setEnabled(editable);
    optTyuOvf_2->setEnabled(editable);
    // The two panels always get opposite visibility because they lie over each other in the foot.
    picDEL->setVisible(!editable);
    picRUN->setVisible(editable);
    picRUN->setEnabled(editable);
    cmdF12->setEnabled(editable);
    cmdF11->setVisible(editable);
    cmdF11->setEnabled(editable);
    // The note says that the number is issued on completion, which holds for a new DM; the other
    // modes already have their number.
    LBLg1->setVisible(mode == DmEditMode::Add);
}

// Puts a text about automatic numbering where the number stands, so this suits a DM that has none
// yet. The mode word, the locks and List1 stay as they are and need their own update.
void FRM_TMVD0102::SP_ClearDmEditForm() {
    lblDmmBan->setText(QStringLiteral("自動発番されます"));
    imdKihYot->SetNumber(0);
    txtKihMem->SetText(QString());
    txtTyuYts->SetText(QString());
    optTyuOvf_1->setChecked(true);
    lblPrnDate->clear();
    lblPrnKaz->clear();
    lblNowKen->clear();
}

// Gives the rule as the code stored in M4TyuOvf: "1" while the first button is checked, otherwise
// "2".
std::string FRM_TMVD0102::rule() const {
    return std::string(optTyuOvf_1->isChecked() ? kRuleKeepAll : kRuleRandom);
}

// ---- the copy screen -------------------------------------------------------------------------------

FRM_TMVD0103::FRM_TMVD0103(QWidget* parent) : MainForm(parent) {
    ui::setUpFixedForm(*this, "FRM_TMVD0103", QStringLiteral("(TMVD0103) "), 11880, 5400,
                       screenFont(kPrepMincho, 12));
    customers::placeTitleBand(this, "lblTitle", kTitle, 4000);
    makeNotices(8900, 20, 10350, 140);

    makeNumberBand(this, lblKubun, lblDmmBan, QStringLiteral("複写"));

    fraKihon = placeGroup(this, "fraKihon", QStringLiteral("基本情報"), 300, 1350, 11280, 1300);
    setForeColor(makePrepLabel(fraKihon, "Label2", QStringLiteral("発送予定日"), 200, 330, 1500),
                 kLabelGreen);
    imdKihYot = makeDate(fraKihon, "imdKihYot", 1800, 300);
    setForeColor(makePrepLabel(fraKihon, "Label3", QStringLiteral("メモ"), 200, 800, 1500), kLabelGreen);
    txtKihMem = makePrepText(fraKihon, "txtKihMem", 96, ui::CharType::Any, 1800, 770, 9300);
    // The copy screen shows the source's date and memo for checking only. The boxes are locked
    // first, then the whole frame is disabled, which in Qt disables its children with it.
    for (QWidget* box : {static_cast<QWidget*>(imdKihYot), static_cast<QWidget*>(txtKihMem)})
        setBoxEditable(box, false);
    fraKihon->setEnabled(false);

    // Placed on the form and not in the frame, so disabling the frame does not grey it out.
    auto* note =
        makePrepLabel(this, "Label4", QStringLiteral("上記ＤＭ番号を複写して、新しいＤＭ番号を作成します。"),
                      300, 2900, 11280);
    setForeColor(note, kTitleBlue);

    // The returned band is not needed here, because this screen has no delete panel.
    makeEditFoot(this, 3600, cmdEsc, picRUN, cmdF12, QStringLiteral("F12:複写実行"));
    cmdF12->setProperty("Tag", "IN");

    ui::placeStatusLine(this, 4950);

    // F12 is the only function key of this screen; it has neither a condition form nor a delete.
    keys_ = new ui::FunctionKeys(this, {12});
}

} // namespace tmv::dm
