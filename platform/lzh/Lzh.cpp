#include "platform/lzh/Lzh.h"

#include "platform/codec/Cp932.h"
#include "platform/lzh/ArchiveReader.h"
#include "platform/lzh/ArchiveWriter.h"
#include "platform/lzh/Crc16.h"
#include "platform/lzh/PackAhead.h"
#include "platform/records/FileOps.h"
#include "platform/records/Permissions.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <lhasa.h>
}

namespace fs = std::filesystem;

namespace tmv::lzh {
namespace {

// Temporary files -------------------------------------------------------------

std::string randomSuffix() {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(engine()));
    return text;
}

// Creates a new, empty file beside `target` with the mode of a new file of
// that folder, held locked while it is written (see removeStaleTemporaries).
int createTempBeside(const fs::path& target, fs::path& temp) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = target.parent_path() / ("." + target.filename().string() + "." + randomSuffix() + ".tmp");
        const int fd = records::createNew(temp, O_WRONLY);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX | LOCK_NB);
            return fd;
        }
        if (errno != EEXIST)
            throw ioError(target.string(), "作成できません", errno);
    }
    throw ioError(target.string(), "作成できません", EEXIST);
}

// Removes a temporary file unless it was renamed into place.
class TempGuard {
public:
    explicit TempGuard(fs::path path) : path_(std::move(path)) {}
    ~TempGuard() {
        if (!path_.empty())
            records::removeFile(path_);
    }
    TempGuard(const TempGuard&) = delete;
    TempGuard& operator=(const TempGuard&) = delete;
    void release() { path_.clear(); }

private:
    fs::path path_;
};

