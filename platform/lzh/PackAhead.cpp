/*
 * Worker threads pack files into slots indexed by file order, and take() hands the slots to the
 * writer in that same order. One mutex guards next_, taken_, stop_ and the slots, while the
 * packing itself runs unlocked. A single condition variable tells the writer of finished slots and
 * the workers of a moved window or a stop.
 */
#include "platform/lzh/PackAhead.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace tmv::lzh {

namespace {
constexpr unsigned kMaxWorkers = 4;
}

PackAhead::PackAhead(std::vector<std::filesystem::path> files, Method method, std::size_t ahead)
    : files_(std::move(files)), method_(method), ahead_(std::max<std::size_t>(ahead, 1)), slots_(files_.size()) {
    if (files_.empty())
        return;
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers);
    const auto wanted = static_cast<unsigned>(std::min<std::size_t>(cores, files_.size()));
    for (unsigned i = 0; i < wanted; ++i) {
        try {
            workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break; // fewer workers, or none: take() packs what is left
        }
    }
}

PackAhead::~PackAhead() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    for (auto& w : workers_)
        w.join();
}

void PackAhead::work() {
    FilePacker packer(method_);
    std::unique_lock lock(mutex_);
    for (;;) {
        // With ahead_ at 16 and nothing taken, files 0 to 15 may start; file 16 waits until the
        // first take() raises taken_ to 1.
        changed_.wait(lock, [this] { return stop_ || (next_ < files_.size() && next_ < taken_ + ahead_); });
        if (stop_)
            return;
        const std::size_t index = next_++;
        lock.unlock();
        Slot done;
        try {
            done.packed = packer.pack(files_[index]);
        } catch (...) {
            // An exception leaving a thread's function would end the process, so it is stored for
            // take() to rethrow.
            done.error = std::current_exception();
        }
        lock.lock();
        slots_[index] = std::move(done);
        changed_.notify_all();
    }
}

PackedFile PackAhead::take() {
    std::unique_lock lock(mutex_);
    const std::size_t index = taken_;
    if (index >= files_.size())
        throw std::logic_error("PackAhead: no file left");
    if (workers_.empty()) {
        // Nobody packs ahead: the writer packs the file itself.
        ++next_;
        // Counted before packing, so after a file that throws, the next take() goes on to the one
        // behind it.
        ++taken_;
        lock.unlock();
        if (!own_)
            own_ = std::make_unique<FilePacker>(method_);
        return own_->pack(files_[index]);
    }
    changed_.wait(lock, [&] { return slots_[index].packed || slots_[index].error; });
    Slot slot = std::move(slots_[index]);
    // A moved-from optional still counts as holding a value, so the slot is emptied explicitly.
    slots_[index] = Slot{};
    ++taken_;
    changed_.notify_all();
    lock.unlock();
    if (slot.error)
        std::rethrow_exception(slot.error);
    return std::move(*slot.packed);
}

} // namespace tmv::lzh
