/*
 * Does the file work behind the workbook tools: it stores their settings, combines books, adds a
 * linked sheet index, applies page setup and prints. Settings go through readPrm and writePrm as
 * record 1 of a fixed-length file, so each load must follow the layout its save writes. A user's
 * book is opened with UserBook::open, changed in memory and written back by saveInPlace; combining
 * saves to a separate output, and printing saves a temporary copy. Messages, progress and
 * cancelling pass through RunHooks, whose callbacks may be unset. A book that cannot be opened is
 * reported and, in a run over several books, skipped.
 */
#include "excel/tools/WorkbookTools.h"
#include "platform/records/FileOps.h"

#include "excel/framework/XlsCommon.h"
#include "foundation/TextUtil.h"
#include "platform/records/FixedRecord.h"
#include "platform/xlsx/OfficeConvert.h"
#include "platform/xlsx/OwnedTemps.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

namespace tmv::excel::tools {

namespace fs = std::filesystem;

namespace {

// Changes ASCII letters alone; the bytes of multi-byte characters lie outside a to z and pass
// through unchanged.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The length test comes first: without it the subtraction would wrap for a name shorter than the
// tail, and substr would throw.
bool endsWithCi(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && upper(s.substr(s.size() - tail.size())) == upper(tail);
}

std::string bookName(const std::string& path) { return fs::path(path).filename().string(); }

void say(const RunHooks& h, const std::string& text) {
    if (h.message) h.message(text);
}

// Without a cancelled hook a run counts as not stopped and goes through to its end.
bool stopped(const RunHooks& h) { return h.cancelled && h.cancelled(); }

// Record 1 of a tool's settings file read by `parse`; nullopt when the file
// is missing or the record cannot be read or parsed.
template <class Parse>
auto readPrm(const fs::path& file, Parse parse) -> std::optional<decltype(parse(std::declval<records::FixedRecord&>()))> {
    // The error_code overload keeps an unreadable folder from throwing here, outside the try block
    // below; it counts as a missing file.
    std::error_code ec;
    if (!fs::exists(file, ec)) return std::nullopt;
    try {
        records::FixedRecord rec(kToolPrmLength);
        if (!records::readRecord(file, 1, rec)) return std::nullopt;
        // A parser may throw halfway through the record: the catch below drops what it had
        // gathered, so a caller gets either complete settings or none.
        return parse(rec);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

template <class Fill>
void writePrm(const fs::path& file, Fill fill) {
    // The record is built new and not read back from the file, so a field that fill leaves out
    // does not keep its former value. A failure while writing is not caught here and reaches the
    // caller.
    records::FixedRecord rec(kToolPrmLength);
    fill(rec);
    records::writeRecord(file, 1, rec);
}

// The book list as stored: kMaxBooks fields of 255 bytes from `offset`, empty
// fields skipped.
std::vector<std::string> readBookList(const records::FixedRecord& rec, std::size_t offset) {
    std::vector<std::string> books;
    // Slot i starts at offset + i * 255. With the combine settings' offset of 511, the 64 slots
    // take 64 * 255 = 16320 bytes and end at 16831, where the mode is stored. Skipped blanks close
    // up the list, so a book's index may be lower than its slot.
    for (std::size_t i = 0; i < kMaxBooks; ++i)
        if (std::string b = rec.trimmedText(offset + i * 255, 255); !b.empty()) books.push_back(b);
    return books;
}

void writeBookList(records::FixedRecord& rec, std::size_t offset, const std::vector<std::string>& books) {
    // Every slot is written, the unused ones as empty text, which readBookList skips again. Books
    // past kMaxBooks are dropped without a word; checkBookList is where a longer list is refused.
    for (std::size_t i = 0; i < kMaxBooks; ++i) rec.setText(offset + i * 255, 255, i < books.size() ? books[i] : "");
}

// The office program must not hold a book the tool is about to replace.
bool freeToWrite(const fs::path& book, const RunHooks& hooks) {
    // The check is repeated after each retry the user grants, since the book may still be open. A
    // missing retry hook counts as a refusal; otherwise the loop could not end while the book is
    // held.
    while (SP_XlsIsRunning(book)) {
        if (!hooks.retryOpenBook || !hooks.retryOpenBook(book.string())) return false;
    }
    return true;
}

} // namespace

// ---- the book list --------------------------------------------------------------------------

ListCheck checkBookList(const std::vector<std::string>& books) {
    // Stops at the first problem found. The index in select is set just for a missing file, where
    // one entry can be pointed out; the two count errors concern the list as a whole.
    ListCheck c;
    if (books.size() > kMaxBooks) {
        c.message = "６４ブックまでしか指定できません";
        return c;
    }
    if (books.empty()) {
        c.message = "対象ブックが１つも指定されていません。";
        return c;
    }
    for (std::size_t i = 0; i < books.size(); ++i) {
        std::error_code ec;
        // Folders fail this test as well as missing files, and an error while asking counts as not
        // being a file.
        if (!fs::is_regular_file(books[i], ec)) {
            c.message = "そのファイルは存在しません。対象から外してください";
            c.select = static_cast<int>(i);
            return c;
        }
    }
    c.ok = true;
    return c;
}

// ---- settings -----------------------------------------------------------------------------------

std::optional<CombinePrm> loadCombinePrm(const fs::path& file) {
    // Fixed layout in bytes: output 0 to 254, the two exclusions at 255 and 383 with 128 each, the
    // books from 511, the mode at 16831. saveCombinePrm writes the same offsets, so a change of
    // width must be made in both and moves everything behind it.
    return readPrm(file, [](const records::FixedRecord& rec) {
        CombinePrm p;
        p.output = rec.trimmedText(0, 255);
        p.exclusion1 = rec.trimmedText(255, 128);
        p.exclusion2 = rec.trimmedText(383, 128);
        p.books = readBookList(rec, 511);
        // Whatever is not "1", a blank included, is read as "2", the match on part of a name;
        // saving applies the same rule.
        p.mode = rec.text(16831, 1) == "1" ? "1" : "2";
        return p;
    });
}

void saveCombinePrm(const fs::path& file, const CombinePrm& p) {
    writePrm(file, [&](records::FixedRecord& rec) {
        rec.setText(0, 255, p.output);
        rec.setText(255, 128, p.exclusion1);
        rec.setText(383, 128, p.exclusion2);
        writeBookList(rec, 511, p.books);
        rec.setText(16831, 1, p.mode == "1" ? "1" : "2");
    });
}

std::optional<PrintPrm> loadPrintPrm(const fs::path& file) {
    return readPrm(file, [](const records::FixedRecord& rec) {
        PrintPrm p;
        std::string m = rec.text(0, 1);
        // An unknown or blank mode falls back to "3", for which printBooks leaves headers and
        // footers as they are.
        p.mode = (m == "1" || m == "2") ? m : "3";
        // The mode takes byte 0, so the book slots start at 1.
        p.books = readBookList(rec, 1);
        return p;
    });
}

void savePrintPrm(const fs::path& file, const PrintPrm& p) {
    writePrm(file, [&](records::FixedRecord& rec) {
        rec.setText(0, 1, p.mode);
        writeBookList(rec, 1, p.books);
    });
}

std::optional<std::string> loadIndexPrm(const fs::path& file) {
    return readPrm(file, [](const records::FixedRecord& rec) {
        // The text carries its own length, so the offset is a variable that the call can move on,
        // not a fixed column.
        std::size_t off = 0;
        return foundation::SP_TrimBlanks(rec.lengthPrefixedText(off));
    });
}

void saveIndexPrm(const fs::path& file, const std::string& book) {
    writePrm(file, [&](records::FixedRecord& rec) {
        std::size_t off = 0;
        rec.setLengthPrefixedText(off, book);
    });
}

std::optional<PageSetupPrm> loadPageSetupPrm(const fs::path& file) {
    return readPrm(file, [](const records::FixedRecord& rec) {
        PageSetupPrm p;
        // From here the fields have no fixed places: each read moves off to the start of the next
        // one. The order of reads must therefore match savePageSetupPrm exactly, and no field may
        // be passed over.
        std::size_t off = 0;
        p.tag = rec.lengthPrefixedText(off);
        for (bool& g : p.groups) g = rec.lengthPrefixedText(off) == "1";
        // Empty slots are read too, though not kept, because off has to end up behind all
        // kMaxBooks of them, where the values begin.
        for (std::size_t i = 0; i < kMaxBooks; ++i)
            if (std::string b = foundation::SP_TrimBlanks(rec.lengthPrefixedText(off)); !b.empty()) p.books.push_back(b);
        // Without this tag no values are looked for: the groups and books are still returned, and
        // the values stay as PageSetupPrm starts them.
        if (p.tag != "YUK") return p;
        for (auto& v : p.values) {
            // Each value is a two-byte type code followed by data whose size depends on the code.
            // All types end up as text, the one form the rest of the tool works with.
            const int type = rec.int16(off);
            off += 2;
            switch (type) {
            case 0: v.reset(); break;
            case 2:
            // Both codes carry two bytes. Code 11 is a truth value in which any non-zero number
            // counts as true, so a stored -1 becomes "1"; code 2 keeps its number, so -1 stays
            // "-1".
            case 11: v = std::to_string(type == 11 ? (rec.int16(off) != 0 ? 1 : 0) : rec.int16(off)); off += 2; break;
            case 3: v = std::to_string(rec.int32(off)); off += 4; break;
            case 5: {
                double d;
                std::string raw = rec.raw(off, 8);
                // The eight raw bytes are copied into the double because casting the string's
                // buffer to a double pointer would break the alignment and aliasing rules.
                std::memcpy(&d, raw.data(), 8);
                char buf[32];
                // %g keeps six significant digits and drops trailing zeros: 0.75 gives "0.75",
                // 1.2345678 gives "1.23457".
                std::snprintf(buf, sizeof buf, "%g", d);
                v = buf;
                off += 8;
                break;
            }
            case 8: v = rec.lengthPrefixedText(off); break;
            // The size of an unknown type is not known either, so the start of the next value
            // cannot be found and reading has to be given up.
            default: throw records::RecordError("unknown value type");
            }
        }
        return p;
    });
}

void savePageSetupPrm(const fs::path& file, const PageSetupPrm& p) {
    writePrm(file, [&](records::FixedRecord& rec) {
        std::size_t off = 0;
        // The tag is written whatever p.tag holds, because the values always follow and
        // loadPageSetupPrm reads them just behind this tag.
        rec.setLengthPrefixedText(off, "YUK");
        for (bool g : p.groups) rec.setLengthPrefixedText(off, g ? "1" : "0");
        // Writes all kMaxBooks slots, since the loader counts that many before it expects the
        // first value.
        for (std::size_t i = 0; i < kMaxBooks; ++i) rec.setLengthPrefixedText(off, i < p.books.size() ? p.books[i] : "");
        for (const auto& v : p.values) {
            // an empty value is its type code alone; every other value a text
            rec.setInt16(off, v ? 8 : 0);
            off += 2;
            // A set but empty text is kept apart from no value: it is stored as code 8 with an
            // empty text, while no value is code 0 with nothing behind it.
            if (v) rec.setLengthPrefixedText(off, *v);
        }
    });
}

// The group is a number from 1 to 4 and is not checked; anything else reads outside the array. The
// four groups hold 7, 8, 6 and 6 names, together the 27 values of the page setup. The lists are
// static, so the returned reference stays valid.
const std::vector<std::string_view>& pageGroup(int group) {
    static const std::vector<std::string_view> groups[4] = {
        {"Orientation", "Draft", "PaperSize", "FirstPageNumber", "Order", "Zoom", "PrintQuality"},
        {"LeftMargin", "RightMargin", "TopMargin", "BottomMargin", "HeaderMargin", "FooterMargin", "CenterHorizontally",
         "CenterVertically"},
        {"LeftHeader", "CenterHeader", "RightHeader", "LeftFooter", "CenterFooter", "RightFooter"},
        {"PrintTitleRows", "PrintTitleColumns", "PrintHeadings", "PrintGridlines", "PrintComments", "BlackAndWhite"}};
    return groups[group - 1];
}

// ---- private folders and users' books -------------------------------------------------------------

PrivateFolder::PrivateFolder() : path_(xlsx::makeOwnedFolder("tool")) {}

PrivateFolder::~PrivateFolder() {
    // The path is empty when no folder could be made, which callers test for after construction;
    // there is then nothing to remove.
    if (!path_.empty()) records::removeTree(path_);
}

UserBook::UserBook(UserBook&&) noexcept = default;
UserBook& UserBook::operator=(UserBook&&) noexcept = default;
// The working folder must last as long as the book, since saveInPlace writes its intermediate file
// there. For a book that was not converted work_ stays empty and nothing is removed.
UserBook::~UserBook() {
    if (!work_.empty()) records::removeTree(work_);
}

std::optional<UserBook> UserBook::open(const fs::path& path, const RunHooks& hooks) {
    UserBook b;
    b.path_ = path;
    const std::string skip = "このブックは処理しません。";
    b.oldFormat_ = endsWithCi(path.string(), ".xls");
    // An .xlsx is normally a zip archive; one encrypted with a password is wrapped in a compound
    // file instead. An .xls is a compound file by nature, so the test would turn away every old
    // book and is left out for them.
    if (!b.oldFormat_ && xlsx::isCompoundFile(path)) {
        say(hooks, "パスワードで保護されたブックです。\n" + path.string() + "\n" + skip);
        return std::nullopt;
    }
    b.readFrom_ = path;
    if (b.oldFormat_) {
        if (!xlsx::officeAvailable()) {
            say(hooks, xlsx::officeMissingMessage() + "\n" + path.string() + "\n" + skip);
            return std::nullopt;
        }
        // Until release() this local object removes the folder on an early return; afterwards the
        // book b does so in its destructor. The folder thus goes on each failure below as well.
        PrivateFolder folder;
        if (folder.path().empty()) {
            say(hooks, "一時フォルダが作れません。\n" + path.string() + "\n" + skip);
            return std::nullopt;
        }
        b.work_ = folder.release(); // the book owns the folder from here
        b.readFrom_ = b.work_ / "book.xlsx";
        xlsx::ConvertResult r = xlsx::officeConvert(path, b.readFrom_);
        // Lack of memory is asked for before the general failure, because r.ok is false in both
        // cases and the message below would blame a password or damage.
        if (!r.ok && r.outOfMemory) {
            say(hooks, "メモリが足りないため、ブックを読めません。\n" + path.string() + "\n" + skip);
            return std::nullopt;
        }
        if (!r.ok) {
            say(hooks, "ブックを読めません（パスワードで保護されているか、壊れています）。\n" + path.string() + "\n" + r.message +
                           "\n" + skip);
            return std::nullopt;
        }
    }
    try {
        b.book_ = std::make_unique<xlsx::Book>(xlsx::Book::open(b.readFrom_));
    } catch (const xlsx::XlsxError& e) {
        // a part beyond what a book may take names itself (XlsxMemoryError)
        say(hooks, std::string("ブックを読めません。\n") + path.string() + "\n" + e.what() + "\n" + skip);
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        say(hooks, "メモリが足りないため、ブックを読めません。\n" + path.string() + "\n" + skip);
        return std::nullopt;
    }
    return b;
}

// Writes the changed book back over the user's file and answers whether that succeeded; each
// refusal or failure caught here has been reported by then.
bool UserBook::saveInPlace(const RunHooks& hooks) {
    if (!freeToWrite(path_, hooks)) {
        say(hooks, "ブックが開かれているため保存しませんでした。\n" + path_.string());
        return false;
    }
    // the replaced file keeps the permissions the user's book had
    // Read and set on the handle of the book itself, never through a link.
    const int mode = records::fileMode(path_);
    // A negative mode means the permissions could not be read; the new file then keeps those it
    // was created with. The mode has to be taken before saving, as the rename puts a different
    // file under this path.
    const bool keepMode = mode >= 0;
    auto restoreMode = [&] {
        if (keepMode) records::setFileMode(path_, static_cast<unsigned>(mode));
    };
    try {
        if (!oldFormat_) {
            book_->save(path_); // beside the book, then renamed over it
            restoreMode();
            return true;
        }
        // An old book goes the way back: saved as .xlsx in the working folder, then converted onto
        // the user's path, so it keeps its .xls format. If the first step fails, the user's file
        // has not been touched.
        const fs::path fresh = work_ / "saved.xlsx";
        book_->save(fresh);
        xlsx::ConvertResult r = xlsx::officeConvert(fresh, path_); // written beside, then renamed
        if (!r.ok) {
            say(hooks, "ブックを保存できませんでした。元のブックはそのままです。\n" + path_.string() + "\n" + r.message);
            return false;
        }
        restoreMode();
        return true;
    } catch (const xlsx::XlsxError& e) {
        say(hooks, std::string("ブックを保存できませんでした。元のブックはそのままです。\n") + path_.string() + "\n" + e.what());
        return false;
    } catch (const std::bad_alloc&) {
        say(hooks, "メモリが足りないため、ブックを保存できませんでした。元のブックはそのままです。\n" + path_.string());
        return false;
    }
}

// ---- TMVYS01: combine ------------------------------------------------------------------------------

bool sheetExcluded(const std::string& name, const std::string& ex1, const std::string& ex2, const std::string& mode) {
    // The sheet name is trimmed, the exclusion texts are compared as given, with case counting.
    // With the exclusion "Total", the sheet "Total 2" is kept in mode "1" and left out in the
    // other mode. An empty exclusion must be tested for, since find("") succeeds in every name and
    // would exclude all sheets.
    const std::string n = foundation::plainTrim(name);
    if (mode == "1") return (!ex1.empty() && n == ex1) || (!ex2.empty() && n == ex2);
    return (!ex1.empty() && n.find(ex1) != std::string::npos) || (!ex2.empty() && n.find(ex2) != std::string::npos);
}

// Answers the position of the first listed book whose path equals the output, or -1. The paths are
// compared as text with ASCII case ignored; the disk is not consulted.
int outputAmongBooks(const std::string& formedOutput, const std::vector<std::string>& books) {
    for (std::size_t i = 0; i < books.size(); ++i)
        if (upper(books[i]) == upper(formedOutput)) return static_cast<int>(i);
    return -1;
}

namespace {

// Fills the index sheet: title, heads (combined books only), one linked row per sheet.
void fillIndex(xlsx::Book& book, const std::string& indexName, const std::vector<IndexEntry>& entries, bool withSources) {
    xlsx::Sheet s = book.sheet(indexName);
    s.setCell(1, 1, xlsx::Cell::str("※※　目　　次　※※"));
    s.setCell(2, 1, xlsx::Cell::str("クリックすると該当シートに移動します"));
    if (withSources) {
        s.setCell(2, 2, xlsx::Cell::str("ブック名"));
        s.setCell(2, 3, xlsx::Cell::str("シート名"));
    }
    const int link = book.addStyle({"", 11, false, ""});
    const int text = book.addStyle({"@", 0, false, ""});
    // Rows 1 and 2 hold the title and the hint with its headings, so entry i, counted from 0,
    // lands in row 3 + i.
    int row = 3;
    for (const IndexEntry& e : entries) {
        // Link and text use outputSheet, the name in the finished book. A copied sheet may be
        // named differently from its source, which is why the source name has a column of its own.
        s.setCell(row, 1, xlsx::Cell::str(e.outputSheet, link));
        s.setHyperlink(row, 1, xlsx::sheetRef(e.outputSheet, withSources ? "B1" : "A1"));
        if (withSources) {
            s.setCell(row, 2, xlsx::Cell::str(e.sourceBook, text));
            s.setCell(row, 3, xlsx::Cell::str(e.sourceSheet, text));
        }
        ++row;
    }
    // Comes last because the widths depend on the cells filled above.
    s.autoFitColumns();
}

// What a template lacks for the index ("" when it holds the index sheet).
std::string templateProblem(xlsx::Book& templ, const fs::path& templPath) {
    if (templ.hasSheet(kIndexSheet)) return {};
    return "ひな形のブックに「" + std::string(kIndexSheet) + "」という名前のシートがありません。\n" + templPath.string();
}

// The template's index sheet copied in front of the book's first sheet;
// answers the name the copy got.
std::string insertIndexSheet(xlsx::Book& book, xlsx::Book& templ, const fs::path& templPath) {
    // Throws the same exception type as a failed copy, so callers handle a missing index sheet and
    // a failed copy in one catch.
    if (std::string why = templateProblem(templ, templPath); !why.empty()) throw xlsx::XlsxError(why);
    return book.copySheetsFrom(templ, {kIndexSheet}, book.sheetNames().front()).front();
}

} // namespace

// The first book serves as the base: it is opened, loses its excluded sheets and takes in the
// sheets of the others, all in memory, and is then saved under the output name. A book that fails
// later on is skipped, while a problem with the template or the base ends the run before anything
// is written.
CombineResult combineBooks(const CombineInput& in, const RunHooks& hooks) {
    CombineResult result;
    std::optional<xlsx::Book> templ;
    try {
        templ.emplace(xlsx::Book::open(in.templ));
    } catch (const xlsx::XlsxError& e) {
        say(hooks, std::string(e.what()) + "\n元ブック がない");
        return result;
    }
    if (in.books.empty()) return result;
    std::optional<UserBook> base = UserBook::open(in.books[0], hooks);
    if (!base) return result;
    // A locked structure forbids adding and deleting sheets, and the base needs both.
    if (base->book().structureLocked()) {
        say(hooks, "ブックの構成が保護されています。\n" + in.books[0] + "\nまとめることができません。");
        return result;
    }
    xlsx::Book& out = base->book();
    {
        // the sheets left out of the base book, as the passes below delete
        // them, and the index and the copies it gains: what the kept sheets
        // and names compute may not depend on them
        std::vector<std::string> gone;
        // Works out the deletions beforehand, so that a refusal comes while the base is still
        // whole. The size test spares one sheet: of three sheets that all match, the first two are
        // listed and the third stays, the same result as the passes below.
        const std::vector<std::string> sheets = out.sheetNames();
        if (!in.exclusion1.empty() || !in.exclusion2.empty())
            for (const std::string& name : sheets)
                if (sheetExcluded(name, in.exclusion1, in.exclusion2, in.mode) && gone.size() + 1 < sheets.size())
                    gone.push_back(name);
        if (std::string why = out.deleteProblem(gone); !why.empty()) {
            say(hooks, why + "\n" + in.books[0] + "\n" +
                           (gone.empty() ? "" : "対象から除外するシートを使う式や名前があるため、") + "まとめることができません。");
            return result;
        }
    }
    if (!in.exclusion1.empty() || !in.exclusion2.empty()) {
        // Each pass deletes one sheet and then starts over with a fresh list of names, as the old
        // list no longer fits the book. The loop ends with the first pass that deletes nothing;
        // the bound of 1000 limits it in any case.
        for (int pass = 0; pass < 1000; ++pass) {
            bool deleted = false;
            for (const std::string& name : out.sheetNames())
                if (sheetExcluded(name, in.exclusion1, in.exclusion2, in.mode) && out.sheetNames().size() > 1) {
                    out.deleteSheet(name); // a book keeps its last sheet
                    deleted = true;
                    break;
                }
            if (!deleted) break;
        }
    }
    // The base's sheets keep their names, so output and source name are equal. They are listed
    // before the copies, which gives the index the order of the books.
    for (const std::string& name : out.sheetNames()) result.entries.push_back({name, in.books[0], name});
    bool limit = false;
    const int n = static_cast<int>(in.books.size());
    for (int k = 2; k <= n && !limit; ++k) {
        if (hooks.tick) hooks.tick(k, n);
        // A stop ends the copying, not the job: the books taken in so far still get their index
        // and are saved.
        if (stopped(hooks)) break;
        const std::string& path = in.books[static_cast<std::size_t>(k - 1)];
        std::optional<UserBook> src = UserBook::open(path, hooks);
        if (!src) continue;
        std::vector<std::string> names;
        for (const std::string& name : src->book().sheetNames())
            if (!sheetExcluded(name, in.exclusion1, in.exclusion2, in.mode)) names.push_back(name);
        if (names.empty()) continue;
        if (hooks.status) hooks.status(path, "");
        // Counted for the whole book before any of its sheets is copied, so the limit does not
        // leave a book half taken in. Reaching it also means that no index sheet is made, though
        // the output is still saved.
        if (result.entries.size() + names.size() > kMaxIndexEntries) {
            limit = true;
            break;
        }
        if (std::string why = src->book().copyProblem(names); !why.empty()) {
            say(hooks, why + "\n" + path + "\nこのブックは処理しません。");
            continue;
        }
        try {
            // The answer runs parallel to names: made[i] is the name the copy of names[i] got.
            // Entries are added after the call returns, so a copy that throws leaves no index rows
            // for that book.
            std::vector<std::string> made = out.copySheetsFrom(src->book(), names);
            for (std::size_t i = 0; i < names.size(); ++i) result.entries.push_back({made[i], path, names[i]});
        } catch (const xlsx::XlsxError& e) {
            say(hooks, std::string(e.what()) + "\n" + path + "\nこのブックは処理しません。");
        } catch (const std::bad_alloc&) {
            say(hooks, "メモリが足りないため、シートを複写できません。\n" + path + "\nこのブックは処理しません。");
        }
    }
    if (limit) say(hooks, "作成するブックのシート数が制限に達しました。\n\n処理を終了します。");
    if (!limit) {
        try {
            // The returned name must be used from here on, not kIndexSheet, because the copy may
            // have been given another one.
            const std::string index = insertIndexSheet(out, *templ, in.templ);
            fillIndex(out, index, result.entries, true);
        } catch (const xlsx::XlsxError& e) {
            say(hooks, e.what()); // the book is saved without its index
        }
    }
    out.activateFirstSheet();
    try {
        if (!freeToWrite(in.output, hooks)) {
            say(hooks, "出力するブックが開かれているため保存しませんでした。\n" + in.output);
            return result;
        }
        out.save(in.output);
        // Set after save has returned, so a caller may take the output file as complete when it is
        // true.
        result.written = true;
    } catch (const xlsx::XlsxError& e) {
        say(hooks, std::string("ブックを保存できませんでした。\n") + e.what());
    }
    return result;
}

// ---- TMVYS03: the sheet index -------------------------------------------------------------------------

bool indexBook(const fs::path& path, const fs::path& templPath, const RunHooks& hooks) {
    std::optional<UserBook> book = UserBook::open(path, hooks);
    if (!book) return false;
    if (book->book().structureLocked()) {
        say(hooks, "ブックの構成が保護されています。\n" + path.string() + "\nこのブックは処理しません。");
        return false;
    }
    // The names are gathered before the index sheet is inserted; otherwise the index would list
    // itself.
    std::vector<IndexEntry> entries;
    for (const std::string& name : book->book().sheetNames()) entries.push_back({name, "", name});
    std::optional<xlsx::Book> templ;
    try {
        templ.emplace(xlsx::Book::open(templPath));
    } catch (const xlsx::XlsxError&) {
        say(hooks, "必要な下記ファイルがありません。\n" + templPath.string() + "\n処理は続行できません。\n");
        return false;
    }
    // a template the user edited: name it and what it lacks
    if (std::string why = templateProblem(*templ, templPath); !why.empty()) {
        say(hooks, why + "\n処理は続行できません。\n");
        return false;
    }
    try {
        const std::string index = insertIndexSheet(book->book(), *templ, templPath);
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (hooks.tick) hooks.tick(static_cast<int>(i) + 1, static_cast<int>(entries.size()));
        fillIndex(book->book(), index, entries, false);
    } catch (const xlsx::XlsxError& e) {
        say(hooks, "シート一覧を作成できませんでした。\n" + path.string() + "\n" + e.what() + "\n処理を終了します。");
        return false;
    } catch (const std::bad_alloc&) {
        say(hooks, "メモリが足りないため、シート一覧を作成できませんでした。\n" + path.string() + "\n処理を終了します。");
        return false;
    }
    // Up to this point the changes exist in memory alone, so each early return above leaves the
    // user's file as it was.
    book->book().activateFirstSheet();
    return book->saveInPlace(hooks);
}

// ---- TMVYS04: page setup ---------------------------------------------------------------------------------

PageValues readPageValues(xlsx::Sheet sheet) {
    // Value i belongs to kPageProperties[i]; applyPageSetup looks values up by the same position.
    PageValues v;
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = sheet.pageProperty(xlsx::kPageProperties[i]);
    return v;
}

namespace {

// Each book of the list in turn: the progress ticked, a cancel stops before
// the next book, a book that cannot be opened (named by UserBook::open) is
// skipped; answers for how many books `work` answered true.
template <class Work>
int forEachBook(const std::vector<std::string>& books, const RunHooks& hooks, Work work) {
    int done = 0;
    const int n = static_cast<int>(books.size());
    for (int i = 1; i <= n; ++i) {
        // Books are counted from 1 for the display. The tick precedes the cancel test, so a run
        // stopped at book 3 of 5 has shown 3 although that book is not opened.
        if (hooks.tick) hooks.tick(i, n);
        if (stopped(hooks)) break;
        const std::string& path = books[static_cast<std::size_t>(i - 1)];
        std::optional<UserBook> book = UserBook::open(path, hooks);
        // A book counts if it opened and its work succeeded: with three books of which the second
        // cannot be opened, the answer is at most 2.
        if (book && work(path, *book)) ++done;
    }
    return done;
}

} // namespace

int applyPageSetup(const std::vector<std::string>& books, const PageValues& values, const std::array<bool, 4>& groups,
                   const RunHooks& hooks) {
    return forEachBook(books, hooks, [&](const std::string& path, UserBook& book) {
        for (const std::string& name : book.book().sheetNames()) {
            if (hooks.status) hooks.status(bookName(path), name);
            // This leaves the sheet loop alone; the save below still runs, and forEachBook then
            // stops before the next book.
            if (stopped(hooks)) break; // the sheets done so far are saved
            xlsx::Sheet sheet = book.book().sheet(name);
            for (int g = 1; g <= 4; ++g) {
                if (!groups[static_cast<std::size_t>(g - 1)]) continue;
                for (std::string_view prop : pageGroup(g)) {
                    // Finds the position of the property in the common list. The search has no end
                    // test, so every name in pageGroup must also occur in kPageProperties.
                    std::size_t idx = 0;
                    while (xlsx::kPageProperties[idx] != prop) ++idx;
                    try {
                        // A value that is not set is passed as empty text. Errors are caught per
                        // property, so one refused value does not keep the others from being
                        // applied.
                        sheet.setPageProperty(prop, values[idx].value_or(""));
                    } catch (const xlsx::XlsxMemoryError& e) {
                        // a sheet too large to change: the book is left as it was
                        say(hooks, std::string(e.what()) + "\n" + path + "\nこのブックは処理しません。");
                        // Leaves the work for this book without saving, which discards the changes
                        // already made to its earlier sheets.
                        return false;
                    } catch (const xlsx::XlsxError&) {
                        // a value this sheet cannot take is left as it was
                    }
                }
            }
        }
        return book.saveInPlace(hooks);
    });
}

// ---- TMVYS02: printing ------------------------------------------------------------------------------------

namespace {

// A literal text inside a header or footer: "&" is written "&&".
std::string literal(const std::string& s) {
    // In headers and footers a single "&" starts a code such as &P, so a book named "A&B.xlsx" has
    // to be written "A&&B.xlsx" to print as its name.
    std::string out;
    for (char c : s) {
        out += c;
        if (c == '&') out += '&';
    }
    return out;
}

} // namespace

int printBooks(const std::vector<std::string>& books, const std::string& mode,
               const std::function<bool(const fs::path&, const std::string&)>& deliver, const RunHooks& hooks) {
    // Printing goes through a PDF made by the office program, so without it no book could succeed;
    // one message here replaces one for each book.
    if (!xlsx::officeAvailable()) {
        say(hooks, xlsx::officeMissingMessage());
        return 0;
    }
    // a book that cannot be read (a password to open) is named and skipped
    return forEachBook(books, hooks, [&](const std::string& path, UserBook& book) {
        // A folder for each book, removed when this function returns. The PDF goes with it, so
        // deliver must have finished with the file, or copied it, before it returns.
        PrivateFolder work;
        if (work.path().empty()) return false;
        const fs::path copy = work.path() / "print.xlsx";
        const fs::path pdf = work.path() / "print.pdf";
        try {
            if (mode == "1" || mode == "2") {
                // Mode "1" writes the names into the header and "2" into the footer, replacing
                // what the sheets had there; the other side is kept.
                const std::string side = mode == "1" ? "Header" : "Footer";
                for (const std::string& name : book.book().sheetNames()) {
                    xlsx::Sheet s = book.book().sheet(name);
                    // the names themselves: the copy printed has a name of its own
                    s.setPageProperty("Left" + side, literal(bookName(path)));
                    s.setPageProperty("Center" + side, literal(name));
                    // The codes for page number and page count, printed for instance as 2/5.
                    s.setPageProperty("Right" + side, "&P/&N");
                }
            }
            // Saved to the private copy and not to the user's path, so the header and footer set
            // above do not reach the user's book.
            book.book().save(copy);
        } catch (const xlsx::XlsxError&) {
            return false;
        }
        if (hooks.status) hooks.status(bookName(path), "印刷中");
        if (!xlsx::officeConvert(copy, pdf, xlsx::convertTimeBound(), hooks.idle).ok) return false;
        // The answer of deliver decides whether the book counts as printed.
        return deliver(pdf, path);
    });
}

} // namespace tmv::excel::tools
