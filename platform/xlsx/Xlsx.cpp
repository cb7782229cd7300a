#include "platform/xlsx/Xlsx.h"

#include "platform/records/Permissions.h"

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
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tmv::xlsx {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNsMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kNsRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kRelSheet = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
constexpr const char* kCtSheet = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
constexpr const char* kStreamMark = "TMV-STREAMED-ROWS";

constexpr unsigned kParse = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata;

// The order of a worksheet's children; a new child goes before the first
// existing one that must follow it.
const std::vector<std::string> kSheetOrder = {
    "sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr",
    "sheetProtection", "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate",
    "customSheetViews", "mergeCells", "phoneticPr", "conditionalFormatting", "dataValidations",
    "hyperlinks", "printOptions", "pageMargins", "pageSetup", "headerFooter", "rowBreaks", "colBreaks",
    "customProperties", "cellWatches", "ignoredErrors", "smartTags", "drawing", "legacyDrawing",
    "legacyDrawingHF", "drawingHF", "picture", "oleObjects", "controls", "webPublishItems", "tableParts",
    "extLst"};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string xmlToString(const pugi::xml_document& doc) {
    std::ostringstream os;
    doc.save(os, "", pugi::format_raw, pugi::encoding_utf8);
    return os.str();
}

std::string escapeXml(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // Control characters other than tab, CR and LF are not allowed in XML.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
            out += c;
        }
    }
    return out;
}

std::string formatNumber(double v) {
    if (std::isnan(v) || std::isinf(v)) return "0";
    char buf[64];
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
        return std::string(buf, r.ptr);
    }
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Row and column of an A1 reference; {0, 0} when it is not one.
std::pair<int, int> parseRef(std::string_view ref) {
    int col = 0;
    std::size_t i = 0;
    while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') col = col * 26 + (ref[i++] - 'A' + 1);
    int row = 0;
    while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9') row = row * 10 + (ref[i++] - '0');
    if (i != ref.size() || col == 0 || row == 0) return {0, 0};
    return {row, col};
}

std::string dirOf(const std::string& part) {
    auto p = part.rfind('/');
    return p == std::string::npos ? std::string() : part.substr(0, p + 1);
}
std::string fileOf(const std::string& part) {
    auto p = part.rfind('/');
    return p == std::string::npos ? part : part.substr(p + 1);
}
std::string relsOf(const std::string& part) { return dirOf(part) + "_rels/" + fileOf(part) + ".rels"; }

// A relationship target resolved against the folder of its source part.
std::string resolveTarget(const std::string& sourcePart, std::string target) {
    if (!target.empty() && target[0] == '/') return target.substr(1);
    std::vector<std::string> parts;
    std::string base = dirOf(sourcePart);
    std::string full = base + target;
    std::stringstream ss(full);
    std::string seg;
    while (std::getline(ss, seg, '/')) {
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(seg);
        }
    }
    std::string out;
    for (auto& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

// Relative target of `part` seen from the folder of `sourcePart`.
std::string relativeTarget(const std::string& sourcePart, const std::string& part) {
    std::string from = dirOf(sourcePart);
    std::string to = part;
    // common prefix by whole folders
    std::size_t common = 0;
    for (std::size_t i = 0; i < from.size() && i < to.size() && from[i] == to[i]; ++i)
        if (from[i] == '/') common = i + 1;
    std::string up;
    for (std::size_t i = common; i < from.size(); ++i)
        if (from[i] == '/') up += "../";
    return up + to.substr(common);
}

// Replaces references to a sheet in a formula-like text (quoted or bare).
std::string replaceSheetInRef(const std::string& text, std::string_view oldName, std::string_view newName) {
    std::string out = text;
    auto replaceAll = [&](const std::string& from, const std::string& to) {
        std::size_t pos = 0;
        while ((pos = out.find(from, pos)) != std::string::npos) {
            // A bare name must not be the tail of a longer name.
            if (from[0] != '\'' && pos > 0) {
                char prev = out[pos - 1];
                if (prev != '=' && prev != ',' && prev != '(' && prev != ' ' && prev != ':') {
                    pos += from.size();
                    continue;
                }
            }
            out.replace(pos, from.size(), to);
            pos += to.size();
        }
    };
    const std::string quotedOld = sheetRef(oldName, "");
    const std::string quotedNew = sheetRef(newName, "");
    replaceAll(quotedOld, quotedNew);
    replaceAll(std::string(oldName) + "!", quotedNew);
    return out;
}

struct ZipCloser {
    void operator()(zip_t* z) const {
        if (z) zip_discard(z);
    }
};

} // namespace

// ---- free helpers -----------------------------------------------------------

Cell Cell::formula(std::string f, double result, int style) {
    if (!f.empty() && f[0] == '=') f.erase(0, 1);
    return {Kind::Formula, std::move(f), result, style};
}

double dateSerial(int year, int month, int day) {
    static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1900 || year > 9999 || month < 1 || month > 12 || day < 1) return 0;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int dim = mdays[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day > dim) return 0;
    // days from civil (Howard Hinnant), then shift to 1899-12-30
    int y = year - (month <= 2 ? 1 : 0);
    int era = y / 400;
    int yoe = y - era * 400;
    int mp = (month + 9) % 12;
    int doy = (153 * mp + 2) / 5 + day - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long days = static_cast<long>(era) * 146097 + doe - 719468; // since 1970-01-01
    return static_cast<double>(days + 25569);
}

int displayWidth(std::string_view s) {
    int width = 0;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        int len;
        if (c < 0x80) { cp = c; len = 1; }
        else if ((c >> 5) == 6) { cp = c & 0x1F; len = 2; }
        else if ((c >> 4) == 14) { cp = c & 0x0F; len = 3; }
        else { cp = c & 0x07; len = 4; }
        for (int k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += len;
        bool narrow = cp < 0x1100 || (cp >= 0xFF61 && cp <= 0xFF9F) || (cp >= 0x2000 && cp <= 0x206F) ||
                      (cp >= 0x2190 && cp <= 0x21FF && false);
        width += narrow ? 1 : 2;
    }
    return width;
}

std::string columnLetters(int column) {
    std::string out;
    while (column > 0) {
        int r = (column - 1) % 26;
        out.insert(out.begin(), static_cast<char>('A' + r));
        column = (column - 1) / 26;
    }
    return out;
}

std::string cellRef(int row, int column) { return columnLetters(column) + std::to_string(row); }

std::string sheetRef(std::string_view sheetName, std::string_view cell) {
    std::string out = "'";
    for (char c : sheetName) {
        if (c == '\'') out += "''";
        else out += c;
    }
    out += "'!";
    out += cell;
    return out;
}

std::string sheetNameProblem(std::string_view name) {
    if (name.empty()) return "シート名が空です";
    // length in characters (UTF-8 code points)
    std::size_t chars = 0;
    for (unsigned char c : name)
        if ((c & 0xC0) != 0x80) ++chars;
    if (chars > 31) return "シート名は31文字以内にしてください";
    for (char c : name)
        if (std::strchr(":\\/?*[]", c) && c != 0) return "シート名に使えない文字（: \\ / ? * [ ]）があります";
    if (name.front() == '\'' || name.back() == '\'') return "シート名の先頭と末尾に ' は使えません";
    return {};
}

// ---- the book's inside -----------------------------------------------------------

struct SheetPart {
    std::string name;
    std::string sheetId;
    std::string relId;
    std::string part;             // e.g. xl/worksheets/sheet1.xml
    std::string state;            // "" or hidden/veryHidden
    std::unique_ptr<pugi::xml_document> doc; // loaded on first change
    bool changed = false;
    std::string inlineXml;        // part text of a new sheet not yet parsed
    // streaming
    std::FILE* spill = nullptr;
    int firstStreamRow = 0;       // 0 = nothing streamed
    int lastStreamRow = 0;
    int maxStreamCol = 0;
    std::vector<int> streamWidths; // per column (index 0 = A)
    Book::Impl* owner = nullptr;

    ~SheetPart() {
        if (spill) std::fclose(spill);
    }
};

struct Book::Impl {
    fs::path source;                       // "" for a created book
    std::unique_ptr<zip_t, ZipCloser> zip; // the source, read only
    std::map<std::string, std::string> texts; // parts held as text (new or changed)
    std::set<std::string> dropped;         // parts not to write
    std::vector<std::string> sourceOrder;  // entry names of the source, in order

    pugi::xml_document workbook, workbookRels, contentTypes, styles;
    std::string workbookPart = "xl/workbook.xml";
    std::string stylesPart;
    std::vector<std::unique_ptr<SheetPart>> sheets;
    struct Name {
        std::string name;
        SheetPart* local = nullptr;
        std::string refersTo;
        std::vector<std::pair<std::string, std::string>> attrs; // others (hidden, comment ...)
    };
    std::vector<Name> names;
    std::map<std::string, int> styleCache;
    std::vector<std::string> sharedStrings;
    bool sharedLoaded = false;

    bool hasPart(const std::string& part) const {
        if (dropped.count(part)) return false;
        if (texts.count(part)) return true;
        return zip && zip_name_locate(zip.get(), part.c_str(), 0) >= 0;
    }

    std::string readPart(const std::string& part) const {
        if (auto it = texts.find(part); it != texts.end()) return it->second;
        if (!zip) throw XlsxError("ブックの部品がありません: " + part);
        zip_stat_t st;
        if (zip_stat(zip.get(), part.c_str(), 0, &st) != 0) throw XlsxError("ブックの部品がありません: " + part);
        zip_file_t* f = zip_fopen(zip.get(), part.c_str(), 0);
        if (!f) throw XlsxError("ブックの部品が読めません: " + part);
        std::string data(static_cast<std::size_t>(st.size), '\0');
        zip_int64_t got = zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) throw XlsxError("ブックの部品が読めません: " + part);
        return data;
    }

    void parseInto(pugi::xml_document& doc, const std::string& part) const {
        std::string text = readPart(part);
        auto r = doc.load_buffer(text.data(), text.size(), kParse);
        if (!r) throw XlsxError("ブックの部品が壊れています: " + part);
    }

    pugi::xml_node sheetsNode() { return workbook.child("workbook").child("sheets"); }

    SheetPart* find(std::string_view name) const {
        std::string key = lower(name);
        for (auto& s : sheets)
            if (lower(s->name) == key) return s.get();
        return nullptr;
    }
    SheetPart& get(std::string_view name) const {
        SheetPart* s = find(name);
        if (!s) throw XlsxError("シート「" + std::string(name) + "」がありません");
        return *s;
    }

    pugi::xml_document& doc(SheetPart& s) {
        if (!s.doc) {
            s.doc = std::make_unique<pugi::xml_document>();
            if (!s.inlineXml.empty()) {
                auto r = s.doc->load_buffer(s.inlineXml.data(), s.inlineXml.size(), kParse);
                if (!r) throw XlsxError("シートが壊れています: " + s.name);
                s.inlineXml.clear();
            } else {
                parseInto(*s.doc, s.part);
            }
            if (!s.doc->child("worksheet")) throw XlsxError("シートの形式が扱えません: " + s.name);
        }
        s.changed = true;
        return *s.doc;
    }

    std::string newRelId(pugi::xml_node rels) const {
        std::set<std::string> used;
        for (auto r : rels.children("Relationship")) used.insert(r.attribute("Id").value());
        for (int i = 1;; ++i) {
            std::string id = "rId" + std::to_string(i);
            if (!used.count(id)) return id;
        }
    }

    std::string freePart(const std::string& folder, const std::string& stem, const std::string& ext) const {
        for (int i = 1;; ++i) {
            std::string p = folder + stem + std::to_string(i) + ext;
            // a dropped name stays unused: the save leaves dropped names out
            if (!hasPart(p) && !partUsedBySheet(p) && !dropped.count(p)) return p;
        }
    }
    bool partUsedBySheet(const std::string& p) const {
        for (auto& s : sheets)
            if (s->part == p) return true;
        return false;
    }

    void addOverride(const std::string& part, const std::string& type) {
        auto types = contentTypes.child("Types");
        for (auto o : types.children("Override"))
            if (std::string(o.attribute("PartName").value()) == "/" + part) return;
        auto o = types.append_child("Override");
        o.append_attribute("PartName") = ("/" + part).c_str();
        o.append_attribute("ContentType") = type.c_str();
    }
    std::string overrideType(const std::string& part) const {
        for (auto o : contentTypes.child("Types").children("Override"))
            if (std::string(o.attribute("PartName").value()) == "/" + part) return o.attribute("ContentType").value();
        return {};
    }
    void removeOverride(const std::string& part) {
        auto types = contentTypes.child("Types");
        for (auto o : types.children("Override"))
            if (std::string(o.attribute("PartName").value()) == "/" + part) {
                types.remove_child(o);
                return;
            }
    }

    int indexOf(const SheetPart* s) const {
        for (std::size_t i = 0; i < sheets.size(); ++i)
            if (sheets[i].get() == s) return static_cast<int>(i);
        return -1;
    }

    void checkNewName(std::string_view name, const SheetPart* except) const {
        std::string problem = sheetNameProblem(name);
        if (!problem.empty()) throw XlsxError(problem + ": " + std::string(name));
        SheetPart* other = find(name);
        if (other && other != except) throw XlsxError("同じ名前のシートがあります: " + std::string(name));
    }

    // ---- shared strings (reading only) ----
    void loadSharedStrings() {
        if (sharedLoaded) return;
        sharedLoaded = true;
        std::string part;
        for (auto r : workbookRels.child("Relationships").children("Relationship")) {
            std::string type = r.attribute("Type").value();
            if (type.size() >= 13 && type.compare(type.size() - 13, 13, "sharedStrings") == 0)
                part = resolveTarget(workbookPart, r.attribute("Target").value());
        }
        if (part.empty() || !hasPart(part)) return;
        pugi::xml_document d;
        parseInto(d, part);
        for (auto si : d.document_element().children()) {
            if (std::strcmp(si.name(), "si") != 0 && !std::strstr(si.name(), ":si")) continue;
            std::string text;
            for (auto t : si.select_nodes(".//*[local-name()='t'][not(ancestor::*[local-name()='rPh'])]"))
                text += t.node().text().get();
            sharedStrings.push_back(std::move(text));
        }
    }
};

