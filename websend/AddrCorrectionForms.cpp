/*
 * Runs the two screens of the mail-address correction and the steps between them. The selection
 * screen is checked by SP_CheckSelection, then SP_RunCorrection builds the work table and goes on
 * either to the bulk setting or to the correction lists. On the second screen a picked row is read
 * afresh from the master, and a snapshot of it decides whether there is anything to write or to
 * lose. tables_ links the run to both branches; shownItem_, shownCustomer_ and the snap fields
 * link a pick to its write. SP_CorrSnapshot("CLS") has to come before list items are cleared,
 * because shownItem_ points at one of them.
 */
#include "websend/AddrCorrectionForms.h"

#include "customers/BadAddrList.h"
#include "customers/MailCheck.h"
#include "exchange/ProgressTick.h"
#include "extraction/PickList.h"
#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/Focus.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextChecks.h"
#include "foundation/TextUtil.h"
#include "foundation/Wait.h"
#include "mail/prepare/MailMaster.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ImText.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/MessageBox.h"
#include "settings/MaintWidgets.h"
#include "settings/ProgramMain.h"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

namespace tmv::websend {
namespace {

namespace fs = std::filesystem;
using customers::ClickLabel;
using customers::placeButton;
using customers::screenFont;
using customers::setForeColor;
using customers::setUpFixedForm;
using customers::tw;
using foundation::Sys;
using settings::maint::makeField;
using settings::maint::makeLabel;
using settings::maint::q;

const QString kTitle = QStringLiteral("Webで送信:お客様情報の直接メールアドレス修正");
const QString kHelp = QStringLiteral("内の言葉をｸﾘｯｸするとその値を入力できます");
// First part of the two questions asked before typed changes are dropped; each caller appends its
// own closing question.
constexpr const char* kMsgChanged = "内容が変更されています。\r"
                                    "入力した内容を書き込むときは修正ボタンを押す必要があります。\r";

// The field's text as UTF-8, untrimmed; callers that need it trimmed do that themselves.
std::string text(const ui::ImText* field) {
    return field->Text().toStdString();
}

// Makes the label only. A click has no effect until connectForms ties the label to a field and a
// value.
ClickLabel* choice(QWidget* parent, const char* name, const char* caption, int left, int top, int width) {
    auto* l = new ClickLabel(name, q(caption), parent);
    l->setGeometry(tw(left), tw(top), tw(width), tw(360));
    setForeColor(l, customers::kLabelGreen);
    return l;
}

// One line of a one-character choice: the caption (1900 twips wide) at
// `left`, its field at `fieldLeft` 40 twips higher, and the choice labels on
// the caption's line, each at its own left and width.
struct Choice {
    // Address of the form's own label pointer, which choiceLine fills so that connectForms can
    // reach the label later.
    ClickLabel** slot;
    const char* name;
    const char* caption;
    int left;
    int width;
};
ui::ImText* choiceLine(QWidget* parent, const char* captionName, const char* caption, int left, int top,
                       const char* fieldName, int fieldLeft, std::initializer_list<Choice> choices,
                       int captionHeight = 360) {
    makeLabel(parent, captionName, q(caption), left, top, 1900, captionHeight);
    ui::ImText* field = makeField(parent, fieldName, 1, ui::CharType::Digits, fieldLeft, top - 40, 450);
    for (const auto& c : choices)
        *c.slot = choice(parent, c.name, c.caption, c.left, top, c.width);
    return field;
}

// Qt makes radio buttons with the same parent exclude each other, so the pair in each frame works
// by itself and checking one unchecks its partner.
QRadioButton* radio(QWidget* parent, const char* name, const char* caption, int left, int top, int width) {
    auto* r = new QRadioButton(q(caption), parent);
    r->setObjectName(name);
    r->setGeometry(tw(left), tw(top), tw(width), tw(380));
    return r;
}

QLabel* valueLabel(QWidget* parent, const char* name, int left, int top, int width) {
    auto* l = makeLabel(parent, name, QString(), left, top, width, 360);
    l->setFrameShape(QFrame::StyledPanel);
    return l;
}

ui::Answer ask(const std::string& text, ui::Icon icon) {
    return ui::showMessage(text, ui::Buttons::YesNo, icon);
}

// Shows / hides the hint while one of the fields has the focus.
class HelpOnFocus : public QObject {
public:
    // The label is the parent of this filter and deletes it, so the forms need not keep a pointer.
    HelpOnFocus(QLabel* help, std::initializer_list<QWidget*> fields) : QObject(help), help_(help) {
        for (QWidget* f : fields)
            f->installEventFilter(this);
    }

protected:
    // Returning false lets the field handle the event as well. On a move between two watched
    // fields the FocusOut comes first and the FocusIn after it, so the hint ends up shown.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::FocusIn)
            help_->show();
        else if (e->type() == QEvent::FocusOut)
            help_->hide();
        return false;
    }

private:
    QLabel* help_;
};

// Enter or Return on a list picks its current row, as a click on it does.
class PickOnEnter : public QObject {
public:
    PickOnEnter(QListWidget* list, std::function<void()> pick) : QObject(list), pick_(std::move(pick)) {
        list->installEventFilter(this);
    }
    // Only a plain Enter is taken. The key of the number pad carries KeypadModifier, so that bit
    // is masked out; Enter with Shift or Ctrl goes on to the list as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier))
            return QObject::eventFilter(watched, event);
        key->accept();
        // Also runs when the list has no current row; SP_ShowChosenCustomer then finds no item and
        // returns.
        pick_();
        return true;
    }

private:
    std::function<void()> pick_;
};

} // namespace