void syncFolder(const fs::path& folder) {
    const int fd = records::openFolder(folder);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void renameInto(const fs::path& from, const fs::path& to) {
    if (const int error = records::renameFile(from, to); error != 0)
        throw ioError(to.string(), "書き込めません", error);
}

// Archiving -------------------------------------------------------------------

struct Item {
    fs::path source;  // on disk
    std::string name; // UTF-8 path from the base, '/'-separated
    bool directory = false;
    struct stat st {};
};

std::string cp932Name(const std::string& utf8, const fs::path& source) {
    auto bytes = codec::tryToCp932(utf8);
    if (!bytes)
        throw LzhError(ErrorKind::BadName, "ファイル名にシフトJIS（CP932）で表せない文字「" +
                                               codec::firstUnrepresentable(utf8) +
                                               "」があるため書庫に入れられません: " + source.string());
    return *bytes;
}

std::uint32_t clampTime(std::int64_t t) {
    if (t < 0)
        return 0;
    if (t > std::numeric_limits<std::uint32_t>::max())
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(t);
}

class Collector {
public:
    Collector(const fs::path& skip, std::function<bool(const fs::path&)> leaveOut)
        : skip_(skip), leaveOut_(std::move(leaveOut)) {}

    std::vector<Item> items;

    // A source named by the caller is followed when it is a link; below it
    // only folders and regular files go into the archive. Anything else (a
    // link to a file or a folder, a FIFO, a device) is refused by name: a link
    // planted in a shared tree would otherwise carry another user's private
    // file into the archive, and from there by a restore into the tree.
    void add(const fs::path& path, const std::string& name, bool named = false) {
        if (path == skip_ || (!named && leaveOut_ && leaveOut_(path)))
            return;
        struct stat lst {};
        // Looked at under the handle of its folder, walked without links.
        std::string last;
        const records::Folder folder = records::Folder::of(path, last);
        if (!folder.ok() ||
            ::fstatat(folder.fd(), last.c_str(), &lst, named ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
            throw ioError(path.string(), "読み込めません", errno);
        if (S_ISDIR(lst.st_mode)) {
            if (!name.empty())
                items.push_back(Item{path, name, true, lst});
            addChildren(path, name);
            return;
        }
        if (!S_ISREG(lst.st_mode))
            throw LzhError(ErrorKind::Io,
                           std::string(S_ISLNK(lst.st_mode) ? "リンクは書庫に入れられません"
                                                            : "書庫に入れられない種類のファイルです（特殊ファイル）") +
                               ": " + path.string());
        items.push_back(Item{path, name, false, lst});
    }

private:
    void addChildren(const fs::path& folder, const std::string& name) {
        std::vector<std::string> children;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            children.push_back(it->path().filename().string());
        if (ec)
            throw ioError(folder.string(), "読み込めません", ec.value());
        std::sort(children.begin(), children.end());
        for (const auto& child : children)
            add(folder / child, name.empty() ? child : name + "/" + child);
    }

    fs::path skip_;
    std::function<bool(const fs::path&)> leaveOut_;
};

fs::path normalAbsolute(const fs::path& p) {
    fs::path n = fs::absolute(p).lexically_normal();
    if (!n.has_filename() && n.has_parent_path() && n != n.root_path())
        n = n.parent_path();
    return n;
}

EntryHeader headerFor(const Item& item) {
    EntryHeader h;
    const auto slash = item.name.rfind('/');
    const std::string folder =
        item.directory ? item.name : (slash == std::string::npos ? "" : item.name.substr(0, slash));
    const std::string file =
        item.directory ? "" : item.name.substr(slash == std::string::npos ? 0 : slash + 1);
    h.directory = cp932Name(folder, item.source);
    h.name = cp932Name(file, item.source);
    h.mtime = clampTime(item.st.st_mtim.tv_sec);
    h.unixMode = static_cast<std::uint32_t>(item.st.st_mode) & 0xFFFF;
    return h;
}

// Reading ---------------------------------------------------------------------

std::vector<std::string> split(const std::string& text, const char* separators) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (std::strchr(separators, c) && c != '\0') {
            parts.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    parts.push_back(current);
    return parts;
}

bool hasParentPart(const std::string& utf8) {
    for (const auto& part : split(utf8, "/\\"))
        if (part == "..")
            return true;
    return false;
}

// An entry checked for extraction.
struct Planned {
    std::string name; // UTF-8 path below the destination; "" = nothing to do
    Entry::Type type = Entry::Type::File;
    std::string linkTarget;
    std::uint32_t mtime = 0;
    bool hasMode = false;
    std::uint32_t mode = 0;
    std::uint64_t size = 0;
    std::uint16_t crc = 0;
};

Planned plan(const RawEntry& e, const std::string& archiveName) {
    Planned p;
    p.type = e.isSymlink ? Entry::Type::Symlink : e.isDirectory ? Entry::Type::Directory : Entry::Type::File;
    p.mtime = e.mtime;
    p.hasMode = e.hasUnixMode;
    p.mode = e.unixMode;
    p.size = e.size;
    p.crc = e.crc;

    std::string utf8;
    try {
        utf8 = codec::fromCp932(e.storedName);
        if (p.type == Entry::Type::Symlink)
            p.linkTarget = codec::fromCp932(e.storedLinkTarget);
    } catch (const codec::CodecError&) {
        throw LzhError(ErrorKind::BadName,
                       "書庫ファイル " + archiveName +
                           " に読めないファイル名があります: " + codec::fromCp932Lossy(e.storedName));
    }
    auto unsafe = [&](const std::string& why) {
        return LzhError(ErrorKind::Unsafe,
                        "書庫ファイル " + archiveName + " には" + why + "があるため展開できません: " + utf8);
    };
    auto absolute = [](const std::string& t) {
        return !t.empty() && (t.front() == '/' || t.front() == '\\');
    };
    auto hasControl = [](const std::string& t) {
        return std::any_of(t.begin(), t.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u < 0x20 || u == 0x7F;
        });
    };
    if (hasControl(utf8) || hasControl(p.linkTarget))
        throw unsafe("制御文字を含む名前");
    if (absolute(utf8))
        throw unsafe("絶対パスのファイル");
    if (hasParentPart(utf8))
        throw unsafe("「..」を含むパスのファイル");
    if (p.type == Entry::Type::Symlink &&
        (p.linkTarget.empty() || absolute(p.linkTarget) || hasParentPart(p.linkTarget)))
        throw unsafe("展開先の外を指すリンク（" + p.linkTarget + "）");

    // Level 0 and 1 headers (older tools) may separate folders with '\\'.
    std::string name;
    for (const auto& part : split(utf8, e.level < 2 ? "/\\" : "/")) {
        if (part.empty() || part == ".")
            continue;
        name += name.empty() ? part : "/" + part;
    }
    if (name.empty() && p.type != Entry::Type::Directory)
        throw unsafe("名前のないファイル");
    p.name = name;
    return p;
}

// Entries that would meet on the way: two entries of one name but of another
// kind (a folder and a file), an entry below a file, and an entry below a link
// that the archive itself makes (a link loop, or a link that leads the rest
// of the archive elsewhere). Refused before anything is written.
void checkPaths(const std::vector<Planned>& planned, const std::string& archiveName) {
    std::map<std::string, Entry::Type> kinds;
    auto refuse = [&](const std::string& why, const std::string& name) {
        return LzhError(ErrorKind::Unsafe,
                        "書庫ファイル " + archiveName + " には" + why + "があるため展開できません: " + name);
    };
    for (const Planned& p : planned) {
        if (p.name.empty())
            continue;
        auto [it, inserted] = kinds.emplace(p.name, p.type);
        if (!inserted && (it->second != p.type || p.type == Entry::Type::Symlink))
            throw refuse("同じ名前の重なるファイルとフォルダ", p.name);
    }
    for (const auto& [name, type] : kinds) {
        for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
            const auto parent = kinds.find(name.substr(0, slash));
            if (parent == kinds.end() || parent->second == Entry::Type::Directory)
                continue;
            throw refuse(parent->second == Entry::Type::Symlink ? "書庫の中のリンクを通るパス"
                                                                : "ファイルの下に置かれるファイル",
                         name);
        }
    }
}

// Checks the archive: structure, names, and with `decode` the CRC of every
// file. Without it only the headers are read (the data is checked as it is
// extracted).
std::vector<Planned> verify(const fs::path& archivePath, bool decode = true) {
    const std::string archiveName = archivePath.string();
    const std::size_t headers = scanStructure(archivePath);
    ArchiveReader reader(archivePath);
    std::vector<Planned> planned;
    RawEntry e;
    while (reader.next(e)) {
        Planned p = plan(e, archiveName);
        if (p.type == Entry::Type::File) {
            std::string method = e.method;
            if (!lha_decoder_for_name(method.data()))
                throw LzhError(ErrorKind::Damaged, "書庫ファイル " + archiveName + " の " + p.name +
                                                       " は対応していない圧縮形式（" + e.method + "）です");
            if (decode && !reader.check())
                throw LzhError(ErrorKind::Damaged, "書庫ファイル " + archiveName + " は壊れています（" +
                                                       p.name + " のCRCが一致しません）");
        }
        planned.push_back(std::move(p));
    }
    if (planned.size() != headers)
        throw LzhError(ErrorKind::Damaged,
                       "書庫ファイル " + archiveName + " は壊れています（見出しを読めません）");
    checkPaths(planned, archiveName);
    return planned;
}

// Writes the entry's data into a new temporary file beside `target` and
// answers its path; the caller renames it into place.
// Without `durable` the file is not flushed one by one: the caller syncs once.
fs::path writeFile(ArchiveReader& reader, const Planned& p, const fs::path& target,
                   const std::string& archiveName, bool durable = true) {
    fs::path temp;
    const int fd = createTempBeside(target, temp);
    TempGuard guard(temp);
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0)
                ::close(fd);
        }
    } closer{fd};

    std::vector<std::uint8_t> buffer(64 * 1024);
    std::uint16_t crc = 0;
    std::uint64_t length = 0;
    for (;;) {
        const std::size_t n = reader.read(buffer.data(), buffer.size());
        if (n == 0)
            break;
        crc = crc16(crc, buffer.data(), n);
        length += n;
        for (std::size_t done = 0; done < n;) {
            const ssize_t w = ::write(fd, buffer.data() + done, n - done);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                throw ioError(target.string(), "書き込めません", errno);
            }
            done += static_cast<std::size_t>(w);
        }
    }
    if (length != p.size || crc != p.crc)
        throw LzhError(ErrorKind::Damaged, "書庫ファイル " + archiveName + " は壊れています（" + p.name +
                                               " のCRCが一致しません）");
    // The stored mode bits are not used: the file keeps the mode of a new
    // file of its folder, so an archive never widens who may read it.
    const struct timespec times[2] = {{0, UTIME_NOW}, {static_cast<time_t>(p.mtime), 0}};
    ::futimens(fd, times);
    if (durable && ::fsync(fd) != 0 && errno != EINVAL)
        throw ioError(target.string(), "書き込めません", errno);
    closer.fd = -1;
    if (::close(fd) != 0)
        throw ioError(target.string(), "書き込めません", errno);
    guard.release();
    return temp;
}