namespace {

pugi::xml_node ensureChild(pugi::xml_node parent, const char* name) {
    if (auto c = parent.child(name)) return c;
    auto pos = std::find(kSheetOrder.begin(), kSheetOrder.end(), name);
    if (pos != kSheetOrder.end()) {
        for (auto it = pos + 1; it != kSheetOrder.end(); ++it)
            if (auto next = parent.child(it->c_str())) return parent.insert_child_before(name, next);
    }
    return parent.append_child(name);
}

pugi::xml_node findRow(pugi::xml_node sheetData, int row, bool create) {
    pugi::xml_node before;
    for (auto r : sheetData.children("row")) {
        int n = r.attribute("r").as_int();
        if (n == row) return r;
        if (n > row) {
            before = r;
            break;
        }
    }
    if (!create) return {};
    auto r = before ? sheetData.insert_child_before("row", before) : sheetData.append_child("row");
    r.append_attribute("r") = row;
    return r;
}

pugi::xml_node findCell(pugi::xml_node rowNode, int row, int column, bool create) {
    pugi::xml_node before;
    int idx = 0;
    for (auto c : rowNode.children("c")) {
        ++idx;
        int col = c.attribute("r") ? parseRef(c.attribute("r").value()).second : idx;
        if (col == column) return c;
        if (col > column) {
            before = c;
            break;
        }
    }
    if (!create) return {};
    auto c = before ? rowNode.insert_child_before("c", before) : rowNode.append_child("c");
    c.append_attribute("r") = cellRef(row, column).c_str();
    return c;
}

void writeCellXml(std::string& out, int row, int column, const Cell& cell) {
    out += "<c r=\"";
    out += cellRef(row, column);
    out += '"';
    if (cell.style >= 0) {
        out += " s=\"";
        out += std::to_string(cell.style);
        out += '"';
    }
    switch (cell.kind) {
    case Cell::Kind::Empty: out += "/>"; return;
    case Cell::Kind::Text:
        out += " t=\"inlineStr\"><is><t xml:space=\"preserve\">";
        out += escapeXml(cell.text);
        out += "</t></is></c>";
        return;
    case Cell::Kind::Number:
        out += "><v>";
        out += formatNumber(cell.number);
        out += "</v></c>";
        return;
    case Cell::Kind::Formula:
        out += "><f>";
        out += escapeXml(cell.text);
        out += "</f><v>";
        out += formatNumber(cell.number);
        out += "</v></c>";
        return;
    }
}

int cellWidth(const Cell& c) {
    switch (c.kind) {
    case Cell::Kind::Text: return displayWidth(c.text);
    case Cell::Kind::Number:
    case Cell::Kind::Formula: return static_cast<int>(formatNumber(c.number).size());
    default: return 0;
    }
}

} // namespace

// ---- Sheet ------------------------------------------------------------------------

std::string Sheet::name() const { return part_->name; }

void Sheet::setCell(int row, int column, const Cell& cell) {
    if (row < 1 || column < 1) throw XlsxError("セルの位置が正しくありません");
    if (part_->firstStreamRow && row >= part_->firstStreamRow)
        throw XlsxError("書き出し済みの行より後のセルは変更できません: " + cellRef(row, column));
    auto& d = book_->impl_->doc(*part_);
    auto ws = d.child("worksheet");
    auto data = ensureChild(ws, "sheetData");
    auto r = findRow(data, row, true);
    auto c = findCell(r, row, column, true);
    // keep the existing style unless one is given
    std::string keepStyle = c.attribute("s").value();
    while (c.first_child()) c.remove_child(c.first_child());
    while (c.first_attribute()) c.remove_attribute(c.first_attribute());
    c.append_attribute("r") = cellRef(row, column).c_str();
    if (cell.style >= 0) c.append_attribute("s") = cell.style;
    else if (!keepStyle.empty()) c.append_attribute("s") = keepStyle.c_str();
    switch (cell.kind) {
    case Cell::Kind::Empty: break;
    case Cell::Kind::Text: {
        c.append_attribute("t") = "inlineStr";
        auto t = c.append_child("is").append_child("t");
        t.append_attribute("xml:space") = "preserve";
        t.text().set(cell.text.c_str());
        break;
    }
    case Cell::Kind::Number: c.append_child("v").text().set(formatNumber(cell.number).c_str()); break;
    case Cell::Kind::Formula:
        c.append_child("f").text().set(cell.text.c_str());
        c.append_child("v").text().set(formatNumber(cell.number).c_str());
        break;
    }
}

std::optional<Cell> Sheet::cellAt(int row, int column) const {
    auto& impl = *book_->impl_;
    auto& d = impl.doc(*part_);
    auto r = findRow(d.child("worksheet").child("sheetData"), row, false);
    if (!r) return std::nullopt;
    auto c = findCell(r, row, column, false);
    if (!c) return std::nullopt;
    Cell out;
    out.style = c.attribute("s") ? c.attribute("s").as_int() : -1;
    std::string t = c.attribute("t").value();
    if (c.child("f")) {
        out.kind = Cell::Kind::Formula;
        out.text = c.child("f").text().get();
        out.number = c.child("v").text().as_double();
    } else if (t == "inlineStr") {
        out.kind = Cell::Kind::Text;
        for (auto n : c.child("is").select_nodes(".//t")) out.text += n.node().text().get();
    } else if (t == "s") {
        impl.loadSharedStrings();
        out.kind = Cell::Kind::Text;
        auto i = static_cast<std::size_t>(c.child("v").text().as_int());
        if (i < impl.sharedStrings.size()) out.text = impl.sharedStrings[i];
    } else if (t == "str") {
        out.kind = Cell::Kind::Text;
        out.text = c.child("v").text().get();
    } else if (c.child("v")) {
        out.kind = Cell::Kind::Number;
        out.number = c.child("v").text().as_double();
    }
    return out;
}

int Sheet::styleAt(int row, int column) const {
    auto& d = book_->impl_->doc(*part_);
    auto ws = d.child("worksheet");
    if (auto r = findRow(ws.child("sheetData"), row, false)) {
        if (auto c = findCell(r, row, column, false); c && c.attribute("s")) return c.attribute("s").as_int();
        if (r.attribute("customFormat").as_bool() && r.attribute("s")) return r.attribute("s").as_int();
    }
    for (auto col : ws.child("cols").children("col"))
        if (column >= col.attribute("min").as_int() && column <= col.attribute("max").as_int() && col.attribute("style"))
            return col.attribute("style").as_int();
    return 0;
}

int Sheet::lastRow() const {
    if (part_->lastStreamRow) return part_->lastStreamRow;
    auto& d = book_->impl_->doc(*part_);
    int last = 0;
    for (auto r : d.child("worksheet").child("sheetData").children("row"))
        last = std::max(last, r.attribute("r").as_int());
    return last;
}

void Sheet::appendRow(int row, const std::vector<Cell>& cells) {
    SheetPart& s = *part_;
    if (!s.firstStreamRow) {
        int last = lastRow();
        if (row <= last) throw XlsxError("行はシートの最後の行より後に追加してください: " + std::to_string(row));
        s.spill = std::tmpfile();
        if (!s.spill) throw XlsxError("一時ファイルが作れません");
        s.firstStreamRow = row;
        book_->impl_->doc(s); // the sheet will be written from its DOM plus the rows
    } else if (row <= s.lastStreamRow) {
        throw XlsxError("行は昇順に追加してください: " + std::to_string(row));
    }
    std::string xml = "<row r=\"" + std::to_string(row) + "\">";
    int col = 0;
    for (const Cell& c : cells) {
        ++col;
        if (c.kind == Cell::Kind::Empty && c.style < 0) continue;
        writeCellXml(xml, row, col, c);
        if (static_cast<int>(s.streamWidths.size()) < col) s.streamWidths.resize(col, 0);
        s.streamWidths[col - 1] = std::max(s.streamWidths[col - 1], cellWidth(c));
        s.maxStreamCol = std::max(s.maxStreamCol, col);
    }
    xml += "</row>";
    if (std::fwrite(xml.data(), 1, xml.size(), s.spill) != xml.size())
        throw XlsxError("一時ファイルに書けません（ディスクの空きを確認してください）");
    s.lastStreamRow = row;
}

void Sheet::setColumnWidth(int column, double width) {
    auto& d = book_->impl_->doc(*part_);
    auto cols = ensureChild(d.child("worksheet"), "cols");
    // split a range that covers the column
    for (auto c : cols.children("col")) {
        int mn = c.attribute("min").as_int(), mx = c.attribute("max").as_int();
        if (column < mn || column > mx) continue;
        if (mn != mx) {
            if (mn < column) {
                auto left = cols.insert_copy_before(c, c);
                left.attribute("max") = column - 1;
            }
            if (mx > column) {
                auto right = cols.insert_copy_after(c, c);
                right.attribute("min") = column + 1;
            }
            c.attribute("min") = column;
            c.attribute("max") = column;
        }
        if (!c.attribute("width")) c.append_attribute("width");
        c.attribute("width") = width;
        if (!c.attribute("customWidth")) c.append_attribute("customWidth") = 1;
        return;
    }
    pugi::xml_node before;
    for (auto c : cols.children("col"))
        if (c.attribute("min").as_int() > column) {
            before = c;
            break;
        }
    auto c = before ? cols.insert_child_before("col", before) : cols.append_child("col");
    c.append_attribute("min") = column;
    c.append_attribute("max") = column;
    c.append_attribute("width") = width;
    c.append_attribute("customWidth") = 1;
}

