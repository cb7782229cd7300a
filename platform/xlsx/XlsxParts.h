// The inside of a book, shared by the files of this folder (not for callers:
// they use Xlsx.h). A part is read from the source package only when it is
// needed, and never beyond the unpack bound: a part that would unpack to
// more than kMaxPartBytes, or to more than kMaxUnpackRatio times the packed
// bytes actually taken from the file once past kRatioFreeBytes, is refused as
// a damaged book; so is a part whose directory entry claims more packed bytes
// than the file holds or that unpacks to more than its entry states, and a
// book whose parts together claim more than kPartsPerBook such parts. The
// sizes a book's directory claims are never trusted beyond that.
//
// A part read as a tree (a DOM costs several times its text) has a bound of
// its own, checked before it is parsed: kMaxTreeBytes unpacked and
// kMaxTreeNodes elements and attributes; all trees held at once have
// kMaxTreeMemory. A part beyond it, or one whose
// parsing runs out of memory, throws XlsxMemoryError. The large parts are
// read as streams instead (XmlPull.h): sheet rows, shared texts, and the
// number formats of the styles part when nothing changes it.
#pragma once

#include "platform/xlsx/PackedRows.h"
#include "platform/xlsx/Xlsx.h"

#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::xlsx {

namespace detail {

inline constexpr const char* kNsMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* kNsRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* kRelSheet = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
inline constexpr const char* kCtSheet = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
inline constexpr const char* kStreamMark = "TMV-STREAMED-ROWS";
inline constexpr const char* kRowsMark = "TMV-ROWS-AS-STORED";

inline constexpr unsigned kParse = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata;

// The unpack bound of one part.
inline constexpr std::uint64_t kMaxPartBytes = std::uint64_t{1} << 30; // 1 GiB
inline constexpr std::uint64_t kRatioFreeBytes = std::uint64_t{16} << 20;
inline constexpr std::uint64_t kMaxUnpackRatio = 200;
// A whole book may unpack to the bound of this many parts (by the sizes its
// headers claim), at the same ratio.
inline constexpr std::uint64_t kPartsPerBook = 4;
// Whether a part of `packed` bytes may unpack to `unpacked` bytes.
bool unpackAllowed(std::uint64_t unpacked, std::uint64_t packed);
// The message that refuses a damaged part.
std::string damagedPart(const std::string& part);

// The bound of a part read as a tree: its unpacked bytes, and its elements
// and attributes (counted as its "<" and "=" before it is parsed).
inline constexpr std::uint64_t kMaxTreeBytes = std::uint64_t{8} << 20;
inline constexpr std::uint64_t kMaxTreeNodes = 200'000;
// The memory all trees of the process may hold together when one more part
// is parsed (several parts, each within the bound, held at once: a tool
// that changes every sheet of a book, a combined book); a parse that would
// go beyond it runs out of memory (XlsxMemoryError).
inline constexpr std::uint64_t kMaxTreeMemory = std::uint64_t{64} << 20;
// Parses `text`, the content of `part`, into `doc` within the tree bound:
// XlsxMemoryError beyond it or when memory runs out, the damaged part's
// message when it is not well-formed.
void loadTree(pugi::xml_document& doc, const std::string& part, std::string_view text, unsigned options = kParse);
// The same, answering false for a part that is not well-formed (a part a
// copy carries over as it is when it cannot read it).
bool loadTreeIfSound(pugi::xml_document& doc, const std::string& part, std::string_view text);
// The same bound for a fragment appended below `parent`.
void appendTree(pugi::xml_node parent, const std::string& part, std::string_view text);

// A book's package opened read-only, counting the bytes read from the file
// (nullptr with libzip's error in `error` when it cannot be opened; with
// ZIP_ER_OPEN, errno says why the file was refused: it is opened walked by
// handle, a regular file only, never through a link).
zip_t* openPackage(const std::filesystem::path& file, int& error);
// The bytes read so far from the file of a package opened by openPackage,
// and the file's size (both 0 for another package).
std::uint64_t packageConsumed(zip_t* zip);
std::uint64_t packageFileSize(zip_t* zip);

// The order of a worksheet's children; a new child goes before the first
// existing one that must follow it.
extern const std::vector<std::string> kSheetOrder;

std::string lower(std::string_view s);
std::string xmlToString(const pugi::xml_document& doc);
std::string escapeXml(std::string_view s);
void appendEscaped(std::string& out, std::string_view s); // escapeXml's text appended
std::string formatNumber(double v);
void appendNumber(std::string& out, double v);             // formatNumber's text appended
// Row and column of an A1 reference; {0, 0} when it is not one.
std::pair<int, int> parseRef(std::string_view ref);
std::string dirOf(const std::string& part);
std::string fileOf(const std::string& part);
std::string relsOf(const std::string& part);
// A relationship target resolved against the folder of its source part.
std::string resolveTarget(const std::string& sourcePart, std::string target);
// Relative target of `part` seen from the folder of `sourcePart`.
std::string relativeTarget(const std::string& sourcePart, const std::string& part);
// Replaces references to a sheet in a formula-like text (quoted or bare).
std::string replaceSheetInRef(const std::string& text, std::string_view oldName, std::string_view newName);
pugi::xml_node ensureChild(pugi::xml_node parent, const char* name);
// Sets a list's "count" attribute to its number of children and answers it.
int countChildren(pugi::xml_node list);

struct ZipCloser {
    void operator()(zip_t* z) const {
        if (z) zip_discard(z);
    }
};

// The unpacked bytes of one part of the source package, read in pieces.
// Throws XlsxError when the part is missing or unreadable, and the damaged
// part's message as soon as it unpacks beyond the bound (whatever its header
// claims).
class PartReader {
public:
    PartReader(zip_t* zip, const std::string& part);
    ~PartReader();
    PartReader(const PartReader&) = delete;
    PartReader& operator=(const PartReader&) = delete;
    // Up to `size` bytes; 0 at the end of the part.
    std::size_t read(char* out, std::size_t size);
    std::uint64_t declaredSize() const { return declared_; }
    const std::string& part() const { return part_; }

private:
    zip_t* zip_ = nullptr;
    zip_file_t* file_ = nullptr;
    std::string part_;
    std::uint64_t declared_ = 0, packed_ = 0, done_ = 0;
    std::uint64_t consumedAtStart_ = 0;
    bool counted_ = false; // the package counts what it reads from its file
    bool sized_ = false;   // the directory entry states the unpacked size
};

// Calls `formula` with the text of every formula element (f, formula,
// formula1, formula2) of a stored part, with where it stands (the element
// "c", "conditionalFormatting" or "dataValidation" last opened, and its cell
// or range), and `link` with every hyperlink's location and cell, reading the
// part as a stream; `rowsOnly` keeps to sheetData.
void scanStoredFormulas(zip_t* zip, const std::string& part, bool rowsOnly,
                        const std::function<void(const std::string&, const std::string&, const std::string&)>& formula,
                        const std::function<void(const std::string&, const std::string&)>& link);

// Hands the whole content of a temporary file to `take` (the file stays open,
// positioned at its end).
void readTempFile(std::FILE* file, const std::function<void(std::string_view)>& take);

// Hands bytes [begin, end) of the unpacked part to `take`, piece by piece;
// `end` kToTheEnd reads to the part's end. A part shorter than `end` is damaged.
inline constexpr std::uint64_t kToTheEnd = ~std::uint64_t{0};
void readPartRange(zip_t* zip, const std::string& part, std::uint64_t begin, std::uint64_t end,
                   const std::function<void(std::string_view)>& take);

// The shared texts of a book, packed: one buffer and an offset per text
// (a million short texts cost their bytes and 4 bytes each).
class SharedStrings {
public:
    void add(std::string_view text) {
        ends_.push_back(static_cast<std::uint32_t>(blob_.size() + text.size()));
        blob_.append(text);
    }
    std::size_t size() const { return ends_.size(); }
    std::string_view at(std::size_t i) const {
        if (i >= ends_.size()) return {};
        const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(blob_).substr(begin, ends_[i] - begin);
    }

private:
    std::string blob_;
    std::vector<std::uint32_t> ends_;
};

// Texts kept in a private temporary file with only their offsets in memory,
// for tables that may be far larger than what a book may hold: `at` reads
// one text back into a buffer of its own (valid until the next call).
class SpilledTexts {
public:
    SpilledTexts() = default;
    SpilledTexts(SpilledTexts&& other) noexcept { *this = std::move(other); }
    SpilledTexts& operator=(SpilledTexts&& other) noexcept;
    SpilledTexts(const SpilledTexts&) = delete;
    SpilledTexts& operator=(const SpilledTexts&) = delete;
    ~SpilledTexts();
    void add(std::string_view text);
    std::size_t size() const { return ends_.size(); }
    std::size_t sizeOf(std::size_t i) const;
    std::string_view at(std::size_t i) const;

private:
    std::FILE* file_ = nullptr;
    std::vector<std::uint64_t> ends_;
    mutable std::string buf_;
};

} // namespace detail

