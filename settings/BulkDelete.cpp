// The condition record before any Qt header (a member of it is named like a
// Qt keyword).
#include "extraction/ExtractCondRec.h"

#include "extraction/ExtractRun.h"
#include "settings/BulkDelete.h"

#include "customers/FormPieces.h"
#include "extraction/CondDescribe.h"
#include "extraction/CondForm.h"
#include "extraction/CondFormControl.h"
#include "extraction/ExtractError.h"
#include "extraction/ExtractServices.h"
#include "extraction/KeyFile.h"
#include "extraction/PickList.h"
#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/Dates.h"
#include "foundation/FileUtil.h"
#include "foundation/OpenDoc.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "foundation/Wait.h"
#include "platform/records/FileOps.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/MessageBox.h"
#include "settings/MaintWidgets.h"
#include "settings/ProgramMain.h"

#include <QApplication>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

namespace tmv::settings {
namespace {

namespace fs = std::filesystem;
using customers::placeButton;
using customers::screenFont;
using customers::setForeColor;
using customers::tw;
using foundation::Sys;
using maint::makeLabel;
using maint::q;

// A shorter settings record is filled up to this size on saving; a longer one keeps its length.
constexpr std::size_t kPrmLength = 4096;
constexpr std::size_t kPrmField = 255;

void showStop(std::string_view text) {
    ui::showMessage(text, ui::Buttons::Ok, ui::Icon::Critical);
}

// Local time as 14 digits, for example "20240305140709" for 14:07:09 on 5 March 2024. The deletion
// receives it as its time stamp.
std::string nowStamp() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")).toStdString();
}

// The progress of the deletion in KEIKADS2: every fifth call the count text
// "done/total" (each "##,###") and the bar.
class ProgressTick {
public:
    // The call with done equal to total always gets through, so the display ends on the full count
    // even when the number of calls is no multiple of five. For 1250 of 5000 the text is
    // "1,250/5,000" and the bar stands at 25.
    void operator()(std::int64_t done, std::int64_t total) {
        if (++calls_ < 5 && done != total)
            return;
        calls_ = 0;
        foundation::KEIKADS2& window = foundation::KEIKADS2::instance();
        window.setKensu(q(foundation::plainTrim(foundation::SP_FormatRight(done, "##,###")) + "/" +
                          foundation::plainTrim(foundation::SP_FormatRight(total, "##,###"))));
        // A total of 0 would divide by zero, and a count above the total would push the bar past
        // 100. The product is formed in 64 bits before the cast to int.
        if (total != 0 && done <= total)
            window.proBAR()->setValue(static_cast<int>(done * 100 / total));
        // Lets the window repaint during the long loop. User input is held back, so no click can
        // start another command in the middle of the deletion.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

private:
    int calls_ = 0;
};

} // namespace

std::string bulkDeleteQuestion(std::int64_t count) {
    return extraction::condCountText(count) + "件削除します。\nよろしいですか？";
}

// ---- screens ----------------------------------------------------------------------------------------------

FRM_TMVS7001::FRM_TMVS7001(QWidget* parent)
    : maint::TitledForm("FRM_TMVS7001", 11400, 8400, QStringLiteral("お客様情報の一括削除削除"), parent) {
    makeLabel(this, "lblGuide",
              QStringLiteral("初回登録日等多彩な条件を指定してお客様情報の一括削除を行う事ができます。"), 300,
              700, 10800, 400);

    auto* frame = new QGroupBox(QStringLiteral("抽出条件"), this);
    frame->setObjectName("Frame1");
    frame->setGeometry(tw(300), tw(1200), tw(10800), tw(3900));
    // The four buttons and the list are handed in as members to be filled, so they exist only
    // after this call; connectForms and the condition list rely on them.
    customers::placeCondControls(frame, 400, 520, {{{200, 2400}, {2800, 2400}, {5400, 2500}, {8100, 2500}}},
                                 QRect(200, 1050, 10400, 2650), 10, cmdNew, cmdMae, cmdDM, cmdEL, List1);

    auto* notes = new QGroupBox(QStringLiteral("注意事項"), this);
    notes->setObjectName("fraNotes");
    notes->setGeometry(tw(300), tw(5200), tw(7600), tw(1900));
    auto* note1 =
        makeLabel(notes, "lblNote1", QStringLiteral("処理に先立ってバックアップを取ることを強く推奨します。"),
                  200, 330, 7200, 360);
    setForeColor(note1, Qt::red);
    makeLabel(notes, "lblNote2", QStringLiteral("バックアップを取っていれば元の状態に戻せます。"), 200, 700,
              7200, 360);
    Label7 = customers::placeLink(notes, "Label7", QStringLiteral("バックアップはこちらからどうぞ"), 400,
                                  1080, 5000);
    Label9 = customers::placeLink(notes, "Label9", QStringLiteral("戻す（リストア）はこちらからどうぞ"), 400,
                                  1450, 5000);
    cmdMiru = placeButton(this, "cmdMiru", QStringLiteral("直前の処理結果を見る"), 8100, 5350, 3000, 600);

    QWidget* run = maint::runStrip(this, 7250, 11400);
    cmdF12 = placeButton(run, "cmdF12", QStringLiteral("F12:実 行"), 8700, 100, 2400, 600);
    cmdEsc = placeButton(run, "cmdEsc", QStringLiteral("ESC:メニューへ"), 300, 100, 2600, 600);
    new ui::FunctionKeys(this, {12});
}

FRM_TMVS7002::FRM_TMVS7002(QWidget* parent)
    : maint::TitledForm("FRM_TMVS7002", 11400, 8400, QStringLiteral("お客様情報の一括削除：処理結果"), parent) {
    auto* done = makeLabel(this, "lblEnd", QStringLiteral("削除は終了しました。"), 300, 700, 6000, 420);
    done->setFont(screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 14, true));
    makeLabel(this, "lblStatus", QStringLiteral("処理状況"), 300, 1200, 3000, 360);
    List1 =
        ui::placeList(this, "List1", screenFont(QStringLiteral("ＭＳ ゴシック"), 10), 300, 1600, 10800, 5300);
    cmdOut = placeButton(this, "cmdOut", QStringLiteral("↓外部へ取り出し"), 300, 6950, 2800, 250 + 250);
    QWidget* run = maint::runStrip(this, 7500, 11400);
    run->setGeometry(0, tw(7500), tw(11400), tw(800));
    cmdF12 = placeButton(run, "cmdF12", QStringLiteral("F12:確認"), 8700, 100, 2400, 600);
    // The result screen has one way out: Esc takes it as F12 does.
    auto* keys = new ui::FunctionKeys(this, {12});
    keys->setCancelButton(cmdF12);
}

