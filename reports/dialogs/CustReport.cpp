/*
 * Runs the dialog that chooses a customer report and starts its print program. Start-up fills the
 * dialog from the saved settings and conditions. A print command takes the conditions from the
 * form, extracts the customers into a key file, writes the hand-over record that names this file,
 * and then starts the program of the chosen report. Settings and conditions are saved and the
 * databases closed on the way out, both for a print and for Esc. When the extraction, the
 * hand-over or the program check fails, the dialog comes back instead.
 */
#include "reports/dialogs/CustReport.h"
#include "extraction/CondForm.h"

#include "customers/FormPieces.h"
#include "exchange/CondSources.h"
#include "extraction/CondFormControl.h"
#include "extraction/ExtractError.h"
#include "extraction/ExtractServices.h"
#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/Focus.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "foundation/Wait.h"
#include "platform/process/Programs.h"
#include "platform/records/FixedRecord.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <cstdio>

namespace tmv::reports {

using foundation::Sys;

namespace {

const std::string kKeyFileName = "TMVP010.KEY";
const std::string kCondFileName = "TMVP010.KQX";
const std::string kPrmFileName = "TMVP010.PRM";

std::string twoDigits(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

void showStop(std::string_view text) {
    ui::showMessage(text, ui::Buttons::Ok, ui::Icon::Critical);
}

} // namespace

// ---------------------------------------------------------------- screen-free

namespace {

// The text fields of record 1: where each stands and how long it is. Byte 5
// is the reserved byte, kept as it was read.
struct PrmField {
    std::string CustReportPrmRec::*value;
    std::size_t at;
    std::size_t length;
};
// One table serves reading and writing, so both use the same positions. Kind 1, sort key 3,
// ascending, second row on and third off stand in the record as "01031 10", with the reserved byte
// blank.
const PrmField kPrmFields[] = {{&CustReportPrmRec::kind, 0, 2},
                               {&CustReportPrmRec::sortKey, 2, 2},
                               {&CustReportPrmRec::order, 4, 1},
                               {&CustReportPrmRec::row2, 6, 1},
                               {&CustReportPrmRec::row3, 7, 1}};

} // namespace

CustReportPrmRec readCustReportPrm(const std::filesystem::path& file) {
    CustReportPrmRec out;
    // Empties the record type's initial values, so that a missing record reads as empty texts,
    // which loadPrm can tell from a stored choice.
    for (const PrmField& field : kPrmFields)
        (out.*field.value).clear();
    records::FixedRecord record(CustReportPrmRec::kRecordLength);
    if (!records::readRecord(file, 1, record))
        return out;
    for (const PrmField& field : kPrmFields)
        out.*field.value = record.text(field.at, field.length);
    // Taken raw, so that savePrm can put back the very byte that was read.
    out.reserved = record.raw(5, 1);
    return out;
}

// Answers "" on success and otherwise a message with the file and the reason, so that the caller
// can go on and join it with other errors.
std::string writeCustReportPrm(const std::filesystem::path& file, const CustReportPrmRec& values) {
    try {
        records::FixedRecord record(CustReportPrmRec::kRecordLength);
        // The present record is read first so that bytes outside the table survive; where there is
        // none, writing goes on with a new record.
        records::readRecord(file, 1, record);
        for (const PrmField& field : kPrmFields)
            record.setText(field.at, field.length, values.*field.value);
        record.setRaw(5,
                      values.reserved.substr(0, 1).empty() ? std::string(" ") : values.reserved.substr(0, 1));
        records::writeRecord(file, 1, record);
    } catch (const std::exception& e) {
        return std::string("画面の設定を保存できませんでした\n") + file.string() + "\n" + e.what();
    }
    return {};
}

// Kind 3 has no program; it and other unknown kinds give an empty name.
std::string custReportProgram(int kind) {
    switch (kind) {
    case 1:
        return "TMVP400P";
    case 2:
        return "TMVP410P";
    case 4:
        return "TMVP510P";
    case 5:
        return "TMVP520P";
    default:
        return {};
    }
}

// Fills the shared record in three steps whose order matters: the later slots of an earlier job
// are emptied, the common print slots are filled, and this dialog's own slots are written last so
// that nothing overwrites them.
void fillCustReportHandOver(foundation::HandOverRec& record, std::string_view device,
                            const foundation::SysSettings& settings, const CustReportRequest& request) {
    for (std::size_t i = 17; i < record.slot.size(); ++i)
        record.slot[i].clear();
    // The key file names the customers; slot 5 stays empty.
    foundation::fillPrintRangeHandOver(record, "TMVP010", device, settings, request.keyFile, "");
    // A key outside 1 to 14 becomes "01", the member number.
    record.slot[6] = twoDigits(request.sortKey >= 1 && request.sortKey <= 14 ? request.sortKey : 1);
    record.slot[7] = request.ascending ? "1" : "2";
    record.slot[15] = "0";
    record.slot[16] = request.row2 ? "1" : "0";
    record.slot[17] = request.row3 ? "1" : "0";
}

// ---------------------------------------------------------------- the screen

namespace {

using customers::placeBlueBand;
using ui::placeButton;
using ui::placeGroup;
using ui::screenFont;
using ui::tw;

const QString kMincho = QStringLiteral("ＭＳ Ｐ明朝");

QRadioButton* makeOption(QWidget* parent, const QString& name, const QString& caption, int left, int top,
                         int width) {
    auto* option = new QRadioButton(caption, parent);
    option->setObjectName(name);
    option->setGeometry(tw(left), tw(top), tw(width), tw(420));
    return option;
}

struct KeyOption {
    int key;
    const char* caption;
    bool shown;
};
// Keys 7 to 10 get a button that is not shown, so that a stored key of 8 can still be set and read
// back.
const KeyOption kKeyOptions[] = {
    {1, "会員番号", true},        {2, "氏名", true},
    {3, "カナ氏名", true},        {4, "郵便番号", true},
    {5, "住所１", true},          {6, "電話１", true},
    {7, "利用回数", false},       {8, "現在ポイント", false},
    {9, "最終来店日", false},     {10, "累計購買高", false},
    {11, "DM送付回数", true},     {12, "最終ＤＭ送付日", true},
    {13, "メール送信回数", true}, {14, "最終メール送信日", true},
};

} // namespace

FRM_TMVP0101::FRM_TMVP0101(QWidget* parent) : MainForm(parent) {
    ui::setUpFixedForm(*this, "FRM_TMVP0101", QStringLiteral("(TMVP0101) "), 11880, 8700,
                       screenFont(kMincho, 12));
    customers::placeTitleBand(this, "lblTitle", QStringLiteral("印刷指定(顧客内容）"), 6000);
    makeNotices(8900, 20, 10350, 140);

    auto* kindFrame = placeGroup(this, "fraPrnSybt", QStringLiteral("該当帳票"), 300, 700, 5800, 1850);
    auto* kindGroup = new QButtonGroup(this);
    const std::pair<int, const char*> kindCaptions[] = {
        {1, "お客様一覧"}, {2, "お客様内容"}, {4, "お客様ＤＭ履歴"}, {5, "お客様メール履歴"}};
    int position = 0;
    for (const auto& [kind, caption] : kindCaptions) {
        // The kind is the index, and no button is made for 0 or 3. Buttons fill columns of two:
        // kind 4 is position 2 and stands at left 300 + 1 * 2800 = 3100, top 380.
        kinds_[static_cast<std::size_t>(kind)] =
            makeOption(kindFrame, QStringLiteral("optPrnSybt(%1)").arg(kind), QString::fromUtf8(caption),
                       300 + (position / 2) * 2800, 380 + (position % 2) * 480, 2700);
        kindGroup->addButton(kinds_[static_cast<std::size_t>(kind)]);
        ++position;
    }
    chk3 = new QCheckBox(QStringLiteral("2段目印刷"), kindFrame);
    chk3->setObjectName("chk3");
    chk3->setGeometry(tw(600), tw(1330), tw(2300), tw(420));
    chk4 = new QCheckBox(QStringLiteral("3段目印刷"), kindFrame);
    chk4->setObjectName("chk4");
    chk4->setGeometry(tw(3100), tw(1330), tw(2300), tw(420));
    chk3->setChecked(true);
    chk4->setChecked(true);
    kinds_[1]->setChecked(true);

    auto* orderFrame = placeGroup(this, "fraPrnJyun2", QStringLiteral("印刷順序2"), 6300, 700, 5280, 900);
    optSjyun1 = makeOption(orderFrame, "optSjyun1", QStringLiteral("昇順"), 300, 380, 1800);
    optSjyun2 = makeOption(orderFrame, "optSjyun2", QStringLiteral("降順"), 2400, 380, 1800);
    optSjyun1->setChecked(true);

    auto* keyFrame = placeGroup(this, "fraPrnJyun1", QStringLiteral("印刷順序1"), 300, 2650, 11280, 1800);
    auto* keyGroup = new QButtonGroup(this);
    position = 0;
    for (const KeyOption& k : kKeyOptions) {
        auto* option =
            makeOption(keyFrame, QStringLiteral("optPrnJyun(%1)").arg(k.key), QString::fromUtf8(k.caption),
                       200 + (position % 4) * 2750, 380 + (position / 4) * 450, 2650);
        keyGroup->addButton(option);
        keys_[static_cast<std::size_t>(k.key)] = option;
        // A hidden key takes no place, so key 11 follows key 6: position 6 gives left 200 + 2 *
        // 2750 = 5700 and top 380 + 450 = 830.
        if (k.shown)
            ++position;
        else
            option->hide();
    }
    keys_[1]->setChecked(true);

    auto* condFrame = placeGroup(this, "fraCond", QStringLiteral("抽出条件"), 300, 4550, 11280, 2550);
    customers::placeCondControls(condFrame, 350, 460, {{{200, 2600}, {2950, 2600}, {5700, 2600}, {8450, 2600}}},
                                 QRect(200, 950, 10880, 1450), 10.5, cmdNew, cmdMae, cmdDM, cmdEL, List1);
    List1->setFocusPolicy(Qt::NoFocus);

    auto* run = placeBlueBand(this, "picRUN", 7250, 900);
    cmdEsc = placeButton(run, "cmdEsc", QStringLiteral("ESC:メニューへ"), 300, 150, 2600, 600);
    cmdF7 = placeButton(run, "cmdF7", QStringLiteral("F7:印刷プレビュー"), 5500, 150, 2900, 600);
    cmdF12 = placeButton(run, "cmdF12", QStringLiteral("F12:印 刷"), 8700, 150, 2800, 600);
    ui::placeStatusLine(this, 8250);

    for (int kind : kKinds)
        connect(kinds_[static_cast<std::size_t>(kind)], &QRadioButton::toggled, this,
                [this] { SP_EnableRowSwitches(); });
    // Kind 1 was checked before the signals were connected, so the first state must be set by
    // hand.
    SP_EnableRowSwitches();
    fkeys_ = new ui::FunctionKeys(this, {7, 12});
}

QRadioButton* FRM_TMVP0101::optPrnSybt(int kind) const {
    return kind >= 0 && kind < static_cast<int>(kinds_.size()) ? kinds_[static_cast<std::size_t>(kind)]
                                                               : nullptr;
}

QRadioButton* FRM_TMVP0101::optPrnJyun(int key) const {
    return key >= 1 && key <= 14 ? keys_[static_cast<std::size_t>(key)] : nullptr;
}

int FRM_TMVP0101::kind() const {
    for (int kind : kKinds)
        if (kinds_[static_cast<std::size_t>(kind)]->isChecked())
            return kind;
    return 1;
}

void FRM_TMVP0101::setKind(int kind) {
    QRadioButton* option = optPrnSybt(kind);
    (option ? option : kinds_[1])->setChecked(true);
}

int FRM_TMVP0101::sortKey() const {
    for (int key = 1; key <= 14; ++key)
        if (keys_[static_cast<std::size_t>(key)]->isChecked())
            return key;
    return 1;
}

// An unknown key selects the member number, so one button of the group stays checked.
void FRM_TMVP0101::setSortKey(int key) {
    QRadioButton* option = optPrnJyun(key);
    (option ? option : keys_[1])->setChecked(true);
}

bool FRM_TMVP0101::ascending() const {
    return optSjyun1->isChecked();
}

// Checks the opposite button rather than clearing one, because Qt does not let the checked button
// of an exclusive group be unchecked.
void FRM_TMVP0101::setAscending(bool on) {
    (on ? optSjyun1 : optSjyun2)->setChecked(true);
}

// The second and third row switches apply to the customer list alone. Their ticks are kept while
// disabled and are still saved and handed over.
void FRM_TMVP0101::SP_EnableRowSwitches() {
    const bool list = kinds_[1]->isChecked();
    chk3->setEnabled(list);
    chk4->setEnabled(list);
}

// ---------------------------------------------------------------- the program

CustReport::CustReport() {
    form_ = new FRM_TMVP0101;
    customers::placeOnLoad(*form_);
    foundation::SP_SetWindowCaption(*form_);
    form_->applyNotices(Sys().settings.outputDevice, Sys().settings.debugFlag);
    exchange::CondSourceSettings settings;
    settings.condFile = foundation::localFolderFile(kCondFileName);
    settings.mailPurpose = "P1";
    host_ = std::make_unique<exchange::CondSourceHost>(form_, form_->List1, std::move(settings));

    // Wraps the command of a button, since an exception must not travel out of a slot into Qt's
    // event loop. The user gets the message and the dialog goes on.
    auto on = [this](QPushButton* button, std::function<void()> command) {
        connect(button, &QPushButton::clicked, this, [command] {
            try {
                command();
            } catch (const std::exception& e) {
                foundation::Tyu_OMatI::unload();
                showStop(std::string("データベースまたはファイルの処理でエラーが発生しました。\n") +
                         e.what());
            }
        });
    };
    on(form_->cmdNew, [this] { host_->set(); });
    on(form_->cmdMae, [this] { host_->previous(); });
    on(form_->cmdDM, [this] { host_->fromDm(); });
    on(form_->cmdEL, [this] { host_->fromMail(); });
    on(form_->cmdF7, [this] { run("SCR"); });
    on(form_->cmdF12, [this] { print(); });
    on(form_->cmdEsc, [this] { quit(); });
}

CustReport::~CustReport() {
    // Order matters: the condition form's hooks are emptied first, then the host goes, and the
    // form last because the host was given its list.
    extraction::setCondFormHooks({});
    host_.reset();
    delete form_.data();
}

// Brings the dialog up. The class groups and the condition form are prepared before the saved
// conditions are loaded; F12 stays off until the form is shown. A failure to load the settings is
// told to the user and does not stop the dialog.
void CustReport::start() {
    extraction::SP_ReadExtractClassGroups();
    extraction::ExtractCondRec unused;
    extraction::SP_ExtractCondForm("JB", "", unused);
    form_->cmdF12->setEnabled(false);
    try {
        loadPrm();
    } catch (const std::exception& e) {
        showStop(std::string("データベースまたはファイルの処理でエラーが発生しました。\n") + e.what());
    }
    extraction::condForm().SSTab1()->setCurrentIndex(0);
    form_->show();
    form_->cmdF12->setEnabled(true);
    foundation::processPendingEvents(1);
}

void CustReport::loadPrm() {
    const CustReportPrmRec values = readCustReportPrm(foundation::localFolderFile(kPrmFileName));
    const int kind = foundation::SP_ToIntSafe(foundation::SP_TrimBlanks(values.kind));
    // A kind of 0 counts as not stored and leaves the constructor's choice standing.
    if (kind != 0)
        form_->setKind(kind);
    form_->chk3->setChecked(foundation::numericValue(values.row2) == 1);
    form_->chk4->setChecked(foundation::numericValue(values.row3) == 1);
    const int key = foundation::SP_ToIntSafe(foundation::SP_TrimBlanks(values.sortKey));
    if (key != 0)
        form_->setSortKey(key);
    form_->setAscending(values.order == "1");
    // Called directly because toggled is not sent when the stored kind is the one already checked.
    form_->SP_EnableRowSwitches();
    host_->start();
}

void CustReport::savePrm() {
    // Read again so that the reserved byte goes back unchanged; the five fields are replaced
    // below.
    CustReportPrmRec values = readCustReportPrm(foundation::localFolderFile(kPrmFileName));
    values.kind = twoDigits(form_->kind());
    values.sortKey = twoDigits(form_->sortKey());
    values.order = form_->ascending() ? "1" : "2";
    values.row2 = form_->chk3->isChecked() ? "1" : "0";
    values.row3 = form_->chk4->isChecked() ? "1" : "0";
    if (values.reserved.empty())
        values.reserved = " ";
    std::string error = writeCustReportPrm(foundation::localFolderFile(kPrmFileName), values);
    // A failure of the first save does not prevent this one; both messages are joined and shown
    // once.
    try {
        host_->save();
    } catch (const std::exception& e) {
        error += (error.empty() ? "" : "\n") + std::string("抽出条件を保存できませんでした\n") + e.what();
    }
    if (!error.empty())
        showStop(error);
}

void CustReport::print() {
    if (ui::showMessage("印刷してもよろしいですか？", ui::Buttons::OkCancel, ui::Icon::Question) ==
        ui::Answer::Ok)
        run("LPT");
}

// Extracts, writes the hand-over record, checks that the program is there and starts it on the
// given device. The extraction, the hand-over and the check come before anything is closed, so a
// failure in them can still return to the dialog. Saving and closing happen in the callbacks given
// to the start.
void CustReport::run(std::string_view device) {
    form_->hide();
    // The extraction below reads the host's conditions, so what stands in the form must be taken
    // over first.
    host_->takeFromForm();
    auto back = [this] {
        form_->show();
        form_->activateWindow();
        foundation::processPendingEvents(1);
    };
    extraction::ExtractRequest request;
    request.mode = extraction::RunMode::Create;
    request.keyPath = foundation::localFolderFile(kKeyFileName);
    std::int64_t count = 0;
    try {
        count = extraction::SP_RunExtract(host_->current(), request).count;
    } catch (const std::exception& e) {
        foundation::Tyu_OMatI::unload();
        back();
        showStop(std::string("抽出できませんでした\n") + e.what());
        return;
    }
    if (count == 0) {
        back();
        showStop("抽出件数が０件です\n抽出条件を見直してください");
        return;
    }
    const std::string program = custReportProgram(form_->kind());
    auto& record = foundation::handOverRec();
    fillCustReportHandOver(record, device, Sys().settings,
                           {request.keyPath.string(), form_->sortKey(), form_->ascending(),
                            form_->chk3->isChecked(), form_->chk4->isChecked()});
    if (foundation::SP_WriteHandOver(record) != "OK") {
        back();
        return;
    }
    // A print program that is not there is told before anything is closed,
    // and the dialog stays.
    if (process::checkProgram(program) != process::StartResult::Started) {
        back();
        ui::showMessage(foundation::programMissingMessage(program));
        return;
    }
    // The first callback saves the settings and closes the databases, the second takes the windows
    // away.
    foundation::SP_StartHandOverStyle(program, record,
                                      {[this] { exitSaveClose(); },
                                       [this] {
                                           form_->hide();
                                           extraction::unloadCondForm();
                                       }});
    back(); // the start failed after all (its message was shown)
}

// Shared by both ways out, the report start and Esc. Saving comes first and the databases close
// last; savePrm shows the errors of its two saves itself, so a failed save does not keep them
// open.
void CustReport::exitSaveClose() {
    savePrm();
    foundation::SP_CloseDataBases();
}

void CustReport::quit() {
    foundation::SP_ExitToCaller("TMVP010", {[this] { exitSaveClose(); },
                                            [this] {
                                                form_->hide();
                                                extraction::unloadCondForm();
                                            }});
}

// Start-up and databases must come before the dialog, which uses the settings and reads its data
// while it starts. afterShow gets the shown form before the event loop runs.
int TMVP010_Main(const std::function<void(FRM_TMVP0101&)>& afterShow) {
    foundation::processPendingEvents(2);
    foundation::SP_SysStartUp();
    foundation::SP_OpenDataBases();
    auto* program = new CustReport;
    program->start();
    if (afterShow)
        afterShow(program->form());
    return QApplication::exec();
}

} // namespace tmv::reports
