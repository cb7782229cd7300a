// Reading books without holding them: parts within the unpack bound, the
// shared texts packed, sheet rows as a stream of displayed texts, and sheets
// changed outside their rows held without them (see XlsxParts.h).
#include "platform/xlsx/NumberFormat.h"
#include "platform/xlsx/XlsxParts.h"
#include "platform/xlsx/XmlPull.h"
#include "platform/records/Permissions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <sstream>
#include <utility>

namespace tmv::xlsx {

namespace detail {

// Reads a workbook package through libzip while bounding how far parts unpack, how much memory
// parsed trees take and how much of a long text is kept. openPackage wraps the file in a source
// that counts bytes read, and PartReader weighs that count against what it hands out. On top of
// it, XmlPull walks a part as tokens, while loadTree and appendTree build pugixml trees under a
// process-wide memory count. Row reading loads shared texts and cell formats first, then takes the
// rows from a stream or a tree. shellDoc holds a sheet without its rows and fetchRows puts them
// back.
bool unpackAllowed(std::uint64_t unpacked, std::uint64_t packed) {
    if (unpacked > kMaxPartBytes) return false;
    // Dividing the unpacked size, rather than multiplying the packed one, cannot overflow. The
    // division rounds down, so a part less than one ratio step over the limit still passes.
    return unpacked <= kRatioFreeBytes || unpacked / kMaxUnpackRatio <= packed;
}

std::string damagedPart(const std::string& part) {
    return "ブックの部品が壊れています: " + part;
}

// ---- the package, counting what is read from its file ----------------------------------

namespace {

// A read-only file as libzip's source, counting the bytes read from it.
struct CountedFile {
    int fd = -1;
    // `at` is the read position and moves with opens and seeks. `consumed` just grows, so bytes
    // read twice count twice.
    std::uint64_t size = 0, at = 0, consumed = 0;
    zip_error_t error;
    // Null until the archive has been opened; before that, countedOf cannot find this file by its
    // handle.
    zip_t* zip = nullptr;
};

// Guards the list of packages and the `zip` field that lookups compare. The static sits inside the
// function so that it is built at first use, whatever order other statics start in.
std::mutex& packagesLock() {
    static std::mutex m;
    return m;
}
// The pointers are not owned by the list. The source's FREE command takes an entry out before
// deleting the file it points to.
std::vector<CountedFile*>& packages() {
    static std::vector<CountedFile*> list;
    return list;
}

// The caller must hold packagesLock, and must go on holding it while it uses the result: a close
// on another thread deletes the file.
CountedFile* countedOf(zip_t* zip) {
    for (CountedFile* f : packages())
        if (f->zip == zip) return f;
    return nullptr;
}

// The callback libzip drives. A failing command stores its reason in f->error and returns -1;
// libzip then fetches that reason with ZIP_SOURCE_ERROR.
zip_int64_t countedSource(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* f = static_cast<CountedFile*>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        f->at = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const std::uint64_t left = f->at < f->size ? f->size - f->at : 0;
        // Clamped to the size taken when the file was opened, so a file that grows meanwhile is
        // not read past it. At the end this is 0 and the read returns 0, which libzip takes as the
        // end of the source.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(len, left));
        ssize_t got;
        // pread takes the position from `at` and leaves the descriptor's own offset alone. A read
        // interrupted by a signal is simply repeated.
        do got = ::pread(f->fd, data, want, static_cast<off_t>(f->at));
        while (got < 0 && errno == EINTR);
        if (got < 0) {
            zip_error_set(&f->error, ZIP_ER_READ, errno);
            return -1;
        }
        f->at += static_cast<std::uint64_t>(got);
        f->consumed += static_cast<std::uint64_t>(got);
        return got;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = f->size;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&f->error, data, len);
    case ZIP_SOURCE_SEEK: {
        // The helper works out the target from the offset and origin in `data`, and refuses one
        // outside 0 to size by filling in f->error. `at` moves just when that succeeded.
        const zip_int64_t to = zip_source_seek_compute_offset(f->at, f->size, data, len, &f->error);
        if (to < 0) return -1;
        f->at = static_cast<std::uint64_t>(to);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(f->at);
    case ZIP_SOURCE_FREE: {
        // This takes packagesLock, which is not recursive: closing a package or freeing its source
        // while holding the lock would deadlock.
        std::lock_guard<std::mutex> lock(packagesLock());
        auto& list = packages();
        list.erase(std::remove(list.begin(), list.end(), f), list.end());
        ::close(f->fd);
        zip_error_fini(&f->error);
        delete f;
        return 0;
    }
    case ZIP_SOURCE_SUPPORTS:
        // The list of commands ends with -1. SEEK and TELL must be among them, since libzip finds
        // the directory at the end of an archive and needs a seekable source to open one.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, -1);
    default:
        zip_error_set(&f->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

zip_t* openPackage(const std::filesystem::path& file, int& error) {
    // The code reported when the failure comes before libzip is involved; errno then holds the
    // cause. Later failures replace it with libzip's own code.
    error = ZIP_ER_OPEN;
    // Walked by handle: never through a link (a book named in a shared
    // folder could lead to someone's private file), never waiting on a FIFO.
    errno = 0;
    const int fd = records::openRegular(file, O_RDONLY);
    if (fd < 0) return nullptr; // errno says why
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return nullptr;
    }
    auto* f = new CountedFile;
    f->fd = fd;
    f->size = static_cast<std::uint64_t>(st.st_size);
    zip_error_init(&f->error);
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_function_create(countedSource, f, &err);
    // No source exists here, so FREE will not be called and the descriptor and the struct have to
    // be released by hand. Once the source exists, it owns both.
    if (!src) {
        error = zip_error_code_zip(&err);
        zip_error_fini(&err);
        zip_error_fini(&f->error);
        ::close(fd);
        delete f;
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(packagesLock());
        // Listed with a null `zip` for now. If the open below fails, freeing the source takes the
        // entry out again.
        packages().push_back(f);
    }
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!z) {
        error = zip_error_code_zip(&err);
        zip_error_fini(&err);
        zip_source_free(src); // frees f as well
        return nullptr;
    }
    // The source now belongs to the archive, so closing the returned handle is what frees f and
    // closes the descriptor.
    zip_error_fini(&err);
    std::lock_guard<std::mutex> lock(packagesLock());
    // From here on packageConsumed and packageFileSize find the file by its handle.
    f->zip = z;
    return z;
}

std::uint64_t packageConsumed(zip_t* zip) {
    std::lock_guard<std::mutex> lock(packagesLock());
    const CountedFile* f = countedOf(zip);
    return f ? f->consumed : 0;
}

// Gives 0 for a handle that openPackage did not register. PartReader reads 0 as "not counted" and
// then relies on the packed size the directory entry states.
std::uint64_t packageFileSize(zip_t* zip) {
    std::lock_guard<std::mutex> lock(packagesLock());
    const CountedFile* f = countedOf(zip);
    return f ? f->size : 0;
}

// Tests what the directory entry claims before opening the stream, so an entry with impossible
// sizes is refused without unpacking a byte. zip_fopen comes last: the destructor does not run
// when a constructor throws, and at the earlier throws there is no stream to close.
PartReader::PartReader(zip_t* zip, const std::string& part) : zip_(zip), part_(part) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(zip, part.c_str(), 0, &st) != 0) throw XlsxError("ブックの部品がありません: " + part);
    sized_ = (st.valid & ZIP_STAT_SIZE) != 0;
    // A missing size becomes 0 and so passes the test below; read() still applies the bounds to
    // the bytes that really come out.
    declared_ = sized_ ? st.size : 0;
    packed_ = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    if (!unpackAllowed(declared_, packed_)) throw XlsxError(damagedPart(part));
    // a directory entry that claims more packed bytes than the file holds lies
    const std::uint64_t fileSize = packageFileSize(zip);
    counted_ = fileSize > 0;
    if (counted_ && packed_ > fileSize) throw XlsxError(damagedPart(part));
    // Taken before zip_fopen, so that bytes read while opening the part count towards it.
    consumedAtStart_ = packageConsumed(zip);
    file_ = zip_fopen(zip, part.c_str(), 0);
    if (!file_) throw XlsxError("ブックの部品が読めません: " + part);
}

PartReader::~PartReader() {
    if (file_) zip_fclose(file_);
}

// Returns 0 at the end of the part and throws on a broken stream or a broken bound. With 1000
// bytes declared and 900 handed out, a read that yields 200 more makes 1100 and throws, so the
// caller does not get to use that last piece.
std::size_t PartReader::read(char* out, std::size_t size) {
    const zip_int64_t got = zip_fread(file_, out, size);
    if (got < 0) throw XlsxError(damagedPart(part_));
    done_ += static_cast<std::uint64_t>(got);
    // a part that unpacks to more than its directory entry says lies (the
    // library hands out what the stream holds, and the book's bound adds up
    // the sizes entries claim)
    if (sized_ && done_ > declared_) throw XlsxError(damagedPart(part_));
    // the ratio against the bytes taken from the file for this part, not
    // against the size its directory entry claims
    const std::uint64_t packed = counted_ ? packageConsumed(zip_) - consumedAtStart_ : packed_;
    // Tested on the running total after each piece, so a part that swells is stopped at the piece
    // that crosses the bound and not after it has been unpacked whole.
    if (!unpackAllowed(done_, packed)) throw XlsxError(damagedPart(part_));
    return static_cast<std::size_t>(got);
}

// ---- parts read as trees ----------------------------------------------------------------

namespace {

// The memory of every tree of the process, and the bound a parse may not
// take it past: parts each within the tree bound still add up (a tool
// holds every sheet it changes until the book is saved). Only a parse is
// refused; a change to a tree already held always gets its memory.
std::atomic<std::uint64_t> treeMemory{0};
// Kept per thread, so a parse on one thread does not cause refusals for tree changes made on
// another.
thread_local bool parsingTree = false;
// Room for the block's size in front of it. A full alignment unit keeps the pointer handed out as
// well aligned as malloc's own; where the unit is 16, a block at 0x1000 is handed out as 0x1010.
constexpr std::size_t kTreeHeader = alignof(std::max_align_t);

void* allocateTree(std::size_t size) {
    // pugixml turns a null from here into status_out_of_memory, which loadTree and appendTree
    // report as XlsxMemoryError.
    if (parsingTree && treeMemory.load(std::memory_order_relaxed) + size > kMaxTreeMemory) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kTreeHeader));
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    treeMemory.fetch_add(size, std::memory_order_relaxed);
    return block + kTreeHeader;
}

