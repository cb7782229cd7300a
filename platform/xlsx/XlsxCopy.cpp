// Sheets copied between books, and the protection checks: see Xlsx.h.
#include "platform/xlsx/FormulaRefs.h"
#include "platform/xlsx/XlsxParts.h"
#include "platform/records/Permissions.h"
#include "platform/xlsx/XmlPull.h"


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


// ---- copies between books, protection, page properties ------------------------------

namespace tmv::xlsx {

namespace fs = std::filesystem;

namespace {

// The defined names a formula-like text uses (outside texts, not qualified by
// a sheet), in lower case.
// A name called like a function (a name over LAMBDA) is used all the same;
// `written` gets the words written as names only (not a call of a function).
std::set<std::string> nameWords(const std::string& f, std::set<std::string>* written = nullptr) {
    std::set<std::string> out;
    for (const FormulaRef& r : formulaRefs(f))
        if (r.kind == RefKind::Name || r.kind == RefKind::Function) {
            out.insert(lower(r.target));
            if (written && r.kind == RefKind::Name) written->insert(lower(r.target));
        }
    return out;
}

std::string nodeText(pugi::xml_node n) {
    std::ostringstream os;
    n.print(os, "", pugi::format_raw);
    return os.str();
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

// The formulas a drawing or a form control holds outside formula elements (a
// shape's linked cell; a control's linked cell, list range, text and group),
// each handed to `to`; the part again with every text `to` answers put in
// its place. `vml`: a legacy drawing, read as text.
std::string linkedFormulas(const std::string& part, const std::string& data, bool vml,
                           const std::function<std::optional<std::string>(const std::string&)>& to) {
    if (vml) {
        // One pass over the text: <x:Fmla…>value</x:Fmla…> (a pattern
        // matcher would recurse once a character of a long value).
        std::string out;
        std::size_t last = 0;
        for (std::size_t at = 0;;) {
            const std::size_t open = data.find("<x:Fmla", at);
            if (open == std::string::npos) break;
            std::size_t nameEnd = open + 7;
            while (nameEnd < data.size() && std::isalpha(static_cast<unsigned char>(data[nameEnd]))) ++nameEnd;
            if (nameEnd == open + 7 || nameEnd >= data.size() || data[nameEnd] != '>') {
                at = open + 1;
                continue;
            }
            const std::string name = data.substr(open + 3, nameEnd - open - 3);
            const std::size_t valueStart = nameEnd + 1;
            const std::size_t valueEnd = data.find('<', valueStart);
            if (valueEnd == std::string::npos) break;
            if (data.compare(valueEnd, name.size() + 5, "</x:" + name + ">") != 0) {
                at = valueEnd;
                continue;
            }
            at = valueEnd + name.size() + 5;
            if (name == "FmlaMacro") continue; // a macro's name, no cells
            pugi::xml_document text;
            const std::string wrapped = "<t>" + data.substr(valueStart, valueEnd - valueStart) + "</t>";
            if (!text.load_buffer(wrapped.data(), wrapped.size(), kParse)) continue;
            const std::optional<std::string> fresh = to(text.child("t").text().get());
            if (!fresh) continue;
            out.append(data, last, valueStart - last);
            out += escapeXml(*fresh);
            last = valueEnd;
        }
        return last == 0 ? data : out + data.substr(last);
    }
    pugi::xml_document d;
    if (!loadTreeIfSound(d, part, data)) return data;
    bool changed = false;
    for (auto x : d.select_nodes("//*[@textlink or @fmlaLink or @fmlaRange or @fmlaTxbx or @fmlaGroup or @fmlaPict]"))
        for (auto a : x.node().attributes()) {
            const std::string name = a.name();
            if (name != "textlink" && name.rfind("fmla", 0) != 0) continue;
            if (std::optional<std::string> fresh = to(a.value())) {
                a.set_value(fresh->c_str());
                changed = true;
            }
        }
    return changed ? xmlToString(d) : data;
}

// The ranges a chart (of either kind) reads: its formulas, and the whole
// range a filtered series keeps beside them.
const char* const kChartFormulas =
    "//*[local-name()='f' or (local-name()='sqref' and parent::*[local-name()='fullRef'])]";

const std::set<std::string> kBookTiedKinds = {"pivotTable", "slicer", "timeline", "threadedComment", "queryTable"};

std::string relKind(pugi::xml_node r) {
    std::string type = r.attribute("Type").value();
    return type.substr(type.rfind('/') + 1);
}

} // namespace

bool isCompoundFile(const fs::path& file) {
    const int fd = records::openRegular(file, O_RDONLY);
    if (fd < 0) return false;
    unsigned char head[8] = {};
    const ssize_t read = ::pread(fd, head, 8, 0);
    ::close(fd);
    const std::size_t got = read > 0 ? static_cast<std::size_t>(read) : 0;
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
    auto& d = book_->impl_->shellDoc(*part_);
    auto p = d.child("worksheet").child("sheetProtection");
    if (!p) return false;
    std::string v = p.attribute("sheet").value();
    return v == "1" || v == "true";
}

namespace {

// The tables of a book: lower-case name -> the lower-case name of the sheet
// it stands on; with `parts`, also the parts of the tables of each sheet.
std::map<std::string, std::string> bookTables(Book::Impl& impl,
                                              std::map<std::string, std::vector<std::string>>* parts = nullptr) {
    std::map<std::string, std::string> out;
    for (auto& s : impl.sheets) {
        if (!impl.hasPart(relsOf(s->part))) continue;
        pugi::xml_document rels;
        impl.parseInto(rels, relsOf(s->part));
        for (auto r : rels.child("Relationships").children("Relationship")) {
            if (relKind(r) != "table" || std::string(r.attribute("TargetMode").value()) == "External") continue;
            const std::string target = resolveTarget(s->part, r.attribute("Target").value());
            if (!impl.hasPart(target)) continue;
            pugi::xml_document t;
            impl.parseInto(t, target);
            out[lower(t.document_element().attribute("name").value())] = lower(s->name);
            if (parts) (*parts)[lower(s->name)].push_back(target);
        }
    }
    return out;
}

// What the references of the sheets `names` may point at when the sheets go
// into another book (or, `sameBook`, when the book keeps only them).
struct RefScope {
    Book::Impl& impl;
    bool sameBook = false;
    std::vector<std::string> order;       // the book's sheets, lower case, in order
    std::vector<std::string> copiedOrder; // the sheets carried, lower case, in their order
    std::set<std::string> copied;
    std::map<std::string, std::string> tables;