std::optional<double> Sheet::columnWidth(int column) const {
    auto& d = book_->impl_->doc(*part_);
    for (auto c : d.child("worksheet").child("cols").children("col"))
        if (column >= c.attribute("min").as_int() && column <= c.attribute("max").as_int() && c.attribute("width"))
            return c.attribute("width").as_double();
    return std::nullopt;
}

void Sheet::setColumnStyle(int column, int style) {
    setColumnWidth(column, columnWidth(column).value_or(9.0));
    auto& d = book_->impl_->doc(*part_);
    for (auto c : d.child("worksheet").child("cols").children("col"))
        if (c.attribute("min").as_int() == column && c.attribute("max").as_int() == column) {
            if (!c.attribute("style")) c.append_attribute("style");
            c.attribute("style") = style;
        }
}

void Sheet::autoFitColumns() {
    std::vector<int> widths = part_->streamWidths;
    auto& d = book_->impl_->doc(*part_);
    // merged cells do not count (the program leaves them out too)
    std::set<std::string> merged;
    for (auto m : d.child("worksheet").child("mergeCells").children("mergeCell")) {
        std::string ref = m.attribute("ref").value();
        auto colon = ref.find(':');
        if (colon != std::string::npos) merged.insert(ref.substr(0, colon));
    }
    for (auto r : d.child("worksheet").child("sheetData").children("row")) {
        int row = r.attribute("r").as_int();
        int idx = 0;
        for (auto c : r.children("c")) {
            ++idx;
            int col = c.attribute("r") ? parseRef(c.attribute("r").value()).second : idx;
            if (col < 1 || merged.count(cellRef(row, col))) continue;
            auto v = cellAt(row, col);
            if (!v) continue;
            if (static_cast<int>(widths.size()) < col) widths.resize(col, 0);
            widths[col - 1] = std::max(widths[col - 1], cellWidth(*v));
        }
    }
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (widths[i] == 0) continue;
        double w = std::clamp(widths[i] * 1.1 + 1.0, 2.0, 100.0);
        setColumnWidth(static_cast<int>(i) + 1, std::round(w * 100) / 100);
    }
}

void Sheet::setHyperlink(int row, int column, std::string_view location, std::string_view tooltip) {
    auto& d = book_->impl_->doc(*part_);
    auto links = ensureChild(d.child("worksheet"), "hyperlinks");
    std::string ref = cellRef(row, column);
    for (auto h : links.children("hyperlink"))
        if (ref == h.attribute("ref").value()) links.remove_child(h);
    auto h = links.append_child("hyperlink");
    h.append_attribute("ref") = ref.c_str();
    h.append_attribute("location") = std::string(location).c_str();
    if (!tooltip.empty()) h.append_attribute("tooltip") = std::string(tooltip).c_str();
    h.append_attribute("display") = std::string(location).c_str();
}

void Sheet::removeHyperlink(int row, int column) {
    auto& d = book_->impl_->doc(*part_);
    auto ws = d.child("worksheet");
    auto links = ws.child("hyperlinks");
    if (!links) return;
    const std::string ref = cellRef(row, column);
    std::vector<pugi::xml_node> gone;
    for (auto h : links.children("hyperlink"))
        if (ref == h.attribute("ref").value()) gone.push_back(h);
    for (auto h : gone) links.remove_child(h);
    // an empty list of links is not allowed in a sheet
    if (!links.child("hyperlink")) ws.remove_child(links);
}

void Sheet::setPageSetup(const PageSetup& setup) {
    auto& d = book_->impl_->doc(*part_);
    auto ws = d.child("worksheet");
    auto ps = ensureChild(ws, "pageSetup");
    // an existing printer-settings relationship (r:id) is kept
    std::string rid = ps.attribute("r:id").value();
    while (ps.first_attribute()) ps.remove_attribute(ps.first_attribute());
    ps.append_attribute("paperSize") = setup.paperSize;
    ps.append_attribute("scale") = setup.scale;
    if (setup.fitToWidth > 0) {
        ps.append_attribute("fitToWidth") = setup.fitToWidth;
        ps.append_attribute("fitToHeight") = setup.fitToHeight;
    }
    ps.append_attribute("orientation") = setup.landscape ? "landscape" : "portrait";
    if (!rid.empty()) ps.append_attribute("r:id") = rid.c_str();
    auto pr = ensureChild(ws, "sheetPr");
    auto fit = pr.child("pageSetUpPr");
    if (!fit) {
        // pageSetUpPr follows tabColor and outlinePr
        fit = pr.append_child("pageSetUpPr");
    }
    if (!fit.attribute("fitToPage")) fit.append_attribute("fitToPage");
    fit.attribute("fitToPage") = setup.fitToWidth > 0 ? 1 : 0;
    if (!ws.child("pageMargins")) {
        auto m = ensureChild(ws, "pageMargins");
        m.append_attribute("left") = 0.7;
        m.append_attribute("right") = 0.7;
        m.append_attribute("top") = 0.75;
        m.append_attribute("bottom") = 0.75;
        m.append_attribute("header") = 0.3;
        m.append_attribute("footer") = 0.3;
    }
}

void Sheet::setHeaderFooter(const HeaderFooter& hf) {
    auto& d = book_->impl_->doc(*part_);
    auto node = ensureChild(d.child("worksheet"), "headerFooter");
    while (node.first_child()) node.remove_child(node.first_child());
    if (!hf.oddHeader.empty()) node.append_child("oddHeader").text().set(hf.oddHeader.c_str());
    if (!hf.oddFooter.empty()) node.append_child("oddFooter").text().set(hf.oddFooter.c_str());
}

void Sheet::setPrintTitleRows(int firstRow, int last) {
    book_->defineName("_xlnm.Print_Titles", sheetRef(part_->name, "$" + std::to_string(firstRow) + ":$" + std::to_string(last)),
                      part_->name);
}

// ---- Book ------------------------------------------------------------------------------

Book::Book(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Book::Book(Book&&) noexcept = default;
Book& Book::operator=(Book&&) noexcept = default;
Book::~Book() = default;

namespace {

void loadStructure(Book::Impl& impl) {
    // the workbook part from the package relationships
    pugi::xml_document root;
    if (impl.hasPart("_rels/.rels")) {
        impl.parseInto(root, "_rels/.rels");
        for (auto r : root.child("Relationships").children("Relationship")) {
            std::string type = r.attribute("Type").value();
            if (type.size() >= 14 && type.compare(type.size() - 14, 14, "officeDocument") == 0)
                impl.workbookPart = resolveTarget("", r.attribute("Target").value());
        }
    }
    impl.parseInto(impl.workbook, impl.workbookPart);
    impl.parseInto(impl.workbookRels, relsOf(impl.workbookPart));
    impl.parseInto(impl.contentTypes, "[Content_Types].xml");
    if (!impl.workbook.child("workbook")) throw XlsxError("この形式のブックは扱えません（.xlsx ではありません）");
    std::map<std::string, std::string> targets;
    for (auto r : impl.workbookRels.child("Relationships").children("Relationship")) {
        std::string type = r.attribute("Type").value();
        std::string target = resolveTarget(impl.workbookPart, r.attribute("Target").value());
        targets[r.attribute("Id").value()] = target;
        if (type.size() >= 6 && type.compare(type.size() - 6, 6, "styles") == 0) impl.stylesPart = target;
    }
    for (auto s : impl.sheetsNode().children("sheet")) {
        auto part = std::make_unique<SheetPart>();
        part->name = s.attribute("name").value();
        part->sheetId = s.attribute("sheetId").value();
        part->relId = s.attribute("r:id").value();
        part->state = s.attribute("state").value();
        part->part = targets[part->relId];
        part->owner = &impl;
        impl.sheets.push_back(std::move(part));
    }
    if (impl.sheets.empty()) throw XlsxError("シートのないブックです");
    if (!impl.stylesPart.empty()) impl.parseInto(impl.styles, impl.stylesPart);
    for (auto n : impl.workbook.child("workbook").child("definedNames").children("definedName")) {
        Book::Impl::Name name;
        name.name = n.attribute("name").value();
        name.refersTo = n.text().get();
        if (n.attribute("localSheetId")) {
            auto i = static_cast<std::size_t>(n.attribute("localSheetId").as_int());
            if (i < impl.sheets.size()) name.local = impl.sheets[i].get();
        }
        for (auto a : n.attributes())
            if (std::strcmp(a.name(), "name") && std::strcmp(a.name(), "localSheetId"))
                name.attrs.emplace_back(a.name(), a.value());
        impl.names.push_back(std::move(name));
    }
}

const char* kEmptyStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<fonts count="1"><font><sz val="11"/><name val="ＭＳ Ｐゴシック"/><family val="3"/><charset val="128"/></font></fonts>)"
    R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
    R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>)"
    R"(<cellStyles count="1"><cellStyle name="標準" xfId="0" builtinId="0"/></cellStyles>)"
    R"(</styleSheet>)";

std::string emptySheetXml() {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") +
           R"(<worksheet xmlns=")" + kNsMain + R"(" xmlns:r=")" + kNsRel +
           R"("><sheetViews><sheetView workbookViewId="0"/></sheetViews><sheetFormatPr defaultRowHeight="13.5"/>)"
           R"(<sheetData/><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/></worksheet>)";
}

} // namespace

Book Book::open(const fs::path& file) {
    auto impl = std::make_unique<Impl>();
    impl->source = file;
    int err = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &err);
    if (!z) {
        std::error_code ec;
        if (!fs::exists(file, ec)) throw XlsxError("ブックがありません: " + file.string());
        throw XlsxError("ブックが開けません（.xlsx 形式ではないか、壊れています）: " + file.string());
    }
    impl->zip.reset(z);
    zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i)
        if (const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), 0)) impl->sourceOrder.emplace_back(name);
    try {
        loadStructure(*impl);
    } catch (const XlsxError&) {
        throw;
    }
    return Book(std::move(impl));
}

Book Book::create(std::string_view firstSheet) {
    auto impl = std::make_unique<Impl>();
    impl->texts["[Content_Types].xml"] =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
        R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
        R"(</Types>)";
    impl->texts["_rels/.rels"] =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
        R"(</Relationships>)";
    impl->texts["xl/workbook.xml"] =
        std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + R"(<workbook xmlns=")" + kNsMain +
        R"(" xmlns:r=")" + kNsRel + R"("><bookViews><workbookView activeTab="0"/></bookViews><sheets/><calcPr calcId="0"/></workbook>)";
    impl->texts["xl/_rels/workbook.xml.rels"] =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
        R"(</Relationships>)";
    impl->texts["xl/styles.xml"] = kEmptyStyles;
    impl->parseInto(impl->workbook, "xl/workbook.xml");
    impl->parseInto(impl->workbookRels, "xl/_rels/workbook.xml.rels");
    impl->parseInto(impl->contentTypes, "[Content_Types].xml");
    impl->parseInto(impl->styles, "xl/styles.xml");
    impl->stylesPart = "xl/styles.xml";
    Book book(std::move(impl));
    book.addSheet(firstSheet);
    return book;
}

std::vector<std::string> Book::sheetNames() const {
    std::vector<std::string> out;
    for (auto& s : impl_->sheets) out.push_back(s->name);
    return out;
}

bool Book::hasSheet(std::string_view name) const { return impl_->find(name) != nullptr; }

Sheet Book::sheet(std::string_view name) { return Sheet(this, &impl_->get(name)); }

namespace {

void insertSheetPart(Book::Impl& impl, std::unique_ptr<SheetPart> part, std::string_view before) {
    auto rels = impl.workbookRels.child("Relationships");
    part->relId = impl.newRelId(rels);
    auto rel = rels.append_child("Relationship");
    rel.append_attribute("Id") = part->relId.c_str();
    rel.append_attribute("Type") = kRelSheet;
    rel.append_attribute("Target") = relativeTarget(impl.workbookPart, part->part).c_str();
    impl.addOverride(part->part, kCtSheet);
    int maxId = 0;
    for (auto& s : impl.sheets) maxId = std::max(maxId, std::stoi(s->sheetId.empty() ? "0" : s->sheetId));
    part->sheetId = std::to_string(maxId + 1);
    part->owner = &impl;
    std::size_t pos = impl.sheets.size();
    if (!before.empty()) pos = static_cast<std::size_t>(impl.indexOf(&impl.get(before)));
    impl.sheets.insert(impl.sheets.begin() + static_cast<long>(pos), std::move(part));
}

} // namespace

