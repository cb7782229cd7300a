#include "platform/xlsx/PackedRows.h"

#include "platform/xlsx/Xlsx.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h> // crc32_combine

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <unistd.h>

namespace tmv::xlsx::detail {

namespace {

const char* const kCannotWrite = "一時ファイルに書けません（ディスクの空きを確認してください）";

} // namespace

// One raw deflate stream at the fastest level of ISA-L's deflate (a list
// packs well at any level). On a list's XML it packs about three times as
// fast as zlib's fastest level, into a stream a little smaller; the output is
// plain deflate, which every zip reader unpacks.
// Memory: about 80 KB of state, the level's buffer (148 KB; the smaller ones
// pack slower, the larger ones no better) and 64 KB of output, touched only
// as far as they are used.
struct RawDeflater {
    enum class Flush { None, Sync, Finish };

    isal_zstream z{};
    std::uint8_t levelBuffer[ISAL_DEF_LVL1_MEDIUM];
    unsigned char out[1 << 16];

    RawDeflater() {
        isal_deflate_init(&z);
        z.level = 1;
        z.level_buf = levelBuffer;
        z.level_buf_size = sizeof levelBuffer;
        z.gzip_flag = IGZIP_DEFLATE;
    }
    RawDeflater(const RawDeflater&) = delete;
    RawDeflater& operator=(const RawDeflater&) = delete;

    // Deflates the bytes, handing the packed bytes to `put(data, size)`, and
    // then, with Sync, ends on a byte boundary without a final block (more
    // may follow: an empty stored block, as zlib's Z_SYNC_FLUSH), or with
    // Finish, ends the stream with its final block.
    template <class Put> void run(std::string_view text, Flush flush, Put&& put) {
        constexpr std::size_t kPiece = std::size_t{1} << 30; // avail_in is 32 bits wide
        do {
            const std::size_t piece = std::min(text.size(), kPiece);
            const bool last = piece == text.size();
            z.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(text.data()));
            z.avail_in = static_cast<std::uint32_t>(piece);
            z.flush = last && flush == Flush::Sync ? SYNC_FLUSH : NO_FLUSH;
            z.end_of_stream = last && flush == Flush::Finish ? 1 : 0;
            for (;;) {
                z.next_out = out;
                z.avail_out = sizeof out;
                if (isal_deflate(&z) != COMP_OK)
                    throw XlsxError("ブックを書き出せません（圧縮できません）");
                put(out, sizeof out - z.avail_out);
                if (z.avail_in > 0 || z.avail_out == 0)
                    continue; // input left, or more output may be waiting
                // the flush or the end is written once the state is back at
                // a block's start, or at the stream's end
                if (!last || flush == Flush::None ||
                    z.internal_state.state == (flush == Flush::Finish ? ZSTATE_END : ZSTATE_NEW_HDR))
                    break;
            }
            text.remove_prefix(piece);
        } while (!text.empty());
    }
};

PackedRows::PackedRows() : deflater_(std::make_unique<RawDeflater>()) {
    file_ = std::tmpfile();
    if (!file_) throw XlsxError("一時ファイルが作れません");
    gathering_.reserve(kChunk + kChunk / 4);
    packer_ = std::thread([this] { packerLoop(); });
}

PackedRows::~PackedRows() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    packer_.join();
    std::fclose(file_);
}

void PackedRows::pack(std::string_view chunk, bool flush) {
    const int fd = fileno(file_);
    if (!chunk.empty())
        crc_ = crc32_gzip_refl(crc_, reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size());
    size_ += chunk.size();
    deflater_->run(chunk, flush ? RawDeflater::Flush::Sync : RawDeflater::Flush::None, [&](const unsigned char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t put = ::write(fd, data, size);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) throw XlsxError(kCannotWrite);
            data += put;
            size -= static_cast<std::size_t>(put);
            packedSize_ += static_cast<std::uint64_t>(put);
        }
    });
}

void PackedRows::packerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        std::string chunk = std::move(queue_.front());
        queue_.pop_front();
        const bool failed = !failure_.empty(); // after a failure the rest is only drained
        packing_ = true;
        lock.unlock();
        std::string why;
        if (!failed) {
            try {
                pack(chunk, false);
            } catch (const std::exception& e) {
                why = e.what();
            }
        }
        chunk.clear();
        lock.lock();
        if (!why.empty()) failure_ = why;
        spare_.push_back(std::move(chunk));
        packing_ = false;
        changed_.notify_all();
    }
}

