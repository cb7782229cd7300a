/*
 * Works out where each piece of a postcard or label sheet is printed, in millimetres, and hands
 * the pieces to the print engine. The two layout functions only build lists of PlacedItem, and
 * sendItems passes such a list on in its order. Much of the text is placed character by character,
 * so that the spacing is decided here and not by the font. Label sheets are described by text
 * fields that tackSheetFromFields turns into numbers; checkTackSheet judges those numbers, while
 * the layout itself refuses only a sheet without positions.
 */
#include "dm/AddrLayout.h"

#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "print/framework/Geometry.h"
#include "print/framework/KeisEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tmv::dm {

namespace {

// The characters of a UTF-8 text, one string each.
std::vector<std::string> chars(std::string_view s) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        // At least one byte per step, so the loop ends even if a length of 0 comes back.
        const std::size_t n = std::max<std::size_t>(1, codec::utf8CharLength(s, i));
        out.emplace_back(s.substr(i, n));
        i += n;
    }
    return out;
}

PlacedItem text(double v, double h, std::string t, int fontNo, std::string fontName, double pt) {
    PlacedItem it;
    it.v = v;
    it.h = h;
    it.text = std::move(t);
    it.fontNo = fontNo;
    it.fontName = std::move(fontName);
    it.pt = pt;
    return it;
}

PlacedItem verticalText(double v, double h, std::string t, int fontNo, std::string fontName, double pt) {
    PlacedItem it = text(v, h, std::move(t), fontNo, std::move(fontName), pt);
    it.vertical = true;
    return it;
}

// A point is 20 twips and a millimetre about 56.7 twips, so 16 pt give about 5.64 mm. Unlike
// cellMm this is not rounded; the label lines use it, the postcard columns and lines use whole
// cells.
double charMm(double pt) {
    return pt * 20.0 / 56.7;
}

// Compared with positions that already include the vertical shift, so shifting a card down can
// make items drop out.
constexpr double kLowestTop = kPostcardLength - 8; // 140 mm

} // namespace

// 16 pt give 5.64 and thus 6 mm, 20 pt give 7.05 and thus 7 mm.
int cellMm(double pt) {
    return static_cast<int>(std::nearbyint(pt * 20.0 / 56.7)); // default rounding: halves to even
}

// Tells whether the recipient's columns can keep their normal size, with one and a half cells of
// room from the top of each character. At 20 pt the cell is 7 mm and the step 8 mm: the 14th
// character needs 23 + 104 + 10.5 = 137.5 mm and fits, the 15th needs 145.5 mm and does not. Size
// mode 1 skips the measuring.
bool postcardFits(const PostcardCard& card) {
    if (card.sizeMode == 1)
        return true;
    for (const PrintLine& line : card.recipient) {
        const int w = cellMm(line.pt);
        const auto cs = chars(codec::toWide(line.text));
        for (std::size_t k = 0; k < cs.size(); ++k)
            if (23.0 + (w + 1) * static_cast<double>(k) + card.vShift + 1.5 * w > kLowestTop)
                return false;
    }
    return true;
}

