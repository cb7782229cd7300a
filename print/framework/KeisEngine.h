// The ruled-line print engine: one job at a time per program, described as a
// stream of three-letter commands on a `P3KeisParm` record.
//
//   OPN  open a job on "LPT" (the printer, or numbered PDF files when the
//        print-to-file setting names one), "SCR" (the preview window) or
//        "FIL" (a CP932 text file, "OUT" new or "APN" append)
//   PRN  one item on the page: "MOJ" text (box-drawing characters become
//        ruled lines), "KIN"/"KIT" spread texts, "MMJ" circled character,
//        "GRF" graphics ("LIN", "BOX", "CIR", "EN1", "EN2", "MGN")
//   IMG  a picture file;  PAT  the character cell height (twips)
//   KAI  end of page: on the printer the end-of-page hook and a new sheet,
//        on the preview the window waits for the user ("NT" next, "BR"
//        break, "DG" dump), on a file a form feed line
//   CLS  end of job;  STS  load and publish the page format;  SAI  replay
//
// Answers: "OK", "NG" (no printer, bad format), "BR" (every call after a
// break until the next OPN or CLS), and KAI's page answer. A wrong command,
// device, open mode or item kind is a programming error of the caller: the
// engine shows a message naming the field and the program ends.
//
// An IMG call on "FIL" does nothing (a text file has no pictures); a graphic
// of line width 0 (a line kind the writer does not know) draws nothing; a
// spread text of one character stands at its start; a full list of pending
// graphics (3,000) is drawn at once, so nothing is lost.
//
// Where things land: positions are millimetres from the format's margins;
// pages are drawn in paper coordinates plus the paper kind's printable-area
// origin (Geometry.h, `paperOrigin`), the same on the printer, in a PDF and
// on the preview.
//
// Every call of a job (up to 26,000) is recorded with its page, so the
// preview can show older pages and print one page again (`printPage`); each
// page printed from the preview is a print document of its own, and its page
// call comes before its document ends.
//
// A document counts as accepted only when it went out whole: the print
// system took it, or its PDF file was written whole (PdfFile.h). Otherwise
// the user is told "プリンタに出力できません" and the host hears a document
// that was not accepted.
//
// The engine's jobs stand in files of their own: the entry and the
// commands (KeisEngine.cpp), the items on the page and their fonts
// (KeisDrawing.cpp), the replay of the record and the preview's operations
// (KeisReplay.cpp), the devices (KeisDevices.cpp).
//
// Cost: a text is one drawing call whatever its length (characters are set
// on the cell grid in one glyph run); graphics are collected per page and
// drawn at KAI or CLS in one pass; replaying a page scans the record once.
#pragma once

#include "print/framework/CallRecord.h"
#include "print/framework/Canvas.h"
#include "print/framework/Geometry.h"
#include "print/framework/PrintParms.h"

#include <QFont>
#include <QImage>
#include <QPointer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QPagedPaintDevice;
class QPainter;
class QPrinter;

namespace tmv::print {

class PdfFileDocument;
class PreviewForm;
class FRM_P3keis2;

// What the printing program does with printed pages. The list and report
// programs keep the default (nothing); the DM address printing records the
// keys of each page as printed.
class PrintHost {
public:
    virtual ~PrintHost() = default;
    // Once per page that went to a printer (a job's KAI on "LPT", or one
    // page printed from the preview), with that page's own keys.
    virtual void pagePrinted(const PageKeys& keys) {}
    // A document to a PDF file was written whole and synced and is about to
    // appear under `file` (after the page calls of its pages, before
    // documentEnded). Answer false to have it removed instead: it then ends
    // not accepted.
    virtual bool documentWritten(const std::filesystem::path& file) { return true; }
    // A printer document ended: `accepted` is false when the printer (or the
    // PDF writer) failed or the document was broken off and discarded. A
    // failure was told to the user ("プリンタに出力できません").
    virtual void documentEnded(bool accepted) {}
};

// The records every printing program shares with the framework.
struct PrintState {
    P3KeisParm keis;       // the framework's shared engine record
    P3PageEnv env;         // the page environment
    PrintFormatRec format; // the page format in memory
    std::string strP3Result;
    P2OutParm p2;
    P2TableParm table;
    bool barMode = false; // settings' ruled-line option "BO": "|" prints as bars
};
PrintState& printState();

class KeisEngine {
public:
    KeisEngine();
    ~KeisEngine();
    KeisEngine(const KeisEngine&) = delete;
    KeisEngine& operator=(const KeisEngine&) = delete;