void freeTree(void* p) {
    if (!p) return;
    // pugixml passes nothing but the pointer, so the size to subtract is read back from the header
    // that allocateTree wrote.
    auto* block = static_cast<unsigned char*>(p) - kTreeHeader;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    treeMemory.fetch_sub(size, std::memory_order_relaxed);
    std::free(block);
}

// Installed before any tree exists (a tree must be freed by the functions
// that allocated it).
const bool treeMemoryCounted = [] {
    pugi::set_memory_management_functions(allocateTree, freeTree);
    return true;
}();

// Marks the parse on this thread while it lives.
struct ParsingTree {
    ParsingTree() { parsingTree = true; }
    // Runs on an exception as well, so a failed parse does not leave the thread marked. It sets
    // false rather than the former value, so two of these must not be nested.
    ~ParsingTree() { parsingTree = false; }
    ParsingTree(const ParsingTree&) = delete;
    ParsingTree& operator=(const ParsingTree&) = delete;
};

// Refuses a text beyond the tree bound before it is parsed.
void checkTreeBound(const std::string& part, std::string_view text) {
    if (text.size() > kMaxTreeBytes) throw XlsxMemoryError(part);
    // Estimates nodes and attributes without parsing. A cell element with one attribute and one
    // child element holds four '<' (end tags count too) and one '=', which makes 5.
    const auto nodes = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '<')) +
                       static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '='));
    if (nodes > kMaxTreeNodes) throw XlsxMemoryError(part);
}

} // namespace

