/*
 * Builds the customer edit screen in code and carries values between its controls and
 * CustScreenValues. The constructor creates the controls, their tab order and the list of those
 * that a mode locks; afterwards setClassGroups fills the combo boxes, setValues or clearForNew
 * fills the boxes, applyMode locks or frees them, and values reads them back. setClassGroups must
 * come before setValues, since classes are selected by index. While the user types, eventFilter
 * shows the help balloons and tidies some boxes on leaving them, and completeKana extends the kana
 * name from the reading of the kanji name.
 */
#include "customers/CustEditForm.h"

#include "foundation/Dates.h"
#include "foundation/DatesControls.h"
#include "foundation/Focus.h"
#include "foundation/HardCopy.h"
#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/ui/Era.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ImDate.h"
#include "platform/ui/ImText.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>

namespace tmv::customers {
namespace {

// Left, top and width are in twips relative to the parent, which owns the label. The height is
// always 360 twips, so a caller with a larger font or several lines resizes the label afterwards.
QLabel* makeLabel(QWidget* parent, const QString& text, int left, int top, int width, const QColor& color,
                  const char* name = nullptr) {
    auto* label = new QLabel(text, parent);
    if (name)
        label->setObjectName(name);
    label->setGeometry(tw(left), tw(top), tw(width), tw(360));
    setForeColor(label, color);
    return label;
}

// Starts hidden; eventFilter shows it while a box that balloonOf assigns to it has the focus.
QWidget* makeBalloon(QWidget* parent, const char* name, const QString& text, int left, int top, int width) {
    auto* balloon = new QLabel(text, parent);
    balloon->setObjectName(name);
    balloon->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    setBackColor(balloon, kPaleYellow);
    balloon->setFrameShape(QFrame::Box);
    balloon->setGeometry(tw(left), tw(top), tw(width), tw(330));
    balloon->hide();
    return balloon;
}

// Every two consecutive full-width blanks replaced by one, in one pass from the left.
std::string halveWideBlanks(std::string_view text) {
    // Five blanks in a row become three: two pairs give one each and the fifth is copied. The
    // blanks written to `out` are not looked at again, so a long run is halved rather than reduced
    // to one.
    static const std::string two = "\u3000\u3000";
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text.compare(pos, two.size(), two) == 0) {
            out += "\u3000";
            pos += two.size();
        } else {
            out += text[pos++];
        }
    }
    return out;
}

std::string dateText(const ui::ImDate* box) {
    // A date box without a date has the number 0, which becomes an empty text here; clearForNew
    // uses the same 0 to empty a box.
    return box->Number() == 0 ? std::string() : std::to_string(box->Number());
}

} // namespace

