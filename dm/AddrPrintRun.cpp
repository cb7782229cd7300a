/*
 * Turns the addressees of a DM into postcards or label sheets, drives the print engine page by
 * page and records the outcome. A pass checks its settings, installs a recorder as the print host,
 * runs the print and puts the former host back before it stamps the DM. Within the run a document
 * is opened when a page needs it, the page is filled, laid out and sent, then ended with its
 * members as page keys. The engine settings live in the shared printState(), so they are filled
 * before OPN, and CLS must follow the last page. An answer of "BR" or "NG" from a step ends the
 * loop.
 */
#include "dm/AddrPrintRun.h"

#include "foundation/TextUtil.h"
#include "platform/ui/MessageBox.h"
#include "platform/codec/Cp932.h"
#include "print/framework/KeisEngine.h"
#include "print/framework/PrinterSettings.h"

#include <algorithm>

namespace tmv::dm {

namespace {

// Counts UTF-8 characters, not bytes, because the size tables below go by characters. The step is
// at least 1, so a reported length of 0 cannot stall the loop.
std::size_t charCount(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); i += std::max<std::size_t>(1, codec::utf8CharLength(s, i)))
        ++n;
    return n;
}

// The search resumes behind the inserted text, so a replacement is never searched again. The text
// to find must not be empty, or the search would match at every position.
std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
    for (std::size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
        s.replace(p, from.size(), to);
    return s;
}

// True for an empty string as well as for half-width spaces only; a full-width space counts as
// text.
bool blankHalf(const std::string& s) {
    return s.find_first_not_of(' ') == std::string::npos;
}

// Both sizes start out equal. A caller that later sets pt alone leaves fallbackPt at the computed
// size.
PrintLine line(std::string text, const std::string& font, double pt) {
    PrintLine l;
    l.text = std::move(text);
    l.fontNo = 0;
    l.fontName = font;
    l.pt = pt;
    l.fallbackPt = pt;
    return l;
}

// Runs before each OPN. The format is chosen first, and the parameter block is reset whole so that
// nothing of the previous document, such as its page keys, carries over.
void openEngine(const AddrRunSettings& s, print::P3KeisParm& parm) {
    print::printState().format = s.postcard ? postcardFormat() : labelFormat();
    parm = print::P3KeisParm{};
    parm.strIOkbn = s.device;
    parm.intSyoSiki = 0;
    parm.intZoom = 100;
    parm.intFontNo = 1;
    parm.sngImjp = 20;
    parm.intCharGap = 0;
    parm.intLineStyle = 0;
    parm.intLineWidth = 0;
    parm.strOpenMode = "OUT";
    parm.intStartPage = 1;
    parm.intPrevKind = s.postcard ? 1 : 0;
    auto& env = print::printState().env;
    env.intHidePrint = env.intHidePrev = env.intHideNext = 0;
    env.strNextCaption = "次頁";
    env.intHideBreak = 0;
}

} // namespace

// Longer text gets a smaller size: 12 characters give 21 and 18 give 12. Empty text falls through
// to 7, as does text of 25 or more, so callers skip empty lines before taking a minimum.
double SP_HagakiAddrSize(std::string_view text) {
    const std::size_t n = charCount(text);
    if (n >= 1 && n <= 11) return 24;
    if (n == 12) return 21;
    if (n == 13 || n == 14) return 18;
    if (n == 15 || n == 16) return 15;
    if (n == 17) return 14;
    if (n >= 18 && n <= 20) return 12;
    if (n == 21 || n == 22) return 9;
    if (n == 23 || n == 24) return 8;
    return 7;
}

double SP_HagakiSenderSize(std::string_view text) {
    const std::size_t n = charCount(text);
    if (n >= 1 && n <= 13) return 10;
    if (n == 14 || n == 15) return 9;
    if (n == 16 || n == 17) return 8;
    return 7;
}

double SP_HagakiLabelSize(std::string_view text, double labelWidth) {
    const float len = static_cast<float>(charCount(text));
    double best = 8;
    for (float t = 8; t <= 20.0f; t += 0.5f)
        if (t * 0.4f * 1.1f * len <= static_cast<float>(labelWidth))
            best = t;
    return std::min(best, 14.0);
}