// Two kinds of failure leave here: XlsxMemoryError for a text or tree beyond the bounds, XlsxError
// for XML that does not parse. load_buffer copies the text, so the caller may drop it afterwards.
void loadTree(pugi::xml_document& doc, const std::string& part, std::string_view text, unsigned options) {
    checkTreeBound(part, text);
    pugi::xml_parse_result r;
    try {
        const ParsingTree parsing;
        r = doc.load_buffer(text.data(), text.size(), options);
    } catch (const std::bad_alloc&) {
        // Drops the half-built tree, which also gives its bytes back to treeMemory.
        doc.reset();
        throw XlsxMemoryError(part);
    }
    if (r.status == pugi::status_out_of_memory) {
        doc.reset();
        throw XlsxMemoryError(part);
    }
    if (!r) throw XlsxError(damagedPart(part));
}

// False means the XML does not parse. Running out of memory says nothing about the XML, so that
// error is passed on instead of being turned into false.
bool loadTreeIfSound(pugi::xml_document& doc, const std::string& part, std::string_view text) {
    try {
        loadTree(doc, part, text);
    } catch (const XlsxMemoryError&) {
        throw;
    } catch (const XlsxError&) {
        return false;
    }
    return true;
}

// Parses `text` as a fragment and adds its nodes after the parent's present children; fetchRows
// relies on that position. Unlike loadTree it resets nothing on failure, because the parent
// belongs to a tree the caller still holds.
void appendTree(pugi::xml_node parent, const std::string& part, std::string_view text) {
    checkTreeBound(part, text);
    pugi::xml_parse_result r;
    try {
        const ParsingTree parsing;
        r = parent.append_buffer(text.data(), text.size(), kParse);
    } catch (const std::bad_alloc&) {
        throw XlsxMemoryError(part);
    }
    if (r.status == pugi::status_out_of_memory) throw XlsxMemoryError(part);
    if (!r) throw XlsxError(damagedPart(part));
}

// ---- texts kept in a temporary file ----------------------------------------------------------

SpilledTexts& SpilledTexts::operator=(SpilledTexts&& other) noexcept {
    // Without this test, a move onto itself would close the file and then keep the closed pointer.
    if (this != &other) {
        if (file_) std::fclose(file_);
        file_ = std::exchange(other.file_, nullptr);
        ends_ = std::move(other.ends_);
        // A moved-from vector need not be empty by the standard's general rule. Clearing it keeps
        // the source consistent with its null file: no texts.
        other.ends_.clear();
        buf_.clear();
    }
    return *this;
}

SpilledTexts::~SpilledTexts() {
    if (file_) std::fclose(file_);
}

// Texts lie end to end in the file and just their end offsets stay in memory. Adding "ab", "" and
// "cde" gives the ends 2, 2 and 5, so the third text is bytes 2 to 5 and the second is empty.
void SpilledTexts::add(std::string_view text) {
    if (!file_) {
        file_ = std::tmpfile();
        if (!file_) throw XlsxError("一時ファイルが作れません");
    }
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file_) != text.size())
        throw XlsxError("一時ファイルに書けません（ディスクの空きを確認してください）");
    ends_.push_back((ends_.empty() ? 0 : ends_.back()) + text.size());
}

std::size_t SpilledTexts::sizeOf(std::size_t i) const {
    if (i >= ends_.size()) return 0;
    return static_cast<std::size_t>(ends_[i] - (i == 0 ? 0 : ends_[i - 1]));
}

// The view points into buf_, which the next call overwrites: copy the text before asking for
// another. An index past the end gives an empty text, as sizeOf gives 0.
std::string_view SpilledTexts::at(std::size_t i) const {
    if (i >= ends_.size() || !file_) return {};
    const std::uint64_t begin = i == 0 ? 0 : ends_[i - 1];
    buf_.resize(static_cast<std::size_t>(ends_[i] - begin));
    if (buf_.empty()) return {};
    // pread goes past the stdio buffer, so texts still waiting there must reach the file first. It
    // also leaves the stream's position at the end, where add() goes on writing.
    std::fflush(file_);
    ssize_t got;
    do got = ::pread(::fileno(file_), buf_.data(), buf_.size(), static_cast<off_t>(begin));
    while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(buf_.size())) throw XlsxError("一時ファイルが読めません");
    return buf_;
}

void readTempFile(std::FILE* file, const std::function<void(std::string_view)>& take) {
    std::fflush(file);
    std::rewind(file);
    char buf[1 << 16];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, file)) > 0) take(std::string_view(buf, got));
    // Back to the end so that a later write appends. stdio also requires a repositioning between
    // reading a stream and writing to it.
    std::fseek(file, 0, SEEK_END);
}