// The order of creation matters: addChoice needs the box it writes to, the tab order and
// modeControlled_ take pointers that must already be set, and the findChildren loop near the end
// reaches only the boxes that exist by then.
FRM_TMVA0102::FRM_TMVA0102(QWidget* parent) : MainForm(parent) {
    setUpFixedForm(*this, "FRM_TMVA0102", QStringLiteral("(TMVA0102) "), 12915, 9810,
                   screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 12));
    const QColor green = kLabelGreen;
    const QColor blue = kTitleBlue;

    // `maxBytes` counts a full-width character as two, so the 40 of an address line holds 20 of
    // them; SP_ZipToAddress relies on this when it halves MaxLength to split an address.
    auto text = [](QWidget* owner, const char* name, int maxBytes, int left, int top, int width,
                   ui::CharType type) {
        auto* box = new ui::ImText(owner);
        box->setObjectName(name);
        box->SetTag("IN");
        box->SetMaxLength(maxBytes);
        box->setCharType(type);
        box->setGeometry(tw(left), tw(top), tw(width), tw(380));
        // Full-width text is typed through the input method, so it has to be enabled for these
        // boxes.
        if (type == ui::CharType::FullWidthOnly)
            box->setAttribute(Qt::WA_InputMethodEnabled, true);
        return box;
    };
    auto date = [](QWidget* owner, const char* name, int left, int top) {
        auto* box = new ui::ImDate(owner);
        box->setObjectName(name);
        box->SetTag("IN");
        box->setDateFormat(ui::DateFormat::Western);
        box->setGeometry(tw(left), tw(top), tw(2300), tw(380));
        return box;
    };
    constexpr auto half = ui::CharType::HalfWidthOnly;
    constexpr auto wide = ui::CharType::FullWidthOnly;
    constexpr auto digits = ui::CharType::Digits;

    // Header: hard copy, mode word, member number, notices.
    auto* hardCopy = foundation::makeHardCopyPicture(this);
    hardCopy->move(tw(60), tw(60));
    hardCopy->setFocusPolicy(Qt::NoFocus);
    lblKubun = makeLabel(this, QString(), 600, 90, 1200, blue, "lblKubun");
    lblKubun->setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), 14, true));
    auto* numberBar = new QWidget(this);
    numberBar->setObjectName("picKaiBan");
    numberBar->setGeometry(tw(1890), tw(30), tw(8200), tw(450));
    setBackColor(numberBar, blue);
    makeLabel(numberBar, QStringLiteral("会員番号"), 200, 60, 1400, Qt::white);
    lblKaiBaN = makeLabel(numberBar, QString(), 1700, 20, 4000, vbColor(0x00C0FFFF), "lblKaiBaN");
    lblKaiBaN->setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), 18));
    // An 18 point font is 360 twips high by itself, the whole height makeLabel gives, so the label
    // is made taller.
    lblKaiBaN->resize(tw(4000), tw(420));
    makeNotices(10120, 0, 11530, 100); // side by side, right of the number bar

    // Customer data.
    auto* basic = ui::placeGroup(this, "fraKihon", QStringLiteral("基本情報"), 150, 510, 12645, 3165);
    // Rows of the group, 420 twips apart; captions at the left edge, boxes
    // from `boxes` on.
    constexpr int r0 = 260, r1 = 680, r2 = 1100, r3 = 1520, r4 = 1940, r5 = 2360, r6 = 2740;
    // Captions of the standard width end at 100 + 1480 = 1580, just left of the boxes at 1600. The
    // last row is only 380 below r5; its boxes end at 2740 + 380 = 3120, within the group's height
    // of 3165.
    constexpr int captions = 100, captionWidth = 1480, boxes = 1600;
    makeLabel(basic, QStringLiteral("初回来店日"), captions, r0 + 20, captionWidth, green);
    imdKhSraB = date(basic, "imdKhSraB", boxes, r0);
    makeLabel(basic, QStringLiteral("登録店番/機番"), 4000, r0 + 20, 1700, green);
    txtMisBan = text(basic, "txtMisBan", 4, 5750, r0, 800, digits);
    makeLabel(basic, QStringLiteral("/"), 6600, r0 + 20, 150, green);
    txtKikBan = text(basic, "txtKikBan", 2, 6800, r0, 550, digits);
    // The two notes fill the top right of the group, one line and two lines,
    // above the row of the names.
    auto* note1 =
        makeLabel(basic, QStringLiteral("店番機番は、ポイントカードの取込時に設定されなおされます。"), 7450,
                  r0 - 110, 5100, blue);
    auto* note2 = makeLabel(
        basic,
        QStringLiteral("初回来店日/お名前漢字部分は未入力ならば、ポイントカードの取込時に自動設定されます。"),
        7450, r0, 5100, blue);
    for (QLabel* note : {note1, note2}) {
        note->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 7.5));
        note->setWordWrap(true);
        note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    // The heights come from the font's line spacing, so this must follow the setFont above. The
    // second note starts right where the one line of the first ends, and each gets one pixel to
    // spare.
    const int noteLine = QFontMetrics(note1->font()).lineSpacing();
    note1->resize(note1->width(), noteLine + 1);
    note2->setGeometry(note2->x(), note1->y() + noteLine, note2->width(), 2 * noteLine + 1);

    makeLabel(basic, QStringLiteral("お名前（漢字）"), captions, r1 + 20, captionWidth, green);
    txtKhNamZ = text(basic, "txtKhNamZ", 32, boxes, r1, 3800, wide);
    makeLabel(basic, QStringLiteral("（カナ）"), 5450, r1 + 20, 900, blue);
    txtKhNamH = text(basic, "txtKhNamH", 32, 6350, r1, 3800, wide);

    makeLabel(basic, QStringLiteral("性別"), captions, r2 + 20, 800, blue);
    txtKhSeib = text(basic, "txtKhSeib", 1, boxes, r2, 400, half);
    makeLabel(basic, QString::fromStdString(ui::eraGuide("生年月日")), 3130, r2 + 20, 2340, blue);
    txtKhBart_gg = text(basic, "txtKhBart_gg", 1, 5500, r2, 400, half);
    txtKhBart_yy = text(basic, "txtKhBart_yy", 2, 5940, r2, 500, half);
    makeLabel(basic, QStringLiteral("年"), 6460, r2 + 20, 300, blue);
    txtKhBart_mm = text(basic, "txtKhBart_mm", 2, 6770, r2, 500, half);
    makeLabel(basic, QStringLiteral("月"), 7290, r2 + 20, 300, blue);
    txtKhBart_dd = text(basic, "txtKhBart_dd", 2, 7600, r2, 500, half);
    makeLabel(basic, QStringLiteral("日"), 8120, r2 + 20, 300, blue);
    makeLabel(basic, QStringLiteral("年齢層"), 8550, r2 + 20, 800, blue);
    txtKhNenS = text(basic, "txtKhNenS", 2, 9350, r2, 500, half);
    makeLabel(basic, QStringLiteral("歳位"), 9900, r2 + 20, 600, blue);
    auto* ageNote =
        makeLabel(basic, QStringLiteral("(生年月日不明の時初回来店日時点)"), 10500, r2 - 40, 2100, blue);
    ageNote->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 8));
    ageNote->setWordWrap(true);
    ageNote->resize(tw(2100), tw(460));

    makeLabel(basic, QStringLiteral("郵便番号"), captions, r3 + 20, captionWidth, blue);
    txtKhZIP1 = text(basic, "txtKhZIP1", 3, boxes, r3, 550, digits);
    makeLabel(basic, QStringLiteral("-"), 2180, r3 + 20, 150, blue);
    txtKhZIP2 = text(basic, "txtKhZIP2", 4, 2350, r3, 700, digits);
    cmdF2 = placeButton(basic, "cmdF2", QStringLiteral("F2:住所設定"), 3150, r3 - 20, 1700, 420);
    cmdF3 = placeButton(basic, "cmdF3", QStringLiteral("F3:府県も設定"), 4900, r3 - 20, 1900, 420);

    makeLabel(basic, QStringLiteral("住所１"), captions, r4 + 20, captionWidth, blue);
    txtKhADD1 = text(basic, "txtKhADD1", 40, boxes, r4, 4900, wide);
    makeLabel(basic, QStringLiteral("住所２"), 6550, r4 + 20, 750, blue);
    txtKhADD2 = text(basic, "txtKhADD2", 40, 7300, r4, 4900, wide);
    makeLabel(basic, QStringLiteral("住所３"), captions, r5 + 20, captionWidth, blue);
    txtKhADD3 = text(basic, "txtKhADD3", 40, boxes, r5, 4900, wide);
    makeLabel(basic, QStringLiteral("メ  モ"), 6550, r5 + 20, 750, blue);
    txtKhMemo = text(basic, "txtKhMemo", 60, 7300, r5, 5200, wide);
    makeLabel(basic, QStringLiteral("電話番号１"), captions, r6 + 20, captionWidth, blue);
    txtKhTEL1 = text(basic, "txtKhTEL1", 14, boxes, r6, 1900, half);
    makeLabel(basic, QStringLiteral("電話番号２"), 3600, r6 + 20, 1300, blue);
    txtKhTEL2 = text(basic, "txtKhTEL2", 14, 4900, r6, 1900, half);

    // E-mail.
    auto* mail = ui::placeGroup(this, "fraEmail", QStringLiteral("Ｅメール情報"), 150, 3690, 12645, 1245);
    makeLabel(mail, QStringLiteral("メールお知らせ"), 150, 320, 1600, blue);
    txtEmaOsr = text(mail, "txtEmaOsr", 1, 1800, 300, 400, half);
    addChoice("lbl1EmaOsr", QStringLiteral("1:する"), txtEmaOsr, "1", mail, 2300, 320, 800);
    addChoice("lbl2EmaOsr", QStringLiteral("2:しない"), txtEmaOsr, "2", mail, 3150, 320, 1000);
    addChoice("lbl3EmaOsr", QStringLiteral("3:誤"), txtEmaOsr, "3", mail, 4200, 320, 700);
    // back() is the label added just above, so this line has to stay directly after that call.
    choices_.back().label->setToolTip(QStringLiteral("3:メールアドレス誤り"));
    makeLabel(mail, QStringLiteral("メール種別"), 5300, 320, 1300, blue);
    txtEmaSbt = text(mail, "txtEmaSbt", 1, 6600, 300, 400, half);
    addChoice("lbl1EmaSbt", QStringLiteral("1:PC"), txtEmaSbt, "1", mail, 7100, 320, 700);
    addChoice("lbl2EmaSbt", QStringLiteral("2:携帯"), txtEmaSbt, "2", mail, 7850, 320, 900);
    // The value is empty: a click on this label clears the box, which is how "unknown" is entered.
    addChoice("lbl3EmaSbt", QStringLiteral("空白:不明"), txtEmaSbt, "", mail, 8800, 320, 1200);
    makeLabel(mail, QStringLiteral("  Email　   ｱﾄﾞﾚｽ"), captions, 780, 1890, blue);
    txtEmaAdr = text(mail, "txtEmaAdr", 64, 2000, 760, 5100, half);
    makeLabel(mail, QStringLiteral("送付回数"), 7150, 780, 1000, green);
    txtSakEka = text(mail, "txtSakEka", 7, 8160, 760, 900, digits);
    // Two lines ("最終", "送付日") beside the date, centred on its row.
    auto* lastMail = makeLabel(mail, QStringLiteral("最終   送付日"), 9500, 760, 900, green);
    lastMail->setWordWrap(true);
    const int captionLine = QFontMetrics(lastMail->font()).lineSpacing();
    // The label's middle is put on the middle of the date box: its top is 760 + 380 / 2 = 950
    // twips less one line of text, and its height is two lines.
    lastMail->setGeometry(lastMail->x(), tw(760) + tw(380) / 2 - captionLine, lastMail->width(),
                          2 * captionLine + 1);
    imdSakSfb = date(mail, "imdSakSfb", 10450, 760);
    // At its standard width of 2300 the box would end at 10450 + 2300 = 12750, beyond the group's
    // 12645; with 2100 it ends at 12550.
    imdSakSfb->resize(tw(2100), imdSakSfb->height());

    // DM.
    auto* dm = ui::placeGroup(this, "fraDM", QStringLiteral("DM情報"), 150, 4935, 12645, 765);
    txtDmmOsr = text(dm, "txtDmmOsr", 1, 1800, 300, 400, half);
    addChoice("lbl1DmmOsr", QStringLiteral("1:する"), txtDmmOsr, "1", dm, 2300, 320, 800);
    addChoice("lbl2DmmOsr", QStringLiteral("2:しない"), txtDmmOsr, "2", dm, 3150, 320, 1000);
    makeLabel(dm, QStringLiteral("送付回数"), 7150, 320, 1000, green);
    txtSakDmk = text(dm, "txtSakDmk", 7, 8160, 300, 900, digits);
    makeLabel(dm, QStringLiteral("最終送付日"), 9100, 320, 1320, green);
    imdSakDmH = date(dm, "imdSakDmH", 10450, 300);
    imdSakDmH->resize(tw(2100), imdSakDmH->height());
    // The counts are shown only: saving never takes them back.
    txtSakEka->setReadOnly(true);
    txtSakDmk->setReadOnly(true);

    addChoice("lbl1KhSeib", QStringLiteral("1:男"), txtKhSeib, "1", basic, 2060, r2 + 20, 600);
    addChoice("lbl2KhSeib", QStringLiteral("2:女"), txtKhSeib, "2", basic, 2560, r2 + 20, 500);

    // Classifications.
    auto* classes = ui::placeGroup(this, "fraBunrui", QStringLiteral("分類情報"), 150, 5730, 12645, 915);
    for (int i = 0; i < kZokCount; ++i) {
        // Two columns, filled row by row: i = 3 gives left 6300 and top 230 + 330 = 560. The right
        // column ends at 6300 + 2400 + 3700 = 12400, inside the group's 12645.
        const int left = (i % 2) * 6300;
        const int top = 230 + (i / 2) * 330;
        lblZok[i] = makeLabel(classes, QString(), left + 150, top, 2200, blue,
                              QStringLiteral("lblZok%1").arg(i + 1).toLatin1().constData());
        cmbZok[i] = new QComboBox(classes);
        cmbZok[i]->setObjectName(QStringLiteral("cmbZok%1").arg(i + 1));
        cmbZok[i]->setProperty("Tag", QStringLiteral("IN"));
        cmbZok[i]->setGeometry(tw(left + 2400), tw(top), tw(3700), tw(320));
        cmbZok[i]->setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), 10));
        // Installed here because the loops at the end of the constructor cover text and date
        // boxes, not combo boxes.
        cmbZok[i]->installEventFilter(this);
    }

    // Histories.
    auto* dmHist = ui::placeGroup(this, "fraDmHist", QStringLiteral("ＤＭ履歴"), 150, 6690, 6315, 2295);
    auto* mailHist = ui::placeGroup(this, "fraMlHist", QStringLiteral("メール履歴"), 6465, 6690, 6315, 2295);
    lstDm = new QListWidget(dmHist);
    lstDm->setObjectName("lstDm");
    lstDm->setGeometry(tw(90), tw(300), tw(6135), tw(1900));
    lstML = new QListWidget(mailHist);
    lstML->setObjectName("lstML");
    lstML->setGeometry(tw(90), tw(300), tw(6135), tw(1900));
    for (QListWidget* list : {lstDm, lstML})
        list->setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), 9));
    cmdBigDM = placeButton(dmHist, "cmdBigDM", QStringLiteral("拡大"), 5200, 0, 900, 300);
    cmdBigML = placeButton(mailHist, "cmdBigML", QStringLiteral("拡大"), 5200, 0, 900, 300);
    // Double clicks are passed on as signals of the form; it does not open the enlarged windows
    // itself.
    connect(lstDm, &QListWidget::itemDoubleClicked, this, [this] { Q_EMIT dmListDoubleClicked(); });
    connect(lstML, &QListWidget::itemDoubleClicked, this, [this] { Q_EMIT mailListDoubleClicked(); });

    // Bottom bar.
    cmdEsc = placeButton(this, "cmdEsc", QStringLiteral("ESC:処理せず前画面へ"), 150, 9030, 2500, 450);
    // The delete hint and its button share one parent, as the F12 button has picRUN, so applyMode
    // shows or hides each side with one call.
    picDEL = new QWidget(this);
    picDEL->setObjectName("picDEL");
    picDEL->setGeometry(tw(6600), tw(9000), tw(3700), tw(510));
    makeLabel(picDEL, QStringLiteral("F10 で削除します。"), 0, 90, 1900, Qt::red);
    cmdF10 = placeButton(picDEL, "cmdF10", QStringLiteral("F10:削除"), 1950, 30, 1700, 450);
    picRUN = new QWidget(this);
    picRUN->setObjectName("picRUN");
    picRUN->setGeometry(tw(10400), tw(9000), tw(2400), tw(510));
    cmdF12 = placeButton(picRUN, "cmdF12", QStringLiteral("F12:登録/修正"), 0, 30, 2350, 450);
    auto* status = new QLabel(this);
    status->setObjectName("stb_Guaid");
    status->setGeometry(0, tw(9530), tw(12915), tw(280));
    status->setFrameShape(QFrame::Panel);
    status->setFrameShadow(QFrame::Sunken);

    // Help balloons.
    picHELP1 = new QWidget(this);
    // The balloons occupy the same place, which works because one box has the focus at a time and
    // eventFilter hides its balloon when it is left. This one is put together by hand since it
    // needs a drawn square before its text.
    picHELP1->setObjectName("picHELP1");
    setBackColor(picHELP1, kPaleYellow);
    picHELP1->setGeometry(tw(2750), tw(9080), tw(3800), tw(330));
    auto* mark = new QFrame(picHELP1);
    mark->setFrameShape(QFrame::Box);
    mark->setGeometry(tw(60), tw(75), tw(180), tw(180));
    auto* hint = new QLabel(QStringLiteral("内の言葉をｸﾘｯｸするとその値を入力できます"), picHELP1);
    hint->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    hint->setGeometry(tw(300), 0, tw(3500), tw(330));
    picHELP1->hide();
    picHelpHan =
        makeBalloon(this, "picHelpHan", QStringLiteral("半角文字は入力できません"), 2750, 9080, 3800);
    picHelp2 =
        makeBalloon(this, "picHelp2", QStringLiteral("F4キーでカレンダーから入力できます"), 2750, 9080, 3800);
    picBun = makeBalloon(this, "picBun", QStringLiteral("分類情報はデータ保守->分類情報の設定で設定します"),
                         2750, 9080, 3800);

    // Entry order.
    const std::vector<QWidget*> order{
        imdKhSraB,    txtMisBan,    txtKikBan, txtKhNamZ, txtKhNamH, txtKhSeib, txtKhBart_gg, txtKhBart_yy,
        txtKhBart_mm, txtKhBart_dd, txtKhNenS, txtKhZIP1, txtKhZIP2, txtKhADD1, txtKhADD2,    txtKhADD3,
        txtKhTEL1,    txtKhTEL2,    txtKhMemo, txtEmaOsr, txtEmaAdr, txtEmaSbt, txtDmmOsr,    cmbZok[0],
        cmbZok[1],    cmbZok[2],    cmbZok[3], cmdF12,    cmdF10,    cmdEsc,    txtSakDmk,    imdSakDmH,
        txtSakEka,    imdSakSfb,    cmdF3,     cmdF2,     lstDm,     lstML,     cmdBigDM,     cmdBigML};
    // Qt links the controls pair by pair, so the calls must run from front to back. The 40 entries
    // give 39 pairs; the condition stops before a pair that would lack its second half.
    for (std::size_t i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i]->setProperty("TabIndex", static_cast<int>(i));

    // The controls that applyMode locks for deleting. A new entry box has to be listed here as
    // well, or it stays editable in that mode. The counts and last-sent dates are not in the list,
    // and F2 and F3 are switched separately.
    modeControlled_ = {imdKhSraB,    txtMisBan,    txtKikBan,    txtKhNamH,    txtKhNamZ, txtKhSeib,
                       txtKhBart_gg, txtKhBart_yy, txtKhBart_mm, txtKhBart_dd, txtKhNenS, txtKhZIP1,
                       txtKhZIP2,    txtKhADD1,    txtKhADD2,    txtKhADD3,    txtKhTEL1, txtKhTEL2,
                       txtKhMemo,    txtEmaOsr,    txtEmaAdr,    txtEmaSbt,    txtDmmOsr, cmbZok[0],
                       cmbZok[1],    cmbZok[2],    cmbZok[3]};

    // Behaviour of the boxes.
    for (ui::ImText* box : findChildren<ui::ImText*>()) {
        // findChildren searches through the groups as well, so text boxes at whatever depth are
        // connected without being named. With the form as context the connection ends when the
        // form goes.
        connect(box, &ui::ImText::keyStroke, this,
                [box](int key) { foundation::SP_AutoTabWhenFull(box, key); });
        box->installEventFilter(this);
    }
    for (ui::ImDate* box : {imdKhSraB, imdSakSfb, imdSakDmH})
        box->installEventFilter(this);
    connect(txtKhNamZ, &ui::ImText::readingCommitted, this, &FRM_TMVA0102::completeKana);

    keys_ = new ui::FunctionKeys(this, {2, 3, 10, 12});
}

