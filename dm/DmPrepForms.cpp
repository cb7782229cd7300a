#include "dm/DmPrepForms.h"

#include "foundation/Focus.h"
#include "foundation/HardCopy.h"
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
using ui::placeButton;
using ui::screenFont;
using ui::setBackColor;
using ui::setForeColor;
using ui::tw;

const QString kTitle = QStringLiteral("ＤＭ宛先準備");
const QString kMincho = QStringLiteral("ＭＳ Ｐ明朝");
const QString kGothic = QStringLiteral("ＭＳ Ｐゴシック");

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
                  int height = 400) {
    return ui::placeLabel(parent, name, text, left, top, width, height);
}

QGroupBox* makeGroup(QWidget* parent, const char* name, const QString& caption, int left, int top, int width,
                     int height) {
    auto* group = new QGroupBox(caption, parent);
    group->setObjectName(name);
    group->setGeometry(tw(left), tw(top), tw(width), tw(height));
    return group;
}

ui::ImText* makeText(QWidget* parent, const char* name, int maxBytes, ui::CharType type, int left, int top,
                     int width) {
    auto* field = new ui::ImText(parent);
    field->setObjectName(name);
    field->SetTag("IN");
    field->SetMaxLength(maxBytes);
    field->setCharType(type);
    field->setGeometry(tw(left), tw(top), tw(width), tw(420));
    if (type == ui::CharType::Any || type == ui::CharType::FullWidthOnly)
        field->setAttribute(Qt::WA_InputMethodEnabled, true);
    return field;
}

ui::ImDate* makeDate(QWidget* parent, const char* name, int left, int top) {
    auto* box = new ui::ImDate(parent);
    box->setObjectName(name);
    box->SetTag("IN");
    box->setDateFormat(ui::DateFormat::Western);
    box->setGeometry(tw(left), tw(top), tw(2600), tw(420));
    return box;
}

QWidget* makeBar(QWidget* parent, const char* name, int top, int height, int width = 11880) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(name);
    bar->setGeometry(0, tw(top), tw(width), tw(height));
    setBackColor(bar, kTitleBlue);
    return bar;
}

// The title bar of a screen: the hard-copy picture and the title.
void makeTitleBar(QWidget* form) {
    auto* title = makeBar(form, "Picture4", 0, 560);
    auto* text = makeLabel(title, "lblTitle", kTitle, 900, 80, 4000);
    text->setFont(screenFont(kMincho, 14, true));
    setForeColor(text, Qt::white);
    auto* hardCopy = foundation::makeHardCopyPicture(form);
    hardCopy->setParent(title);
    hardCopy->move(tw(90), tw(90));
    hardCopy->setFocusPolicy(Qt::NoFocus);
}

QWidget* makeHint(QWidget* parent, const char* name, const QString& text, int left, int top, int width) {
    auto* hint = new QLabel(text, parent);
    hint->setObjectName(name);
    hint->setFont(screenFont(kGothic, 9));
    setBackColor(hint, kPaleYellow);
    hint->setFrameShape(QFrame::Box);
    hint->setGeometry(tw(left), tw(top), tw(width), tw(330));
    hint->hide();
    return hint;
}

void setBoxEditable(QWidget* box, bool editable) {
    box->setEnabled(editable);
    setBackColor(box, editable ? QColor(Qt::white) : customers::disabledBoxColor());
}

} // namespace

// ---- the number screen -----------------------------------------------------------------------------