// Offsets count unpacked bytes. A packed stream cannot be entered in the middle, so the bytes
// before `begin` are unpacked too and dropped.
void readPartRange(zip_t* zip, const std::string& part, std::uint64_t begin, std::uint64_t end,
                   const std::function<void(std::string_view)>& take) {
    PartReader in(zip, part);
    std::uint64_t at = 0;
    char buf[1 << 16];
    while (at < end) {
        const std::size_t got = in.read(buf, sizeof buf);
        if (got == 0) {
            // Running out is the normal end when the range is open. With a fixed end, it means the
            // part is shorter than the offsets say.
            if (end == kToTheEnd) return;
            throw XlsxError(damagedPart(part));
        }
        // The overlap of this piece with the range. For 70000 to 100000 and full 65536-byte
        // pieces, the first gives nothing and the second gives 30000 bytes starting at its byte
        // 4464.
        const std::uint64_t from = std::max(at, begin), to = std::min<std::uint64_t>(at + got, end);
        if (from < to) take(std::string_view(buf + (from - at), static_cast<std::size_t>(to - from)));
        at += got;
    }
}

void scanStoredFormulas(zip_t* zip, const std::string& part, bool rowsOnly,
                        const std::function<void(const std::string&, const std::string&, const std::string&)>& formula,
                        const std::function<void(const std::string&, const std::string&)>& link) {
    // One pass over the part. `where` and `place` remember the latest cell, conditional format or
    // validation, so a formula is reported with the element it stands in and that element's
    // reference.
    PartReader in(zip, part);
    XmlPull x(in);
    int depth = 0, dataDepth = 0, formulaDepth = 0;
    std::string text, where, place;
    for (XmlPull::Kind k; (k = x.next()) != XmlPull::Kind::End;) {
        if (k == XmlPull::Kind::StartTag) {
            ++depth;
            const std::string_view n = x.name();
            // Depth 2 is a direct child of the root; an element of the same name deeper down does
            // not count as the rows.
            if (n == "sheetData" && depth == 2) dataDepth = depth;
            const bool counted = !rowsOnly || dataDepth > 0;
            if (n == "c" || n == "conditionalFormatting" || n == "dataValidation") {
                where = std::string(n);
                place = x.attr(n == "c" ? "r" : "sqref");
            }
            if (counted && formulaDepth == 0 && (n == "f" || n == "formula" || n == "formula1" || n == "formula2")) {
                // The depth marks which end tag closes the formula. In a sheet's rows the root is
                // 1, sheetData 2, row 3, c 4 and f 5, so the end tag met at depth 5 reports it. 0
                // means no formula is open.
                formulaDepth = depth;
                text.clear();
            } else if (counted && n == "hyperlink" && x.hasAttr("location")) {
                link(x.attr("location"), x.attr("ref"));
            }
        } else if (k == XmlPull::Kind::EndTag) {
            if (depth == formulaDepth) {
                // Reported at the end tag because the text may arrive in several pieces. A formula
                // element without text is reported with an empty one.
                formula(text, where, place);
                formulaDepth = 0;
            }
            if (depth == dataDepth) dataDepth = 0;
            --depth;
        } else if (formulaDepth > 0) {
            text += x.text();
        }
    }
}

} // namespace detail

namespace {

// The texts of an inline string or a shared text: the runs' texts, without
// the phonetic readings.
class RunText {
public:
    // Start and end tags inside the item, and its texts (kept from "t"
    // elements outside "rPh").
    void start(std::string_view name) {
        if (name == "rPh") ++phonetic_;
        else if (name == "t" && phonetic_ == 0) inText_ = true;
    }
    void end(std::string_view name) {
        if (name == "rPh" && phonetic_ > 0) --phonetic_;
        else if (name == "t") inText_ = false;
    }
    // Adds a piece of the item's text to `out`, kept to `keep` bytes (0: all).
    void text(const std::string& t, std::string& out, std::size_t keep = 0) const;
    void reset() {
        phonetic_ = 0;
        inText_ = false;
    }

private:
    // The number of "rPh" elements now open; a "t" inside one of them is not taken.
    int phonetic_ = 0;
    bool inText_ = false;
};

// The number format of each cell format of the book.
std::vector<std::string> cellFormats(const pugi::xml_document& styles) {
    std::map<int, std::string> custom;
    auto ss = styles.child("styleSheet");
    for (auto f : ss.child("numFmts").children("numFmt"))
        custom[f.attribute("numFmtId").as_int()] = f.attribute("formatCode").value();
    std::vector<std::string> out;
    // One entry for each xf, in stored order: a cell's "s" attribute is an index into this list,
    // so leaving one out would shift the formats after it.
    for (auto xf : ss.child("cellXfs").children("xf")) {
        const int id = xf.attribute("numFmtId").as_int();
        // A format the book defines itself wins over the built-in one with the same number.
        if (auto it = custom.find(id); it != custom.end()) out.push_back(it->second);
        else out.emplace_back(builtinNumberFormat(id));
    }
    return out;
}

// The same read from the stored styles part as a stream: only numFmts and
// cellXfs are kept, however many other styles the part holds. A cell format
// shares its format text with the others of the same number format.
std::vector<std::string> cellFormats(PartReader& in) {
    XmlPull x(in);
    std::map<int, std::string> custom;
    // Resolved to format texts after the walk, so numFmts may stand before or after cellXfs.
    std::vector<int> ids;
    int depth = 0;
    // A view into listName, which owns the characters: the name is still compared after further
    // tokens have been read.
    std::string_view list; // the level-2 list we are in
    std::string listName;
    for (XmlPull::Kind k; (k = x.next()) != XmlPull::Kind::End;) {
        if (k == XmlPull::Kind::StartTag) {
            ++depth;
            if (depth == 2) {
                listName.assign(x.name());
                list = listName;
            } else if (depth == 3 && list == "numFmts" && x.name() == "numFmt") {
                custom[std::atoi(x.attr("numFmtId").c_str())] = x.attr("formatCode");
            } else if (depth == 3 && list == "cellXfs" && x.name() == "xf") {
                // The list name matters here: cellStyleXfs holds xf elements too, but cells do not
                // index into those.
                ids.push_back(std::atoi(x.attr("numFmtId").c_str()));
            }
        } else if (k == XmlPull::Kind::EndTag) {
            if (depth == 2) list = {};
            --depth;
        }
    }
    std::vector<std::string> out;
    out.reserve(ids.size());
    for (int id : ids) {
        if (auto it = custom.find(id); it != custom.end()) out.push_back(it->second);
        else out.emplace_back(builtinNumberFormat(id));
    }
    return out;
}

// One cell as the user sees it.
struct CellText {
    // Both members are references, so the shared table and the formats must outlive this object.
    const SharedStrings& shared;
    const std::vector<std::string>& formats;

