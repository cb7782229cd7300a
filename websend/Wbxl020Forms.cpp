/*
 * Builds three windows in code: the submission screen, the list of duplicate addresses and the
 * question about a mail in doubt. Constructors place the controls and connect just the behaviour
 * that belongs to the window itself, such as enabling the day list, hiding the duplicate list or
 * recording a choice. Buttons like F12 and the take-out get no handler here. Texts arrive as ready
 * lines through the setLines() methods, and the caller reads results back through small getters
 * such as specialDay(), dateNumber() and choice().
 */
#include "websend/Wbxl020Forms.h"

#include "customers/FormPieces.h"
#include "foundation/HardCopy.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ImDate.h"
#include "platform/ui/ImText.h"
#include "platform/ui/ListBox.h"

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <cstdio>

namespace tmv::websend {
namespace {

using ui::placeButton;
using ui::placeLabel;
using ui::screenFont;
using ui::setBackColor;
using ui::setForeColor;
using ui::tw;

// The list is returned without items, so whoever uses the screen has to fill it before selecting
// an index. The parent widget owns it, and positions count from the parent's corner, not the
// window's.
QComboBox* makeList(QWidget* parent, const char* name, int left, int top, int width) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setGeometry(tw(left), tw(top), tw(width), tw(420));
    return box;
}

} // namespace

// Lays out the screen from top to bottom, then wires it. The wiring comes last because the
// handlers use controls such as cmbDD and picHelp2, which must exist before the first event or
// call reaches them.
FRM_WBXL0201::FRM_WBXL0201(QWidget* parent) : SendNumberForm(parent) {
    ui::setUpFixedForm(*this, "FRM_WBXL0201", QStringLiteral("(WBXL0201) "), 11880, 10800,
                       screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 12));
    customers::placeTitleBand(this, "Label6", QStringLiteral("Webで送信:サーバへメール配信依頼"), 6000, 11880);
    makeNotices(8900, 20, 10350, 140);
    auto small = screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 10);
    placeLabel(this, "Label20",
               QStringLiteral("送信するメールをWebでお預かりして、指定送信時刻に自動送信します。"), 300, 620,
               11280, 300)
        ->setFont(small);
    placeLabel(this, "Label21",
               QStringLiteral("なお、データがＷebで処理されるまで、最長１５分かかる場合があります。"), 300,
               900, 11280, 300)
        ->setFont(small);
    placeNumberFrame(1250);

    auto* timeFrame = ui::placeGroup(this, "Frame1", QStringLiteral("送信指定日時"), 300, 3400, 11280, 1000);
    imdYMD = new ui::ImDate(timeFrame);
    imdYMD->setObjectName("imdYMD");
    imdYMD->SetTag("IN");
    imdYMD->setGeometry(tw(300), tw(400), tw(2600), tw(420));
    cmbHH = makeList(timeFrame, "cmbHH", 3200, 400, 900);
    placeLabel(timeFrame, "Label7", QStringLiteral("時（０～２３）"), 4200, 410, 1900, 400);
    cmbMM = makeList(timeFrame, "cmbMM", 6200, 400, 900);
    placeLabel(timeFrame, "Label8", QStringLiteral("分頃"), 7200, 410, 800, 400);
    picHelp2 = placeHint(this, "picHelp2", "Label11", QStringLiteral("F4キーでカレンダーから入力できます"),
                         600, 4420, 4400);

    auto* dayFrame = ui::placeGroup(this, "Frame2", QStringLiteral("特定日指定"), 300, 4800, 11280, 1400);
    // The three buttons share dayFrame as parent, which is what makes Qt treat them as one
    // exclusive group. Moving one to another parent would allow two choices at once.
    optToK_0 = new QRadioButton(QStringLiteral("指定なし"), dayFrame);
    optToK_0->setObjectName("optToK_0");
    optToK_0->setGeometry(tw(300), tw(350), tw(1800), tw(400));
    optToK_1 = new QRadioButton(QStringLiteral("誕生日指定"), dayFrame);
    optToK_1->setObjectName("optToK_1");
    optToK_1->setGeometry(tw(2300), tw(350), tw(2200), tw(400));
    optToK_2 = new QRadioButton(QStringLiteral("(初回)来店日指定"), dayFrame);
    optToK_2->setObjectName("optToK_2");
    optToK_2->setGeometry(tw(4700), tw(350), tw(3000), tw(400));
    placeLabel(dayFrame, "Label12", QStringLiteral("送信指定日以降特定日の"), 300, 850, 3200, 400);
    cmbDD = makeList(dayFrame, "cmbDD", 3600, 830, 1100);
    placeLabel(dayFrame, "Label13", QStringLiteral("日に送信"), 4800, 850, 1400, 400);

    auto* senderFrame = new QGroupBox(
        QStringLiteral("差出人情報:お客様へ送信するメールはここで指定したメールから届いたことになります"),
        this);
    senderFrame->setObjectName("Frame3");
    senderFrame->setGeometry(tw(300), tw(6300), tw(11280), tw(1500));
    senderFrame->setFont(small);
    // The limit of 96 equals the width of the sender field in WBXL020.PRM (offset 33, length 96),
    // so the two have to change together.
    txtEmaAdr =
        ui::placeField(senderFrame, "txtEmaAdr", 96, ui::CharType::HalfWidthOnly, 300, 350, 7600, 400);
    // Set explicitly so that the field does not depend on the small font its frame hands down to
    // child widgets.
    txtEmaAdr->setFont(screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 12));
    placeLabel(senderFrame, "Label14",
               QStringLiteral("全件送信完了で、このメールアドレス宛送信完了メールをお送りします。"), 300, 820,
               10800, 300);
    placeLabel(senderFrame, "Label15", QStringLiteral("フリーメールも使用できます。"), 300, 1100, 10800, 300);

    placeListPrintFrame(7900);
    cmdTyo = placeButton(this, "cmdTyo", QStringLiteral("重複していたメール"), 6000, 8230, 2800, 460);
    lblTyo = placeLabel(this, "lblTyo", QString(), 300, 8850, 11280, 900);
    lblTyo->setFont(small);
    // The sentence about duplicates in resultText() is long, so the label wraps it and starts at
    // the top left of its area.
    lblTyo->setWordWrap(true);
    lblTyo->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* bar = customers::placeBlueBand(this, "picRUN", 9780, 640, 11880);
    cmdEsc = placeButton(bar, "cmdEsc", QStringLiteral("ESC:メニューへ"), 150, 50, 2300, 540);
    cmdF1 = placeButton(bar, "cmdF1", QStringLiteral("F1:送信ログの表示"), 2600, 50, 2800, 540);
    cmdF12 = placeButton(bar, "cmdF12", QStringLiteral("F12:Webで送信"), 8850, 50, 2800, 540);
    auto* status = placeLabel(this, "stb_Guaid", QString(), 0, 10420, 11880, 380);
    status->setFrameShape(QFrame::Panel);
    status->setFrameShadow(QFrame::Sunken);

    // The clicked signal comes from the user's action and not from setChecked(). Code that checks
    // a button itself therefore has to call setDayComboEnabled() afterwards, as the end of this
    // constructor and setSpecialDay() do.
    for (auto* option : {optToK_0, optToK_1, optToK_2})
        connect(option, &QRadioButton::clicked, this, [this] { setDayComboEnabled(); });
    wireNumberFrame();
    // Lets eventFilter() see the date field's focus changes. It is installed after picHelp2 is
    // set, since the filter uses that pointer.
    imdYMD->installEventFilter(this);
    keys_ = new ui::FunctionKeys(this, {1, 2, 7, 8, 12});
    keys_->setCancelButton(cmdEsc);
    optToK_0->setChecked(true);
    setDayComboEnabled();
}