FRM_TMVA0102::~FRM_TMVA0102() = default;

// Makes a label that enters `value` into `box` when clicked. The lambda keeps its own copies of
// both, so it does not depend on the entry in choices_, which may move as that list grows.
void FRM_TMVA0102::addChoice(const char* name, const QString& caption, ui::ImText* box, const QString& value,
                             QWidget* parent, int left, int top, int width) {
    auto* label = new ClickLabel(name, caption, parent);
    label->setGeometry(tw(left), tw(top), tw(width), tw(360));
    setForeColor(label, kTitleBlue);
    choices_.push_back({label, box, value});
    connect(label, &ClickLabel::clicked, this, [box, value] {
        // The labels are not in modeControlled_, so this check is what keeps a click from changing
        // a box that applyMode has locked for deleting.
        if (!box->isEnabled())
            return;
        box->SetText(value);
        foundation::SP_SafeSetFocus(box);
    });
}

void FRM_TMVA0102::setClassGroups(std::span<const extraction::ClassGroupRec> groups) {
    for (int i = 0; i < kZokCount; ++i) {
        // With fewer groups than combo boxes, the rest get an empty caption and just the blank
        // entry; groups beyond kZokCount are ignored.
        const extraction::ClassGroupRec* group = i < static_cast<int>(groups.size()) ? &groups[i] : nullptr;
        lblZok[i]->setText(group ? QString::fromStdString(group->name) : QString());
        auto& items = zokItems_[i];
        // Entry 0 is blank, so codes[0] stands at index 1 and codes[k] at k + 1; the indexes in
        // CustScreenValues follow this numbering. The loop below is capped by kClassItemCount as
        // well, whatever itemCount says.
        items.assign(1, std::string());
        if (group)
            for (int k = 0; k < group->itemCount && k < extraction::kClassItemCount; ++k)
                items.push_back(group->codes[k] + ":" + group->names[k]);
        cmbZok[i]->clear();
        for (const auto& item : items)
            cmbZok[i]->addItem(QString::fromStdString(item));
        // Adding the first entry to an empty combo box makes Qt select it; -1 puts it back to
        // nothing selected, which differs from the blank entry at 0.
        cmbZok[i]->setCurrentIndex(-1);
    }
}

