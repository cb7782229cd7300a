/*
 * Runs a dialog that prints a report over a range of numbers, for either DM or mail entries; the
 * configuration picks the form, the lookups and the print program. The program object fills the
 * form from its .PRM file, shows it, and answers the buttons. F7 and F12 pass the same range check
 * before the request is handed over and the print program is started. That route and Esc are both
 * given the same callback, which saves the screen and closes the databases. The memo beside each
 * number is wiped whenever that number's text changes, so code that sets both must write the
 * number first.
 */
#include "reports/dialogs/RangeReport.h"

#include "customers/FormPieces.h"
#include "extraction/DmMaster.h"
#include "extraction/PickList.h"
#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/Focus.h"
#include "foundation/SettingsFile.h"
#include "foundation/TextUtil.h"
#include "mail/prepare/MailMaster.h"
#include "platform/process/Programs.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace tmv::reports {
namespace {

using foundation::Sys;
using ui::placeButton;
using ui::placeGroup;
using ui::screenFont;
using ui::setForeColor;
using ui::tw;

const QString kRangeMincho = QStringLiteral("ＭＳ Ｐ明朝");
const QString kGothic = QStringLiteral("ＭＳ Ｐゴシック");

// The length is passed explicitly because a string_view need not end in a zero byte.
QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
                  int height = 400) {
    return ui::placeLabel(parent, name, text, left, top, width, height);
}

// The field accepts digits only, up to maxBytes of them. Enter and Down move forward and Up moves
// back, so the range can be filled in without the mouse.
ui::ImText* makeNumberField(QWidget* parent, const QString& name, int maxBytes, int left, int top,
                            int width) {
    auto* field = new ui::ImText(parent);
    field->setObjectName(name);
    field->SetTag("IN");
    field->SetMaxLength(maxBytes);
    field->setCharType(ui::CharType::Digits);
    field->setMoveKeys(ui::MoveOnEnter | ui::MoveOnDown | ui::MoveBackOnUp);
    field->setGeometry(tw(left), tw(top), tw(width), tw(420));
    return field;
}

void showRangeStop(std::string_view text) {
    ui::showMessage(text, ui::Buttons::Ok, ui::Icon::Critical);
}

} // namespace

// ---------------------------------------------------------------- the screen