    // Turns a cell's type and stored value into displayed text. An "s" cell with value "3" shows
    // shared text 3, a "b" cell with "1" shows TRUE, and a cell of no listed type is a number to
    // format. `inlineText` is moved out for inline strings, so the caller must refill it for the
    // next cell.
    std::string operator()(std::string_view type, const std::string& value, std::string& inlineText,
                           std::size_t style) const {
        if (type == "s") {
            return value.empty() ? std::string() : std::string(shared.at(std::strtoul(value.c_str(), nullptr, 10)));
        }
        if (type == "inlineStr") return std::move(inlineText);
        if (type == "b") return value.empty() ? std::string() : value == "1" ? "TRUE" : "FALSE";
        if (type == "str" || type == "e" || type == "d") return value;
        if (value.empty()) return {};
        char* end = nullptr;
        const double num = std::strtod(value.c_str(), &end);
        // No number could be read from the value, so it is shown as stored.
        if (end == value.c_str()) return value;
        // A style index beyond the table gives an empty format instead of reading past its end.
        return displayNumber(num, style < formats.size() ? std::string_view(formats[style]) : std::string_view());
    }
};

// Column letters are digits from 1 to 26: for "AB12", A gives 1, B gives 1 * 26 + 2 = 28, and the
// digit ends the loop. A cell without a reference stands right after the previous one. 0 means no
// usable column, and putCell drops such a cell.
int columnOf(std::string_view ref, int previous) {
    if (ref.empty()) return previous + 1;
    int col = 0;
    for (char c : ref) {
        if (c >= 'A' && c <= 'Z') col = col * 26 + (c - 'A' + 1);
        else if (c >= 'a' && c <= 'z') col = col * 26 + (c - 'a' + 1);
        else break;
        // 16384 is XFD, the last column of a sheet. Stopping here also keeps a long run of letters
        // from overflowing `col`.
        if (col > 16384) return 0;
    }
    return col;
}

// Cuts the text to at most `bytes` bytes (0: whole) at a character's start.
void cutText(std::string& text, std::size_t bytes) {
    if (bytes == 0 || text.size() <= bytes) return;
    // text[end] is the first byte to go. If it continues a UTF-8 character, the cut moves back to
    // where that character starts: two 3-byte characters cut at 4 leave 3 bytes.
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
}

// Appends a piece of a text that comes in pieces, keeping its first
// `bytes` + 1 bytes at most (0: all), so that cutText on the kept bytes
// gives what it gives on the whole text. A piece may end inside a character:
// the cut is made once the text is whole.
void appendKept(std::string& text, std::string_view piece, std::size_t bytes) {
    if (bytes == 0) {
        text.append(piece);
        return;
    }
    if (text.size() > bytes) return;
    // The byte beyond the limit is the one cutText looks at. With a limit of 4 and 3 bytes held, 2
    // more are taken: a size of 5 says a cut is due, and text[4] says whether it falls inside a
    // character.
    text.append(piece.substr(0, bytes + 1 - text.size()));
}

void RunText::text(const std::string& t, std::string& out, std::size_t keep) const {
    if (inText_) appendKept(out, t, keep);
}

void putCell(std::vector<std::string>& cells, int col, std::string text, std::size_t cellBytes) {
    // Empty texts do not widen the row, so a row with nothing to show stays empty and is not
    // reported.
    if (col < 1 || text.empty()) return;
    if (cellBytes > 0 && text.size() > cellBytes) {
        cutText(text, cellBytes);
        text.shrink_to_fit(); // the cut, not the long text, stays in the row
    }
    // Grows just as far as this column, leaving skipped cells empty: a lone text in column C makes
    // a row of 3. A second cell for the same column replaces the first.
    if (static_cast<int>(cells.size()) < col) cells.resize(static_cast<std::size_t>(col));
    cells[static_cast<std::size_t>(col - 1)] = std::move(text);
}

// The rows of a sheet part, streamed.
void streamRows(PartReader& in, const CellText& cellText, const Book::RowReader& onRow, std::size_t cellBytes) {
    XmlPull x(in);
    std::vector<std::string> cells;
    std::size_t rowNo = 0;
    int col = 0;
    // The flags nest: a cell is looked for just inside a row, and a row just inside sheetData, so
    // elements of the same names elsewhere in the part are passed over.
    bool inData = false, inRow = false, inCell = false, inValue = false, inInline = false;
    std::string type, value, inlineText;
    std::size_t style = 0;
    RunText run;
    for (;;) {
        const XmlPull::Kind k = x.next();
        if (k == XmlPull::Kind::End) break;
        if (k == XmlPull::Kind::StartTag) {
            const std::string_view n = x.name();
            if (!inData) {
                if (n == "sheetData") inData = true;
            } else if (!inRow) {
                if (n == "row") {
                    inRow = true;
                    const std::string r = x.attr("r");
                    // A row without a number follows the one before it. A number that does not
                    // parse gives 0, and such a row is not reported.
                    rowNo = r.empty() ? rowNo + 1 : std::strtoul(r.c_str(), nullptr, 10);
                    cells.clear();
                    col = 0;
                }
            } else if (!inCell) {
                if (n == "c") {
                    inCell = true;
                    // The previous column is handed in because a cell may leave out its reference.
                    col = columnOf(x.attr("r"), col);
                    type = x.attr("t");
                    style = std::strtoul(x.attr("s").c_str(), nullptr, 10);
                    value.clear();
                    inlineText.clear();
                    run.reset();
                }
            } else if (n == "v") {
                inValue = true;
            } else if (n == "is") {
                inInline = true;
            } else if (inInline) {
                run.start(n);
            }
        } else if (k == XmlPull::Kind::EndTag) {
            const std::string_view n = x.name();
            if (inCell) {
                if (n == "c") {
                    // The cell's text is built at its end tag, when the type, value and inline
                    // runs are complete.
                    inCell = inValue = inInline = false;
                    putCell(cells, col, cellText(type, value, inlineText, style), cellBytes);
                } else if (n == "v") {
                    inValue = false;
                } else if (n == "is") {
                    inInline = false;
                } else if (inInline) {
                    run.end(n);
                }
            } else if (inRow && n == "row") {
                inRow = false;
                // Rows without text are skipped, so the numbers the callback sees may have gaps. A
                // false from the callback ends the reading.
                if (rowNo > 0 && !cells.empty() && !onRow(rowNo, cells)) return;
            } else if (inData && n == "sheetData") {
                // The rows are done, so the rest of the part is not unpacked.
                return;
            }
        } else if (k == XmlPull::Kind::Text && inCell) {
            // a long text comes in pieces: with a cut, only the cut is kept
            if (inValue) appendKept(value, x.text(), cellBytes);
            else if (inInline) run.text(x.text(), inlineText, cellBytes);
        }
    }
}

// The rows of a sheet held as a DOM.
void domRows(const pugi::xml_document& d, const CellText& cellText, const Book::RowReader& onRow,
             std::size_t cellBytes) {
    // Must give the same rows as streamRows for the same sheet: the same numbering, the same
    // skipping of empty rows and the same cut.
    std::vector<std::string> cells;
    std::size_t rowNo = 0;
    for (auto r : d.document_element().child("sheetData").children("row")) {
        rowNo = r.attribute("r") ? r.attribute("r").as_uint() : rowNo + 1;
        cells.clear();
        int col = 0;
        for (auto c : r.children("c")) {
            // pugixml gives an empty string for a missing attribute, which columnOf takes as "the
            // next column".
            col = columnOf(c.attribute("r").value(), col);
            std::string inlineText;
            // The tree's counterpart of RunText: "t" elements with or without a prefix, except
            // those under a phonetic reading.
            for (auto n : c.child("is").select_nodes(".//*[local-name()='t'][not(ancestor::*[local-name()='rPh'])]"))
                inlineText += n.node().text().get();
            putCell(cells, col,
                    cellText(c.attribute("t").value(), c.child("v").text().get(), inlineText,
                             static_cast<std::size_t>(c.attribute("s").as_uint())),
                    cellBytes);
        }
        if (rowNo > 0 && !cells.empty() && !onRow(rowNo, cells)) return;
    }
}

} // namespace