// Takes the contents as they stand, without checks. Dates come out as digits or empty, and a class
// as its index, -1 when nothing is selected.
CustScreenValues FRM_TMVA0102::values() const {
    auto t = [](const ui::ImText* box) { return box->Text().toStdString(); };
    CustScreenValues v;
    v.lblKaiBaN = lblKaiBaN->text().toStdString();
    v.imdKhSraB = dateText(imdKhSraB);
    v.imdSakSfb = dateText(imdSakSfb);
    v.imdSakDmH = dateText(imdSakDmH);
    v.txtMisBan = t(txtMisBan);
    v.txtKikBan = t(txtKikBan);
    v.txtKhNamZ = t(txtKhNamZ);
    v.txtKhNamH = t(txtKhNamH);
    v.txtKhSeib = t(txtKhSeib);
    v.txtKhBart_gg = t(txtKhBart_gg);
    v.txtKhBart_yy = t(txtKhBart_yy);
    v.txtKhBart_mm = t(txtKhBart_mm);
    v.txtKhBart_dd = t(txtKhBart_dd);
    v.txtKhNenS = t(txtKhNenS);
    v.txtKhZIP1 = t(txtKhZIP1);
    v.txtKhZIP2 = t(txtKhZIP2);
    v.txtKhADD1 = t(txtKhADD1);
    v.txtKhADD2 = t(txtKhADD2);
    v.txtKhADD3 = t(txtKhADD3);
    v.txtKhTEL1 = t(txtKhTEL1);
    v.txtKhTEL2 = t(txtKhTEL2);
    v.txtKhMemo = t(txtKhMemo);
    v.txtEmaOsr = t(txtEmaOsr);
    v.txtEmaAdr = t(txtEmaAdr);
    v.txtEmaSbt = t(txtEmaSbt);
    v.txtDmmOsr = t(txtDmmOsr);
    v.txtSakEka = t(txtSakEka);
    v.txtSakDmk = t(txtSakDmk);
    for (int i = 0; i < kZokCount; ++i)
        v.cmbZok[i] = cmbZok[i]->currentIndex();
    return v;
}

