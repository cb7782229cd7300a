// The DM preparation core first: its records have members named like a Qt keyword.
#include "dm/DmPrepCore.h"
#include "dm/AddrPrint.h"

#include "customers/FormPieces.h"
#include "extraction/DmMaster.h"
#include "extraction/ExtractError.h"
#include "extraction/KeyFile.h"
#include "extraction/PickList.h"
#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/Focus.h"
#include "foundation/HandOver.h"
#include "foundation/SysStartUp.h"
#include "foundation/TemplateForm.h"
#include "foundation/TextChecks.h"
#include "foundation/TextUtil.h"
#include "foundation/Wait.h"
#include "platform/process/Programs.h"
#include "platform/records/FileOps.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"
#include "print/framework/FontChoice.h"
#include "print/framework/KeisEngine.h"
#include "print/framework/PrintedFiles.h"
#include "print/framework/PrinterChoice.h"
#include "print/framework/PrinterSettings.h"
#include "settings/TackSheets.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <fstream>
#include <sstream>

namespace tmv::dm {
namespace {

using foundation::Sys;

// The load and the save of the screen's remembered values both take the path from here, so they
// stay on the same file.
std::filesystem::path prmFile() {
    return std::filesystem::path(Sys().paths.LocalDir) / kAddrPrmFileName;
}

void showStop(std::string_view text) {
    ui::showMessage(text, ui::Buttons::Ok, ui::Icon::Critical);
}

// A failed read gives an empty string with ok false, so a caller that must tell an empty file from
// an unreadable one has to look at ok.
std::string readWhole(const std::filesystem::path& file, bool& ok) {
    // A regular file only: never through a link, never waiting on a FIFO.
    records::FileRead read = records::readRegularFile(file);
    ok = read.ok();
    return ok ? std::move(read.bytes) : std::string();
}

} // namespace

DmAddrPrint::DmAddrPrint(db::Database& master, QObject* parent) : QObject(parent), master_(master) {
    screen_ = new FRM_TMVD0201;
    customers::placeOnLoad(*screen_);
    foundation::SP_SetWindowCaption(*screen_);
    screen_->applyNotices(Sys().settings.outputDevice, Sys().settings.debugFlag);
    connectScreen();
}

// The screen is created without a parent, so Qt's object tree does not free it and this destructor
// has to.
DmAddrPrint::~DmAddrPrint() {
    delete screen_.data();
}

// The screen's and the print dialog's button commands run through here, because an exception must
// not escape from a slot into Qt's event loop. Only types derived from std::exception are caught.
void DmAddrPrint::guarded(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& e) {
        // The wait window goes first, so that it is not left standing beside or behind the error
        // message.
        foundation::OMATI_LONG::unload();
        showStop(std::string("データベースまたはファイルの処理でエラーが発生しました。\n") + e.what());
    }
}

void DmAddrPrint::connectScreen() {
    auto on = [this](QPushButton* button, const std::function<void()>& command) {
        // The command is captured by value: the connection outlives this function, and a reference
        // would dangle at the first click.
        connect(button, &QPushButton::clicked, this, [this, command] { guarded(command); });
    };
    on(screen_->cmdA1, [this] { SP_DmPrintTakePrepNo(); });
    on(screen_->cmdF2, [this] { SP_DmPrintPickFromList(); });
    on(screen_->cmdF7, [this] { SP_DmTargetListPreview(); });
    on(screen_->cmdF8, [this] { SP_DmTargetListPrint(); });
    on(screen_->cmdF12, [this] { SP_DmAddrPrintFromScreen(); });
    on(screen_->cmdEsc, [this] { SP_ProgExitAddrPrint(); });
}

