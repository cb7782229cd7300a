// A program's freed memory is reused without faulting its pages in again.
#include "platform/ui/Application.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// Page faults of 40 rounds of taking a block of 300 KiB, writing it whole and
// freeing it: what a job does that takes a buffer per statement or per entry.
long faultsOfRepeatedBlocks() {
    constexpr std::size_t kBlock = 300 * 1024;
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    for (int round = 0; round < 40; ++round) {
        auto* block = static_cast<char*>(std::malloc(kBlock));
        std::memset(block, round, kBlock);
        asm volatile("" : : "r"(block) : "memory"); // the writes stay
        std::free(block);
    }
    getrusage(RUSAGE_SELF, &after);
    return after.ru_minflt - before.ru_minflt;
}

#ifdef __GLIBC__
TEST(FreedMemory, RepeatedBlocksAreFaultedInOnce) {
    // In a child of its own, from the C library's default settings: the test
    // process's heap has its own history.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        mallopt(M_TOP_PAD, 0);
        const long plain = faultsOfRepeatedBlocks();
        tmv::ui::keepFreedMemoryNear();
        faultsOfRepeatedBlocks(); // the heap grows to hold the block once
        const long kept = faultsOfRepeatedBlocks();
        const long both[2] = {plain, kept};
        const bool written = write(out[1], both, sizeof both) == static_cast<ssize_t>(sizeof both);
        _exit(written ? 0 : 1);
    }
    close(out[1]);
    long both[2] = {-1, -1};
    const ssize_t got = read(out[0], both, sizeof both);
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof both));
    // 75 pages a round without the setting; with it, none after the first
    EXPECT_GT(both[0], 40 * 60) << "the default setting no longer faults each block in: the test shows nothing";
    EXPECT_LT(both[1], 40) << both[1] << " faults against " << both[0] << " with the default setting";
}
#endif

} // namespace