// The counterpart of values: what one reads the other writes, so a new field belongs in both. The
// history lists travel separately through setHistory.
void FRM_TMVA0102::setValues(const CustScreenValues& v) {
    auto set = [](ui::ImText* box, const std::string& value) { box->SetText(QString::fromStdString(value)); };
    lblKaiBaN->setText(QString::fromStdString(v.lblKaiBaN));
    foundation::SP_SetDateCtlNumber(*imdKhSraB, v.imdKhSraB);
    foundation::SP_SetDateCtlNumber(*imdSakSfb, v.imdSakSfb);
    foundation::SP_SetDateCtlNumber(*imdSakDmH, v.imdSakDmH);
    set(txtKhBart_gg, v.txtKhBart_gg);
    set(txtKhBart_yy, v.txtKhBart_yy);
    set(txtKhBart_mm, v.txtKhBart_mm);
    set(txtKhBart_dd, v.txtKhBart_dd);
    set(txtKhNamH, v.txtKhNamH);
    set(txtMisBan, v.txtMisBan);
    set(txtKikBan, v.txtKikBan);
    set(txtKhNamZ, v.txtKhNamZ);
    set(txtKhSeib, v.txtKhSeib);
    set(txtKhNenS, v.txtKhNenS);
    set(txtKhZIP1, v.txtKhZIP1);
    set(txtKhZIP2, v.txtKhZIP2);
    set(txtKhADD1, v.txtKhADD1);
    set(txtKhADD2, v.txtKhADD2);
    set(txtKhADD3, v.txtKhADD3);
    set(txtKhTEL1, v.txtKhTEL1);
    set(txtKhTEL2, v.txtKhTEL2);
    set(txtKhMemo, v.txtKhMemo);
    set(txtEmaOsr, v.txtEmaOsr);
    set(txtEmaAdr, v.txtEmaAdr);
    set(txtEmaSbt, v.txtEmaSbt);
    set(txtDmmOsr, v.txtDmmOsr);
    set(txtSakEka, v.txtSakEka);
    set(txtSakDmk, v.txtSakDmk);
    for (int i = 0; i < kZokCount; ++i) {
        // Cleared first so that an index outside the current entries leaves the box unselected
        // instead of keeping the class of the customer before. With three entries, 0 to 2 are
        // accepted and 3 is not.
        cmbZok[i]->setCurrentIndex(-1);
        if (v.cmbZok[i] >= 0 && v.cmbZok[i] < cmbZok[i]->count())
            cmbZok[i]->setCurrentIndex(v.cmbZok[i]);
    }
}