// F12 stays disabled while the values load and until the window has been shown, since pending
// events are processed in between. A load that throws is reported by guarded, and the screen still
// opens.
void DmAddrPrint::start() {
    screen_->cmdF12->setEnabled(false);
    guarded([&] { SP_LoadDmPrintPrm(); });
    foundation::processPendingEvents(1);
    screen_->show();
    screen_->cmdF12->setEnabled(true);
    foundation::processPendingEvents(1);
    foundation::SP_FocusFirstTagged(screen_);
}

// ---- remembered values -------------------------------------------------------------------------

std::vector<TackSheet> DmAddrPrint::readSheets() const {
    std::vector<TackSheet> out;
    // The braces follow the field order tackSheetFromFields expects, with columns passed as its
    // "across". The reader's order is kept, because the remembered sheet index is a position in
    // this list.
    for (const settings::TackSheet& s : settings::SP_ReadTackSheets(settings::tackFile(Sys().paths.DataDir)))
        out.push_back(tackSheetFromFields({s.id, s.name, s.a, s.b, s.c, s.d, s.e, s.columns, s.rows}));
    return out;
}

// Puts the remembered values on the screen. The sheet and shop lists are filled before their
// entries are selected, as a selection needs its entry to exist.
void DmAddrPrint::SP_LoadDmPrintPrm() {
    const DmPrintPrmRec v = loadDmPrintPrm(prmFile());
    FRM_TMVD0201& s = *screen_;
    s.setDmNo(v.dmNo);
    s.txtJyunb->SetText(QString::fromStdString(v.listMode));
    // The stored texts pass through a number, so the boxes show them without leading zeros.
    s.txtKEn->SetText(QString::number(foundation::SP_ToIntSafe(v.count)));
    s.txtKeFr->SetText(QString::number(foundation::SP_ToIntSafe(v.first)));
    s.txtKeTo->SetText(QString::number(foundation::SP_ToIntSafe(v.last)));
    s.setRange(v.range);
    s.setPaper(v.paper);

    sheets_ = readSheets();
    std::vector<std::pair<std::string, std::string>> sheetEntries;
    for (const TackSheet& t : sheets_)
        sheetEntries.emplace_back(t.id, t.name);
    s.setSheets(sheetEntries);
    // A saved -1 means no sheet was chosen. With 3 sheets, index 2 is accepted (3 >= 3) and index
    // 3 is skipped (3 >= 4 fails), which covers a sheet file that has become shorter since the
    // save.
    const int index = foundation::SP_ToIntSafe(v.sheetIndex);
    if (index >= 0 && s.cmbSybt->count() >= index + 1)
        s.cmbSybt->setCurrentIndex(index);

    std::vector<std::pair<std::string, std::string>> shops;
    auto rows = foundation::WorkDb().prepare("SELECT M3ShpCod, M3ShpNam FROM \"M3_店番マスタ\" ORDER BY M3ShpCod");
    while (rows.step())
        shops.emplace_back(rows.text(0), foundation::SP_TrimRight(rows.text(1)));
    s.setShops(shops);
    // The shop is found again by its code and not by position, so shops added to or removed from
    // the table do not shift the choice. An empty saved code selects nothing here.
    for (int i = 0; i < s.cmbShop->count(); ++i)
        if (s.cmbShop->itemData(i).toString().toStdString() == v.shop && !v.shop.empty())
            s.cmbShop->setCurrentIndex(i);
    if (s.cmbShop->currentIndex() < 0 && s.cmbShop->count() == 1)
        s.cmbShop->setCurrentIndex(0); // the only shop

    // The pick list reads its mode from this box, so an empty value from the file is replaced
    // before the user can press F2.
    if (s.txtJyunb->Text().isEmpty())
        s.txtJyunb->SetText("1");
    // The memo is read with the number now on the screen, not the one in the file, so the two
    // belong together.
    s.setMemo(extraction::getDmMemo(master_, s.dmNo()).memo);
    s.applyOptions();
}

