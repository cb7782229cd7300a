// The rows of a streamed sheet, deflated as they come, and the zip entry
// that splices them between the sheet's own text before and after its rows.
//
// What it does
//   The caller formats rows as XML text into `text()` and calls `rowDone()`
//   after each row. Once the text reaches a chunk (256 KB) it is handed to a
//   packer thread, which deflates it (ISA-L's level 1, raw deflate, its
//   CRC-32 kept)
//   into a private temporary file while the next rows are formatted. `seal()`
//   packs what is pending and flushes the deflate stream to a byte boundary
//   (more rows may follow it); `splicedSource` then makes a zip source of
//   the sheet: the text before the rows and the text after them are deflated
//   on their own, and the three deflate streams are joined (each but the last
//   ends on a byte boundary without a final block), with the CRC-32s
//   combined. The zip library copies that entry as it is, without unpacking
//   or packing it again.
//
// Cost
//   Memory stays flat with the row count: at most kQueued chunks wait for the
//   packer, plus the chunk being filled and the deflate state (about 1.5 MB in
//   all). The temporary file holds the packed rows only (a list packs to a
//   tenth or less of its text).
//
// Errors
//   A temporary file that cannot be made or written throws XlsxError with a
//   Japanese message; a write error of the packer thread is thrown by the
//   next `rowDone()` or `seal()`. The temporary file is anonymous (removed by
//   the system when it is closed, also when the program dies).
#pragma once

#include <zip.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tmv::xlsx::detail {

struct RawDeflater;

class PackedRows {
public:
    static constexpr std::size_t kChunk = 256 * 1024;
    static constexpr std::size_t kQueued = 3;

    PackedRows();
    ~PackedRows();
    PackedRows(const PackedRows&) = delete;
    PackedRows& operator=(const PackedRows&) = delete;

    // The text being gathered: append a row, then call rowDone().
    std::string& text() { return gathering_; }
    void rowDone() {
        if (gathering_.size() >= kChunk) handOver();
    }

    // Everything appended so far, packed and ended on a byte boundary.
    struct Sealed {
        int fd = -1;               // the packed rows are bytes [0, packedSize) of this file
        std::uint64_t packedSize = 0;
        std::uint64_t size = 0;    // of the text
        std::uint32_t crc = 0;     // CRC-32 of the text
    };
    Sealed seal();

private:
    void handOver();
    void packerLoop();
    void pack(std::string_view chunk, bool flush); // on the packer, or with the packer idle

    std::FILE* file_ = nullptr;
    std::unique_ptr<RawDeflater> deflater_;
    std::uint64_t size_ = 0, packedSize_ = 0;
    std::uint32_t crc_ = 0;
    std::string gathering_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;  // chunks waiting for the packer
    std::vector<std::string> spare_; // emptied chunks, kept for their capacity
    bool packing_ = false;           // the packer holds a chunk
    bool stop_ = false;
    std::string failure_;            // the packer's error, thrown on the caller's side
    std::thread packer_;
};

// A zip source of `head`, the sealed rows and `tail`, already deflated
// (owned by the zip once added). The file of `rows` must stay open and
// unchanged until the zip is closed. Null when the library refuses it.
zip_source_t* splicedSource(zip_t* zip, std::string_view head, const PackedRows::Sealed& rows, std::string_view tail);

} // namespace tmv::xlsx::detail