// ---- screens ----------------------------------------------------------------------------------------------

CorrectionForm::CorrectionForm(const char* name, QWidget* parent) : customers::MainForm(parent) {
    // name + 4 skips the "FRM_" in front, so "FRM_WBXL2101" gives the title part "(WBXL2101) ".
    // The name must therefore have at least four characters.
    setUpFixedForm(*this, name, QStringLiteral("(%1) ").arg(QString::fromLatin1(name + 4)), kWidth, 8400,
                   screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 12));
    settings::maint::titleBand(this, kWidth, kTitle);
    makeNotices(8000, 620, 9900, 700);
}

FRM_WBXL2101::FRM_WBXL2101(QWidget* parent) : CorrectionForm("FRM_WBXL2101", parent) {

    auto* frame1 =
        ui::placeGroup(this, "Frame1", QStringLiteral("(A)対象とするメール番号(A)"), 300, 1050, 10800, 2200);
    optHizuke1 = radio(frame1, "optHizuke(1)", "下記で指定したメール番号のもの", 300, 380, 5000);
    optHizuke2 = radio(frame1, "optHizuke(2)", "全て", 6000, 380, 2000);
    makeLabel(frame1, "lblEmlBan", QStringLiteral("メール番号"), 600, 900, 1500, 360);
    txtEmlBan = makeField(frame1, "txtEmlBan", 5, ui::CharType::Digits, 2200, 860, 1100);
    lblFrmmemo = valueLabel(frame1, "lblFrmmemo", 3500, 890, 7000);
    makeLabel(frame1, "lblSakuin", QStringLiteral("索引リストからの選択"), 600, 1500, 2600, 360);
    cmdF2 = placeButton(frame1, "cmdF2", QStringLiteral("F2:一覧表示"), 3300, 1430, 1800, 500);
    // Holds the list-order field and its two labels, so that disabling this one widget disables
    // them all.
    picIti = new QWidget(frame1);
    picIti->setObjectName("picIti");
    picIti->setGeometry(tw(5300), tw(1430), tw(5300), tw(500));
    txtJyunb = makeField(picIti, "txtJyunb", 1, ui::CharType::Digits, 0, 40, 450);
    lbl1Jyunb = choice(picIti, "lbl1Jyunb", "1:先頭から", 600, 70, 1900);
    lbl2Jyunb = choice(picIti, "lbl2Jyunb", "2:指定番号以降", 2600, 70, 2600);

    auto* frame2 =
        ui::placeGroup(this, "Frame2", QStringLiteral("(B)お客様情報の「メールのお知らせ」の内容で絞り込み"),
                       300, 3400, 10800, 1100);
    txtEmaOsr = choiceLine(frame2, "lblEmaOsr", "メールお知らせ", 300, 480, "txtEmaOsr", 2200,
                           {{&lbl1EmaOsr, "lbl1EmaOsr", "1:する", 2850, 1200},
                            {&lbl2EmaOsr, "lbl2EmaOsr", "2:しない", 4150, 1400},
                            {&lbl3EmaOsr, "lbl3EmaOsr", "3:メールアドレス誤り", 5650, 3200},
                            {&lbl4EmaOsr, "lbl4EmaOsr", "4:全て", 9000, 1300}});

    auto* frame3 =
        ui::placeGroup(this, "Frame3", QStringLiteral("上記(A)(B)で絞り込んだデータに対しアクション指定"),
                       300, 4650, 10800, 1750);
    optAction1 = radio(frame3, "optAction1", "１件づつ修正する", 300, 380, 4000);
    optAction2 = radio(frame3, "optAction2", "一括して自動的に下記の状態にする", 300, 800, 6000);
    // Same use as picIti: the labels for the bulk state are switched on and off through this
    // parent.
    picAct = new QWidget(frame3);
    picAct->setObjectName("picAct");
    picAct->setGeometry(tw(600), tw(1200), tw(10000), tw(480));
    txtEmaOsrX = choiceLine(picAct, "lblEmaOsrX", "メールお知らせ", 0, 60, "txtEmaOsrX", 1900,
                            {{&Label5, "Label5", "1:するに設定", 2550, 2000},
                             {&Label7, "Label7", "2:しないに設定", 4650, 2200},
                             {&Label3, "Label3", "3:メールアドレス誤りに設定", 6950, 3000}});

    picHELP1 = makeLabel(this, "picHELP1", kHelp, 300, 6550, 7000, 360);
    picHELP1->hide();
    QWidget* run = settings::maint::runStrip(this, 7600, kWidth);
    cmdEsc = placeButton(run, "cmdEsc", QStringLiteral("ESC:メニューへ"), 300, 100, 2600, 600);
    cmdF12 = placeButton(run, "cmdF12", QStringLiteral("F12:実　行"), 8500, 100, 2600, 600);
    setTabOrder(txtEmlBan, txtJyunb);
    setTabOrder(txtJyunb, txtEmaOsr);
    setTabOrder(txtEmaOsr, txtEmaOsrX);
    // Comes after the fields are made, since the filter is installed on them at once.
    new HelpOnFocus(picHELP1, {txtJyunb, txtEmaOsr, txtEmaOsrX});
    new ui::FunctionKeys(this, {2, 12});
}

