#include "print/framework/KeisEngine.h"

#include "print/framework/KeisInternal.h"
#include "print/framework/PdfFile.h"
#include "print/framework/PreviewWindows.h"
#include "print/framework/PrinterSettings.h"
#include "print/framework/ProgressWindow.h"

#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"
#include "platform/ui/MessageBox.h"

#include <QCoreApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>

#ifdef __GLIBC__
#include <malloc.h>
#endif

// The engine's devices: the printer or PDF document of a job, the preview's
// picture, the progress window and the text file.

namespace tmv::print {
namespace {

// The paper codes of the format file and the sizes they stand for; any
// other code is the format's own width and length.
struct PaperCode {
    int code;
    QPageSize::PageSizeId size;
};
constexpr PaperCode kPaperCodes[] = {
    {1, QPageSize::Letter}, {5, QPageSize::Legal},  {8, QPageSize::A3},     {9, QPageSize::A4},
    {11, QPageSize::A5},    {12, QPageSize::JisB4}, {13, QPageSize::JisB5}, {43, QPageSize::Postcard},
};

QPageSize pageSizeOf(const PrintFormatRec& f) {
    for (const PaperCode& p : kPaperCodes)
        if (p.code == f.intPaperSize)
            return QPageSize(p.size);
    const double a = std::max<int>(f.intPaperWid, 1), b = std::max<int>(f.intPaperLen, 1);
    return QPageSize(QSizeF(std::min(a, b), std::max(a, b)), QPageSize::Millimeter, QString(),
                     QPageSize::ExactMatch);
}

// Qt's PDF writer (a printer's job goes out through it as well) compresses
// each page's stream through an output buffer of 16 MB. Under glibc's
// default thresholds every page maps that buffer anew, or grows the heap by
// it and trims it back when it is freed: page-table work and page faults
// that cost about three times what drawing a postcard costs, in a fresh
// process (a heap that happens to be large hides it). With the thresholds
// above the buffer's size it stays in the heap and is reused page after
// page; only the part a page writes is ever touched, so the resident size
// hardly moves. Set once, process-wide, before the first printer document.
void keepPageBuffersInHeap() {
#ifdef __GLIBC__
    static const bool set = [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024); // the largest glibc takes
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
        return true;
    }();
    (void)set;
#endif
}

} // namespace

using keis::processEvents;
using keis::q;
using keis::trimBlanks;

bool KeisEngine::printerReady() {
    if (!keis::printerAvailable()) {
        ui::showMessage("プリンタが１つもありません\nプリンタを最低１つはつけてください\n", ui::Buttons::Ok,
                        ui::Icon::Critical);
        return false;
    }
    takeSavedPrinter();
    return true;
}

void KeisEngine::takeSavedPrinter() {
    if (!printerNameSet_) {
        printerName_ = startPrinter();
        printerNameSet_ = true;
    }
}

Canvas* KeisEngine::canvas() {
    Canvas* c = nullptr;
    if (override_) {
        c = override_;
    } else if (device_ == Device::Printer) {
        if (!beginPrinterDocument())
            return nullptr;
        if (newSheetPending_) {
            paged()->newPage();
            newSheetPending_ = false;
        }
        c = printerCanvas_.get();
    } else if (device_ == Device::Preview && preview_) {
        if (!previewPainter_) {
            previewPainter_ = std::make_unique<QPainter>(&preview_->paper());
            previewPainter_->setRenderHint(QPainter::Antialiasing, false);
            const PaperOrigin o = paperOrigin(page_.intPaperSize);
            const double s = twipsScale(preview_->paperZoom());
            previewCanvas_ = std::make_unique<PainterCanvas>(
                *previewPainter_, false, QPointF(o.left.inMm() * s, o.top.inMm() * s), 96.0, true);
        }
        c = previewCanvas_.get();
    }
    if (c && tap_ && !override_) {
        tee_ = std::make_unique<TeeCanvas>(*c, *tap_);
        return tee_.get();
    }
    return c;
}

QPagedPaintDevice* KeisEngine::paged() const {
    if (pdf_ && pdf_->ok())
        return &pdf_->writer();
    return printer_.get();
}

bool KeisEngine::beginPrinterDocument() {
    if (printerPainter_)
        return true;
    if (replaying_ && replayBeginFailed_)
        return false; // told once for the page printed from the preview
    const std::string toFile = printToFileSetting();
    std::string problem;
    keepPageBuffersInHeap();
    if (!toFile.empty()) {
        pdf_ = std::make_unique<PdfFileDocument>(toFile);
        if (pdf_->ok()) {
            printerFile_ = pdf_->target().string();
            pdf_->writer().setCreator(QStringLiteral("TMV"));
            pdf_->writer().setTitle(QCoreApplication::applicationName());
            pdf_->writer().setResolution(1200);
        } else {
            problem = pdf_->problem();
            pdf_.reset();
        }
    } else {
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer_->setFullPage(true);
        printer_->setCreator(QStringLiteral("TMV"));
        printer_->setDocName(QCoreApplication::applicationName());
        printerFile_.clear();
        printer_->setPrinterName(q(printerName_));
    }
    if (paged()) {
        setPrinterPaper();
        printerPainter_ = std::make_unique<QPainter>();
        if (!printerPainter_->begin(paged()))
            printerPainter_.reset();
    }
    if (!printerPainter_) {
        pdf_.reset();
        printer_.reset();
        ui::showMessage("プリンタに出力できません\n" + (toFile.empty()    ? printerName_
                                                        : problem.empty() ? printerFile_
                                                                          : problem),
                        ui::Buttons::Ok, ui::Icon::Critical);
        // A job stops here; one page printed from the preview just fails.
        if (!replaying_)
            breakFlag_ = true;
        else
            replayBeginFailed_ = true;
        documentFailed_ = true;
        printHost().documentEnded(false);
        return false;
    }
    const PaperOrigin o = paperOrigin(page_.intPaperSize);
    printerCanvas_ = std::make_unique<PainterCanvas>(
        *printerPainter_, true, QPointF(o.left.inTwips(), o.top.inTwips()),
        printer_ ? printer_->resolution() : pdf_->writer().resolution(), false);
    newSheetPending_ = false;
    return true;
}

