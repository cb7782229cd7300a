/*
 * Runs a print job as a series of commands on a parameter record that both the caller and the
 * engine write to. KeisEngine::call works in a fixed order: it turns work away after a break,
 * hands the command to its handler, records it for replay and then resets the per-item fields. The
 * open command picks the device and copies the page format that the later commands rely on, so it
 * must come first. On the preview, the end of a page blocks until a window button has left its
 * answer in pageAnswer_ or breakFlag_. The records behind printState are shared by the whole
 * program.
 */
#include "print/framework/KeisEngine.h"

#include "print/framework/KeisInternal.h"
#include "print/framework/PdfFile.h"
#include "print/framework/PreviewWindows.h"
#include "print/framework/PrintFormat.h"
#include "print/framework/PrinterChoice.h"
#include "print/framework/PrinterSettings.h"
#include "print/framework/ProgressWindow.h"

#include "foundation/OutputPath.h"
#include "foundation/SysStartUp.h"
#include "platform/process/Programs.h"
#include "platform/ui/MessageBox.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPrinter>

#include <filesystem>
#include <unistd.h>

// The engine's entry (SP_P3Keis and its shared records) and its commands;
// drawing, replay and devices are in their own files (KeisInternal.h).

namespace tmv::print {

namespace keis {

// Cuts at the first and last character that is not a half-width blank, so inner blanks stay: for "
// A B " the first is at 2 and the last at 4, giving 3 characters, "A B". Tabs and full-width
// blanks are kept, and a text of blanks only gives an empty one.
std::string trimBlanks(std::string s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The setting is tested first, so the print system is not asked for its printers when the output
// goes to a file.
bool printerAvailable() {
    return !printToFileSetting().empty() || !printerCatalog().names().empty();
}

void processEvents() {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

} // namespace keis

namespace {

PrintHost& emptyHost() {
    static PrintHost host;
    return host;
}
PrintHost* currentHost = nullptr;
std::function<void()>& endHook() {
    static std::function<void()> hook;
    return hook;
}

} // namespace

using keis::processEvents;
using keis::q;
using keis::trimBlanks;

PrintState& printState() {
    static PrintState state;
    return state;
}

KeisEngine& engine() {
    static KeisEngine* e =
        new KeisEngine; // lives as long as the program (its windows outlive static teardown)
    return *e;
}

void setPrintHost(PrintHost* host) {
    currentHost = host;
}
// Callers can use the result without a null test: with no host set they reach a static PrintHost
// whose hooks do nothing.
PrintHost& printHost() {
    return currentHost ? *currentHost : emptyHost();
}

void setProgramEndHook(std::function<void()> hook) {
    endHook() = std::move(hook);
}

void endAfterProgrammingError(const std::string& message) {
    ui::showMessage(message, ui::Buttons::Ok, ui::Icon::Critical);
    // A hook that returns does not save the program: control falls through to endProcess. Only a
    // hook that throws gets past this point, which the noreturn declaration permits.
    if (endHook())
        endHook()(); // a test's hook throws
    process::endProcess(1);
}

void SP_P3Keis(std::string_view fcd, std::string& text, P3KeisParm& parm, std::string& ret) {
    ret = engine().call(fcd, text, parm);
}

std::string SP_P3Keis(std::string_view fcd, std::string text, P3KeisParm& parm) {
    return engine().call(fcd, text, parm);
}

void SP_P3LoadPageFmt(P3KeisParm& parm) {
    engine().loadPageFormat(parm);
}

KeisEngine::KeisEngine() = default;
KeisEngine::~KeisEngine() {
    if (file_ >= 0)
        ::close(file_);
}

// The engine keeps no copy of this record, so a change made through printState is seen here at
// once.
P3KeisParm& KeisEngine::shared() const {
    return printState().keis;
}
P3PageEnv& KeisEngine::env() const {
    return printState().env;
}

// The text and the record are in-out: a handler may rewrite them, and the caller sees the result.
std::string KeisEngine::call(std::string_view fcd, std::string& text, P3KeisParm& parm) {
    // The flag must be cleared before the test below, otherwise a broken job could be neither
    // closed nor followed by a new one.
    if (fcd == "OPN" || fcd == "CLS")
        breakFlag_ = false;
    if (breakFlag_) {
        printState().strP3Result = "BR";
        return "BR";
    }
    std::string ret = "OK";
    if (fcd == "OPN") {
        parm.intFillStyle = 1;
        parm.intVertical = 0; // a job starts with horizontal texts
        // Reset before opn, so a printer document that fails while the job opens still counts
        // against this job.
        documentFailed_ = false;
        ret = opn(parm);
        closedPages_ = 0;
    } else if (fcd == "PRN") {
        ret = prn(text, parm);
    } else if (fcd == "KAI") {
        ret = kai(parm, false);
    } else if (fcd == "CLS") {
        cls(false);
    } else if (fcd == "SAI") {
        sai(parm);
    } else if (fcd == "IMG") {
        img(text, parm);
    } else if (fcd == "STS") {
        loadPageFormat(parm);
    } else if (fcd == "PAT") {
        pat(text);
    } else {
        endAfterProgrammingError("SP_P3Keis  strFcd 不正 (" + std::string(fcd) + ")");
    }
    // Counts the page whatever kai answered. While kai waits, the count is still one behind the
    // newest page, and nextPage uses that to tell the newest page from an older one.
    if (fcd == "KAI")
        ++closedPages_;
    // Recording follows the handler, so opn can clear the old record before its own call becomes
    // the first entry. An answered preview KAI has already stepped curPage_, hence the minus one:
    // the KAI of page 3 returns with curPage_ at 4 and is stored under 3.
    if (fcd != "SAI" && fcd != "STS" && parm.intNoRecord != 1)
        record_.add(fcd, text, parm, fcd == "KAI" ? curPage_ - 1 : curPage_);
    // These fields hold for one item only. The reset must stay behind the recording, or a replay
    // would lose the item's colours and options.
    if (fcd == "PRN") {
        parm.intFillStyle = 1;
        parm.lngTextColor = parm.lngLineColor = parm.lngFillColor = 0;
        parm.strOption.clear();
    }
    if (fcd == "KAI")
        printState().strP3Result = ret;
    return ret;
}

// ---- OPN ------------------------------------------------------------------

std::string KeisEngine::opn(P3KeisParm& parm) {
    // A reference into the caller's record, not a copy; the tests on dev further down read that
    // same field.
    const std::string& dev = parm.strIOkbn;
    if (dev != "LPT" && dev != "SCR" && dev != "FIL")
        endAfterProgrammingError("POUT:strIOkbn が LPT,SCR,FIL 以外 (" + dev + ")");
    if (dev == "FIL" && parm.strOpenMode != "OUT" && parm.strOpenMode != "APN")
        endAfterProgrammingError("POUT:strOpenMode が OUT,APN 以外 (" + parm.strOpenMode + ")");

    detail_ = true;
    // Bar mode is a setting of the system ("BO"); a program may also switch it on itself.
    if (foundation::Sys().settings.ruledLineOption == "BO")
        printState().barMode = true;
    pageHasContent_ = false;
    pending_.clear();
    titlesSet_ = false;
    progressBreak_ = false;
    devCode_ = dev;
    jobDevice_ = dev;
    newSheetPending_ = false;

    if (dev == "LPT") {
        if (!printerReady()) {
            device_ = Device::None;
            return "NG";
        }
        device_ = Device::Printer;
    } else if (dev == "SCR") {
        ensurePreview(parm.intPrevKind);
        preview_->setMaximizeOnShow(parm.intScrSize != 800 && parm.intPrevKind != 1);
        device_ = Device::Preview;
    } else {
        // The trimmed name goes back into the caller's record, so the caller sees the name that
        // was really used.
        parm.strOutFile = trimBlanks(parm.strOutFile);
        // A job that was never closed may still hold its descriptor, which would leak when file_
        // is overwritten.
        if (file_ >= 0)
            ::close(file_);
        // The name comes from the shared settings record: only a regular file
        // below the user's documents or local folder, never through a link.
        std::string refusal;
        file_ = foundation::openOutputFile(parm.strOutFile, foundation::kOutputFileSetting,
                                           parm.strOpenMode != "OUT", refusal);
        if (file_ < 0) {
            ui::showMessage("出力ファイルを開けません\n" + refusal, ui::Buttons::Ok, ui::Icon::Critical);
            device_ = Device::None;
            return "NG";
        }
        device_ = Device::File;
        // Text output is complete at this point: the page format, font and preview set-up below
        // serve drawing devices only.
        return "OK";
    }

    emptyFontCache(999);
    PrintFormatRec& fmt = printState().format;
    // With intSyoSiki at 0 no file is read and the job uses the format already in memory.
    if (parm.intSyoSiki != 0) {
        parm.strFmtFile = trimBlanks(parm.strFmtFile);
        const FormatRead r = readPrintFormat(parm.strFmtFile, parm.intSyoSiki, fmt);
        // On a failed check the values read are still taken over as the page settings, although
        // the job is refused just below.
        if (r == FormatRead::BadCheck)
            page_ = fmt;
        if (r != FormatRead::Ok) {
            ui::showMessage(badFormatMessage(parm.strFmtFile), ui::Buttons::Ok, ui::Icon::Exclamation);
            // With no device, later PRN calls still answer "OK" but draw nothing.
            device_ = Device::None;
            return "NG";
        }
    }
    // The job works on its own copy, so a later change to the shared format has no effect until
    // page_ is loaded again.
    page_ = fmt;
    sizePreview(parm.intZoom);
    record_.clear();
    curPage_ = 1;
    if (device_ == Device::Preview) {
        // The window stays disabled while the page is being drawn; kai enables it when the page is
        // complete.
        preview_->setEnabled(false);
        preview_->fillIntervals();
    }
    if (dev != "LPT") {
        // -1 stands for "not given" and counts as 1. The page label is curPage_ + startPage_ - 1,
        // so with a start of 5 the second page shows 6.
        startPage_ = parm.intStartPage == -1 ? 1 : parm.intStartPage;
    } else {
        startPage_ = 1;
        hideProgress();
        // On the printer, -1 also means that no progress window is shown.
        if (parm.intStartPage != -1) {
            startPage_ = progressCounter_ = parm.intStartPage;
            showProgress(parm);
        }
    }
    // The start font is written into the caller's record before applyFont reads it; sai starts
    // with the same three values, so a replayed page begins from the same font state.
    parm.intFontNo = 1;
    parm.intFontStyle = 0;
    parm.sngImjp = 1;
    applyFont(parm);
    if (progress_ && env().intHideBreak == 1)
        progress_->setBreakVisible(false);
    return "OK";
}

// ---- PRN ------------------------------------------------------------------

std::string KeisEngine::prn(std::string& text, P3KeisParm& parm) {
    const std::string& k = parm.strKMkubun;
    if (k != "MOJ" && k != "GRF" && k != "KIN" && k != "MMJ" && k != "KIT")
        endAfterProgrammingError("POUT:strKMkubun が MOJ,GRF,KIN 以外 (" + k + ")");
    if (k == "GRF") {
        const std::string& g = parm.strGRFkind;
        if (g != "CIR" && g != "LIN" && g != "BOX" && g != "MGN" && g != "EN1" && g != "EN2")
            endAfterProgrammingError("POUT:ＧＲＦ指定時に strGRFkind が CIR,LIN,BOX,MGN,EN1,EN2 以外 (" + g +
                                     ")");
    }
    // Leaving breakFlag_ set is what makes the following calls answer "BR" in call without
    // reaching this code.
    if (device_ == Device::Printer && progressShown_ && progressBreak_) {
        hideProgress();
        breakFlag_ = true;
        return "BR";
    }
    // Titles are set at the first item of a page; kai clears titlesSet_, so titles changed between
    // pages are picked up.
    if (device_ == Device::Printer && progressShown_ && !titlesSet_) {
        progress_->setTitles(q(trimBlanks(env().strPrnTitle1)), q(trimBlanks(env().strPrnTitle2)));
        titlesSet_ = true;
        processEvents();
    }
    pageHasContent_ = true;
    if (device_ == Device::File) {
        if (k == "MOJ") {
            // The converted text replaces the caller's, and it is also what call records. Kinds
            // other than MOJ leave no trace in a text file.
            text = fileText(text);
            writeFileLine(text);
        }
        return "OK";
    }
    if (device_ == Device::None)
        return "OK";
    drawItem(text, parm);
    // The flag was clear on entry, since call turns broken jobs away, so if it is set now the
    // break came during this item.
    return breakFlag_ ? "BR" : "OK";
}

void KeisEngine::pat(const std::string& text) {
    try {
        // Leading digits are enough for stol, so "240x" gives 240; a text without a number, or one
        // out of range, throws and gives 0.
        cell_.height = std::stol(text);
    } catch (...) {
        cell_.height = 0;
    }
}

// ---- KAI and CLS ------------------------------------------------------------

std::string KeisEngine::kai(P3KeisParm& parm, bool replaying) {
    if (device_ == Device::File) {
        writeFileLine("\f");
        return "";
    }
    // Collected graphics belong to this page and must be drawn before its sheet or picture is
    // finished.
    drawPending();
    // When renderPage supplies the canvas, the page ends with the drawing: no hook, no window and
    // no wait.
    if (override_)
        return "";
    if (device_ == Device::Printer) {
        if (progressShown_ && progressBreak_) {
            // The document was discarded when the break was confirmed: the
            // page was not printed, so the hook is not called.
            hideProgress();
            breakFlag_ = true;
            return "BR";
        }
        if (!canvas()) // begins the document, so an empty page is a page too
            return "BR";
        printHost().pagePrinted(parm.strPageKey);
        if (replaying)
            hookCalledInReplay_ = true;
        // Only noted here. confirmPrintBreak reads the flag as "between two pages" when it decides
        // whether finished pages can be kept.
        newSheetPending_ = true;
        // A page without items is still printed, but it does not move the progress counter.
        if (progressShown_ && pageHasContent_) {
            progress_->setPage(progressCounter_);
            progress_->setTitles(q(trimBlanks(env().strPrnTitle1)), q(trimBlanks(env().strPrnTitle2)));
            ++progressCounter_;
            processEvents();
        }
        pageHasContent_ = false;
        titlesSet_ = false;
        return "";
    }
    if (device_ != Device::Preview || !preview_)
        return "";
    setPreviewButtons();
    preview_->setPrevEnabled(curPage_ != 1);
    preview_->setEnabled(true);
    preview_->setPageLabel(curPage_ + startPage_ - 1);
    endPreviewPainting();
    // A replay is itself started from the preview's buttons, so it must not wait for an answer of
    // its own.
    if (replaying)
        return "";
    // Cleared before the wait so the last page's answer cannot count again: nextPage sets 1,
    // requestDump sets 9, and confirmBreak leaves 0 and raises breakFlag_.
    pageAnswer_ = 0;
    // printPage hands these keys to the host if the user prints this page while the KAI is still
    // waiting.
    waitingKaiKeys_ = parm.strPageKey;
    kaiWaiting_ = true;
    preview_->waitForAnswer();
    kaiWaiting_ = false;
    preview_->clearPaper();
    std::string answer;
    if (pageAnswer_ == 1)
        answer = "NT";
    else if (breakFlag_)
        answer = "BR";
    else if (pageAnswer_ == 9)
        answer = "DG";
    // Without an answer the page number stays where it is.
    if (!answer.empty())
        ++curPage_;
    return answer;
}

void KeisEngine::cls(bool replaying) {
    // A replay closes its pages through here too and must leave the state of the loaded preview
    // alone.
    if (!replaying)
        previewLoaded_ = false;
    if (device_ == Device::File) {
        if (file_ >= 0)
            ::close(file_);
        // -1 marks the descriptor as closed, so neither the destructor nor the next opn closes it
        // a second time.
        file_ = -1;
        return;
    }
    drawPending();
    if (override_)
        return;
    if (device_ == Device::Preview) {
        hideProgress();
        endPreviewPainting();
        if (preview_)
            preview_->setEnabled(true);
    } else if (device_ == Device::Printer) {
        endPrinterDocument(false);
        hideProgress();
    }
}

// ---- IMG ------------------------------------------------------------------

void KeisEngine::img(const std::string& text, const P3KeisParm& parm) {
    // A text file has no picture surface.
    if (device_ == Device::File || device_ == Device::None)
        return;
    // While rendering, the supplied canvas decides what counts as a printer, not the device of the
    // running job.
    const bool printer = override_ ? override_->isPrinter() : device_ == Device::Printer;
    if (printer && parm.intScrOnly == 1)
        return;
    const double s = twipsScale(parm.intZoom);
    const double x = (page_.intLeftMgn + parm.sngX1) * s, y = (page_.intTopMgn + parm.sngY1) * s;
    // The picture is loaded before a canvas is asked for, because asking can begin a printer
    // document, which an unreadable file should not do.
    QImage picture(q(text));
    if (picture.isNull()) {
        ui::showMessage("画像ファイルを読み込めません\n" + text, ui::Buttons::Ok, ui::Icon::Exclamation);
        return;
    }
    Canvas* c = canvas();
    if (!c)
        return;
    // A height of 0 means that no size was given: sngX2 is then ignored as well and an empty
    // rectangle is passed.
    if (parm.sngY2 != 0)
        c->image(QRectF(x, y, parm.sngX2 * s, parm.sngY2 * s), picture);
    else
        c->image(QRectF(x, y, 0, 0), picture);
}

// ---- STS ------------------------------------------------------------------

bool KeisEngine::loadPageFormat(P3KeisParm& parm) {
    PrintFormatRec& fmt = printState().format;
    bool good = true;
    if (parm.intSyoSiki != 0) {
        parm.strFmtFile = trimBlanks(parm.strFmtFile);
        const FormatRead r = readPrintFormat(parm.strFmtFile, parm.intSyoSiki, fmt);
        good = r == FormatRead::Ok;
        if (r == FormatRead::BadCheck)
            page_ = fmt;
        if (!good) {
            ui::showMessage(badFormatMessage(parm.strFmtFile), ui::Buttons::Ok, ui::Icon::Exclamation);
            return false;
        }
    }
    page_ = fmt;
    P3PageEnv& e = env();
    e.intPaperLen = page_.intPaperLen;
    e.intPaperWid = page_.intPaperWid;
    e.intTopMgn = page_.intTopMgn;
    e.intLeftMgn = page_.intLeftMgn;
    e.intBtmMgn = page_.intBtmMgn;
    e.intRightMgn = page_.intRightMgn;
    e.intDefGap = page_.intDefGap;
    e.strTitle1 = page_.strTitle1;
    e.strTitle2 = page_.strTitle2;
    e.intLinesPerPage = page_.intLinesPerPage;
    e.intFmtRsv = page_.intFmtRsv;
    e.intPaperSize = page_.intPaperSize;
    e.intOrient = page_.intOrient;
    e.sngFontPt = page_.sngFontPt;
    // The cell sizes, zoom and record count describe the engine's present state, not the format
    // just loaded, so they depend on the calls made before this one.
    e.lngCharWid = cell_.full;
    e.lngCharHgt = cell_.height;
    e.lngHalfWid = cell_.half;
    e.intCurZoom = static_cast<std::int16_t>(fontCache_.zoom);
    e.sngTwipsPerMm = static_cast<float>(kTwipsPerMm);
    e.intRecCount = static_cast<std::int32_t>(record_.size());
    return true;
}

} // namespace tmv::print