RangeReportForm::RangeReportForm(const RangeReportConfig& config, QWidget* parent)
    : MainForm(parent), config_(config) {
    // The temporary string supplies the zero-terminated name and lives only until this call ends,
    // so the pointer must not be kept.
    ui::setUpFixedForm(*this, std::string(config.formName).c_str(), q(config.caption), 11880, 8595,
                       screenFont(kRangeMincho, 12));
    customers::placeTitleBand(this, "lblTitle", q(config.title), 6000);
    makeNotices(8900, 20, 10350, 140);

    // Both radio buttons share this group box as parent, which makes them exclusive: checking one
    // unchecks the other. setKind() relies on this and never unchecks anything.
    auto* kinds = placeGroup(this, "fraPrnSybt", QStringLiteral("該当帳票"), 300, 760, 11280, 1000);
    optContents = new QRadioButton(q(config.contentsCaption), kinds);
    optContents->setObjectName("optPrnSybt(10)");
    optContents->setGeometry(tw(600), tw(400), tw(3400), tw(420));
    optHistory = new QRadioButton(q(config.historyCaption), kinds);
    optHistory->setObjectName("optPrnSybt(7)");
    optHistory->setGeometry(tw(4600), tw(400), tw(3400), tw(420));
    // One kind is chosen from the start, so kind() has a definite answer even if loading the saved
    // values fails.
    optContents->setChecked(true);

    auto* range = placeGroup(this, "fraRange", q(config.rangeFrame), 300, 1900, 11280, 2000);
    makeLabel(range, "Label1", q(config.numberLabel), 200, 430, 1700);
    // Five digits match the limits that first() and last() write, 00001 and 99999.
    txtFrom = makeNumberField(range, q(config.fromField), 5, 1950, 400, 1000);
    makeLabel(range, "Label2", QStringLiteral("から"), 3050, 430, 650);
    lblFrmmemo = makeLabel(range, "lblFrmmemo", QString(), 3750, 430, 4300);
    Command3 = placeButton(range, "Command3", QStringLiteral("最初から"), 8200, 380, 1400, 460);
    Command4 = placeButton(range, "Command4", QStringLiteral("最新を"), 9700, 380, 1400, 460);
    makeLabel(range, "Label3", q(config.numberLabel), 200, 1230, 1700);
    txtTo = makeNumberField(range, q(config.toField), 5, 1950, 1200, 1000);
    makeLabel(range, "Label4", QStringLiteral("まで"), 3050, 1230, 650);
    lblFrmmemoA = makeLabel(range, "lblFrmmemoA", QString(), 3750, 1230, 4300);
    Command2 = placeButton(range, "Command2", QStringLiteral("最後まで"), 8200, 1180, 1400, 460);
    Command1 = placeButton(range, "Command1", QStringLiteral("からと同じ"), 9700, 1180, 1400, 460);
    for (QLabel* memo : {lblFrmmemo, lblFrmmemoA})
        setForeColor(memo, customers::kLabelGreen);

    auto* list = placeGroup(this, "fraJyunb", QStringLiteral("索引リストからの選択"), 300, 4050, 11280, 1400);
    txtJyunb = new ui::ImText(list);
    txtJyunb->setObjectName("txtJyunb");
    txtJyunb->SetTag("IN");
    txtJyunb->SetMaxLength(1);
    txtJyunb->setCharType(ui::CharType::HalfWidthOnly);
    txtJyunb->setMoveKeys(ui::MoveOnEnter | ui::MoveOnDown | ui::MoveBackOnUp);
    txtJyunb->setGeometry(tw(300), tw(650), tw(500), tw(420));
    QWidget* choices = customers::placeChoicePanel(list, 600, 4400);
    lbl1Jyunb = customers::placeChoiceLabel(choices, "lbl1Jyunb", QStringLiteral("1:先頭から"), 0, 1600);
    lbl2Jyunb = customers::placeChoiceLabel(choices, "lbl2Jyunb", QStringLiteral("2:指定番号以降"), 1800, 2400);
    makeLabel(list, "Label5", QStringLiteral("から"), 5800, 300, 2200, 330)->setAlignment(Qt::AlignCenter);
    makeLabel(list, "Label6", QStringLiteral("まで"), 8500, 300, 2200, 330)->setAlignment(Qt::AlignCenter);
    cmdF2 = placeButton(list, "cmdF2", QStringLiteral("F2:一覧表示"), 5800, 650, 2200, 600);
    cmdF3 = placeButton(list, "cmdF3", QStringLiteral("F3:一覧表示"), 8500, 650, 2200, 600);
    picHELP1 = customers::placeClickHint(this, 1300, 4080);

    customers::placeButtonBand(this, "picRUN", 5700,
                               {{&cmdF7, "cmdF7", QStringLiteral("F7:印刷プレビュー"), 5500, 2900},
                                {&cmdF12, "cmdF12", QStringLiteral("F12:印 刷"), 8700, 2800}});
    cmdEsc = customers::placeMenuExitBand(this, 6800, 300);
    ui::placeStatusLine(this, 8150);

    customers::setTabChain({txtFrom, txtTo, txtJyunb, cmdF2, cmdF3, cmdF7, cmdF12, cmdEsc});
    // Click-only focus keeps these six out of the Tab order, so the keyboard runs from the numbers
    // straight to the list choice and the command buttons.
    for (QWidget* w :
         std::initializer_list<QWidget*>{optContents, optHistory, Command1, Command2, Command3, Command4})
        w->setFocusPolicy(Qt::ClickFocus);

    // A memo describes one exact number, so any edit drops it. The signal also fires when code
    // changes the text, which is why the methods below set the text before the memo. Setting an
    // identical text emits nothing and leaves the memo standing.
    connect(txtFrom, &QLineEdit::textChanged, this, [this] { lblFrmmemo->clear(); });
    connect(txtTo, &QLineEdit::textChanged, this, [this] { lblFrmmemoA->clear(); });
    for (ui::ImText* field : {txtFrom, txtTo}) {
        connect(field, &ui::ImText::keyStroke, this,
                [field](int key) { foundation::SP_AutoTabWhenFull(field, key); });
        // The filter lets the form see the field lose focus; eventFilter() then formats the
        // number.
        field->installEventFilter(this);
    }
    customers::connectIndexChoice(txtJyunb, picHELP1, {{lbl1Jyunb, "1"}, {lbl2Jyunb, "2"}});
    keys_ = new ui::FunctionKeys(this, {2, 3, 7, 12});
}