std::string Book::Impl::sharedStringsPart() const {
    for (auto r : workbookRels.child("Relationships").children("Relationship")) {
        std::string type = r.attribute("Type").value();
        // Just the last 13 characters, the length of "sharedStrings", are compared, because the
        // address in front differs between the two flavours of the format.
        if (type.size() >= 13 && type.compare(type.size() - 13, 13, "sharedStrings") == 0)
            return resolveTarget(workbookPart, r.attribute("Target").value());
    }
    return {};
}

void Book::Impl::loadSharedStrings(std::size_t cut) {
    // A cut of 0 means whole texts. The table held serves if it is whole or cut no shorter than
    // asked: one cut at 100 serves a request for 50, but one cut at 50 is read again for 100 or
    // for 0.
    if (sharedLoaded && (sharedCut == 0 || (cut != 0 && cut <= sharedCut))) return;
    const std::string part = sharedStringsPart();
    if (part.empty() || !hasPart(part)) {
        sharedLoaded = true;
        // Nothing to load counts as a whole table, so a later call with another cut returns at
        // once.
        sharedCut = 0;
        return;
    }
    sharedStrings = SharedStrings(); // a cut table is not kept beside the whole one
    SharedStrings loaded;
    auto take = [&](XmlPull& x) {
        std::string text;
        bool inItem = false;
        RunText run;
        for (;;) {
            const XmlPull::Kind k = x.next();
            if (k == XmlPull::Kind::End) break;
            if (k == XmlPull::Kind::StartTag) {
                if (x.name() == "si") {
                    inItem = true;
                    text.clear();
                    run.reset();
                } else if (inItem) {
                    run.start(x.name());
                }
            } else if (k == XmlPull::Kind::EndTag) {
                if (x.name() == "si" && inItem) {
                    inItem = false;
                    cutText(text, cut);
                    // Added even when empty: cells name shared texts by position, so a skipped
                    // item would shift the ones after it.
                    loaded.add(text);
                } else if (inItem) {
                    run.end(x.name());
                }
            } else if (k == XmlPull::Kind::Text && inItem) {
                run.text(x.text(), text, cut);
            }
        }
    };
    if (auto it = texts.find(part); it != texts.end()) {
        // a part made in memory is small: read it through a DOM
        pugi::xml_document d;
        loadTree(d, part, it->second);
        for (auto si : d.document_element().children()) {
            if (std::strcmp(si.name(), "si") != 0 && !std::strstr(si.name(), ":si")) continue;
            std::string text;
            for (auto t : si.select_nodes(".//*[local-name()='t'][not(ancestor::*[local-name()='rPh'])]"))
                text += t.node().text().get();
            cutText(text, cut);
            // One entry for each item here as well, to keep the positions the cells refer to.
            loaded.add(text);
        }
    } else {
        PartReader in(zip.get(), part);
        XmlPull x(in);
        take(x);
    }
    sharedStrings = std::move(loaded);
    sharedLoaded = true;
    sharedCut = cut;
}