// Makes the link under a temporary name beside `target` and answers it.
fs::path writeLink(const Planned& p, const fs::path& target) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path temp =
            target.parent_path() / ("." + target.filename().string() + "." + randomSuffix() + ".tmp");
        const records::Folder folder = records::Folder::open(target.parent_path());
        if (!folder.ok())
            throw ioError(target.string(), "作成できません", errno);
        if (::symlinkat(p.linkTarget.c_str(), folder.fd(), temp.filename().c_str()) != 0) {
            if (errno == EEXIST)
                continue;
            throw ioError(target.string(), "作成できません", errno);
        }
        return temp;
    }
    throw ioError(target.string(), "作成できません", EEXIST);
}

// What an extraction has made so far, taken back unless it completes: the
// temporary files and links (renamed into place only when every entry has
// been written) and the folders it created.
class Undo {
public:
    ~Undo() {
        if (done_)
            return;
        for (const auto& [temp, target] : staged_)
            records::removeFile(temp);
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it)
            records::removeEmptyFolder(*it);
    }
    // Every missing level from `base` down to `folder`, each recorded. The
    // levels are walked on handles (openat, never through a link) and made
    // with mkdirat, moded on their handle: a link or a FIFO standing below
    // `base` is refused by name, so no file of the archive lands elsewhere.
    void makeFolders(const fs::path& base, const fs::path& folder) {
        std::string unused;
        int dir = records::openFolderOf(base / "x", unused); // `base` itself as its path leads
        if (dir < 0)
            throw ioError(base.string(), "開けません", errno);
        struct Closer {
            int& fd;
            ~Closer() {
                if (fd >= 0)
                    ::close(fd);
            }
        } closer{dir};
        fs::path current = base;
        for (const fs::path& part : folder.lexically_relative(base)) {
            if (part.empty() || part == ".")
                continue;
            current /= part;
            const std::string name = part.string();
            struct stat st {};
            int next = -1;
            if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISLNK(st.st_mode))
                    throw LzhError(ErrorKind::Unsafe, "展開先にリンクがあるため展開できません: " + current.string());
                if (!S_ISDIR(st.st_mode))
                    throw ioError(current.string(), "作成できません", ENOTDIR);
                next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                if (next < 0)
                    throw ioError(current.string(), "開けません", errno);
            } else {
                next = records::makeFolderUnder(dir, name);
                if (next < 0)
                    throw ioError(current.string(), "作成できません", errno);
                folders_.push_back(current);
            }
            ::close(dir);
            dir = next;
        }
    }
    void stage(fs::path temp, fs::path target) { staged_.emplace_back(std::move(temp), std::move(target)); }
    // Puts every staged file in place.
    void commit() {
        for (auto& [temp, target] : staged_) {
            renameInto(temp, target);
            temp.clear();
        }
        done_ = true;
    }