void DmAddrPrint::SP_SaveDmPrintPrm() {
    const FRM_TMVD0201& s = *screen_;
    DmPrintPrmRec v;
    v.dmNo = s.dmNo();
    v.listMode = s.txtJyunb->Text().toStdString();
    v.count = s.txtKEn->Text().toStdString();
    v.first = s.txtKeFr->Text().toStdString();
    v.last = s.txtKeTo->Text().toStdString();
    v.range = s.range();
    v.paper = s.paper();
    char index[16];
    // Two characters for indexes up to 99: 3 gives "03", 12 gives "12", and no selection gives
    // "-1", which the load then skips.
    std::snprintf(index, sizeof index, "%02d", std::max(-1, s.cmbSybt->currentIndex()));
    v.sheetIndex = index;
    v.shop = s.chosenShop();
    // A failed save is reported and nothing more: the function returns normally, so the leave step
    // that called it goes on to close the databases.
    const std::string error = saveDmPrintPrm(prmFile(), v);
    if (!error.empty())
        showStop(error);
}

// ---- screen commands ---------------------------------------------------------------------------

std::string DmAddrPrint::SP_CheckDmPrint() {
    // Shared gate of the list preview, the list print and the address print. The first failed
    // check shows its message and answers "NG"; the order of the checks therefore decides which
    // message the user sees.
    FRM_TMVD0201& s = *screen_;
    const std::string number = s.dmNo();
    if (!findDmRow(master_, number)) {
        ui::showMessage("該当№のデータはありません。");
        foundation::SP_SafeSetFocus(s.txtDmmBan);
        return "NG";
    }
    std::int64_t keys = 0;
    // A key file that cannot be counted is treated like one with no keys, so both cases end in the
    // "not prepared" message below instead of an error.
    try {
        keys = extraction::countExtractKeys(foundation::SP_DmdtDmDatPath(number));
    } catch (const extraction::ExtractError&) {
        keys = 0;
    }
    if (keys == 0) {
        showStop("まだＤＭの準備がなされていません(対象件数が０です）");
        return "NG";
    }
    if (s.chosenShop().empty()) {
        showStop("店を選択してください");
        return "NG";
    }
    // The paper choice is not consulted here, so a sheet has to be selected for postcards and for
    // the target list too.
    if (s.cmbSybt->currentIndex() < 0) {
        showStop("タックの種類を選択してください");
        return "NG";
    }
    const std::string range = s.range();
    std::string result = "OK";
    if (range == "3") {
        if (foundation::SP_ToIntSafe(s.txtKEn->Text().toStdString()) == 0) {
            foundation::SP_SafeSetFocus(s.txtKEn);
            showStop("件数を指定してください");
            return "NG";
        }
        foundation::SP_CheckDigitsOnly(s.txtKEn, result);
        if (result == "NG")
            return "NG";
    }
    // Only option 3 (a count) and option 4 (from - to) carry numbers to check. Option 3 has passed
    // its own checks by now and leaves here with the others.
    if (range != "4")
        return "OK";
    const auto first = foundation::SP_ToLongSafe(s.txtKeFr->Text().toStdString());
    const auto last = foundation::SP_ToLongSafe(s.txtKeTo->Text().toStdString());
    // Only a range with both ends 0 counts as not given. 0 to 50 passes both this test and the
    // next, 7 to 7 passes as a single number, and 50 to 0 is refused below as reversed.
    if (first == 0 && last == 0) {
        foundation::SP_SafeSetFocus(s.txtKeFr);
        showStop("範囲を指定してください");
        return "NG";
    }
    if (first > last) {
        foundation::SP_SafeSetFocus(s.txtKeFr);
        showStop("範囲の指定が間違っています");
        return "NG";
    }
    foundation::SP_CheckDigitsOnly(s.txtKeFr, result);
    if (result == "NG")
        return "NG";
    foundation::SP_CheckDigitsOnly(s.txtKeTo, result);
    return result;
}