// ---- the program ------------------------------------------------------------------------------------------

BulkDelete::BulkDelete(QObject* parent)
    : QObject(parent), cond_(std::make_unique<extraction::ExtractCondRec>()),
      saved_(std::make_unique<extraction::ExtractCondRec>()) {
    // Both screens are created before connectForms, which wires buttons of the two of them. They
    // have no Qt parent here, so the destructor deletes them.
    main_ = new FRM_TMVS7001;
    result_ = new FRM_TMVS7002;
    maint::prepareMainForms({main_, result_});
    // The shared condition form reports its end through these two hooks, not through a return
    // value. A command that opens the form therefore finishes first, and the work goes on in one
    // of the two handlers.
    extraction::setCondFormHooks(
        {[this] { SP_CondCancelled_TMVS700(); }, [this] { SP_CondAccepted_TMVS700(); }});
    connectForms();
}

BulkDelete::~BulkDelete() {
    // The hooks capture this object, so they are emptied before anything is destroyed; a later
    // call from the condition form would otherwise reach a dead object. A QPointer whose form is
    // already gone yields null, and deleting null does nothing.
    extraction::setCondFormHooks({});
    delete result_.data();
    delete main_.data();
}

void BulkDelete::connectForms() {
    auto on = [this](QPushButton* button, const std::function<void()>& command) {
        connect(button, &QPushButton::clicked, this, [command] { command(); });
    };
    on(main_->cmdNew, [this] { SP_CondEditTMVS700(); });
    on(main_->cmdMae, [this] { SP_CondFromPrevTMVS700(); });
    on(main_->cmdDM, [this] { SP_CondFromDmTMVS700(); });
    on(main_->cmdEL, [this] { SP_CondFromMailTMVS700(); });
    on(main_->cmdMiru, [this] { SP_ViewLastDeleteResult(); });
    on(main_->cmdF12, [this] { SP_RunBulkDelete(); });
    // The member is looked up at the moment of the click, so onLeave may be set or replaced after
    // the connections are made. While it is empty, the buttons do nothing.
    auto leave = [this] {
        if (onLeave)
            onLeave();
    };
    on(main_->cmdEsc, leave);
    on(result_->cmdF12, leave);
    on(result_->cmdOut, [this] { SP_TakeOutResult(); });
    connect(main_->Label7, &customers::ClickLabel::clicked, this, [this] { SP_StartWithReturn("TMVR010"); });
    connect(main_->Label9, &customers::ClickLabel::clicked, this, [this] { SP_StartWithReturn("TMVR100"); });
}