Sheet Book::addSheet(std::string_view name, std::string_view before) {
    impl_->checkNewName(name, nullptr);
    auto part = std::make_unique<SheetPart>();
    part->name = std::string(name);
    part->part = impl_->freePart(dirOf(impl_->workbookPart) + "worksheets/", "sheet", ".xml");
    part->inlineXml = emptySheetXml();
    part->changed = true;
    SheetPart* raw = part.get();
    insertSheetPart(*impl_, std::move(part), before);
    impl_->doc(*raw);
    return Sheet(this, raw);
}

Sheet Book::copySheet(std::string_view source, std::string_view before, std::string_view newName) {
    Impl& impl = *impl_;
    SheetPart& src = impl.get(source);
    if (src.firstStreamRow) throw XlsxError("書き出し中のシートはコピーできません: " + src.name);
    std::string name(newName);
    if (name.empty()) {
        for (int i = 2;; ++i) {
            std::string suffix = " (" + std::to_string(i) + ")";
            std::string base = src.name;
            // keep within 31 characters
            while (!base.empty()) {
                std::size_t chars = 0;
                for (unsigned char c : base + suffix)
                    if ((c & 0xC0) != 0x80) ++chars;
                if (chars <= 31) break;
                do base.pop_back();
                while (!base.empty() && (static_cast<unsigned char>(base.back()) & 0xC0) == 0x80);
                if (!base.empty() && (static_cast<unsigned char>(base.back()) & 0xC0) == 0xC0) base.pop_back();
            }
            name = base + suffix;
            if (!impl.find(name)) break;
        }
    }
    impl.checkNewName(name, nullptr);

    auto part = std::make_unique<SheetPart>();
    part->name = name;
    part->part = impl.freePart(dirOf(impl.workbookPart) + "worksheets/", "sheet", ".xml");
    part->doc = std::make_unique<pugi::xml_document>();
    part->doc->reset(impl.doc(src));
    part->changed = true;
    // the copy is never selected
    for (auto v : part->doc->child("worksheet").child("sheetViews").children("sheetView"))
        v.remove_attribute("tabSelected");

    // relationships of the sheet: drawings and comments are duplicated, the rest shared
    std::string srcRels = relsOf(src.part);
    if (impl.hasPart(srcRels)) {
        pugi::xml_document rels;
        impl.parseInto(rels, srcRels);
        for (auto r : rels.child("Relationships").children("Relationship")) {
            if (std::string(r.attribute("TargetMode").value()) == "External") continue;
            std::string type = r.attribute("Type").value();
            std::string kind = type.substr(type.rfind('/') + 1);
            if (kind != "drawing" && kind != "vmlDrawing" && kind != "comments") continue;
            std::string target = resolveTarget(src.part, r.attribute("Target").value());
            if (!impl.hasPart(target)) continue;
            std::string ext = target.substr(target.rfind('.'));
            std::string stem = fileOf(target);
            stem = stem.substr(0, stem.find_first_of("0123456789."));
            std::string copy = impl.freePart(dirOf(target), stem, ext);
            impl.texts[copy] = impl.readPart(target);
            if (std::string ct = impl.overrideType(target); !ct.empty()) impl.addOverride(copy, ct);
            if (impl.hasPart(relsOf(target))) {
                // the drawing's own relationships point to the same pictures and charts
                pugi::xml_document inner;
                impl.parseInto(inner, relsOf(target));
                for (auto ir : inner.child("Relationships").children("Relationship")) {
                    if (std::string(ir.attribute("TargetMode").value()) == "External") continue;
                    std::string abs = resolveTarget(target, ir.attribute("Target").value());
                    ir.attribute("Target") = relativeTarget(copy, abs).c_str();
                }
                impl.texts[relsOf(copy)] = xmlToString(inner);
            }
            r.attribute("Target") = relativeTarget(part->part, copy).c_str();
        }
        // targets of the other relationships, re-anchored to the copy's folder
        for (auto r : rels.child("Relationships").children("Relationship")) {
            if (std::string(r.attribute("TargetMode").value()) == "External") continue;
            std::string abs = resolveTarget(src.part, r.attribute("Target").value());
            if (!impl.hasPart(abs) && impl.texts.count(abs) == 0) continue;
            r.attribute("Target") = relativeTarget(part->part, abs).c_str();
        }
        impl.texts[relsOf(part->part)] = xmlToString(rels);
    }

    SheetPart* raw = part.get();
    insertSheetPart(impl, std::move(part), before);
    // the sheet's own names (print titles, print area, local names)
    std::vector<Impl::Name> added;
    for (auto& n : impl.names)
        if (n.local == &src) {
            Impl::Name copy = n;
            copy.local = raw;
            copy.refersTo = replaceSheetInRef(n.refersTo, src.name, raw->name);
            added.push_back(std::move(copy));
        }
    for (auto& n : added) impl.names.push_back(std::move(n));
    return Sheet(this, raw);
}

void Book::renameSheet(std::string_view oldName, std::string_view newName) {
    Impl& impl = *impl_;
    SheetPart& s = impl.get(oldName);
    if (s.name == newName) return;
    impl.checkNewName(newName, &s);
    std::string old = s.name;
    s.name = std::string(newName);
    for (auto& n : impl.names) n.refersTo = replaceSheetInRef(n.refersTo, old, s.name);
    // internal hyperlinks of the loaded sheets
    for (auto& other : impl.sheets) {
        if (!other->doc) continue;
        for (auto h : other->doc->child("worksheet").child("hyperlinks").children("hyperlink"))
            if (auto loc = h.attribute("location")) {
                std::string v = replaceSheetInRef(loc.value(), old, s.name);
                loc = v.c_str();
                if (auto d = h.attribute("display")) d = replaceSheetInRef(d.value(), old, s.name).c_str();
            }
    }
}

void Book::deleteSheet(std::string_view name) {
    Impl& impl = *impl_;
    SheetPart& s = impl.get(name);
    if (impl.sheets.size() == 1) throw XlsxError("最後のシートは削除できません");
    auto rels = impl.workbookRels.child("Relationships");
    for (auto r : rels.children("Relationship"))
        if (s.relId == r.attribute("Id").value()) {
            rels.remove_child(r);
            break;
        }
    impl.removeOverride(s.part);
    impl.dropped.insert(s.part);
    impl.dropped.insert(relsOf(s.part));
    impl.texts.erase(s.part);
    impl.texts.erase(relsOf(s.part));
    std::string old = s.name;
    std::erase_if(impl.names, [&](const Impl::Name& n) { return n.local == &s; });
    for (auto& n : impl.names) {
        std::string r = replaceSheetInRef(n.refersTo, old, "\x01");
        if (r != n.refersTo) n.refersTo = "#REF!";
    }
    int idx = impl.indexOf(&s);
    impl.sheets.erase(impl.sheets.begin() + idx);
}

void Book::moveSheet(std::string_view name, std::size_t index) {
    Impl& impl = *impl_;
    int from = impl.indexOf(&impl.get(name));
    auto part = std::move(impl.sheets[static_cast<std::size_t>(from)]);
    impl.sheets.erase(impl.sheets.begin() + from);
    index = std::min(index, impl.sheets.size());
    impl.sheets.insert(impl.sheets.begin() + static_cast<long>(index), std::move(part));
}

void Book::activateFirstSheet() {
    Impl& impl = *impl_;
    auto wb = impl.workbook.child("workbook");
    auto views = wb.child("bookViews");
    if (!views) views = wb.insert_child_before("bookViews", wb.child("sheets"));
    auto view = views.child("workbookView");
    if (!view) view = views.append_child("workbookView");
    for (const char* a : {"activeTab", "firstSheet"}) {
        if (!view.attribute(a)) view.append_attribute(a);
        view.attribute(a) = 0;
    }
    for (std::size_t i = 0; i < impl.sheets.size(); ++i) {
        auto& d = impl.doc(*impl.sheets[i]);
        auto ws = d.child("worksheet");
        auto sv = ensureChild(ws, "sheetViews");
        auto v = sv.child("sheetView");
        if (!v) {
            v = sv.append_child("sheetView");
            v.append_attribute("workbookViewId") = 0;
        }
        v.remove_attribute("tabSelected");
        if (i == 0) v.prepend_attribute("tabSelected") = 1;
        // A1 selected; frozen panes keep their own selections
        bool frozen = static_cast<bool>(v.child("pane"));
        if (!frozen) {
            while (v.child("selection")) v.remove_child(v.child("selection"));
            auto sel = v.append_child("selection");
            sel.append_attribute("activeCell") = "A1";
            sel.append_attribute("sqref") = "A1";
            v.remove_attribute("topLeftCell");
        }
    }
}

std::size_t Book::activeSheet() const {
    auto view = impl_->workbook.child("workbook").child("bookViews").child("workbookView");
    return view.attribute("activeTab").as_uint();
}

int Book::addStyle(const Style& style, int baseStyle) {
    Impl& impl = *impl_;
    std::string key = std::to_string(baseStyle) + "|" + style.numberFormat + "|" + formatNumber(style.fontSize) + "|" +
                      (style.bold ? "b" : "") + "|" + style.fillRgb;
    if (auto it = impl.styleCache.find(key); it != impl.styleCache.end()) return it->second;
    auto ss = impl.styles.child("styleSheet");
    if (!ss) throw XlsxError("ブックに書式の部品がありません");
    auto cellXfs = ss.child("cellXfs");
    pugi::xml_node base;
    int i = 0;
    for (auto x : cellXfs.children("xf"))
        if (i++ == baseStyle) {
            base = x;
            break;
        }
    if (!base) base = cellXfs.first_child();
    auto xf = cellXfs.append_copy(base);
    auto countUp = [](pugi::xml_node list) {
        int n = 0;
        for (auto c : list.children()) {
            (void)c;
            ++n;
        }
        if (!list.attribute("count")) list.append_attribute("count");
        list.attribute("count") = n;
        return n - 1;
    };
    if (!style.numberFormat.empty()) {
        int id = -1;
        static const std::map<std::string, int> builtin = {{"General", 0}, {"0", 1},      {"0.00", 2},
                                                           {"#,##0", 3},   {"#,##0.00", 4}, {"@", 49}};
        if (auto b = builtin.find(style.numberFormat); b != builtin.end()) id = b->second;
        if (id < 0) {
            auto fmts = ss.child("numFmts");
            if (!fmts) fmts = ss.prepend_child("numFmts");
            int maxId = 163;
            for (auto f : fmts.children("numFmt")) {
                if (style.numberFormat == f.attribute("formatCode").value()) id = f.attribute("numFmtId").as_int();
                maxId = std::max(maxId, f.attribute("numFmtId").as_int());
            }
            if (id < 0) {
                id = maxId + 1;
                auto f = fmts.append_child("numFmt");
                f.append_attribute("numFmtId") = id;
                f.append_attribute("formatCode") = style.numberFormat.c_str();
                countUp(fmts);
            }
        }
        if (!xf.attribute("numFmtId")) xf.append_attribute("numFmtId");
        xf.attribute("numFmtId") = id;
        if (!xf.attribute("applyNumberFormat")) xf.append_attribute("applyNumberFormat");
        xf.attribute("applyNumberFormat") = 1;
    }
    if (style.fontSize > 0 || style.bold) {
        auto fonts = ss.child("fonts");
        int fontId = xf.attribute("fontId").as_int();
        pugi::xml_node f;
        int k = 0;
        for (auto x : fonts.children("font"))
            if (k++ == fontId) {
                f = x;
                break;
            }
        auto nf = f ? fonts.append_copy(f) : fonts.append_child("font");
        if (style.bold && !nf.child("b")) nf.prepend_child("b");
        if (style.fontSize > 0) {
            auto sz = nf.child("sz");
            if (!sz) sz = nf.child("b") ? nf.insert_child_after("sz", nf.child("b")) : nf.prepend_child("sz");
            if (!sz.attribute("val")) sz.append_attribute("val");
            sz.attribute("val") = style.fontSize;
        }
        if (!xf.attribute("fontId")) xf.append_attribute("fontId");
        xf.attribute("fontId") = countUp(fonts);
        if (!xf.attribute("applyFont")) xf.append_attribute("applyFont");
        xf.attribute("applyFont") = 1;
    }
    if (!style.fillRgb.empty()) {
        auto fills = ss.child("fills");
        auto fill = fills.append_child("fill").append_child("patternFill");
        fill.append_attribute("patternType") = "solid";
        fill.append_child("fgColor").append_attribute("rgb") = style.fillRgb.c_str();
        fill.append_child("bgColor").append_attribute("indexed") = 64;
        if (!xf.attribute("fillId")) xf.append_attribute("fillId");
        xf.attribute("fillId") = countUp(fills);
        if (!xf.attribute("applyFill")) xf.append_attribute("applyFill");
        xf.attribute("applyFill") = 1;
    }
    int id = countUp(cellXfs);
    impl.styleCache[key] = id;
    return id;
}

