// Packs the small files of an archive ahead of the writer, on worker
// threads, while the writer is busy with the files before them (a large file
// keeps its own threads busy segment by segment; a file of a few hundred KiB
// would keep only one or two). The writer takes the results in order.
//
// Costs: at most `ahead` files are held packed in memory (each whole, with
// its compressed copy), and one compressor's tables per worker. The archive's
// bytes are the same as without it. A file that cannot be read fails when
// the writer takes it, as it would have failed there; when no thread can be
// started, the file is packed on the writer's thread as it is taken.
#pragma once

#include "platform/lzh/ArchiveWriter.h"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tmv::lzh {

class PackAhead {
public:
    // Files of at most this many bytes are worth packing ahead.
    static constexpr std::uintmax_t kLargestFile = 1u << 20;

    // `files` in the order the writer takes them.
    PackAhead(std::vector<std::filesystem::path> files, Method method, std::size_t ahead = 16);
    // Waits for the files being packed; the others are left.
    ~PackAhead();
    PackAhead(const PackAhead&) = delete;
    PackAhead& operator=(const PackAhead&) = delete;

    // The next file in order, once packed. Throws what packing it threw.
    PackedFile take();

private:
    struct Slot {
        std::optional<PackedFile> packed;
        std::exception_ptr error;
    };
    void work();

    std::vector<std::filesystem::path> files_;
    Method method_;
    std::size_t ahead_;
    std::vector<Slot> slots_;
    std::size_t next_ = 0;  // the next file a worker starts
    std::size_t taken_ = 0; // files the writer has taken
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> workers_;
    std::unique_ptr<FilePacker> own_; // the writer's, when no worker runs
};

} // namespace tmv::lzh