FRM_WBXL2102::FRM_WBXL2102(QWidget* parent) : CorrectionForm("FRM_WBXL2102", parent) {
    makeLabel(this, "Label3", QStringLiteral("今回修正済み情報"), 300, 650, 4000, 360);
    // A fixed-pitch font, so the counts, numbers and padded names stand in columns in both lists.
    const QFont listFont = screenFont(QStringLiteral("ＭＳ ゴシック"), 10);
    List2 = ui::placeList(this, "List2", listFont, 300, 1000, 10800, 1300);
    makeLabel(this, "Label1", QStringLiteral("お客様情報(店番-機番-会員番号-お名前-メールアドレス)"), 300, 2380,
              10000, 360);
    List1 = ui::placeList(this, "List1", listFont, 300, 2730, 10800, 2000);

    auto* frame = ui::placeGroup(this, "Frame7", QStringLiteral("Ｅメール情報"), 300, 4800, 10800, 2700);
    makeLabel(frame, "lblSyuCap", QStringLiteral("情報種別"), 200, 330, 1900, 360);
    lblSyu = valueLabel(frame, "lblSyu", 2200, 330, 2600);
    // Sign of a finished write. SP_WriteCorrection shows it, and the next pick from a list hides
    // it.
    lblSTS = makeLabel(frame, "lblSTS", QStringLiteral("修正しました"), 5200, 330, 2400, 360);
    setForeColor(lblSTS, Qt::red);
    lblSTS->hide();
    makeLabel(frame, "lblKeyCap", QStringLiteral("お名前"), 200, 730, 1900, 360);
    lblKey = valueLabel(frame, "lblKey", 2200, 730, 2600);
    lblKhNamZ = valueLabel(frame, "lblKhNamZ", 4900, 730, 5700);
    makeLabel(frame, "lblErrMadCap", QStringLiteral("修正前Emaiｱﾄﾞﾚｽ"), 200, 1130, 1900, 360);
    lblErrMad = valueLabel(frame, "lblErrMad", 2200, 1130, 8400);
    makeLabel(frame, "lblEmaAdrCap", QStringLiteral("Emaiｱﾄﾞﾚｽ"), 200, 1530, 1900, 360);
    txtEmaAdr = makeField(frame, "txtEmaAdr", 64, ui::CharType::HalfWidthOnly, 2200, 1500, 8400);
    txtEmaOsr = choiceLine(frame, "lblEmaOsrCap", "メールお知らせ", 200, 1980, "txtEmaOsr", 2200,
                           {{&lbl1EmaOsr, "lbl1EmaOsr", "1:する", 2750, 1000},
                            {&lbl2EmaOsr, "lbl2EmaOsr", "2:しない", 3800, 1300},
                            {&lbl3EmaOsr, "lbl3EmaOsr", "3:メールアドレス誤り", 5150, 3000}});
    // The third label stands for an empty field, not for a digit; connectForms gives it the value
    // "".
    txtEmaSbt = choiceLine(frame, "lblEmaSbtCap", "メール種別", 200, 2330, "txtEmaSbt", 2200,
                           {{&lbl1EmaSbt, "lbl1EmaSbt", "1:PC", 2750, 900},
                            {&lbl2EmaSbt, "lbl2EmaSbt", "2:携帯", 3800, 1100},
                            {&lbl3EmaSbt, "lbl3EmaSbt", "空白:不明", 5150, 1600}},
                           330);
    // Placed again with its own height: 2290 + 380 = 2670 twips, which stays within the 2700 of
    // the frame.
    txtEmaSbt->setGeometry(tw(2200), tw(2290), tw(450), tw(380));

    picHELP1 = makeLabel(this, "picHELP1", kHelp, 300, 7520, 7000, 300);
    picHELP1->hide();
    QWidget* run = settings::maint::runStrip(this, 7850, kWidth);
    run->setGeometry(0, tw(7850), tw(kWidth), tw(550));
    cmdEsc = placeButton(run, "cmdEsc", QStringLiteral("ESC:前画面"), 300, 40, 2600, 470);
    cmdF12 = placeButton(run, "cmdF12", QStringLiteral("F12:修正"), 8500, 40, 2600, 470);
    setTabOrder(txtEmaAdr, txtEmaOsr);
    setTabOrder(txtEmaOsr, txtEmaSbt);
    new HelpOnFocus(picHELP1, {txtEmaOsr, txtEmaSbt});
    new ui::FunctionKeys(this, {12});
}

// ---- program ----------------------------------------------------------------------------------------------

AddrCorrectionProgram::AddrCorrectionProgram(db::Database& work, QObject* parent) : QObject(parent), work_(work) {
    // Both forms have to exist before connectForms, which uses the widgets of each.
    select_ = new FRM_WBXL2101;
    correct_ = new FRM_WBXL2102;
    settings::maint::prepareMainForms({select_.data(), correct_.data()});
    connectForms();
}

AddrCorrectionProgram::~AddrCorrectionProgram() {
    // The program made the forms and deletes them here; a null pointer would do no harm to delete.
    delete correct_.data();
    delete select_.data();
}

fs::path AddrCorrectionProgram::prmFile() const {
    return fs::path(Sys().paths.LocalDir) / "WBXL210.PRM";
}

