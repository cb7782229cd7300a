// The drawing surface of the engine: the few primitives a page is made of, in
// page twips (56.7 per millimetre, zoom already applied), counted from the
// old printable-area corner. `PainterCanvas` puts them on any QPainter (a
// printer, a PDF, the preview's image); tests put them on a recording canvas
// and check the numbers without a window.
#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPointF>
#include <QRawFont>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <memory>
#include <vector>

class QPainter;

namespace tmv::print {

class VerticalForms;

struct PenSpec {
    QColor color;
    double widthPx = 1; // in dots of the surface (see Canvas::dotTwips)
    int style = 0;      // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 invisible, 6 solid
};

struct FillSpec {
    int style = 1; // 0 solid, 1 transparent, 2 to 7 hatches
    QColor color;
};

class Canvas {
public:
    virtual ~Canvas() = default;

    // True for a printer or a PDF, false for the preview.
    virtual bool isPrinter() const = 0;
    // Size of one dot of the surface in twips: 2.4 on a printer (600 dots
    // per inch), 15 on the preview (96 dots per inch).
    double dotTwips() const { return isPrinter() ? 2.4 : 15.0; }

    // A text whose character cell top lies at yTop. With `xs` each character
    // starts at its own x (twips); otherwise the text is set from x in the
    // font's own advances.
    virtual void text(const QString& text, double x, double yTop, const QFont& font, const QColor& color,
                      const std::vector<double>* xs) = 0;
    // One character of a vertical line, its cell top at yTop: drawn in the
    // font's vertical form where the font has one (VerticalForms.h). A
    // surface without glyphs draws it as a plain text.
    virtual void verticalChar(const QString& ch, double x, double yTop, const QFont& font, const QColor& color) {
        text(ch, x, yTop, font, color, nullptr);
    }
    virtual void line(QPointF a, QPointF b, const PenSpec& pen) = 0;
    virtual void rect(QRectF r, const PenSpec& pen, const FillSpec& fill) = 0;
    virtual void ellipse(QPointF centre, double rx, double ry, const PenSpec& pen, const FillSpec& fill) = 0;
    // An arc of the ellipse, from `startRad` to `endRad` counted anticlockwise
    // from the positive x axis.
    virtual void arc(QPointF centre, double rx, double ry, double startRad, double endRad,
                     const PenSpec& pen) = 0;
    // A picture, stretched to `target`, or at its own size (in twips at 96
    // dots per inch) when target has no size.
    virtual void image(QRectF target, const QImage& picture) = 0;
};

// Draws on a QPainter whose device is a printer, a PDF writer or an image.
// The painter's device coordinates are mapped: device = (origin + twips) ×
// device dots per inch / 1440. On the preview (`maskPen`) every stroke and
// text is combined with what is already there by AND, so black and coloured
// strokes never erase each other; printers and PDFs paint plainly.
class PainterCanvas : public Canvas {
public:
    PainterCanvas(QPainter& painter, bool printer, QPointF originTwips, double deviceDpi, bool maskPen);

    bool isPrinter() const override { return printer_; }
    void text(const QString& text, double x, double yTop, const QFont& font, const QColor& color,
              const std::vector<double>* xs) override;
    void verticalChar(const QString& ch, double x, double yTop, const QFont& font, const QColor& color) override;
    void line(QPointF a, QPointF b, const PenSpec& pen) override;
    void rect(QRectF r, const PenSpec& pen, const FillSpec& fill) override;
    void ellipse(QPointF centre, double rx, double ry, const PenSpec& pen, const FillSpec& fill) override;
    void arc(QPointF centre, double rx, double ry, double startRad, double endRad,
             const PenSpec& pen) override;
    void image(QRectF target, const QImage& picture) override;

private:
    // What the texts of one font need, found on the font's first text in the
    // program (kept for every canvas, at most 64 fonts): the raw font, its
    // ascent, its vertical forms, and per character of a vertical line the
    // glyph drawn there.
    struct VerticalGlyph {
        bool own = false; // false: the font has no single glyph for it (drawn as a text)
        quint32 glyph = 0;
        bool turns = false; // turned a quarter in the middle of its cell
        quint32 upright = 0; // the glyph of the character itself (which a PDF maps back to it)
        double width = 0;
    };
    struct FontFacts {
        QRawFont raw;
        double ascent = 0;
        std::shared_ptr<const VerticalForms> forms;
        QHash<char32_t, VerticalGlyph> vertical;
    };
    static FontFacts& facts(const QFont& font);
    static const VerticalGlyph& verticalGlyph(FontFacts& f, const QString& ch, char32_t code);

    void prepare();
    QPen makePen(const PenSpec& pen) const;
    QBrush makeBrush(const FillSpec& fill) const;

    QPainter& painter_;
    bool printer_;
    QPointF origin_;
    double scale_;
    bool mask_;
    QTransform transform_;
};

// Sends every primitive to two canvases (a device and a test's recorder).
class TeeCanvas : public Canvas {
public:
    TeeCanvas(Canvas& a, Canvas& b) : a_(a), b_(b) {}
    bool isPrinter() const override { return a_.isPrinter(); }
    void text(const QString& t, double x, double y, const QFont& f, const QColor& c,
              const std::vector<double>* xs) override {
        a_.text(t, x, y, f, c, xs);
        b_.text(t, x, y, f, c, xs);
    }
    void verticalChar(const QString& t, double x, double y, const QFont& f, const QColor& c) override {
        a_.verticalChar(t, x, y, f, c);
        b_.verticalChar(t, x, y, f, c);
    }
    void line(QPointF p, QPointF q, const PenSpec& pen) override {
        a_.line(p, q, pen);
        b_.line(p, q, pen);
    }
    void rect(QRectF r, const PenSpec& pen, const FillSpec& fill) override {
        a_.rect(r, pen, fill);
        b_.rect(r, pen, fill);
    }
    void ellipse(QPointF c, double rx, double ry, const PenSpec& pen, const FillSpec& fill) override {
        a_.ellipse(c, rx, ry, pen, fill);
        b_.ellipse(c, rx, ry, pen, fill);
    }
    void arc(QPointF c, double rx, double ry, double s, double e, const PenSpec& pen) override {
        a_.arc(c, rx, ry, s, e, pen);
        b_.arc(c, rx, ry, s, e, pen);
    }
    void image(QRectF r, const QImage& p) override {
        a_.image(r, p);
        b_.image(r, p);
    }

private:
    Canvas& a_;
    Canvas& b_;
};

} // namespace tmv::print
