// The address print run: from the lines of the address data file to the
// postcard or label composer, one postcard per page or one label sheet per
// page, through the print engine.
//
// On the printer the pages go out in printer documents of `pagesPerDocument`
// pages: the recorder (DmPrintRecorder) commits a document's members in one
// transaction as soon as the document is accepted (the print system took it,
// or its PDF file was written whole), and a document that was refused or
// could not be written records nothing and ends the run ("NG"). Into a PDF
// file (the print-to-file setting) the whole run is one document and so one
// file: its fonts are embedded once (a font subset costs about an eighth of
// a 50-card document), it is synced once and recorded in one transaction
// when it is in place; a run stopped before that records nothing, and the
// next run prints its cards again. A confirmed break between
// pages ends the open document with the pages finished so far (they are
// printed and recorded) and begins no further page, so a run broken off
// after two of five cards records exactly those two. The preview is one
// document-less job; pages printed from it are recorded by the engine's
// hook, each on its own.
#pragma once

#include "dm/AddrLayout.h"
#include "dm/DmAddrData.h"

#include <filesystem>
#include <functional>
#include <string>

namespace tmv::dm {

// The default batch: a postcard tray's worth.
inline constexpr int kPagesPerDocument = 50;

struct AddrRunSettings {
    std::string device = "SCR"; // "SCR" or "LPT"
    bool postcard = true;
    // Postcards.
    int sizeMode = 1;           // 1 automatic, 2 fixed sizes
    double addrPt = 20, namePt = 30;
    int direction = 1;          // 1 vertical, 2 horizontal
    int dash = 1;               // 1 as is, 2 "｜", 3 "の"
    int rangeMode = 1;          // 1 all, 2 first..last
    int first = 1, last = 1;
    std::string pictureFile;
    // Both.
    int sender = 2;             // 1 not printed, 2 printed
    int member = 2;             // 1 not printed, 2 printed
    double vShift = 0, hShift = 0; // signed mm
    std::string fontName = "ＭＳ 明朝";
    // Labels.
    TackSheet sheet;
    int startRow = 1, startColumn = 1;
    int frames = 2;             // 1 no frames, 2 frames
    // Printer pages per printer document, and so per recorded batch. Each
    // document costs a print job and a transaction (at 1 page a document,
    // 10,000 cards take about twelve times as long); a printer that fails
    // loses at most the open batch, which is then not recorded either.
    int pagesPerDocument = kPagesPerDocument;
    // Into a PDF file as well: a file per `pagesPerDocument` pages, as a
    // printer takes them (the tests stand a file in for a printer).
    bool filePerDocument = false;
    // Where the members of a PDF document wait for their recording while the
    // file is put in place (kDmPrintJournalFile of the local folder); ""
    // records right after the file appears, without a journal.
    std::filesystem::path journal;
};

// Font sizes by text length (characters).
double SP_HagakiAddrSize(std::string_view text);
double SP_HagakiSenderSize(std::string_view text);
double SP_HagakiLabelSize(std::string_view text, double labelWidth);

PostcardCard fillPostcard(const DmAddrData& data, std::size_t index, const AddrRunSettings& s);
LabelEntry fillLabel(const DmAddrLine& line, const AddrRunSettings& s);

// The range check of postcards: "" or the message (nothing printed).
std::string checkPostcardRange(const AddrRunSettings& s);

struct AddrRunResult {
    std::string answer = "OK"; // the last composer answer: "OK", "NG", "BR"
    int pages = 0;             // pages sent to the engine
};

// Runs the whole print. `afterPageEnd` (tests) is called after each page's
// KAI with the 1-based page number.
AddrRunResult runAddressPrint(const DmAddrData& data, const AddrRunSettings& s,
                              const std::function<void(int)>& afterPageEnd = {});

// One pass of the dialog: checks, the print, the recording of printed pages
// and, after a printer pass of which at least one page was accepted, the DM
// number's stamp with the number of addresses of the pass. Nothing is stamped
// when nothing was printed (no printer, a refused range or sheet, every page
// refused). A refusal shows its message; the caller shows the dialog again.
struct DmPassResult {
    std::string answer;        // "PV" preview, "OK" printer pass, "NG" nothing printed
    bool stamped = false;
    std::int64_t rowsAdded = 0;
};
DmPassResult runDmPrintPass(db::Database& master, const std::string& dmNo, const DmAddrData& data,
                            const AddrRunSettings& s, const DmClock& clock = DmClock::system(),
                            const std::function<void(int)>& afterPageEnd = {});

} // namespace tmv::dm