void AddrCorrectionProgram::connectForms() {
    // The inner lambda keeps its own copy of f, because the reference ends with this call while
    // the connection lives on.
    auto on = [this](QPushButton* b, const std::function<void()>& f) {
        connect(b, &QPushButton::clicked, this, [f] { f(); });
    };
    auto put = [this](ClickLabel* l, ui::ImText* field, const char* value, bool focus) {
        // Does nothing while the field or the label is disabled. A label inside picIti or picAct
        // counts as disabled when that parent is, so a switched-off choice cannot be changed by a
        // click.
        connect(l, &ClickLabel::clicked, this, [l, field, value, focus] {
            if (!field->isEnabled() || !l->isEnabled())
                return;
            field->SetText(QString::fromUtf8(value));
            if (focus)
                field->setFocus();
        });
    };
    FRM_WBXL2101& s = *select_;
    on(s.cmdF2, [this] { SP_PickMailNoWBXL210(); });
    on(s.cmdF12, [this] { SP_RunCorrection(); });
    // onLeave is looked up at the time of the click, so it may be set after the connections are
    // made.
    on(s.cmdEsc, [this] {
        if (onLeave)
            onLeave();
    });
    // A switch within a pair fires toggled for both buttons. Running twice does no harm, as
    // SP_SetSelectionEnables works out everything from the present state.
    for (QRadioButton* r : {s.optHizuke1, s.optHizuke2, s.optAction1, s.optAction2})
        connect(r, &QRadioButton::toggled, this, [this] { SP_SetSelectionEnables(); });
    put(s.lbl1Jyunb, s.txtJyunb, "1", true);
    put(s.lbl2Jyunb, s.txtJyunb, "2", true);
    put(s.lbl1EmaOsr, s.txtEmaOsr, "1", true);
    put(s.lbl2EmaOsr, s.txtEmaOsr, "2", true);
    put(s.lbl3EmaOsr, s.txtEmaOsr, "3", true);
    put(s.lbl4EmaOsr, s.txtEmaOsr, "4", true);
    // The bulk labels set the value but leave the focus where it is, unlike the other choices.
    put(s.Label5, s.txtEmaOsrX, "1", false);
    put(s.Label7, s.txtEmaOsrX, "2", false);
    put(s.Label3, s.txtEmaOsrX, "3", false);

    FRM_WBXL2102& c = *correct_;
    on(c.cmdF12, [this] { SP_WriteCorrection(); });
    on(c.cmdEsc, [this] { SP_LeaveCorrectionScreen(); });
    connect(c.List1, &QListWidget::itemClicked, this, [this] { SP_ShowChosenCustomer(false); });
    connect(c.List2, &QListWidget::itemClicked, this, [this] { SP_ShowChosenCustomer(true); });
    // By the keyboard the entries come next once the customer is shown.
    auto pickByKey = [this](bool fromCorrected) {
        QListWidget* list = fromCorrected ? correct_->List2 : correct_->List1;
        SP_ShowChosenCustomer(fromCorrected);
        // A pick can fail: the user keeps the typed changes, the read fails or the customer is
        // gone. Then shownItem_ is null or another row, and the focus stays in the list.
        if (shownItem_ && shownItem_ == list->currentItem() && !correct_->lblKey->text().isEmpty())
            foundation::SP_FocusFirstTagged(correct_);
    };
    new PickOnEnter(c.List1, [pickByKey] { pickByKey(false); });
    new PickOnEnter(c.List2, [pickByKey] { pickByKey(true); });
    put(c.lbl1EmaOsr, c.txtEmaOsr, "1", true);
    put(c.lbl2EmaOsr, c.txtEmaOsr, "2", true);
    put(c.lbl3EmaOsr, c.txtEmaOsr, "3", true);
    put(c.lbl1EmaSbt, c.txtEmaSbt, "1", true);
    put(c.lbl2EmaSbt, c.txtEmaSbt, "2", true);
    put(c.lbl3EmaSbt, c.txtEmaSbt, "", true);
}

void AddrCorrectionProgram::start() {
    // F12 stays off until the stored settings are in the fields and the screen is up.
    select_->cmdF12->setEnabled(false);
    SP_LoadWBXL210Prm();
    select_->show();
    select_->activateWindow();
    select_->cmdF12->setEnabled(true);
    foundation::SP_FocusFirstTagged(select_);
    foundation::processPendingEvents(1);
}

void AddrCorrectionProgram::SP_LoadWBXL210Prm() {
    const Wbxl210Prm prm = loadWbxl210Prm(prmFile());
    FRM_WBXL2101& s = *select_;
    // The first choice is the default and is overridden by a stored "2", so an empty or unknown
    // value ends up as "1". The action below works the same way.
    s.optHizuke1->setChecked(true);
    if (prm.target == "2")
        s.optHizuke2->setChecked(true);
    s.txtEmlBan->SetText(q(prm.mailNo));
    // Only the list order gets a default value; an empty filter or bulk state stays empty and is
    // caught by SP_CheckSelection.
    s.txtJyunb->SetText(q(prm.listOrder.empty() ? "1" : prm.listOrder));
    s.txtEmaOsr->SetText(q(prm.filter));
    s.txtEmaOsrX->SetText(q(prm.bulkState));
    s.optAction1->setChecked(true);
    if (prm.action == "2")
        s.optAction2->setChecked(true);
    // Called directly because toggled does not fire when setChecked leaves a button as it was.
    SP_SetSelectionEnables();
}

// Stores the entries as they stand, without the checks of SP_CheckSelection, so an unfinished
// entry comes back at the next start.
void AddrCorrectionProgram::SP_SaveWBXL210Prm() {
    FRM_WBXL2101& s = *select_;
    Wbxl210Prm prm;
    prm.target = s.optHizuke2->isChecked() ? "2" : "1";
    prm.mailNo = text(s.txtEmlBan);
    prm.listOrder = text(s.txtJyunb);
    prm.filter = text(s.txtEmaOsr);
    prm.action = s.optAction2->isChecked() ? "2" : "1";
    prm.bulkState = text(s.txtEmaOsrX);
    saveWbxl210Prm(prmFile(), prm);
}

