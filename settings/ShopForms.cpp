/*
 * Builds the windows for editing a shop's data and mail sender settings, and moves values between
 * their widgets and ShopEditValues. The constructors place the widgets in twips and connect local
 * behaviour such as tab order, focus handling and closing; the command buttons stay public so that
 * the owner can attach the commands. On the edit window setValues fills the entries, setMode opens
 * or locks them, and values reads them back; the two value methods share one table of entries. The
 * password dialog runs through ask, after which entered still gives the typed text.
 */
#include "settings/ShopForms.h"

#include "customers/FormPieces.h"
#include "foundation/Focus.h"
#include "foundation/HardCopy.h"
#include "foundation/OpenDoc.h"
#include "menus/UserSettings.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"
#include "settings/MaintWidgets.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <array>
#include <tuple>

namespace tmv::settings {
namespace {

using customers::kPaleYellow;
using customers::placeButton;
using customers::screenFont;
using customers::setBackColor;
using customers::setForeColor;
using customers::setUpFixedForm;
using customers::tw;
using maint::q;

QLabel* makeShopLabel(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
                      int height = 400) {
    return ui::placeLabel(parent, name, text, left, top, width, height);
}

// Fields here are 400 twips high, not the 420 of maint::makeField, so field lines of the shop
// screens are laid out on that height.
ui::ImText* makeShopField(QWidget* parent, const char* name, int maxBytes, ui::CharType type, int left,
                          int top, int width) {
    return ui::placeField(parent, name, maxBytes, type, left, top, width, 400);
}

// A blue band of the shop screens, `height` twips high at `top`.
QWidget* blueBand(QWidget* parent, const char* name, int top, int width, int height) {
    return customers::placeBlueBand(parent, name, top, height, width);
}

// Unlike maint::titleBand, the title has a fixed width of 6000 twips whatever the form's width,
// and its label is named "Label6".
void titleBand(QWidget* form, int width, const QString& text) {
    customers::placeTitleBand(form, "Label6", text, 6000, width);
}

// Each width serves the form itself, its title band and its blue bands alike, so that the bands
// reach from edge to edge. Change it here and they stay in step.
constexpr int kShopFormWidth = 11880;
constexpr int kEditFormWidth = 13100;

} // namespace

// The style sheet picks the character by its code, 42 for "*", but Qt uses it only while a line
// edit is in Password echo mode, so both settings are needed. A widget that is not a QLineEdit
// gets the style sheet alone.
void maskWithAsterisks(QWidget* field) {
    field->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->setEchoMode(QLineEdit::Password);
}

// ---- FRM_TMVE0101 ---------------------------------------------------------------------------------

FRM_TMVE0101::FRM_TMVE0101(QWidget* parent) : customers::MainForm(parent) {
    setUpFixedForm(*this, "FRM_TMVE0101", QStringLiteral("(TMVE0101) "), kShopFormWidth, 7200,
                   screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 12));
    titleBand(this, kShopFormWidth, QStringLiteral("店情報設定"));
    makeNotices(8900, 20, 10350, 140);

    // Positions inside a group count from the group's own corner, not from the form: the number
    // field at 1500, 350 stands at 1800, 1070 on the form.
    auto* numberFrame = ui::placeGroup(this, "Picture1", QString(), 300, 720, 11280, 1200);
    makeShopLabel(numberFrame, "Label2", QStringLiteral("店番号"), 200, 380, 1200);
    txtShpCod = makeShopField(numberFrame, "txtShpCod", 4, ui::CharType::HalfWidthOnly, 1500, 350, 1000);
    txtShpCod->setProperty("TabIndex", 1);
    lblFrmmemo = makeShopLabel(numberFrame, "lblFrmmemo", QString(), 2800, 380, 8200);

    auto* listFrame =
        ui::placeGroup(this, "Picture2", QStringLiteral("一覧からの選択"), 300, 2050, 11280, 1400);
    txtJyunb = makeShopField(listFrame, "txtJyunb", 1, ui::CharType::HalfWidthOnly, 300, 650, 500);
    txtJyunb->setProperty("TabIndex", 2);
    lbl1Jyunb = new customers::ClickLabel("lbl1Jyunb", QStringLiteral("1:先頭から"), listFrame);
    lbl1Jyunb->setGeometry(tw(1000), tw(680), tw(1700), tw(400));
    lbl2Jyunb = new customers::ClickLabel("lbl2Jyunb", QStringLiteral("2:指定番号以降"), listFrame);
    lbl2Jyunb->setGeometry(tw(2900), tw(680), tw(2300), tw(400));
    cmdF2 = placeButton(listFrame, "cmdF2", QStringLiteral("F2:一覧表示"), 8300, 550, 2600, 600);
    picHELP1 = customers::placeClickHint(this, 1300, 2080);