private:
    std::vector<std::pair<fs::path, fs::path>> staged_;
    std::vector<fs::path> folders_;
    bool done_ = false;
};

// What is on disk where the entries go: a file where a folder is needed, or
// a folder where a file would go, refuses the archive before anything is
// written.
void checkDestination(const std::vector<Planned>& planned, const fs::path& dest) {
    for (const Planned& p : planned) {
        if (p.name.empty())
            continue;
        fs::path current = dest;
        const fs::path rel(p.name);
        std::size_t left = static_cast<std::size_t>(std::distance(rel.begin(), rel.end()));
        for (const fs::path& part : rel) {
            current /= part;
            --left;
            struct stat st {};
            const bool isLeaf = left == 0;
            std::string last;
            const records::Folder holder = records::Folder::of(current, last);
            if (!holder.ok() || ::fstatat(holder.fd(), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                break; // made by the extraction
            // A link is never taken for a folder: only a file entry may
            // replace one (the rename replaces the link, not what it names).
            if (S_ISLNK(st.st_mode) && (!isLeaf || p.type == Entry::Type::Directory))
                throw LzhError(ErrorKind::Unsafe, "展開先にリンクがあるため展開できません: " + current.string());
            const bool folder = S_ISDIR(st.st_mode);
            if (!isLeaf && !folder)
                throw LzhError(ErrorKind::Unsafe, "展開先にフォルダと同じ名前のファイルがあるため展開できません: " +
                                                      current.string());
            if (isLeaf && folder != (p.type == Entry::Type::Directory))
                throw LzhError(ErrorKind::Unsafe,
                               std::string("展開先に同じ名前の") + (folder ? "フォルダ" : "ファイル") +
                                   "があるため展開できません: " + current.string());
        }
    }
}

Result failureOf(const LzhError& e) {
    return Result::failure(e.kind(), e.what());
}

Result unexpected(const std::exception& e) {
    return Result::failure(ErrorKind::Io, std::string("書庫の処理中にエラーが発生しました: ") + e.what());
}

} // namespace

Result archive(const std::vector<fs::path>& sources, const fs::path& base, const fs::path& archivePath,
               Method method) {
    ArchiveOptions options;
    options.method = method;
    return archive(sources, base, archivePath, options);
}

Result archive(const std::vector<fs::path>& sources, const fs::path& base, const fs::path& archivePath,
               const ArchiveOptions& options) {
    const Method method = options.method;
    try {
        const fs::path baseAbs = normalAbsolute(base);
        const fs::path target = normalAbsolute(archivePath);
        std::error_code ec;
        if (!fs::is_directory(baseAbs, ec))
            return Result::failure(ErrorKind::Io, "基準フォルダがありません: " + baseAbs.string());
        if (!fs::is_directory(target.parent_path(), ec))
            return Result::failure(ErrorKind::Io,
                                   "書庫の保存先フォルダがありません: " + target.parent_path().string());

        Collector collector(target, options.skip);
        for (const auto& source : sources) {
            const fs::path abs = normalAbsolute(source);
            const fs::path rel = abs.lexically_relative(baseAbs);
            if (rel.empty() || *rel.begin() == "..")
                return Result::failure(ErrorKind::Unsafe, source.string() + " は基準フォルダ " +
                                                              baseAbs.string() + " の中にありません");
            collector.add(abs, rel == "." ? std::string() : rel.generic_string(), true);
        }
        std::vector<std::pair<EntryHeader, const Item*>> entries;
        entries.reserve(collector.items.size());
        for (const auto& item : collector.items)
            entries.emplace_back(headerFor(item), &item);

        // Where each file's bytes come from; the small ones are packed ahead
        // on other threads while the writer works through the large ones.
        std::vector<fs::path> contents(entries.size());
        std::vector<bool> ahead(entries.size(), false);
        std::vector<fs::path> packedAhead;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Item& item = *entries[i].second;
            if (item.directory)
                continue;
            const auto from = options.contentFrom.find(item.source);
            contents[i] = from != options.contentFrom.end() ? from->second : item.source;
            std::uintmax_t size = static_cast<std::uintmax_t>(item.st.st_size);
            if (from != options.contentFrom.end()) {
                std::error_code sizeError;
                size = fs::file_size(contents[i], sizeError);
                if (sizeError)
                    continue; // addFile() reports it in its turn
            }
            if (method != Method::Stored && size <= PackAhead::kLargestFile) {
                ahead[i] = true;
                packedAhead.push_back(contents[i]);
            }
        }

        fs::path temp;
        const int fd = createTempBeside(target, temp);
        TempGuard guard(temp);
        ArchiveWriter writer(fd, target.string());
        PackAhead packer(std::move(packedAhead), method);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const EntryHeader& header = entries[i].first;
            if (entries[i].second->directory)
                writer.addDirectory(header);
            else if (ahead[i])
                writer.addPacked(header, packer.take());
            else
                writer.addFile(header, contents[i], method);
        }
        writer.finish();
        renameInto(temp, target);
        guard.release();
        syncFolder(target.parent_path());
        return Result::success();
    } catch (const LzhError& e) {
        return failureOf(e);
    } catch (const std::exception& e) {
        return unexpected(e);
    }
}