// A new customer starts with today in imdKhSraB and with the text boxes, the last-sent dates and
// both histories empty. The counts are emptied here too, since the user cannot type into them.
void FRM_TMVA0102::clearForNew(const std::string& memberNo) {
    lblKaiBaN->setText(QString::fromStdString(memberNo));
    imdKhSraB->SetNumber(foundation::Ymd::today().number());
    for (ui::ImText* box :
         {txtMisBan,    txtKikBan, txtKhNamH, txtKhNamZ, txtKhSeib, txtKhBart_gg, txtKhBart_yy, txtKhBart_mm,
          txtKhBart_dd, txtKhNenS, txtKhZIP1, txtKhZIP2, txtKhADD1, txtKhADD2,    txtKhADD3,    txtKhTEL1,
          txtKhTEL2,    txtKhMemo, txtEmaOsr, txtEmaAdr, txtEmaSbt, txtDmmOsr,    txtSakEka,    txtSakDmk})
        box->SetText(QString());
    imdSakSfb->SetNumber(0);
    imdSakDmH->SetNumber(0);
    lstDm->clear();
    lstML->clear();
}

// Enabled state, colour and visibility are all set from `deleting` in both directions, so the form
// can go from deleting back to editing without being rebuilt.
void FRM_TMVA0102::applyMode(CustEditMode mode) {
    lblKubun->setText(QString::fromStdString(modeWord(mode)));
    const bool deleting = mode == CustEditMode::Delete;
    for (QWidget* control : modeControlled_)
        control->setEnabled(!deleting);
    for (QWidget* control : modeControlled_)
        setBackColor(control, deleting ? disabledBoxColor() : QColor(Qt::white));
    picDEL->setVisible(deleting);
    picRUN->setVisible(!deleting);
    cmdF2->setEnabled(!deleting);
    cmdF3->setEnabled(!deleting);
}