    auto* printFrame =
        ui::placeGroup(this, "Picture3", QStringLiteral("店情報の印刷"), 300, 3600, 11280, 1200);
    cmdF7 = placeButton(printFrame, "cmdF7", QStringLiteral("F7:プレビュー"), 3000, 450, 2400, 600);
    cmdF8 = placeButton(printFrame, "cmdF8", QStringLiteral("F8:印刷"), 6000, 450, 2400, 600);

    // The two bands are stacked: this one covers 5000 to 5900, and the band with the ESC button
    // starts at 6000.
    QWidget* run = blueBand(this, "picRUN", 5000, kShopFormWidth, 900);
    cmdF10 = placeButton(run, "cmdF10", QStringLiteral("F10:削　除"), 4750, 150, 2150, 600);
    cmdF11 = placeButton(run, "cmdF11", QStringLiteral("F11:新規入力"), 7050, 150, 2150, 600);
    cmdF12 = placeButton(run, "cmdF12", QStringLiteral("F12:修　正"), 9350, 150, 2300, 600);
    QWidget* exit = blueBand(this, "picExit", 6000, kShopFormWidth, 900);
    cmdEsc = placeButton(exit, "cmdEsc", QStringLiteral("ESC:メニューへ"), 150, 150, 2600, 600);

    // Each call places its second widget right after its first, so the chain must be built from
    // front to back. The clickable labels are left out, as the digit typed in txtJyunb makes the
    // same choice.
    setTabOrder(txtShpCod, txtJyunb);
    setTabOrder(txtJyunb, cmdF2);
    setTabOrder(cmdF2, cmdF7);
    setTabOrder(cmdF7, cmdF8);
    setTabOrder(cmdF8, cmdF10);
    setTabOrder(cmdF10, cmdF11);
    setTabOrder(cmdF11, cmdF12);
    setTabOrder(cmdF12, cmdEsc);

    // The text in lblFrmmemo belongs to the number it was set for, so any change of the number
    // removes it. Code that fills the label must therefore set the number first.
    connect(txtShpCod, &QLineEdit::textChanged, this, [this] { lblFrmmemo->clear(); });
    // Every key stroke is passed on with the field, whose limit is 4 bytes, the length of a
    // complete shop number.
    connect(txtShpCod, &ui::ImText::keyStroke, this,
            [this](int key) { foundation::SP_AutoTabWhenFull(txtShpCod, key); });
    // Each label is paired with the digit that its own caption names, so the captions and these
    // digits must change together.
    customers::connectIndexChoice(txtJyunb, picHELP1, {{lbl1Jyunb, "1"}, {lbl2Jyunb, "2"}});
    // Routes the field's events through eventFilter below, which formats the number when the focus
    // leaves.
    txtShpCod->installEventFilter(this);
    // The numbers listed match the cmdF buttons of this form; a new function-key button needs its
    // number here as well. The form is the parent and so deletes the object.
    new ui::FunctionKeys(this, {2, 7, 8, 10, 11, 12});
}

void FRM_TMVE0101::formatShopNo() {
    // An empty box stays empty: "0000" would turn "nothing given" into the
    // refused number 0 for every command that checks it after the focus left.
    if (txtShpCod->Text().trimmed().isEmpty())
        return;
    // The padding itself is done by the free function of the same name; the settings:: qualifier
    // is needed, because the plain name would find this member.
    const QString formatted = q(settings::formatShopNo(txtShpCod->Text().toStdString()));
    // Writing only a changed number leaves an already padded one alone. When "7" becomes "0007"
    // the text does change, and with it the textChanged handler clears lblFrmmemo.
    if (formatted != txtShpCod->Text())
        txtShpCod->SetText(formatted);
}

// Formats on the way out of the field and then hands the event on, so the field still does its own
// focus-out work. Commands that read the number without moving the focus must call formatShopNo
// themselves.
bool FRM_TMVE0101::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && watched == txtShpCod)
        formatShopNo();
    return QWidget::eventFilter(watched, event);
}