void BulkDelete::start() {
    extraction::SP_ReadExtractClassGroups();
    extraction::SP_ExtractCondForm("JB", "", *cond_);
    // F12 stays off until the saved conditions are loaded. condCount_ is 0 until then, and
    // SP_RunBulkDelete reads 0 as a request to delete everybody.
    main_->cmdF12->setEnabled(false);
    SP_LoadStateTMVS700();
    foundation::processPendingEvents(1);
    extraction::condForm().SSTab1()->setCurrentIndex(0);
    showMain();
    main_->cmdF12->setEnabled(true);
}

void BulkDelete::showMain() {
    main_->show();
    main_->activateWindow();
    main_->cmdF12->setFocus();
}

// ---- state ------------------------------------------------------------------------------------------------

void BulkDelete::SP_LoadStateTMVS700() {
    const auto prm = records::readWholeFile(foundation::localFolderFile(kBulkPrmName));
    // A file that cannot be read leaves prm_ empty, which SP_SaveStateTMVS700 takes as the sign to
    // build a fresh record.
    prm_ = prm ? *prm : std::string();
    try {
        extraction::readExtractCond(foundation::localFolderFile(kBulkCondName), *cond_, extraction::Purpose::None);
    } catch (const std::exception& e) {
        // A read that breaks off may leave the record half filled. It is cleared so that the list
        // and a later run do not work with a mixture of old and new conditions.
        extraction::clearExtractCond(*cond_, extraction::Purpose::None);
        showStop(std::string("前回の条件を読み込めませんでした。\n") + e.what());
    }
    extraction::SP_ExtractCondForm("SR", "", *cond_);
    SP_ShowCondListTMVS700();
}

void BulkDelete::SP_SaveStateTMVS700() {
    // Starts from the bytes read at start-up, so content this program does not interpret survives
    // the save. Without them the record becomes 255 blanks followed by zero bytes up to 4096.
    std::string record = prm_;
    if (record.empty())
        record = std::string(kPrmField, ' ');
    if (record.size() < kPrmLength)
        record.resize(kPrmLength, '\0');
    try {
        // Both files share one try block: if the first cannot be replaced, the conditions are not
        // written either, and a single message covers both cases.
        records::replaceFileAtomically(foundation::localFolderFile(kBulkPrmName), record);
        extraction::writeExtractCond(foundation::localFolderFile(kBulkCondName), *cond_);
    } catch (const std::exception& e) {
        showStop(std::string("条件を保存できませんでした。\n") + e.what());
    }
}

void BulkDelete::SP_ShowCondListTMVS700() {
    const auto& names = extraction::extractModule().classNames;
    const extraction::CondDescRows rows = extraction::SP_DescribeExtractCond(*cond_, names);
    // The number of described rows is the measure of "no condition given". SP_RunBulkDelete
    // depends on it for its extra questions, so this method must run after every accepted change
    // of cond_.
    condCount_ = static_cast<std::int64_t>(rows.size());
    extraction::SP_FillExtractCondList(main_->List1, rows, names);
}

// ---- conditions -------------------------------------------------------------------------------------------

