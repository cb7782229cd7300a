/*
 * Turns report items, given in millimetres from the margins, into calls on the current canvas in
 * twips. drawItem picks the route by item kind: characters are drawn at once, while lines, boxes,
 * circles and bars are copied into pending_ and drawn when drawPending runs. applyFont keeps the
 * font and the character cell that the text routines measure with, so it must run before them. The
 * canvas is asked for anew by each drawing routine, because a zoom change ends the preview's
 * painter.
 */
#include "print/framework/KeisEngine.h"

#include "print/framework/KeisInternal.h"

#include "platform/ui/FormStyle.h"

#include <QFontDatabase>
#include <QHash>

#include <cmath>

// The engine's items on the page: texts, spread texts, circled characters,
// graphics collected per page, the margin frame, and the font of the items.

namespace tmv::print {
namespace {

// Both the space reserved for pending_ and the count at which addPending draws the list early.
constexpr std::size_t kPendingCapacity = 3000;

// The IPA families of the fixed font numbers 1 to 4.
const char* familyOf(int fontNo) {
    // A null result makes applyFont use the item's own font name for number 0, and keep the
    // current family for other numbers.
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
    // Kept for the life of the process, so a font installed while the program runs is not noticed
    // if its name was already asked for.
    static QHash<QString, bool> known;
    const auto found = known.constFind(name);
    if (found != known.constEnd())
        return *found;
    const bool has = QFontDatabase::hasFamily(name) || !QFont::substitutes(name).isEmpty();
    known.insert(name, has);
    return has;
}

} // namespace

using keis::q;

// Besides drawing, this writes the character width back into parm for an "MMJ" item.
void KeisEngine::drawItem(std::string& text, P3KeisParm& parm) {
    const std::string& k = parm.strKMkubun;
    // This must come before applyFont: sizePreview compares the item's zoom with fontCache_.zoom,
    // which applyFont overwrites, and the paper would otherwise keep its old size.
    if (parm.strGRFkind != "MGN")
        sizePreview(parm.intZoom);
    if (k == "MOJ") {
        applyFont(parm);
        // The pitch is the height between the margins divided by the lines: 297 mm less margins of
        // 10 and 11 mm, over 60 lines, gives 4.6 mm.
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
        // Each stroke starts as a copy of the text item, so it keeps the item's zoom and colours
        // and only the shape, pen and corners are replaced.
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
            // The width is stored with the item because the circle is drawn later, when cell_ may
            // already belong to another font size.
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
    // -2 means no gap and -1 the page's default; other values are the gap itself in tenths of a
    // millimetre.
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
    // Fonts 3 and 4 are proportional, so positions counted in fixed cells would not fit their
    // glyphs; they go out without a position list.
    if (!detail_ || parm.intFontNo == 3 || parm.intFontNo == 4) {
        c->text(q(text), x, y, font_, color, nullptr);
        return;
    }
    // With a 10-point font (full width 200), zoom 100 and gap 5, the advance is 200 + 28.35,
    // rounded to 228; a single-byte character advances 114.
    const long a = textAdvance(parm.intZoom, cell_.full, gap);
    const auto xs = charPositions(splitChars(text), x, a);
    c->text(q(text), x, y, font_, color, &xs);
}

void KeisEngine::drawSpread(const std::string& text, const P3KeisParm& parm, bool vertical) {
    // applyFont takes a modifiable item, so it gets a copy and the caller's stays const.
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
        // sngY2 is a switch here, not a coordinate: exactly 1 adds a frame from x1 to x2, one
        // character high.
        if (parm.sngY2 == 1.0f)
            c->rect(QRectF(QPointF(x1, y), QPointF(x2, y + extent)), PenSpec{color, 1, 0}, FillSpec{1, {}});
    } else {
        const double y1 = roundEven((page_.intTopMgn + parm.sngY1) * s);
        // For vertical text sngX2 holds the lower end, so it is measured from the top margin.
        const double y2 = roundEven((page_.intTopMgn + parm.sngX2) * s);
        const double x = roundEven((page_.intLeftMgn + parm.sngX1) * s);
        const long step = spreadStep(y1, y2, parm.intZoom, cell_.height, chars.size());
        for (std::size_t i = 0; i < chars.size(); ++i)
            c->verticalChar(q(chars[i]), x, y1 + static_cast<double>(step) * static_cast<double>(i), font_,
                            color);
        if (parm.sngY2 == 1.0f)
            c->rect(QRectF(QPointF(x, y1), QPointF(x + extent, y2)), PenSpec{color, 1, 0}, FillSpec{1, {}});
    }
}

void KeisEngine::drawMargin() {
    Canvas* c = canvas();
    if (!c)
        return;
    // No item is passed in, so the zoom is the one last left by applyFont or emptyFontCache.
    const double s = twipsScale(fontCache_.zoom);
    const QPointF a(page_.intLeftMgn * s, page_.intTopMgn * s);
    const QPointF b((page_.intPaperWid - page_.intRightMgn) * s,
                    (page_.intPaperLen - page_.intTopMgn - page_.intBtmMgn) * s);
    c->rect(QRectF(a, b), PenSpec{Qt::black, 1, 0}, FillSpec{1, {}});
}

void KeisEngine::addPending(const P3KeisParm& p) {
    if (pending_.size() >= kPendingCapacity)
        drawPending(); // a full list is drawn at once, so no graphic is lost
    // drawPending's clear keeps the capacity, so the reservation is normally made once and not for
    // each page.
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
    // Cleared even when there was no canvas, so graphics that could not be drawn do not turn up on
    // a later page.
    pending_.clear();
}

void KeisEngine::drawOnePending(const Pending& p, Canvas& c) {
    const double s = twipsScale(p.zoom);
    const double left = page_.intLeftMgn, top = page_.intTopMgn;
    const QColor color = ui::vbColor(p.lineColor);
    const bool printer = c.isPrinter();
    if (p.kind == "MMJ") {
        // The item's position is the character's top left corner, so the centre lies r further
        // right and down. A width of 200 at zoom 100 gives r = 100 and a circle of radius 120,
        // which clears the character.
        const double cc = p.zoom * static_cast<double>(p.mojiWidth) / 100.0, r = cc / 2;
        const QPointF centre((left + p.x1) * s + r, (top + p.y1) * s + r);
        c.ellipse(centre, 1.2 * r, 1.2 * r, PenSpec{color, printer ? 2.0 : 1.0, 0}, FillSpec{1, {}});
        return;
    }
    const QPointF centre((left + p.x1) * s, (top + p.y1) * s);
    if (p.grf == "EN1" || p.grf == "EN2") {
        // y2 is the vertical radius and the horizontal one is half of it. The two kinds cover
        // equal angles, about 54 to 126 degrees and the same half a turn further on.
        const double ry = p.y2 * s, rx = ry / 2;
        const double from = p.grf == "EN1" ? 0.3 * 3.14 : 1.3 * 3.14;
        const double to = p.grf == "EN1" ? 0.7 * 3.14 : 1.7 * 3.14;
        c.arc(centre, rx, ry, from, to, PenSpec{color, printer ? 2.0 : 1.0, 0});
        return;
    }
    const QPointF a = centre, b((left + p.x2) * s, (top + p.y2) * s);
    if (p.grf == "BOF") {
        // Bars have a fixed colour; the item's own line and fill colours are not used.
        const QColor bar = ui::vbColor(0xFF8080);
        c.rect(QRectF(a, b), PenSpec{bar, 1, 5}, FillSpec{0, bar});
        return;
    }
    // A line kind the writer does not know arrives with width 0: no line.
    if (p.lineWidth <= 0)
        return;
    // Thickness comes either from the pen or from repeated thin strokes. Style 0 uses the pen,
    // three times as wide on a printer, so width 2 becomes 6 there. Other styles keep a pen of 1
    // and are repeated: width 3 gives n = 3 and 9 copies, while width 1 is drawn once.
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
            // Copies grow inwards, one twip less radius each time; a small circle stops when the
            // radius is used up.
            const double r = p.y2 * s - k;
            if (r > 0)
                c.ellipse(centre, r, r, pen, fill);
        } else if (p.grf == "LIN") {
            // The shift goes right and down together, so horizontal and vertical lines both gain
            // thickness.
            c.line(a + QPointF(k, k), b + QPointF(k, k), pen);
        } else if (p.grf == "BOX") {
            c.rect(QRectF(a + QPointF(k, k), b + QPointF(k, k)), pen, fill);
        }
    }
}