// Yields the same digits that the specialDay field of WBXL020.PRM holds, with 0 as the answer when
// neither of the two dated options is checked.
int FRM_WBXL0201::specialDay() const {
    return optToK_1->isChecked() ? 1 : optToK_2->isChecked() ? 2 : 0;
}

// A value other than 1 or 2 selects "none", so an unexpected number still leaves exactly one
// option checked.
void FRM_WBXL0201::setSpecialDay(int day) {
    (day == 1 ? optToK_1 : day == 2 ? optToK_2 : optToK_0)->setChecked(true);
    setDayComboEnabled();
}

void FRM_WBXL0201::setDayComboEnabled() {
    cmbDD->setEnabled(!optToK_0->isChecked());
}

std::string FRM_WBXL0201::dateNumber() const {
    return std::to_string(imdYMD->Number());
}

std::string FRM_WBXL0201::dateText() const {
    const int n = imdYMD->Number();
    if (n == 0)
        return {};
    char buf[32];
    // The digits are split by division: 20240305 gives 20240305 / 10000 = 2024, then 202403 % 100
    // = 3, then 20240305 % 100 = 5, shown as 2024年03月05日. Each of the three Japanese characters
    // takes three bytes in UTF-8, so a normal date needs 18 bytes with the final NUL.
    std::snprintf(buf, sizeof buf, "%04d年%02d月%02d日", n / 10000, n / 100 % 100, n % 100);
    return buf;
}