void BulkDelete::SP_CondEditTMVS700() {
    main_->hide();
    // This source is not among those SP_CondCancelled_TMVS700 restores, and no copy goes into
    // saved_ here. The copy there may stem from an earlier command.
    source_ = "設定";
    extraction::SP_ExtractCondForm("YS", "", *cond_);
}

// The current conditions are copied to saved_ before the file overwrites cond_, so that cancelling
// the form can bring them back.
void BulkDelete::SP_CondFromPrevTMVS700() {
    *saved_ = *cond_;
    main_->hide();
    source_ = "前条件";
    try {
        extraction::readExtractCond(foundation::localFolderFile(kBulkCondName), *cond_, extraction::Purpose::None);
    } catch (const std::exception& e) {
        showStop(e.what());
    }
    extraction::SP_ExtractCondForm("YS", "", *cond_);
}

void BulkDelete::SP_CondFromDmTMVS700() {
    extraction::BrsM4Param pick;
    pick.mode = extraction::kPickFromTop;
    extraction::SP_OpenDmPickList(pick);
    // Leaving the list without a choice returns before cond_, saved_ or source_ is touched, and
    // the main screen has not been hidden yet.
    if (pick.state != extraction::kPickChosen)
        return;
    openCondsOf(foundation::SP_DmfrDmSysPath(pick.picked), "ＤＭ", "");
}

void BulkDelete::SP_CondFromMailTMVS700() {
    extraction::BrsM6Param pick;
    pick.mode = extraction::kPickFromTop;
    extraction::SP_BrsM6Show(pick);
    if (pick.state != extraction::kPickChosen)
        return;
    // Works like the DM command, except that the number leads to the mail's own condition file and
    // the condition form is opened with "P1" as its second argument.
    openCondsOf(foundation::SP_ElfrEmSysPath(pick.picked), "メール", "P1");
}

// The main screen is hidden only after the read has succeeded. On a failure cond_ is put back from
// the copy, source_ keeps its old value and the clerk is still on the main screen.
void BulkDelete::openCondsOf(const std::filesystem::path& file, const std::string& source,
                             const std::string& formMode) {
    *saved_ = *cond_;
    try {
        extraction::readExtractCond(file, *cond_, extraction::Purpose::None);
    } catch (const std::exception& e) {
        showStop(e.what());
        *cond_ = *saved_;
        return;
    }
    main_->hide();
    source_ = source;
    extraction::SP_ExtractCondForm("YS", formMode, *cond_);
}

void BulkDelete::SP_CondCancelled_TMVS700() {
    // These three sources replaced cond_ before the form opened, so the copy goes back into cond_
    // and then to the form, which keeps the two in step. The list needs no redraw, because it was
    // not changed meanwhile.
    if (source_ == "前条件" || source_ == "ＤＭ" || source_ == "メール") {
        *cond_ = *saved_;
        extraction::SP_ExtractCondForm("SR", "", *cond_);
    }
    showMain();
}

void BulkDelete::SP_CondAccepted_TMVS700() {
    // The form is asked for its values first, because the list and condCount_ are both derived
    // from cond_.
    extraction::SP_ExtractCondForm("GT", "", *cond_);
    SP_ShowCondListTMVS700();
    showMain();
}

// ---- the run ----------------------------------------------------------------------------------------------

