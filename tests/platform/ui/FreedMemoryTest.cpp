// A program's freed memory is reused without faulting its pages in again.
#include "platform/ui/Application.h"

#include "tests/support/TimeFactor.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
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
// The measure, in a process of its own started by the test below from the C
// library's default settings before anything else runs (a process that ran
// other tests has freed chunks that a block would be taken from, and a
// forked child inherits them): prints the faults without and with the
// setting, then ends.
const bool freedMemoryProbe = [] {
    if (!std::getenv("TMV_FREED_MEMORY_PROBE"))
        return false;
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    mallopt(M_TOP_PAD, 0);
    const long plain = faultsOfRepeatedBlocks();
    tmv::ui::keepFreedMemoryNear();
    faultsOfRepeatedBlocks(); // the heap grows to hold the block once
    const long kept = faultsOfRepeatedBlocks();
    std::printf("%ld %ld\n", plain, kept);
    std::fflush(stdout);
    std::_Exit(0);
}();

TEST(FreedMemory, RepeatedBlocksAreFaultedInOnce) {
    ASSERT_FALSE(freedMemoryProbe);
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMV_FREED_MEMORY_PROBE", "1");
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral("/proc/self/exe"), {});
    ASSERT_TRUE(probe.waitForFinished(tmv::test::scaledMs(60000)));
    long both[2] = {-1, -1};
    const std::string out = probe.readAllStandardOutput().toStdString();
    ASSERT_EQ(std::sscanf(out.c_str(), "%ld %ld", &both[0], &both[1]), 2) << out;
    // 75 pages a round without the setting; with it, none after the first
    EXPECT_GT(both[0], 40 * 60) << "the default setting no longer faults each block in: the test shows nothing";
    EXPECT_LT(both[1], 40) << both[1] << " faults against " << both[0] << " with the default setting";
}
#endif

} // namespace