Result extract(const fs::path& archivePath, const fs::path& destination) {
    return extract(archivePath, destination, ExtractOptions{});
}

Result extract(const fs::path& archivePath, const fs::path& destination, const ExtractOptions& options) {
    // Structure and names are always checked before anything is written.
    // The data is either decoded twice (checked whole first) or checked
    // while it is written: each file goes to a temporary file that is put in
    // place only when every entry has been written and checked, so a damaged
    // archive leaves nothing behind either way.
    try {
        const std::vector<Planned> planned = verify(archivePath, options.checkFirst);
        const fs::path dest = normalAbsolute(destination);
        std::error_code ec;
        if (fs::exists(dest, ec))
            checkDestination(planned, dest);
        Undo undo;
        if (!fs::is_directory(dest, ec)) {
            fs::path top = dest;
            while (!fs::exists(top, ec) && top.has_parent_path() && top.parent_path() != top)
                top = top.parent_path();
            undo.makeFolders(top, dest);
        }

        ArchiveReader reader(archivePath);
        RawEntry e;
        for (const Planned& p : planned) {
            // The same entries as checked, unless the file was replaced meanwhile.
            if (!reader.next(e) || plan(e, archivePath.string()).name != p.name)
                throw LzhError(ErrorKind::Damaged,
                               "書庫ファイル " + archivePath.string() + " が展開中に変更されました");
            if (p.name.empty())
                continue;
            const fs::path target = dest / fs::path(p.name);
            switch (p.type) {
            case Entry::Type::Directory:
                undo.makeFolders(dest, target);
                break;
            case Entry::Type::Symlink:
                undo.makeFolders(dest, target.parent_path());
                undo.stage(writeLink(p, target), target);
                break;
            case Entry::Type::File:
                undo.makeFolders(dest, target.parent_path());
                undo.stage(writeFile(reader, p, target, archivePath.string(), options.durable), target);
                break;
            }
        }
        undo.commit();
        return Result::success();
    } catch (const LzhError& e) {
        return failureOf(e);
    } catch (const std::exception& e) {
        return unexpected(e);
    }
}