// Shows the calendar hint while the date field has the focus. The event is not consumed here but
// handed on, because the base form has a filter of its own that must keep receiving events.
bool FRM_WBXL0201::eventFilter(QObject* watched, QEvent* event) {
    if (watched == imdYMD && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        picHelp2->setVisible(event->type() == QEvent::FocusIn);
    return SendNumberForm::eventFilter(watched, event);
}

// ---------------------------------------------------------------- duplicate list

FRM_WBXL0203::FRM_WBXL0203(QWidget* parent) : QWidget(parent) {
    ui::setUpFixedForm(*this, "FRM_WBXL0203", QStringLiteral("(WBXL0203) "), 11400, 7400,
                       screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 11));
    auto* band = customers::placeBlueBand(this, "Picture1", 0, 560, 11400);
    auto* title = placeLabel(band, "Label1", QStringLiteral("Webで送信(重複していたメールアドレス一覧）"),
                             900, 100, 7000, 380);
    setForeColor(title, Qt::white);
    auto* hardCopy = foundation::makeHardCopyPicture(this);
    hardCopy->setParent(band);
    // The move has to follow setParent(), because Qt puts a reparented widget at 0,0 of its new
    // parent and the coordinates then count from the band.
    hardCopy->move(tw(90), tw(90));
    List1 = ui::placeList(this, "List1", screenFont(QStringLiteral("ＭＳ 明朝"), 12), 100, 650, 11200, 5800);
    cmdOut = placeButton(this, "cmdOut", QStringLiteral("外部へ取り出し"), 100, 6600, 2600, 560);
    Command1 = placeButton(this, "Command1", QStringLiteral("閉じる"), 8700, 6600, 2600, 560);
    // Closing merely hides the window, so its lines are still there when it is shown again.
    connect(Command1, &QPushButton::clicked, this, [this] { hide(); });
    customers::centreOnScreen(*this);
}

void FRM_WBXL0203::setLines(const std::vector<std::string>& lines) {
    customers::setListLines(List1, lines);
}

// Each button stores its choice and then ends the dialog. F5 and F6 end it as accepted and Esc as
// rejected, but the dialog result cannot tell F5 from F6, so the caller has to look at choice().
InDoubtDialog::InDoubtDialog(QWidget* parent) : QDialog(parent) {
    ui::setUpFixedForm(*this, "InDoubtDialog", QStringLiteral("(WBXL020) 送信の確認"), 10800, 5700,
                       screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 11), true);
    setModal(true);
    customers::placeTitleBand(this, "Label1", QStringLiteral("Webで送信:送信の確認"), 6000, 10800);
    lblMsg = placeLabel(this, "lblMsg", QString(), 300, 650, 10200, 700);
    lblMsg->setWordWrap(true);
    auto* frame = new QGroupBox(this);
    frame->setObjectName("Frame1");
    frame->setGeometry(tw(300), tw(1400), tw(10200), tw(1250));
    lblMail = placeLabel(frame, "lblMail", QString(), 200, 150, 9800, 1000);
    setForeColor(lblMail, Qt::darkRed);
    lblHelp = placeLabel(this, "lblHelp", QString(), 300, 2750, 10200, 1600);
    lblHelp->setWordWrap(true);
    cmdF5 = placeButton(this, "cmdF5", QStringLiteral("F5:送信済みとして記録"), 300, 4700, 3300, 560);
    cmdF6 = placeButton(this, "cmdF6", QStringLiteral("F6:もう一度送信する"), 3750, 4700, 3300, 560);
    cmdEsc = placeButton(this, "cmdEsc", QStringLiteral("ESC:後で決める"), 7200, 4700, 3300, 560);
    connect(cmdF5, &QPushButton::clicked, this, [this] {
        // Stored before accept(), so that anything reacting to the end of the dialog already finds
        // the right choice.
        choice_ = Choice::CountAsSent;
        accept();
    });
    connect(cmdF6, &QPushButton::clicked, this, [this] {
        choice_ = Choice::SubmitAgain;
        accept();
    });
    connect(cmdEsc, &QPushButton::clicked, this, [this] {
        choice_ = Choice::Later;
        reject();
    });
    new ui::FunctionKeys(this, {5, 6});
    customers::placeOnLoad(*this);
}

// Spreads the lines over the three labels by position. The nine lines of inDoubtLines() become 0
// to 1, 2 to 4 and 5 to 8.
void InDoubtDialog::setLines(const std::vector<std::string>& lines) {
    auto join = [&](std::size_t from, std::size_t to) {
        QStringList parts;
        // The upper bound is cut to the list's size, so a shorter list leaves the later labels
        // empty instead of reading past its end.
        for (std::size_t i = from; i < std::min(to, lines.size()); ++i)
            parts << QString::fromStdString(lines[i]);
        return parts.join('\n');
    };
    lblMsg->setText(join(0, 2));
    lblMail->setText(join(2, 5));
    lblHelp->setText(join(5, lines.size()));
    // Forgets the answer of an earlier showing. If the dialog is then dismissed without one of its
    // buttons, choice() says Later and nothing is taken as sent or submitted again.
    choice_ = Choice::Later;
}

} // namespace tmv::websend