std::vector<PlacedItem> layoutPostcard(const PostcardCard& card) {
    std::vector<PlacedItem> items;
    const double vs = card.vShift, hs = card.hShift;
    // First in the list, so the picture is sent before the texts that lie on it.
    if (card.picture) {
        PlacedItem pic;
        pic.kind = PlacedItem::Kind::Image;
        // The picture is the card itself: it starts at the paper's corner
        // (moved by the shifts), not at the printable-area corner the other
        // positions count from, so its postal-code boxes lie under the digits.
        const print::PaperOrigin origin = print::paperOrigin(postcardFormat().intPaperSize);
        pic.v = vs - 0 - origin.top.inMm();
        pic.h = hs - kPostcardLeftOffset - origin.left.inMm();
        pic.v2 = vs + kPostcardLength;
        pic.h2 = hs + kPostcardWidth;
        pic.text = card.pictureFile;
        items.push_back(pic);
    }
    if (card.memberFlag == 2 && 120 + vs <= kLowestTop) {
        // The brackets and the number are narrowed and set 1.5 mm apart, one item per character.
        const auto cs = chars(codec::toNarrow("[" + card.member + "]"));
        for (std::size_t k = 0; k < cs.size(); ++k)
            items.push_back(text(120 + vs, 1 + 1.5 * k + hs, cs[k], 2, "", 7));
    }
    if (8.2 + vs <= kLowestTop) {
        std::string zip = card.zip;
        // Pads a short code with blanks and cuts a long one, so there are seven places in either
        // case.
        zip.resize(7, ' ');
        const auto cs = chars(codec::toWide(zip));
        // The digits stand 7 mm apart from 34 mm on. Only the fourth is moved by a further 0.8 mm,
        // to 55.8 mm; the fifth is back in step at 62 mm.
        for (std::size_t i = 0; i < cs.size(); ++i)
            items.push_back(text(8.2 + vs, 34 + 7.0 * i + (i == 3 ? 0.8 : 0) + hs, cs[i], 2, "", 16));
    }
    {
        std::string zip = card.senderZip;
        zip.resize(7, ' ');
        const auto cs = chars(codec::toWide(zip));
        const bool vertical = card.direction == 1;
        const double v = (vertical ? 55 : 100) + vs, h0 = vertical ? 5 : 30;
        if (vertical || v <= kLowestTop)
            for (std::size_t i = 0; i < cs.size(); ++i)
                items.push_back(text(v, h0 + 2.0 * i + hs, cs[i], 2, "", 6));
    }
    // Horizontal cards move a short address to the right. The longest recipient line decides for
    // all of them: up to 9 characters give four wide blanks, 10 to 14 give two, 15 or 16 give one,
    // and longer lines none.
    std::string indent;
    if (card.direction == 2) {
        std::size_t longest = 0;
        for (const PrintLine& l : card.recipient)
            longest = std::max(longest, chars(l.text).size());
        if (longest >= 1 && longest <= 9)
            indent = "　　　　";
        else if (longest >= 10 && longest <= 14)
            indent = "　　";
        else if (longest >= 15 && longest <= 16)
            indent = "　";
    }
    // One answer for the whole card: a single column that is too long puts every recipient column
    // into its fallback size. Only the vertical layout below uses it.
    const bool fits = postcardFits(card);
    if (card.direction == 1) {
        // Column i stands at 80 mm less its own width, less the widths and
        // gaps of columns 2 to i: a column of another size than the first
        // keeps its right edge where the rhythm of the columns puts it.
        double before = 0; // the sum over columns 2 to i of (width + 1)
        for (std::size_t i = 0; i < card.recipient.size(); ++i) {
            const PrintLine& l = card.recipient[i];
            const double s = fits ? l.pt : l.fallbackPt;
            const int w = cellMm(s);
            if (i > 0)
                before += w + 1;
            // Three columns of 20 pt, each 7 mm wide, start at 73, 65 and 57 mm, running from
            // right to left.
            const double x = 100.0 - 20 - w - before;
            const auto cs = chars(codec::toWide(l.text));
            for (std::size_t k = 0; k < cs.size(); ++k)
                items.push_back(verticalText(23.0 + (w + 1) * static_cast<double>(k) + vs, x + hs, cs[k],
                                             l.fontNo, l.fontName, s));
        }
        // Taken from the normal size even when the recipient is printed in the fallback size, so
        // the sender's columns do not move with it. A width of 7 puts the first sender column at
        // 100 - 83 = 17 mm, and a second one of 10 pt (4 mm) at 12 mm.
        const int w1 = card.recipient.empty() ? 0 : cellMm(card.recipient[0].pt);
        double sx = 0;
        for (std::size_t i = 0; i < card.sender.size(); ++i) {
            const PrintLine& l = card.sender[i];
            const int w = cellMm(l.pt);
            sx = i == 0 ? 100.0 - (w1 + 76) : sx - (w + 1);
            const auto cs = chars(codec::toWide(l.text));
            for (std::size_t k = 0; k < cs.size(); ++k)
                items.push_back(verticalText(58.0 + (w + 1) * static_cast<double>(k) + vs, sx + hs, cs[k],
                                             l.fontNo, l.fontName, l.pt));
        }
    } else {
        // Lines one under the other from `top`, each its own cell plus 1 mm
        // below the one before; a line that would start below the lowest top
        // is left out.
        auto lines = [&](const std::vector<PrintLine>& column, double top, double left,
                         const std::string& lead) {
            // Moves on for lines that are left out too, so a line's place does not depend on what
            // was printed before it. Recipient lines of 20 pt start at 36, 44 and 52 mm.
            double v = top;
            for (std::size_t n = 0; n < column.size(); ++n) {
                const PrintLine& l = column[n];
                if (n > 0)
                    v += cellMm(l.pt) + 1;
                if (v + vs <= kLowestTop)
                    items.push_back(text(v + vs, left + hs, lead + l.text, l.fontNo, l.fontName, l.pt));
            }
        };
        lines(card.recipient, 36, 8, indent);
        lines(card.sender, 103, 31, "");
    }
    return items;
}