// ---- FRM_TMVE0102 ---------------------------------------------------------------------------------

FRM_TMVE0102::FRM_TMVE0102(QWidget* parent) : customers::MainForm(parent) {
    setUpFixedForm(*this, "FRM_TMVE0102", QStringLiteral("(TMVE0102) "), kEditFormWidth, 9900,
                   screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 11));
    titleBand(this, kEditFormWidth, QStringLiteral("店情報設定"));
    makeNotices(10100, 20, 11550, 140);

    const auto half = ui::CharType::HalfWidthOnly;
    const auto full = ui::CharType::FullWidthOnly;

    // The shop.
    auto* shop = ui::placeGroup(this, "Picture1", QString(), 150, 650, 5900, 6700);
    // The shop number is a label, not a field: it is the key of the values being edited and cannot
    // be typed over on this screen.
    makeShopLabel(shop, "Label1", QStringLiteral("店番号"), 150, 250, 1500);
    lblShpCod = makeShopLabel(shop, "lblShpCod", QString(), 1700, 250, 1000);
    lblKubun = makeShopLabel(shop, "lblKubun", QString(), 3000, 250, 1200);
    lblKubun->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 12, true));
    setForeColor(lblKubun, Qt::red);
    // The postal code and its buttons stand between the name and the addresses.
    addFieldLines(shop, 1700, 1500,
                  {{"Label2", "店名", &FRM_TMVE0102::txtShpNam, "txtShpNam", 40, full, 770, 4050},
                   {"Label5", "住所１", &FRM_TMVE0102::txtShpAd1, "txtShpAd1", 40, full, 2420, 4050},
                   {"Label6", "住所２", &FRM_TMVE0102::txtShpAd2, "txtShpAd2", 40, full, 2920, 4050},
                   {"Label7", "住所3/店修飾", &FRM_TMVE0102::txtShpAd3, "txtShpAd3", 40, full, 3420, 4050},
                   {"Label8", "電話番号１", &FRM_TMVE0102::txtShpDw1, "txtShpDw1", 14, half, 3920, 2000},
                   {"Label9", "電話２", &FRM_TMVE0102::txtShpDw2, "txtShpDw2", 14, half, 4420, 2000},
                   {"Label10", "メモ", &FRM_TMVE0102::txtShpMem, "txtShpMem", 96, full, 4920, 4050}});
    // The postal code has two entries on one line, which addFieldLines cannot express, so it is
    // placed by hand. Its captions keep the same offset: entries at 1320, captions at 1350.
    makeShopLabel(shop, "Label3", QStringLiteral("郵便番号"), 150, 1350, 1500);
    txtShpZip1 = makeShopField(shop, "txtShpZip1", 3, half, 1700, 1320, 600);
    makeShopLabel(shop, "Label4", QStringLiteral("-"), 2330, 1350, 150);
    txtShpZip2 = makeShopField(shop, "txtShpZip2", 4, half, 2500, 1320, 750);
    cmdF2 = placeButton(shop, "cmdF2", QStringLiteral("F2:住所設定"), 1700, 1850, 1900, 450);
    cmdF3 = placeButton(shop, "cmdF3", QStringLiteral("F3:住所設定(府県も）"), 3650, 1850, 2150, 450);
    // A hint that half-width characters are refused. It sits just below the memo entry, which ends
    // at 4920 + 400 = 5320, and stays hidden until eventFilter sees a full-width field gain the
    // focus.
    picHelpHan = new QLabel(QStringLiteral("半角文字は入力できません"), shop);
    picHelpHan->setObjectName("picHelpHan");
    setBackColor(picHelpHan, kPaleYellow);
    picHelpHan->setGeometry(tw(1700), tw(5500), tw(3000), tw(330));
    picHelpHan->hide();

    // The sender.
    auto* mail = new QGroupBox(
        QStringLiteral("Ｅメール(差出人情報) Ｗｅｂで送信にて送信を行う場合は、設定の必要はありません。"),
        this);
    mail->setObjectName("Picture2");
    mail->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    mail->setGeometry(tw(6200), tw(650), tw(6750), tw(4600));
    const QFont fieldFont = screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 11);
    // The returned captions are kept here because they need a font of their own; the call for the
    // shop box ignores them.
    const std::vector<QLabel*> mailCaptions = addFieldLines(
        mail, 1850, 1700,
        {{"Label11", "送信サーバ", &FRM_TMVE0102::txtEmaSMP, "txtEmaSMP", 32, half, 300, 4250},
         {"Label13", "Emailアドレス", &FRM_TMVE0102::txtEmaAdr, "txtEmaAdr", 32, half, 1000, 4250},
         {"Label15", "送信ポート番号", &FRM_TMVE0102::txtPORT2008, "txtPORT2008", 4, half, 1700, 800},
         {"Label17", "アカウント", &FRM_TMVE0102::txtEmaPOP, "txtEmaPOP", 32, half, 3100, 4250},
         {"Label18", "パスワード", &FRM_TMVE0102::txtEmaPsw, "txtEmaPsw", 32, half, 3700, 4250}});
    // The group box was given a 9-point font, so its captions are set explicitly to the 11-point
    // font used for the rest of the form.
    for (QLabel* caption : mailCaptions)
        caption->setFont(fieldFont);
    // Each sample stands directly under its entry: the server entry starts at 300 and is 400 high,
    // so its sample is at 700; the address entry at 1000 puts its sample at 1400.
    for (const auto& [name, text, top] : {std::tuple{"Label12", "例）smtp.example.ne.jp", 700},
                                          std::tuple{"Label14", "例）shop@example.ne.jp", 1400}}) {
        auto* example = makeShopLabel(mail, name, QString::fromUtf8(text), 1850, top, 4300, 300);
        example->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 8));
        setForeColor(example, Qt::darkGray);
    }
    Command1 = placeButton(mail, "Command1", QStringLiteral("説明"), 5100, 1700, 1000, 400);
    makeShopLabel(mail, "Label16", QStringLiteral("SMTP認証"), 150, 2230, 1700)->setFont(fieldFont);
    // The digit in each option's name is the value stored for it: 1 for authentication, 0 for
    // none, 2 for authentication over SSL. The functions values and setValues rely on this
    // pairing.
    optSMTP1 = new QRadioButton(QStringLiteral("する"), mail);
    optSMTP1->setObjectName("optSMTP1");
    optSMTP1->setGeometry(tw(1850), tw(2200), tw(1000), tw(350));
    optSMTP0 = new QRadioButton(QStringLiteral("しない"), mail);
    optSMTP0->setObjectName("optSMTP0");
    optSMTP0->setGeometry(tw(3000), tw(2200), tw(1200), tw(350));
    optSMTP2 = new QRadioButton(QStringLiteral("する(SSL:セキュリティで保護されたパスワード認証)"), mail);
    optSMTP2->setObjectName("optSMTP2");
    optSMTP2->setGeometry(tw(1850), tw(2600), tw(4300), tw(350));
    for (QRadioButton* option : {optSMTP1, optSMTP0, optSMTP2})
        option->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    // A button group is exclusive by default, so checking one option clears the other two. No
    // option is checked here; the first choice comes from setValues or the user.
    auto* options = new QButtonGroup(this);
    options->addButton(optSMTP1);
    options->addButton(optSMTP2);
    options->addButton(optSMTP0);
    maskWithAsterisks(txtEmaPsw);

    auto* sign = ui::placeGroup(this, "Picture5", QStringLiteral("Ｅメールの署名"), 6200, 5350, 6750, 2000);
    txtEmaSym = new QPlainTextEdit(sign);
    txtEmaSym->setObjectName("txtEmaSym");
    // This box is not made by makeShopField, so the tag that marks an entry field is set by hand.
    txtEmaSym->setProperty("Tag", QStringLiteral("IN"));
    // Without this the Tab key would insert a tab character into the signature instead of moving
    // on to the next widget.
    txtEmaSym->setTabChangesFocus(true);
    txtEmaSym->setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), 10));
    txtEmaSym->setGeometry(tw(150), tw(330), tw(6450), tw(1550));

    // The commands.
    picRUN = blueBand(this, "picRUN", 7550, kEditFormWidth, 900);
    cmdF12 = placeButton(picRUN, "cmdF12", QStringLiteral("F12:設定完了"), 10550, 150, 2300, 600);
    cmdDemo = placeButton(picRUN, "cmdDemo", QStringLiteral("ln1demo　を設定"), 150, 150, 2300, 600);
    cmdDemo->hide();
    picDEL = blueBand(this, "picDEL", 7550, kEditFormWidth, 900);
    // The helper has already coloured the strip blue; this replaces that colour for the delete
    // strip.
    setBackColor(picDEL, customers::vbColor(0x000000C0));
    auto* note = makeShopLabel(picDEL, "Label19", QStringLiteral("F10 で削除します。"), 5500, 250, 3000);
    setForeColor(note, Qt::white);
    cmdF10 = placeButton(picDEL, "cmdF10", QStringLiteral("F10:削除"), 10550, 150, 2300, 600);
    picDEL->hide();
    QWidget* exit = blueBand(this, "picExit", 8650, kEditFormWidth, 900);
    cmdEsc = placeButton(exit, "cmdEsc", QStringLiteral("ESC:処理せず前画面へ"), 150, 150, 3300, 600);

    // The order follows the screen from top to bottom, first the shop, then the sender. The
    // options run 1, 0, 2 because 1 and 0 share a line and 2 stands below them. cmdF12 and cmdF10
    // can both be listed, since Qt skips hidden widgets when tabbing.
    QWidget* order[] = {txtShpNam, txtShpZip1,  txtShpZip2, cmdF2,     cmdF3,     txtShpAd1,
                        txtShpAd2, txtShpAd3,   txtShpDw1,  txtShpDw2, txtShpMem, txtEmaSMP,
                        txtEmaAdr, txtPORT2008, optSMTP1,   optSMTP0,  optSMTP2,  txtEmaPOP,
                        txtEmaPsw, txtEmaSym,   cmdF12,     cmdF10,    cmdEsc};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Only the first half of the postal code does this. It holds 3 bytes, and the second half,
    // txtShpZip2, follows it in the tab order.
    connect(txtShpZip1, &ui::ImText::keyStroke, this,
            [this](int key) { foundation::SP_AutoTabWhenFull(txtShpZip1, key); });
    // These are the five entries created with the full-width type, the ones to which the hint
    // applies. The casts give the list a single element type.
    for (QWidget* field : {static_cast<QWidget*>(txtShpNam), static_cast<QWidget*>(txtShpAd1),
                           static_cast<QWidget*>(txtShpAd2), static_cast<QWidget*>(txtShpAd3),
                           static_cast<QWidget*>(txtShpMem)})
        field->installEventFilter(this);
    // F10 presses the delete button in delete mode; in the other modes that
    // button is hidden and the key does nothing.
    new ui::FunctionKeys(this, {2, 3, 10, 12});
}