    // SP_P3Keis: carries out one command; answers the result word.
    std::string call(std::string_view fcd, std::string& text, P3KeisParm& parm);

    // SP_P3LoadPageFmt (STS): loads the page format and publishes it in
    // the page environment. A bad or missing format shows the message and
    // publishes nothing; answers whether the format was good.
    bool loadPageFormat(P3KeisParm& parm);

    // Preview operations (the windows' buttons call them).
    void showPage(int page, double zoom);
    void nextPage(int prevKind);
    void prevPage(int prevKind);
    void printPage(int page, double zoom);
    double zoomFitWidth() const;
    double zoomFitPage() const;
    void redisplay();
    void drawGrid(int mode, double interval, bool record, bool verticalLabels, bool horizontalLabels,
                  P3KeisParm& parm, bool zoomFromCache);
    void requestDump();
    void setPreviewButtons();
    void confirmBreak();
    // "ESC:中断" of the printing window, confirmed: the job stops; every
    // further call answers "BR" until CLS, so no page after the break starts
    // a document of its own. The open printer document is discarded, or,
    // when the program keeps finished pages and no page is half drawn,
    // ended and handed to the printer (its pages count as printed).
    void confirmPrintBreak();
    // Whether a confirmed printing break keeps the pages finished before it
    // (the DM address print, which records them); off by default.
    void setKeepPagesOnBreak(bool keep) { keepPagesOnBreak_ = keep; }
    // True after a break until the next OPN or CLS.
    bool breakPending() const { return breakFlag_; }
    // True when a printer document of the job (since its OPN) could not be
    // begun or was not accepted (its message was shown).
    bool documentFailed() const { return documentFailed_; }
    void choosePrinter();
    // Unloads the preview and progress windows (a print program's end); the
    // next job loads them again.
    void unloadWindows();

    // The page renderer: draws recorded page `page` onto any canvas at a zoom
    // (no window, no printer, nothing recorded, no hook called).
    void renderPage(int page, Canvas& canvas, double zoom);

    // State, for the windows and for tests.
    int currentPage() const { return curPage_; }
    int closedPages() const { return closedPages_; }
    int startPage() const { return startPage_; }
    const CallRecord& record() const { return record_; }
    PreviewForm* preview() const { return preview_; }
    FRM_P3keis2* progress() const { return progress_; }
    const std::string& printerName() const { return printerName_; }
    void setPrinterName(const std::string& name) { printerName_ = name; }
    bool detail() const { return detail_; }
    void setDetail(bool on) { detail_ = on; }
    double previewZoom() const { return previewZoom_; }
    // The PDF files written by print-to-file jobs of this process, oldest first.
    const std::vector<std::string>& printedFiles() const { return printedFiles_; }
    // Every primitive drawn is also sent here (tests check geometry with it).
    void setTap(Canvas* tap) { tap_ = tap; }
    const CharCell& cell() const { return cell_; }
    // The page format of the running (or last) job.
    const PrintFormatRec& pageFormat() const { return page_; }

private:
    enum class Device { None, Printer, Preview, File };

    // Commands.
    std::string opn(P3KeisParm& parm);
    std::string prn(std::string& text, P3KeisParm& parm);
    std::string kai(P3KeisParm& parm, bool replaying);
    void cls(bool replaying);
    void img(const std::string& text, const P3KeisParm& parm);
    void sai(P3KeisParm& parm, Canvas* onto = nullptr);
    // The preview's current page again at full size (paging back and forth).
    void showCurrentPage(int prevKind);
    void pat(const std::string& text);

    // Drawing.
    Canvas* canvas();
    void drawItem(std::string& text, P3KeisParm& parm);
    void drawText(const std::string& text, const P3KeisParm& parm);
    void drawSpread(const std::string& text, const P3KeisParm& parm, bool vertical);
    void drawMargin();
    struct Pending {
        std::string kind, grf;
        float y1, x1, y2, x2;
        std::int16_t zoom, lineStyle, lineWidth, fillStyle;
        std::uint32_t lineColor, fillColor;
        std::int32_t mojiWidth;
    };
    void addPending(const P3KeisParm& parm);
    void drawPending();
    void drawOnePending(const Pending& p, Canvas& c);
    void applyFont(P3KeisParm& parm);
    void emptyFontCache(int zoom);
    void sizePreview(int zoom);

