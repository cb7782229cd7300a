/*
 * Builds the windows of the sending program: controls are created at fixed positions in twips,
 * which tw() converts, and their pointers are kept in public members for the code that runs the
 * commands. The constructors connect just the behaviour that belongs to a window itself, such as
 * enabling fields or closing. SendNumberForm supplies the number and list-print frames, which a
 * derived constructor places before it wires them. On the send screen the checked radio button is
 * the one record of the chosen range, and the enabled fields are derived from it.
 */
#include "mail/send/MailSendForms.h"

#include "customers/FormPieces.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ImText.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace tmv::mail {
namespace {

using customers::ClickLabel;
using customers::disabledBoxColor;
using customers::kPaleYellow;
using ui::placeButton;
using ui::placeLabel;
using ui::screenFont;
using ui::setBackColor;
using ui::setForeColor;
using ui::tw;

// Fixes the height at 400 twips, so the fields of these windows line up with the labels and
// buttons beside them.
ui::ImText* makeField(QWidget* parent, const char* name, int maxBytes, ui::CharType type, int left, int top,
                      int width) {
    return ui::placeField(parent, name, maxBytes, type, left, top, width, 400);
}

QPlainTextEdit* makeTextBox(QWidget* parent, const char* name, double points) {
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(name);
    box->setFont(screenFont(QStringLiteral("ＭＳ 明朝"), points));
    // Breaks lines at any character, so a long run without blanks, usual in Japanese text or an
    // address, still wraps inside the box.
    box->setWordWrapMode(QTextOption::WrapAnywhere);
    // Tab moves on to the next control instead of being typed into the text.
    box->setTabChangesFocus(true);
    return box;
}

} // namespace

// ---------------------------------------------------------------- number frame

void SendNumberForm::placeNumberFrame(int top) {
    // Creates the boxes and labels that wireNumberFrame later connects. Controls inside the frame
    // are placed relative to the frame, not the window, so moving the frame needs a change of
    // `top` alone.
    auto* numberFrame = new QGroupBox(this);
    numberFrame->setObjectName("Picture1");
    numberFrame->setGeometry(tw(300), tw(top), tw(11280), tw(1750));
    placeLabel(numberFrame, "Label2", QStringLiteral("メール番号"), 200, 250, 1400, 400);
    txtMailBan = makeField(numberFrame, "txtMailBan", 5, ui::CharType::Digits, 1650, 220, 1000);
    cmdA1 = placeButton(numberFrame, "cmdA1", QStringLiteral("準備の番号"), 2800, 200, 1600, 440);
    cmdA1->setToolTip(QStringLiteral("メール準備で使用した番号が自動セットされます。"));
    cmdHonDisp = placeButton(numberFrame, "cmdHonDisp", QStringLiteral("本文内容表示"), 4550, 200, 1900, 440);
    lblFrmmemo = placeLabel(numberFrame, "lblFrmmemo", QString(), 1650, 700, 9400, 400);
    lblFrmmemo->setFrameShape(QFrame::Panel);
    lblFrmmemo->setFrameShadow(QFrame::Sunken);
    placeLabel(numberFrame, "Label3", QStringLiteral("索引リストからの選択"), 200, 1200, 2400, 400);
    txtJyunb = makeField(numberFrame, "txtJyunb", 1, ui::CharType::Digits, 2700, 1180, 450);
    lbl1Jyunb = new ClickLabel("lbl1Jyunb", QStringLiteral("1:先頭から"), numberFrame);
    lbl1Jyunb->setGeometry(tw(3300), tw(1200), tw(1500), tw(400));
    lbl2Jyunb = new ClickLabel("lbl2Jyunb", QStringLiteral("2:指定番号以降"), numberFrame);
    lbl2Jyunb->setGeometry(tw(4900), tw(1200), tw(2000), tw(400));
    cmdF2 = placeButton(numberFrame, "cmdF2", QStringLiteral("F2:一覧表示"), 8400, 1150, 2600, 460);
    // The hint is a child of the window, not of the frame, because it lies below the frame's lower
    // edge (1750 high, hint at 1770) and would be clipped inside it. With top 650 it covers 2420
    // to 2750 and so ends just above the range frame at 2800.
    picHELP1 = placeHint(this, "picHELP1", "Label10",
                         QStringLiteral("内の言葉をｸﾘｯｸするとその値を入力できます"), 3600, top + 1770, 5400);
}

void SendNumberForm::placeListPrintFrame(int top) {
    auto* listFrame = new QGroupBox(QStringLiteral("一覧表の印刷"), this);
    listFrame->setObjectName("Frame4");
    listFrame->setGeometry(tw(300), tw(top), tw(5500), tw(900));
    cmdF7 = placeButton(listFrame, "cmdF7", QStringLiteral("F7:プレビュー"), 200, 330, 2400, 460);
    cmdF8 = placeButton(listFrame, "cmdF8", QStringLiteral("F8:印刷"), 2800, 330, 2400, 460);
}