// The watched object is not examined, because this class installs the filter only on the five
// full-width entries; installing it on another widget would show the hint there too. Moving
// between two such entries hides the hint on FocusOut and shows it again on FocusIn. raise lifts
// it above its sibling widgets.
bool FRM_TMVE0102::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        picHelpHan->show();
        picHelpHan->raise();
    } else if (event->type() == QEvent::FocusOut) {
        picHelpHan->hide();
    }
    return QWidget::eventFilter(watched, event);
}

namespace {

// The entries of the edit screen and the values they show.
using EntryValue = std::pair<ui::ImText* FRM_TMVE0102::*, std::string ShopEditValues::*>;
// Each row ties an entry to its value through member pointers, and both setValues and values walk
// the table. A new text entry needs one row here to be shown and read back; the order of rows does
// not matter. Shop number, signature and authentication are handled separately because they are
// not ImText fields.
const EntryValue kEntryValues[] = {
    {&FRM_TMVE0102::txtShpNam, &ShopEditValues::name},
    {&FRM_TMVE0102::txtShpZip1, &ShopEditValues::zip1},
    {&FRM_TMVE0102::txtShpZip2, &ShopEditValues::zip2},
    {&FRM_TMVE0102::txtShpAd1, &ShopEditValues::address1},
    {&FRM_TMVE0102::txtShpAd2, &ShopEditValues::address2},
    {&FRM_TMVE0102::txtShpAd3, &ShopEditValues::address3},
    {&FRM_TMVE0102::txtShpDw1, &ShopEditValues::tel1},
    {&FRM_TMVE0102::txtShpDw2, &ShopEditValues::tel2},
    {&FRM_TMVE0102::txtShpMem, &ShopEditValues::memo},
    {&FRM_TMVE0102::txtEmaSMP, &ShopEditValues::server},
    {&FRM_TMVE0102::txtEmaAdr, &ShopEditValues::senderAddress},
    {&FRM_TMVE0102::txtPORT2008, &ShopEditValues::port},
    {&FRM_TMVE0102::txtEmaPOP, &ShopEditValues::account},
    {&FRM_TMVE0102::txtEmaPsw, &ShopEditValues::password},
};

} // namespace

