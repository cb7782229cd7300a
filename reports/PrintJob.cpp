/*
 * Runs one print program from start-up to the hand-over to the next program. runPrintProgram opens
 * the databases, then runPrintJob reads the slots, opens the output through setupOpen, lets the
 * report module write through a ReportRun and closes the output. ReportRun keeps the line and page
 * counters, while font, line number and page format live in the shared print::printState(), which
 * setupOpen has to fill before a ReportRun is built. The sort helpers turn two slots into an ORDER
 * BY clause, and chars cuts UTF-8 text by characters.
 */
#include "reports/PrintJob.h"

#include "extraction/ExtractError.h"
#include "extraction/ExtractServices.h"
#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "foundation/Wait.h"
#include "platform/process/Programs.h"
#include "platform/ui/MessageBox.h"
#include "print/framework/KeisEngine.h"
#include "print/framework/PageWriter.h"
#include "print/framework/PrintedFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>

#include <array>
#include <cstdlib>

namespace tmv::reports {

namespace {

using foundation::processPendingEvents;

// Slots the print programs read (the common form without its last two).
constexpr std::size_t kPrintSlots = 23;

std::string firstThree(const std::string& text) {
    return text.substr(0, 3);
}

} // namespace

// ---------------------------------------------------------------- ReportRun

ReportRun::ReportRun(const foundation::HandOverRec& hand, extraction::ClassNames names, bool waitShown)
    : hand_(hand), names_(std::move(names)), waitShown_(waitShown) {
    // Copied once at construction, so setupOpen must already have loaded the page format into p2.
    linesPerPage = print::printState().p2.intLineSu;
}

int ReportRun::lineWidth() const {
    return print::printState().env.intFmtRsv;
}

// Counts the line before sending it, so the first line after lineCounter is set to 0 goes out as
// number 1. "BR" and "NG" are passed on for the caller to stop at; every other answer becomes
// "OK".
std::string ReportRun::line(const std::string& text) {
    ++lineCounter;
    auto& p2 = print::printState().p2;
    p2.intLineNo = static_cast<std::int16_t>(lineCounter);
    const std::string answer = print::SP_P2Out("PRN", text);
    if (answer == "BR" || answer == "NG")
        return answer;
    return "OK";
}

std::string ReportRun::endPage() {
    return print::SP_P2Out("KAI", " ");
}

std::string ReportRun::titleLine(std::string_view title, int page) {
    std::string out(title);
    out += QDateTime::currentDateTime().toString(QStringLiteral("yyyy年MM月dd日 HH:mm:ss")).toStdString();
    if (page > 0)
        out += "    " + std::to_string(page) + "頁";
    return out;
}

std::string ReportRun::pageStart(std::string_view title, const std::vector<std::string>& heading, bool pageNumber) {
    ++pageCounter;
    if (pageCounter > 1 && endPage() == "BR")
        return "BR";
    lineCounter = 0;
    setFont(2);
    line(titleLine(title, pageNumber ? pageCounter : 0));
    setFont(1);
    for (const std::string& text : heading)
        line(text);
    return "OK";
}

void ReportRun::setFont(int fontNo) {
    print::printState().p2.intFontNo = static_cast<std::int16_t>(fontNo);
}

void ReportRun::setTextColor(std::uint32_t bgr) {
    print::printState().p2.lngTextColor = bgr;
}

void ReportRun::setBoxCharsAsText(bool on) {
    print::printState().p2.strOption = on ? "NO" : "";
}

// Pending events are handled right after the text is set, because a running report does not return
// to the event loop and the label would not be redrawn.
void ReportRun::waitStep(const std::string& text) {
    if (!waitShown_)
        return;
    foundation::OMATI_LONG::instance().lblMsg2()->setText(QString::fromStdString(text));
    processPendingEvents();
}

void ReportRun::waitCount(const std::string& text) {
    if (!waitShown_)
        return;
    foundation::OMATI_LONG::instance().lblMsg3()->setText(QString::fromStdString(text));
    processPendingEvents();
}

void ReportRun::hideWait() {
    if (waitShown_)
        foundation::OMATI_LONG::instance().hide();
}

// ---------------------------------------------------------------- skeleton

namespace {

// Back to the caller of slot 0 when it is a program of the suite, else the end.
JobOutcome backTo(const std::string& slot0) {
    // end is set when the trimmed slot names no deliverable program; runPrintProgram then exits
    // instead of starting next.
    JobOutcome out;
    out.next = foundation::SP_TrimBlanks(slot0);
    out.end = !process::isDeliverable(out.next);
    return out;
}

std::string setupOpen(const PrintProgram& program, const foundation::HandOverRec& hand) {
    auto& state = print::printState();
    const auto& sys = foundation::Sys();

    state.keis.intSyoSiki = static_cast<std::int16_t>(program.format);
    state.keis.strFmtFile = sys.paths.PrintFormatFile;
    // Zeroed before loading, so a value left from an earlier format cannot pass the check below as
    // a successful load.
    state.env.intLinesPerPage = 0;
    state.env.sngFontPt = 0;
    print::SP_P3LoadPageFmt(state.keis);
    if (state.env.intLinesPerPage <= 0)
        return "FMT"; // the message was shown by the loader

    state.env.intHideMaxZoom = 0;
    state.env.intHidePrint = 0;
    state.env.intHidePrev = 0;
    state.env.intHideNext = 0;
    state.env.strNextCaption = "次頁";
    state.env.intHideBreak = 0;
    state.env.intHideDebug = sys.settings.debugFlag == 1 ? 0 : 1;
    state.env.strPrnTitle1 = std::string(program.title);
    state.env.strPrnTitle2.clear();
    state.env.strPrnPgmId = std::string(program.code);

    print::P2OutParm& p2 = state.p2;
    // Starts from defaults so that no setting of an earlier job carries over. Font size and lines
    // per page are taken from env, so this has to follow the load.
    p2 = print::P2OutParm{};
    p2.strIOkbn = firstThree(hand.slot[1]);
    p2.strOutFile = foundation::SP_TrimBlanks(hand.slot[3]);
    p2.strOpenMode = foundation::SP_TrimBlanks(hand.slot[2]);
    p2.intSyoSiki = static_cast<std::int16_t>(program.format);
    p2.intFontNo = 1;
    p2.sngImjp = state.env.sngFontPt;
    p2.intLineSu = state.env.intLinesPerPage;
    p2.intLineNo = 0;
    p2.intStartPage = 1;
    p2.intScrSize = 1024;
    p2.strFmtFile = sys.paths.PrintFormatFile;
    return print::SP_P2Out("OPN", "");
}

} // namespace

JobOutcome runPrintJob(const PrintProgram& program, const ReportModule& module) {
    foundation::HandOverRec hand;
    foundation::SP_ReadHandOver(hand, kPrintSlots);

    // A device the page writer does not know is refused here, before anything
    // is opened, so the user gets back to the caller instead of losing it.
    const std::string device = firstThree(hand.slot[1]);
    if (device != "LPT" && device != "SCR" && device != "FIL") {
        ui::showMessage("POUT:strIOkbn が LPT,SCR,FIL 以外 (" + device + ")", ui::Buttons::Ok, ui::Icon::Critical);
        return backTo(hand.slot[0]);
    }

    extraction::ClassNames names;
    if (program.loadsClassGroups) {
        std::array<extraction::ClassGroupRec, extraction::kClassGroupCount> groups{};
        extraction::SP_ReadClassGroups(groups);
        names = extraction::classNamesFrom(groups);
    }

    const bool wait = program.variant == Variant::AnswerWait && device != "LPT";
    if (wait) {
        auto& window = foundation::OMATI_LONG::instance();
        window.lblMsg3()->setText(QString());
        window.show();
        processPendingEvents();
    }

    const std::string opened = setupOpen(program, hand);
    if (opened == "FMT" || opened == "NG") {
        if (wait)
            foundation::OMATI_LONG::instance().hide();
        return backTo(hand.slot[0]);
    }

    ReportRun run(hand, names, wait);
    JobOutcome out = backTo(hand.slot[0]);
    out.opened = true;
    const std::size_t filesBefore = print::printedFilesMark();
    // Every print program passes here: data a list cannot take (a number
    // beyond its field, a damaged key file) is said, naming the customer and
    // the field, nothing half-made is printed, and the caller comes back.
    std::string failure;
    try {
        out.answer = module(run);
    } catch (const extraction::ExtractError& e) {
        failure = e.what();
    } catch (const std::exception& e) {
        failure = std::string("データベースまたはファイルの処理でエラーが発生しました。\n") + e.what();
    }
    if (!failure.empty()) {
        if (wait)
            foundation::OMATI_LONG::instance().hide();
        print::SP_P2Out("CLS", " ");
        ui::showMessage("印刷できませんでした。\n" + failure, ui::Buttons::Ok, ui::Icon::Critical);
        out.answer = "NG";
        return out;
    }
    // An "NG" from a variant other than Plain closes the output without ending a page. Plain
    // programs, and other answers such as an empty one, get "KAI" first so that the last page is
    // ended before closing.
    if (program.variant != Variant::Plain && out.answer == "NG") {
        print::SP_P2Out("CLS", " ");
    } else {
        print::SP_P2Out("KAI", " ");
        print::SP_P2Out("CLS", " ");
    }
    // Every report printed into PDF files (the print-to-file setting) says
    // where they went, before the caller comes back.
    const std::string printed = print::printedFilesTextSince(filesBefore);
    if (!printed.empty())
        ui::showMessage(printed);
    return out;
}

// The databases, print windows and wait window are released before the next program starts. With
// no program to return to, the process ends here with code 0.
void runPrintProgram(const PrintProgram& program, const ReportModule& module) {
    processPendingEvents(2);
    foundation::SP_SysStartUp();
    foundation::SP_OpenDataBases();
    const JobOutcome out = runPrintJob(program, module);
    foundation::SP_CloseDataBases();
    print::engine().unloadWindows();
    processPendingEvents();
    foundation::OMATI_LONG::unload();
    processPendingEvents();
    if (!out.end)
        foundation::SP_RunProgramAndEnd(out.next);
    QCoreApplication::exit(0);
    std::exit(0);
}

// ---------------------------------------------------------------- sort keys

namespace {
// Sort key n is entry n - 1, so reordering the entries changes what slot 6 selects, and the 14 in
// the range checks below must match the size.
constexpr std::array<std::string_view, 14> kSortColumns = {
    "M1KaiBan", "M1KhNamZ", "M1KhNamH", "M1KhZIPC", "M1KhADD1", "M1KhTEL1", "M1SakRik",
    "M1SakPoG", "M1SakHby", "M1SakRgk", "M1SakDmk", "M1SakDmH", "M1SakEka", "M1SakSfb"};
}

int normalSortKey(std::string_view slot6) {
    const int key = foundation::SP_ToIntSafe(slot6);
    return key >= 1 && key <= 14 ? key : 1;
}

std::string_view sortKeyColumn(int key) {
    return kSortColumns[static_cast<std::size_t>(key >= 1 && key <= 14 ? key : 1) - 1];
}

// The slot texts only choose column and direction and never enter the SQL themselves. "3" and "1"
// give " ORDER BY M1KhNamH ASC, M1KaiBan ASC"; any slot 7 other than "1" sorts descending. The
// second key orders rows with equal values and is left out when M1KaiBan already comes first.
std::string customerOrderBy(std::string_view slot6, std::string_view slot7) {
    const std::string column(sortKeyColumn(normalSortKey(slot6)));
    const bool ascending = foundation::SP_TrimBlanks(slot7) == "1";
    std::string order = " ORDER BY " + column + (ascending ? " ASC" : " DESC");
    if (column != "M1KaiBan")
        order += ", M1KaiBan ASC";
    return order;
}

// Steps by the length each UTF-8 lead byte gives, so from and count are characters, not bytes. For
// "日本" with from 1 and count 1 the first loop stops at byte 3 and the result is "本".
std::string chars(std::string_view text, std::size_t from, std::size_t count) {
    std::size_t i = 0, index = 0, start = text.size();
    while (i < text.size() && index < from) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++index;
    }
    if (index < from)
        return {};
    // A last character cut short can move i past the end; without the clamp substr would throw.
    start = std::min(i, text.size());
    std::size_t taken = 0;
    while (i < text.size() && taken < count) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++taken;
    }
    return std::string(text.substr(start, std::min(i, text.size()) - start));
}

} // namespace tmv::reports