int RangeReportForm::kind() const {
    return optHistory->isChecked() ? kKindHistory : kKindContents;
}

// Any other value leaves the choice as it is, so an empty or unknown kind in the saved file keeps
// the contents report set by the constructor.
void RangeReportForm::setKind(int kind) {
    if (kind == kKindHistory)
        optHistory->setChecked(true);
    else if (kind == kKindContents)
        optContents->setChecked(true);
}

// Rewriting the text would fire textChanged and wipe the memo although the number is still the
// same one, so the change goes through a helper that is also given the matching label.
void RangeReportForm::formatNumber(ui::ImText* field) {
    customers::reformatKeepingMemo(field, field == txtFrom ? lblFrmmemo : lblFrmmemoA,
                                   QString::fromStdString(formatNumberField(field->Text().toStdString())));
}

// The cast is valid because only the two number fields pass the test. The event is passed on
// afterwards, so the field still does its own focus handling.
bool RangeReportForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && (watched == txtFrom || watched == txtTo))
        formatNumber(static_cast<ui::ImText*>(watched));
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- the program

RangeReport::RangeReport(const RangeReportConfig& config, db::Database& master, QObject* parent)
    : QObject(parent), config_(config), master_(master) {
    if (config.dm)
        form_ = new FRM_TMVP0301;
    else
        form_ = new FRM_TMVP0401;
    customers::placeOnLoad(*form_);
    foundation::SP_SetWindowCaption(*form_);
    form_->applyNotices(Sys().settings.outputDevice, Sys().settings.debugFlag);

    // Exceptions must not escape from a slot into the Qt event loop, so each command is wrapped
    // here: a database or file error ends that command with a message and the dialog stays usable.
    // The command is copied into the connection and outlives this local helper.
    auto on = [this](QPushButton* button, std::function<void()> command) {
        connect(button, &QPushButton::clicked, this, [command] {
            try {
                command();
            } catch (const std::exception& e) {
                showRangeStop(std::string("データベースまたはファイルの処理でエラーが発生しました。\n") +
                              e.what());
            }
        });
    };
    on(form_->cmdF2, [this] { pickFrom(); });
    on(form_->cmdF3, [this] { pickTo(); });
    on(form_->cmdF7, [this] { preview(); });
    on(form_->cmdF12, [this] { print(); });
    on(form_->cmdEsc, [this] { quit(); });
    on(form_->Command1, [this] { sameAsFrom(); });
    on(form_->Command2, [this] { last(); });
    on(form_->Command3, [this] { first(); });
    on(form_->Command4, [this] { newest(); });
}

// The form was created without a parent, so no other widget deletes it.
RangeReport::~RangeReport() {
    delete form_.data();
}

std::filesystem::path RangeReport::prmFile() const {
    return std::filesystem::path(Sys().paths.LocalDir) / (std::string(config_.code) + ".PRM");
}

// For mail, the subject serves as the memo and the returned status is dropped; if the lookup
// leaves the subject untouched, the result is empty.
std::string RangeReport::memoOf(const std::string& number) const {
    if (config_.dm)
        return extraction::getDmMemo(master_, number).memo;
    std::string status, subject;
    mail::SP_GetMailSubject(master_, number, status, subject);
    return subject;
}

// A failed load is reported but does not stop the dialog, which then opens with whatever was
// filled in up to that point. F12 stays disabled until the form is shown, and pending events are
// handled before the focus is set.
void RangeReport::start() {
    form_->cmdF12->setEnabled(false);
    try {
        loadPrm();
    } catch (const std::exception& e) {
        showRangeStop(std::string("データベースまたはファイルの処理でエラーが発生しました。\n") + e.what());
    }
    form_->show();
    form_->cmdF12->setEnabled(true);
    foundation::processPendingEvents(1);
    foundation::SP_FocusFirstTagged(form_);
}