// Takes the texts as they stand, without trimming or checking them.
ShopEditValues FRM_TMVE0102::values() const {
    ShopEditValues v;
    v.shopNo = lblShpCod->text().toStdString();
    for (const auto& [entry, value] : kEntryValues)
        v.*value = (this->*entry)->Text().toStdString();
    // Signature lines are stored with CR LF.
    v.signature = txtEmaSym->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toStdString();
    // The last branch also covers the case where no option is checked, so the result is one of
    // "0", "1" and "2" and never empty.
    v.auth = optSMTP0->isChecked() ? "0" : optSMTP2->isChecked() ? "2" : "1";
    return v;
}

// The reverse of values. The signature loses its CR here and regains it there, so "a", CR LF, "b"
// comes back unchanged. The mode is not touched; setMode is a separate call.
void FRM_TMVE0102::setValues(const ShopEditValues& v) {
    lblShpCod->setText(q(v.shopNo));
    for (const auto& [entry, value] : kEntryValues)
        (this->*entry)->SetText(q(v.*value));
    txtEmaSym->setPlainText(q(v.signature).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // Only these three values select an option; with any other text the current selection stays as
    // it is.
    if (v.auth == "0")
        optSMTP0->setChecked(true);
    else if (v.auth == "2")
        optSMTP2->setChecked(true);
    else if (v.auth == "1")
        optSMTP1->setChecked(true);
}

// Holds the fourteen entries of kEntryValues plus the signature. The SMTP options are not
// included, since setMode enables them without changing their background. A new entry must be
// added here too, or it stays editable in delete mode.
std::vector<QWidget*> FRM_TMVE0102::lockable() const {
    return {txtShpNam, txtShpZip1, txtShpZip2, txtShpAd1, txtShpAd2, txtShpAd3, txtShpDw1,  txtShpDw2,
            txtShpMem, txtEmaSMP,  txtEmaPOP,  txtEmaAdr, txtEmaPsw, txtEmaSym, txtPORT2008};
}

// Only the delete word locks the screen; any other word opens it. Each property is set in both
// directions, so one window can be switched from delete to edit and back without traces of the
// earlier mode.
void FRM_TMVE0102::setMode(std::string_view modeWord) {
    lblKubun->setText(q(modeWord));
    const bool locked = modeWord == kModeDelete;
    const QColor back = locked ? customers::disabledBoxColor() : QColor(Qt::white);
    for (QWidget* field : lockable()) {
        field->setEnabled(!locked);
        customers::setBackColor(field, back);
    }
    for (QRadioButton* option : {optSMTP1, optSMTP2, optSMTP0})
        option->setEnabled(!locked);
    picDEL->setVisible(locked);
    picRUN->setVisible(!locked);
    // These two stand in the shop box, not on the strip that was just hidden, so they have to be
    // disabled separately to keep the address unchanged in delete mode.
    cmdF2->setEnabled(!locked);
    cmdF3->setEnabled(!locked);
}

// The button is a child of picRUN, so in delete mode it stays out of sight even after a call with
// true.
void FRM_TMVE0102::showDemoButton(bool shown) {
    cmdDemo->setVisible(shown);
}

// Returns QWidget because the signature box is of a different class from the other entries. None
// gives a null pointer, so the caller must test the result before setting the focus.
QWidget* FRM_TMVE0102::fieldOf(ShopField field) const {
    switch (field) {
    case ShopField::SenderAddress:
        return txtEmaAdr;
    case ShopField::Port:
        return txtPORT2008;
    case ShopField::Account:
        return txtEmaPOP;
    case ShopField::Password:
        return txtEmaPsw;
    case ShopField::Signature:
        return txtEmaSym;
    case ShopField::None:
        break;
    }
    return nullptr;
}

// Creates the widgets line by line and stores each entry in the member that the line names, so
// those members may be used only after this call. For the line at top 770 the entry goes to 770
// and its caption to 800. The captions are returned in the order of the lines.
std::vector<QLabel*> FRM_TMVE0102::addFieldLines(QWidget* box, int fieldLeft, int captionWidth,
                                                 std::initializer_list<FieldLine> lines) {
    std::vector<QLabel*> captions;
    for (const FieldLine& line : lines) {
        captions.push_back(makeShopLabel(box, line.label, QString::fromUtf8(line.caption), 150, line.top + 30,
                                         captionWidth));
        this->*line.field =
            makeShopField(box, line.name, line.maxBytes, line.type, fieldLeft, line.top, line.width);
    }
    return captions;
}

// ---- FRM_PASSWORDHen ------------------------------------------------------------------------------

FRM_PASSWORDHen::FRM_PASSWORDHen(QWidget* parent) : QDialog(parent) {
    setUpFixedForm(*this, "FRM_PASSWORDHen", QStringLiteral("PASSWORDHen　パスワード確認"), 6000, 2900,
                   screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 11), true);
    setModal(true);
    makeShopLabel(this, "Label1", QStringLiteral("確認のため再入力してください"), 300, 250, 5400);
    makeShopLabel(this, "Label2", QStringLiteral("Eメールのパスワード"), 300, 850, 2200);
    txtEmaPsw = makeShopField(this, "txtEmaPsw", 32, ui::CharType::HalfWidthOnly, 2500, 820, 3200);
    maskWithAsterisks(txtEmaPsw);
    cmdRUN = placeButton(this, "cmdRUN", QStringLiteral("実行"), 1500, 1800, 1400, 550);
    cmdCAN = placeButton(this, "cmdCAN", QStringLiteral("ｷｬﾝｾﾙ"), 3300, 1800, 1400, 550);
    // The result is set before accept, because accept ends the exec call in ask, which then
    // returns it. The typed text is not judged here; comparing it with the first password is up to
    // the caller, through entered.
    connect(cmdRUN, &QPushButton::clicked, this, [this] {
        result_ = "OK";
        accept();
    });
    connect(cmdCAN, &QPushButton::clicked, this, &FRM_PASSWORDHen::reject);
    // No function keys are used in this dialog; the object is there for the cancel button alone.
    auto* keys = new ui::FunctionKeys(this, {});
    keys->setCancelButton(cmdCAN);
    ui::pressOnEnter(txtEmaPsw, cmdRUN);
}

