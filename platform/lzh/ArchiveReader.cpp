/*
 * Entries are reached in two ways here: ArchiveReader lets liblhasa find and decompress them,
 * while scanStructure hops from header to header by the stored sizes, on a file handle of its own.
 * next() moves to an entry and copies its header into a RawEntry; check() and read() then work on
 * that entry, so next() has to come first. Beside liblhasa's names, next() takes the names from
 * the raw header bytes and falls back on liblhasa's when these cannot be parsed.
 */
#include "platform/lzh/ArchiveReader.h"

#include "platform/lzh/LzhError.h"
#include "platform/records/Permissions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <lhasa.h>
}

namespace tmv::lzh {

struct ArchiveReader::Impl {
    std::string name;
    FILE* file = nullptr;
    LHAInputStream* stream = nullptr;
    LHAReader* reader = nullptr;

    // Frees in the reverse order of opening, as the reader works on the stream and the stream on
    // the FILE. Each may still be null: the constructor can throw halfway and leaves the cleaning
    // up to this destructor.
    ~Impl() {
        if (reader)
            lha_reader_free(reader);
        if (stream)
            lha_input_stream_free(stream);
        if (file)
            std::fclose(file);
    }
};

namespace {

// The archive opened for reading: a regular file walked by handle, never a
// link or a FIFO.
FILE* openArchive(const std::filesystem::path& file) {
    const int fd = records::openRegular(file, O_RDONLY);
    if (fd < 0)
        return nullptr;
    FILE* f = ::fdopen(fd, "rb");
    // The descriptor still belongs to this function when fdopen fails. close() may change errno,
    // which the callers turn into their message, so it is kept across the call.
    if (!f) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return f;
}

} // namespace

ArchiveReader::ArchiveReader(const std::filesystem::path& file) : impl_(std::make_unique<Impl>()) {
    impl_->name = file.string();
    impl_->file = openArchive(file);
    if (!impl_->file)
        throw ioError(impl_->name, "開けません", errno);
    // The decoders ask for a few bytes at a time: read the archive in large pieces.
    std::setvbuf(impl_->file, nullptr, _IOFBF, 256 * 1024);
    // setvbuf had to come before this, as it is allowed only ahead of the first operation on a
    // FILE. If no stream comes back, reader stays null, so one test below covers both failures.
    impl_->stream = lha_input_stream_from_FILE(impl_->file);
    if (impl_->stream)
        impl_->reader = lha_reader_new(impl_->stream);
    if (!impl_->reader)
        throw LzhError(ErrorKind::Io, impl_->name + " を開けません（メモリが足りません）");
    // Every entry once, as stored.
    lha_reader_set_dir_policy(impl_->reader, LHA_READER_DIR_PLAIN);
}

// Defaulted here and not in the class, because unique_ptr needs the complete Impl to delete it.
ArchiveReader::~ArchiveReader() = default;

namespace {



std::uint32_t u16At(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8);
}

// Little-endian, put together byte by byte, so neither the alignment of p nor the host's byte
// order matters: 78 56 34 12 gives 0x12345678.
std::uint32_t u32At(const std::uint8_t* p) {
    return u16At(p) | (u16At(p + 2) << 16);
}

// The folder part and file name as a header of level 0, 1 or 2 stores them.
bool storedNames(const std::uint8_t* raw, std::size_t length, int level, std::string& folder,
                 std::string& file) {
    if (!raw || length < 24)
        return false;
    std::size_t chain = 0; // where the size of the first extended header lies
    if (level == 0 || level == 1) {
        // A length byte, then the name: with n = 5 it fills bytes 22 to 26. In level 1 an extended
        // header may still replace it.
        const std::size_t n = raw[21];
        if (22 + n > length)
            return false;
        file.assign(raw + 22, raw + 22 + n);
        if (level == 1)
            chain = raw[0]; // the last two bytes of the basic header
    } else if (level == 2) {
        chain = 24;
    } else {
        // Level 3 ends here too; next() then uses liblhasa's names.
        return false;
    }
    if (chain != 0) {
        // Each extended header: type, data, size of the next one; `size` counts all three.
        std::size_t at = chain;
        // In level 2 the first size lies at 24. For the name "a.txt" it is 8: the type is at 26,
        // the text at 27 to 31, and the next size at 32, which is at + size.
        while (at + 2 <= length) {
            const std::size_t size = u16At(raw + at);
            if (size == 0)
                break;
            const std::size_t h = at + 2;
            // Below 3 there is no room for the type byte and the next size, and the range copied
            // below would end before it starts.
            if (size < 3 || h + size > length)
                return false;
            const std::string data(raw + h + 1, raw + h + size - 2);
            if (raw[h] == 0x01)
                file = data;
            else if (raw[h] == 0x02)
                folder = data;
            at += size;
        }
    }
    for (std::string* s : {&folder, &file})
        for (char& c : *s)
            if (static_cast<unsigned char>(c) == 0xFF)
                c = '/';
    // "docs" and "a.txt" become "docs/a.txt"; a folder without a file name stays as stored.
    if (!folder.empty() && folder.back() != '/' && !file.empty())
        folder.push_back('/');
    return true;
}

} // namespace