using namespace detail;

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
    std::unique_ptr<PackedRows> spill; // the streamed rows, packed as they come
    int firstStreamRow = 0;       // 0 = nothing streamed
    int lastStreamRow = 0;
    int maxStreamCol = 0;
    std::vector<int> streamWidths; // per column (index 0 = A)
    Book::Impl* owner = nullptr;
    // A DOM without its rows: sheetData holds the comment kRowsMark, and the
    // element as stored is bytes [rowsBegin, rowsEnd) of the source part.
    bool rowsKept = false;
    std::uint64_t rowsBegin = 0, rowsEnd = 0;
    // ... or, for a sheet copied from another book, the whole element in
    // this private temporary file
    std::FILE* rowsFile = nullptr;

    ~SheetPart() {
        if (rowsFile) std::fclose(rowsFile);
    }
};

struct Book::Impl {
    std::filesystem::path source;                     // "" for a created book
    std::unique_ptr<zip_t, ZipCloser> zip; // the source, read only
    std::map<std::string, std::string> texts; // parts held as text (new or changed)
    std::set<std::string> dropped;         // parts not to write
    std::vector<std::string> sourceOrder;  // entry names of the source, in order

    pugi::xml_document workbook, workbookRels, contentTypes;
    std::string workbookPart = "xl/workbook.xml";
    std::string stylesPart;
    // The styles part as a tree, parsed at its first use; until then it is
    // written back as stored and its number formats are streamed
    // (XlsxRead.cpp).
    pugi::xml_document& styles();
    pugi::xml_document stylesDoc;
    bool stylesLoaded = false;
    std::vector<std::unique_ptr<SheetPart>> sheets;
    struct Name {
        std::string name;
        SheetPart* local = nullptr;
        std::string refersTo;
        std::vector<std::pair<std::string, std::string>> attrs; // others (hidden, comment ...)
    };
    std::vector<Name> names;
    std::map<std::string, int> styleCache;
    SharedStrings sharedStrings;
    bool sharedLoaded = false;
    std::size_t sharedCut = 0; // the table's texts are cut to this many bytes (0: whole)

