// Saving a book in one step: see Xlsx.h.
#include "platform/xlsx/XlsxParts.h"
#include "platform/xlsx/OwnedTemps.h"
#include "platform/records/FileOps.h"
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
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tmv::xlsx {

namespace fs = std::filesystem;

// ---- saving --------------------------------------------------------------------------

namespace {

struct TempFiles {
    std::vector<std::string> paths;
    ~TempFiles() {
        for (auto& p : paths) records::removeFile(p);
    }
};

// A new temporary file of the folder, open for writing; its name in `path`.
int makeTempOpen(const fs::path& folder, const std::string& stem, std::string& path) {
    // Names its owner: a later run removes it if left. Made O_EXCL under the
    // folder's handle.
    const int fd = records::createUniqueFile(ownedTempPattern(folder, stem), path);
    if (fd < 0) throw XlsxError("一時ファイルが作れません: " + records::fileErrorText(folder, errno));
    return fd;
}

std::string makeTemp(const fs::path& folder, const std::string& stem) {
    std::string path;
    ::close(makeTempOpen(folder, stem, path));
    return path;
}

// The book's temporary file as the zip library's archive: the library writes
// the new archive straight into the file we made, through a buffer of 64 KB.
// (Given a file name, the library would write a temporary file of its own
// beside it, named by the crypto library's random numbers, whose start-up
// alone costs a few milliseconds a save, and rename it over ours.) The
// archive starts empty: nothing is read from the file.
class BookOutput {
public:
    // Takes the descriptor; closed when the library frees the source.
    static zip_source_t* create(int fd) {
        auto* out = new BookOutput(fd);
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* src = zip_source_function_create(callback, out, &error);
        zip_error_fini(&error);
        if (!src) delete out;
        return src;
    }

private:
    static constexpr std::size_t kBuffer = 64 * 1024;

    explicit BookOutput(int fd) : fd_(fd) {
        zip_error_init(&error_);
        buffer_.reserve(kBuffer);
    }
    ~BookOutput() {
        zip_error_fini(&error_);
        if (fd_ >= 0) ::close(fd_);
    }

    // The buffered bytes into the file at their place; false (the error
    // noted) when the file refuses them.
    bool flush() {
        std::size_t done = 0;
        while (done < buffer_.size()) {
            const ssize_t put = ::pwrite(fd_, buffer_.data() + done, buffer_.size() - done,
                                         static_cast<off_t>(bufferAt_ + done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                zip_error_set(&error_, ZIP_ER_WRITE, put < 0 ? errno : ENOSPC);
                return false;
            }
            done += static_cast<std::size_t>(put);
        }
        buffer_.clear();
        return true;
    }

    zip_int64_t write(const void* data, zip_uint64_t len) {
        if (bufferAt_ + buffer_.size() != at_ || buffer_.size() + len > kBuffer) {
            if (!flush()) return -1;
            bufferAt_ = at_;
        }
        if (len >= kBuffer) { // a large piece goes out as it is
            buffer_.assign(static_cast<const char*>(data), len);
            if (!flush()) return -1;
        } else {
            buffer_.append(static_cast<const char*>(data), len);
        }
        at_ += len;
        end_ = std::max(end_, at_);
        return static_cast<zip_int64_t>(len);
    }

    bool truncate() {
        buffer_.clear();
        at_ = end_ = bufferAt_ = 0;
        if (::ftruncate(fd_, 0) != 0) {
            zip_error_set(&error_, ZIP_ER_WRITE, errno);
            return false;
        }
        return true;
    }

    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* self = static_cast<BookOutput*>(state);
        switch (cmd) {
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(
                ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
                ZIP_SOURCE_REMOVE, -1);
        case ZIP_SOURCE_STAT: { // an empty archive to start from
            if (len < sizeof(zip_stat_t)) return -1;
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->valid = ZIP_STAT_SIZE;
            st->size = 0;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_READ: // nothing to read
        case ZIP_SOURCE_TELL:
            return 0;
        case ZIP_SOURCE_SEEK:
            return zip_source_seek_compute_offset(0, 0, data, len, &self->error_) < 0 ? -1 : 0;
        case ZIP_SOURCE_BEGIN_WRITE:
        case ZIP_SOURCE_ROLLBACK_WRITE:
        case ZIP_SOURCE_REMOVE:
            return self->truncate() ? 0 : -1;
        case ZIP_SOURCE_WRITE:
            return self->write(data, len);
        case ZIP_SOURCE_SEEK_WRITE: {
            const zip_int64_t to = zip_source_seek_compute_offset(self->at_, self->end_, data, len, &self->error_);
            if (to < 0) return -1;
            self->at_ = static_cast<zip_uint64_t>(to);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return static_cast<zip_int64_t>(self->at_);
        case ZIP_SOURCE_COMMIT_WRITE:
            return self->flush() ? 0 : -1;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error_, data, len);
        case ZIP_SOURCE_FREE:
            delete self;
            return 0;
        default:
            zip_error_set(&self->error_, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    int fd_;
    zip_error_t error_{};
    std::string buffer_;        // bytes not yet written, for the file from bufferAt_ on
    zip_uint64_t bufferAt_ = 0; // where the buffer's bytes go
    zip_uint64_t at_ = 0;       // the write position
    zip_uint64_t end_ = 0;      // the size of what was written
};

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

    // the parts written from text: the book's own texts (not copied: a part
    // carried whole, such as a picture, may be large) and those made here
    std::map<std::string, const std::string*> out;
    for (const auto& [name, text] : impl.texts) out[name] = &text;
    std::map<std::string, std::string> made;
    auto put = [&](const std::string& name, std::string text) {
        std::string& slot = made[name];
        slot = std::move(text);
        out[name] = &slot;
    };
    put(impl.workbookPart, xmlToString(impl.workbook));
    put(relsOf(impl.workbookPart), xmlToString(impl.workbookRels));
    put("[Content_Types].xml", xmlToString(impl.contentTypes));
    // styles never parsed are written as stored
    if (!impl.stylesPart.empty() && impl.stylesLoaded) put(impl.stylesPart, xmlToString(impl.stylesDoc));

    TempFiles temps;
    std::map<std::string, std::string> fileParts; // part -> temp file holding it
    struct Packed {
        std::string head, tail;
        PackedRows::Sealed rows;
    };
    std::map<std::string, Packed> packedParts; // streamed sheets: their text around the packed rows
    // A sheet whose rows live outside its DOM goes through a temporary file:
    // the DOM's text up to `at`, the rows, the text after `at + skip`.
    auto spliced = [&](SheetPart& s, const std::string& xml, std::size_t at, std::size_t skip,
                       const std::function<void(std::FILE*)>& rows) {
        std::string path = makeTemp(folder, "sheet");
        temps.paths.push_back(path);
        const int fd = records::openRegular(path, O_WRONLY | O_TRUNC);
        std::FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
        if (!f) {
            if (fd >= 0) ::close(fd);
            throw XlsxError("一時ファイルが作れません: " + path);
        }
        try {
            writeFileFully(f, xml.data(), at);
            rows(f);
            writeFileFully(f, xml.data() + at + skip, xml.size() - at - skip);
        } catch (...) {
            std::fclose(f);
            throw;
        }
        if (std::fclose(f) != 0) throw XlsxError("一時ファイルに書けません（ディスクの空きを確認してください）");
        fileParts[s.part] = path;
        out.erase(s.part);
    };
    for (auto& s : impl.sheets) {
        if (!s->changed || !s->doc) continue;
        auto ws = s->doc->child("worksheet");
        if (auto dim = ws.child("dimension")) ws.remove_child(dim);
        if (s->rowsKept) {
            // the rows as stored take the place of the placeholder element
            const std::string xml = xmlToString(*s->doc);
            const std::string token = std::string("<!--") + kRowsMark + "-->";
            const auto at = xml.find(token);
            const auto open = at == std::string::npos || at == 0 ? std::string::npos : xml.rfind('<', at - 1);
            const auto close = at == std::string::npos ? std::string::npos : xml.find('>', at + token.size());
            if (open == std::string::npos || close == std::string::npos)
                throw XlsxError("シートを書き出せません: " + s->name);
            SheetPart& part = *s;
            spliced(part, xml, open, close + 1 - open, [&](std::FILE* f) {
                if (!part.rowsFile) {
                    readPartRange(impl.zip.get(), part.part, part.rowsBegin, part.rowsEnd,
                                  [&](std::string_view bytes) { writeFileFully(f, bytes.data(), bytes.size()); });
                    return;
                }
                readTempFile(part.rowsFile, [&](std::string_view bytes) { writeFileFully(f, bytes.data(), bytes.size()); });
            });
            continue;
        }
        if (!s->firstStreamRow) {
            put(s->part, xmlToString(*s->doc));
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
        // the rows are packed already: the entry is the packed text before
        // them, the rows and the text after them, joined
        packedParts[s->part] = {xml.substr(0, at), xml.substr(at + token.size()), s->spill->seal()};
        out.erase(s->part);
    }

    std::string tmpBook;
    const int tmpBookFd = makeTempOpen(folder, target.filename().string(), tmpBook);
    temps.paths.push_back(tmpBook);
    zip_source_t* bookSource = BookOutput::create(tmpBookFd);
    if (!bookSource) {
        ::close(tmpBookFd);
        throw XlsxError("ブックを書き出せません: " + target.string());
    }
    zip_error_t openError;
    zip_error_init(&openError);
    zip_t* z = zip_open_from_source(bookSource, ZIP_CREATE | ZIP_TRUNCATE, &openError);
    zip_error_fini(&openError);
    if (!z) {
        zip_source_free(bookSource); // closes the file
        throw XlsxError("ブックを書き出せません: " + target.string());
    }
    std::unique_ptr<zip_t, ZipCloser> dst(z);
    // the texts of `out` live until zip_close
    auto addBuffer = [&](const std::string& name, const std::string& data) {
        zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
        if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            if (src) zip_source_free(src);
            throw XlsxError("ブックを書き出せません: " + name);
        }
    };
    std::set<std::string> written;
    // [Content_Types].xml first, as readers expect
    addBuffer("[Content_Types].xml", *out["[Content_Types].xml"]);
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
            // a sheet with its rows carried over: the fastest level (the library's
            // default is the slowest one; a list compresses well at any level)
            zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 1);
            return;
        }
        if (auto it = packedParts.find(name); it != packedParts.end()) {
            zip_source_t* src = splicedSource(z, it->second.head, it->second.rows, it->second.tail);
            if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
                if (src) zip_source_free(src);
                throw XlsxError("ブックを書き出せません: " + name);
            }
            return;
        }
        if (auto it = out.find(name); it != out.end()) {
            addBuffer(name, *it->second);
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
    for (auto& [name, packed] : packedParts) addPart(name);

    if (zip_close(z) != 0) {
        std::string why = zip_strerror(z);
        throw XlsxError("ブックを保存できません（" + why + "）: " + target.string());
    }
    dst.release();
    // A book replaced keeps its mode; a new one gets the mode of a new file
    // of its folder (group-shared in a shared folder, else the user's alone).
    struct stat old {};
    std::string targetName;
    records::Folder targetDir = records::Folder::of(target, targetName);
    const mode_t mode = targetDir.ok() && ::fstatat(targetDir.fd(), targetName.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
                                S_ISREG(old.st_mode)
                            ? (old.st_mode & 0777)
                            : records::newFileMode(target.has_parent_path() ? target.parent_path() : fs::path("."));
    // On a handle of the file itself: a link or anything but a regular file
    // swapped in for it is never moded, nor renamed over the book.
    const int tmpFd = records::openRegular(tmpBook, O_RDONLY);
    if (tmpFd < 0 || ::fchmod(tmpFd, mode) != 0) {
        const int error = errno;
        if (tmpFd >= 0) ::close(tmpFd);
        throw XlsxError("ブックを保存できません: " + records::fileErrorText(tmpBook, error));
    }
    ::close(tmpFd);
    if (const int error = records::renameFile(tmpBook, target); error != 0)
        throw XlsxError("ブックを保存できません: " + records::fileErrorText(target, error));
    temps.paths.erase(std::find(temps.paths.begin(), temps.paths.end(), tmpBook));
}

} // namespace tmv::xlsx