    // Devices.
    // Whether a job can print (told to the user when not); the program's
    // printer is the user's saved one from its first use on.
    bool printerReady();
    void takeSavedPrinter();
    bool beginPrinterDocument();
    void endPrinterDocument(bool abort);
    void setPrinterPaper();
    void ensurePreview(int prevKind);
    void endPreviewPainting();
    void showProgress(const P3KeisParm& parm);
    void hideProgress();
    void writeFileLine(const std::string& text);

    // Shared state.
    P3KeisParm& shared() const;
    P3PageEnv& env() const;

    Device device_ = Device::None;
    std::string devCode_;
    std::string jobDevice_; // device of the open job
    PreviewForm* preview_ = nullptr;
    int previewKind_ = -1;
    FRM_P3keis2* progress_ = nullptr;
    bool previewLoaded_ = false;
    int curPage_ = 1, closedPages_ = 0, startPage_ = 1;
    bool pageHasContent_ = false, progressShown_ = false, progressBreak_ = false, titlesSet_ = false;
    int progressCounter_ = 0;
    int pageAnswer_ = 0;
    bool breakFlag_ = false;
    bool documentFailed_ = false;
    bool detail_ = true;
    bool replaying_ = false;
    bool replayBeginFailed_ = false; // the replay's printer document could not be begun
    bool hookCalledInReplay_ = false;
    PageKeys waitingKaiKeys_; // keys of the KAI whose page the preview shows
    bool kaiWaiting_ = false;

    PrintFormatRec page_; // the page settings of the job
    struct FontCache {
        int fontNo = 0;
        std::string name;
        int style = 0;
        double size = 0;
        int zoom = 999;
    } fontCache_;
    // The items' font as the calls left it, and one QFont made per look and
    // kept (a kept QFont keeps what the font system resolved for it).
    struct FontLook {
        QString family; // empty: the application's default
        int pixels = 1;
        bool bold = false, underline = false;
        bool operator==(const FontLook&) const = default;
    };
    const QFont& fontOf(const FontLook& look);
    FontLook look_;
    std::vector<std::pair<FontLook, QFont>> fonts_;
    QFont font_;
    CharCell cell_;
    double previewZoom_ = 0;
    std::vector<Pending> pending_;
    CallRecord record_;

    // The printer job: a printer of the print system, or a PDF file.
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<PdfFileDocument> pdf_;
    QPagedPaintDevice* paged() const;
    // Keys of the preview's newest page while it is printed from the preview
    // (its KAI is still waiting, so the replay has no KAI of its own).
    const PageKeys* replayPageKeys_ = nullptr;
    std::unique_ptr<QPainter> printerPainter_;
    std::unique_ptr<Canvas> printerCanvas_;
    bool newSheetPending_ = false;
    bool keepPagesOnBreak_ = false;
    std::string printerFile_;
    std::string printerName_;
    bool printerNameSet_ = false;
    std::vector<std::string> printedFiles_;

    // The preview picture.
    std::unique_ptr<QPainter> previewPainter_;
    std::unique_ptr<Canvas> previewCanvas_;

    Canvas* override_ = nullptr; // renderPage's canvas
    Canvas* tap_ = nullptr;
    std::unique_ptr<Canvas> tee_;

    int file_ = -1; // the "FIL" output, opened through foundation::openOutputFile
};

// The engine of the program.
KeisEngine& engine();

// SP_P3Keis on the program's engine: `ret` receives the answer.
void SP_P3Keis(std::string_view fcd, std::string& text, P3KeisParm& parm, std::string& ret);
std::string SP_P3Keis(std::string_view fcd, std::string text, P3KeisParm& parm);

// SP_P3LoadPageFmt: the STS of the shared record, as the print programs'
// set-up calls it (intSyoSiki and strFmtFile set by the caller).
void SP_P3LoadPageFmt(P3KeisParm& parm);

void setPrintHost(PrintHost* host); // nullptr: the empty hook
PrintHost& printHost();

// The end of a program after a programming error of a print call (the
// message was shown). Tests replace it to see the message without ending.
void setProgramEndHook(std::function<void()> hook);
[[noreturn]] void endAfterProgrammingError(const std::string& message);

} // namespace tmv::print