// Call after placeNumberFrame: the pointers passed here have no value until that method has set
// them.
void SendNumberForm::wireNumberFrame() {
    wireNumberBoxes(txtMailBan, lblFrmmemo, txtJyunb, lbl1Jyunb, lbl2Jyunb, picHELP1, true);
}

QWidget* SendNumberForm::placeHint(QWidget* parent, const char* name, const char* labelName,
                                   const QString& text, int left, int top, int width) {
    auto* hint = new QWidget(parent);
    hint->setObjectName(name);
    setBackColor(hint, kPaleYellow);
    hint->setGeometry(tw(left), tw(top), tw(width), tw(330));
    placeLabel(hint, labelName, text, 120, 0, width - 200, 330)
        ->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    // An explicit hide keeps the hint out of sight when its parent is shown; a child left alone
    // would appear together with the window.
    hint->hide();
    return hint;
}

// ---------------------------------------------------------------- send screen

FRM_TMVL0201::FRM_TMVL0201(QWidget* parent) : SendNumberForm(parent) {
    // The order matters below: the frames come first, then the signal connections, and last a
    // direct call of rangeOptionsUi that brings the fields into line with the default range.
    ui::setUpFixedForm(*this, "FRM_TMVL0201", QStringLiteral("(TMVL0201) "), 11880, 9000,
                       screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 12));
    customers::placeTitleBand(this, "Label6", QStringLiteral("メールの送信"), 4000, 11880);
    makeNotices(8900, 20, 10350, 140);
    placeNumberFrame(650);

    auto* rangeFrame = ui::placeGroup(this, "Frame1", QStringLiteral("送信範囲"), 300, 2800, 11280, 2750);
    // Indexed by range number, so entry 0 is a filler. Captions 3 and 5 are the same on purpose of
    // layout: the fields and labels to their right complete the sentence, a count for 3, a count
    // and an interval in minutes for 5.
    const char* captions[] = {"",
                              "全て（送信済み/未送信にかかわらず全て送信）",
                              "未送信のもの全て",
                              "未送信のものを",
                              "範囲を指定",
                              "未送信のものを"};
    // Rows are 480 twips apart from 300, so button 3 sits at 1260, 4 at 1740 and 5 at 2220, the
    // tops of the fields placed below. Buttons 3 to 5 are 2200 wide and end at 2500, clear of the
    // fields at 2600. A changed step must be carried over to those fields.
    for (int i = 1; i <= 5; ++i) {
        optTai[i] = new QRadioButton(QString::fromUtf8(captions[i]), rangeFrame);
        optTai[i]->setObjectName(QStringLiteral("optTai_%1").arg(i));
        optTai[i]->setGeometry(tw(300), tw(300 + (i - 1) * 480), tw(i <= 2 ? 6000 : 2200), tw(400));
    }
    // Keeps the unused entry null, so that the index equals the range number.
    optTai[0] = nullptr;
    txtKEn = makeField(rangeFrame, "txtKEn", 4, ui::CharType::HalfWidthOnly, 2600, 1260, 900);
    placeLabel(rangeFrame, "Label11", QStringLiteral("件送信"), 3600, 1270, 1000, 400);
    txtKeFr = makeField(rangeFrame, "txtKeFr", 4, ui::CharType::HalfWidthOnly, 2600, 1740, 900);
    placeLabel(rangeFrame, "Label12", QStringLiteral("～"), 3600, 1750, 400, 400);
    txtKeTo = makeField(rangeFrame, "txtKeTo", 4, ui::CharType::HalfWidthOnly, 4000, 1740, 900);
    auto* note =
        placeLabel(rangeFrame, "Label13", QStringLiteral("送信済み/未送信にかかわらず範囲指定ものを送信"),
                   5100, 1760, 5900, 400);
    note->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    txtJdoKEn = makeField(rangeFrame, "txtJdoKEn", 4, ui::CharType::HalfWidthOnly, 2600, 2220, 900);
    placeLabel(rangeFrame, "Label14", QStringLiteral("件づつ"), 3600, 2230, 1000, 400);
    txtJdoFun = makeField(rangeFrame, "txtJdoFun", 4, ui::CharType::HalfWidthOnly, 4700, 2220, 900);
    placeLabel(rangeFrame, "Label15", QStringLiteral("分毎に自動送信"), 5700, 2230, 2400, 400);
    // Runs before toggled is connected, so it does not reach rangeOptionsUi; the call at the end
    // of the constructor makes up for that.
    optTai[1]->setChecked(true);

    auto* senderFrame = ui::placeGroup(this, "Frame2", QStringLiteral("差出人情報"), 300, 5650, 5500, 900);
    placeLabel(senderFrame, "Label16", QStringLiteral("店番号"), 200, 380, 900, 400);
    cmbShop = new QComboBox(senderFrame);
    cmbShop->setObjectName("cmbShop");
    cmbShop->setGeometry(tw(1150), tw(350), tw(4150), tw(420));

    auto* timedFrame = ui::placeGroup(this, "Frame3", QStringLiteral("時刻指定送信"), 5900, 5650, 5680, 900);
    cmdF3 = placeButton(timedFrame, "cmdF3", QStringLiteral("F3:時刻指定送信の予定設定/解除"), 100, 330, 3400,
                        460);
    cmdF4 = placeButton(timedFrame, "cmdF4", QStringLiteral("F4:時刻指定送信の起動"), 3550, 330, 2050, 460);
    cmdF3->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    cmdF4->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    lblSts = placeLabel(this, "lblSts", QString(), 5900, 6600, 5600, 330);
    lblSts->hide();

    placeListPrintFrame(6650);

    auto* bar = customers::placeBlueBand(this, "picRUN", 7650, 900, 11880);
    cmdEsc = placeButton(bar, "cmdEsc", QStringLiteral("ESC:メニューへ"), 150, 180, 2300, 560);
    cmdF1 = placeButton(bar, "cmdF1", QStringLiteral("F1:送信ログの表示"), 2600, 180, 2800, 560);
    cmdF9 = placeButton(bar, "cmdF9", QStringLiteral("F9:テスト送信"), 5550, 180, 2600, 560);
    cmdF12 = placeButton(bar, "cmdF12", QStringLiteral("F12:送信"), 8850, 180, 2800, 560);
    auto* status = placeLabel(this, "stb_Guaid", QString(), 0, 8560, 11880, 440);
    status->setFrameShape(QFrame::Panel);
    status->setFrameShadow(QFrame::Sunken);

    // A change of range makes two buttons emit toggled, one going off and one coming on. Reacting
    // to the one coming on updates the fields once per change.
    for (int i = 1; i <= 5; ++i)
        connect(optTai[i], &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                rangeOptionsUi();
        });
    wireNumberFrame();
    // The numbers match the F-numbered buttons of this screen, those of the shared frames
    // included; a new F button needs its number added here.
    keys_ = new ui::FunctionKeys(this, {1, 2, 3, 4, 7, 8, 9, 12});
    rangeOptionsUi();
}

