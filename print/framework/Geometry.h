// The arithmetic of the page: twip rounding, the character cell, text
// advances, spread-text steps, the strokes of box-drawing characters and the
// old printable-area origin of each paper kind. Plain C++, no drawing, so the
// numbers are tested without a surface.
//
// Rounding to whole twips or millimetres is to the nearest, halves to even.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tmv::print {

// A length on paper. The page formats count in millimetres, fonts in points
// and the drawing surfaces in twips (56.7 per millimetre, 20 per point); a
// Distance holds one length and gives it in each unit, so no caller converts
// by hand.
class Distance {
public:
    constexpr Distance() = default;
    static constexpr Distance mm(double v) { return Distance(v); }
    static constexpr Distance pt(double v) { return Distance(v * 20.0 / 56.7); }
    static constexpr Distance twips(double v) { return Distance(v / 56.7); }

    constexpr double inMm() const { return mm_; }
    constexpr double inPt() const { return mm_ * 56.7 / 20.0; }
    constexpr double inTwips() const { return mm_ * 56.7; }

    constexpr Distance operator+(Distance o) const { return Distance(mm_ + o.mm_); }
    constexpr Distance operator-(Distance o) const { return Distance(mm_ - o.mm_); }
    constexpr Distance operator*(double f) const { return Distance(mm_ * f); }
    constexpr bool operator==(const Distance&) const = default;

private:
    constexpr explicit Distance(double mmValue) : mm_(mmValue) {}
    double mm_ = 0;
};

// Nearest whole number, halves to even (2.5 -> 2, 3.5 -> 4).
double roundEven(double value);

// The character cell of a font size: full width = size × 20 twips (rounded),
// height = the full width, half width = full / 2 (rounded).
struct CharCell {
    long full = 0, height = 0, half = 0;
};
CharCell charCell(double points);

// Scale of one millimetre in device twips at a zoom percentage.
inline double twipsScale(double zoom) {
    return zoom / 100.0 * 56.7;
}

// The characters of a UTF-8 text, one string each.
std::vector<std::string> splitChars(std::string_view utf8);
// True when the character takes one byte in code page 932.
bool isSingleByte(std::string_view utf8Char);

// Left edges (twips) of each character of a text placed one by one: the
// start x, then + advance for a double-byte and + advance/2 (rounded) for a
// single-byte character. advance = zoom/100 × full + scale × gap/10, rounded.
long textAdvance(double zoom, long fullWidth, double gapTenthsMm);
std::vector<double> charPositions(const std::vector<std::string>& chars, double startX, long advance);

// Step between the characters of a spread text from a to b (twips) with n
// characters; a single character has no step (0) and stands at a.
long spreadStep(double a, double b, double zoom, long cellExtent, std::size_t n);

// One stroke of a box-drawing character, in millimetres from the margins.
struct Stroke {
    double x1, y1, x2, y2;
    bool bar = false; // a filled bar block (bar mode) instead of a line
};

// The seven box-drawing characters that are drawn as lines.
bool isBoxChar(std::string_view utf8Char);

// The result of converting a box text: the printed text (box characters
// turned into full-width blanks, bars into half-width blanks) and the strokes.
struct BoxText {
    std::string printed;
    std::vector<Stroke> strokes;
    bool isBox = false; // false: the text is printed unchanged
};
// `rowPitchMm` is the page's line pitch; `barMode` turns "|" into bars.
// `option` "NO" switches the conversion off.
BoxText convertBoxText(std::string_view text, double y, const CharCell& cell, double rowPitchMm, bool barMode,
                       std::string_view option);

// The text written to a file for a "MOJ" item: each box character replaced by
// a full-width blank.
std::string fileText(std::string_view text);

// Where the old printers put their printable-area corner, which every position
// of the page formats counts from. Pages are drawn in paper coordinates with
// this offset added, so frames, labels and postcard boxes land where the
// formats meant them on any printer and in a PDF.
//
//  paper code 9 (A4) and every other sheet: 6.5 mm down, 3.0 mm right. With
//     it a label sheet's frame 1 lies at (A, E) from the paper corner: the
//     label grid subtracts 7.5 mm and 4 mm and the label format's margins are
//     1 mm, so 6.5 + 1 - 7.5 = 0 and 3.0 + 1 - 4 = 0.
//  paper code 43 (Japanese postcard): 5.0 mm down, 5.3 mm right. With it the
//     16-point postal-code digits (8.2 mm down, 34 to 76 mm right of the 5 mm
//     left margin) are centred in the printed boxes of a standard postcard
//     (tops 12 mm below the top edge, 8 mm high; the seventh box's right edge
//     8 mm from the right edge, boxes 5.7 mm wide).
struct PaperOrigin {
    Distance top, left;
};
PaperOrigin paperOrigin(int paperSizeCode);

} // namespace tmv::print