// Takes over the number last stored in the preparation's own parameter file. That file is only
// read here, and the memo is fetched again to match the new number.
void DmAddrPrint::SP_DmPrintTakePrepNo() {
    const PrepNoPrmRec prep = loadDmPrepPrm(std::filesystem::path(Sys().paths.LocalDir) / kPrmFileName);
    screen_->setDmNo(prep.dmNo);
    screen_->setMemo(extraction::getDmMemo(master_, prep.dmNo).memo);
    foundation::SP_FocusFirstTagged(screen_);
}

// The mode box is checked before the list opens, because its number becomes the list's mode.
// Leaving the list without choosing keeps the present number and memo.
void DmAddrPrint::SP_DmPrintPickFromList() {
    std::string result;
    extraction::checkPickListMode(screen_->txtJyunb, result);
    if (result == "NG")
        return;
    extraction::BrsM4Param request;
    request.start = screen_->dmNo();
    request.mode = foundation::SP_ToIntSafe(screen_->txtJyunb->Text().toStdString());
    extraction::SP_OpenDmPickList(request, master_);
    if (request.state != extraction::kPickChosen)
        return;
    screen_->setDmNo(request.picked);
    screen_->setMemo(extraction::getDmMemo(master_, request.picked).memo);
    foundation::SP_FocusFirstTagged(screen_);
}

void DmAddrPrint::SP_DmTargetListPreview() {
    if (SP_CheckDmPrint() != "NG")
        SP_DmTargetListHandOver("SCR");
}

// The confirmation comes after the checks, so the user is not asked about a print that would be
// refused anyway.
void DmAddrPrint::SP_DmTargetListPrint() {
    if (SP_CheckDmPrint() == "NG")
        return;
    if (ui::showMessage("印刷してもよろしいですか？", ui::Buttons::OkCancel, ui::Icon::Question) == ui::Answer::Ok)
        SP_DmTargetListHandOver("LPT");
}

void DmAddrPrint::SP_DmTargetListHandOver(std::string_view device) {
    const FRM_TMVD0201& s = *screen_;
    // A reference to the shared hand-over record: it is filled in place, and the same object goes
    // to printFromScreen below.
    auto& record = foundation::handOverRec();
    fillDmTargetListHandOver(record, device, Sys().settings,
                             {s.dmNo(), s.range(), s.txtKEn->Text().toStdString(), s.txtKeFr->Text().toStdString(),
                              s.txtKeTo->Text().toStdString()});
    // Two steps handed over as functions and not run here: the first saves the screen's values and
    // closes the databases, the second hides the screen.
    foundation::LeaveSteps leave{[this] {
                                     SP_SaveDmPrintPrm();
                                     foundation::SP_CloseDataBases();
                                 },
                                 [this] {
                                     screen_->hide();
                                     foundation::processPendingEvents(2);
                                 }};
    customers::printFromScreen(screen_, kTargetListCode, record, leave);
}

void DmAddrPrint::SP_DmAddrPrintFromScreen() {
    if (SP_CheckDmPrint() == "NG")
        return;
    const FRM_TMVD0201& s = *screen_;
    // The choices are copied out of the screen before it is hidden, so the run works on plain
    // values and does not touch the widgets.
    DmTargetRange range;
    range.option = s.range();
    range.count = foundation::SP_ToLongSafe(s.txtKEn->Text().toStdString());
    range.first = foundation::SP_ToLongSafe(s.txtKeFr->Text().toStdString());
    range.last = foundation::SP_ToLongSafe(s.txtKeTo->Text().toStdString());
    const std::string dmNo = s.dmNo(), shop = s.chosenShop(), sheet = s.chosenSheetId();
    const bool postcards = s.paper() == "1";
    screen_->hide();
    foundation::processPendingEvents(1);
    // The button already runs inside guarded, but this inner call is needed: an exception caught
    // only by the outer one would skip the lines below and leave the screen hidden.
    guarded([&] { SP_DmAddrPrintRun(dmNo, shop, range, postcards, sheet); });
    screen_->show();
    screen_->activateWindow();
    foundation::processPendingEvents(1);
    foundation::SP_FocusFirstTagged(screen_);
}