PostcardCard fillPostcard(const DmAddrData& data, std::size_t index, const AddrRunSettings& s) {
    const DmAddrLine a = data.line(index);
    // The sender comes from record 0 whatever the index, so the cards of a run share one sender.
    const DmAddrLine first = index == 0 ? a : data.line(0);
    PostcardCard c;
    const std::string nameText = "　" + a.name + a.honorific;
    // The address lines share the smallest size that any filled line or the name needs. With lines
    // of 12 and 18 characters and a name text of 7, the sizes are 21, 12 and 24: the address
    // prints at 12, while the name line keeps its own 24. The name text starts with a full-width
    // space, so it is never empty and 999 never survives.
    double size = 999;
    for (const std::string* t : {&a.add1, &a.add2, &a.add3, &nameText})
        if (!t->empty())
            size = std::min(size, SP_HagakiAddrSize(*t));
    double senderSize = 999;
    const std::string senderName = "　" + first.senderName;
    for (const std::string* t : {&first.senderAdd1, &first.senderAdd2, &first.senderAdd3, &senderName})
        if (!t->empty())
            senderSize = std::min(senderSize, SP_HagakiSenderSize(*t));
    c.zip = a.zip;
    std::string l1 = a.add1, l2 = a.add2, l3 = a.add3;
    // An address held in add1 alone moves to the second of the three lines.
    if (blankHalf(a.add2) && blankHalf(a.add3)) {
        l2 = a.add1;
        l1.clear();
        l3.clear();
    }
    c.recipient = {line(l1, s.fontName, size), line(l2, s.fontName, size), line(l3, s.fontName, size),
                   line("", s.fontName, size), line(nameText, s.fontName, SP_HagakiAddrSize(nameText))};
    // Chosen sizes replace pt only. Index 4 is the name, because the list has an empty fourth line
    // at this point.
    if (s.sizeMode == 2) {
        for (int i = 0; i < 3; ++i)
            c.recipient[i].pt = s.addrPt;
        c.recipient[4].pt = s.namePt;
    }
    // Direction 2 rebuilds the list with four lines at fixed sizes, which also discards the sizes
    // chosen just above. It has to stand before the dash step, which works on the final list.
    if (s.direction == 2) {
        c.recipient = {line(l1, s.fontName, 12), line(l2, s.fontName, 12), line(l3, s.fontName, 12),
                       line(nameText, s.fontName, 13)};
    }
    if (s.dash == 2 || s.dash == 3) {
        const char* to = s.dash == 2 ? "｜" : "の";
        for (PrintLine& l : c.recipient) {
            l.text = replaceAll(l.text, "－", to);
            // In direction 1 the long-vowel mark becomes the bar even when the full-width dash is
            // replaced by "の". Each replacement is one character for one, so the sizes computed
            // earlier still hold.
            if (s.direction == 1)
                l.text = replaceAll(l.text, "ー", "｜");
        }
    }
    if (s.sender == 2) {
        c.senderZip = first.senderZip;
        c.sender = {line(first.senderAdd1, s.fontName, senderSize), line(first.senderAdd2, s.fontName, senderSize),
                    line(first.senderAdd3, s.fontName, senderSize), line(senderName, s.fontName, senderSize)};
        if (s.dash == 2 || s.dash == 3) {
            const char* to = s.dash == 2 ? "｜" : "の";
            for (PrintLine& l : c.sender)
                l.text = replaceAll(replaceAll(l.text, "－", to), "ー", to);
        }
    }
    c.member = a.member;
    c.memberFlag = s.member;
    c.direction = s.direction;
    c.vShift = s.vShift;
    c.hShift = s.hShift;
    c.sizeMode = s.sizeMode;
    c.picture = !s.pictureFile.empty();
    c.pictureFile = s.pictureFile;
    return c;
}

// Unlike on a postcard, the name takes no part in the size of the address lines; it is fitted to
// the label width on its own, its two full-width spaces included.
LabelEntry fillLabel(const DmAddrLine& a, const AddrRunSettings& s) {
    LabelEntry e;
    double size = 999;
    for (const std::string* t : {&a.add1, &a.add2, &a.add3})
        if (!t->empty())
            size = std::min(size, SP_HagakiLabelSize(*t, s.sheet.b));
    // All three address lines were empty, so the starting value is still there.
    if (size == 999)
        size = 8;
    std::string l1 = a.add1, l2 = a.add2, l3 = a.add3;
    if (blankHalf(a.add2) && blankHalf(a.add3)) {
        l2 = a.add1;
        l1.clear();
        l3.clear();
    }
    const std::string nameText = "　" + a.name + "　" + a.honorific;
    e.zip = a.zip;
    e.lines = {line(l1, s.fontName, size), line(l2, s.fontName, size), line(l3, s.fontName, size),
               line(nameText, s.fontName, SP_HagakiLabelSize(nameText, s.sheet.b))};
    e.member = a.member;
    return e;
}