// Keeps the markup inside each item, runs and their formatting included, where loadSharedStrings
// keeps just the displayed text. Positions match between the two.
void Book::Impl::loadSharedXml() {
    if (sharedXmlLoaded) return;
    const std::string part = sharedStringsPart();
    // kept in a temporary file: a copy reads back only the texts its cells use
    SpilledTexts loaded;
    if (!part.empty() && hasPart(part)) {
        if (auto it = texts.find(part); it != texts.end()) {
            pugi::xml_document d;
            loadTree(d, part, it->second);
            for (auto si : d.document_element().children()) {
                std::ostringstream os;
                // Raw printing adds no indentation or line breaks, which would otherwise become
                // part of the text.
                for (auto child : si.children()) child.print(os, "", pugi::format_raw);
                loaded.add(os.str());
            }
        } else {
            // each item's inner XML as stored (names keep their prefixes)
            PartReader in(zip.get(), part);
            XmlPull x(in);
            std::string xml;
            int depth = 0;
            // A self-closing tag is written whole at its start, yet an end tag is reported for it
            // too. This flag drops that one end tag and is then cleared, so the enclosing
            // element's end tag is still written.
            bool swallow = false;
            for (XmlPull::Kind k; (k = x.next()) != XmlPull::Kind::End;) {
                if (k == XmlPull::Kind::StartTag) {
                    ++depth;
                    // Depth 1 is the table and depth 2 an item. The item's own tags are left out;
                    // what lies deeper is collected.
                    if (depth == 2) {
                        xml.clear();
                    } else if (depth > 2) {
                        xml += '<';
                        xml += x.rawTag();
                        xml += '>';
                    }
                    swallow = x.selfClosing();
                } else if (k == XmlPull::Kind::EndTag) {
                    if (depth == 2) {
                        loaded.add(xml);
                    } else if (depth > 2 && !swallow) {
                        xml += '<';
                        xml += x.rawTag();
                        xml += '>';
                    }
                    swallow = false;
                    --depth;
                } else if (depth > 2) {
                    // The text comes with its entities resolved, so it must be escaped again to
                    // stand in markup.
                    xml += escapeXml(x.text());
                }
                // an item goes into a cell's tree when it is copied
                if (xml.size() > kMaxTreeBytes) throw XlsxMemoryError(part);
            }
        }
    }
    // Stored after the whole part has been read; if reading throws, the flag stays false and the
    // next call starts over.
    sharedXml = std::move(loaded);
    sharedXmlLoaded = true;
}

void Book::Impl::parseInto(pugi::xml_document& doc, const std::string& part) const {
    // A text held in memory takes precedence over the stored part of the same name.
    if (auto it = texts.find(part); it != texts.end()) {
        loadTree(doc, part, it->second);
        return;
    }
    if (!zip) throw XlsxError("ブックの部品がありません: " + part);
    std::string text;
    try {
        // read no further than the tree bound
        PartReader in(zip.get(), part);
        // Refuses on the stated size before reserving memory for it. The loop tests again because
        // a part may state no size.
        if (in.declaredSize() > kMaxTreeBytes) throw XlsxMemoryError(part);
        text.reserve(static_cast<std::size_t>(in.declaredSize()));
        char buf[1 << 16];
        while (std::size_t got = in.read(buf, sizeof buf)) {
            if (text.size() + got > kMaxTreeBytes) throw XlsxMemoryError(part);
            text.append(buf, got);
        }
    } catch (const std::bad_alloc&) {
        throw XlsxMemoryError(part);
    }
    loadTree(doc, part, text);
}

pugi::xml_document& Book::Impl::styles() {
    // Parsed at the first call and kept. A book without a styles part gets an empty document, from
    // which cellFormats makes an empty list.
    if (!stylesLoaded && !stylesPart.empty()) parseInto(stylesDoc, stylesPart);
    stylesLoaded = true;
    return stylesDoc;
}

namespace {

void readRows(Book::Impl& impl, SheetPart& s, const Book::RowReader& onRow, std::size_t cellBytes) {
    impl.loadSharedStrings(cellBytes);
    std::vector<std::string> formats;
    // Uses the tree when it is already parsed or when the styles are not to be read from the
    // package. Otherwise the part is streamed, so displaying rows does not build a styles tree.
    if (impl.stylesLoaded || impl.stylesPart.empty() || !impl.zip || impl.texts.count(impl.stylesPart)) {
        formats = cellFormats(impl.styles());
    } else {
        PartReader in(impl.zip.get(), impl.stylesPart);
        formats = cellFormats(in);
    }
    const CellText cellText{impl.sharedStrings, formats};
    if (s.doc && s.rowsFile) impl.fetchRows(s); // a copy's rows live in a temporary file
    // A tree without its rows has nothing but a placeholder to show, so it falls through to the
    // stored part below.
    if (s.doc && !s.rowsKept) {
        domRows(*s.doc, cellText, onRow, cellBytes);
        return;
    }
    // A sheet whose XML is held as text is parsed into a passing tree; the sheet itself does not
    // become a held one.
    if (!s.doc && !s.inlineXml.empty()) {
        pugi::xml_document d;
        loadTree(d, s.part, s.inlineXml);
        domRows(d, cellText, onRow, cellBytes);
        return;
    }
    if (impl.texts.count(s.part)) {
        pugi::xml_document d;
        impl.parseInto(d, s.part);
        domRows(d, cellText, onRow, cellBytes);
        return;
    }
    // Without a package there are no stored rows: the callback is not called and no error is
    // raised.
    if (!impl.zip) return;
    PartReader in(impl.zip.get(), s.part);
    streamRows(in, cellText, onRow, cellBytes);
}

} // namespace