FRM_TMVD0101::FRM_TMVD0101(QWidget* parent) : MainForm(parent) {
    ui::setUpFixedForm(*this, "FRM_TMVD0101", QStringLiteral("(TMVD0101) "), 11880, 8100,
                       screenFont(kMincho, 12));
    makeTitleBar(this);
    makeNotices(8900, 20, 10350, 140);

    auto* numberFrame = makeGroup(this, "fraDmmBan", QString(), 300, 720, 11280, 1500);
    makeLabel(numberFrame, "Label1", QStringLiteral("ＤＭ番号"), 200, 330, 1300);
    txtDmmBan = makeText(numberFrame, "txtDmmBan", 12, ui::CharType::HalfWidthOnly, 1500, 300, 1500);
    lblFrmmemo = makeLabel(numberFrame, "lblFrmmemo", QString(), 3200, 330, 7900);
    auto* note = makeLabel(numberFrame, "Label3",
                           QStringLiteral("新規に登録する場合は自動的にＤＭ番号が付番されます。（入力は不要です）"),
                           200, 900, 10900, 400);
    note->setFont(screenFont(kGothic, 10));
    setForeColor(note, kTitleBlue);

    auto* listFrame = makeGroup(this, "fraJyunb", QStringLiteral("索引リストからの選択"), 300, 2350, 11280, 1400);
    txtJyunb = makeText(listFrame, "txtJyunb", 1, ui::CharType::HalfWidthOnly, 300, 650, 500);
    auto* choices = new QWidget(listFrame);
    choices->setObjectName("Picture5");
    choices->setGeometry(tw(1000), tw(600), tw(5000), tw(520));
    lbl1Jyunb = new customers::ClickLabel("lbl1Jyunb", QStringLiteral("1:先頭から"), choices);
    lbl1Jyunb->setGeometry(0, tw(60), tw(1600), tw(400));
    lbl2Jyunb = new customers::ClickLabel("lbl2Jyunb", QStringLiteral("2:指定番号以降"), choices);
    lbl2Jyunb->setGeometry(tw(1800), tw(60), tw(2300), tw(400));
    cmdF2 = placeButton(listFrame, "cmdF2", QStringLiteral("F2:一覧表示"), 8300, 550, 2600, 600);
    picHELP1 = new QWidget(this);
    picHELP1->setObjectName("picHELP1");
    setBackColor(picHELP1, kPaleYellow);
    picHELP1->setGeometry(tw(1300), tw(2380), tw(5600), tw(330));
    auto* box = new QFrame(picHELP1);
    box->setFrameShape(QFrame::Box);
    box->setGeometry(tw(90), tw(75), tw(180), tw(180));
    auto* hint = makeLabel(picHELP1, "Label10", QStringLiteral("内の言葉をｸﾘｯｸするとその値を入力できます"), 330, 0,
                           5200, 330);
    hint->setFont(screenFont(kGothic, 9));
    picHELP1->hide();

    auto* printFrame = makeGroup(this, "fraPrint", QStringLiteral("DM番号内容の印刷"), 300, 3900, 11280, 1200);
    cmdF7 = placeButton(printFrame, "cmdF7", QStringLiteral("F7:プレビュー"), 3000, 450, 2400, 600);
    cmdF8 = placeButton(printFrame, "cmdF8", QStringLiteral("F8:印刷"), 6000, 450, 2400, 600);

    auto* run = makeBar(this, "picRUN", 5350, 900);
    cmdF5 = placeButton(run, "cmdF5", QStringLiteral("F5:複　写"), 300, 150, 2500, 600);
    cmdF10 = placeButton(run, "cmdF10", QStringLiteral("F10:削　除"), 3100, 150, 2500, 600);
    cmdF11 = placeButton(run, "cmdF11", QStringLiteral("F11:新規入力"), 5900, 150, 2500, 600);
    cmdF12 = placeButton(run, "cmdF12", QStringLiteral("F12:修　正"), 8700, 150, 2800, 600);

    auto* exit = makeBar(this, "picExit", 6350, 900);
    cmdEsc = placeButton(exit, "cmdEsc", QStringLiteral("ESC:メニューへ"), 300, 150, 2600, 600);

    auto* status = makeLabel(this, "stb_Guaid", QString(), 0, 7650, 11880, 445);
    status->setFrameShape(QFrame::Panel);
    status->setFrameShadow(QFrame::Sunken);

    setTabOrder(txtDmmBan, txtJyunb);
    setTabOrder(txtJyunb, cmdF2);
    setTabOrder(cmdF2, cmdF7);
    setTabOrder(cmdF7, cmdF8);
    setTabOrder(cmdF8, cmdF5);
    setTabOrder(cmdF5, cmdF10);
    setTabOrder(cmdF10, cmdF11);
    setTabOrder(cmdF11, cmdF12);
    setTabOrder(cmdF12, cmdEsc);

    connect(txtDmmBan, &QLineEdit::textChanged, this, [this] { lblFrmmemo->clear(); });
    connect(txtJyunb, &ui::ImText::keyStroke, this,
            [this](int key) { foundation::SP_AutoTabWhenFull(txtJyunb, key); });
    auto choose = [this](const char* value) {
        txtJyunb->SetText(QString::fromLatin1(value));
        foundation::SP_SafeSetFocus(txtJyunb);
    };
    connect(lbl1Jyunb, &customers::ClickLabel::clicked, this, [choose] { choose("1"); });
    connect(lbl2Jyunb, &customers::ClickLabel::clicked, this, [choose] { choose("2"); });
    txtDmmBan->installEventFilter(this);
    txtJyunb->installEventFilter(this);

    keys_ = new ui::FunctionKeys(this, {2, 5, 7, 8, 10, 11, 12});
}