void DmAddrPrint::SP_ProgExitAddrPrint() {
    foundation::SP_ExitToCaller(kAddrPrintCode, {[this] {
                                                     SP_SaveDmPrintPrm();
                                                     foundation::SP_CloseDataBases();
                                                 },
                                                 [this] {
                                                     screen_->hide();
                                                     foundation::processPendingEvents(2);
                                                 }});
}

// ---- the run -------------------------------------------------------------------------------------

std::string DmAddrPrint::SP_DmAddrPrintRun(const std::string& dmNo, const std::string& shop,
                                           const DmTargetRange& range, bool postcards, const std::string& sheetId) {
    // Answers an empty string when the run ends before the first dialog, otherwise the answer of
    // the last pass.
    DmApiParm parm;
    parm.dmNo = dmNo;
    parm.localDir = Sys().paths.LocalDir;
    parm.dataFile = (std::filesystem::path(parm.localDir) / kDmAddrDataFile).string();
    // The path is handed on only when the file exists; otherwise pictureFile keeps its default.
    if (std::filesystem::exists(Sys().paths.PostcardImagePath))
        parm.pictureFile = Sys().paths.PostcardImagePath;
    // The sheet is read afresh and refused before anything is built when it
    // is gone or cannot be laid out.
    if (!postcards) {
        const std::vector<TackSheet> sheets = readSheets();
        const TackSheet* sheet = findTackSheet(sheets, sheetId);
        if (!sheet) {
            showStop("選択されたタックシール（" + sheetId + "）が見つかりません");
            return {};
        }
        if (const std::string problem = checkTackSheet(*sheet); !problem.empty()) {
            showStop(problem);
            return {};
        }
        // Copied by value, because the pointer leads into the local list, which is gone after this
        // block.
        parm.sheet = *sheet;
    }

    // The customers of a print file that appeared just before the program
    // was stopped are recorded before the targets are chosen, so "未印刷"
    // does not print them again.
    SP_RecoverDmPrintJournal(master_, std::filesystem::path(parm.localDir) / kDmPrintJournalFile, clock_);

    auto& wait = foundation::OMATI_LONG::instance();
    wait.lblMsg2()->setText(QStringLiteral("Step １"));
    wait.lblMsg3()->clear();
    wait.show();
    // Lets the wait window paint itself before the build keeps the thread busy.
    foundation::processPendingEvents(1);
    DmBuildResult built;
    try {
        built = SP_BuildDmPrintTargets(foundation::WorkDb(), foundation::SP_DmdtDmDatPath(dmNo), dmNo, shop, range,
                                       parm.dataFile, [](const DmUnprintable& customer) {
                                           return ui::showMessage(dmUnprintableQuestion(customer),
                                                                  ui::Buttons::YesNo,
                                                                  ui::Icon::Exclamation) == ui::Answer::Yes;
                                       });
    } catch (...) {
        foundation::OMATI_LONG::unload();
        throw;
    }
    foundation::OMATI_LONG::unload();
    if (built.result == "ST") {
        ui::showMessage("印刷を中止しました。");
        return {};
    }
    if (built.linesWritten == 0) {
        ui::showMessage("条件に当てはまるデータは０件でした");
        return {};
    }
    print::printState().env.strPrnTitle1 = "ＤＭ宛名を印刷しています。";
    std::int64_t people = 0;
    std::string answer;
    // Each pass shows the dialog once. "PV", "OK" and "NP" bring it back, so a user can preview,
    // print and print again; "CAN" or "NG" ends the loop, and the upper limit keeps it finite.
    for (int pass = 1; pass <= 30000; ++pass) {
        answer = SP_P4ApiHagaki(!postcards, pass, parm, people);
        if (answer == "CAN" || answer == "NG")
            break;
    }
    return answer;
}