void BulkDelete::SP_RunBulkDelete() {
    // Without a condition the run would take in every customer, so two separate questions must
    // both be answered with yes. The question with the actual count still follows after the
    // extraction.
    if (condCount_ == 0) {
        if (ui::showMessage(kMsgDeleteAll1, ui::Buttons::YesNo, ui::Icon::Critical) != ui::Answer::Yes)
            return;
        if (ui::showMessage(kMsgDeleteAll2, ui::Buttons::YesNo, ui::Icon::Question) != ui::Answer::Yes)
            return;
    }
    // Blocks a second start while windows are updated during the run. Each early return from here
    // on must call enableMain, or the screen stays dead. After a successful deletion it stays
    // disabled on purpose, since the result screen leads out of the program.
    main_->setEnabled(false);
    auto enableMain = [this] {
        main_->setEnabled(true);
        main_->activateWindow();
    };

    // The conditions are fetched from the form once more, so the extraction uses its present
    // values. The extraction then writes the chosen keys to a local key file, from which the
    // deletion later takes its customers.
    extraction::SP_ExtractCondForm("GT", "", *cond_);
    extraction::ExtractRequest request;
    request.mode = extraction::RunMode::Create;
    request.purpose = extraction::Purpose::None;
    request.keyPath = foundation::localFolderFile(kBulkKeyName);
    request.pick = extraction::PickMode::All;
    foundation::Tyu_OMatI& wait = foundation::Tyu_OMatI::instance();
    wait.show();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    extraction::ExtractOptions options;
    options.onStep = [&wait](int step) {
        wait.lblKen()->setText(QStringLiteral("Step  %1").arg(step));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    std::int64_t count = 0;
    try {
        count = extraction::SP_RunExtract(*cond_, request, options).count;
    } catch (const std::exception& e) {
        // The wait window is closed before the message appears, here as on the normal path. Up to
        // this point only keys have been collected, so the message can say that nothing was
        // deleted.
        foundation::Tyu_OMatI::unload();
        showStop(std::string("抽出できませんでした。何も削除していません。\n") + e.what());
        enableMain();
        return;
    }
    foundation::Tyu_OMatI::unload();

    if (count == 0) {
        ui::showMessage(kMsgNobody, ui::Buttons::Ok);
        enableMain();
        return;
    }
    // The last point at which the clerk can stop. The count comes from the extraction just made,
    // and the deletion works from that same key file without extracting again.
    if (ui::showMessage(bulkDeleteQuestion(count), ui::Buttons::YesNo, ui::Icon::Critical) !=
        ui::Answer::Yes) {
        enableMain();
        return;
    }

    foundation::KEIKADS2& progress = foundation::KEIKADS2::instance();
    progress.setKensu({});
    progress.proBAR()->setValue(0);
    progress.proBAR()->show();
    progress.lblKey()->setText(QStringLiteral("削除中"));
    progress.show();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    BulkDeleteOutcome outcome;
    try {
        // The key file is loaded into a table of the work database first, and the deletion runs on
        // that database next. The order matters: the table must hold this run's keys before
        // customers are removed.
        extraction::WorkKeyTable{std::string(kBulkWorkBase)}.build(foundation::WorkDb(), request.keyPath);
        ProgressTick tick;
        // std::ref passes the counter object itself and not a copy. It lives until the end of the
        // try block, which is longer than the call needs it.
        outcome = deleteChosenCustomers(foundation::WorkDb(), nowStamp(), std::ref(tick));
    } catch (const std::exception& e) {
        // An exception is turned into the same outcome as a reported failure, so one branch below
        // closes the progress window, shows the reason and unlocks the screen.
        outcome.ok = false;
        outcome.error = std::string("お客様情報を削除できませんでした。何も削除していません。\n") + e.what();
    }
    if (!outcome.ok) {
        foundation::KEIKADS2::unload();
        showStop(outcome.error);
        enableMain();
        return;
    }

    result_->List1->clear();
    for (const std::string& line : outcome.lines)
        result_->List1->addItem(q(line));
    // The screen list and the result file get the same lines. An error text is only kept here and
    // shown after the progress window has closed, because the deletion is already done and the
    // compaction should still run.
    const std::string written = writeLinesFile(foundation::localFolderFile(kBulkResultName), outcome.lines);

    progress.lblKey()->setText(QStringLiteral("最終処理中"));
    progress.setKensu({});
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (beforeCompact)
        beforeCompact();
    // Compaction waits up to compactWaitMs, 10000 by default, for other connections. It comes
    // after the deletion, so a failure here costs only the compaction and is told as a warning
    // before the result is shown.
    const CompactOutcome compacted = compactMasterDb(foundation::MasterDb(), compactWaitMs);
    foundation::KEIKADS2::unload();

    if (!written.empty())
        showStop("削除は完了しましたが、結果ファイルを書き込めませんでした。\n" + written);
    // Busy is tested first because it has its own message; the general failure text with the error
    // follows only for other causes.
    if (compacted.busy)
        ui::showMessage(kMsgCompactBusy, ui::Buttons::Ok, ui::Icon::Exclamation);
    else if (!compacted.ok)
        ui::showMessage("削除は完了しましたが、データベースの最適化（圧縮）はできませんでした。\n" +
                            compacted.error,
                        ui::Buttons::Ok, ui::Icon::Exclamation);
    result_->show();
    result_->activateWindow();
    result_->cmdF12->setFocus();
}

// ---- result files -----------------------------------------------------------------------------------------

void BulkDelete::openWithTakeOut(const std::vector<std::string>& lines) {
    // An empty path means the folder could not be made. Stopping here avoids building a target
    // from an empty folder, which would be a relative path in the current directory.
    const fs::path folder = foundation::privateTempFolder();
    if (folder.empty()) {
        showStop("一時フォルダを作成できませんでした。");
        return;
    }
    const fs::path target = folder / std::string(kBulkTakeOutName);
    const std::string error = writeLinesFile(target, lines);
    if (!error.empty()) {
        showStop(error);
        return;
    }
    foundation::SP_ShellExecOpen(main_, target.string(), "", folder.string());
}

void BulkDelete::SP_TakeOutResult() {
    // The lines are read back from the list box, so the export shows what is on the screen even
    // when the result file could not be written.
    std::vector<std::string> lines;
    for (int i = 0; i < result_->List1->count(); ++i)
        lines.push_back(result_->List1->item(i)->text().toStdString());
    openWithTakeOut(lines);
}

void BulkDelete::SP_ViewLastDeleteResult() {
    const fs::path file = foundation::localFolderFile(kBulkResultName);
    // With the error code given, the existence test reports a problem through it instead of
    // throwing out of the button handler.
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        ui::showMessage(kMsgNeverDeleted, ui::Buttons::Ok);
        return;
    }
    const auto bytes = records::readWholeFile(file);
    if (!bytes) {
        showStop(file.string() + " を読み込めませんでした。");
        return;
    }
    const fs::path folder = foundation::privateTempFolder();
    if (folder.empty()) {
        showStop("一時フォルダを作成できませんでした。");
        return;
    }
    // The viewer opens a copy made byte for byte in the temporary folder. Changes made there do
    // not reach the stored result, which stays available for the next look.
    const fs::path target = folder / std::string(kBulkTakeOutName);
    try {
        records::replaceFileAtomically(target, *bytes);
    } catch (const std::exception& e) {
        showStop(target.string() + " を書き込めませんでした。\n" + e.what());
        return;
    }
    foundation::SP_ShellExecOpen(main_, target.string(), "", folder.string());
}