// The dialog object can be used again: each call resets the result and empties the field, so
// nothing remains from the call before. exec blocks until the dialog closes. The text is kept
// after that, so entered is valid until the next ask.
std::string FRM_PASSWORDHen::ask() {
    result_ = "CAN";
    txtEmaPsw->SetText({});
    customers::placeOnLoad(*this);
    txtEmaPsw->setFocus();
    exec();
    return result_;
}

std::string FRM_PASSWORDHen::entered() const {
    return txtEmaPsw->Text().toStdString();
}

// Qt also comes here for the Esc key and for closing the window, so every way out other than the
// run button answers "CAN".
void FRM_PASSWORDHen::reject() {
    result_ = "CAN";
    QDialog::reject();
}

// ---- FRM_TMVE0103 ---------------------------------------------------------------------------------

FRM_TMVE0103::FRM_TMVE0103(QWidget* parent) : QWidget(parent) {
    setUpFixedForm(*this, "FRM_TMVE0103", QStringLiteral("(TMVE0103) "), 11400, 8400,
                   screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 10));
    makeShopLabel(this, "Label1",
                  QStringLiteral("送信ポート番号とＳＭＴＰ認証の設定は下記のようになります。"), 300, 150,
                  9000)
        ->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 11, true));
    makeShopLabel(this, "Label2",
                  QStringLiteral("(一般的な場合です。プロバイダによっては異なる場合があります。）"), 300, 550,
                  9000);
    auto* table = ui::placeGroup(this, "Frame1", QStringLiteral("SMTP認証"), 300, 950, 10800, 1600);
    const char* rows[][2] = {
        {"する", "ポート番号は５８７"},
        {"する(SSL:セキュリティで保護されたパスワード認証)", "ポート番号は４６５　または５８７"},
        {"しない", "ポート番号は２５（使用できない場合が多い）"},
    };
    // The three rows stand 400 twips apart, at 350, 750 and 1150 within the frame. A fourth row
    // needs a higher frame and a new loop limit.
    for (int i = 0; i < 3; ++i) {
        makeShopLabel(table, "lblOpt", QString::fromUtf8(rows[i][0]), 300, 350 + 400 * i, 5200);
        makeShopLabel(table, "lblPort", QString::fromUtf8(rows[i][1]), 5700, 350 + 400 * i, 4900);
    }

    const char* const items[] = {"送信サーバ", "Emailアドレス", "送信ポート番号",
                                 "SMTP認証",   "アカウント",    "パスワード"};
    // Each example: its title and the value of each item.
    const std::pair<const char*, std::array<const char*, 6>> examples[] = {
        {"プロバイダＡの例",
         {"smtp.provider-a.example", "shop@provider-a.example", "587", "する", "shop", "********"}},
        {"レンタルサーバＢの例",
         {"mail.server-b.example", "info@shop-b.example", "465", "する(SSL)", "info@shop-b.example",
          "********"}},
    };
    // The panels stand side by side: the first starts at 300 and is 5350 wide, the second starts
    // at 5750, which leaves a gap of 100.
    for (int i = 0; i < 2; ++i) {
        const auto& [exampleTitle, values] = examples[i];
        auto* panel = new QGroupBox(QString::fromUtf8(exampleTitle), this);
        panel->setObjectName(i == 0 ? "Frame2" : "Frame3");
        panel->setGeometry(tw(300 + 5450 * i), tw(2700), tw(5350), tw(3800));
        makeShopLabel(panel, "lblHead", QStringLiteral("Ｅメール(差出人情報)"), 200, 300, 4900);
        // items and values are matched by position, so both need the same six entries in the same
        // order. The last line starts at 750 + 480 * 5 = 3150 and still fits the panel's height of
        // 3800.
        for (std::size_t item = 0; item < values.size(); ++item) {
            const int top = 750 + 480 * static_cast<int>(item);
            makeShopLabel(panel, "lblItem", QString::fromUtf8(items[item]), 200, top, 1700);
            auto* shown = makeShopLabel(panel, "lblValue", QString::fromUtf8(values[item]), 1950, top, 3250);
            shown->setFrameShape(QFrame::Panel);
            shown->setFrameShadow(QFrame::Sunken);
        }
    }
    linkLabel = makeShopLabel(this, "lblLink",
                              QStringLiteral("プロバイダ/レンタルサーバのメール設定リンク集はここをクリック"),
                              300, 6700, 8000);
    // font() gives a copy, so the underlined font has to be set back on the label.
    QFont linkFont = linkLabel->font();
    linkFont.setUnderline(true);
    linkLabel->setFont(linkFont);
    setForeColor(linkLabel, customers::vbColor(0x00C00000));
    linkLabel->setCursor(Qt::PointingHandCursor);
    // A plain QLabel has no signal for a click, so the mouse release is caught in eventFilter.
    linkLabel->installEventFilter(this);
    cmdClose = placeButton(this, "cmdClose", QStringLiteral("閉じる"), 9300, 7400, 1800, 550);
    // Closing only hides the window; the object remains and can be shown again.
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::hide);
    QWidget* hardCopy = foundation::makeHardCopyPicture(this);
    hardCopy->move(tw(10500), tw(150));
}