void FRM_TMVA0102::setHistory(const std::vector<std::string>& dmLines,
                              const std::vector<std::string>& mailLines) {
    // The lines shown here are also what SP_ShowBigDmHist and SP_ShowBigMailHist copy, through
    // dmLines and mailLines.
    setListLines(lstDm, dmLines);
    setListLines(lstML, mailLines);
}

std::vector<std::string> FRM_TMVA0102::dmLines() const {
    return listLines(lstDm);
}

std::vector<std::string> FRM_TMVA0102::mailLines() const {
    return listLines(lstML);
}

void FRM_TMVA0102::completeKana(const QString& reading) {
    const std::string current = halveWideBlanks(foundation::plainTrim(txtKhNamH->Text().toStdString()));
    const std::string joined = current + "\u3000" + codec::toWide(reading.toStdString());
    // The reading passes the box's own checks, as typed text does: what code
    // page 932 cannot hold is left out and the box's width is kept.
    txtKhNamH->PutText(QString::fromStdString(foundation::plainTrim(joined)));
    // Keeping the box's width can cut the text right after a blank, so the result is trimmed once
    // more; it is written back only when that changed something.
    const std::string taken = foundation::plainTrim(txtKhNamH->Text().toStdString());
    if (taken != txtKhNamH->Text().toStdString())
        txtKhNamH->SetText(QString::fromStdString(taken));
}