TackSheet tackSheetFromFields(const std::vector<std::string>& f) {
    // A list that is too short is accepted: missing fields read as empty text, and as 0 where a
    // number is wanted.
    auto at = [&](std::size_t i) { return i < f.size() ? foundation::SP_TrimBlanks(f[i]) : std::string(); };
    auto num = [&](std::size_t i) {
        const std::string t = at(i);
        char* end = nullptr;
        const double v = std::strtod(t.c_str(), &end);
        // strtod stops at the first character that is no part of a number, so "83.8mm" gives 83.8.
        // Text without a number, infinity and NaN become 0.
        return end == t.c_str() || !std::isfinite(v) ? 0.0 : v;
    };
    TackSheet s;
    s.id = at(0);
    s.name = at(1);
    s.a = num(2);
    s.b = num(3);
    s.c = num(4);
    s.d = num(5);
    s.e = num(6);
    // Clamped before the cast, because converting a double outside the range of int is undefined
    // behaviour.
    s.across = static_cast<int>(std::nearbyint(std::clamp(num(7), -1e6, 1e6)));
    s.rows = static_cast<int>(std::nearbyint(std::clamp(num(8), -1e6, 1e6)));
    return s;
}

// The first sheet with the trimmed id wins. The pointer leads into the given vector and is valid
// only as long as that is not changed; nullptr means no such sheet.
const TackSheet* findTackSheet(const std::vector<TackSheet>& sheets, std::string_view id) {
    const std::string wanted = foundation::SP_TrimBlanks(id);
    for (const TackSheet& s : sheets)
        if (s.id == wanted)
            return &s;
    return nullptr;
}

// An empty answer means that the sheet can be used; otherwise the first failing check supplies the
// message.
std::string checkTackSheet(const TackSheet& s) {
    if (s.across < 1 || s.across > 2)
        return "タックシールの横の枚数が正しくありません（１～２）";
    if (s.rows < 1 || s.rows > 6)
        return "タックシールの縦の枚数が正しくありません（１～６）";
    if (!(s.b > 0) || !(s.c > 0))
        return "タックシールの幅または高さが正しくありません";
    // The gap matters only between columns, so a sheet with one label across may hold a negative
    // one.
    if (s.across > 1 && s.d < 0)
        return "タックシールの間隔が正しくありません";
    return "";
}

