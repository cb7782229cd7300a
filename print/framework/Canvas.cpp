#include "print/framework/Canvas.h"

#include "print/framework/VerticalForms.h"

#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>

#include <cmath>
#include <numbers>

namespace tmv::print {

PainterCanvas::PainterCanvas(QPainter& painter, bool printer, QPointF originTwips, double deviceDpi,
                             bool maskPen)
    : painter_(painter), printer_(printer), origin_(originTwips), scale_(deviceDpi / 1440.0), mask_(maskPen) {
}

void PainterCanvas::prepare() {
    // Device = (origin + twips) × scale; set again only when something (a
    // turned character) changed it, as a PDF writes every change out.
    if (transform_.isIdentity()) {
        transform_.scale(scale_, scale_);
        transform_.translate(origin_.x(), origin_.y());
        if (mask_)
            painter_.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    }
    if (painter_.worldTransform() != transform_)
        painter_.setWorldTransform(transform_);
}

PainterCanvas::FontFacts& PainterCanvas::facts(const QFont& font) {
    // Lives as long as the program: its raw fonts must not outlive the
    // application's font system at static teardown.
    static auto* cache = new QHash<QFont, FontFacts>;
    auto found = cache->find(font);
    if (found != cache->end())
        return *found;
    if (cache->size() >= 64)
        cache->clear(); // a program uses a handful of fonts; this bounds a strange one
    FontFacts f;
    f.raw = QRawFont::fromFont(font);
    f.ascent = f.raw.isValid() ? f.raw.ascent() : font.pixelSize() * 0.88;
    if (f.raw.isValid())
        f.forms = VerticalForms::of(f.raw);
    return *cache->insert(font, std::move(f));
}

const PainterCanvas::VerticalGlyph& PainterCanvas::verticalGlyph(FontFacts& f, const QString& ch,
                                                                 char32_t code) {
    auto found = f.vertical.find(code);
    if (found != f.vertical.end())
        return *found;
    VerticalGlyph v;
    QList<quint32> glyphs = f.raw.isValid() ? f.raw.glyphIndexesForString(ch) : QList<quint32>{};
    if (glyphs.size() == 1 && glyphs[0] != 0) {
        const quint32 upright = glyphs[0];
        v.own = true;
        v.upright = upright;
        // A vertical bar keeps its upright form: it stands in a vertical line
        // to draw a vertical stroke (the dash replacement puts it there), and
        // the font's vertical form of it is a horizontal one.
        const bool keepsUpright = code == U'｜' || code == U'|';
        v.glyph = f.forms && !keepsUpright ? f.forms->map(upright) : upright;
        v.turns = v.glyph == upright && VerticalForms::turnsWhenUpright(code);
        glyphs[0] = v.glyph;
        v.width = f.raw.advancesForGlyphIndexes(glyphs).value(0).x();
    }
    return *f.vertical.insert(code, v);
}

QPen PainterCanvas::makePen(const PenSpec& stroke) const {
    if (stroke.style == 5)
        return Qt::NoPen;
    QPen pen(stroke.color);
    pen.setWidthF(std::max(stroke.widthPx, 1.0) * dotTwips());
    static const Qt::PenStyle styles[] = {Qt::SolidLine,      Qt::DashLine, Qt::DotLine,  Qt::DashDotLine,
                                          Qt::DashDotDotLine, Qt::NoPen,    Qt::SolidLine};
    pen.setStyle(stroke.style >= 0 && stroke.style <= 6 ? styles[stroke.style] : Qt::SolidLine);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

QBrush PainterCanvas::makeBrush(const FillSpec& fill) const {
    static const Qt::BrushStyle styles[] = {Qt::SolidPattern, Qt::NoBrush,         Qt::HorPattern,
                                            Qt::VerPattern,   Qt::BDiagPattern,    Qt::FDiagPattern,
                                            Qt::CrossPattern, Qt::DiagCrossPattern};
    const Qt::BrushStyle style = fill.style >= 0 && fill.style <= 7 ? styles[fill.style] : Qt::NoBrush;
    return style == Qt::NoBrush ? QBrush() : QBrush(fill.color, style);
}

void PainterCanvas::text(const QString& text, double x, double yTop, const QFont& font, const QColor& color,
                         const std::vector<double>* xs) {
    prepare();
    painter_.setPen(color);
    const FontFacts& f = facts(font);
    const double baseline = yTop + f.ascent;
    if (!xs) {
        painter_.setFont(font);
        painter_.drawText(QPointF(x, baseline), text);
        return;
    }
    // One glyph run with every character at its own place: as exact as
    // drawing the characters one by one, at the cost of one call.
    const bool plain = !font.bold() && !font.underline();
    QList<quint32> glyphs = f.raw.isValid() ? f.raw.glyphIndexesForString(text) : QList<quint32>{};
    bool complete = plain && f.raw.isValid() && glyphs.size() == static_cast<qsizetype>(xs->size());
    for (quint32 g : glyphs)
        if (g == 0)
            complete = false;
    if (complete) {
        QList<QPointF> positions;
        positions.reserve(glyphs.size());
        for (double px : *xs)
            positions.append(QPointF(px, baseline));
        QGlyphRun run;
        run.setRawFont(f.raw);
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        painter_.drawGlyphRun(QPointF(0, 0), run);
        return;
    }
    // Fallback (a character the font lacks, synthetic bold or underline):
    // one call per character, so the font's fallbacks apply.
    painter_.setFont(font);
    std::size_t i = 0;
    for (qsizetype k = 0; k < text.size() && i < xs->size(); ++i) {
        const qsizetype len = text.at(k).isHighSurrogate() && k + 1 < text.size() ? 2 : 1;
        painter_.drawText(QPointF((*xs)[i], baseline), text.mid(k, len));
        k += len;
    }
}

void PainterCanvas::verticalChar(const QString& ch, double x, double yTop, const QFont& font,
                                 const QColor& color) {
    FontFacts& f = facts(font);
    const QList<uint> codes = ch.toUcs4();
    const VerticalGlyph* v = nullptr;
    if (codes.size() == 1 && !font.bold() && !font.underline())
        v = &verticalGlyph(f, ch, codes[0]);
    if (!v || !v->own) {
        text(ch, x, yTop, font, color, nullptr);
        return;
    }
    prepare();
    painter_.setPen(color);
    QGlyphRun run;
    run.setRawFont(f.raw);
    run.setGlyphIndexes({v->glyph});
    run.setPositions({QPointF(x, yTop + f.ascent)});
    if (v->turns) {
        // No vertical form in this font: the character turns a quarter
        // clockwise about the middle of its cell.
        const QPointF middle(x + v->width / 2, yTop + (f.ascent + f.raw.descent()) / 2);
        painter_.translate(middle);
        painter_.rotate(90);
        painter_.translate(-middle);
    }
    painter_.drawGlyphRun(QPointF(0, 0), run);
    if (printer_ && v->glyph != v->upright) {
        // A PDF maps a glyph back to its character through the font's own
        // character map, which has no entry for a vertical form: such a
        // glyph alone would leave the character out of the document's text
        // (copy, search, text extraction). The character's own glyph is
        // drawn in the same place, fully transparent, and carries the text.
        // Cost: one more glyph per vertical form on paper.
        run.setGlyphIndexes({v->upright});
        painter_.setPen(QColor(0, 0, 0, 0));
        painter_.drawGlyphRun(QPointF(0, 0), run);
    }
}

void PainterCanvas::line(QPointF a, QPointF b, const PenSpec& pen) {
    prepare();
    painter_.setPen(makePen(pen));
    painter_.drawLine(a, b);
}

void PainterCanvas::rect(QRectF r, const PenSpec& pen, const FillSpec& fill) {
    prepare();
    painter_.setPen(makePen(pen));
    painter_.setBrush(makeBrush(fill));
    painter_.drawRect(r.normalized());
    painter_.setBrush(Qt::NoBrush);
}

void PainterCanvas::ellipse(QPointF c, double rx, double ry, const PenSpec& pen, const FillSpec& fill) {
    prepare();
    painter_.setPen(makePen(pen));
    painter_.setBrush(makeBrush(fill));
    painter_.drawEllipse(c, rx, ry);
    painter_.setBrush(Qt::NoBrush);
}

void PainterCanvas::arc(QPointF c, double rx, double ry, double startRad, double endRad, const PenSpec& pen) {
    prepare();
    painter_.setPen(makePen(pen));
    const double toSixteenth = 180.0 / std::numbers::pi * 16.0;
    painter_.drawArc(QRectF(c.x() - rx, c.y() - ry, 2 * rx, 2 * ry),
                     static_cast<int>(std::lround(startRad * toSixteenth)),
                     static_cast<int>(std::lround((endRad - startRad) * toSixteenth)));
}

void PainterCanvas::image(QRectF target, const QImage& picture) {
    prepare();
    if (target.width() <= 0 || target.height() <= 0)
        target.setSize(QSizeF(picture.width() * 15.0, picture.height() * 15.0));
    painter_.drawImage(target, picture);
}

} // namespace tmv::print