void PackedRows::handOver() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < kQueued || !failure_.empty(); });
    if (!failure_.empty()) throw XlsxError(failure_);
    queue_.push_back(std::move(gathering_));
    gathering_.clear(); // a moved-from string is valid but unspecified
    if (!spare_.empty()) {
        gathering_ = std::move(spare_.back());
        spare_.pop_back();
    } else {
        // its whole size at once: grown by doubling, a chunk would touch
        // (and fault in) about twice its size on the way
        gathering_.reserve(kChunk + kChunk / 4);
    }
    changed_.notify_all();
}

PackedRows::Sealed PackedRows::seal() {
    if (!gathering_.empty()) handOver();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return (queue_.empty() && !packing_) || !failure_.empty(); });
    if (!failure_.empty()) throw XlsxError(failure_);
    // the packer is idle and stays so while the lock is held
    pack({}, true);
    return {fileno(file_), packedSize_, size_, crc_};
}

// ---- the spliced zip entry ------------------------------------------------------------

namespace {

struct Spliced {
    std::string head, tail; // deflated
    PackedRows::Sealed rows;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::uint64_t at = 0; // read position in the packed entry
    zip_error_t error{};

    std::uint64_t packedSize() const { return head.size() + rows.packedSize + tail.size(); }

    // Up to `len` packed bytes from the read position; -1 on a read error.
    zip_int64_t read(char* data, std::uint64_t len) {
        std::uint64_t done = 0;
        while (done < len && at < packedSize()) {
            std::uint64_t n = 0;
            if (at < head.size()) {
                n = std::min<std::uint64_t>(len - done, head.size() - at);
                std::copy_n(head.data() + at, n, data + done);
            } else if (at < head.size() + rows.packedSize) {
                const std::uint64_t off = at - head.size();
                const std::uint64_t want = std::min<std::uint64_t>(len - done, rows.packedSize - off);
                const ssize_t got = ::pread(rows.fd, data + done, want, static_cast<off_t>(off));
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) {
                    zip_error_set(&error, ZIP_ER_READ, got < 0 ? errno : 0);
                    return -1;
                }
                n = static_cast<std::uint64_t>(got);
            } else {
                const std::uint64_t off = at - head.size() - rows.packedSize;
                n = std::min<std::uint64_t>(len - done, tail.size() - off);
                std::copy_n(tail.data() + off, n, data + done);
            }
            at += n;
            done += n;
        }
        return static_cast<zip_int64_t>(done);
    }
};

zip_int64_t splicedCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* s = static_cast<Spliced*>(state);
    switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    case ZIP_SOURCE_OPEN: s->at = 0; return 0;
    case ZIP_SOURCE_READ: return s->read(static_cast<char*>(data), len);
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
        if (len < sizeof(zip_stat_t)) return -1;
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        // already deflated: the library copies the entry as it is
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_MTIME;
        st->size = s->size;
        st->comp_size = s->packedSize();
        st->comp_method = ZIP_CM_DEFLATE;
        st->crc = s->crc;
        st->mtime = std::time(nullptr);
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE: delete s; return 0;
    default: zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

} // namespace

zip_source_t* splicedSource(zip_t* zip, std::string_view head, const PackedRows::Sealed& rows, std::string_view tail) {
    auto s = std::make_unique<Spliced>();
    zip_error_init(&s->error);
    const auto crcOf = [](std::string_view text) {
        return text.empty() ? 0u : crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    };
    {
        auto d = std::make_unique<RawDeflater>(); // ends on a byte boundary without a final block: the rows follow
        d->run(head, RawDeflater::Flush::Sync,
               [&](const unsigned char* p, std::size_t n) { s->head.append(reinterpret_cast<const char*>(p), n); });
    }
    {
        auto d = std::make_unique<RawDeflater>(); // the final block
        d->run(tail, RawDeflater::Flush::Finish,
               [&](const unsigned char* p, std::size_t n) { s->tail.append(reinterpret_cast<const char*>(p), n); });
    }
    s->rows = rows;
    s->size = head.size() + rows.size + tail.size();
    std::uint32_t crc = crcOf(head);
    crc = static_cast<std::uint32_t>(crc32_combine(crc, rows.crc, static_cast<z_off_t>(rows.size)));
    crc = static_cast<std::uint32_t>(crc32_combine(crc, crcOf(tail), static_cast<z_off_t>(tail.size())));
    s->crc = crc;
    zip_source_t* src = zip_source_function(zip, splicedCallback, s.get());
    if (src) s.release(); // the source owns it now
    return src;
}

} // namespace tmv::xlsx::detail
