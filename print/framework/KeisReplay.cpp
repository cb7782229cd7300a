/*
 * Draws recorded pages again and carries out what the user asks for in the preview and progress
 * windows. Paging, zooming, printing one page and rendering onto a foreign canvas all fill a fresh
 * parameter record and run sai, which picks the recorded calls of the wanted pages and sends them
 * to the drawing code. The window operations also answer the KAI that is waiting in kai, through
 * pageAnswer_, breakFlag_ and the preview's answered call. Since sai switches the engine's device
 * and font state, its callers put back what the running job still needs.
 */
#include "print/framework/KeisEngine.h"

#include "print/framework/KeisInternal.h"
#include "print/framework/PreviewWindows.h"
#include "print/framework/PrinterChoice.h"
#include "print/framework/PrinterSettings.h"
#include "print/framework/ProgressWindow.h"

#include "platform/ui/MessageBox.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// The replay of the recorded calls (SAI, the page renderer, a page printed
// from the preview) and the operations of the preview's buttons.

namespace tmv::print {

using keis::processEvents;

void KeisEngine::sai(P3KeisParm& parm, Canvas* onto) {
    // Range, zoom and device are copied first because restore overwrites parm with each recorded
    // call.
    const int from = parm.intFromPage, to = parm.intToPage;
    const double zoom = parm.intZoom;
    const std::string dev = parm.strSaiDev;
    const Device saved = device_;
    const bool wasReplaying = replaying_;
    replaying_ = true;
    replayBeginFailed_ = false;
    override_ = onto;
    if (!onto) {
        if (dev == "LPT") {
            device_ = Device::Printer;
        } else {
            ensurePreview(parm.intPrevKind);
            device_ = Device::Preview;
        }
        devCode_ = dev;
    }
    emptyFontCache(0);
    // The same start values as in opn, so the replay does not inherit the font of the last item
    // drawn.
    parm.intFontNo = 1;
    parm.intFontStyle = 0;
    parm.sngImjp = 1;
    applyFont(parm);
    if (!onto && parm.strIOkbn == "SCR" && preview_) {
        endPreviewPainting();
        preview_->resizePaper(page_.intPaperWid, page_.intPaperLen, zoom);
    }
    // The record is scanned once for each page. If from is greater than to, nothing is drawn and
    // no document is closed.
    for (int page = from; page <= to; ++page) {
        for (std::size_t i = 0; i < record_.size(); ++i) {
            if (record_.at(i).page != page)
                continue;
            std::string text = record_.restore(i, parm);
            // The restored record carries the device and zoom of the original call; both are
            // replaced by those of this replay.
            parm.strIOkbn = dev;
            parm.intZoom = static_cast<std::int16_t>(std::lround(zoom));
            sizePreview(parm.intZoom);
            const std::string cmd = record_.command(i);
            // A recorded OPN only sizes the preview: running opn again would clear the record that
            // is being read.
            if (cmd == "OPN") {
                sizePreview(parm.intZoom);
            } else if (cmd == "PRN") {
                pageHasContent_ = true;
                // Goes straight to drawItem, past prn and call, so the item is neither checked
                // again nor recorded a second time.
                drawItem(text, parm);
            } else if (cmd == "KAI") {
                kai(parm, true);
            } else if (cmd == "IMG") {
                img(text, parm);
            } else if (cmd == "PAT") {
                pat(text);
            } else if (cmd == "CLS") {
            } else {
                endAfterProgrammingError("SP_P3Keis 再生時 P3KeisParm.strFcd 不正 (" + cmd + ")");
            }
        }
        // A recorded KAI has already set hookCalledInReplay_, so the host hears of the page once.
        // canvas() stands last because it can begin a document, which should happen only when the
        // other conditions hold.
        if (replayPageKeys_ && !onto && device_ == Device::Printer && !hookCalledInReplay_ && canvas()) {
            printHost().pagePrinted(*replayPageKeys_);
            hookCalledInReplay_ = true;
        }
        cls(true);
    }
    override_ = nullptr;
    replaying_ = wasReplaying;
    // Only a render gives the old device back here; printPage sets its device itself, and the
    // preview operations stay on the preview.
    if (onto)
        device_ = saved;
}

void KeisEngine::renderPage(int page, Canvas& canvas, double zoom) {
    P3KeisParm p;
    p.strIOkbn = canvas.isPrinter() ? "LPT" : "SCR";
    p.strSaiDev = p.strIOkbn;
    p.intZoom = static_cast<std::int16_t>(std::lround(zoom));
    p.intFromPage = p.intToPage = static_cast<std::int16_t>(page);
    std::vector<Pending> keep;
    // The job may hold graphics not yet drawn. Swapping them out keeps them off this canvas and
    // saves them from being flushed by the replay.
    keep.swap(pending_);
    const FontCache cache = fontCache_;
    const QFont font = font_;
    const FontLook look = look_;
    const CharCell cell = cell_;
    sai(p, &canvas);
    pending_.swap(keep);
    // sai has changed the font and cell state; without these copies the job's next item would be
    // drawn in the replay's font.
    fontCache_ = cache;
    font_ = font;
    look_ = look;
    cell_ = cell;
}

void KeisEngine::showPage(int page, double zoom) {
    previewZoom_ = zoom;
    if (preview_)
        preview_->clearPaper();
    P3KeisParm p;
    p.strIOkbn = "SCR";
    p.strSaiDev = "SCR";
    p.intPrevKind = static_cast<std::int16_t>(previewKind_ < 0 ? 0 : previewKind_);
    // Drawing uses whole percents while previewZoom_ keeps the exact value: 87.6 is drawn at 88.
    // Page 0 stands for the current page.
    p.intZoom = static_cast<std::int16_t>(std::lround(zoom));
    p.intFromPage = p.intToPage = static_cast<std::int16_t>(page == 0 ? curPage_ : page);
    sai(p);
}

void KeisEngine::nextPage(int prevKind) {
    // While page 3 waits, closedPages_ is 2, so 2 < 3 answers the KAI. After paging back to page 2
    // the test 2 < 2 fails, and page 3 is replayed instead.
    if (closedPages_ < curPage_) {
        // The newest page: the waiting KAI answers "NT".
        pageAnswer_ = 1;
        if (preview_)
            preview_->answered();
        return;
    }
    if (preview_)
        preview_->setPrevEnabled(true);
    ++curPage_;
    if (preview_) {
        preview_->setPageLabel(curPage_ + startPage_ - 1);
        preview_->clearPaper();
    }
    showCurrentPage(prevKind);
}

void KeisEngine::showCurrentPage(int prevKind) {
    P3KeisParm p;
    p.strIOkbn = p.strSaiDev = "SCR";
    p.intPrevKind = static_cast<std::int16_t>(prevKind);
    p.intZoom = 100;
    p.intFromPage = p.intToPage = static_cast<std::int16_t>(curPage_);
    previewZoom_ = 100;
    sai(p);
}

void KeisEngine::prevPage(int prevKind) {
    if (curPage_ <= 1)
        return;
    if (curPage_ == 2 && preview_)
        preview_->setPrevEnabled(false);
    --curPage_;
    if (preview_) {
        preview_->clearPaper();
        preview_->setPageLabel(curPage_ + startPage_ - 1);
    }
    showCurrentPage(prevKind);
    if (preview_)
        preview_->setPrevEnabled(curPage_ != 1);
}

void KeisEngine::printPage(int page, double zoom) {
    if (!printerReady())
        return;
    const int which = page == 0 ? curPage_ : page;
    P3KeisParm p;
    p.strIOkbn = p.strSaiDev = "LPT";
    p.intZoom = static_cast<std::int16_t>(std::lround(zoom));
    p.intFromPage = p.intToPage = static_cast<std::int16_t>(which);
    // Must be cleared before the replay, or the flag of an earlier printed page would suppress
    // this page's hook.
    hookCalledInReplay_ = false;
    const Device saved = device_;
    // The newest page's KAI is the one still waiting for the user: the page
    // has no recorded KAI, so its keys are given to the replay, which calls
    // the hook before the page's document ends.
    const bool newest = kaiWaiting_ && which == curPage_ && closedPages_ < curPage_;
    replayPageKeys_ = newest ? &waitingKaiKeys_ : nullptr;
    sai(p);
    replayPageKeys_ = nullptr;
    // sai leaves the engine on the printer; without this the job's next items would be printed
    // instead of shown.
    device_ = saved == Device::Printer ? Device::Printer : Device::Preview;
    devCode_ = device_ == Device::Printer ? "LPT" : "SCR";
}

double KeisEngine::zoomFitWidth() const {
    if (!preview_ || page_.intPaperWid <= 0)
        return 100;
    // The factor 99 leaves a narrow margin: a view exactly as wide as the paper gives 99 percent.
    return 99.0 * preview_->motherWidthTwips() / (page_.intPaperWid * kTwipsPerMm);
}

double KeisEngine::zoomFitPage() const {
    if (!preview_ || page_.intPaperWid <= 0 || page_.intPaperLen <= 0)
        return 100;
    // The smaller ratio wins so the whole page is visible: 120 by width and 80 by height give 80.
    return std::min(100.0 * preview_->motherWidthTwips() / (page_.intPaperWid * kTwipsPerMm),
                    100.0 * preview_->motherHeightTwips() / (page_.intPaperLen * kTwipsPerMm));
}

void KeisEngine::redisplay() {
    if (previewZoom_ == 0)
        previewZoom_ = 100;
    showPage(0, previewZoom_);
}

void KeisEngine::drawGrid(int mode, double interval, bool recordIt, bool verticalLabels,
                          bool horizontalLabels, P3KeisParm& parm, bool zoomFromCache) {
    // The loops below advance by interval and would never end with 0 or a negative step.
    if (interval <= 0)
        return;
    if (zoomFromCache)
        parm.intZoom = static_cast<std::int16_t>(fontCache_.zoom);
    device_ = Device::Preview;
    devCode_ = "SCR";
    // The grid covers the area inside the margins, in millimetres. With W at 190 and an interval
    // of 50, lines stand at 0, 50, 100 and 150, and none at the right edge.
    const double W = page_.intPaperWid - page_.intLeftMgn - page_.intRightMgn;
    const double H = page_.intPaperLen - page_.intTopMgn - page_.intBtmMgn;
    // With 1 the grid stays out of the record, so it disappears at the next replay of the page.
    parm.intNoRecord = recordIt ? 0 : 1;
    auto line = [&](double y1, double x1, double y2, double x2) {
        // line and label share parm, so each sets its own item kind and positions again before the
        // call.
        parm.strKMkubun = "GRF";
        parm.strGRFkind = "LIN";
        parm.intLineStyle = 2;
        parm.intLineWidth = 1;
        parm.sngY1 = float(y1), parm.sngX1 = float(x1), parm.sngY2 = float(y2), parm.sngX2 = float(x2);
        std::string none;
        call("PRN", none, parm);
    };
    auto label = [&](double y, double x, double value) {
        parm.strKMkubun = "MOJ";
        parm.strGRFkind.clear();
        parm.intFontNo = 2;
        parm.intFontStyle = 0;
        parm.sngImjp = 7;
        parm.sngY1 = float(y), parm.sngX1 = float(x);
        char buf[16];
        // Rounded and padded to three digits: 5 gives "005" and 12.5 gives "013".
        std::snprintf(buf, sizeof buf, "%03d", static_cast<int>(std::lround(value)));
        std::string t = buf;
        call("PRN", t, parm);
    };
    if (mode == 1 || mode == 3) {
        for (double x = 0; x <= W; x += interval)
            line(0, x, H, x);
        if (verticalLabels)
            for (double y = 0; y <= H; y += interval)
                label(y, -4, y);
    }
    if (mode == 2 || mode == 3) {
        for (double y = 0; y <= H; y += interval)
            line(y, 0, y, W);
        if (horizontalLabels)
            for (double x = 0; x <= W; x += interval)
                label(-2.2, x, x);
    }
    // Back to 0, because the caller's record may be used for further calls, which must be
    // recorded.
    parm.intNoRecord = 0;
    // No KAI follows the grid, so its collected lines have to be drawn here.
    drawPending();
    endPreviewPainting();
}

void KeisEngine::requestDump() {
    pageAnswer_ = 9;
    if (preview_)
        preview_->answered();
}

void KeisEngine::setPreviewButtons() {
    if (preview_)
        preview_->applyButtons(env());
}

void KeisEngine::confirmBreak() {
    const std::string& dev = shared().strIOkbn;
    const std::string question = dev == "LPT"   ? "印刷を中断します。よろしいですか？"
                                 : dev == "SCR" ? "表示を中断します。よろしいですか？"
                                                : "印刷／表示を中断します。よろしいですか？";
    if (ui::showMessage(question, ui::Buttons::OkCancel, ui::Icon::Question) != ui::Answer::Ok)
        return;
    if (dev == "LPT")
        endPrinterDocument(true);
    // A 1 left here would make kai answer "NT"; with 0 it goes on to breakFlag_ and answers "BR".
    pageAnswer_ = 0;
    breakFlag_ = true;
    if (preview_)
        preview_->answered();
    hideProgress();
    processEvents();
}

void KeisEngine::confirmPrintBreak() {
    if (ui::showMessage("印刷を中断してもよろしいですか？", ui::Buttons::OkCancel, ui::Icon::Question,
                        "中断確認") != ui::Answer::Ok)
        return;
    progressBreak_ = true;
    if (progress_)
        progress_->hide();
    if (jobDevice_ == "LPT") {
        // Between pages (the last KAI done, the next page not begun) the
        // finished pages can go out whole; a half-drawn page cannot.
        const bool betweenPages = newSheetPending_;
        // The argument means abort: the finished pages go out only if keeping is switched on and
        // no page has been begun.
        endPrinterDocument(!(keepPagesOnBreak_ && betweenPages));
        // The job is over: the next page must not open a new document.
        breakFlag_ = true;
    }
    processEvents();
}

void KeisEngine::choosePrinter() {
    FRM_P3keis3 form;
    const auto names = printerCatalog().names();
    // The saved printer has to be taken over before fill, which is given printerName_ as the
    // current choice.
    takeSavedPrinter();
    form.fill(names, printerName_);
    form.exec();
    if (form.result() == "CAN")
        return;
    const std::string chosen = form.chosen();
    if (std::find(names.begin(), names.end(), chosen) == names.end())
        return; // a name no installed printer carries changes nothing
    printerName_ = chosen;
    savePrinter(chosen);
}

void KeisEngine::unloadWindows() {
    // Painting on the preview has to end before the window it belongs to is deleted.
    endPreviewPainting();
    if (preview_ && preview_->waiting())
        preview_->answered();
    delete preview_;
    preview_ = nullptr;
    // With -1 no kind is loaded, and showPage then asks for kind 0.
    previewKind_ = -1;
    previewLoaded_ = false;
    delete progress_;
    progress_ = nullptr;
    progressShown_ = false;
}

} // namespace tmv::print