void KeisEngine::endPrinterDocument(bool abort) {
    if (!printerPainter_)
        return;
    printerCanvas_.reset();
    tee_.reset();
    bool accepted = false;
    std::string problem;
    if (abort) {
        if (printer_)
            printer_->abort();
        if (printerPainter_->isActive())
            printerPainter_->end();
        if (pdf_)
            pdf_->discard();
    } else if (pdf_) {
        // Whole or not at all: every write checked, the trailer on disk,
        // synced, and only then put in place under its name.
        const bool ended = printerPainter_->end();
        accepted = ended && pdf_->finish() && printHost().documentWritten(pdf_->target()) && pdf_->publish();
        if (accepted)
            printedFiles_.push_back(pdf_->target().string());
        else
            problem = pdf_->problem().empty() ? pdf_->target().string() : pdf_->problem();
        if (!accepted)
            pdf_->discard();
    } else {
        accepted = printerPainter_->end() && printer_->printerState() != QPrinter::Error;
        if (!accepted)
            problem = printerName_;
    }
    printerPainter_.reset();
    printer_.reset();
    pdf_.reset();
    newSheetPending_ = false;
    if (!abort && !accepted) {
        documentFailed_ = true;
        ui::showMessage("プリンタに出力できません\n" + problem, ui::Buttons::Ok, ui::Icon::Critical);
    }
    printHost().documentEnded(accepted);
}

void KeisEngine::setPrinterPaper() {
    const QPageSize size = pageSizeOf(page_);
    const auto orientation = page_.intOrient == 1 ? QPageLayout::Portrait : QPageLayout::Landscape;
    if (pdf_ && pdf_->ok()) {
        // A file has no hardware margins: the page is the paper, drawn from its corner.
        QPageLayout layout(size, orientation, QMarginsF(0, 0, 0, 0));
        layout.setMode(QPageLayout::FullPageMode);
        pdf_->writer().setPageLayout(layout);
        return;
    }
    if (!printer_)
        return;
    // Size and orientation one by one: a whole layout with zero margins is
    // refused by printers whose hardware margins are wider. The page is drawn
    // from the paper corner (full page) all the same.
    printer_->setPageSize(size);
    printer_->setPageOrientation(orientation);
    printer_->setFullPage(true);
    if (printer_->pageLayout().orientation() != orientation && shared().strIOkbn == "LPT") {
        ui::showMessage(page_.intOrient == 1 ? "このプリンターは、\n印刷用紙設定を自動的に縦にできません。\n"
                                               "現在は横になっています。\n縦にてしてください。\n"
                                             : "このプリンターは、\n印刷用紙設定を自動的に横にできません。\n"
                                               "現在は縦になっています。\n横にてしてください。\n");
    }
}

void KeisEngine::ensurePreview(int prevKind) {
    if (preview_ && previewKind_ != prevKind) {
        endPreviewPainting();
        preview_->hide();
        preview_->deleteLater();
        preview_ = nullptr;
    }
    if (!preview_) {
        if (prevKind == 1)
            preview_ = new FRM_P3keishg;
        else
            preview_ = new FRM_P3keis1;
        previewKind_ = prevKind;
        // Size switch 800: a window of 12000 × 9000 twips, not maximized.
        if (shared().intScrSize == 800)
            preview_->resize(800, 600);
    }
    preview_->setDetailChecked(true);
    previewLoaded_ = true;
}

void KeisEngine::sizePreview(int zoom) {
    if (override_ || device_ != Device::Preview || !preview_)
        return;
    if (zoom == 0 || zoom == fontCache_.zoom)
        return;
    endPreviewPainting();
    preview_->resizePaper(page_.intPaperWid, page_.intPaperLen, zoom);
}

void KeisEngine::endPreviewPainting() {
    tee_.reset();
    previewCanvas_.reset();
    if (previewPainter_) {
        previewPainter_->end();
        previewPainter_.reset();
    }
    if (preview_)
        preview_->paperChanged();
}

void KeisEngine::showProgress(const P3KeisParm& parm) {
    if (!progress_)
        progress_ = new FRM_P3keis2;
    progress_->setWindowTitle(q(trimBlanks(env().strPrnPgmId)));
    progress_->setPage(progressCounter_);
    progress_->setTitles(q(trimBlanks(env().strPrnTitle1)), q(trimBlanks(env().strPrnTitle2)));
    progress_->setBreakVisible(env().intHideBreak != 1);
    progress_->show();
    progressShown_ = true;
    processEvents();
}

void KeisEngine::hideProgress() {
    if (progress_ && progressShown_) {
        progress_->hide();
        processEvents();
    }
    progressShown_ = false;
}

void KeisEngine::writeFileLine(const std::string& text) {
    // Characters code page 932 cannot hold never reach a report (entry
    // refuses them); should one come, it is written as "？" rather than
    // losing the line.
    std::string bytes;
    for (const auto& c : splitChars(text)) {
        auto b = codec::tryToCp932(c);
        bytes += b ? *b : codec::toCp932("？");
    }
    bytes += "\r\n";
    if (file_ >= 0)
        records::writeAll(file_, bytes);
}

} // namespace tmv::print