// The buttons share one parent, which makes them exclusive, so the first checked one found is the
// choice. "1" is the fallback if none is checked.
std::string FRM_TMVL0201::range() const {
    for (int i = 1; i <= 5; ++i)
        if (optTai[i]->isChecked())
            return std::to_string(i);
    return "1";
}

void FRM_TMVL0201::setRange(const std::string& range) {
    // Takes exactly one character from '1' to '5': "4" gives 4, while a blank, as read from a
    // missing parameter file, "7" or "12" gives 1. This keeps the index within optTai and off its
    // null entry.
    const int i = range.size() == 1 && range[0] >= '1' && range[0] <= '5' ? range[0] - '0' : 1;
    optTai[i]->setChecked(true);
    // Needed although toggled is connected: checking a button that is already checked emits no
    // signal.
    rangeOptionsUi();
}

// Ranges 1 and 2 disable all five fields. A disabled field keeps its text, so its value is back
// when the range is chosen again, and code reading the fields has to look at range() as well.
void FRM_TMVL0201::rangeOptionsUi() {
    const std::string r = range();
    auto set = [](ui::ImText* field, bool on) {
        field->setEnabled(on);
        setBackColor(field, on ? QColor(Qt::white) : disabledBoxColor());
    };
    set(txtKEn, r == "3");
    set(txtKeFr, r == "4");
    set(txtKeTo, r == "4");
    set(txtJdoKEn, r == "5");
    set(txtJdoFun, r == "5");
}

// Returns UTF-8, so sizes taken from the result count bytes, not characters.
std::string FRM_TMVL0201::text(ui::ImText* field) const {
    return field->Text().toStdString();
}

std::string FRM_TMVL0201::shopItem() const {
    // Index -1 means that no item is selected.
    return cmbShop->currentIndex() < 0 ? std::string() : cmbShop->currentText().toStdString();
}

// ---------------------------------------------------------------- test-send dialog