std::string FRM_TMVD0101::dmNo() const {
    return txtDmmBan->Text().toStdString();
}

void FRM_TMVD0101::setDmNo(const std::string& number) {
    txtDmmBan->SetText(QString::fromStdString(number));
    lblFrmmemo->clear();
}

void FRM_TMVD0101::setMemo(const std::string& memo) {
    lblFrmmemo->setText(QString::fromStdString(memo));
}

void FRM_TMVD0101::formatDmNoField() {
    const QString formatted = QString::fromStdString(formatDmNo(dmNo()));
    if (formatted != txtDmmBan->Text()) {
        const QString memo = lblFrmmemo->text();
        txtDmmBan->SetText(formatted);
        // Only a typed change empties the memo; the reformatting names the same number.
        lblFrmmemo->setText(memo);
    }
}

bool FRM_TMVD0101::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        if (watched == txtDmmBan)
            formatDmNoField();
        else if (watched == txtJyunb)
            picHELP1->hide();
    } else if (event->type() == QEvent::FocusIn && watched == txtJyunb) {
        picHELP1->show();
        picHELP1->raise();
    }
    return QWidget::eventFilter(watched, event);
}

// ---- the edit screen -------------------------------------------------------------------------------

FRM_TMVD0102::FRM_TMVD0102(QWidget* parent) : MainForm(parent) {
    ui::setUpFixedForm(*this, "FRM_TMVD0102", QStringLiteral("(TMVD0102) "), 11880, 10100,
                       screenFont(kMincho, 12));
    makeTitleBar(this);
    makeNotices(8900, 20, 10350, 140);

    auto* head = makeBar(this, "picDmmBan", 640, 520);
    setBackColor(head, customers::vbColor(0x00808000));
    lblKubun = makeLabel(head, "lblKubun", QString(), 300, 60, 1200);
    lblKubun->setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), 14, true));
    setForeColor(lblKubun, Qt::white);
    auto* numberCaption = makeLabel(head, "Label1", QStringLiteral("ＤＭ番号"), 1800, 80, 1300);
    setForeColor(numberCaption, Qt::white);
    lblDmmBan = makeLabel(head, "lblDmmBan", QString(), 3200, 40, 3000, 440);
    lblDmmBan->setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), 14));
    setForeColor(lblDmmBan, kPaleYellow);
    LBLg1 = makeLabel(this, "LBLg1",
                      QStringLiteral("設定完了時点で発番します。発番した番号は前画面のＤＭ番号に設定されます。"), 300,
                      1200, 11280, 360);
    LBLg1->setFont(screenFont(kGothic, 10));
    setForeColor(LBLg1, Qt::red);

    auto* basic = makeGroup(this, "fraKihon", QStringLiteral("基本情報"), 300, 1600, 11280, 1300);
    setForeColor(makeLabel(basic, "Label2", QStringLiteral("発送予定日"), 200, 330, 1500), kLabelGreen);
    imdKihYot = makeDate(basic, "imdKihYot", 1800, 300);
    picHelp2 = makeHint(basic, "picHelp2", QStringLiteral("F4キーでカレンダーから入力できます"), 4600, 330, 3600);
    setForeColor(makeLabel(basic, "Label3", QStringLiteral("メモ"), 200, 800, 1500), kLabelGreen);
    txtKihMem = makeText(basic, "txtKihMem", 96, ui::CharType::Any, 1800, 770, 9300);

    auto* extract = makeGroup(this, "fraTyu", QStringLiteral("抽出情報"), 300, 3000, 11280, 4100);
    setForeColor(makeLabel(extract, "Label4", QStringLiteral("発送予定枚数"), 200, 330, 1600), kLabelGreen);
    txtTyuYts = makeText(extract, "txtTyuYts", 11, ui::CharType::HalfWidthOnly, 1900, 300, 1700);
    txtTyuYts->setAlignment(Qt::AlignRight);
    auto* overflow = makeGroup(extract, "fraTyuOvf", QStringLiteral("抽出結果が予定枚数を超えた場合の処理"), 3900,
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
    optTyuOvf_1->setChecked(true);
    cmdF11 = placeButton(extract, "cmdF11", QStringLiteral("F11:抽出条件設定"), 200, 1050, 2800, 560);
    setForeColor(makeLabel(extract, "Label5", QStringLiteral("条件変更前の抽出件数"), 5000, 1130, 2800),
                 kLabelGreen);
    lblNowKen = makeLabel(extract, "lblNowKen", QString(), 7900, 1100, 1600, 420);
    lblNowKen->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblNowKen->setFrameShape(QFrame::Panel);
    lblNowKen->setFrameShadow(QFrame::Sunken);
    makeLabel(extract, "Label6", QStringLiteral("件"), 9600, 1130, 400);
    auto* current = makeGroup(extract, "fraNow", QStringLiteral("現在の抽出情報"), 150, 1700, 10980, 2300);
    List1 = new QListWidget(current);
    List1->setObjectName("List1");
    List1->setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), 9));
    List1->setGeometry(tw(100), tw(300), tw(10780), tw(1900));

    auto* lastPrint = makeGroup(this, "fraPrn", QStringLiteral("最終印刷情報"), 300, 7200, 11280, 800);
    setForeColor(makeLabel(lastPrint, "Label7", QStringLiteral("最終印刷日時"), 200, 330, 1600), kLabelGreen);
    lblPrnDate = makeLabel(lastPrint, "lblPrnDate", QString(), 1900, 300, 3000, 400);
    lblPrnDate->setFrameShape(QFrame::Panel);
    lblPrnDate->setFrameShadow(QFrame::Sunken);
    setForeColor(makeLabel(lastPrint, "Label8", QStringLiteral("最終印刷件数"), 5600, 330, 1600), kLabelGreen);
    lblPrnKaz = makeLabel(lastPrint, "lblPrnKaz", QString(), 7300, 300, 1600, 400);
    lblPrnKaz->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblPrnKaz->setFrameShape(QFrame::Panel);
    lblPrnKaz->setFrameShadow(QFrame::Sunken);

    auto* bottom = makeBar(this, "picExit", 8150, 1000);
    cmdEsc = placeButton(bottom, "cmdEsc", QStringLiteral("ESC:処理せず前画面へ"), 300, 200, 3300, 600);
    picRUN = new QWidget(bottom);
    picRUN->setObjectName("picRUN");
    picRUN->setGeometry(tw(8200), tw(100), tw(3500), tw(800));
    cmdF12 = placeButton(picRUN, "cmdF12", QStringLiteral("F12:設定完了"), 200, 100, 3000, 600);
    picDEL = new QWidget(bottom);
    picDEL->setObjectName("picDEL");
    picDEL->setGeometry(tw(4200), tw(100), tw(7500), tw(800));
    auto* delNote = makeLabel(picDEL, "Label9", QStringLiteral("F10 で削除します。"), 100, 200, 3500);
    setForeColor(delNote, Qt::white);
    cmdF10 = placeButton(picDEL, "cmdF10", QStringLiteral("F10:削除"), 4200, 100, 3000, 600);
    picDEL->hide();

    auto* status = makeLabel(this, "stb_Guaid", QString(), 0, 9650, 11880, 445);
    status->setFrameShape(QFrame::Panel);
    status->setFrameShadow(QFrame::Sunken);

    setTabOrder(imdKihYot, txtKihMem);
    setTabOrder(txtKihMem, txtTyuYts);
    setTabOrder(txtTyuYts, optTyuOvf_1);
    setTabOrder(optTyuOvf_1, optTyuOvf_2);
    setTabOrder(optTyuOvf_2, cmdF11);
    setTabOrder(cmdF11, List1);
    setTabOrder(List1, cmdF10);
    setTabOrder(cmdF10, cmdF12);
    setTabOrder(cmdF12, cmdEsc);
    imdKihYot->installEventFilter(this);

    keys_ = new ui::FunctionKeys(this, {10, 11, 12});
}