// Compares pointers, not names, and answers null for a box without a balloon, such as the postal
// code; callers must test for it. The first group holds the boxes that have clickable choices from
// addChoice.
QWidget* FRM_TMVA0102::balloonOf(QObject* box) const {
    for (QObject* b : {static_cast<QObject*>(txtKhSeib), static_cast<QObject*>(txtEmaOsr),
                       static_cast<QObject*>(txtEmaSbt), static_cast<QObject*>(txtDmmOsr)})
        if (box == b)
            return picHELP1;
    // These are the boxes created as full-width only, which is what the balloon explains. A new
    // one of that type belongs here too.
    for (QObject* b : {txtKhNamZ, txtKhNamH, txtKhADD1, txtKhADD2, txtKhADD3, txtKhMemo})
        if (box == b)
            return picHelpHan;
    for (QObject* b : {imdKhSraB, imdSakSfb, imdSakDmH})
        if (box == b)
            return picHelp2;
    for (QObject* b : cmbZok)
        if (box == b)
            return picBun;
    return nullptr;
}

// Sees the events of the text, date and combo boxes on which the constructor installed it. It adds
// work at focus changes and passes the event on, so the box still does its own focus handling.
bool FRM_TMVA0102::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (QWidget* balloon = balloonOf(watched)) {
            balloon->show();
            balloon->raise();
        }
    } else if (event->type() == QEvent::FocusOut) {
        if (QWidget* balloon = balloonOf(watched))
            balloon->hide();
        if (watched == txtKhBart_gg) {
            const QString upper = txtKhBart_gg->Text().toUpper();
            if (upper != txtKhBart_gg->Text())
                txtKhBart_gg->SetText(upper);
        } else if (watched == txtMisBan || watched == txtKikBan) {
            auto* box = static_cast<ui::ImText*>(watched);
            const std::string value = box->Text().toStdString();
            const std::string trimmed = foundation::plainTrim(value);
            // Empty or mixed text is left as typed; only pure digits are padded.
            const bool number =
                !trimmed.empty() && trimmed.find_first_not_of("0123456789") == std::string::npos;
            if (number) {
                std::string formatted = trimmed;
                // Zeros are put in front up to the width of the box: "7" becomes "0007" in
                // txtMisBan and "07" in txtKikBan.
                const std::size_t width = box == txtMisBan ? 4 : 2;
                while (formatted.size() < width)
                    formatted.insert(formatted.begin(), '0');
                if (formatted != value)
                    box->SetText(QString::fromStdString(formatted));
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tmv::customers
