/*
 * Builds an archive from front to back on one descriptor. Impl collects output in pending and
 * writes it in blocks, with position() as the logical end. For data not packed ahead, add() writes
 * a provisional header, lets a compressor send its output through write(), and finally replaces
 * the header; data that does not shrink is cut off again and stored unchanged. FilePacker reads
 * and compresses without touching an archive, so addPacked() can write the final header at once.
 * finish() comes last, since it adds the end mark and closes the descriptor.
 */
#include "platform/lzh/ArchiveWriter.h"
#include "platform/records/Permissions.h"

#include "platform/lzh/Crc16.h"
#include "platform/lzh/LzhError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

namespace tmv::lzh {
namespace {

constexpr std::size_t kChunk = 256 * 1024;
constexpr std::uint8_t kAttrFile = 0x20;
constexpr std::uint8_t kAttrDirectory = 0x10;
constexpr std::uint8_t kOsUnix = 'U';

// Overwrites bytes in place, so the string must already reach to at + 2; appendU16 is the one that
// grows it.
void putU16(std::string& s, std::size_t at, unsigned v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void putU32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void appendU16(std::string& s, unsigned v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// The part of a header that depends on the data, where EntryHeader holds what the caller decides.
// method must point to at least 5 characters, as buildHeader copies that many.
struct HeaderFields {
    const char* method;
    std::uint32_t packed = 0;
    std::uint32_t original = 0;
    std::uint8_t attribute = kAttrFile;
    std::uint16_t crc = 0;
};

// A level-2 header. Its length depends only on the names, so a header
// written before the data can be replaced by the final one.
std::string buildHeader(const HeaderFields& f, const EntryHeader& h) {
    // 24 fixed bytes, then the extended headers. For the name "a.txt" with a mode and no folder
    // the length is 24 + 5 + 8 + 5 + 2 = 44.
    std::string s(24, '\0');
    putU16(s, 0, 0); // total size, below
    std::memcpy(&s[2], f.method, 5);
    putU32(s, 7, f.packed);
    putU32(s, 11, f.original);
    putU32(s, 15, h.mtime);
    s[19] = static_cast<char>(f.attribute);
    s[20] = 2; // header level
    putU16(s, 21, f.crc);
    s[23] = static_cast<char>(kOsUnix);

    // Extended headers, each preceded by its size (type byte + data + next size).
    auto extended = [&s](std::uint8_t type, const std::string& data) {
        if (data.size() + 3 > 0xFFFF)
            throw LzhError(ErrorKind::TooLarge, "ファイル名が長すぎます");
        // The size written here also serves as the "next size" that ends the header before it,
        // which is why the count is data plus 3.
        appendU16(s, static_cast<unsigned>(data.size() + 3));
        s.push_back(static_cast<char>(type));
        s += data;
    };
    // Kept first, so that its two data bytes lie at the same place whatever the names are: size at
    // 24, type at 26, CRC at 27.
    extended(0x00, std::string(2, '\0')); // CRC of the whole header, below
    const std::size_t crcAt = 24 + 2 + 1;
    extended(0x01, h.name);
    if (!h.directory.empty()) {
        std::string dir = h.directory;
        for (char& c : dir)
            if (c == '/')
                c = static_cast<char>(0xFF);
        // The folder part ends with a separator, whether or not the caller gave one: "docs/sub" is
        // stored as docs, 0xFF, sub, 0xFF.
        if (dir.back() != static_cast<char>(0xFF))
            dir.push_back(static_cast<char>(0xFF));
        extended(0x02, dir);
    }
    if (h.unixMode != 0) {
        std::string mode;
        appendU16(mode, h.unixMode & 0xFFFF);
        extended(0x50, mode);
    }
    appendU16(s, 0); // no further extended header
    // A first byte of zero would read as the end mark.
    if ((s.size() & 0xFF) == 0)
        s.push_back('\0');
    if (s.size() > 0xFFFF)
        throw LzhError(ErrorKind::TooLarge, "ファイル名が長すぎます");
    // The order matters: the CRC covers the whole header, so the total size must be in place and
    // the CRC's own two bytes still zero when it is computed.
    putU16(s, 0, static_cast<unsigned>(s.size()));
    putU16(s, crcAt, crc16(0, s.data(), s.size()));
    return s;
}

// Where the bytes of one file come from; read twice when it is stored after all.
class Source {
public:
    virtual ~Source() = default;
    virtual std::size_t read(std::uint8_t* buf, std::size_t size) = 0;
    virtual void rewind() = 0;
    virtual std::uint64_t sizeHint() const = 0;
};

class FileSource : public Source {
public:
    explicit FileSource(const std::filesystem::path& path) : path_(path) {
        // Walked without links, a regular file only (a FIFO is never waited
        // on): a link that replaced the file after the tree was listed is
        // refused, not read into the archive.
        fd_ = records::openRegular(path, O_RDONLY);
        if (fd_ < 0)
            throw ioError(path.string(), "読み込めません", errno);
        struct stat st {};
        // If fstat fails the hint stays 0. add() then gives up compressing after the first chunk
        // and stores the file, and FilePacker starts with a buffer of kChunk bytes.
        if (::fstat(fd_, &st) == 0)
            size_ = static_cast<std::uint64_t>(st.st_size);
    }
    ~FileSource() override { ::close(fd_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::size_t read(std::uint8_t* buf, std::size_t size) override {
        // A read interrupted by a signal is tried again; a short count is passed on as it is.
        for (;;) {
            const ssize_t n = ::read(fd_, buf, size);
            if (n >= 0)
                return static_cast<std::size_t>(n);
            if (errno != EINTR)
                throw ioError(path_.string(), "読み込めません", errno);
        }
    }
    void rewind() override {
        if (::lseek(fd_, 0, SEEK_SET) != 0)
            throw ioError(path_.string(), "読み込めません", errno);
    }
    std::uint64_t sizeHint() const override { return size_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Keeps only a view, so the bytes must outlive the object; addBytes() uses it for the length of
// one call.
class BytesSource : public Source {
public:
    explicit BytesSource(std::string_view data) : data_(data) {}
    std::size_t read(std::uint8_t* buf, std::size_t size) override {
        const std::size_t n = std::min(size, data_.size() - at_);
        std::memcpy(buf, data_.data() + at_, n);
        at_ += n;
        return n;
    }
    void rewind() override { at_ = 0; }
    std::uint64_t sizeHint() const override { return data_.size(); }

private:
    std::string_view data_;
    std::size_t at_ = 0;
};

} // namespace

// The compressors' callbacks hold a pointer to this object. It lives on the heap behind a
// unique_ptr, so moving the ArchiveWriter does not change its address.
struct ArchiveWriter::Impl {
    int fd = -1;
    std::string name; // for messages
    std::vector<std::uint8_t> pending;
    std::uint64_t flushed = 0; // bytes of the file before `pending`
    std::unique_ptr<Compressor> lh5, lh7;
    std::vector<std::uint8_t> chunk = std::vector<std::uint8_t>(kChunk);

    // Reached with an open descriptor only when finish() did not get as far as closing it. Bytes
    // still in pending are not written then.
    ~Impl() {
        if (fd >= 0)
            ::close(fd);
    }

    std::uint64_t position() const { return flushed + pending.size(); }

    // pwrite takes its offset as an argument, so replacing an earlier header does not disturb
    // where the next flush goes. It may write less than asked, hence the loop.
    void writeAll(std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw ioError(name, "書き込めません", errno);
            }
            data += n;
            size -= static_cast<std::size_t>(n);
            offset += static_cast<std::uint64_t>(n);
        }
    }

    void flush() {
        writeAll(flushed, pending.data(), pending.size());
        flushed += pending.size();
        pending.clear();
    }

    void write(const void* data, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        pending.insert(pending.end(), p, p + size);
        if (pending.size() >= (1u << 20))
            flush();
    }

    void writeAt(std::uint64_t offset, const std::string& bytes) {
        // The old bytes at offset may still be in pending. Without this flush they would be
        // written later, over the new ones. flushed does not move for the patch itself, so the
        // range must lie within what is already written.
        flush();
        writeAll(offset, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }

    // Drops everything written after `size` bytes.
    void truncate(std::uint64_t size) {
        // The cut lies within pending, and the file itself is untouched. size must not be beyond
        // position(), or resize would add zero bytes.
        if (size >= flushed) {
            pending.resize(size - flushed);
            return;
        }
        // Empties pending, so nothing of the dropped range can be written later. With 1,048,576
        // bytes flushed and 500 pending, truncate(100) leaves a file of 100 bytes, flushed at 100
        // and pending empty.
        flush();
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0)
            throw ioError(name, "書き込めません", errno);
        flushed = size;
    }

    Compressor& compressor(Method method) {
        // One compressor for each of the two methods, made at its first use and reset for later
        // files. Stored must not be passed: it would land in the lh5 slot.
        auto& slot = method == Method::Lh7 ? lh7 : lh5;
        if (!slot)
            slot = std::make_unique<Compressor>(
                method, [this](const std::uint8_t* d, std::size_t n) { write(d, n); });
        else
            slot->reset();
        return *slot;
    }

    // Both positions are logical ones, counted with pending, so they hold whether or not a flush
    // happens in between. If anything throws on the way, the provisional header stays in the
    // archive.
    void add(const EntryHeader& header, Source& source, Method method) {
        const std::uint64_t headerAt = position();
        HeaderFields fields{methodId(method)};
        const std::string placeholder = buildHeader(fields, header);
        write(placeholder.data(), placeholder.size());
        const std::uint64_t dataAt = position();

        // The header has 32 bits for each size, so 4,294,967,295 bytes is the largest file that
        // fits.
        constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
        auto tooLarge = [] {
            return LzhError(ErrorKind::TooLarge, "4GB以上のファイルは書庫に入れられません");
        };

        std::uint16_t crc = 0;
        std::uint64_t original = 0;
        // The next chunk of the file into `chunk`, counted into the CRC and the size.
        const auto readChunk = [&]() -> std::size_t {
            const std::size_t n = source.read(chunk.data(), chunk.size());
            // The CRC is taken over the bytes as read, before compression.
            crc = crc16(crc, chunk.data(), n);
            original += n;
            if (original > kLimit)
                throw tooLarge();
            return n;
        };
        bool stored = method == Method::Stored;
        if (!stored) {
            Compressor& c = compressor(method);
            // Only used to stop early: for a file of 1,000,000 bytes the attempt ends once the
            // output reaches that many. The test after the loop decides by the bytes really read.
            const std::uint64_t hint = source.sizeHint();
            bool gaveUp = false;
            while (const std::size_t n = readChunk()) {
                c.write(chunk.data(), n);
                if (c.outputBytes() >= hint) { // it will not shrink
                    gaveUp = true;
                    break;
                }
            }
            if (!gaveUp)
                c.finish();
            // The compressor's output went through write(), so the distance from dataAt is the
            // packed size. An empty file gives 0 >= 0 and is stored.
            const std::uint64_t packed = position() - dataAt;
            if (gaveUp || packed >= original) {
                stored = true;
            } else {
                // Both casts fit: readChunk kept original within the limit, and packed is smaller
                // still.
                fields.packed = static_cast<std::uint32_t>(packed);
                fields.original = static_cast<std::uint32_t>(original);
                fields.crc = crc;
            }
        }
        if (stored) {
            // When Stored was asked for from the start, this and the rewind change nothing. After
            // a failed attempt they remove the compressed bytes and start the source again; CRC
            // and size restart too, so the header describes the bytes of this second reading.
            truncate(dataAt);
            source.rewind();
            crc = 0;
            original = 0;
            while (const std::size_t n = readChunk())
                write(chunk.data(), n);
            fields = HeaderFields{methodId(Method::Stored), static_cast<std::uint32_t>(original),
                                  static_cast<std::uint32_t>(original), kAttrFile, crc};
        }
        // Fits exactly over the provisional header, since the same EntryHeader gives the same
        // length; only the method, sizes and CRCs differ.
        writeAt(headerAt, buildHeader(fields, header));
    }
};

ArchiveWriter::ArchiveWriter(int fd, std::string displayName) : impl_(std::make_unique<Impl>()) {
    impl_->fd = fd;
    impl_->name = std::move(displayName);
}

ArchiveWriter ArchiveWriter::create(const std::filesystem::path& file) {
    const int fd = records::openOrCreate(file, O_WRONLY | O_TRUNC);
    if (fd < 0)
        throw ioError(file.string(), "作成できません", errno);
    return ArchiveWriter(fd, file.string());
}

// Defaulted here, where Impl is complete. A writer that was moved from has no Impl, so its other
// methods must not be called.
ArchiveWriter::ArchiveWriter(ArchiveWriter&&) noexcept = default;
ArchiveWriter& ArchiveWriter::operator=(ArchiveWriter&&) noexcept = default;
ArchiveWriter::~ArchiveWriter() = default;

void ArchiveWriter::addFile(const EntryHeader& header, const std::filesystem::path& source, Method method) {
    FileSource in(source);
    impl_->add(header, in, method);
}

void ArchiveWriter::addBytes(const EntryHeader& header, std::string_view data, Method method) {
    BytesSource in(data);
    impl_->add(header, in, method);
}

// No header has to be replaced here, as sizes and CRC are known. The casts rely on pack() having
// refused files beyond 32 bits.
void ArchiveWriter::addPacked(const EntryHeader& header, const PackedFile& file) {
    HeaderFields fields{methodId(file.method), static_cast<std::uint32_t>(file.data.size()),
                        static_cast<std::uint32_t>(file.original), kAttrFile, file.crc};
    const std::string bytes = buildHeader(fields, header);
    impl_->write(bytes.data(), bytes.size());
    impl_->write(file.data.data(), file.data.size());
}

FilePacker::FilePacker(Method method) : method_(method) {}
FilePacker::~FilePacker() = default;

// out_ and compressor_ are shared by successive calls, so one FilePacker must not be used by two
// threads at once.
PackedFile FilePacker::pack(const std::filesystem::path& source) {
    FileSource in(source);
    PackedFile packed;
    std::string raw(static_cast<std::size_t>(in.sizeHint()), '\0');
    std::size_t have = 0;
    for (;;) {
        // Also happens for a file that kept its size, because only a read of 0 bytes shows the
        // end, and a read into no space would return 0 too early. A file of 300,000 bytes fills
        // the buffer, which doubles to 600,000; the next read gives 0 and the text is cut back to
        // 300,000.
        if (have == raw.size())
            raw.resize(std::max<std::size_t>(kChunk, raw.size() * 2)); // the file grew meanwhile
        const std::size_t n = in.read(reinterpret_cast<std::uint8_t*>(raw.data()) + have, raw.size() - have);
        if (n == 0)
            break;
        have += n;
        if (have > std::numeric_limits<std::uint32_t>::max())
            throw LzhError(ErrorKind::TooLarge, "4GB以上のファイルは書庫に入れられません");
    }
    raw.resize(have);
    packed.original = have;
    packed.crc = crc16(0, raw.data(), raw.size());
    if (method_ != Method::Stored && have > 0) {
        if (!compressor_)
            compressor_ = std::make_unique<Compressor>(
                method_, [this](const std::uint8_t* d, std::size_t n) { out_.append(reinterpret_cast<const char*>(d), n); },
                1);
        // A file that did not shrink leaves its output in out_, so it is cleared before the next
        // one.
        out_.clear();
        compressor_->reset();
        compressor_->write(raw.data(), raw.size());
        compressor_->finish();
        // Equal size counts as no gain, the same rule as in add(), so both ways store the same
        // files.
        if (out_.size() < raw.size()) {
            packed.method = method_;
            packed.data.swap(out_);
            return packed;
        }
    }
    // method keeps its default, Stored, which matches the raw bytes handed over here.
    packed.data = std::move(raw);
    return packed;
}

void ArchiveWriter::addDirectory(const EntryHeader& header) {
    // Sizes and CRC stay 0 and no data follows the header.
    HeaderFields fields{"-lhd-"};
    fields.attribute = kAttrDirectory;
    const std::string bytes = buildHeader(fields, header);
    impl_->write(bytes.data(), bytes.size());
}

void ArchiveWriter::finish() {
    const std::uint8_t endMark = 0;
    impl_->write(&endMark, 1);
    impl_->flush();
    // EINVAL means that the descriptor's kind of file cannot be synced, which is accepted; other
    // errors are reported.
    if (::fsync(impl_->fd) != 0 && errno != EINVAL)
        throw ioError(impl_->name, "書き込めません", errno);
    const int fd = impl_->fd;
    // Given up before close(), so that the destructor does not close the same number again if this
    // throws.
    impl_->fd = -1;
    if (::close(fd) != 0)
        throw ioError(impl_->name, "書き込めません", errno);
}

} // namespace tmv::lzh