    RefScope(Book::Impl& i, const std::vector<std::string>& names, bool same) : impl(i), sameBook(same) {
        for (auto& s : impl.sheets) order.push_back(lower(s->name));
        for (auto& n : names) {
            copiedOrder.push_back(lower(impl.get(n).name));
            copied.insert(copiedOrder.back());
        }
        tables = bookTables(impl);
    }

    std::string missingSheet(const std::string& sheet) const {
        if (impl.find(sheet)) return "対象外のシート「" + sheet + "」を参照している";
        return "ブックに無いシート「" + sheet + "」を参照している";
    }

    // Why the reference would not mean the same cells ("" when it would).
    std::string problem(const FormulaRef& r) const {
        switch (r.kind) {
        case RefKind::External:
            return sameBook ? std::string() : std::string("他のブックを参照している");
        case RefKind::Sheet:
            return copied.count(lower(r.sheet)) ? std::string() : missingSheet(r.sheet);
        case RefKind::Sheets3D: {
            auto pos = [&](const std::string& n) { return std::find(order.begin(), order.end(), lower(n)) - order.begin(); };
            long first = pos(r.sheet), last = pos(r.lastSheet);
            const long count = static_cast<long>(order.size());
            if (first == count) return missingSheet(r.sheet);
            if (last == count) return missingSheet(r.lastSheet);
            if (first > last) std::swap(first, last);
            long at = -1;
            for (long k = first; k <= last; ++k) {
                const std::string& n = order[static_cast<std::size_t>(k)];
                if (!copied.count(n)) return "範囲の中の対象外のシート「" + impl.sheets[static_cast<std::size_t>(k)]->name + "」を参照している";
                const long c = std::find(copiedOrder.begin(), copiedOrder.end(), n) - copiedOrder.begin();
                if (at >= 0 && c != at + 1) return std::string("複写先で並びの変わるシートの範囲を参照している");
                at = c;
            }
            return {};
        }
        case RefKind::Table: {
            if (r.table.empty()) return {};
            auto it = tables.find(lower(r.table));
            if (it == tables.end()) return "ブックに無いテーブル「" + r.table + "」を参照している";
            if (!copied.count(it->second)) return "対象外のシートにあるテーブル「" + r.table + "」を参照している";
            return {};
        }
        case RefKind::Function: {
            std::string fn = r.target;
            for (char& ch : fn) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            if (fn.rfind("_XLFN.", 0) == 0) fn.erase(0, 6);
            const std::vector<std::string> args = functionArguments(r.specifier);
            auto literal = [](std::string a) -> std::optional<std::string> {
                while (!a.empty() && a.front() == ' ') a.erase(0, 1);
                while (!a.empty() && a.back() == ' ') a.pop_back();
                if (a.size() < 2 || a.front() != '"' || a.back() != '"' || a.find('"', 1) != a.size() - 1) return std::nullopt;
                return a.substr(1, a.size() - 2);
            };
            if (fn == "INDIRECT" && sameBook && copied.size() == order.size()) return {}; // every sheet stays
            if (fn == "INDIRECT") {
                // only a literal cell or range of the formula's own sheet is sure
                auto text = args.empty() ? std::nullopt : literal(args[0]);
                if (text && isPlainCellText(*text)) return {};
                return "文字列が指す場所を確かめられない";
            }
            if (fn == "ADDRESS" && !sameBook && args.size() >= 5 && !args[4].empty())
                return "文字列が指すシートを複写先で確かめられない";
            if (fn == "HYPERLINK" && !sameBook && !args.empty())
                if (auto text = literal(args[0]); text && !text->empty() && (*text)[0] == '#')
                    return "文字列が指す場所を複写先で確かめられない";
            // values told by the sheets' places and names or the book's file:
            // other in a copy, and in a book that gains or loses sheets
            if (fn == "SHEET" || (fn == "SHEETS" && args.empty()))
                return "シートの並びで値が変わる関数を使っている";
            if (!sameBook && fn == "FORMULATEXT") return "複写先で書き換わる式の文字列を値にしている";
            if (fn == "CELL" || fn == "INFO") {
                std::optional<std::string> type = args.empty() ? std::nullopt : literal(args[0]);
                if (type)
                    for (char& ch : *type) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                if (!type || *type == "address" || *type == "filename" || *type == "numfile")
                    return "シートやブックの名前で値が変わる関数を使っている";
            }
            return {};
        }
        case RefKind::Name: {
            // a table's name alone stands for its data
            auto it = tables.find(lower(r.target));
            if (it != tables.end() && !copied.count(it->second))
                return "対象外のシートにあるテーブル「" + r.target + "」を参照している";
            return {};
        }
        case RefKind::Cell:
            return {};
        }
        return {};
    }
};

// Where a formula of a sheet stands, for a message: the element that holds it
// ("c", "conditionalFormatting", "dataValidation", "hyperlink") and its cell or range.
std::string placeText(const std::string& element, const std::string& address) {
    if (element == "c") return "セル" + address;
    if (element == "conditionalFormatting") return "条件付き書式（" + address + "）";
    if (element == "dataValidation") return "入力規則（" + address + "）";
    if (element == "hyperlink") return "ハイパーリンク（" + address + "）";
    return element;
}

// The DOM counterpart of placeText for a formula node.
std::string placeOf(pugi::xml_node x) {
    for (auto p = x.parent(); p; p = p.parent()) {
        std::string n = p.name();
        if (auto colon = n.find(':'); colon != std::string::npos) n = n.substr(colon + 1);
        if (n == "c") return placeText(n, p.attribute("r").value());
        if (n == "conditionalFormatting" || n == "dataValidation") {
            std::string sqref = p.attribute("sqref").value();
            for (auto c : p.children())
                if (std::string(c.name()).ends_with("sqref")) sqref = c.text().get();
            return placeText(n, sqref);
        }
    }
    return "式";
}

// Why the sheets cannot be copied into another book ("" when they can); with
// `sameBook`, why the book cannot keep only them. With `namesUsed`, also the
// book-level names each sheet uses and does not define itself (lower-case, by
// lower-case sheet name).
std::string copyCheck(Book::Impl& impl, const std::vector<std::string>& names,
                      std::map<std::string, std::set<std::string>>* namesUsed, bool sameBook = false,
                      std::map<std::string, std::string>* undefined = nullptr) {
    const RefScope scope(impl, names, sameBook);
    std::string problem;
    // the first reference of `text` that would not mean the same, told with
    // what holds it
    auto checkRefs = [&](const std::string& text, const std::string& subject) {
        if (!problem.empty()) return;
        for (const FormulaRef& r : formulaRefs(text)) {
            const std::string why = scope.problem(r);
            if (why.empty()) continue;
            const std::string ref = r.kind == RefKind::Function ? r.target + "(" + r.specifier + ")"
                                                                : text.substr(r.begin, r.end - r.begin);
            problem = subject + "の参照「" + ref + "」は" + why +
                      (!sameBook                               ? "ため、複写できません"
                       : names.size() == impl.sheets.size() ? "ため、シートを加えられません"
                                                            : "ため、削除できません");
            return;
        }
    };
    if (sameBook) {
        // the names of the whole book stay, whoever uses them
        for (auto& nm : impl.names)
            if (!nm.local) checkRefs(nm.refersTo, "名前「" + nm.name + "」");
        if (!problem.empty()) return problem;
    }
    for (auto& n : names) {
        SheetPart& s = impl.get(n);
        const std::string sheetName = s.name;
        const std::string subject = "シート「" + sheetName + "」の";
        if (s.firstStreamRow) return "書き出し中のシートは複写できません: " + sheetName;
        // parts tied to the whole book
        std::vector<std::string> partsToScan, tablesToScan, linkedToScan;
        std::set<std::string> seen;
        std::function<std::string(const std::string&)> walk = [&](const std::string& part) -> std::string {
            if (!impl.hasPart(relsOf(part))) return {};
            pugi::xml_document rels;
            impl.parseInto(rels, relsOf(part));
            for (auto r : rels.child("Relationships").children("Relationship")) {
                if (kBookTiedKinds.count(relKind(r)) && !sameBook)
                    return "シート「" + sheetName + "」はブック全体に結びついた部品（ピボットテーブル、スライサー、スレッド形式のコメントなど）を含むため、他のブックへ複写できません";
                if (std::string(r.attribute("TargetMode").value()) == "External") continue;
                std::string target = resolveTarget(part, r.attribute("Target").value());
                if (!impl.hasPart(target) || !seen.insert(target).second) continue;
                if (relKind(r) == "chart" || relKind(r) == "chartEx") partsToScan.push_back(target);
                if (relKind(r) == "drawing" || relKind(r) == "ctrlProp" || relKind(r) == "vmlDrawing")
                    linkedToScan.push_back(target);
                if (relKind(r) == "table") tablesToScan.push_back(target);
                if (auto why = walk(target); !why.empty()) return why;
            }
            return {};
        };
        if (auto why = walk(s.part); !why.empty()) return why;
        // references in formulas, validations, conditional formats, links,
        // table columns and charts
        std::map<std::string, std::string> words; // possible names used by the sheet -> where first
        std::set<std::string> written;            // those of them not called like functions
        auto check = [&](const std::string& text, const std::string& place) {
            checkRefs(text, subject + place);
            for (const std::string& w : nameWords(text, &written)) words.emplace(w, place);
        };
        // the sheet's DOM where one is held (its rows streamed when they are
        // kept as stored), else the stored part streamed
        auto scanDom = [&](const pugi::xml_document& d) {
            for (auto x : d.select_nodes("//*[local-name()='f' or local-name()='formula' or local-name()='formula1' or "
                                         "local-name()='formula2']"))
                check(x.node().text().get(), placeOf(x.node()));
            for (auto h : d.document_element().child("hyperlinks").children("hyperlink"))
                if (h.attribute("location")) check(h.attribute("location").value(), placeText("hyperlink", h.attribute("ref").value()));
        };
        auto streamed = [&](const std::string& text, const std::string& element, const std::string& address) {
            check(text, placeText(element, address));
        };
        auto streamedLink = [&](const std::string& text, const std::string& address) {
            check(text, placeText("hyperlink", address));
        };
        const bool stored = impl.zip && s.inlineXml.empty() && !impl.texts.count(s.part) && !s.rowsFile;
        if (s.doc) {
            if (s.rowsKept && !stored) impl.fetchRows(s);
            scanDom(*s.doc);
            if (s.rowsKept) scanStoredFormulas(impl.zip.get(), s.part, true, streamed, streamedLink);
        } else if (stored) {
            scanStoredFormulas(impl.zip.get(), s.part, false, streamed, streamedLink);
        } else {
            pugi::xml_document local;
            if (!s.inlineXml.empty()) local.load_buffer(s.inlineXml.data(), s.inlineXml.size(), kParse);
            else impl.parseInto(local, s.part);
            scanDom(local);
        }
        for (const std::string& chart : partsToScan) {
            pugi::xml_document c;
            impl.parseInto(c, chart);
            for (auto x : c.select_nodes(kChartFormulas)) check(x.node().text().get(), "グラフ");
        }
        for (const std::string& part : linkedToScan)
            linkedFormulas(part, impl.readPart(part), part.ends_with(".vml"), [&](const std::string& text) {
                check(text, "図形やフォームコントロール");
                return std::nullopt;
            });
        for (const std::string& table : tablesToScan) {
            pugi::xml_document t;
            impl.parseInto(t, table);
            const std::string tableName = t.document_element().attribute("name").value();
            for (auto col : t.document_element().child("tableColumns").children("tableColumn"))
                for (const char* kind : {"calculatedColumnFormula", "totalsRowFormula"})
                    if (auto f = col.child(kind))
                        check(f.text().get(), "テーブル「" + tableName + "」の列「" + col.attribute("name").value() + "」");
        }
        for (auto& nm : impl.names)
            if (nm.local == &s) check(nm.refersTo, "名前「" + nm.name + "」");
        // a name of the whole book that the sheet uses (and does not define
        // itself) goes with the sheet, so it may not point elsewhere either;
        // so does every name that such a name uses in its own definition
        std::set<std::string> own;
        for (auto& nm : impl.names)
            if (nm.local == &s) own.insert(lower(nm.name));
        std::set<std::string> used;
        for (bool grew = true; grew && problem.empty();) {
            grew = false;
            for (auto& nm : impl.names) {
                const std::string key = lower(nm.name);
                if (nm.local || !words.count(key) || own.count(key) || used.count(key)) continue;
                used.insert(key);
                grew = true;
                const std::string via = words[key] + "が使う名前「" + nm.name + "」";
                checkRefs(nm.refersTo, subject + via);
                for (const std::string& w : nameWords(nm.refersTo, &written)) words.emplace(w, via);
            }
        }
        if (namesUsed) (*namesUsed)[lower(sheetName)] = used;
        // names the book does not define (#NAME? here), with where they stand
        if (undefined)
            for (auto& [word, place] : words) {
                if (!written.count(word)) continue; // a function of the program, unless the book defines it
                bool defined = false;
                for (auto& nm : impl.names)
                    if ((!nm.local || nm.local == &s) && lower(nm.name) == word) defined = true;
                if (scope.tables.count(word)) defined = true;
                if (!defined) undefined->emplace(word, subject + place);
            }
        if (!problem.empty()) return problem;
    }
    return {};
}

} // namespace

std::string Book::deleteProblem(const std::vector<std::string>& names) {
    std::set<std::string> gone;
    for (auto& n : names) gone.insert(lower(impl_->get(n).name));
    std::vector<std::string> kept;
    for (auto& s : impl_->sheets)
        if (!gone.count(lower(s->name))) kept.push_back(s->name);
    return copyCheck(*impl_, kept, nullptr, true);
}

std::string Book::copyProblem(const std::vector<std::string>& names) { return copyCheck(*impl_, names, nullptr); }

namespace {

// A start tag again, with the values of some attributes (by their names as
// written) replaced.
std::string rewriteTag(std::string_view raw, const std::vector<std::pair<std::string_view, std::string>>& values) {
    std::string out = "<";
    std::size_t i = 0;
    while (i < raw.size() && raw[i] != ' ' && raw[i] != '\t' && raw[i] != '\r' && raw[i] != '\n' && raw[i] != '/') ++i;
    out.append(raw.substr(0, i));
    for (;;) {
        while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t' || raw[i] == '\r' || raw[i] == '\n')) ++i;
        if (i >= raw.size() || raw[i] == '/') break;
        const std::size_t nameBegin = i;
        while (i < raw.size() && raw[i] != '=' && raw[i] != ' ') ++i;
        const std::string_view qname = raw.substr(nameBegin, i - nameBegin);
        while (i < raw.size() && raw[i] != '"' && raw[i] != '\'') ++i;
        if (i >= raw.size()) break;
        const char quote = raw[i];
        const std::size_t close = raw.find(quote, i + 1);
        if (close == std::string_view::npos) break;
        out += ' ';
        out.append(qname);
        out += "=\"";
        bool replaced = false;
        for (const auto& [name, value] : values)
            if (name == qname) {
                out += escapeXml(value);
                replaced = true;
            }
        if (!replaced) {
            const std::string_view rawValue = raw.substr(i + 1, close - i - 1);
            if (quote == '"') out.append(rawValue);
            else
                for (char c : rawValue) out += c == '"' ? std::string("&quot;") : std::string(1, c);
        }
        out += '"';
        i = close + 1;
    }
    out += raw.size() > 0 && raw.back() == '/' ? "/>" : ">";
    return out;
}

// The rows of a stored sheet of `src`, as they are to stand in another book:
// styles by `xf`, shared texts inline, formulas through `rename`; written to
// `out` as the whole sheetData element. Read and written as a stream.
void copyRows(Book::Impl& src, SheetPart& from, std::FILE* out, const std::function<int(int)>& xf,
              const std::function<std::string(const std::string&)>& rename) {
    std::string buf;
    auto flush = [&](bool force) {
        if (!force && buf.size() < (1 << 16)) return;
        if (!buf.empty() && std::fwrite(buf.data(), 1, buf.size(), out) != buf.size())
            throw XlsxError("一時ファイルに書けません（ディスクの空きを確認してください）");
        buf.clear();
    };
    PartReader in(src.zip.get(), from.part);
    XmlPull x(in);
    int depth = 0, dataDepth = 0, cellDepth = 0, formulaDepth = 0, valueDepth = 0;
    bool shared = false, swallow = false;
    std::string text, sharedIndex;
    for (XmlPull::Kind k; (k = x.next()) != XmlPull::Kind::End;) {
        if (k == XmlPull::Kind::StartTag) {
            ++depth;
            const std::string_view n = x.name();
            swallow = x.selfClosing();
            if (dataDepth == 0) {
                if (depth == 2 && n == "sheetData") {
                    dataDepth = depth;
                    buf += '<';
                    buf += x.rawTag();
                    buf += '>';
                    if (swallow) break;
                }
                continue;
            }
            if (shared) {
                if (n == "v") valueDepth = depth;
                continue; // the stored index gives way to the text itself
            }
            std::vector<std::pair<std::string_view, std::string>> values;
            if ((n == "row" || n == "c") && x.hasAttr("s")) values.emplace_back("s", std::to_string(xf(std::atoi(x.attr("s").c_str()))));
            if (n == "c") {
                cellDepth = depth;
                if (x.attr("t") == "s" && !swallow) {
                    shared = true;
                    sharedIndex.clear();
                    values.emplace_back("t", "inlineStr");
                }
            }
            if (n == "f" && !swallow) {
                formulaDepth = depth;
                text.clear();
            }
            buf += values.empty() ? "<" + std::string(x.rawTag()) + ">" : rewriteTag(x.rawTag(), values);
        } else if (k == XmlPull::Kind::EndTag) {
            const int closing = depth--;
            if (dataDepth == 0) continue;
            if (swallow) { // the end of a self-closing tag, already written
                swallow = false;
                if (closing == dataDepth) break;
                continue;
            }
            if (shared) {
                if (closing == valueDepth) valueDepth = 0;
                if (closing == cellDepth) {
                    shared = false;
                    buf += "<is>";
                    buf += src.sharedXml.at(std::strtoul(sharedIndex.c_str(), nullptr, 10));
                    buf += "</is><";
                    buf += x.rawTag();
                    buf += '>';
                }
                continue;
            }
            if (closing == formulaDepth) {
                buf += escapeXml(rename(text));
                formulaDepth = 0;
            }
            buf += '<';
            buf += x.rawTag();
            buf += '>';
            if (closing == dataDepth) break;
        } else if (dataDepth > 0) {
            if (shared) {
                if (valueDepth > 0) sharedIndex += x.text();
            } else if (formulaDepth > 0) {
                text += x.text();
            } else {
                buf += escapeXml(x.text());
            }
        }
        flush(false);
    }
    flush(true);
}

// What a copy of the sheet `from` of `src` unpacks to once its shared texts
// stand in its cells (as the copy writes them), and what the source packs the
// sheet and its shared texts into. Read as a stream; nothing is written.
struct CopiedSize {
    std::uint64_t unpacked = 0, packed = 0;
};
CopiedSize copiedSize(Book::Impl& src, SheetPart& from) {
    CopiedSize size;
    auto stat = [&](const std::string& part, bool countUnpacked) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (!src.zip || part.empty() || zip_stat(src.zip.get(), part.c_str(), 0, &st) != 0) return;
        if (st.valid & ZIP_STAT_COMP_SIZE) size.packed += st.comp_size;
        if (countUnpacked && (st.valid & ZIP_STAT_SIZE)) size.unpacked += st.size;
    };
    // "<is>" and "</is>" and the longer type in place of the index
    auto shared = [&](const std::string& index) {
        size.unpacked += src.sharedXml.sizeOf(std::strtoul(index.c_str(), nullptr, 10)) + 17;
    };
    const bool stored = src.zip && from.inlineXml.empty() && !src.texts.count(from.part) && !from.rowsFile;
    if (from.doc)
        for (auto x : from.doc->select_nodes("//*[local-name()='c'][@t='s']")) shared(x.node().child_value("v"));
    if (stored && (!from.doc || from.rowsKept)) {
        PartReader in(src.zip.get(), from.part);
        XmlPull x(in);
        bool sharedCell = false, inValue = false;
        std::string index;
        for (XmlPull::Kind k; (k = x.next()) != XmlPull::Kind::End;) {
            if (k == XmlPull::Kind::StartTag) {
                if (x.name() == "c") {
                    sharedCell = x.attr("t") == "s";
                } else if (x.name() == "v" && sharedCell) {
                    inValue = true;
                    index.clear();
                }
            } else if (k == XmlPull::Kind::EndTag) {
                if (x.name() == "v" && inValue) {
                    inValue = false;
                    shared(index);
                } else if (x.name() == "c") {
                    sharedCell = false;
                }
            } else if (inValue && index.size() < 16) {
                index += x.text();
            }
        }
    }
    if (stored) stat(from.part, true);
    stat(src.sharedStringsPart(), false);
    return size;
}

// What the book-level name `name` of `impl` stands for: its definition with
// every book-level name in it replaced by its own definition (in brackets),
// and every sheet reference as `sheets` writes it, in one quoting. nullopt
// when the definitions run in a circle, deeper than 32 levels or past 4,096
// replacements (names that use others many times over), and the caller then
// takes the two names for different ones.
std::optional<std::string> resolvedName(const Book::Impl& impl, const std::string& name,
                                        const std::function<std::string(const std::string&)>& sheets, int depth = 0,
                                        std::shared_ptr<int> budget = nullptr) {
    if (!budget) budget = std::make_shared<int>(4096);
    if (depth > 32 || --*budget < 0) return std::nullopt;
    const Book::Impl::Name* def = nullptr;
    for (auto& n : impl.names)
        if (!n.local && lower(n.name) == lower(name)) def = &n;
    if (!def) return std::nullopt;
    bool broken = false;
    std::string text = rewriteRefs(sheets(def->refersTo), [&](const FormulaRef& r) -> std::optional<std::string> {
        if (r.kind != RefKind::Name && r.kind != RefKind::Function) return std::nullopt;
        for (auto& n : impl.names)
            if (!n.local && lower(n.name) == lower(r.target)) {
                auto inner = broken ? std::nullopt : resolvedName(impl, n.name, sheets, depth + 1, budget);
                if (!inner) broken = true;
                return "(" + inner.value_or(std::string()) + ")";
            }
        return std::nullopt;
    });
    if (broken) return std::nullopt;
    // one spelling of every sheet and table reference
    return rewriteRefs(text, [](const FormulaRef& r) -> std::optional<std::string> {
        if (r.kind == RefKind::Sheet) return sheetsPrefix(lower(r.sheet)) + r.target;
        if (r.kind == RefKind::Sheets3D) return sheetsPrefix(lower(r.sheet), lower(r.lastSheet)) + r.target;
        if (r.kind == RefKind::Table) return lower(r.table) + r.specifier;
        if (r.kind == RefKind::Name) return lower(r.target); // names and tables alike, in any case
        return std::nullopt;
    });
}


// The shape numbers of a drawing's VML: the list of its o:idmap element
// (data="1,2"), and its shapes' ids (_x0000_s1025), found by a scan of one
// pass (a pattern matcher recurses once per character and a long number in
// a book would end the program), a piece at a time.
class VmlIdScan {
public:
    // Feeds the next bytes; answers true once the first list is complete.
    bool feed(std::string_view bytes) {
        static constexpr std::string_view kHead = "data=\"";
        for (char c : bytes) {
            if (done_) return true;
            if (matched_ < kHead.size()) {
                if (c == kHead[matched_]) ++matched_;
                else matched_ = c == kHead[0] ? 1 : 0;
            } else if ((c >= '0' && c <= '9') || c == ',') {
                if (list_.size() < kMaxList) list_ += c;
                ++length_;
            } else {
                if (c == '"' && length_ > 0) done_ = true;
                else restart(c);
            }
        }
        return done_;
    }
    // The numbers of the list (a number too long to be one is left out).
    std::set<int> ids() const {
        std::set<int> out;
        std::size_t at = 0;
        while (at <= list_.size() && done_) {
            const std::size_t comma = std::min(list_.find(',', at), list_.size());
            if (int n = 0; comma > at && comma - at <= 9) {
                std::from_chars(list_.data() + at, list_.data() + comma, n);
                out.insert(n);
            }
            at = comma + 1;
        }
        return out;
    }

private:
    static constexpr std::size_t kMaxList = 1 << 16;
    void restart(char c) {
        list_.clear();
        length_ = 0;
        matched_ = c == 'd' ? 1 : 0;
    }
    std::size_t matched_ = 0;
    std::uint64_t length_ = 0;
    std::string list_;
    bool done_ = false;
};

// A number of up to nine digits at the front of `text` (-1 when none).
int leadingNumber(std::string_view text, std::size_t& length) {
    length = 0;
    while (length < text.size() && text[length] >= '0' && text[length] <= '9') ++length;
    int n = -1;
    if (length > 0 && length <= 9) std::from_chars(text.data(), text.data() + length, n);
    return n;
}

// A drawing's VML given the block of shape numbers `fresh` instead of the
// block of its first o:idmap number: the list and the shapes of the old block.
std::string renumberVml(const std::string& data, std::set<int>& taken) {
    static constexpr std::string_view kHead = "data=\"", kShape = "_x0000_s";
    // the first data="<digits>" as the one of the drawing
    std::size_t at = 0, digits = 0;
    int old = -1;
    for (; (at = data.find(kHead, at)) != std::string::npos; ++at) {
        const std::string_view rest = std::string_view(data).substr(at + kHead.size());
        const int n = leadingNumber(rest, digits);
        if (digits > 0 && digits < rest.size() && rest[digits] == '"') {
            old = n;
            break;
        }
    }
    if (at == std::string::npos) return data;
    int fresh = 1;
    while (taken.count(fresh)) ++fresh;
    taken.insert(fresh);
    const std::string listed =
        data.substr(0, at + kHead.size()) + std::to_string(fresh) + data.substr(at + kHead.size() + digits);
    std::string out;
    std::size_t last = 0;
    const long long low = old < 0 ? -1 : static_cast<long long>(old) * 1024, high = low + 1024;
    for (std::size_t s = listed.find(kShape); s != std::string::npos; s = listed.find(kShape, s + 1)) {
        std::size_t length = 0;
        const int n = leadingNumber(std::string_view(listed).substr(s + kShape.size()), length);
        if (length == 0) continue;
        out.append(listed, last, s + kShape.size() - last);
        if (n >= 0 && n >= low && n < high) out += std::to_string(n - low + static_cast<long long>(fresh) * 1024);
        else out.append(listed, s + kShape.size(), length);
        last = s + kShape.size() + length;
        s = last - 1;
    }
    out.append(listed, last, std::string::npos);
    return out;
}

} // namespace

std::vector<std::string> Book::copySheetsFrom(Book& source, const std::vector<std::string>& names,
                                               std::string_view before) {
    if (&source == this) throw XlsxError("同じブックの中の複写には copySheet を使ってください");
    Impl& dst = *impl_;
    Impl& src = *source.impl_;
    std::map<std::string, std::set<std::string>> namesUsed;
    std::map<std::string, std::string> undefined;
    if (std::string why = copyCheck(src, names, &namesUsed, false, &undefined); !why.empty()) throw XlsxError(why);
    // a name the source lacks would here mean this book's name of that spelling
    for (auto& n : dst.names)
        if (auto it = undefined.find(lower(n.name)); !n.local && it != undefined.end())
            throw XlsxError(it->second + "の名前「" + n.name + "」は元のブックに無く、まとめ先のブックの同じ名前を指してしまうため、複写できません");
    for (auto& [table, sheet] : bookTables(dst)) {
        if (auto it = undefined.find(table); it != undefined.end())
            throw XlsxError(it->second + "の名前「" + table + "」は元のブックに無く、まとめ先のブックの同じ名前のテーブルを指してしまうため、複写できません");
        // names and tables share one set of names: a name the copies carry
        // may not take a table's
        for (auto& n : names) {
            SheetPart& from = src.get(n);
            for (auto& nm : src.names)
                if (lower(nm.name) == table && (nm.local == &from || (!nm.local && namesUsed[lower(from.name)].count(table))))
                    throw XlsxError("シート「" + from.name + "」の名前「" + nm.name +
                                    "」はまとめ先のブックのテーブルと同じ名前のため、複写できません");
        }
    }
    if (!before.empty()) dst.get(before);
    // A copy writes the shared texts into its cells: a sheet that would then
    // unpack past the bound its book is read with is refused before anything
    // is changed here, as no book of it could be read again.
    src.loadSharedXml();
    for (auto& n : names) {
        SheetPart& from = src.get(n);
        const CopiedSize size = copiedSize(src, from);
        if (!unpackAllowed(size.unpacked, size.packed))
            throw XlsxError("シート「" + from.name + "」は複写すると大きくなりすぎるため（展開後 " +
                            std::to_string(size.unpacked >> 20) + " MB）、複写できません");
    }
    auto dstSS = dst.styles().child("styleSheet");
    auto srcSS = src.styles().child("styleSheet");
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
    // the tables of the copied sheets get names free in this book (tables
    // and defined names share one set of names)
    std::map<std::string, std::vector<std::string>> srcTableParts;
    bookTables(src, &srcTableParts);
    std::set<std::string> tableNamesTaken;
    for (auto& [table, sheet] : bookTables(dst)) tableNamesTaken.insert(table);
    for (auto& n : dst.names) tableNamesTaken.insert(lower(n.name));
    int maxTableId = 0;
    for (auto o : dst.contentTypes.child("Types").children("Override")) {
        const std::string name = std::string(o.attribute("PartName").value()).substr(1);
        if (std::string(o.attribute("ContentType").value()).find("table+xml") == std::string::npos || !dst.hasPart(name))
            continue;
        pugi::xml_document t;
        const std::string text = dst.readPart(name);
        if (loadTreeIfSound(t, name, text)) {
            maxTableId = std::max(maxTableId, t.document_element().attribute("id").as_int());
            tableNamesTaken.insert(lower(t.document_element().attribute("name").value()));
        }
    }
    std::map<std::string, std::string> tableRenamed; // lower(source table) -> its name here
    for (auto& n : names)
        for (const std::string& part : srcTableParts[lower(src.get(n).name)]) {
            pugi::xml_document t;
            src.parseInto(t, part);
            const std::string name = t.document_element().attribute("name").value();
            std::string fresh = name;
            for (int i = 2; tableNamesTaken.count(lower(fresh)); ++i) fresh = name + "_" + std::to_string(i);
            tableNamesTaken.insert(lower(fresh));
            tableRenamed[lower(name)] = fresh;
        }
    // every reference to a copied sheet (at both ends of a 3-D range) or
    // table, as the copy names it
    auto rename = [&](const std::string& text) {
        return rewriteRefs(text, [&](const FormulaRef& r) -> std::optional<std::string> {
            if (r.kind == RefKind::Sheet) {
                auto it = renamed.find(lower(r.sheet));
                if (it != renamed.end()) return sheetsPrefix(it->second) + r.target;
            } else if (r.kind == RefKind::Sheets3D) {
                auto first = renamed.find(lower(r.sheet)), last = renamed.find(lower(r.lastSheet));
                if (first != renamed.end() && last != renamed.end())
                    return sheetsPrefix(first->second, last->second) + r.target;
            } else if (r.kind == RefKind::Table && !r.table.empty()) {
                auto it = tableRenamed.find(lower(r.table));
                if (it != tableRenamed.end()) return it->second + r.specifier;
            } else if (r.kind == RefKind::Name) {
                // a table's name alone
                auto it = tableRenamed.find(lower(r.target));
                if (it != tableRenamed.end()) return it->second;
            }
            return std::nullopt;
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

    src.loadSharedXml(); // the source's shared texts with their runs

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
            // read a piece at a time, as far as the list
            VmlIdScan scan;
            if (auto it = dst.texts.find(name); it != dst.texts.end()) {
                scan.feed(it->second);
            } else {
                PartReader in(dst.zip.get(), name);
                char buf[1 << 16];
                while (std::size_t got = in.read(buf, sizeof buf))
                    if (scan.feed(std::string_view(buf, got))) break;
            }
            ids.merge(scan.ids());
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
        if (xml && (ct.find("drawingml.chart+xml") != std::string::npos || ct.find("chartex+xml") != std::string::npos)) {
            pugi::xml_document c;
            if (loadTreeIfSound(c, part, data)) {
                for (auto x : c.select_nodes(kChartFormulas)) x.node().text().set(rename(x.node().text().get()).c_str());
                data = xmlToString(c);
            }
        } else if (xml && ct.find("table+xml") != std::string::npos) {
            // a table's id is unique within a book, its name was chosen above;
            // its column formulas follow the copies' names
            pugi::xml_document t;
            if (loadTreeIfSound(t, part, data)) {
                auto table = t.document_element();
                table.attribute("id") = ++maxTableId;
                auto fresh = tableRenamed.find(lower(table.attribute("name").value()));
                if (fresh != tableRenamed.end()) {
                    table.attribute("name") = fresh->second.c_str();
                    if (table.attribute("displayName")) table.attribute("displayName") = fresh->second.c_str();
                }
                for (auto col : table.child("tableColumns").children("tableColumn"))
                    for (const char* kind : {"calculatedColumnFormula", "totalsRowFormula"})
                        if (auto f = col.child(kind)) f.text().set(rename(f.text().get()).c_str());
                data = xmlToString(t);
            }
        } else if (xml && (ct.find("drawing+xml") != std::string::npos || ct.find("controlproperties+xml") != std::string::npos)) {
            data = linkedFormulas(part, data, false, rename);
        } else if (ext == ".vml") {
            data = linkedFormulas(part, data, true, rename);
            // shape numbers are counted in blocks of 1024 per drawing of the book
            data = renumberVml(data, vmlIds);
        }
        dst.texts[copy] = std::move(data); // a picture may be large: held once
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
        // a stored sheet: its rows are rewritten as a stream into a file of
        // their own, the rest of it is changed as a DOM below
        const bool stored = !from.doc && from.inlineXml.empty() && src.zip && !src.texts.count(from.part);
        if (stored || (from.rowsKept && !from.rowsFile)) {
            src.shellDoc(from);
            if (from.rowsKept) {
                part->rowsKept = true;
                part->rowsFile = std::tmpfile();
                if (!part->rowsFile) throw XlsxError("一時ファイルが作れません");
                copyRows(src, from, part->rowsFile, importXf, rename);
            }
        }
        if (from.rowsKept && !part->rowsKept) src.fetchRows(from);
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
                    const std::string_view runs = src.sharedXml.at(i);
                    if (!runs.empty() && !is.append_buffer(runs.data(), runs.size(), kParse))
                        throw XlsxError(damagedPart(src.sharedStringsPart()));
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
    // The names of the whole source book that a copied sheet uses (with the
    // names their definitions use) keep the meaning they had there: each
    // becomes a name of that sheet (before any name of this book of the same
    // spelling, and leaving this book's other sheets as they were), unless
    // this book's own name means the same cells: the same definition once
    // every name in it is replaced by its own, in each book, and the sheets
    // are named as they are in this book.
    for (std::size_t k = 0; k < names.size(); ++k) {
        const std::set<std::string>& uses = namesUsed[lower(src.get(names[k]).name)];
        for (auto& n : src.names) {
            if (n.local || !uses.count(lower(n.name))) continue;
            const std::string to = rename(n.refersTo);
            const std::optional<std::string> meaning = resolvedName(src, n.name, rename);
            bool same = false;
            for (auto& h : dst.names)
                if (!h.local && lower(h.name) == lower(n.name) && meaning &&
                    resolvedName(dst, h.name, [](const std::string& t) { return t; }) == meaning)
                    same = true;
            if (same) continue;
            Impl::Name copy = n;
            copy.local = made[k];
            copy.refersTo = to;
            dst.names.push_back(std::move(copy));
        }
    }
    return newNames;
}

} // namespace tmv::xlsx