// A printer name set in the engine wins; the start printer stands in only while the engine has
// none.
std::string DmAddrPrint::currentPrinter() const {
    const std::string& name = print::engine().printerName();
    return name.empty() ? print::startPrinter() : name;
}

std::string DmAddrPrint::SP_P4ApiHagaki(bool labels, int pass, const DmApiParm& parm, std::int64_t& peopleCount) {
    // The data file is read again in every pass. A missing file answers "NG", which ends the loop
    // in SP_DmAddrPrintRun.
    const DmAddrData data = SP_ReadDmAddrData(parm.dataFile);
    if (!data.found) {
        ui::showMessage("SP_P4ApiHagaki 指定されたデータファイルがない (");
        return "NG";
    }
    peopleCount = static_cast<std::int64_t>(data.size());
    const HagakiRun run{static_cast<int>(peopleCount), labels, parm.sheet.rows, parm.sheet.across};
    const std::filesystem::path prm = std::filesystem::path(parm.localDir) / kHagakiPrmFileName;
    PostcardPrintSettings settings = SP_LoadHagakiPrm(prm, run);
    bool readOk = false;
    // The raw bytes of the parameter file are kept because template_ passes their beginning on
    // when it writes a template. A failed read leaves them empty.
    reserved_ = readWhole(prm, readOk);

    FRM_Hagaki dialog;
    customers::centreOnScreen(dialog);
    dialog.setKind(labels);
    dialog.toForm(settings);
    // A label run begins at the first position of the sheet whatever start was remembered; later
    // passes leave the start from the settings in place.
    if (pass == 1 && labels)
        dialog.setStart(1, 1);
    dialog.setPeopleCount(peopleCount);
    dialog.setPrinterName(print::printerShownText(currentPrinter()));
    auto on = [&](QPushButton* b, const std::function<void()>& f) {
        // The dialog is the connection's context, so the connections end with it. The commands
        // refer to this function's locals, which is sound because exec returns before those go out
        // of scope.
        connect(b, &QPushButton::clicked, &dialog, [this, f] { guarded(f); });
    };
    on(dialog.cmdPF6, [&] { template_(dialog, settings, run); });
    on(dialog.cmdPF8, [&] { printerSetup(dialog); });
    on(dialog.cmdFntGet, [&] { chooseFont(dialog); });
    on(dialog.cmdSetDeflt, [&] { dialog.setFontName("ＭＳ 明朝"); });
    on(dialog.cmdIti, [&] { pickStart(dialog, parm.sheet); });
    if (beforeDialog)
        beforeDialog(dialog);
    dialog.exec();

    // Starts from the settings as they now stand, including any that template_ replaced while the
    // dialog was open. They are saved before the status is looked at, so a cancelled dialog keeps
    // its values too.
    settings = dialog.fromForm(settings);
    // The save is tried in every pass, but its failure is reported only once per object, so
    // repeated passes do not repeat the message.
    if (!SP_SaveHagakiPrm(prm, settings) && !prmWriteWarned_) {
        prmWriteWarned_ = true;
        showStop(std::string(kHagakiPrmFileName) + " に書き込めませんでした。印刷の設定は次回に引き継がれません。");
    }
    const std::string status = dialog.status();
    if (status == "CAN")
        return "CAN";
    // A status other than "CAN" and "PRN" is handled as a preview.
    const bool toPrinter = status == "PRN";
    AddrRunSettings s = passSettings(settings, labels, parm.sheet, toPrinter ? "LPT" : "SCR", parm.pictureFile);
    // The same path that SP_RecoverDmPrintJournal reads at the start of the next run; the two must
    // stay equal for the recovery to find what this pass recorded.
    s.journal = std::filesystem::path(parm.localDir) / kDmPrintJournalFile;
    // Taken before the pass, so the message below names only the files this pass produced and not
    // those of earlier ones.
    const std::size_t filesBefore = print::printedFilesMark();
    const DmPassResult result = runDmPrintPass(master_, parm.dmNo, data, s, clock_);
    // The preview and progress windows go with the pass; the dialog comes back alone.
    print::engine().unloadWindows();
    if (!toPrinter)
        return "PV";
    // Printing into PDF files says where they went.
    const std::string printed = print::printedFilesTextSince(filesBefore);
    if (!printed.empty())
        ui::showMessage(printed);
    return result.answer == "OK" ? "OK" : "NP";
}