FRM_TMVL0204::FRM_TMVL0204(QWidget* parent) : QDialog(parent) {
    // The address box takes 64 bytes, the width of the address field in TMVL020.PR2; change both
    // together. The dialog opens with the shop's address chosen, and `state` stays empty here.
    ui::setUpFixedForm(*this, "FRM_TMVL0204", QStringLiteral("(TMVL0204) "), 8400, 3600,
                       screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 11), true);
    setModal(true);
    auto* band = customers::placeBlueBand(this, "Picture1", 0, 500, 8400);
    auto* title = placeLabel(band, "Label1", QStringLiteral("テスト送信：送信先のメールアドレスの指定"), 200,
                             80, 7800, 360);
    setForeColor(title, Qt::white);
    optM1 = new QRadioButton(QStringLiteral("店情報のアドレス"), this);
    optM1->setObjectName("optM1");
    optM1->setGeometry(tw(300), tw(750), tw(2600), tw(400));
    lblM1 = placeLabel(this, "lblM1", QStringLiteral("メールアドレスの指定"), 3000, 750, 5100, 400);
    lblM1->setFrameShape(QFrame::Panel);
    lblM1->setFrameShadow(QFrame::Sunken);
    optM2 = new QRadioButton(QStringLiteral("下記で指定するアドレス"), this);
    optM2->setObjectName("optM2");
    optM2->setGeometry(tw(300), tw(1350), tw(4000), tw(400));
    txtM2 = makeField(this, "txtM2", 64, ui::CharType::HalfWidthOnly, 700, 1850, 7400);
    cmdF9 = placeButton(this, "cmdF9", QStringLiteral("テスト送信実行"), 700, 2750, 2800, 560);
    cmdESC = placeButton(this, "cmdESC", QStringLiteral("ESC:キャンセル"), 5300, 2750, 2800, 560);
    // Both connections set the same state from either side: optM1 going off and optM2 coming on
    // each enable txtM2, so the order of the two signals does not matter.
    connect(optM1, &QRadioButton::toggled, this, [this](bool on) { txtM2->setEnabled(!on); });
    connect(optM2, &QRadioButton::toggled, this, [this](bool on) { txtM2->setEnabled(on); });
    auto* keys = new ui::FunctionKeys(this, {});
    keys->setCancelButton(cmdESC);
    optM1->setChecked(true);
    // Sets the starting state directly, without relying on the signal from the line above.
    txtM2->setEnabled(false);
    customers::placeOnLoad(*this);
}

// ---------------------------------------------------------------- body window and notice

BodyViewWindow::BodyViewWindow(const char* formName, const QString& caption, QWidget* parent)
    : QWidget(parent) {
    // The text box takes 12100 of the 14910 twips in width, leaving 2810 at its right, and ends at
    // 9250, above the close button at 9300.
    ui::setUpFixedForm(*this, formName, caption, 14910, 9900,
                       screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 10));
    txtHonBun = makeTextBox(this, "txtHonBun", 11.25);
    txtHonBun->setGeometry(0, 0, tw(12100), tw(9250));
    // The previews are tied to txtHonBun, which therefore has to exist first; the body is set
    // there and not in the previews.
    const MobilePreviews previews = placeMobilePreviews(this, txtHonBun);
    txtKeitai01 = previews.box13;
    txtKeitai02 = previews.box16;
    cmdEsc = placeButton(this, "cmdEsc", QStringLiteral("この画面を閉じる"), 4500, 9300, 3000, 520);
    // Hides instead of destroying, so the pointers to the window and its boxes stay valid for the
    // next body shown.
    connect(cmdEsc, &QPushButton::clicked, this, [this] { hide(); });
    customers::placeOnLoad(*this);
}

LimitNoticeWindow::LimitNoticeWindow(const char* formName, const QString& caption, QWidget* parent)
    : QDialog(parent) {
    ui::setUpFixedForm(*this, formName, caption, 7200, 2700,
                       screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 11), true);
    setModal(true);
    // The limit of 500 is fixed wording here; nothing in this window counts or checks. If the
    // limit changes, this text has to change with it.
    lblMsg =
        placeLabel(this, "lblMsg", QStringLiteral("時刻指定送信で送信できるメール数は５００件までです。"),
                   300, 300, 6600, 400);
    // Starts empty; the code that opens the notice fills in the current count.
    lblNowKen = placeLabel(this, "lblNowKen", QString(), 300, 800, 6600, 400);
    lblTai = placeLabel(this, "lblTai", QStringLiteral("Webで送信をご使用ください。"), 300, 1300, 6600, 400);
    cmdESC = placeButton(this, "cmdESC", QStringLiteral("ESC:この画面を閉じる"), 2100, 1900, 3000, 520);
    // Hiding ends a running exec() and keeps the dialog for its next use.
    connect(cmdESC, &QPushButton::clicked, this, [this] { hide(); });
    auto* keys = new ui::FunctionKeys(this, {});
    keys->setCancelButton(cmdESC);
    customers::placeOnLoad(*this);
}

} // namespace tmv::mail