void AddrCorrectionProgram::SP_SetSelectionEnables() {
    FRM_WBXL2101& s = *select_;
    // The mail number and its picker matter only for one mail. With optHizuke2 they are disabled,
    // but their contents stay and are still saved.
    const bool one = s.optHizuke1->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(s.txtEmlBan), s.picIti, static_cast<QWidget*>(s.txtJyunb),
                       static_cast<QWidget*>(s.cmdF2)})
        w->setEnabled(one);
    const bool bulk = !s.optAction1->isChecked();
    s.txtEmaOsrX->setEnabled(bulk);
    s.picAct->setEnabled(bulk);
    // The filter applies to both targets and both actions, so it is never switched off.
    s.txtEmaOsr->setEnabled(true);
}

void AddrCorrectionProgram::SP_PickMailNoWBXL210() {
    FRM_WBXL2101& s = *select_;
    std::string result;
    // The order is needed as the mode of the picker, so an entry other than 1 or 2 stops here
    // before the list opens.
    foundation::SP_CheckAllowedValue(s.txtJyunb, "12", "NULLNG", result);
    if (result == "NG")
        return;
    extraction::BrsM6Param param;
    param.start = text(s.txtEmlBan);
    param.mode = foundation::SP_ToIntSafe(text(s.txtJyunb));
    extraction::SP_BrsM6Show(param);
    // After a cancel the number and the subject shown before stay as they are.
    if (param.state == "CAN")
        return;
    s.txtEmlBan->SetText(q(param.picked));
    std::string status, subject;
    mail::SP_GetMailSubject(param.picked, status, subject);
    s.lblFrmmemo->setText(q(foundation::SP_TrimBlanks(subject)));
    foundation::SP_FocusFirstTagged(select_);
}

// Checks from the top of the screen down and stops at the first problem, so one message appears at
// a time. Only fields that the chosen options enable are checked.
std::string AddrCorrectionProgram::SP_CheckSelection() {
    FRM_WBXL2101& s = *select_;
    std::string result;
    foundation::SP_CheckAllowedValue(s.txtEmaOsr, "1234", "NULLNG", result);
    if (result == "NG")
        return "NG";
    if (s.optHizuke1->isChecked()) {
        if (foundation::SP_TrimBlanks(text(s.txtEmlBan)).empty()) {
            ui::showMessage("指定してください", ui::Buttons::Ok, ui::Icon::Critical);
            s.txtEmlBan->setFocus();
            return "NG";
        }
        bool found = false;
        try {
            // Looks the number up exactly as typed. A mail that is not in the mail master ends
            // here, before any work table is rebuilt.
            found = work_.scalar("SELECT 1 FROM \"M6_メールマスタ\" WHERE M6EmlBan = ?1", {text(s.txtEmlBan)})
                        .has_value();
        } catch (const db::DbError& e) {
            ui::showMessage(e.what(), ui::Buttons::Ok, ui::Icon::Critical);
            return "NG";
        }
        if (!found) {
            ui::showMessage("該当№のデータはありません。", ui::Buttons::Ok);
            s.txtEmlBan->setFocus();
            return "NG";
        }
    }
    if (s.optAction2->isChecked()) {
        // The bulk state is read only by the bulk action, so it may be empty or wrong when
        // customers are corrected one by one.
        foundation::SP_CheckAllowedValue(s.txtEmaOsrX, "123", "NULLNG", result);
        if (result == "NG")
            return "NG";
    }
    return "OK";
}

void AddrCorrectionProgram::SP_RunCorrection() {
    if (SP_CheckSelection() != "OK")
        return;
    FRM_WBXL2101& s = *select_;
    // From here on the selection screen is hidden, so each early return below has to show it again
    // or the user is left without a window.
    s.hide();
    foundation::processPendingEvents(1);
    auto& keika = foundation::KEIKADS2::instance();
    keika.setKensu(QString());
    keika.proBAR()->setValue(0);
    keika.proBAR()->show();
    keika.lblKey()->setText(QStringLiteral("対象データ読み込み中"));
    keika.show();
    foundation::processPendingEvents(1);
    try {
        // tables_ keeps the table name and count for the branch chosen below; both branches work
        // on this table.
        tables_ = buildCorrectionTables(work_, text(s.txtEmaOsr), s.optHizuke2->isChecked() ? "2" : "1",
                                        text(s.txtEmlBan));
    } catch (const db::DbError& e) {
        keika.hide();
        ui::showMessage(std::string("対象データを作れませんでした。\n") + e.what(), ui::Buttons::Ok,
                        ui::Icon::Critical);
        s.show();
        return;
    }
    // buildCorrectionTables leaves the name empty whenever the count is 0, also when the filter
    // finds customers but none of them has the mail number.
    if (tables_.total == 0 || tables_.table.empty()) {
        keika.hide();
        ui::showMessage("対象データはありませんでした", ui::Buttons::Ok);
        s.show();
        return;
    }
    if (s.optAction1->isChecked())
        SP_ShowCorrectionLists();
    else
        SP_BulkSetMailNotice();
}