// Returns the message to show, or an empty string when the range is usable. An end beyond the data
// is not refused here; the run cuts it to the number of records.
std::string checkPostcardRange(const AddrRunSettings& s) {
    if (!s.postcard || s.rangeMode != 2)
        return "";
    if (s.first <= 0)
        return "印刷範囲開始を指定してください";
    if (s.last <= 0)
        return "印刷範囲終了を指定してください";
    if (s.last < s.first)
        return "印刷範囲の指定が間違っています";
    return "";
}

AddrRunResult runAddressPrint(const DmAddrData& data, const AddrRunSettings& s,
                              const std::function<void(int)>& afterPageEnd) {
    AddrRunResult result;
    print::P3KeisParm& parm = print::printState().keis;
    // Into a PDF file (the print-to-file setting) the run is one document:
    // the file carries each font once, is synced and put in place once, and
    // its members are recorded in one transaction once it is there.
    const bool perPageDocument =
        s.device == "LPT" && (s.filePerDocument || print::printToFileSetting().empty());
    bool open = false;
    // Called at the top of each page, not after a close, so a document that ends with the last
    // page is not followed by an empty one.
    auto ensureOpen = [&]() -> bool {
        if (open)
            return true;
        openEngine(s, parm);
        const std::string a = print::SP_P3Keis("OPN", " ", parm);
        if (a == "NG") {
            result.answer = "NG";
            return false;
        }
        open = true;
        return true;
    };
    // Returns false when the run must stop. The keys have to be in parm before KAI, which ends the
    // page with them. The break test follows the callback, so a break requested during it takes
    // effect before the next page.
    auto endPage = [&](const print::PageKeys& keys) -> bool {
        ++result.pages;
        parm.strPageKey = keys;
        const std::string k = print::SP_P3Keis("KAI", " ", parm);
        if (k == "BR") {
            result.answer = "BR";
            return false;
        }
        if (afterPageEnd)
            afterPageEnd(result.pages);
        if (print::engine().breakPending()) {
            result.answer = "BR";
            return false;
        }
        // With 3 pages per document, 7 pages close after pages 3 and 6, and finish() closes the
        // last one. The max keeps a setting of 0 from dividing by zero.
        if (perPageDocument && result.pages % std::max(1, s.pagesPerDocument) == 0) {
            print::SP_P3Keis("CLS", " ", parm);
            open = false;
            if (print::engine().documentFailed()) {
                result.answer = "NG"; // told already; no further document after a refused one
                return false;
            }
        }
        return true;
    };
    // A break between pages keeps the pages finished before it: they went
    // out whole and are recorded with their document.
    print::engine().setKeepPagesOnBreak(true);
    // Every return below goes through here, since the keep-pages setting belongs to the shared
    // engine and must be reset. A failed close turns only "OK" into "NG"; an earlier "BR" stays.
    auto finish = [&] {
        if (open) {
            print::SP_P3Keis("CLS", " ", parm);
            if (print::engine().documentFailed() && result.answer == "OK")
                result.answer = "NG";
        }
        open = false;
        print::engine().setKeepPagesOnBreak(false);
    };
    if (data.empty()) {
        finish();
        return result;
    }

    if (s.postcard) {
        std::size_t from = 0, to = data.size();
        // The range is 1-based and inclusive, the loop half-open: 3 to 5 becomes indexes 2, 3 and
        // 4. A start beyond the data prints nothing.
        if (s.rangeMode == 2) {
            from = static_cast<std::size_t>(std::max(1, s.first)) - 1;
            to = std::min<std::size_t>(to, static_cast<std::size_t>(s.last));
        }
        for (std::size_t i = from; i < to; ++i) {
            if (!ensureOpen())
                break;
            const PostcardCard card = fillPostcard(data, i, s);
            const std::string a = sendItems(layoutPostcard(card), parm);
            if (a == "BR" || a == "NG") {
                result.answer = a;
                break;
            }
            print::PageKeys keys{};
            keys[1] = card.member;
            if (!endPage(keys))
                break;
        }
        finish();
        return result;
    }

    const TackSheet& sheet = s.sheet;
    const std::vector<int> perSheet =
        labelsPerSheet(static_cast<int>(data.size()), sheet, s.startRow, s.startColumn);
    // Runs on across the sheets while k restarts on each: after a first sheet of 10 labels, the
    // second begins with record 10.
    std::size_t next = 0;
    const DmAddrLine first = data.line(0);
    for (std::size_t sh = 0; sh < perSheet.size(); ++sh) {
        if (!ensureOpen())
            break;
        LabelSheetPage page;
        page.sheet = sheet;
        // Only the first sheet can be partly used, so later ones start at row 1, column 1.
        page.startRow = sh == 0 ? s.startRow : 1;
        page.startColumn = sh == 0 ? s.startColumn : 1;
        page.frames = s.frames != 1;
        // The sheet takes the member setting with its values exchanged: 2 becomes 1, anything else
        // 2. A postcard gets the setting unchanged.
        page.memberFlag = s.member == 2 ? 1 : 2;
        page.vShift = s.vShift;
        page.hShift = s.hShift;
        if (s.sender == 2) {
            page.senderZip = first.senderZip;
            std::string l3 = first.senderAdd3, l4 = "　" + first.senderName;
            // Without second and third address lines the sender's name moves up from the fourth
            // line to the third.
            if (blankHalf(first.senderAdd2) && blankHalf(first.senderAdd3)) {
                l3 = l4;
                l4.clear();
            }
            page.sender = {line(first.senderAdd1, s.fontName, 7), line(first.senderAdd2, s.fontName, 7),
                           line(l3, s.fontName, 6), line(l4, s.fontName, 7)};
        }
        print::PageKeys keys{};
        for (int k = 0; k < perSheet[sh]; ++k, ++next) {
            const DmAddrLine target = data.line(next);
            page.labels.push_back(fillLabel(target, s));
            // Key slots count from 1, so the first label's member goes to keys[1]; the guard stops
            // at kPageKeys.
            if (k + 1 <= print::kPageKeys)
                keys[k + 1] = target.member;
        }
        const std::string a = sendItems(layoutLabelSheet(page), parm);
        if (a == "BR" || a == "NG") {
            result.answer = a;
            break;
        }
        if (!endPage(keys))
            break;
    }
    finish();
    return result;
}