// Spreads the labels over sheets, of which only the first may be partly used already. With 2
// across, 6 rows and a start at row 2, column 1, two places are skipped, so 15 labels give 10 and
// 5. A total of 0 gives no sheet.
std::vector<int> labelsPerSheet(int total, const TackSheet& sheet, int startRow, int startColumn) {
    std::vector<int> out;
    const int positions = sheet.across * sheet.rows;
    if (positions <= 0)
        return out;
    // The upper limit leaves at least one free place on the first sheet, so that each pass of the
    // loop uses up a label and the loop ends.
    int skip = std::clamp((startRow - 1) * sheet.across + startColumn - 1, 0, positions - 1);
    while (total > 0) {
        const int n = std::min(total, positions - skip);
        out.push_back(n);
        total -= n;
        skip = 0;
    }
    return out;
}

std::vector<PlacedItem> layoutLabelSheet(const LabelSheetPage& p) {
    std::vector<PlacedItem> items;
    const TackSheet& s = p.sheet;
    const int positions = s.across * s.rows;
    if (positions <= 0)
        return items;
    // Places are numbered along the rows: with 2 across, place 3 is the second row's second
    // column.
    auto gridV = [&](int pos) {
        const int i = pos / s.across; // 0-based row
        return p.vShift + s.a + i * s.c - 7.5;
    };
    auto gridH = [&](int pos) {
        const int j = pos % s.across;
        // The gap counts only from the second column on. With e = 10, b = 90, d = 5 and no shift,
        // the columns start at 6 and 101 mm.
        return p.hShift + s.e + j * s.b + (j > 0 ? j * s.d : 0) - 4;
    };
    // Draws a frame for every place of the sheet, also for those skipped or left without a label.
    if (p.frames)
        for (int pos = 0; pos < positions; ++pos) {
            PlacedItem box;
            box.kind = PlacedItem::Kind::Box;
            box.v = gridV(pos);
            box.h = gridH(pos);
            box.v2 = box.v + s.c;
            box.h2 = box.h + s.b;
            items.push_back(box);
        }
    // The same formula as in labelsPerSheet; the two have to agree, or the page would have another
    // number of free places than the labels were divided for.
    const int skip = std::clamp((p.startRow - 1) * s.across + p.startColumn - 1, 0, positions - 1);
    // Labels beyond the free places are not laid out, so the caller has to hand over one sheet's
    // share at a time.
    const int count = std::min<int>(static_cast<int>(p.labels.size()), positions - skip);
    const double hz = charMm(p.zipPt), hsz = charMm(p.senderZipPt);
    auto zipChars = [](std::string zip) {
        // The padding also keeps the substr calls within the text, which would throw for a code
        // shorter than three characters.
        zip.resize(7, ' ');
        return chars(codec::toWide("〒" + zip.substr(0, 3) + "-" + zip.substr(3, 4)));
    };
    for (int k = 0; k < count; ++k) {
        const LabelEntry& l = p.labels[k];
        const double gv = gridV(k + skip), gh = gridH(k + skip);
        const auto zc = zipChars(l.zip);
        for (std::size_t c = 0; c < zc.size(); ++c)
            items.push_back(text(gv + 4, gh + 2 + c * hz, zc[c], 2, "", p.zipPt));
        double v = gv + 2 * hz + 2;
        for (std::size_t n = 0; n < l.lines.size(); ++n) {
            const PrintLine& line = l.lines[n];
            double lv = v;
            // When the third line is blank, the fourth moves up 2 mm. Only this line's own
            // position changes; v keeps its course for the lines after it.
            if (n == 3 && foundation::SP_TrimBlanks(l.lines[2].text).empty())
                lv -= 2;
            items.push_back(text(lv, gh + 7, codec::toWide(line.text), line.fontNo, line.fontName, line.pt));
            v += charMm(line.pt);
        }
        if (!p.sender.empty()) {
            // The sender block is measured back from the bottom and right edges: a label 84 mm
            // wide and 42 mm high gives left = 22 and top = 26.
            const double top = s.c - 16, left = s.b - 62;
            const auto sc = zipChars(p.senderZip);
            for (std::size_t c = 0; c < sc.size(); ++c)
                items.push_back(text(gv + 2 + top, gh + 2 + left + 7 + c * hsz, sc[c], 1, "", p.senderZipPt));
            double sv = gv + 2 * hsz + top;
            for (const PrintLine& line : p.sender) {
                items.push_back(text(sv, gh + 10 + left, codec::toWide(line.text), line.fontNo, line.fontName,
                                     line.pt));
                sv += charMm(line.pt);
            }
        }
        if (p.memberFlag == 1) {
            // The number is counted from the lower edge, 8 mm above it, whatever the number of
            // address lines.
            const auto mc = chars(codec::toNarrow("[" + l.member + "]"));
            for (std::size_t c = 0; c < mc.size(); ++c)
                items.push_back(text(gv + s.c - 8, gh + 3 + 1.5 * c, mc[c], 2, "", p.memberPt));
        }
    }
    return items;
}