std::vector<DefinedName> Book::definedNames() const {
    std::vector<DefinedName> out;
    for (auto& n : impl_->names) out.push_back({n.name, n.local ? n.local->name : std::string(), n.refersTo});
    return out;
}

void Book::defineName(std::string_view name, std::string_view refersTo, std::string_view sheet) {
    Impl& impl = *impl_;
    SheetPart* local = sheet.empty() ? nullptr : &impl.get(sheet);
    for (auto& n : impl.names)
        if (lower(n.name) == lower(name) && n.local == local) {
            n.refersTo = std::string(refersTo);
            return;
        }
    impl.names.push_back({std::string(name), local, std::string(refersTo), {}});
}

std::vector<std::vector<std::string>> Book::readSheetText(std::string_view name, std::size_t maxRows) {
    Impl& impl = *impl_;
    SheetPart& s = impl.get(name);
    pugi::xml_document local;
    const pugi::xml_document* d;
    if (s.doc) {
        d = s.doc.get();
    } else {
        impl.parseInto(local, s.part);
        d = &local;
    }
    impl.loadSharedStrings();
    // date formats by style index
    std::vector<bool> isDate;
    std::map<int, std::string> customFormats;
    auto ss = impl.styles.child("styleSheet");
    for (auto f : ss.child("numFmts").children("numFmt"))
        customFormats[f.attribute("numFmtId").as_int()] = f.attribute("formatCode").value();
    for (auto xf : ss.child("cellXfs").children("xf")) {
        int id = xf.attribute("numFmtId").as_int();
        bool date = (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
        if (auto it = customFormats.find(id); it != customFormats.end()) {
            std::string code = lower(it->second);
            // drop quoted text and bracketed parts before looking for date letters
            std::string bare;
            bool quoted = false, bracket = false;
            for (char c : code) {
                if (c == '"') quoted = !quoted;
                else if (c == '[') bracket = true;
                else if (c == ']') bracket = false;
                else if (!quoted && !bracket) bare += c;
            }
            date = bare.find_first_of("ymd") != std::string::npos && bare.find('#') == std::string::npos;
        }
        isDate.push_back(date);
    }
    std::vector<std::vector<std::string>> rows;
    auto root = d->document_element();
    auto data = root.child("sheetData");
    for (auto r : data.children("row")) {
        std::size_t rowNo = r.attribute("r") ? r.attribute("r").as_uint() : rows.size() + 1;
        if (maxRows && rowNo > maxRows) break;
        if (rows.size() < rowNo) rows.resize(rowNo);
        auto& out = rows[rowNo - 1];
        int idx = 0;
        for (auto c : r.children("c")) {
            ++idx;
            int col = c.attribute("r") ? parseRef(c.attribute("r").value()).second : idx;
            if (col < 1) continue;
            std::string t = c.attribute("t").value();
            std::string v = c.child("v").text().get();
            std::string text;
            if (t == "s") {
                auto i = static_cast<std::size_t>(std::atoi(v.c_str()));
                if (i < impl.sharedStrings.size()) text = impl.sharedStrings[i];
            } else if (t == "inlineStr") {
                for (auto n : c.child("is").select_nodes(".//*[local-name()='t']")) text += n.node().text().get();
            } else if (t == "b") {
                text = v == "1" ? "TRUE" : "FALSE";
            } else if (t == "str" || t == "e") {
                text = v;
            } else if (!v.empty()) {
                double num = std::strtod(v.c_str(), nullptr);
                auto sIdx = static_cast<std::size_t>(c.attribute("s").as_int());
                if (sIdx < isDate.size() && isDate[sIdx] && num >= 1) {
                    long days = static_cast<long>(num) - 25569 + 719468;
                    long era = days / 146097;
                    long doe = days - era * 146097;
                    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
                    long y = yoe + era * 400;
                    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
                    long mp = (5 * doy + 2) / 153;
                    long dd = doy - (153 * mp + 2) / 5 + 1;
                    long m = mp < 10 ? mp + 3 : mp - 9;
                    if (m <= 2) ++y;
                    char buf[64];
                    std::snprintf(buf, sizeof buf, "%04ld/%02ld/%02ld", y, m, dd);
                    text = buf;
                } else {
                    char buf[32];
                    std::snprintf(buf, sizeof buf, "%.15g", num);
                    text = buf;
                }
            }
            if (text.empty()) continue;
            if (static_cast<int>(out.size()) < col) out.resize(col);
            out[col - 1] = std::move(text);
        }
    }
    return rows;
}

// ---- saving --------------------------------------------------------------------------

namespace {

struct TempFiles {
    std::vector<std::string> paths;
    ~TempFiles() {
        for (auto& p : paths) ::unlink(p.c_str());
    }
};

std::string makeTemp(const fs::path& folder, const std::string& stem) {
    std::string pattern = (folder / ("." + stem + ".XXXXXX")).string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    int fd = ::mkstemp(buf.data());
    if (fd < 0) throw XlsxError("一時ファイルが作れません: " + folder.string());
    ::close(fd);
    return std::string(buf.data());
}

void writeFileFully(std::FILE* out, const char* data, std::size_t size) {
    if (size && std::fwrite(data, 1, size, out) != size)
        throw XlsxError("一時ファイルに書けません（ディスクの空きを確認してください）");
}

} // namespace

void Book::save(const fs::path& file) {
    Impl& impl = *impl_;
    fs::path target = fs::absolute(file);
    fs::path folder = target.parent_path();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) throw XlsxError("保存先のフォルダがありません: " + folder.string());

    // the workbook part: sheets in order, names with their sheet index, recalculation on open
    auto wb = impl.workbook.child("workbook");
    // the sheet list is written with r:id; some writers declare that prefix
    // only on the elements that use it
    if (!wb.attribute("xmlns:r")) wb.append_attribute("xmlns:r") = kNsRel;
    auto sheetsNode = wb.child("sheets");
    while (sheetsNode.first_child()) sheetsNode.remove_child(sheetsNode.first_child());
    for (auto& s : impl.sheets) {
        auto n = sheetsNode.append_child("sheet");
        n.append_attribute("name") = s->name.c_str();
        n.append_attribute("sheetId") = s->sheetId.c_str();
        if (!s->state.empty()) n.append_attribute("state") = s->state.c_str();
        n.append_attribute("r:id") = s->relId.c_str();
    }
    auto view = wb.child("bookViews").child("workbookView");
    if (view && view.attribute("activeTab").as_uint() >= impl.sheets.size()) view.attribute("activeTab") = 0;
    wb.remove_child("definedNames");
    if (!impl.names.empty()) {
        auto after = sheetsNode;
        if (auto er = wb.child("externalReferences")) after = er;
        auto dn = wb.insert_child_after("definedNames", after);
        for (auto& n : impl.names) {
            auto e = dn.append_child("definedName");
            e.append_attribute("name") = n.name.c_str();
            for (auto& [k, v] : n.attrs) e.append_attribute(k.c_str()) = v.c_str();
            if (n.local) e.append_attribute("localSheetId") = impl.indexOf(n.local);
            e.text().set(n.refersTo.c_str());
        }
    }
    auto calc = wb.child("calcPr");
    if (!calc) {
        pugi::xml_node before;
        for (const char* n : {"oleSize", "customWorkbookViews", "pivotCaches", "smartTagPr", "smartTagTypes",
                              "webPublishing", "fileRecoveryPr", "webPublishObjects", "extLst"})
            if ((before = wb.child(n))) break;
        calc = before ? wb.insert_child_before("calcPr", before) : wb.append_child("calcPr");
    }
    if (!calc.attribute("fullCalcOnLoad")) calc.append_attribute("fullCalcOnLoad");
    calc.attribute("fullCalcOnLoad") = 1;
    // the calculation chain is a cache that may name cells that no longer exist
    auto rels = impl.workbookRels.child("Relationships");
    for (auto r : rels.children("Relationship")) {
        std::string type = r.attribute("Type").value();
        if (type.size() >= 9 && type.compare(type.size() - 9, 9, "calcChain") == 0) {
            std::string part = resolveTarget(impl.workbookPart, r.attribute("Target").value());
            impl.dropped.insert(part);
            impl.removeOverride(part);
            rels.remove_child(r);
            break;
        }
    }

    std::map<std::string, std::string> out = impl.texts;
    out[impl.workbookPart] = xmlToString(impl.workbook);
    out[relsOf(impl.workbookPart)] = xmlToString(impl.workbookRels);
    out["[Content_Types].xml"] = xmlToString(impl.contentTypes);
    if (!impl.stylesPart.empty()) out[impl.stylesPart] = xmlToString(impl.styles);

    TempFiles temps;
    std::map<std::string, std::string> fileParts; // part -> temp file holding it
    for (auto& s : impl.sheets) {
        if (!s->changed || !s->doc) continue;
        auto ws = s->doc->child("worksheet");
        if (auto dim = ws.child("dimension")) ws.remove_child(dim);
        if (!s->firstStreamRow) {
            out[s->part] = xmlToString(*s->doc);
            continue;
        }
        auto data = ensureChild(ws, "sheetData");
        auto mark = data.append_child(pugi::node_comment);
        mark.set_value(kStreamMark);
        std::string xml = xmlToString(*s->doc);
        data.remove_child(mark);
        std::string token = std::string("<!--") + kStreamMark + "-->";
        auto at = xml.find(token);
        if (at == std::string::npos) throw XlsxError("シートを書き出せません: " + s->name);
        std::string path = makeTemp(folder, "sheet");
        temps.paths.push_back(path);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) throw XlsxError("一時ファイルが作れません: " + path);
        try {
            writeFileFully(f, xml.data(), at);
            std::fflush(s->spill);
            std::rewind(s->spill);
            char buf[1 << 16];
            std::size_t got;
            while ((got = std::fread(buf, 1, sizeof buf, s->spill)) > 0) writeFileFully(f, buf, got);
            std::fseek(s->spill, 0, SEEK_END);
            writeFileFully(f, xml.data() + at + token.size(), xml.size() - at - token.size());
        } catch (...) {
            std::fclose(f);
            throw;
        }
        if (std::fclose(f) != 0) throw XlsxError("一時ファイルに書けません（ディスクの空きを確認してください）");
        fileParts[s->part] = path;
        out.erase(s->part);
    }

    std::string tmpBook = makeTemp(folder, target.filename().string());
    temps.paths.push_back(tmpBook);
    int err = 0;
    zip_t* z = zip_open(tmpBook.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) throw XlsxError("ブックを書き出せません: " + target.string());
    std::unique_ptr<zip_t, ZipCloser> dst(z);
    std::vector<std::unique_ptr<std::string>> keep; // buffers live until zip_close
    auto addBuffer = [&](const std::string& name, const std::string& data) {
        keep.push_back(std::make_unique<std::string>(data));
        zip_source_t* src = zip_source_buffer(z, keep.back()->data(), keep.back()->size(), 0);
        if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            if (src) zip_source_free(src);
            throw XlsxError("ブックを書き出せません: " + name);
        }
    };
    std::set<std::string> written;
    // [Content_Types].xml first, as readers expect
    addBuffer("[Content_Types].xml", out["[Content_Types].xml"]);
    written.insert("[Content_Types].xml");
    auto addPart = [&](const std::string& name) {
        if (written.count(name) || impl.dropped.count(name)) return;
        written.insert(name);
        if (auto it = fileParts.find(name); it != fileParts.end()) {
            zip_source_t* src = zip_source_file(z, it->second.c_str(), 0, -1);
            zip_int64_t idx = src ? zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
            if (idx < 0) {
                if (src) zip_source_free(src);
                throw XlsxError("ブックを書き出せません: " + name);
            }
            // a long streamed sheet: the fastest level (the library's default is the
            // slowest one; a list compresses well at any level)
            zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 1);
            return;
        }
        if (auto it = out.find(name); it != out.end()) {
            addBuffer(name, it->second);
            return;
        }
        // an untouched part of the source: copied as it is, still compressed
        zip_int64_t idx = zip_name_locate(impl.zip.get(), name.c_str(), 0);
        if (idx < 0) return;
        zip_source_t* src = zip_source_zip(z, impl.zip.get(), static_cast<zip_uint64_t>(idx), ZIP_FL_COMPRESSED, 0, -1);
        if (!src) throw XlsxError("ブックを書き出せません: " + name);
        zip_int64_t added = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (added < 0) {
            zip_source_free(src);
            throw XlsxError("ブックを書き出せません: " + name);
        }
    };
    for (auto& name : impl.sourceOrder) {
        // sheets that were deleted stay out
        if (name.rfind("xl/worksheets/sheet", 0) == 0 || name.rfind(dirOf(impl.workbookPart) + "worksheets/", 0) == 0) {
            bool live = false;
            for (auto& s : impl.sheets)
                if (s->part == name || relsOf(s->part) == name) live = true;
            if (!live && name.find("/_rels/") == std::string::npos && name.size() > 4 &&
                name.compare(name.size() - 4, 4, ".xml") == 0)
                continue;
            if (!live && name.find("/_rels/") != std::string::npos) continue;
        }
        addPart(name);
    }
    for (auto& [name, data] : out) addPart(name);
    for (auto& [name, path] : fileParts) addPart(name);

    if (zip_close(z) != 0) {
        std::string why = zip_strerror(z);
        throw XlsxError("ブックを保存できません（" + why + "）: " + target.string());
    }
    dst.release();
    // A book replaced keeps its mode; a new one gets the mode of a new file
    // of its folder (group-shared in a shared folder, else the user's alone).
    struct stat old {};
    const mode_t mode = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)
                            ? (old.st_mode & 0777)
                            : records::newFileMode(target.has_parent_path() ? target.parent_path() : fs::path("."));
    ::chmod(tmpBook.c_str(), mode);
    if (std::rename(tmpBook.c_str(), target.c_str()) != 0)
        throw XlsxError("ブックを保存できません（" + std::string(std::strerror(errno)) + "）: " + target.string());
    temps.paths.erase(std::find(temps.paths.begin(), temps.paths.end(), tmpBook));
}

} // namespace tmv::xlsx