void AddrCorrectionProgram::SP_BulkSetMailNotice() {
    auto& keika = foundation::KEIKADS2::instance();
    // The progress window is taken away for the question and set up anew after a Yes. After a No
    // the work tables remain until the next run drops them.
    keika.hide();
    FRM_WBXL2101& s = *select_;
    if (ask("一括自動設定を行います。よろしいですか？", ui::Icon::Question) != ui::Answer::Yes) {
        s.show();
        return;
    }
    keika.setKensu(QString());
    keika.proBAR()->setValue(0);
    keika.proBAR()->show();
    keika.lblKey()->setText(QStringLiteral("処理中"));
    keika.show();
    foundation::processPendingEvents(1);
    // The callback runs after each committed batch: with 12,000 customers it gets 5000, 10000 and
    // 12000 as done.
    const BulkOutcome out = bulkSetMailNotice(work_, tables_.table, text(s.txtEmaOsrX),
                                              [](std::int64_t done, std::int64_t total) {
                                                  exchange::SP_KeikaProgressTick(static_cast<std::int32_t>(done),
                                                                                 static_cast<std::int32_t>(total));
                                              });
    keika.hide();
    s.show();
    foundation::processPendingEvents(1);
    // The added line tells the user that earlier batches are already in the master. When all goes
    // well and nobody is missing, no message appears and the selection screen simply returns.
    if (!out.ok)
        ui::showMessage(out.error + "\nそれまでの分は設定済みです。", ui::Buttons::Ok, ui::Icon::Critical);
    else if (out.missing > 0)
        ui::showMessage(std::to_string(out.missing) +
                            "件のお客様はほかの端末で削除されていたため、設定しませんでした。",
                        ui::Buttons::Ok, ui::Icon::Information);
    foundation::SP_FocusFirstTagged(select_);
}

void AddrCorrectionProgram::SP_ShowCorrectionLists() {
    // Has to come before the lists are cleared: clear() deletes the items, and shownItem_ may
    // still point at one from the last run.
    SP_CorrSnapshot("CLS");
    SP_ClearCorrectionFields();
    FRM_WBXL2102& c = *correct_;
    c.List1->clear();
    c.List2->clear();
    std::vector<CorrectionRow> rows;
    try {
        rows = correctionRows(work_, tables_.table);
    } catch (const db::DbError& e) {
        // Back to the selection screen, since the correction screen has not been shown yet.
        foundation::KEIKADS2::instance().hide();
        ui::showMessage(e.what(), ui::Buttons::Ok, ui::Icon::Critical);
        select_->show();
        return;
    }
    std::int64_t counter = 0;
    for (const auto& row : rows) {
        ++counter;
        auto* item = new QListWidgetItem(q(customerListRow(counter, row)));
        // The member number travels with the item, so a pick need not take it out of the row text,
        // and it is carried over when the row moves to the other list.
        item->setData(Qt::UserRole, q(row.member));
        c.List1->addItem(item);
        // The total counts all work rows, but rows without a member number are not listed, so the
        // count can end below it.
        exchange::SP_KeikaProgressTick(static_cast<std::int32_t>(counter), static_cast<std::int32_t>(tables_.total));
    }
    foundation::KEIKADS2::instance().hide();
    select_->hide();
    c.show();
    c.activateWindow();
    foundation::processPendingEvents(1);
    foundation::SP_FocusFirstTagged(correct_);
    // The keyboard way: the first customer current and selected in the list,
    // which has the focus (arrows move, Enter picks).
    if (c.List1->count() > 0) {
        // Setting the current row does not send itemClicked, so the customer appears only after
        // Enter or a click.
        c.List1->setCurrentRow(0);
        // Takes the focus back from the entry field that got it just above.
        c.List1->setFocus(Qt::OtherFocusReason);
    }
}

void AddrCorrectionProgram::SP_ShowChosenCustomer(bool fromCorrected) {
    FRM_WBXL2102& c = *correct_;
    c.lblSTS->hide();
    QListWidgetItem* item = fromCorrected ? c.List2->currentItem() : c.List1->currentItem();
    if (!item)
        return;
    // Asked before anything is replaced. After a No the old customer and the typed values stay,
    // although the current row of the list has already moved.
    if (SP_CorrSnapshot("CHK") == "UPD" &&
        ask(std::string(kMsgChanged) + "修正せずに指定データを表示してもよろしいですか？", ui::Icon::Question) !=
            ui::Answer::Yes)
        return;
    const std::string member = item->data(Qt::UserRole).toString().toStdString();
    std::optional<CustomerMail> customer;
    try {
        // Read from the master and not from the work table, so changes made since the lists were
        // built are shown.
        customer = readCustomerMail(work_, member);
    } catch (const db::DbError& e) {
        ui::showMessage(e.what(), ui::Buttons::Ok, ui::Icon::Critical);
        return;
    }
    if (!customer) {
        // The customer shown before is dropped too, so nothing can be written until another row is
        // picked.
        SP_CorrSnapshot("CLS");
        SP_ClearCorrectionFields();
        ui::showMessage("このお客様(会員番号 " + member + ")はほかの端末で削除されています。", ui::Buttons::Ok,
                        ui::Icon::Exclamation);
        return;
    }
    // These three belong together: the row to move, the list it is in, and the values that
    // writeCorrection compares with the master.
    shownItem_ = item;
    shownFromCorrected_ = fromCorrected;
    shownCustomer_ = customer;
    c.lblSyu->setText(fromCorrected ? QStringLiteral("2:修正済み情報") : QStringLiteral("1:お客様情報"));
    c.lblKey->setText(q(customer->shop + "-" + customer->terminal + "-" + customer->member));
    c.lblKhNamZ->setText(q(customer->name));
    // The address as listed: the row from its 33rd character on (before " ---> " in a corrected row).
    QString row = item->text();
    if (const qsizetype arrow = row.indexOf(QStringLiteral(" ---> ")); fromCorrected && arrow >= 0)
        row.truncate(arrow);
    // In front of the address stand 5 for the count, 1 colon, shop, 1, terminal, 1, member of 7, 1
    // blank, 10 for the name and 1 blank: 27 plus shop and terminal. That makes 32 when these two
    // have 5 characters together. A change to customerListRow has to be followed here.
    c.lblErrMad->setText(q(foundation::SP_TrimBlanks(row.mid(32).toStdString())));
    c.txtEmaOsr->SetText(q(foundation::SP_TrimBlanks(customer->flag)));
    c.txtEmaAdr->SetText(q(foundation::SP_TrimBlanks(customer->address)));
    c.txtEmaSbt->SetText(q(foundation::SP_TrimBlanks(customer->kind)));
    // Snapshot for SP_CorrSnapshot. The key comes from the label itself, and the address is
    // trimmed the same way as in the later comparison.
    snapKey_ = c.lblKey->text().toStdString();
    snapFlag_ = customer->flag;
    snapAddress_ = foundation::plainTrim(customer->address);
    snapKind_ = foundation::plainTrim(customer->kind);
}