// layoutPostcard takes the paper size from this record to find the paper's corner, so a change
// here also moves the picture.
print::PrintFormatRec postcardFormat() {
    return {.intFmtCheck = 0, .intPaperLen = 148, .intPaperWid = 100, .intTopMgn = 0,
            .intLeftMgn = static_cast<std::int16_t>(kPostcardLeftOffset), .intBtmMgn = 0, .intRightMgn = 5,
            .intLinesPerPage = 20, .intFmtRsv = 40, .intPaperSize = 43, .intOrient = 1, .sngFontPt = 20};
}

print::PrintFormatRec labelFormat() {
    return {.intPaperLen = 297, .intPaperWid = 210, .intTopMgn = 1, .intLeftMgn = 1, .intBtmMgn = 1,
            .intRightMgn = 1, .intLinesPerPage = 20, .intFmtRsv = 40, .intPaperSize = 9, .intOrient = 1,
            .sngFontPt = 20};
}

// Sends the items one by one through the same parameter record. "BR" stops the sending and is
// returned at once; otherwise the answer is that of the last item, or "OK" for an empty list.
std::string sendItems(const std::vector<PlacedItem>& items, print::P3KeisParm& parm) {
    std::string answer = "OK";
    for (const PlacedItem& it : items) {
        parm.sngY1 = static_cast<float>(it.v);
        parm.sngX1 = static_cast<float>(it.h);
        parm.sngY2 = static_cast<float>(it.v2);
        parm.sngX2 = static_cast<float>(it.h2);
        // The record keeps its values between calls, so these are set back for each item; without
        // that, a vertical character would leave its direction to the next item.
        parm.intFontStyle = 0;
        parm.intCharGap = 0;
        parm.lngTextColor = 0;
        parm.intVertical = 0;
        if (it.kind == PlacedItem::Kind::Image) {
            parm.intScrOnly = 1;
            answer = print::SP_P3Keis("IMG", it.text, parm);
        } else if (it.kind == PlacedItem::Kind::Box) {
            parm.strKMkubun = "GRF";
            parm.strGRFkind = "BOX";
            parm.lngLineColor = 0;
            parm.intLineStyle = 0;
            parm.intLineWidth = 1;
            parm.intFillStyle = 1;
            answer = print::SP_P3Keis("PRN", "DUMMY", parm);
        } else {
            parm.strKMkubun = "MOJ";
            parm.intFontNo = static_cast<std::int16_t>(it.fontNo);
            parm.strFontName = it.fontName;
            parm.sngImjp = static_cast<float>(it.pt);
            parm.intVertical = it.vertical ? 1 : 0;
            answer = print::SP_P3Keis("PRN", it.text, parm);
        }
        if (answer == "BR")
            break;
    }
    return answer;
}

} // namespace tmv::dm
