#include "print/framework/KeisEngine.h"

#include "print/framework/PdfFile.h"
#include "print/framework/PreviewWindows.h"
#include "print/framework/PrintFormat.h"
#include "print/framework/PrinterChoice.h"
#include "print/framework/PrinterSettings.h"
#include "print/framework/ProgressWindow.h"

#include "foundation/SysStartUp.h"
#include "platform/codec/Cp932.h"
#include "platform/process/Programs.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>

#include <cmath>
#include <filesystem>

namespace tmv::print {
namespace {

constexpr std::size_t kPendingCapacity = 3000;

PrintHost& emptyHost() {
    static PrintHost host;
    return host;
}
PrintHost* currentHost = nullptr;
std::function<void()>& endHook() {
    static std::function<void()> hook;
    return hook;
}

std::string trimBlanks(std::string s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The IPA families of the fixed font numbers 1 to 4.
const char* familyOf(int fontNo) {
    switch (fontNo) {
    case 1:
        return "IPAMincho";
    case 2:
        return "IPAGothic";
    case 3:
        return "IPAPMincho";
    case 4:
        return "IPAPGothic";
    default:
        return nullptr;
    }
}

// Whether the system has a font of that name (or a substitute for it),
// asked of the font database once per name: the question costs far more
// than drawing a character, and a job switches fonts at every item.
bool fontKnown(const QString& name) {
    static QHash<QString, bool> known;
    const auto found = known.constFind(name);
    if (found != known.constEnd())
        return *found;
    const bool has = QFontDatabase::hasFamily(name) || !QFont::substitutes(name).isEmpty();
    known.insert(name, has);
    return has;
}

QPageSize pageSizeOf(const PrintFormatRec& f) {
    switch (f.intPaperSize) {
    case 1:
        return QPageSize(QPageSize::Letter);
    case 5:
        return QPageSize(QPageSize::Legal);
    case 8:
        return QPageSize(QPageSize::A3);
    case 9:
        return QPageSize(QPageSize::A4);
    case 11:
        return QPageSize(QPageSize::A5);
    case 12:
        return QPageSize(QPageSize::JisB4);
    case 13:
        return QPageSize(QPageSize::JisB5);
    case 43:
        return QPageSize(QPageSize::Postcard);
    default:
        break;
    }
    const double a = std::max<int>(f.intPaperWid, 1), b = std::max<int>(f.intPaperLen, 1);
    return QPageSize(QSizeF(std::min(a, b), std::max(a, b)), QPageSize::Millimeter, QString(),
                     QPageSize::ExactMatch);
}

bool printerAvailable() {
    return !printToFileSetting().empty() || !printerCatalog().names().empty();
}

void processEvents() {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

} // namespace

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
PrintHost& printHost() {
    return currentHost ? *currentHost : emptyHost();
}

void setProgramEndHook(std::function<void()> hook) {
    endHook() = std::move(hook);
}

void endAfterProgrammingError(const std::string& message) {
    ui::showMessage(message, ui::Buttons::Ok, ui::Icon::Critical);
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
KeisEngine::~KeisEngine() = default;

P3KeisParm& KeisEngine::shared() const {
    return printState().keis;
}
P3PageEnv& KeisEngine::env() const {
    return printState().env;
}

std::string KeisEngine::call(std::string_view fcd, std::string& text, P3KeisParm& parm) {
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
    if (fcd == "KAI")
        ++closedPages_;
    if (fcd != "SAI" && fcd != "STS" && parm.intNoRecord != 1)
        record_.add(fcd, text, parm, fcd == "KAI" ? curPage_ - 1 : curPage_);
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
        if (!printerAvailable()) {
            ui::showMessage("プリンタが１つもありません\nプリンタを最低１つはつけてください\n",
                            ui::Buttons::Ok, ui::Icon::Critical);
            device_ = Device::None;
            return "NG";
        }
        if (!printerNameSet_) {
            printerName_ = startPrinter();
            printerNameSet_ = true;
        }
        device_ = Device::Printer;
    } else if (dev == "SCR") {
        ensurePreview(parm.intPrevKind);
        preview_->setMaximizeOnShow(parm.intScrSize != 800 && parm.intPrevKind != 1);
        device_ = Device::Preview;
    } else {
        parm.strOutFile = trimBlanks(parm.strOutFile);
        if (file_.is_open())
            file_.close();
        file_.clear();
        const auto mode = std::ios::binary | (parm.strOpenMode == "OUT" ? std::ios::trunc : std::ios::app);
        file_.open(std::filesystem::path(parm.strOutFile), std::ios::out | mode);
        if (!file_) {
            ui::showMessage("出力ファイルを開けません\n" + parm.strOutFile, ui::Buttons::Ok,
                            ui::Icon::Critical);
            device_ = Device::None;
            return "NG";
        }
        device_ = Device::File;
        return "OK";
    }

    emptyFontCache(999);
    PrintFormatRec& fmt = printState().format;
    if (parm.intSyoSiki != 0) {
        parm.strFmtFile = trimBlanks(parm.strFmtFile);
        const FormatRead r = readPrintFormat(parm.strFmtFile, parm.intSyoSiki, fmt);
        if (r == FormatRead::BadCheck)
            page_ = fmt;
        if (r != FormatRead::Ok) {
            ui::showMessage(badFormatMessage(parm.strFmtFile), ui::Buttons::Ok, ui::Icon::Exclamation);
            device_ = Device::None;
            return "NG";
        }
    }
    page_ = fmt;
    sizePreview(parm.intZoom);
    record_.clear();
    curPage_ = 1;
    if (device_ == Device::Preview) {
        preview_->setEnabled(false);
        preview_->fillIntervals();
    }
    if (dev != "LPT") {
        startPage_ = parm.intStartPage == -1 ? 1 : parm.intStartPage;
    } else {
        startPage_ = 1;
        hideProgress();
        if (parm.intStartPage != -1) {
            startPage_ = progressCounter_ = parm.intStartPage;
            showProgress(parm);
        }
    }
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
    if (device_ == Device::Printer && progressShown_ && progressBreak_) {
        hideProgress();
        breakFlag_ = true;
        return "BR";
    }
    if (device_ == Device::Printer && progressShown_ && !titlesSet_) {
        progress_->setTitles(q(trimBlanks(env().strPrnTitle1)), q(trimBlanks(env().strPrnTitle2)));
        titlesSet_ = true;
        processEvents();
    }
    pageHasContent_ = true;
    if (device_ == Device::File) {
        if (k == "MOJ") {
            text = fileText(text);
            writeFileLine(text);
        }
        return "OK";
    }
    if (device_ == Device::None)
        return "OK";
    drawItem(text, parm);
    return breakFlag_ ? "BR" : "OK";
}

void KeisEngine::drawItem(std::string& text, P3KeisParm& parm) {
    const std::string& k = parm.strKMkubun;
    if (parm.strGRFkind != "MGN")
        sizePreview(parm.intZoom);
    if (k == "MOJ") {
        applyFont(parm);
        const int lines = page_.intLinesPerPage;
        // A format without lines per page has no row pitch; the verticals of
        // box characters then span one character height.
        const double pitch = lines > 0
                                 ? (page_.intPaperLen - page_.intTopMgn - page_.intBtmMgn) / double(lines)
                                 : cell_.height / kTwipsPerMm;
        const BoxText box =
            convertBoxText(text, parm.sngY1, cell_, pitch, printState().barMode, parm.strOption);
        if (!box.isBox) {
            drawText(text, parm);
            return;
        }
        for (const Stroke& s : box.strokes) {
            P3KeisParm g = parm;
            g.strKMkubun = "GRF";
            g.strGRFkind = s.bar ? "BOF" : "LIN";
            g.intLineStyle = s.bar ? 6 : 0;
            g.intLineWidth = 1;
            g.sngY1 = static_cast<float>(s.y1);
            g.sngX1 = static_cast<float>(s.x1);
            g.sngY2 = static_cast<float>(s.y2);
            g.sngX2 = static_cast<float>(s.x2);
            addPending(g);
        }
        drawText(box.printed, parm);
    } else if (k == "KIN") {
        drawSpread(text, parm, false);
    } else if (k == "KIT") {
        drawSpread(text, parm, true);
    } else if (parm.strGRFkind != "MGN") {
        if (k == "MMJ") {
            drawText(text, parm);
            parm.lngMojiWidth = cell_.full;
        }
        addPending(parm);
    } else {
        drawMargin();
    }
}

void KeisEngine::drawText(const std::string& text, const P3KeisParm& parm) {
    const double s = twipsScale(parm.intZoom);
    const double x = roundEven((page_.intLeftMgn + parm.sngX1) * s);
    const double y = roundEven((page_.intTopMgn + parm.sngY1) * s);
    const double gap = parm.intCharGap == -2 ? 0 : parm.intCharGap == -1 ? page_.intDefGap : parm.intCharGap;
    Canvas* c = canvas();
    if (!c || text.empty())
        return;
    const QColor color = ui::vbColor(parm.lngTextColor);
    if (parm.intVertical == 1) {
        // A vertical line's characters stand one under the other, each in
        // its vertical form.
        const double step = parm.intZoom * cell_.height / 100.0;
        const auto chars = splitChars(text);
        for (std::size_t i = 0; i < chars.size(); ++i)
            c->verticalChar(q(chars[i]), x, y + step * static_cast<double>(i), font_, color);
        return;
    }
    if (!detail_ || parm.intFontNo == 3 || parm.intFontNo == 4) {
        c->text(q(text), x, y, font_, color, nullptr);
        return;
    }
    const long a = textAdvance(parm.intZoom, cell_.full, gap);
    const auto xs = charPositions(splitChars(text), x, a);
    c->text(q(text), x, y, font_, color, &xs);
}

void KeisEngine::drawSpread(const std::string& text, const P3KeisParm& parm, bool vertical) {
    P3KeisParm p = parm;
    applyFont(p);
    const auto chars = splitChars(text);
    if (chars.empty())
        return;
    Canvas* c = canvas();
    if (!c)
        return;
    const double s = twipsScale(parm.intZoom);
    const QColor color = ui::vbColor(parm.lngTextColor);
    const double extent = parm.intZoom * cell_.height / 100.0;
    if (!vertical) {
        const double x1 = roundEven((page_.intLeftMgn + parm.sngX1) * s);
        const double x2 = roundEven((page_.intLeftMgn + parm.sngX2) * s);
        const double y = roundEven((page_.intTopMgn + parm.sngY1) * s);
        const long step = spreadStep(x1, x2, parm.intZoom, cell_.full, chars.size());
        std::vector<double> xs;
        for (std::size_t i = 0; i < chars.size(); ++i)
            xs.push_back(x1 + static_cast<double>(step) * static_cast<double>(i));
        c->text(q(text), x1, y, font_, color, &xs);
        if (parm.sngY2 == 1.0f)
            c->rect(QRectF(QPointF(x1, y), QPointF(x2, y + extent)), PenSpec{color, 1, 0}, FillSpec{1, {}});
    } else {
        const double y1 = roundEven((page_.intTopMgn + parm.sngY1) * s);
        const double y2 = roundEven((page_.intTopMgn + parm.sngX2) * s);
        const double x = roundEven((page_.intLeftMgn + parm.sngX1) * s);
        const long step = spreadStep(y1, y2, parm.intZoom, cell_.height, chars.size());
        for (std::size_t i = 0; i < chars.size(); ++i)
            c->verticalChar(q(chars[i]), x, y1 + static_cast<double>(step) * static_cast<double>(i), font_, color);
        if (parm.sngY2 == 1.0f)
            c->rect(QRectF(QPointF(x, y1), QPointF(x + extent, y2)), PenSpec{color, 1, 0}, FillSpec{1, {}});
    }
}

void KeisEngine::drawMargin() {
    Canvas* c = canvas();
    if (!c)
        return;
    const double s = twipsScale(fontCache_.zoom);
    const QPointF a(page_.intLeftMgn * s, page_.intTopMgn * s);
    const QPointF b((page_.intPaperWid - page_.intRightMgn) * s,
                    (page_.intPaperLen - page_.intTopMgn - page_.intBtmMgn) * s);
    c->rect(QRectF(a, b), PenSpec{Qt::black, 1, 0}, FillSpec{1, {}});
}

void KeisEngine::addPending(const P3KeisParm& p) {
    if (pending_.size() >= kPendingCapacity)
        drawPending(); // a full list is drawn at once, so no graphic is lost
    if (pending_.capacity() < kPendingCapacity)
        pending_.reserve(kPendingCapacity);
    pending_.push_back(Pending{p.strKMkubun, p.strGRFkind, p.sngY1, p.sngX1, p.sngY2, p.sngX2, p.intZoom,
                               p.intLineStyle, p.intLineWidth, p.intFillStyle, p.lngLineColor, p.lngFillColor,
                               p.lngMojiWidth});
}

void KeisEngine::drawPending() {
    if (pending_.empty())
        return;
    Canvas* c = canvas();
    if (c)
        for (const Pending& p : pending_)
            drawOnePending(p, *c);
    pending_.clear();
}

void KeisEngine::drawOnePending(const Pending& p, Canvas& c) {
    const double s = twipsScale(p.zoom);
    const double left = page_.intLeftMgn, top = page_.intTopMgn;
    const QColor color = ui::vbColor(p.lineColor);
    const bool printer = c.isPrinter();
    if (p.kind == "MMJ") {
        const double cc = p.zoom * static_cast<double>(p.mojiWidth) / 100.0, r = cc / 2;
        const QPointF centre((left + p.x1) * s + r, (top + p.y1) * s + r);
        c.ellipse(centre, 1.2 * r, 1.2 * r, PenSpec{color, printer ? 2.0 : 1.0, 0}, FillSpec{1, {}});
        return;
    }
    const QPointF centre((left + p.x1) * s, (top + p.y1) * s);
    if (p.grf == "EN1" || p.grf == "EN2") {
        const double ry = p.y2 * s, rx = ry / 2;
        const double from = p.grf == "EN1" ? 0.3 * 3.14 : 1.3 * 3.14;
        const double to = p.grf == "EN1" ? 0.7 * 3.14 : 1.7 * 3.14;
        c.arc(centre, rx, ry, from, to, PenSpec{color, printer ? 2.0 : 1.0, 0});
        return;
    }
    const QPointF a = centre, b((left + p.x2) * s, (top + p.y2) * s);
    if (p.grf == "BOF") {
        const QColor bar = ui::vbColor(0xFF8080);
        c.rect(QRectF(a, b), PenSpec{bar, 1, 5}, FillSpec{0, bar});
        return;
    }
    // A line kind the writer does not know arrives with width 0: no line.
    if (p.lineWidth <= 0)
        return;
    double width = p.lineWidth;
    int n = 1;
    if (!printer) {
        if (width >= 2 && p.lineStyle != 0) {
            n = p.lineWidth;
            width = 1;
        }
    } else if (p.lineStyle != 0) {
        n = p.lineWidth;
        width = 1;
    } else {
        width = 3.0 * p.lineWidth;
    }
    const int copies = n == 1 ? 1 : 3 * n;
    const PenSpec pen{color, width, p.lineStyle};
    const FillSpec fill{p.fillStyle, ui::vbColor(p.fillColor)};
    for (int k = 0; k < copies; ++k) {
        if (p.grf == "CIR") {
            const double r = p.y2 * s - k;
            if (r > 0)
                c.ellipse(centre, r, r, pen, fill);
        } else if (p.grf == "LIN") {
            c.line(a + QPointF(k, k), b + QPointF(k, k), pen);
        } else if (p.grf == "BOX") {
            c.rect(QRectF(a + QPointF(k, k), b + QPointF(k, k)), pen, fill);
        }
    }
}

void KeisEngine::applyFont(P3KeisParm& parm) {
    const bool fontChanged =
        parm.intFontNo != fontCache_.fontNo || (parm.intFontNo == 0 && parm.strFontName != fontCache_.name);
    const bool sizeChanged = static_cast<double>(parm.sngImjp) != fontCache_.size;
    const bool styleChanged = parm.intFontStyle != fontCache_.style;
    const bool zoomChanged = parm.intZoom != fontCache_.zoom;
    if (!fontChanged && !sizeChanged && !styleChanged && !zoomChanged)
        return;
    fontCache_.fontNo = parm.intFontNo;
    fontCache_.name = parm.strFontName;
    fontCache_.size = parm.sngImjp;
    fontCache_.style = parm.intFontStyle;
    fontCache_.zoom = parm.intZoom;
    if (fontChanged) {
        if (const char* family = familyOf(parm.intFontNo)) {
            font_.setFamily(QString::fromLatin1(family));
        } else if (parm.intFontNo == 0 && fontKnown(q(parm.strFontName))) {
            font_.setFamily(q(parm.strFontName));
        } // a font the system lacks: the previous one stays
        font_.setKerning(false);
        font_.setHintingPreference(QFont::PreferNoHinting);
    }
    if (styleChanged && parm.intFontStyle >= 0 && parm.intFontStyle <= 3) {
        font_.setUnderline(parm.intFontStyle == 1 || parm.intFontStyle == 3);
        font_.setBold(parm.intFontStyle == 2 || parm.intFontStyle == 3);
    }
    if (sizeChanged || zoomChanged) {
        // The painters work in twips: one pixel of the font is one twip.
        const double twips = parm.intZoom * static_cast<double>(parm.sngImjp) / 100.0 * kTwipsPerPoint;
        font_.setPixelSize(std::max(1, static_cast<int>(std::lround(twips))));
    }
    cell_ = charCell(parm.sngImjp);
}

void KeisEngine::emptyFontCache(int zoom) {
    fontCache_ = FontCache{};
    fontCache_.zoom = zoom;
}

void KeisEngine::pat(const std::string& text) {
    try {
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
    drawPending();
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
        newSheetPending_ = true;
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
    if (replaying)
        return "";
    pageAnswer_ = 0;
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
    if (!answer.empty())
        ++curPage_;
    return answer;
}

void KeisEngine::cls(bool replaying) {
    if (!replaying)
        previewLoaded_ = false;
    if (device_ == Device::File) {
        if (file_.is_open())
            file_.close();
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
    const bool printer = override_ ? override_->isPrinter() : device_ == Device::Printer;
    if (printer && parm.intScrOnly == 1)
        return;
    const double s = twipsScale(parm.intZoom);
    const double x = (page_.intLeftMgn + parm.sngX1) * s, y = (page_.intTopMgn + parm.sngY1) * s;
    QImage picture(q(text));
    if (picture.isNull()) {
        ui::showMessage("画像ファイルを読み込めません\n" + text, ui::Buttons::Ok, ui::Icon::Exclamation);
        return;
    }
    Canvas* c = canvas();
    if (!c)
        return;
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
    e.lngCharWid = cell_.full;
    e.lngCharHgt = cell_.height;
    e.lngHalfWid = cell_.half;
    e.intCurZoom = static_cast<std::int16_t>(fontCache_.zoom);
    e.sngTwipsPerMm = static_cast<float>(kTwipsPerMm);
    e.intRecCount = static_cast<std::int32_t>(record_.size());
    return true;
}

// ---- SAI and the preview operations ------------------------------------------

void KeisEngine::sai(P3KeisParm& parm, Canvas* onto) {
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
    parm.intFontNo = 1;
    parm.intFontStyle = 0;
    parm.sngImjp = 1;
    applyFont(parm);
    if (!onto && parm.strIOkbn == "SCR" && preview_) {
        endPreviewPainting();
        preview_->resizePaper(page_.intPaperWid, page_.intPaperLen, zoom);
    }
    for (int page = from; page <= to; ++page) {
        for (std::size_t i = 0; i < record_.size(); ++i) {
            if (record_.at(i).page != page)
                continue;
            std::string text = record_.restore(i, parm);
            parm.strIOkbn = dev;
            parm.intZoom = static_cast<std::int16_t>(std::lround(zoom));
            sizePreview(parm.intZoom);
            const std::string cmd = record_.command(i);
            if (cmd == "OPN") {
                sizePreview(parm.intZoom);
            } else if (cmd == "PRN") {
                pageHasContent_ = true;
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
        if (replayPageKeys_ && !onto && device_ == Device::Printer && !hookCalledInReplay_ && canvas()) {
            printHost().pagePrinted(*replayPageKeys_);
            hookCalledInReplay_ = true;
        }
        cls(true);
    }
    override_ = nullptr;
    replaying_ = wasReplaying;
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
    keep.swap(pending_);
    const FontCache cache = fontCache_;
    const QFont font = font_;
    const CharCell cell = cell_;
    sai(p, &canvas);
    pending_.swap(keep);
    fontCache_ = cache;
    font_ = font;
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
    p.intZoom = static_cast<std::int16_t>(std::lround(zoom));
    p.intFromPage = p.intToPage = static_cast<std::int16_t>(page == 0 ? curPage_ : page);
    sai(p);
}

void KeisEngine::nextPage(int prevKind) {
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
    P3KeisParm p;
    p.strIOkbn = p.strSaiDev = "SCR";
    p.intPrevKind = static_cast<std::int16_t>(prevKind);
    p.intZoom = 100;
    p.intFromPage = p.intToPage = static_cast<std::int16_t>(curPage_);
    previewZoom_ = 100;
    sai(p);
    if (preview_)
        preview_->setPrevEnabled(curPage_ != 1);
}

void KeisEngine::printPage(int page, double zoom) {
    if (!printerAvailable()) {
        ui::showMessage("プリンタが１つもありません\nプリンタを最低１つはつけてください\n", ui::Buttons::Ok,
                        ui::Icon::Critical);
        return;
    }
    if (!printerNameSet_) {
        printerName_ = startPrinter();
        printerNameSet_ = true;
    }
    const int which = page == 0 ? curPage_ : page;
    P3KeisParm p;
    p.strIOkbn = p.strSaiDev = "LPT";
    p.intZoom = static_cast<std::int16_t>(std::lround(zoom));
    p.intFromPage = p.intToPage = static_cast<std::int16_t>(which);
    hookCalledInReplay_ = false;
    const Device saved = device_;
    // The newest page's KAI is the one still waiting for the user: the page
    // has no recorded KAI, so its keys are given to the replay, which calls
    // the hook before the page's document ends.
    const bool newest = kaiWaiting_ && which == curPage_ && closedPages_ < curPage_;
    replayPageKeys_ = newest ? &waitingKaiKeys_ : nullptr;
    sai(p);
    replayPageKeys_ = nullptr;
    device_ = saved == Device::Printer ? Device::Printer : Device::Preview;
    devCode_ = device_ == Device::Printer ? "LPT" : "SCR";
}

double KeisEngine::zoomFitWidth() const {
    if (!preview_ || page_.intPaperWid <= 0)
        return 100;
    return 99.0 * preview_->motherWidthTwips() / (page_.intPaperWid * kTwipsPerMm);
}

double KeisEngine::zoomFitPage() const {
    if (!preview_ || page_.intPaperWid <= 0 || page_.intPaperLen <= 0)
        return 100;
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
    if (interval <= 0)
        return;
    if (zoomFromCache)
        parm.intZoom = static_cast<std::int16_t>(fontCache_.zoom);
    device_ = Device::Preview;
    devCode_ = "SCR";
    const double W = page_.intPaperWid - page_.intLeftMgn - page_.intRightMgn;
    const double H = page_.intPaperLen - page_.intTopMgn - page_.intBtmMgn;
    parm.intNoRecord = recordIt ? 0 : 1;
    auto line = [&](double y1, double x1, double y2, double x2) {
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
    parm.intNoRecord = 0;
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
        endPrinterDocument(!(keepPagesOnBreak_ && betweenPages));
        // The job is over: the next page must not open a new document.
        breakFlag_ = true;
    }
    processEvents();
}

void KeisEngine::choosePrinter() {
    FRM_P3keis3 form;
    const auto names = printerCatalog().names();
    if (!printerNameSet_) {
        printerName_ = startPrinter();
        printerNameSet_ = true;
    }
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
    endPreviewPainting();
    if (preview_ && preview_->waiting())
        preview_->answered();
    delete preview_;
    preview_ = nullptr;
    previewKind_ = -1;
    previewLoaded_ = false;
    delete progress_;
    progress_ = nullptr;
    progressShown_ = false;
}

// ---- devices ----------------------------------------------------------------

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
        ui::showMessage("プリンタに出力できません\n" +
                            (toFile.empty() ? printerName_ : problem.empty() ? printerFile_ : problem),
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
    printerCanvas_ = std::make_unique<PainterCanvas>(*printerPainter_, true, QPointF(o.left.inTwips(), o.top.inTwips()),
                                                     printer_ ? printer_->resolution() : pdf_->writer().resolution(),
                                                     false);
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
    file_ << bytes << "\r\n";
    file_.flush();
}

} // namespace tmv::print