bool ArchiveReader::next(RawEntry& entry) {
    LHAFileHeader* h = lha_reader_next_file(impl_->reader);
    if (!h)
        return false;
    // Cleared first, since fields set only for some entries, such as symlinkTarget, would
    // otherwise keep the value of the entry before.
    entry = RawEntry{};
    entry.path = h->path ? h->path : "";
    entry.filename = h->filename ? h->filename : "";
    entry.isSymlink = h->symlink_target != nullptr;
    if (entry.isSymlink)
        entry.symlinkTarget = h->symlink_target;
    entry.method.assign(h->compress_method, strnlen(h->compress_method, sizeof h->compress_method));
    entry.isDirectory = !entry.isSymlink && entry.method == LHA_COMPRESS_TYPE_DIR;
    entry.size = h->length;
    entry.compressedSize = h->compressed_length;
    entry.mtime = h->timestamp;
    entry.crc = h->crc;
    entry.hasUnixMode = LHA_FILE_HAVE_EXTRA(h, LHA_FILE_UNIX_PERMS);
    entry.unixMode = h->unix_perms;
    entry.level = h->header_level;

    std::string folder, file;
    if (storedNames(h->raw_data, h->raw_data_len, h->header_level, folder, file)) {
        if (entry.isSymlink) {
            // A link keeps its target in the file name: "a|b/c" gives the name "a" and the target
            // "b/c", divided at the first bar.
            const auto bar = file.find('|');
            if (bar != std::string::npos) {
                entry.storedLinkTarget = file.substr(bar + 1);
                file.erase(bar);
            }
        }
        entry.storedName = folder + file;
    } else {
        entry.storedName = entry.path + entry.filename;
        entry.storedLinkTarget = entry.symlinkTarget;
    }
    return true;
}

bool ArchiveReader::check() {
    return lha_reader_check(impl_->reader, nullptr, nullptr) != 0;
}

std::size_t ArchiveReader::read(void* buffer, std::size_t size) {
    return lha_reader_read(impl_->reader, buffer, size);
}

std::size_t scanStructure(const std::filesystem::path& file) {
    const std::string name = file.string();
    FILE* f = openArchive(file);
    if (!f)
        throw ioError(name, "開けません", errno);
    struct Closer {
        FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};

    auto damaged = [&name](const char* what) {
        return LzhError(ErrorKind::Damaged, "書庫ファイル " + name + " は" + what);
    };
    if (std::fseek(f, 0, SEEK_END) != 0)
        throw ioError(name, "読み込めません", errno);
    const long sizeLong = std::ftell(f);
    if (sizeLong < 0)
        throw ioError(name, "読み込めません", errno);
    const auto size = static_cast<std::uint64_t>(sizeLong);
    // Without this test an empty file would leave the loop at once and pass for an archive of 0
    // entries.
    if (size == 0)
        throw damaged("空のファイルです（LZH形式の書庫ではありません）");

    std::uint64_t at = 0;
    std::size_t entries = 0;
    for (;;) {
        if (at == size)
            break; // no end mark: accepted, as the tools do
        std::uint8_t h[28];
        if (std::fseek(f, static_cast<long>(at), SEEK_SET) != 0)
            throw ioError(name, "読み込めません", errno);
        const std::size_t got = std::fread(h, 1, sizeof h, f);
        // Tested before the length, as the end mark may be the last byte of the file, with got
        // only 1.
        if (got >= 1 && h[0] == 0)
            break; // end mark
        // 28 bytes are asked for because level 3 needs them; the first 22 do for the other levels,
        // so a short last entry may give fewer.
        if (got < 22)
            throw damaged("途中で切れています");
        if (h[2] != '-' || h[6] != '-')
            throw damaged("壊れています（LZH形式の見出しではありません）");
        std::uint64_t headerSize = 0;
        const std::uint64_t packed = u32At(h + 7);
        switch (h[20]) {
        case 0:
        case 1: // level 1: the extended headers are counted in the packed size
            // The size byte leaves out itself and the byte after it: 27 means a header of 29
            // bytes.
            headerSize = static_cast<std::uint64_t>(h[0]) + 2;
            break;
        case 2:
            headerSize = u16At(h);
            break;
        case 3:
            if (got < 28)
                throw damaged("途中で切れています");
            headerSize = u32At(h + 24);
            break;
        default:
            throw damaged("壊れています（見出しのレベルが不明です）");
        }
        // This also keeps the walk moving: each round advances by at least 22 bytes, so the loop
        // ends.
        if (headerSize < 22)
            throw damaged("壊れています（見出しの長さが不正です）");
        // The sum cannot overflow, as at is within the file and the other two are 32-bit values. A
        // header of 30 bytes with 70 packed bytes at offset 0 gives 100: a file of 100 bytes ends
        // there with one entry, one of 99 is reported as cut off.
        const std::uint64_t next = at + headerSize + packed;
        if (next > size)
            throw damaged("途中で切れています");
        at = next;
        ++entries;
    }
    return entries;
}

} // namespace tmv::lzh
