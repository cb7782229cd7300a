/*
 * Works out where printed characters go and turns box-drawing characters into line strokes. Cell
 * sizes, advances and positions are in twips, while convertBoxText() divides by 56.7 to give its
 * strokes in millimetres. splitChars() cuts the text into the UTF-8 characters that the other
 * functions place or replace one by one. Nothing is kept between calls.
 */
#include "print/framework/Geometry.h"

#include "platform/codec/Cp932.h"

#include <cmath>

namespace tmv::print {
namespace {

// Each entry needs its own branch in convertBoxText(); one without a branch would print as a blank
// with no stroke.
constexpr std::string_view kBoxChars[] = {"┌", "━", "─", "│", "└", "┐", "┘"};

} // namespace

// 2.5 gives 2 and 3.5 gives 4, where std::lround would give 3 and 4.
double roundEven(double value) {
    return std::nearbyint(value); // the default rounding mode: to nearest, halves to even
}

CharCell charCell(double points) {
    CharCell c;
    // A point is 20 twips: 11.25 points give a full width of 225, and the half width 112.5 rounds
    // to 112.
    c.full = static_cast<long>(roundEven(points * 2 * 10));
    c.height = c.full;
    c.half = static_cast<long>(roundEven(c.full / 2.0));
    return c;
}

std::vector<std::string> splitChars(std::string_view utf8) {
    std::vector<std::string> out;
    for (std::size_t pos = 0; pos < utf8.size();) {
        std::size_t len = codec::utf8CharLength(utf8, pos);
        // A length of 0 would never move `pos` on, so the loop ends there and the rest of the text
        // is dropped.
        if (len == 0)
            break;
        out.emplace_back(utf8.substr(pos, len));
        pos += len;
    }
    return out;
}

bool isSingleByte(std::string_view c) {
    return codec::byteWidth(c) == 1;
}

long textAdvance(double zoom, long fullWidth, double gapTenthsMm) {
    // The gap is added before the single rounding; at zoom 100, a full width of 210 without a gap
    // gives 210.
    return static_cast<long>(roundEven(zoom / 100.0 * fullWidth + twipsScale(zoom) * gapTenthsMm / 10.0));
}

std::vector<double> charPositions(const std::vector<std::string>& chars, double startX, long advance) {
    std::vector<double> xs;
    xs.reserve(chars.size());
    // With an advance of 210, a full, a half and a full character from 0 start at 0, 210 and 315.
    const double half = roundEven(advance / 2.0);
    double x = startX;
    for (const auto& c : chars) {
        xs.push_back(x);
        x += isSingleByte(c) ? half : advance;
    }
    return xs;
}

long spreadStep(double a, double b, double zoom, long cellExtent, std::size_t n) {
    if (n < 2)
        return 0; // one character: nothing to spread it over
    // One cell is taken off the span so that the last character ends near `b`: from 0 to 1000 with
    // a 200 cell at zoom 100, five characters step by 800 / 4 = 200.
    return static_cast<long>(roundEven(((b - a) - zoom * cellExtent / 100.0) / static_cast<double>(n - 1)));
}

bool isBoxChar(std::string_view c) {
    for (auto b : kBoxChars)
        if (c == b)
            return true;
    return false;
}

BoxText convertBoxText(std::string_view text, double y, const CharCell& cell, double rowPitchMm, bool barMode,
                       std::string_view option) {
    BoxText out;
    if (option == "NO")
        return out;
    const auto chars = splitChars(text);
    bool any = false;
    for (const auto& c : chars)
        if (isBoxChar(c) || (barMode && c == "|"))
            any = true;
    // Left before isBox is set and with nothing in `printed`, so the caller has to keep using its
    // own text.
    if (!any)
        return out;
    out.isBox = true;
    const double w = cell.full / 56.7, h = cell.height / 56.7, half = cell.half / 56.7;
    const double p = rowPitchMm;
    const double ym = y + 0.5 * h;
    // Places the bars only, counting half cells: after two full cells of 210 and one half cell of
    // 105, a bar starts at 525.
    double run = 0; // running position, twips
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const std::string& c = chars[i];
        const double x0 = static_cast<double>(i) * w, xc = x0 + w / 2, x1 = x0 + w;
        if (isBoxChar(c)) {
            // A full-width blank takes the character's place, so the text after it does not shift.
            out.printed += "　";
            auto add = [&](double ax, double ay, double bx, double by) {
                out.strokes.push_back({ax, ay, bx, by});
            };
            if (c == "━") {
                add(x0, y + 0.05 * h, x1, y + 0.05 * h);
            } else if (c == "─") {
                add(x0, ym, x1, ym);
            } else if (c == "│") {
                // Runs down by the row pitch, not the cell height, so that it meets the stroke of
                // the next row.
                add(xc, y, xc, y + p);
            } else if (c == "┌") {
                // Goes from the middle of this cell to one pitch lower, the middle of the next
                // row, where a closing corner's upper stroke ends.
                add(xc, ym, xc, ym + p);
                add(xc, ym, x1, ym);
            } else if (c == "┐") {
                add(xc, ym, xc, ym + p);
                add(x0, ym, xc, ym);
            } else if (c == "└") {
                add(xc, y, xc, ym);
                add(xc, ym, x1, ym);
            } else if (c == "┘") {
                add(xc, y, xc, ym);
                add(x0, ym, xc, ym);
            }
        } else if (c == "|") {
            if (barMode) {
                out.printed += " ";
                const double bx = run / 56.7, by = y + 0.05 * h;
                out.strokes.push_back({bx, by, bx + half, by + 0.72 * h, true});
            }
            // Outside bar mode a bar inside a box text is left out, as the
            // box texts of the lists never hold one.
        } else {
            out.printed += c;
        }
        run += isSingleByte(c) ? static_cast<double>(cell.half) : static_cast<double>(cell.full);
    }
    return out;
}

// Replaces box characters by full-width blanks but leaves "|" as it is, unlike bar mode above.
std::string fileText(std::string_view text) {
    std::string out;
    for (const auto& c : splitChars(text))
        out += isBoxChar(c) ? std::string("　") : c;
    return out;
}

PaperOrigin paperOrigin(int paperSizeCode) {
    if (paperSizeCode == 43)
        return {Distance::mm(5.0), Distance::mm(5.3)};
    return {Distance::mm(6.5), Distance::mm(3.0)};
}

} // namespace tmv::print