// "CLS" forgets the shown customer; any other command compares. The answer is "" when no customer
// is shown, "UPD" when an entry differs from the snapshot and "NOU" when none does.
std::string AddrCorrectionProgram::SP_CorrSnapshot(const std::string& command) {
    if (command == "CLS") {
        snapKey_.clear();
        snapFlag_.clear();
        snapAddress_.clear();
        snapKind_.clear();
        // The item may be deleted right after this call, so the pointer must not outlive it.
        shownItem_ = nullptr;
        return "";
    }
    // An empty key means that no customer is shown. Text typed into the empty fields then neither
    // raises a question nor can be written.
    if (snapKey_.empty())
        return "";
    FRM_WBXL2102& c = *correct_;
    // The address is compared trimmed, so blanks added around it are no change.
    if (c.lblKey->text().toStdString() != snapKey_ || text(c.txtEmaOsr) != snapFlag_ ||
        foundation::plainTrim(text(c.txtEmaAdr)) != snapAddress_ || text(c.txtEmaSbt) != snapKind_)
        return "UPD";
    return "NOU";
}

// A Yes to one of the offers returns "NG" even when the value was filled in automatically: the
// user sees the new value and presses F12 again, which runs all checks anew. A No goes on to the
// next check.
std::string AddrCorrectionProgram::SP_CheckCorrection() {
    FRM_WBXL2102& c = *correct_;
    std::string result;
    foundation::SP_CheckAllowedValue(c.txtEmaOsr, "123", "NULLNG", result);
    if (result == "NG")
        return "NG";
    const std::string address = foundation::plainTrim(text(c.txtEmaAdr));
    // Only flag "1" needs an address; with "2" or "3" it may be removed.
    if (text(c.txtEmaOsr) == "1" && address.empty()) {
        c.txtEmaAdr->setFocus();
        ui::showMessage("メールお知らせをする場合\rメールアドレスは省略できません", ui::Buttons::Ok,
                        ui::Icon::Critical);
        return "NG";
    }
    // Unlike the flag, the kind may stay blank, which stands for unknown on the screen.
    foundation::SP_CheckAllowedValue(c.txtEmaSbt, "12", "NULLOK", result);
    if (result == "NG")
        return "NG";
    // The remaining checks all look at the address, so without one they have nothing to test.
    if (address.empty())
        return "OK";
    std::string r;
    customers::SP_ChkEmailSyntax(text(c.txtEmaAdr), r);
    if (r == "NG" && ask("メールアドレスが間違っているかもしれません。修正しますか？", ui::Icon::Information) ==
                         ui::Answer::Yes) {
        c.txtEmaAdr->setFocus();
        return "NG";
    }
    std::string suggestion;
    customers::SP_ChkEmailDomainCase(text(c.txtEmaAdr), r, suggestion);
    if (r == "NG" && ask("メールアドレスの @ から後に大文字があります。\r@ から後は小文字が多いので確認します。\r"
                         "小文字に変換しますか？\r",
                         ui::Icon::Information) == ui::Answer::Yes) {
        // Puts the lower-case form into the field but writes nothing yet.
        c.txtEmaAdr->SetText(q(suggestion));
        c.txtEmaAdr->setFocus();
        return "NG";
    }
    std::string guess;
    customers::SP_GuessEmailKind(address, guess);
    const std::string line = guess == "1" ? "1:PC   と思われます。" : guess == "2" ? "2:携帯 と思われます。" : "";
    const std::string kind = foundation::plainTrim(text(c.txtEmaSbt));
    if (kind.empty()) {
        // Offered only when there is a guess. After a No the kind stays blank and the checks go
        // on.
        if (!guess.empty() &&
            ask("メール種別が入力されていませんが \r" + line + "\r自動設定しますか？", ui::Icon::Information) ==
                ui::Answer::Yes) {
            c.txtEmaSbt->SetText(q(guess));
            c.txtEmaSbt->setFocus();
            return "NG";
        }
    } else if (kind != guess) {
        if (ask("メール種別が " + kind + " と入力していますが\r" + line + "\r自動修正しますか？",
                ui::Icon::Information) == ui::Answer::Yes) {
            c.txtEmaSbt->SetText(q(guess));
            c.txtEmaSbt->setFocus();
            return "NG";
        }
    }
    // The last two checks leave no question to answer here: an "NG" sends the user back to the
    // address.
    customers::SP_AddrErrWarnDomain(address, r);
    if (r == "NG") {
        c.txtEmaAdr->setFocus();
        return "NG";
    }
    customers::SP_AddrErrWarnAddr(address, r);
    if (r == "NG") {
        c.txtEmaAdr->setFocus();
        return "NG";
    }
    return "OK";
}