// Opens the mail settings page when the mouse button is released on the link label. The site's
// base address comes from the user settings. Events handled here return true and go no further;
// the rest go to the base class.
bool FRM_TMVE0103::eventFilter(QObject* watched, QEvent* event) {
    if (watched == linkLabel && event->type() == QEvent::MouseButtonRelease) {
        // A missing setting and an empty one are treated alike: the user gets a message and
        // nothing is opened.
        const std::string host = menus::UserSettings::value("Service", "MakerSite").value_or("");
        if (host.empty()) {
            ui::showMessage("メーカーのホームページのアドレスが設定されていません", ui::Buttons::Ok,
                            ui::Icon::Exclamation);
            return true;
        }
        // The caption is saved so that it can be put back once the open call returns.
        const QString caption = linkLabel->text();
        linkLabel->setText(QStringLiteral("お待ちください"));
        // Lets the waiting text be painted now; otherwise the label would not be redrawn until
        // control is back in the event loop, when the old caption is already restored.
        QCoreApplication::processEvents();
        // Trailing slashes are removed because the path added below begins with one. A setting
        // that ends in "//" loses both, and the joined address has a single slash at that place.
        std::string base = host;
        while (!base.empty() && base.back() == '/')
            base.pop_back();
        foundation::SP_ShellExecOpen(this, base + "/ln1_np/mailsettei.htm", "", "");
        linkLabel->setText(caption);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tmv::settings