// ---- copies between books, protection, page properties ------------------------------

namespace tmv::xlsx {

namespace {

bool isNameChar(char c) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
    return std::strchr(" =+-*/^&,;()<>:%{}!\"'\t\r\n", c) == nullptr;
}

// Rewrites every sheet reference of a formula-like text. `fn` gets the sheet
// name (unquoted) and whether the reference names another book ([n] form);
// it answers the name to write, or nullopt to keep the reference as it is.
std::string mapSheetRefs(const std::string& f,
                         const std::function<std::optional<std::string>(const std::string&, bool)>& fn) {
    std::string out;
    std::size_t i = 0;
    while (i < f.size()) {
        char c = f[i];
        if (c == '"') { // a string literal
            std::size_t j = i + 1;
            while (j < f.size()) {
                if (f[j] == '"' && j + 1 < f.size() && f[j + 1] == '"') j += 2;
                else if (f[j] == '"') break;
                else ++j;
            }
            out.append(f, i, j + 1 - i);
            i = j + 1;
            continue;
        }
        if (c == '\'') {
            std::string name;
            std::size_t j = i + 1;
            while (j < f.size()) {
                if (f[j] == '\'' && j + 1 < f.size() && f[j + 1] == '\'') {
                    name += '\'';
                    j += 2;
                } else if (f[j] == '\'') {
                    break;
                } else {
                    name += f[j++];
                }
            }
            if (j + 1 < f.size() && f[j + 1] == '!') {
                bool external = !name.empty() && name[0] == '[';
                if (auto to = fn(name, external)) {
                    out += sheetRef(*to, "");
                    i = j + 2;
                    continue;
                }
            }
            out.append(f, i, std::min(j + 1, f.size()) - i);
            i = j + 1;
            continue;
        }
        if (isNameChar(c)) {
            std::size_t j = i;
            while (j < f.size() && isNameChar(f[j])) ++j;
            if (j < f.size() && f[j] == '!') {
                std::string name = f.substr(i, j - i);
                bool external = name.find('[') != std::string::npos;
                if (auto to = fn(name, external)) {
                    out += sheetRef(*to, "");
                    i = j + 1;
                    continue;
                }
            }
            out.append(f, i, j - i);
            i = j;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

std::string nodeText(pugi::xml_node n) {
    std::ostringstream os;
    n.print(os, "", pugi::format_raw);
    return os.str();
}

int countChildren(pugi::xml_node list) {
    int n = 0;
    for (auto c : list.children()) {
        (void)c;
        ++n;
    }
    if (!list.attribute("count")) list.append_attribute("count");
    list.attribute("count") = n;
    return n;
}

pugi::xml_node nthChild(pugi::xml_node list, const char* name, int index) {
    int i = 0;
    for (auto c : list.children(name))
        if (i++ == index) return c;
    return {};
}

// Adds `node` to `list` unless an identical child exists; answers its index.
int addOrFind(pugi::xml_node list, pugi::xml_node node) {
    const std::string want = nodeText(node);
    int i = 0;
    for (auto c : list.children(node.name())) {
        if (nodeText(c) == want) return i;
        ++i;
    }
    list.append_copy(node);
    countChildren(list);
    return i;
}

pugi::xml_node styleList(pugi::xml_node ss, const char* name) {
    if (auto l = ss.child(name)) return l;
    // keep the order of the style sheet's lists
    static const char* order[] = {"numFmts", "fonts", "fills", "borders", "cellStyleXfs", "cellXfs",
                                  "cellStyles", "dxfs", "tableStyles", "colors", "extLst"};
    bool after = false;
    for (const char* o : order) {
        if (std::strcmp(o, name) == 0) {
            after = true;
            continue;
        }
        if (after)
            if (auto next = ss.child(o)) return ss.insert_child_before(name, next);
    }
    return ss.append_child(name);
}

const std::set<std::string> kBookTiedKinds = {"pivotTable", "slicer", "timeline", "threadedComment", "queryTable"};

std::string relKind(pugi::xml_node r) {
    std::string type = r.attribute("Type").value();
    return type.substr(type.rfind('/') + 1);
}

} // namespace

bool isCompoundFile(const fs::path& file) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return false;
    unsigned char head[8] = {};
    std::size_t got = std::fread(head, 1, 8, f);
    std::fclose(f);
    static const unsigned char magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    return got == 8 && std::memcmp(head, magic, 8) == 0;
}

bool Book::structureLocked() const {
    auto p = impl_->workbook.child("workbook").child("workbookProtection");
    if (!p) return false;
    std::string v = p.attribute("lockStructure").value();
    return v == "1" || v == "true";
}

bool Sheet::isProtected() const {
    auto& d = book_->impl_->doc(*part_);
    auto p = d.child("worksheet").child("sheetProtection");
    if (!p) return false;
    std::string v = p.attribute("sheet").value();
    return v == "1" || v == "true";
}

std::string Book::copyProblem(const std::vector<std::string>& names) {
    Impl& impl = *impl_;
    std::set<std::string> copied;
    for (auto& n : names) copied.insert(lower(impl.get(n).name));
    for (auto& n : names) {
        SheetPart& s = impl.get(n);
        const std::string sheetName = s.name;
        if (s.firstStreamRow) return "書き出し中のシートは複写できません: " + sheetName;
        // parts tied to the whole book
        std::vector<std::string> partsToScan;
        std::set<std::string> seen;
        std::function<std::string(const std::string&)> walk = [&](const std::string& part) -> std::string {
            if (!impl.hasPart(relsOf(part))) return {};
            pugi::xml_document rels;
            impl.parseInto(rels, relsOf(part));
            for (auto r : rels.child("Relationships").children("Relationship")) {
                if (kBookTiedKinds.count(relKind(r)))
                    return "シート「" + sheetName + "」はブック全体に結びついた部品（ピボットテーブル、スライサー、スレッド形式のコメントなど）を含むため、他のブックへ複写できません";
                if (std::string(r.attribute("TargetMode").value()) == "External") continue;
                std::string target = resolveTarget(part, r.attribute("Target").value());
                if (!impl.hasPart(target) || !seen.insert(target).second) continue;
                if (relKind(r) == "chart") partsToScan.push_back(target);
                if (auto why = walk(target); !why.empty()) return why;
            }
            return {};
        };
        if (auto why = walk(s.part); !why.empty()) return why;
        // references in formulas, validations, conditional formats, links and charts
        std::string problem;
        auto check = [&](const std::string& text) {
            mapSheetRefs(text, [&](const std::string& ref, bool external) -> std::optional<std::string> {
                if (!problem.empty()) return std::nullopt;
                if (external)
                    problem = "シート「" + sheetName + "」は他のブックを参照する式を含むため、複写できません";
                else if (impl.find(ref) && !copied.count(lower(ref)))
                    problem = "シート「" + sheetName + "」は対象外のシート「" + ref + "」を参照しているため、複写できません";
                return std::nullopt;
            });
        };
        pugi::xml_document local;
        const pugi::xml_document* d = s.doc.get();
        if (!d) {
            if (!s.inlineXml.empty()) local.load_buffer(s.inlineXml.data(), s.inlineXml.size(), kParse);
            else impl.parseInto(local, s.part);
            d = &local;
        }
        for (auto x : d->select_nodes("//*[local-name()='f' or local-name()='formula' or local-name()='formula1' or "
                                      "local-name()='formula2']"))
            check(x.node().text().get());
        for (auto h : d->document_element().child("hyperlinks").children("hyperlink"))
            if (h.attribute("location")) check(h.attribute("location").value());
        for (const std::string& chart : partsToScan) {
            pugi::xml_document c;
            impl.parseInto(c, chart);
            for (auto x : c.select_nodes("//*[local-name()='f']")) check(x.node().text().get());
        }
        for (auto& nm : impl.names)
            if (nm.local == &s) check(nm.refersTo);
        if (!problem.empty()) return problem;
    }
    return {};
}

std::vector<std::string> Book::copySheetsFrom(Book& source, const std::vector<std::string>& names,
                                               std::string_view before) {
    if (&source == this) throw XlsxError("同じブックの中の複写には copySheet を使ってください");
    Impl& dst = *impl_;
    Impl& src = *source.impl_;
    if (std::string why = source.copyProblem(names); !why.empty()) throw XlsxError(why);
    if (!before.empty()) dst.get(before);
    auto dstSS = dst.styles.child("styleSheet");
    auto srcSS = src.styles.child("styleSheet");
    if (!dstSS) throw XlsxError("ブックに書式の部品がありません");

    // the names the copies get, and what every reference to them becomes
    std::map<std::string, std::string> renamed; // lower(source name) -> new name
    std::vector<std::string> newNames;
    std::set<std::string> taken;
    for (auto& s : dst.sheets) taken.insert(lower(s->name));
    for (auto& n : names) {
        std::string base = src.get(n).name;
        std::string name = base;
        for (int i = 2; taken.count(lower(name)); ++i) {
            std::string suffix = " (" + std::to_string(i) + ")";
            std::string stem = base;
            auto chars = [](const std::string& t) {
                std::size_t k = 0;
                for (unsigned char ch : t)
                    if ((ch & 0xC0) != 0x80) ++k;
                return k;
            };
            while (!stem.empty() && chars(stem + suffix) > 31) {
                do stem.pop_back();
                while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80);
                if (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0xC0) stem.pop_back();
            }
            name = stem + suffix;
        }
        taken.insert(lower(name));
        renamed[lower(base)] = name;
        newNames.push_back(name);
    }
    auto rename = [&](const std::string& text) {
        return mapSheetRefs(text, [&](const std::string& ref, bool) -> std::optional<std::string> {
            auto it = renamed.find(lower(ref));
            if (it == renamed.end()) return std::nullopt;
            return it->second;
        });
    };

    // styles: each cell format used is carried over with its font, fill,
    // border and number format (the named style becomes the normal one)
    std::map<int, int> xfMap, dxfMap;
    auto importXf = [&](int index) -> int {
        if (auto it = xfMap.find(index); it != xfMap.end()) return it->second;
        auto xf = nthChild(srcSS.child("cellXfs"), "xf", index);
        int out = 0;
        if (xf) {
            pugi::xml_document tmp;
            auto copy = tmp.append_copy(xf);
            struct Part {
                const char* list;
                const char* item;
                const char* attr;
            };
            for (const Part& p : {Part{"fonts", "font", "fontId"}, Part{"fills", "fill", "fillId"},
                                  Part{"borders", "border", "borderId"}}) {
                auto srcItem = nthChild(srcSS.child(p.list), p.item, xf.attribute(p.attr).as_int());
                if (!srcItem) continue;
                int id = addOrFind(styleList(dstSS, p.list), srcItem);
                if (!copy.attribute(p.attr)) copy.append_attribute(p.attr);
                copy.attribute(p.attr) = id;
            }
            int fmt = xf.attribute("numFmtId").as_int();
            if (fmt >= 164) {
                std::string code;
                for (auto f : srcSS.child("numFmts").children("numFmt"))
                    if (f.attribute("numFmtId").as_int() == fmt) code = f.attribute("formatCode").value();
                auto fmts = styleList(dstSS, "numFmts");
                int id = -1, maxId = 163;
                for (auto f : fmts.children("numFmt")) {
                    if (code == f.attribute("formatCode").value()) id = f.attribute("numFmtId").as_int();
                    maxId = std::max(maxId, f.attribute("numFmtId").as_int());
                }
                if (id < 0) {
                    id = maxId + 1;
                    auto f = fmts.append_child("numFmt");
                    f.append_attribute("numFmtId") = id;
                    f.append_attribute("formatCode") = code.c_str();
                    countChildren(fmts);
                }
                copy.attribute("numFmtId") = id;
            }
            if (copy.attribute("xfId")) copy.attribute("xfId") = 0;
            out = addOrFind(styleList(dstSS, "cellXfs"), copy);
        }
        dst.styleCache.clear();
        xfMap[index] = out;
        return out;
    };
    auto importDxf = [&](int index) -> int {
        if (auto it = dxfMap.find(index); it != dxfMap.end()) return it->second;
        auto dxf = nthChild(srcSS.child("dxfs"), "dxf", index);
        int out = 0;
        if (dxf) {
            auto list = styleList(dstSS, "dxfs");
            list.append_copy(dxf);
            out = countChildren(list) - 1;
        }
        dxfMap[index] = out;
        return out;
    };

    src.loadSharedStrings();
    pugi::xml_document sst; // the source's shared texts with their runs
    std::vector<pugi::xml_node> sis;
    for (auto r : src.workbookRels.child("Relationships").children("Relationship"))
        if (relKind(r) == "sharedStrings") {
            std::string part = resolveTarget(src.workbookPart, r.attribute("Target").value());
            if (src.hasPart(part)) {
                src.parseInto(sst, part);
                for (auto si : sst.document_element().children("si")) sis.push_back(si);
            }
        }

    // parts the sheets use, copied once each into free names of this book
    std::map<std::string, std::string> imported; // source part -> part here
    std::set<int> vmlIds;
    auto usedVmlIds = [&]() {
        std::set<int> ids;
        std::vector<std::string> parts;
        for (auto& [name, text] : dst.texts) parts.push_back(name);
        for (auto& name : dst.sourceOrder) parts.push_back(name);
        for (auto& name : parts) {
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".vml") != 0 || !dst.hasPart(name)) continue;
            std::string text = dst.readPart(name);
            static const std::regex idmap("data=\"([0-9,]+)\"");
            std::smatch m;
            if (std::regex_search(text, m, idmap)) {
                std::stringstream ss(m[1].str());
                std::string one;
                while (std::getline(ss, one, ',')) ids.insert(std::atoi(one.c_str()));
            }
        }
        return ids;
    };
    vmlIds = usedVmlIds();
    std::function<std::string(const std::string&)> importPart = [&](const std::string& part) -> std::string {
        if (auto it = imported.find(part); it != imported.end()) return it->second;
        std::string folder = dirOf(part);
        std::string file = fileOf(part);
        std::string ext = file.find('.') != std::string::npos ? file.substr(file.rfind('.')) : std::string();
        std::string stem = file.substr(0, file.find_first_of("0123456789."));
        std::string copy = dst.freePart(folder, stem, ext);
        imported[part] = copy;
        std::string data = src.readPart(part);
        std::string ct = src.overrideType(part);
        const bool xml = ct.find("xml") != std::string::npos || ext == ".xml" || ext == ".vml";
        if (xml && ct.find("drawingml.chart+xml") != std::string::npos) {
            pugi::xml_document c;
            if (c.load_buffer(data.data(), data.size(), kParse)) {
                for (auto x : c.select_nodes("//*[local-name()='f']")) x.node().text().set(rename(x.node().text().get()).c_str());
                data = xmlToString(c);
            }
        } else if (xml && ct.find("table+xml") != std::string::npos) {
            // a table's id and name are unique within a book
            pugi::xml_document t;
            if (t.load_buffer(data.data(), data.size(), kParse)) {
                auto table = t.document_element();
                int maxId = 0;
                std::set<std::string> used;
                for (auto& [name, text] : dst.texts)
                    if (dst.overrideType(name).find("table+xml") != std::string::npos) {
                        pugi::xml_document o;
                        if (o.load_buffer(text.data(), text.size(), kParse)) {
                            maxId = std::max(maxId, o.document_element().attribute("id").as_int());
                            used.insert(lower(o.document_element().attribute("name").value()));
                        }
                    }
                for (auto o : dst.contentTypes.child("Types").children("Override")) {
                    std::string name = std::string(o.attribute("PartName").value()).substr(1);
                    if (std::string(o.attribute("ContentType").value()).find("table+xml") == std::string::npos ||
                        dst.texts.count(name) || !dst.hasPart(name))
                        continue;
                    pugi::xml_document od;
                    std::string text = dst.readPart(name);
                    if (od.load_buffer(text.data(), text.size(), kParse)) {
                        maxId = std::max(maxId, od.document_element().attribute("id").as_int());
                        used.insert(lower(od.document_element().attribute("name").value()));
                    }
                }
                table.attribute("id") = maxId + 1;
                std::string name = table.attribute("name").value();
                std::string fresh = name;
                for (int i = 2; used.count(lower(fresh)); ++i) fresh = name + "_" + std::to_string(i);
                table.attribute("name") = fresh.c_str();
                if (table.attribute("displayName")) table.attribute("displayName") = fresh.c_str();
                data = xmlToString(t);
            }
        } else if (ext == ".vml") {
            // shape numbers are counted in blocks of 1024 per drawing of the book
            static const std::regex idmap("data=\"([0-9]+)\"");
            std::smatch m;
            if (std::regex_search(data, m, idmap)) {
                int old = std::atoi(m[1].str().c_str());
                int fresh = 1;
                while (vmlIds.count(fresh)) ++fresh;
                vmlIds.insert(fresh);
                data = std::regex_replace(data, idmap, "data=\"" + std::to_string(fresh) + "\"",
                                          std::regex_constants::format_first_only);
                static const std::regex shape("_x0000_s([0-9]+)");
                std::string out;
                auto it = std::sregex_iterator(data.begin(), data.end(), shape);
                std::size_t last = 0;
                for (; it != std::sregex_iterator(); ++it) {
                    int n = std::atoi((*it)[1].str().c_str());
                    if (n >= old * 1024 && n < (old + 1) * 1024) n = n - old * 1024 + fresh * 1024;
                    out.append(data, last, static_cast<std::size_t>(it->position()) - last);
                    out += "_x0000_s" + std::to_string(n);
                    last = static_cast<std::size_t>(it->position() + it->length());
                }
                out.append(data, last, std::string::npos);
                data = out;
            }
        }
        dst.texts[copy] = data;
        dst.dropped.erase(copy);
        if (!ct.empty()) {
            dst.addOverride(copy, ct);
        } else if (!ext.empty()) {
            // a default content type by extension (pictures)
            std::string extNoDot = lower(ext.substr(1));
            auto types = dst.contentTypes.child("Types");
            bool have = false;
            for (auto dflt : types.children("Default"))
                if (lower(dflt.attribute("Extension").value()) == extNoDot) have = true;
            if (!have)
                for (auto dflt : src.contentTypes.child("Types").children("Default"))
                    if (lower(dflt.attribute("Extension").value()) == extNoDot) {
                        auto first = types.child("Override");
                        auto d = first ? types.insert_child_before("Default", first) : types.append_child("Default");
                        d.append_attribute("Extension") = dflt.attribute("Extension").value();
                        d.append_attribute("ContentType") = dflt.attribute("ContentType").value();
                        break;
                    }
        }
        if (src.hasPart(relsOf(part))) {
            pugi::xml_document rels;
            src.parseInto(rels, relsOf(part));
            for (auto r : rels.child("Relationships").children("Relationship")) {
                if (std::string(r.attribute("TargetMode").value()) == "External") continue;
                std::string target = resolveTarget(part, r.attribute("Target").value());
                if (!src.hasPart(target)) continue;
                r.attribute("Target") = relativeTarget(copy, importPart(target)).c_str();
            }
            dst.texts[relsOf(copy)] = xmlToString(rels);
            dst.dropped.erase(relsOf(copy));
        }
        return copy;
    };

    std::vector<SheetPart*> made;
    for (std::size_t k = 0; k < names.size(); ++k) {
        SheetPart& from = src.get(names[k]);
        auto part = std::make_unique<SheetPart>();
        part->name = newNames[k];
        part->part = dst.freePart(dirOf(dst.workbookPart) + "worksheets/", "sheet", ".xml");
        part->doc = std::make_unique<pugi::xml_document>();
        if (from.doc) part->doc->reset(*from.doc);
        else if (!from.inlineXml.empty()) part->doc->load_buffer(from.inlineXml.data(), from.inlineXml.size(), kParse);
        else src.parseInto(*part->doc, from.part);
        part->changed = true;
        auto ws = part->doc->child("worksheet");
        if (!ws) throw XlsxError("シートの形式が扱えません: " + from.name);
        for (auto v : ws.child("sheetViews").children("sheetView")) v.remove_attribute("tabSelected");
        for (auto col : ws.child("cols").children("col"))
            if (col.attribute("style")) col.attribute("style") = importXf(col.attribute("style").as_int());
        for (auto row : ws.child("sheetData").children("row")) {
            if (row.attribute("s")) row.attribute("s") = importXf(row.attribute("s").as_int());
            for (auto c : row.children("c")) {
                if (c.attribute("s")) c.attribute("s") = importXf(c.attribute("s").as_int());
                if (std::string(c.attribute("t").value()) == "s") {
                    auto i = static_cast<std::size_t>(c.child("v").text().as_int());
                    c.remove_child("v");
                    c.attribute("t") = "inlineStr";
                    auto is = c.append_child("is");
                    if (i < sis.size())
                        for (auto child : sis[i].children()) is.append_copy(child);
                }
                if (auto f = c.child("f")) f.text().set(rename(f.text().get()).c_str());
            }
        }
        for (auto x : ws.select_nodes(".//*[local-name()='cfRule'][@dxfId]"))
            x.node().attribute("dxfId") = importDxf(x.node().attribute("dxfId").as_int());
        for (auto x : ws.select_nodes(".//*[local-name()='formula' or local-name()='formula1' or "
                                      "local-name()='formula2' or (local-name()='f' and not(parent::*[local-name()='c']))]"))
            x.node().text().set(rename(x.node().text().get()).c_str());
        for (auto h : ws.child("hyperlinks").children("hyperlink")) {
            if (auto loc = h.attribute("location")) loc = rename(loc.value()).c_str();
            if (auto disp = h.attribute("display"); disp && !h.attribute("r:id")) disp = rename(disp.value()).c_str();
        }
        if (src.hasPart(relsOf(from.part))) {
            pugi::xml_document rels;
            src.parseInto(rels, relsOf(from.part));
            for (auto r : rels.child("Relationships").children("Relationship")) {
                if (std::string(r.attribute("TargetMode").value()) == "External") continue;
                std::string target = resolveTarget(from.part, r.attribute("Target").value());
                if (!src.hasPart(target)) continue;
                r.attribute("Target") = relativeTarget(part->part, importPart(target)).c_str();
            }
            dst.texts[relsOf(part->part)] = xmlToString(rels);
            dst.dropped.erase(relsOf(part->part));
        }
        made.push_back(part.get());
        insertSheetPart(dst, std::move(part), before);
    }
    // the sheets' own names, and names of the whole book that point into them
    for (std::size_t k = 0; k < names.size(); ++k) {
        SheetPart& from = src.get(names[k]);
        for (auto& n : src.names) {
            if (n.local != &from) continue;
            Impl::Name copy = n;
            copy.local = made[k];
            copy.refersTo = rename(n.refersTo);
            dst.names.push_back(std::move(copy));
        }
    }
    for (auto& n : src.names) {
        if (n.local) continue;
        std::string to = rename(n.refersTo);
        if (to == n.refersTo) continue; // not about the copied sheets
        bool exists = false;
        for (auto& have : dst.names)
            if (!have.local && lower(have.name) == lower(n.name)) exists = true;
        if (exists) continue;
        Impl::Name copy = n;
        copy.refersTo = to;
        dst.names.push_back(std::move(copy));
    }
    return newNames;
}

} // namespace tmv::xlsx