void AddrCorrectionProgram::SP_WriteCorrection() {
    if (SP_CheckCorrection() != "OK")
        return;
    // This also stops a write when no customer is shown, as the answer is then "". The code below
    // can therefore rely on a filled key and shownCustomer_.
    if (SP_CorrSnapshot("CHK") != "UPD") {
        ui::showMessage("どれも修正入力をおこなっていません", ui::Buttons::Ok);
        return;
    }
    FRM_WBXL2102& c = *correct_;
    const std::string key = c.lblKey->text().toStdString();
    // The label reads shop-terminal-member, and the member number is its last 7 characters:
    // "001-02-0001234" gives "0001234".
    const std::string member = key.size() >= 7 ? key.substr(key.size() - 7) : key;
    // The snapshot serves as the old values, so the corrected row names just what the user
    // changed.
    const CorrValues before{snapFlag_, snapAddress_, snapKind_};
    const CorrValues after{text(c.txtEmaOsr), foundation::plainTrim(text(c.txtEmaAdr)), text(c.txtEmaSbt)};
    bool missing = false;
    bool changed = false;
    try {
        // Passing the customer as shown makes the write depend on the master row being the same as
        // at the time of the pick.
        writeCorrection(work_, member, after, missing, shownCustomer_ ? &*shownCustomer_ : nullptr, &changed);
    } catch (const db::DbError& e) {
        ui::showMessage(std::string("修正を書き込めませんでした。\n") + e.what(), ui::Buttons::Ok,
                        ui::Icon::Critical);
        return;
    }
    // shownCustomer_ stays as it was, so another F12 is refused as well until the row is picked
    // again. That pick first asks whether the typed text may be dropped.
    if (changed) {
        // Nothing written; what was typed stays on the screen.
        ui::showMessage("このお客様(会員番号 " + member +
                            ")は、表示した後にほかの端末で変更されているため、修正できませんでした。\n"
                            "入力した内容は画面に残っています。表示し直してから修正してください。",
                        ui::Buttons::Ok, ui::Icon::Exclamation);
        return;
    }
    if (missing) {
        // Nothing written; the row stays where it is.
        SP_CorrSnapshot("CLS");
        SP_ClearCorrectionFields();
        ui::showMessage("このお客様(会員番号 " + member + ")はほかの端末で削除されているため、修正できませんでした。",
                        ui::Buttons::Ok, ui::Icon::Exclamation);
        return;
    }
    if (shownItem_) {
        // Text and member number are read out before the item is deleted below.
        const std::string row = shownItem_->text().toStdString();
        const QVariant memberData = shownItem_->data(Qt::UserRole);
        // A row from List1 gets only the changed values, while one already in List2 has its old
        // tail replaced in full.
        const std::string next =
            shownFromCorrected_ ? laterCorrectionRow(row, after) : firstCorrectionRow(row, before, after);
        QListWidget* from = shownFromCorrected_ ? c.List2 : c.List1;
        // takeItem hands the item over to the caller, so it has to be deleted here.
        delete from->takeItem(from->row(shownItem_));
        auto* item = new QListWidgetItem(q(next));
        item->setData(Qt::UserRole, memberData);
        // Added at the end, also when the row came from List2, so the latest correction is always
        // the last row.
        c.List2->addItem(item);
    }
    // shownItem_ was deleted above, so it is reset at once. Dropping the snapshot before the
    // fields are emptied also keeps the empty fields from counting as a change.
    SP_CorrSnapshot("CLS");
    c.lblSTS->show();
    SP_ClearCorrectionFields();
    if (c.List1->count() > 0) { // on to the next customer by the keyboard
        // currentRow is -1 when no row is current; the list then starts again at row 0. The next
        // customer is not shown until it is picked.
        c.List1->setCurrentRow(std::max(0, c.List1->currentRow()));
        c.List1->setFocus(Qt::OtherFocusReason);
    }
}

// Empties the screen only. The snapshot is separate, so callers drop it with "CLS" first;
// otherwise the blank fields would differ from it and count as "UPD".
void AddrCorrectionProgram::SP_ClearCorrectionFields() {
    FRM_WBXL2102& c = *correct_;
    for (QLabel* l : {c.lblSyu, c.lblKey, c.lblKhNamZ, c.lblErrMad})
        l->clear();
    for (ui::ImText* f : {c.txtEmaOsr, c.txtEmaAdr, c.txtEmaSbt})
        f->SetText(QString());
}

void AddrCorrectionProgram::SP_LeaveCorrectionScreen() {
    if (SP_CorrSnapshot("CHK") == "UPD" &&
        ask(std::string(kMsgChanged) + "修正せずに前画面に戻ってもよろしいですか？", ui::Icon::Question) !=
            ui::Answer::Yes)
        return;
    // The selection screen comes up before this one goes, so a window is on the screen throughout.
    // Lists and snapshot stay until SP_ShowCorrectionLists resets them in the next run.
    select_->show();
    select_->activateWindow();
    correct_->hide();
}

int WBXL210_Main(const std::function<void(AddrCorrectionProgram&)>& afterShow) {
    // Has to come first, because the program takes the work database in its constructor.
    foundation::startWithDatabases();
    AddrCorrectionProgram program(foundation::WorkDb());
    // The callbacks hold references to program, which lives in this function until runUntilLeft
    // has returned.
    return settings::runUntilLeft<AddrCorrectionProgram>(
        program, kCorrectionCode, [&program] { program.SP_SaveWBXL210Prm(); },
        [&program] {
            // Hides both forms, since the program can be left with either of them on the screen.
            program.correctForm().hide();
            program.selectForm().hide();
            foundation::processPendingEvents(2);
        },
        afterShow);
}

} // namespace tmv::websend