void FRM_TMVD0102::SP_SetDmEditMode(DmEditMode mode) {
    lblKubun->setText(QString::fromStdString(modeWord(mode)));
    const bool editable = mode != DmEditMode::Delete;
    for (QWidget* box : {static_cast<QWidget*>(imdKihYot), static_cast<QWidget*>(txtKihMem),
                         static_cast<QWidget*>(txtTyuYts)})
        setBoxEditable(box, editable);
    optTyuOvf_1->setEnabled(editable);
    optTyuOvf_2->setEnabled(editable);
    picDEL->setVisible(!editable);
    picRUN->setVisible(editable);
    picRUN->setEnabled(editable);
    cmdF12->setEnabled(editable);
    cmdF11->setVisible(editable);
    cmdF11->setEnabled(editable);
    LBLg1->setVisible(mode == DmEditMode::Add);
}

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

std::string FRM_TMVD0102::rule() const {
    return std::string(optTyuOvf_1->isChecked() ? kRuleKeepAll : kRuleRandom);
}

bool FRM_TMVD0102::eventFilter(QObject* watched, QEvent* event) {
    if (watched == imdKihYot) {
        if (event->type() == QEvent::FocusIn) {
            picHelp2->show();
            picHelp2->raise();
        } else if (event->type() == QEvent::FocusOut) {
            picHelp2->hide();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- the copy screen -------------------------------------------------------------------------------

FRM_TMVD0103::FRM_TMVD0103(QWidget* parent) : MainForm(parent) {
    ui::setUpFixedForm(*this, "FRM_TMVD0103", QStringLiteral("(TMVD0103) "), 11880, 5400,
                       screenFont(kMincho, 12));
    makeTitleBar(this);
    makeNotices(8900, 20, 10350, 140);

    auto* head = makeBar(this, "picDmmBan", 640, 520);
    setBackColor(head, customers::vbColor(0x00808000));
    lblKubun = makeLabel(head, "lblKubun", QStringLiteral("複写"), 300, 60, 1200);
    lblKubun->setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), 14, true));
    setForeColor(lblKubun, Qt::white);
    auto* numberCaption = makeLabel(head, "Label1", QStringLiteral("ＤＭ番号"), 1800, 80, 1300);
    setForeColor(numberCaption, Qt::white);
    lblDmmBan = makeLabel(head, "lblDmmBan", QString(), 3200, 40, 3000, 440);
    lblDmmBan->setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), 14));
    setForeColor(lblDmmBan, kPaleYellow);

    fraKihon = makeGroup(this, "fraKihon", QStringLiteral("基本情報"), 300, 1350, 11280, 1300);
    setForeColor(makeLabel(fraKihon, "Label2", QStringLiteral("発送予定日"), 200, 330, 1500), kLabelGreen);
    imdKihYot = makeDate(fraKihon, "imdKihYot", 1800, 300);
    setForeColor(makeLabel(fraKihon, "Label3", QStringLiteral("メモ"), 200, 800, 1500), kLabelGreen);
    txtKihMem = makeText(fraKihon, "txtKihMem", 96, ui::CharType::Any, 1800, 770, 9300);
    for (QWidget* box : {static_cast<QWidget*>(imdKihYot), static_cast<QWidget*>(txtKihMem)})
        setBoxEditable(box, false);
    fraKihon->setEnabled(false);

    auto* note = makeLabel(this, "Label4", QStringLiteral("上記ＤＭ番号を複写して、新しいＤＭ番号を作成します。"), 300,
                           2900, 11280);
    setForeColor(note, kTitleBlue);

    auto* bottom = makeBar(this, "picExit", 3600, 1000);
    cmdEsc = placeButton(bottom, "cmdEsc", QStringLiteral("ESC:処理せず前画面へ"), 300, 200, 3300, 600);
    picRUN = new QWidget(bottom);
    picRUN->setObjectName("picRUN");
    picRUN->setGeometry(tw(8200), tw(100), tw(3500), tw(800));
    cmdF12 = placeButton(picRUN, "cmdF12", QStringLiteral("F12:複写実行"), 200, 100, 3000, 600);
    cmdF12->setProperty("Tag", "IN");

    auto* status = makeLabel(this, "stb_Guaid", QString(), 0, 4950, 11880, 445);
    status->setFrameShape(QFrame::Panel);
    status->setFrameShadow(QFrame::Sunken);

    keys_ = new ui::FunctionKeys(this, {12});
}

} // namespace tmv::dm