// ---- links ------------------------------------------------------------------------------------------------

void BulkDelete::SP_StartWithReturn(std::string_view target) {
    // The databases are closed too, so that backup and restore never meet
    // this process still holding them.
    foundation::SP_StartWithReturn(kBulkDeleteCode, target,
                                   {[this] {
                                        // Saving comes before the databases are closed, and the
                                        // windows are taken down in the separate second step.
                                        // Conditions chosen so far are thus on disk when the
                                        // started program later brings this one back.
                                        SP_SaveStateTMVS700();
                                        foundation::SP_CloseDataBases();
                                    },
                                    [this] {
                                        result_->hide();
                                        main_->hide();
                                        extraction::unloadCondForm();
                                    }});
}

int TMVS700_Main(const std::function<void(BulkDelete&)>& afterShow) {
    // The mode is set before the start-up routine runs, so that start-up already finds it. The
    // databases are opened before the program object exists, and that object lives on the stack
    // until the event loop has returned.
    Sys().StartMode = "MN";
    foundation::startWithDatabases();
    BulkDelete program;
    // The first function saves the state and the second takes down both screens and the shared
    // condition form. They are handed over as callbacks, so leaving follows the same two steps as
    // SP_StartWithReturn, apart from closing the databases.
    return runUntilLeft<BulkDelete>(
        program, kBulkDeleteCode, [&program] { program.SP_SaveStateTMVS700(); },
        [&program] {
            program.resultForm().hide();
            program.mainForm().hide();
            extraction::unloadCondForm();
        },
        afterShow);
}

} // namespace tmv::settings