void RangeReport::loadPrm() {
    const RangeReportPrmRec values = readRangeReportPrm(prmFile());
    form_->setKind(foundation::SP_ToIntSafe(values.kind));
    form_->txtFrom->SetText(QString::fromStdString(values.from));
    form_->txtJyunb->SetText(QString::fromStdString(values.listMode));
    form_->txtTo->SetText(QString::fromStdString(values.to));
    // Both memos come after the texts, since setting a text clears its memo. The lookup uses what
    // the field now holds rather than the raw value from the file.
    form_->lblFrmmemo->setText(QString::fromStdString(memoOf(form_->txtFrom->Text().toStdString())));
    form_->lblFrmmemoA->setText(QString::fromStdString(memoOf(form_->txtTo->Text().toStdString())));
    // A file without a list choice falls back to 1, listing from the top.
    if (form_->txtJyunb->Text().isEmpty())
        form_->txtJyunb->SetText(QStringLiteral("1"));
}

// Saves the fields as they stand, without checking the range, so leaving with Esc keeps even an
// incomplete entry. A failed write is only reported, and the settings mark is still set
// afterwards.
void RangeReport::savePrm() {
    char kind[8];
    // Pads the kind to two digits: 7 is stored as "07" and 10 as "10". loadPrm() turns the text
    // back into a number.
    std::snprintf(kind, sizeof kind, "%02d", form_->kind());
    const std::string error = writeRangeReportPrm(prmFile(), {kind, form_->txtFrom->Text().toStdString(),
                                                              form_->txtJyunb->Text().toStdString(),
                                                              form_->txtTo->Text().toStdString()});
    if (!error.empty())
        showRangeStop(error);
    // The mark goes into the shared settings record under its lock.
    const std::string folder = foundation::SP_LocateSettingsDir();
    // The process is ended from inside this method, before exitSaveClose() reaches its own close,
    // so the databases are closed here first. The same holds for the failed mark below.
    if (folder.empty()) {
        foundation::SP_CloseDataBases();
        process::endProcess(1);
    }
    // The name is appended without a separator, so the folder text has to end with one.
    const std::string file = folder + std::string(foundation::kSettingsFileName);
    if (!setSettingsMark(file, "KN")) {
        ui::showMessage("実行に必要な " + file + " が見つかりません\n処理続行不可能");
        foundation::SP_CloseDataBases();
        process::endProcess(1);
    }
}

// Returns "OK" or "NG". On a fault the focus is moved before the message opens, so the clerk is on
// the field to correct once it is closed. A reversed range puts the focus on the upper number, as
// does a missing upper number.
std::string RangeReport::checkRange() {
    const RangeFault fault =
        checkNumberRange(form_->txtFrom->Text().toStdString(), form_->txtTo->Text().toStdString());
    if (fault == RangeFault::None)
        return "OK";
    ui::ImText* field = fault == RangeFault::FromMissing ? form_->txtFrom : form_->txtTo;
    foundation::SP_SafeSetFocus(field);
    if (fault == RangeFault::Reversed)
        showRangeStop("範囲の指定が間違っています");
    else
        showRangeStop(std::string(config_.numberLabel) +
                      (fault == RangeFault::FromMissing ? "（から）" : "（まで）") + "を指定してください");
    return "NG";
}

void RangeReport::preview() {
    if (checkRange() == "NG")
        return;
    handOver("SCR");
}

// The range is checked before the question, so the clerk is never asked to confirm a print that
// would then be refused. Any answer other than OK leaves the dialog as it was.
void RangeReport::print() {
    if (checkRange() == "NG")
        return;
    if (ui::showMessage("印刷してもよろしいですか？", ui::Buttons::OkCancel, ui::Icon::Question) ==
        ui::Answer::Ok)
        handOver("LPT");
}

// Fills the shared hand-over record with the device, settings and range, and writes it before the
// print program is started. If the write does not return "OK", nothing is started and the screen
// stays open.
void RangeReport::handOver(std::string_view device) {
    const std::string program = rangeReportProgram(config_, form_->kind());
    auto& record = foundation::handOverRec();
    fillRangeHandOver(record, config_, device, Sys().settings, form_->txtFrom->Text().toStdString(),
                      form_->txtTo->Text().toStdString());
    if (foundation::SP_WriteHandOver(record) != "OK")
        return;
    // The two callbacks let the helper save and close, and hide the form, at the points it
    // chooses; neither is run here directly.
    customers::printFromScreen(form_, program, record,
                               {[this] { exitSaveClose(); }, [this] { form_->hide(); }});
}