namespace tmv::xlsx {

namespace {

struct AttrProp {
    const char* name;
    const char* element; // pageSetup, printOptions
    const char* attr;
    char kind;           // 'b' truth value, 'i' whole number, 'w' a word mapped below
};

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

const std::pair<const char*, const char*> kWords[] = {
    // property value, stored word
    {"1", "portrait"},     {"2", "landscape"},  {"1", "downThenOver"}, {"2", "overThenDown"},
    {"0", "none"},         {"1", "atEnd"},      {"2", "asDisplayed"},
};

const char* const kMarginAttr[][2] = {{"LeftMargin", "left"},     {"RightMargin", "right"},
                                      {"TopMargin", "top"},       {"BottomMargin", "bottom"},
                                      {"HeaderMargin", "header"}, {"FooterMargin", "footer"}};

bool isTrue(std::string_view v) { return v == "1" || v == "true"; }

bool wholeNumber(std::string_view v) {
    return !v.empty() && v.size() < 10 && v.find_first_not_of("0123456789") == std::string_view::npos;
}

// The three sections (&L, &C, &R) of a header or footer text.
std::array<std::string, 3> splitSections(const std::string& text) {
    std::array<std::string, 3> out;
    int section = 1; // text before any section code is centred
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            char n = text[i + 1];
            if (n == 'L' || n == 'C' || n == 'R') {
                section = n == 'L' ? 0 : n == 'C' ? 1 : 2;
                ++i;
                continue;
            }
            out[static_cast<std::size_t>(section)] += text.substr(i, 2);
            ++i;
            continue;
        }
        out[static_cast<std::size_t>(section)] += text[i];
    }
    return out;
}