Listing list(const fs::path& archivePath) {
    Listing listing;
    try {
        std::size_t headers = 0;
        Result structure = Result::success();
        try {
            headers = scanStructure(archivePath);
        } catch (const LzhError& e) {
            if (e.kind() != ErrorKind::Damaged)
                throw;
            structure = failureOf(e);
        }
        ArchiveReader reader(archivePath);
        RawEntry e;
        while (reader.next(e)) {
            Entry entry;
            std::string name = codec::fromCp932Lossy(e.storedName);
            while (name.size() > 1 && name.back() == '/')
                name.pop_back();
            entry.path = name;
            entry.type = e.isSymlink     ? Entry::Type::Symlink
                         : e.isDirectory ? Entry::Type::Directory
                                         : Entry::Type::File;
            entry.linkTarget = codec::fromCp932Lossy(e.storedLinkTarget);
            entry.method = e.method;
            entry.size = e.size;
            entry.compressedSize = e.compressedSize;
            entry.mtime = e.mtime;
            entry.crc = e.crc;
            listing.entries.push_back(std::move(entry));
        }
        if (!structure.ok())
            listing.result = structure;
        else if (listing.entries.size() != headers)
            listing.result = Result::failure(ErrorKind::Damaged, "書庫ファイル " + archivePath.string() +
                                                                     " は壊れています（見出しを読めません）");
    } catch (const LzhError& e) {
        listing.result = failureOf(e);
    } catch (const std::exception& e) {
        listing.result = unexpected(e);
    }
    return listing;
}

Result test(const fs::path& archivePath) {
    try {
        verify(archivePath);
        return Result::success();
    } catch (const LzhError& e) {
        return failureOf(e);
    } catch (const std::exception& e) {
        return unexpected(e);
    }
}

std::size_t removeStaleTemporaries(const fs::path& folder, std::chrono::seconds minAge) {
    return records::removeStaleFiles(
        folder,
        [](const std::string& name) {
            // "." + name + "." + 16 hex digits + ".tmp"
            constexpr std::size_t tail = 1 + 16 + 4;
            if (name.size() < 2 + tail || name.front() != '.' || name.compare(name.size() - 4, 4, ".tmp") != 0 ||
                name[name.size() - tail] != '.')
                return false;
            return std::all_of(name.end() - 20, name.end() - 4,
                               [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
        },
        minAge);
}

} // namespace tmv::lzh