DmPassResult runDmPrintPass(db::Database& master, const std::string& dmNo, const DmAddrData& data,
                            const AddrRunSettings& s, const DmClock& clock,
                            const std::function<void(int)>& afterPageEnd) {
    DmPassResult out;
    // The early returns rely on this preset: a refused setting or a run without an accepted
    // document answers "NG".
    out.answer = "NG";
    if (const std::string m = checkPostcardRange(s); !m.empty()) {
        ui::showMessage(m, ui::Buttons::Ok, ui::Icon::None);
        return out;
    }
    if (!s.postcard) {
        if (const std::string m = checkTackSheet(s.sheet); !m.empty()) {
            ui::showMessage(m, ui::Buttons::Ok, ui::Icon::Critical);
            return out;
        }
    }
    if (!s.journal.empty())
        SP_RecoverDmPrintJournal(master, s.journal, clock); // a file of an earlier run first
    DmPrintRecorder recorder(master, dmNo, clock, s.journal);
    // Declared after the recorder but written only through its callback during the run. The text
    // is held back and shown once the former host is restored; a later error replaces an earlier
    // one.
    std::string writeError;
    recorder.onError = [&](const std::string& e) { writeError = e; };
    print::PrintHost* previous = &print::printHost();
    print::setPrintHost(&recorder);
    AddrRunResult run;
    // The recorder is a local object, so the host pointer must be put back on the exception path
    // too, before the recorder is destroyed.
    try {
        run = runAddressPrint(data, s, afterPageEnd);
    } catch (...) {
        print::setPrintHost(previous);
        throw;
    }
    print::setPrintHost(previous);
    out.rowsAdded = recorder.rowsAdded();
    if (!writeError.empty())
        ui::showMessage(writeError, ui::Buttons::Ok, ui::Icon::Critical);
    // Other devices end here without a stamp. A run stopped by a break still answers "PV"; only
    // "NG" is passed on.
    if (s.device != "LPT") {
        out.answer = run.answer == "NG" ? "NG" : "PV";
        return out;
    }
    // The count of accepted documents decides, not the run's answer: a run broken off after one
    // accepted document is still stamped and answers "OK".
    if (recorder.acceptedDocuments() == 0)
        return out; // nothing went to paper
    // A failed stamp is reported but does not change the answer, because the documents have
    // already been accepted.
    try {
        SP_StampDmPrintRun(master, dmNo, static_cast<std::int64_t>(data.size()), clock);
        out.stamped = true;
    } catch (const std::exception& e) {
        ui::showMessage(std::string("印刷日の記録ができませんでした\n") + e.what(), ui::Buttons::Ok,
                        ui::Icon::Critical);
    }
    out.answer = "OK";
    return out;
}

} // namespace tmv::dm
