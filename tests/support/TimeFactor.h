// How long a test may wait for an event before it calls it a hang. Every
// bound of the tests (a wait for a file, a window, a process's end, a peer's
// line) is a fixed figure that holds on an idle machine, multiplied by
// $TMV_TEST_TIME_FACTOR (a whole number, 1 when unset or unreadable, at most
// 50) so that the test command can give a loaded machine more time. A bound
// only ends a hang: no test waits for it to pass when the event comes.
#pragma once

#include <chrono>
#include <cstdlib>

namespace tmv::test {

inline int timeFactor() {
    static const int factor = [] {
        const char* text = std::getenv("TMV_TEST_TIME_FACTOR");
        const int value = text ? std::atoi(text) : 1;
        return value < 1 ? 1 : value > 50 ? 50 : value;
    }();
    return factor;
}

// The bound `limit` for this run.
template <typename Rep, typename Period>
std::chrono::duration<Rep, Period> scaled(std::chrono::duration<Rep, Period> limit) {
    return limit * timeFactor();
}
inline int scaledMs(int ms) { return ms * timeFactor(); }

} // namespace tmv::test