void Book::readSheetRows(std::string_view name, const RowReader& onRow, std::size_t cellBytes) {
    SheetPart& s = impl_->get(name);
    // Covers the callback too: memory running out while the caller stores a row is also reported
    // as XlsxMemoryError for this part.
    try {
        readRows(*impl_, s, onRow, cellBytes);
    } catch (const std::bad_alloc&) {
        throw XlsxMemoryError(s.part);
    }
}

std::vector<std::vector<std::string>> Book::readSheetText(std::string_view name, std::size_t maxRows) {
    std::vector<std::vector<std::string>> rows;
    readSheetRows(name, [&](std::size_t row, const std::vector<std::string>& cells) {
        // Stops at the first row beyond the limit, so later rows are not read. A limit of 0 means
        // no limit.
        if (maxRows && row > maxRows) return false;
        // Row N goes to index N - 1, and rows that were not reported stay empty: with texts in
        // rows 1 and 4, the result has 4 entries and the middle two are empty.
        if (rows.size() < row) rows.resize(row);
        rows[row - 1] = cells;
        return true;
    });
    return rows;
}

// ---- sheets held without their rows ---------------------------------------------------

pugi::xml_document& Book::Impl::shellDoc(SheetPart& s) {
    if (s.doc) {
        // The caller gets a tree it may write to, so the sheet counts as changed from here.
        s.changed = true;
        return *s.doc; // whole, or already without its rows
    }
    // Rows can be left behind just when the sheet is still as stored in the package; otherwise the
    // whole tree is used.
    if (!s.inlineXml.empty() || !zip || texts.count(s.part)) return doc(s);
    // where the rows are
    std::uint64_t begin = 0, end = 0;
    {
        PartReader in(zip.get(), s.part);
        XmlPull x(in);
        int depth = 0;
        bool found = false;
        for (XmlPull::Kind k; !found && (k = x.next()) != XmlPull::Kind::End;) {
            if (k == XmlPull::Kind::StartTag) {
                // Tested before the depth is raised, so 1 means a child of the root. The end tag
                // below is tested after lowering it, which gives the same level.
                if (depth == 1 && x.name() == "sheetData") {
                    begin = x.tokenBegin();
                    if (x.selfClosing()) {
                        // A self-closing sheetData is its own whole range, from the start to the
                        // end of that one tag.
                        end = x.tokenEnd();
                        found = true;
                    }
                }
                ++depth;
            } else if (k == XmlPull::Kind::EndTag) {
                --depth;
                if (depth == 1 && x.name() == "sheetData") {
                    end = x.tokenEnd();
                    found = true;
                }
            }
        }
        // Without sheetData there is nothing to leave out, so the sheet is held whole.
        if (!found) return doc(s);
    }
    // the sheet without them
    std::string head, tail;
    // The offsets come from the pass above, and the head and the tail each take another pass. The
    // rows are unpacked again on the way but not kept.
    readPartRange(zip.get(), s.part, 0, begin, [&](std::string_view bytes) { head.append(bytes); });
    readPartRange(zip.get(), s.part, end, kToTheEnd, [&](std::string_view bytes) { tail.append(bytes); });
    // An empty sheetData with a marked comment holds the place of the rows. pugixml drops comments
    // unless parse_comments is given, so the mark would be lost without that flag.
    std::string text = head + "<sheetData><!--" + kRowsMark + "--></sheetData>" + tail;
    auto d = std::make_unique<pugi::xml_document>();
    loadTree(*d, s.part, text, kParse | pugi::parse_comments);
    if (!d->child("worksheet")) throw XlsxError("シートの形式が扱えません: " + s.name);
    // The sheet is touched after the tree has passed its checks, so a throw above leaves it as it
    // was.
    s.doc = std::move(d);
    s.rowsKept = true;
    s.rowsBegin = begin;
    s.rowsEnd = end;
    s.changed = true;
    return *s.doc;
}

void Book::Impl::fetchRows(SheetPart& s) {
    // Nothing to do when the tree already holds its rows, so calling this twice does no harm.
    if (!s.rowsKept) return;
    std::string data;
    // The rows of a copy come from its temporary file, which is closed here as the tree takes
    // over. Other rows are read from the stored part by the range shellDoc noted.
    if (s.rowsFile) {
        readTempFile(s.rowsFile, [&](std::string_view bytes) { data.append(bytes); });
        std::fclose(s.rowsFile);
        s.rowsFile = nullptr;
    } else {
        readPartRange(zip.get(), s.part, s.rowsBegin, s.rowsEnd, [&](std::string_view bytes) { data.append(bytes); });
    }
    auto ws = s.doc->child("worksheet");
    auto placeholder = ws.child("sheetData");
    // Noted before appending: the new nodes land behind it, so its next sibling is the sheetData
    // just parsed. It is not null, since the placeholder is itself a child.
    auto last = ws.last_child();
    appendTree(ws, s.part, data);
    auto rows = last.next_sibling();
    if (!rows) throw XlsxError(damagedPart(s.part));
    // The children of a worksheet have a fixed order, so the rows must move from the end to the
    // placeholder's position. The placeholder marks that position and can go just after the move.
    ws.insert_move_after(rows, placeholder);
    ws.remove_child(placeholder);
    // Cleared last, once the tree really holds the rows; readRows uses this flag to choose between
    // the tree and the stored part.
    s.rowsKept = false;
}

} // namespace tmv::xlsx
