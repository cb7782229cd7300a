// The page-setup properties of a sheet: see Xlsx.h.
#include "platform/xlsx/FormulaRefs.h"
#include "platform/xlsx/XlsxParts.h"


#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>


namespace tmv::xlsx {

namespace {

// Ties a page property to the worksheet child and attribute that store it; kind decides how
// pageProperty reads it and how setPageProperty checks it.
struct AttrProp {
    const char* name;
    const char* element; // pageSetup, printOptions
    const char* attr;
    char kind;           // 'b' truth value, 'i' whole number, 'w' a word mapped below
};

// Both pageProperty and setPageProperty search this table by name, so a row of kind 'b' or 'i' is
// all such a property needs. A row of kind 'w' also needs its words in kWords and its index range
// in setPageProperty.
const AttrProp kAttrProps[] = {
    {"PrintHeadings", "printOptions", "headings", 'b'},
    {"PrintGridlines", "printOptions", "gridLines", 'b'},
    {"CenterHorizontally", "printOptions", "horizontalCentered", 'b'},
    {"CenterVertically", "printOptions", "verticalCentered", 'b'},
    {"Draft", "pageSetup", "draft", 'b'},
    {"BlackAndWhite", "pageSetup", "blackAndWhite", 'b'},
    {"PaperSize", "pageSetup", "paperSize", 'i'},
    {"PrintComments", "pageSetup", "cellComments", 'w'},
    {"Orientation", "pageSetup", "orientation", 'w'},
    {"Order", "pageSetup", "pageOrder", 'w'},
};

// The order matters: setPageProperty picks entries by position, 0-1 for Orientation, 2-3 for Order
// and 4-6 for PrintComments, because the values repeat between the groups. The words are all
// different, so pageProperty can search the whole table.
const std::pair<const char*, const char*> kWords[] = {
    // property value, stored word
    {"1", "portrait"},     {"2", "landscape"},  {"1", "downThenOver"}, {"2", "overThenDown"},
    {"0", "none"},         {"1", "atEnd"},      {"2", "asDisplayed"},
};

// Property name first, pageMargins attribute second.
const char* const kMarginAttr[][2] = {{"LeftMargin", "left"},     {"RightMargin", "right"},
                                      {"TopMargin", "top"},       {"BottomMargin", "bottom"},
                                      {"HeaderMargin", "header"}, {"FooterMargin", "footer"}};

// An absent attribute reads as "" in pugixml and so counts as false.
bool isTrue(std::string_view v) { return v == "1" || v == "true"; }

// At most nine digits pass, so the largest value, 999999999, fits an int when Zoom hands it to
// atoi. Signs, spaces and the empty text are refused.
bool wholeNumber(std::string_view v) {
    return !v.empty() && v.size() < 10 && v.find_first_not_of("0123456789") == std::string_view::npos;
}

// The three sections (&L, &C, &R) of a header or footer text.
std::array<std::string, 3> splitSections(const std::string& text) {
    std::array<std::string, 3> out;
    int section = 1; // text before any section code is centred
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lone "&" at the very end has no partner and is copied below as an ordinary character.
        if (text[i] == '&' && i + 1 < text.size()) {
            char n = text[i + 1];
            if (n == 'L' || n == 'C' || n == 'R') {
                section = n == 'L' ? 0 : n == 'C' ? 1 : 2;
                ++i;
                continue;
            }
            // Any other code is kept as a pair and skipped whole, so an escaped "&&" followed by
            // "L" stays text instead of opening the left section.
            out[static_cast<std::size_t>(section)] += text.substr(i, 2);
            ++i;
            continue;
        }
        out[static_cast<std::size_t>(section)] += text[i];
    }
    return out;
}

// Writes the sections in the order left, centre, right and leaves out empty ones, so "&RX&LY"
// split and joined again becomes "&LY&RX", and text that had no section code gains "&C".
std::string joinSections(const std::array<std::string, 3>& s) {
    std::string out;
    const char* codes[] = {"&L", "&C", "&R"};
    for (std::size_t i = 0; i < 3; ++i)
        if (!s[i].empty()) out += codes[i] + s[i];
    return out;
}

// Two decimals with the idle zeros cut: 50.40 becomes "50.4" and 54.00 becomes "54". The zeros are
// stripped before the point, so the zeros of 100 itself are not touched.
std::string formatPoints(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

} // namespace

// Answers the property as text, with "" for most settings that are not stored; margins fall back
// to defaults instead. An unknown name throws.
std::string Sheet::pageProperty(std::string_view name) const {
    auto& impl = *book_->impl_;
    auto& d = impl.shellDoc(*part_);
    auto ws = d.child("worksheet");
    for (const AttrProp& p : kAttrProps) {
        if (name != p.name) continue;
        // A missing element gives a null node, whose attribute is null too, so one test covers
        // both cases.
        auto a = ws.child(p.element).attribute(p.attr);
        if (!a) return {};
        if (p.kind == 'b') return isTrue(a.value()) ? "1" : "0";
        if (p.kind == 'w') {
            for (auto& [value, word] : kWords)
                if (std::string_view(word) == a.value()) return value;
            // A stored word that kWords does not list reads as not set.
            return {};
        }
        return a.value();
    }
    for (auto& m : kMarginAttr)
        if (name == m[0]) {
            // Used when the element or the attribute is absent; it has a key for every second
            // entry of kMarginAttr, so at() finds each one.
            static const std::map<std::string, double> defaults = {{"left", 0.7},   {"right", 0.7}, {"top", 0.75},
                                                                   {"bottom", 0.75}, {"header", 0.3}, {"footer", 0.3}};
            auto a = ws.child("pageMargins").attribute(m[1]);
            double inches = a ? a.as_double() : defaults.at(m[1]);
            // The file holds inches and the property is in points: the default left margin 0.7
            // gives "50.4".
            return formatPoints(inches * 72);
        }
    if (name == "PrintQuality") return ws.child("pageSetup").attribute("horizontalDpi").value();
    if (name == "FirstPageNumber") {
        auto ps = ws.child("pageSetup");
        // A stored number counts only while its switch is on; otherwise the answer is "", even if
        // firstPageNumber is present.
        return isTrue(ps.attribute("useFirstPageNumber").value()) ? ps.attribute("firstPageNumber").value() : "";
    }
    if (name == "Zoom") {
        // Fit-to-page is reported as zoom "0" and wins over a scale that may still be stored.
        if (isTrue(ws.child("sheetPr").child("pageSetUpPr").attribute("fitToPage").value())) return "0";
        return ws.child("pageSetup").attribute("scale").value();
    }
    const char* sections[] = {"Left", "Center", "Right"};
    for (int hf = 0; hf < 2; ++hf)
        for (int s = 0; s < 3; ++s)
            if (name == std::string(sections[s]) + (hf ? "Footer" : "Header"))
                return splitSections(ws.child("headerFooter").child(hf ? "oddFooter" : "oddHeader").text().get())
                    [static_cast<std::size_t>(s)];
    if (name == "PrintTitleRows" || name == "PrintTitleColumns") {
        // Both title properties share one defined name local to this sheet, for example columns
        // $A:$B and rows $1:$2 separated by a comma; the loop sorts its pieces into the two.
        for (auto& n : impl.names) {
            if (n.local != part_ || n.name != "_xlnm.Print_Titles") continue;
            std::string rows, cols;
            // the rows and the columns, each after its sheet (whose quoted
            // name may hold a comma)
            for (const std::string& piece : functionArguments(n.refersTo)) {
                std::string ref = piece;
                for (const FormulaRef& r : formulaRefs(piece))
                    if (r.kind == RefKind::Sheet) {
                        // Drops the sheet prefix by keeping the piece from where the reference's
                        // target starts, counted back from the reference's end.
                        ref = piece.substr(r.end - r.target.size());
                        break;
                    }
                std::string bare;
                for (char c : ref)
                    if (c != '$') bare += c;
                // With the dollar signs gone, a leading digit means rows: "$1:$2" is tested as
                // "1:2", "$A:$B" as "A:B". The answer itself keeps its dollar signs.
                bool isRows = !bare.empty() && bare[0] >= '0' && bare[0] <= '9';
                (isRows ? rows : cols) = ref;
            }
            return name == "PrintTitleRows" ? rows : cols;
        }
        return {};
    }
    throw XlsxError("ページ設定の項目がありません: " + std::string(name));
}

// Each branch checks the value before it alters the tree, so a refused value leaves the stored
// settings as they were. An empty value clears a setting, except for margins, where it is refused.
void Sheet::setPageProperty(std::string_view name, std::string_view value) {
    auto& impl = *book_->impl_;
    auto& d = impl.shellDoc(*part_);
    auto ws = d.child("worksheet");
    const std::string v(value);
    auto bad = [&] { return XlsxError("ページ設定の値が正しくありません: " + std::string(name) + "=" + v); };
    // Empty text removes the attribute but leaves its element in place, and creates nothing when
    // the element is absent.
    auto setAttr = [&](const char* element, const char* attr, const std::string& text) {
        auto e = ws.child(element);
        if (text.empty()) {
            if (e) e.remove_attribute(attr);
            return;
        }
        if (!e) e = ensureChild(ws, element);
        if (!e.attribute(attr)) e.append_attribute(attr);
        e.attribute(attr) = text.c_str();
    };
    for (const AttrProp& p : kAttrProps) {
        if (name != p.name) continue;
        if (v.empty()) return setAttr(p.element, p.attr, "");
        if (p.kind == 'b') {
            if (v != "0" && v != "1" && v != "true" && v != "false") throw bad();
            return setAttr(p.element, p.attr, isTrue(v) ? "1" : "0");
        }
        if (p.kind == 'i') {
            if (!wholeNumber(v)) throw bad();
            return setAttr(p.element, p.attr, v);
        }
        const bool orientation = name == "Orientation", order = name == "Order";
        // Limits the search to the property's own words: "2" for Order looks at entries 2 and 3
        // and stores "overThenDown", where a search from the start would stop at "landscape".
        std::size_t from = orientation ? 0 : order ? 2 : 4, to = orientation ? 2 : order ? 4 : 7;
        for (std::size_t i = from; i < to; ++i)
            if (v == kWords[i].first) return setAttr(p.element, p.attr, kWords[i].second);
        throw bad();
    }
    for (auto& m : kMarginAttr)
        if (name == m[0]) {
            char* end = nullptr;
            double points = std::strtod(v.c_str(), &end);
            // Empty text needs its own test, since strtod then stops at the terminator and *end
            // alone would let it through. Trailing characters are refused, and the upper limit is
            // 3600 points, or 50 inches.
            if (v.empty() || *end || points < 0 || points > 72 * 50) throw bad();
            auto pm = ws.child("pageMargins");
            if (!pm) {
                pm = ensureChild(ws, "pageMargins");
                // The format requires all six attributes on pageMargins, so a new element gets
                // them all. The values match the defaults in pageProperty, so setting one margin
                // does not change what the others report.
                for (auto [a, def] : {std::pair{"left", 0.7}, {"right", 0.7}, {"top", 0.75}, {"bottom", 0.75},
                                      {"header", 0.3}, {"footer", 0.3}})
                    pm.append_attribute(a) = def;
            }
            if (!pm.attribute(m[1])) pm.append_attribute(m[1]);
            // Points back to inches: 54 is stored as 0.75.
            pm.attribute(m[1]) = points / 72.0;
            return;
        }
    if (name == "PrintQuality") {
        if (!v.empty() && !wholeNumber(v)) throw bad();
        // One value serves both directions; pageProperty reads back the horizontal one.
        setAttr("pageSetup", "horizontalDpi", v);
        setAttr("pageSetup", "verticalDpi", v);
        return;
    }
    if (name == "FirstPageNumber") {
        if (!v.empty() && !wholeNumber(v)) throw bad();
        setAttr("pageSetup", "firstPageNumber", v);
        // The switch is set and removed together with the number, because pageProperty ignores a
        // number without it.
        setAttr("pageSetup", "useFirstPageNumber", v.empty() ? "" : "1");
        return;
    }
    if (name == "Zoom") {
        if (!v.empty() && !wholeNumber(v)) throw bad();
        const int zoom = v.empty() ? 0 : std::atoi(v.c_str());
        // Accepts 0 for fit-to-page, or a scale from 10 to 400 percent; empty text skips the test
        // and clears the scale.
        if (!v.empty() && zoom != 0 && (zoom < 10 || zoom > 400)) throw bad();
        // "0" turns fit-to-page on and leaves a stored scale alone, which pageProperty then passes
        // over.
        if (zoom == 0 && !v.empty()) {
            auto fit = ensureChild(ws, "sheetPr").child("pageSetUpPr");
            if (!fit) fit = ws.child("sheetPr").append_child("pageSetUpPr");
            if (!fit.attribute("fitToPage")) fit.append_attribute("fitToPage");
            fit.attribute("fitToPage") = 1;
            return;
        }
        // Any scale, or clearing it, must switch a stored fit-to-page off, or pageProperty would
        // go on answering "0". Nothing is created if the flag is absent.
        if (auto fit = ws.child("sheetPr").child("pageSetUpPr"); fit && fit.attribute("fitToPage"))
            fit.attribute("fitToPage") = 0;
        setAttr("pageSetup", "scale", v);
        return;
    }
    const char* sections[] = {"Left", "Center", "Right"};
    for (int hf = 0; hf < 2; ++hf)
        for (int s = 0; s < 3; ++s)
            if (name == std::string(sections[s]) + (hf ? "Footer" : "Header")) {
                const char* which = hf ? "oddFooter" : "oddHeader";
                auto node = ws.child("headerFooter");
                // The three sections share one text, so the other two are read first and written
                // back: "&LA&CB" with the right section set to "&P" becomes "&LA&CB&R&P". A
                // missing node reads as three empty sections.
                auto parts = splitSections(node.child(which).text().get());
                parts[static_cast<std::size_t>(s)] = v;
                std::string text = joinSections(parts);
                // Clearing a section on a sheet without headerFooter must not leave an empty
                // element behind.
                if (!node && text.empty()) return;
                if (!node) node = ensureChild(ws, "headerFooter");
                auto e = node.child(which);
                if (text.empty()) {
                    if (e) node.remove_child(e);
                    return;
                }
                // The header goes in front of existing children because the format wants oddHeader
                // first in headerFooter.
                if (!e) e = hf ? node.append_child(which)
                               : (node.first_child() ? node.insert_child_before(which, node.first_child())
                                                     : node.append_child(which));
                e.text().set(text.c_str());
                return;
            }
    if (name == "PrintTitleRows" || name == "PrintTitleColumns") {
        const bool rowsWanted = name == "PrintTitleRows";
        // Both halves are read before the shared name is erased below, so changing the rows keeps
        // the columns and the reverse.
        std::string rows = pageProperty("PrintTitleRows"), cols = pageProperty("PrintTitleColumns");
        std::string bare;
        for (char c : v)
            if (c != '$') bare += c;
        if (!bare.empty()) {
            auto colon = bare.find(':');
            // A single row or column stands for a range of itself: "3" becomes "$3:$3". With a
            // second colon, the rest lands in b and fails the character test.
            std::string a = bare.substr(0, colon), b = colon == std::string::npos ? a : bare.substr(colon + 1);
            auto allOf = [](const std::string& t, const char* set) {
                return !t.empty() && t.find_first_not_of(set) == std::string::npos;
            };
            // Rows take digits and columns capital letters, so mixed references such as "A1" and
            // lower-case letters are refused.
            const char* set = rowsWanted ? "0123456789" : "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
            if (!allOf(a, set) || !allOf(b, set)) throw bad();
            (rowsWanted ? rows : cols) = "$" + a + ":$" + b;
        } else {
            (rowsWanted ? rows : cols).clear();
        }
        // Columns come first, then rows, joined by a comma only when both are present.
        std::string refers;
        if (!cols.empty()) refers = sheetRef(part_->name, cols);
        if (!rows.empty()) refers += (refers.empty() ? "" : ",") + sheetRef(part_->name, rows);
        // The old entry is removed even when both halves are now empty; in that case none is added
        // and the sheet has no print titles.
        std::erase_if(impl.names, [&](const Book::Impl::Name& n) { return n.local == part_ && n.name == "_xlnm.Print_Titles"; });
        if (!refers.empty()) impl.names.push_back({"_xlnm.Print_Titles", part_, refers, {}});
        return;
    }
    throw XlsxError("ページ設定の項目がありません: " + std::string(name));
}

} // namespace tmv::xlsx