std::string joinSections(const std::array<std::string, 3>& s) {
    std::string out;
    const char* codes[] = {"&L", "&C", "&R"};
    for (std::size_t i = 0; i < 3; ++i)
        if (!s[i].empty()) out += codes[i] + s[i];
    return out;
}

std::string formatPoints(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

} // namespace

std::string Sheet::pageProperty(std::string_view name) const {
    auto& impl = *book_->impl_;
    auto& d = impl.doc(*part_);
    auto ws = d.child("worksheet");
    for (const AttrProp& p : kAttrProps) {
        if (name != p.name) continue;
        auto a = ws.child(p.element).attribute(p.attr);
        if (!a) return {};
        if (p.kind == 'b') return isTrue(a.value()) ? "1" : "0";
        if (p.kind == 'w') {
            for (auto& [value, word] : kWords)
                if (std::string_view(word) == a.value()) return value;
            return {};
        }
        return a.value();
    }
    for (auto& m : kMarginAttr)
        if (name == m[0]) {
            static const std::map<std::string, double> defaults = {{"left", 0.7},   {"right", 0.7}, {"top", 0.75},
                                                                   {"bottom", 0.75}, {"header", 0.3}, {"footer", 0.3}};
            auto a = ws.child("pageMargins").attribute(m[1]);
            double inches = a ? a.as_double() : defaults.at(m[1]);
            return formatPoints(inches * 72);
        }
    if (name == "PrintQuality") return ws.child("pageSetup").attribute("horizontalDpi").value();
    if (name == "FirstPageNumber") {
        auto ps = ws.child("pageSetup");
        return isTrue(ps.attribute("useFirstPageNumber").value()) ? ps.attribute("firstPageNumber").value() : "";
    }
    if (name == "Zoom") {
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
        for (auto& n : impl.names) {
            if (n.local != part_ || n.name != "_xlnm.Print_Titles") continue;
            std::string rows, cols;
            std::stringstream ss(n.refersTo);
            std::string piece;
            while (std::getline(ss, piece, ',')) {
                std::string ref = piece.substr(piece.rfind('!') == std::string::npos ? 0 : piece.rfind('!') + 1);
                std::string bare;
                for (char c : ref)
                    if (c != '$') bare += c;
                bool isRows = !bare.empty() && bare[0] >= '0' && bare[0] <= '9';
                (isRows ? rows : cols) = ref;
            }
            return name == "PrintTitleRows" ? rows : cols;
        }
        return {};
    }
    throw XlsxError("ページ設定の項目がありません: " + std::string(name));
}

void Sheet::setPageProperty(std::string_view name, std::string_view value) {
    auto& impl = *book_->impl_;
    auto& d = impl.doc(*part_);
    auto ws = d.child("worksheet");
    const std::string v(value);
    auto bad = [&] { return XlsxError("ページ設定の値が正しくありません: " + std::string(name) + "=" + v); };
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
        std::size_t from = orientation ? 0 : order ? 2 : 4, to = orientation ? 2 : order ? 4 : 7;
        for (std::size_t i = from; i < to; ++i)
            if (v == kWords[i].first) return setAttr(p.element, p.attr, kWords[i].second);
        throw bad();
    }
    for (auto& m : kMarginAttr)
        if (name == m[0]) {
            char* end = nullptr;
            double points = std::strtod(v.c_str(), &end);
            if (v.empty() || *end || points < 0 || points > 72 * 50) throw bad();
            auto pm = ws.child("pageMargins");
            if (!pm) {
                pm = ensureChild(ws, "pageMargins");
                for (auto [a, def] : {std::pair{"left", 0.7}, {"right", 0.7}, {"top", 0.75}, {"bottom", 0.75},
                                      {"header", 0.3}, {"footer", 0.3}})
                    pm.append_attribute(a) = def;
            }
            if (!pm.attribute(m[1])) pm.append_attribute(m[1]);
            pm.attribute(m[1]) = points / 72.0;
            return;
        }
    if (name == "PrintQuality") {
        if (!v.empty() && !wholeNumber(v)) throw bad();
        setAttr("pageSetup", "horizontalDpi", v);
        setAttr("pageSetup", "verticalDpi", v);
        return;
    }
    if (name == "FirstPageNumber") {
        if (!v.empty() && !wholeNumber(v)) throw bad();
        setAttr("pageSetup", "firstPageNumber", v);
        setAttr("pageSetup", "useFirstPageNumber", v.empty() ? "" : "1");
        return;
    }
    if (name == "Zoom") {
        if (!v.empty() && !wholeNumber(v)) throw bad();
        const int zoom = v.empty() ? 0 : std::atoi(v.c_str());
        if (!v.empty() && zoom != 0 && (zoom < 10 || zoom > 400)) throw bad();
        if (zoom == 0 && !v.empty()) {
            auto fit = ensureChild(ws, "sheetPr").child("pageSetUpPr");
            if (!fit) fit = ws.child("sheetPr").append_child("pageSetUpPr");
            if (!fit.attribute("fitToPage")) fit.append_attribute("fitToPage");
            fit.attribute("fitToPage") = 1;
            return;
        }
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
                auto parts = splitSections(node.child(which).text().get());
                parts[static_cast<std::size_t>(s)] = v;
                std::string text = joinSections(parts);
                if (!node && text.empty()) return;
                if (!node) node = ensureChild(ws, "headerFooter");
                auto e = node.child(which);
                if (text.empty()) {
                    if (e) node.remove_child(e);
                    return;
                }
                if (!e) e = hf ? node.append_child(which)
                               : (node.first_child() ? node.insert_child_before(which, node.first_child())
                                                     : node.append_child(which));
                e.text().set(text.c_str());
                return;
            }
    if (name == "PrintTitleRows" || name == "PrintTitleColumns") {
        const bool rowsWanted = name == "PrintTitleRows";
        std::string rows = pageProperty("PrintTitleRows"), cols = pageProperty("PrintTitleColumns");
        std::string bare;
        for (char c : v)
            if (c != '$') bare += c;
        if (!bare.empty()) {
            auto colon = bare.find(':');
            std::string a = bare.substr(0, colon), b = colon == std::string::npos ? a : bare.substr(colon + 1);
            auto allOf = [](const std::string& t, const char* set) {
                return !t.empty() && t.find_first_not_of(set) == std::string::npos;
            };
            const char* set = rowsWanted ? "0123456789" : "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
            if (!allOf(a, set) || !allOf(b, set)) throw bad();
            (rowsWanted ? rows : cols) = "$" + a + ":$" + b;
        } else {
            (rowsWanted ? rows : cols).clear();
        }
        std::string refers;
        if (!cols.empty()) refers = sheetRef(part_->name, cols);
        if (!rows.empty()) refers += (refers.empty() ? "" : ",") + sheetRef(part_->name, rows);
        std::erase_if(impl.names, [&](const Book::Impl::Name& n) { return n.local == part_ && n.name == "_xlnm.Print_Titles"; });
        if (!refers.empty()) impl.names.push_back({"_xlnm.Print_Titles", part_, refers, {}});
        return;
    }
    throw XlsxError("ページ設定の項目がありません: " + std::string(name));
}

} // namespace tmv::xlsx