// The list choice must pass its check first, because it decides how the list opens; "NG" stops
// before any list appears.
void RangeReport::pickFrom() {
    std::string result = "OK";
    extraction::checkPickListMode(form_->txtJyunb, result);
    if (result == "NG")
        return;
    extraction::PickListParam param;
    param.start = form_->txtFrom->Text().toStdString();
    param.mode = foundation::SP_ToIntSafe(form_->txtJyunb->Text().toStdString());
    pickInto(param, form_->txtFrom, form_->lblFrmmemo);
}

// The list for the upper number starts from the lower one and always ascends, so it ignores both
// the list choice and the present upper number.
void RangeReport::pickTo() {
    extraction::PickListParam param;
    param.start = form_->txtFrom->Text().toStdString();
    param.mode = extraction::kPickAscending;
    pickInto(param, form_->txtTo, form_->lblFrmmemoA);
}

// The list reports back through param. Unless an entry was chosen, the field and memo stay
// untouched. Otherwise the number goes in before the memo, and the focus returns to the first
// tagged field.
void RangeReport::pickInto(extraction::PickListParam& param, ui::ImText* field, QLabel* memo) {
    if (config_.dm)
        extraction::SP_OpenDmPickList(param, master_);
    else
        extraction::SP_BrsM6Show(param, master_);
    if (param.state != extraction::kPickChosen)
        return;
    field->SetText(QString::fromStdString(param.picked));
    memo->setText(QString::fromStdString(memoOf(param.picked)));
    foundation::SP_FocusFirstTagged(form_);
}

// The number is written without checking that such an entry exists; the memo shows whatever the
// lookup gives for it.
void RangeReport::first() {
    form_->txtFrom->SetText(QStringLiteral("00001"));
    form_->lblFrmmemo->setText(QString::fromStdString(memoOf("00001")));
}

// Sets both ends to the newest number, so the range covers that single entry. Number and memo come
// from one lookup, and both texts are written before both memos.
void RangeReport::newest() {
    const extraction::NumberMemo n =
        config_.dm ? extraction::getNewestDmNo(master_) : extraction::getNewestMailNo(master_);
    for (ui::ImText* field : {form_->txtFrom, form_->txtTo})
        field->SetText(QString::fromStdString(n.number));
    for (QLabel* memo : {form_->lblFrmmemo, form_->lblFrmmemoA})
        memo->setText(QString::fromStdString(n.memo));
}

// 99999 is the highest value five digits can hold, an open upper end rather than a real entry. No
// memo is looked up, and the text change clears the old one.
void RangeReport::last() {
    form_->txtTo->SetText(QStringLiteral("99999"));
}

void RangeReport::sameAsFrom() {
    form_->txtTo->SetText(form_->txtFrom->Text());
    form_->lblFrmmemoA->setText(QString::fromStdString(memoOf(form_->txtFrom->Text().toStdString())));
}

// Shared by printing and Esc, so both leave the same saved state. savePrm() may end the process
// itself, in which case it has already closed the databases.
void RangeReport::exitSaveClose() {
    savePrm();
    foundation::SP_CloseDataBases();
}

void RangeReport::quit() {
    foundation::SP_ExitToCaller(config_.code, {[this] { exitSaveClose(); }, [this] { form_->hide(); }});
}

namespace {

// The order matters: the constructor reads the settings and takes the master database, so start-up
// and opening the databases come first. afterShow, if given, runs once the form is visible but
// before the event loop starts.
int runRangeReport(const RangeReportConfig& config, const std::function<void(RangeReportForm&)>& afterShow) {
    foundation::processPendingEvents(2);
    foundation::SP_SysStartUp();
    foundation::SP_OpenDataBases();
    auto* program = new RangeReport(config, foundation::MasterDb());
    program->start();
    if (afterShow)
        afterShow(program->form());
    return QApplication::exec();
}

} // namespace

// This entry point and the next differ only in the configuration they pass, so a change to the
// shared run affects both dialogs.
int TMVP030_Main(const std::function<void(RangeReportForm&)>& afterShow) {
    return runRangeReport(dmReportConfig(), afterShow);
}

int TMVP040_Main(const std::function<void(RangeReportForm&)>& afterShow) {
    return runRangeReport(mailReportConfig(), afterShow);
}

} // namespace tmv::reports