void DmAddrPrint::chooseFont(FRM_Hagaki& dialog) {
    print::FRM_FontGet chooser;
    const std::string current = dialog.fontName();
    chooser.fill(printFontChoices(), current);
    chooser.exec();
    if (chooser.result() == "SEN")
        dialog.setFontName(chooser.chosen());
}

// The form's outcome is not asked for: the printer is looked up again afterwards, so the dialog
// shows whichever one is now in force.
void DmAddrPrint::printerSetup(FRM_Hagaki& dialog) {
    print::FRM_PrnSet form;
    form.prepare(currentPrinter());
    form.exec();
    dialog.setPrinterName(print::printerShownText(currentPrinter()));
}

// The picker gets the label's width and height besides the counts, and opens at the present start.
// Only "SET" changes the start; closing it otherwise leaves the dialog as it was.
void DmAddrPrint::pickStart(FRM_Hagaki& dialog, const TackSheet& sheet) {
    FRM_Takku picker;
    picker.layOut(sheet.across, sheet.rows, sheet.b, sheet.c, dialog.startRow(), dialog.startColumn());
    customers::centreOnScreen(picker);
    picker.exec();
    if (picker.status() == "SET")
        dialog.setStart(picker.row(), picker.column());
}

// "WR" writes the dialog's values to a template and "RE" loads one into the dialog. Other results
// return before the settings are touched.
void DmAddrPrint::template_(FRM_Hagaki& dialog, PostcardPrintSettings& settings, const HagakiRun& run) {
    std::string path, result;
    foundation::SP_TemplateDialog(Sys().paths.LocalDir, "PR1", path, result);
    if (result != "WR" && result != "RE")
        return;
    settings = dialog.fromForm(settings);
    if (result == "WR") {
        // Up to 431 bytes from the beginning of the raw parameter file go into the record; a
        // shorter file gives what it has, and an unread one gives nothing.
        const std::string record = formatHagakiRecord(settings, reserved_.substr(0, std::min<std::size_t>(reserved_.size(), 431)),
                                                      kHagakiTemplateTag);
        try {
            records::replaceFileAtomically(path, record);
        } catch (const std::exception& e) {
            showStop(std::string("テンプレートを保存できませんでした。\n") + e.what());
        }
        return;
    }
    bool ok = false;
    const std::string record = readWhole(path, ok);
    if (!ok) {
        showStop("テンプレートを読み込めませんでした。\n" + path);
        return;
    }
    // The settings belong to the running pass, which reads them again when the dialog closes, so
    // the loaded template also takes effect there. A record shorter than 8 bytes passes all it has
    // as the last argument.
    settings = parseHagakiRecord(record, run, record.substr(0, std::min<std::size_t>(record.size(), 8)));
    dialog.toForm(settings);
}

// ---- the program ---------------------------------------------------------------------------------

int TMVD020_Main() {
    foundation::processPendingEvents(2);
    // The order matters: the start-up comes before the databases are opened, and the master
    // database must be open before the program object takes its reference to it.
    foundation::SP_SysStartUp();
    foundation::SP_OpenDataBases();
    // The screen is hidden during a print run, so closing a dialog could otherwise count as
    // closing the last window and end the program in the middle of the run.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setQuitOnLastWindowClosed(false);
    // Lives on this stack frame until the event loop ends; its destructor then frees the screen.
    DmAddrPrint program(foundation::MasterDb());
    program.start();
    return QApplication::exec();
}

} // namespace tmv::dm