void KeisEngine::applyFont(P3KeisParm& parm) {
    // The font name counts only for number 0; with a fixed number a different name is no change.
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
        if (const char* family = familyOf(parm.intFontNo))
            look_.family = QString::fromLatin1(family);
        else if (parm.intFontNo == 0 && fontKnown(q(parm.strFontName)))
            look_.family = q(parm.strFontName);
        // a font the system lacks: the previous one stays
    }
    // Style 1 is underlined, 2 bold and 3 both; a value outside 0 to 3 leaves the previous look.
    if (styleChanged && parm.intFontStyle >= 0 && parm.intFontStyle <= 3) {
        look_.underline = parm.intFontStyle == 1 || parm.intFontStyle == 3;
        look_.bold = parm.intFontStyle == 2 || parm.intFontStyle == 3;
    }
    if (sizeChanged || zoomChanged) {
        // The painters work in twips: one pixel of the font is one twip.
        const double twips = parm.intZoom * static_cast<double>(parm.sngImjp) / 100.0 * kTwipsPerPoint;
        // 10.5 points give 210 pixels at zoom 100 and 105 at zoom 50. The lower limit of 1 is
        // needed because Qt refuses a pixel size of zero.
        look_.pixels = std::max(1, static_cast<int>(std::lround(twips)));
    }
    font_ = fontOf(look_);
    // The cell is measured without zoom, so the drawing routines multiply by the item's zoom
    // themselves.
    cell_ = charCell(parm.sngImjp);
}

// The reference is good only until the next call, which may empty the list; applyFont assigns it
// to font_ straight away.
const QFont& KeisEngine::fontOf(const FontLook& look) {
    for (const auto& [kept, font] : fonts_)
        if (kept == look)
            return font;
    if (fonts_.size() >= 32)
        fonts_.clear(); // a job uses a handful; this bounds a strange one
    QFont font;
    if (!look.family.isEmpty())
        font.setFamily(look.family);
    // Kerning and hinting would alter glyph spacing with the letter pair or the pixel size, and
    // the layout relies on the computed cells.
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setUnderline(look.underline);
    font.setBold(look.bold);
    font.setPixelSize(look.pixels);
    fonts_.emplace_back(look, font);
    return fonts_.back().second;
}

// Presetting the zoom lets sizePreview see no change for items at that zoom, and gives drawMargin
// a scale before any font is set.
void KeisEngine::emptyFontCache(int zoom) {
    fontCache_ = FontCache{};
    fontCache_.zoom = zoom;
    // The look goes with the cache: the next call sets what it names anew and
    // no job takes the bold or underline that the last one's items left.
    look_ = FontLook{};
}

} // namespace tmv::print