    bool hasPart(const std::string& part) const {
        if (dropped.count(part)) return false;
        if (texts.count(part)) return true;
        return zip && zip_name_locate(zip.get(), part.c_str(), 0) >= 0;
    }

    // The whole part as text, within the unpack bound (PartReader).
    std::string readPart(const std::string& part) const {
        if (auto it = texts.find(part); it != texts.end()) return it->second;
        if (!zip) throw XlsxError("ブックの部品がありません: " + part);
        PartReader in(zip.get(), part);
        std::string data;
        data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(in.declaredSize(), kRatioFreeBytes)));
        char buf[1 << 16];
        while (std::size_t got = in.read(buf, sizeof buf)) data.append(buf, got);
        return data;
    }

    // The part read as a tree, within the tree bound (loadTree): a stored
    // part is read no further than the bound.
    void parseInto(pugi::xml_document& doc, const std::string& part) const;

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

    // The sheet's whole DOM, marked changed (a sheet held without its rows
    // gets them first: XlsxRead.cpp).
    pugi::xml_document& doc(SheetPart& s) {
        if (s.doc && s.rowsKept) fetchRows(s);
        if (!s.doc) {
            s.doc = std::make_unique<pugi::xml_document>();
            if (!s.inlineXml.empty()) {
                loadTree(*s.doc, s.part, s.inlineXml);
                s.inlineXml.clear();
            } else {
                parseInto(*s.doc, s.part);
            }
            if (!s.doc->child("worksheet")) throw XlsxError("シートの形式が扱えません: " + s.name);
        }
        s.changed = true;
        return *s.doc;
    }

    // The sheet's DOM for changes outside its rows (views, page setup,
    // headers, protection, hyperlinks, columns): a sheet not loaded yet is
    // parsed without its rows, which stay as stored and are written back
    // byte for byte (XlsxRead.cpp). Marked changed.
    pugi::xml_document& shellDoc(SheetPart& s);
    // Parses the rows kept as stored into the DOM.
    void fetchRows(SheetPart& s);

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

    // ---- shared strings (reading only; XlsxRead.cpp) ----
    // Loads the shared-string table once; with `cut`, each text is kept to
    // at most that many bytes (whole UTF-8 characters) as it is read, so the
    // table costs its number of texts times the cut, not what the part
    // unpacks to. A table loaded with a cut is loaded again, whole, for a
    // caller that asks for whole texts.
    void loadSharedStrings(std::size_t cut = 0);
    // Each shared text as the XML of its runs, for copies into another book.
    void loadSharedXml();
    SpilledTexts sharedXml;
    bool sharedXmlLoaded = false;
    // The part of the shared strings ("" when the book has none).
    std::string sharedStringsPart() const;
};


namespace detail {
// Adds a new sheet's part to the book before `before` ("" = at the end).
void insertSheetPart(Book::Impl& impl, std::unique_ptr<SheetPart> part, std::string_view before);
} // namespace detail

} // namespace tmv::xlsx
