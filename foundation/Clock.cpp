/*
 * Turns real time into clock time by a straight line from an anchor: the start value plus the real
 * seconds since the anchor times the speed. One state per process, built on first use, feeds every
 * function here except the text conversions. While that state is not set, clockNow reads the
 * system time directly. Waits and timer intervals go the other way and divide by the speed, so a
 * faster clock shortens them in step with the time it shows.
 */
#include "foundation/Clock.h"
#include "platform/records/FileOps.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace tmv::foundation {
namespace {

struct ClockState {
    bool set = false;
    double startClock = 0; // clock seconds at the anchor
    double anchorReal = 0; // real seconds (UNIX) at the anchor
    double speed = 1.0;
#if TMV_TEST_HOOKS
    std::string anchorFile;         // while it is missing, the clock stands at the start
    std::atomic<bool> held{false};
    std::mutex anchorLock;
#endif
};

double realSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

#if TMV_TEST_HOOKS
std::time_t localFromText(const std::string& text) {
    std::tm tm{};
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6)
        return -1;
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // A negative value lets mktime work out from the local time zone whether summer time applies
    // on that date.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}
#endif

ClockState& clockState() {
    static ClockState clock;
    static std::once_flag once;
    std::call_once(once, [] {
#if TMV_TEST_HOOKS
        ClockState& c = clock;
        const char* start = std::getenv("TMV_TEST_CLOCK_START");
        if (start && *start) {
            const std::time_t t = localFromText(start);
            if (t != -1) {
                c.set = true;
                c.startClock = static_cast<double>(t);
                c.anchorReal = realSeconds();
                if (const char* anchor = std::getenv("TMV_TEST_CLOCK_ANCHOR"); anchor && *anchor)
                    c.anchorReal = std::atof(anchor);
                if (const char* file = std::getenv("TMV_TEST_CLOCK_ANCHOR_FILE"); file && *file) {
                    c.anchorFile = file;
                    c.held = true;
                }
            }
        }
        if (const char* speed = std::getenv("TMV_TEST_CLOCK_SPEED"); speed && *speed)
            if (const double v = std::atof(speed); v > 0)
                c.speed = v;
        // With a speed but no usable start, the clock starts from the present moment: start and
        // anchor get the same value, so the time shown doesn't jump and only its pace changes.
        if (!c.set && c.speed != 1.0) {
            c.set = true;
            c.startClock = c.anchorReal = realSeconds();
        }
#endif
    });
    return clock;
}

#if TMV_TEST_HOOKS
// True while the clock still waits for its anchor file. The file is read on
// each call until it holds a time (a few hundred bytes read per call of a
// held clock); from then on the anchor is fixed for the process.
bool clockHeld(ClockState& c) {
    // Cheap test without the mutex once the clock runs. The acquire pairs with the release store
    // below, so a thread that sees false here also sees the new anchorReal.
    if (!c.held.load(std::memory_order_acquire))
        return false;
    std::lock_guard<std::mutex> guard(c.anchorLock);
    if (!c.held.load(std::memory_order_relaxed))
        return false;
    std::istringstream in(records::readWholeFile(c.anchorFile).value_or(""));
    double anchor = 0;
    if (!(in >> anchor) || anchor <= 0)
        return true;
    c.anchorReal = anchor;
    c.held.store(false, std::memory_order_release);
    return false;
}
#endif

} // namespace

std::time_t clockNow() {
    ClockState& c = clockState();
    if (!c.set)
        return std::time(nullptr);
#if TMV_TEST_HOOKS
    if (clockHeld(c))
        return static_cast<std::time_t>(c.startClock);
#endif
    // With start 1000, anchor 500, speed 60 and real time 510.5, this gives 1000 + 10.5 * 60 =
    // 1630.
    return static_cast<std::time_t>(std::floor(c.startClock + (realSeconds() - c.anchorReal) * c.speed));
}

double clockSpeed() {
    return clockState().speed;
}

int clockInterval(int clockMs) {
    // At speed 60, 60000 clock ms become 1000 real ms; 300 would become 5 and is raised to 10.
    const double real = clockMs / clockState().speed;
    return real < 10 ? 10 : static_cast<int>(real);
}

void clockSleep(int clockMs, bool withEvents) {
    // Zero or less bypasses the 10 ms minimum of clockInterval, so such a call doesn't wait.
    const int real = clockMs <= 0 ? 0 : clockInterval(clockMs);
    if (!withEvents || !QCoreApplication::instance()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(real));
        return;
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < real) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The short sleep keeps the loop from spinning when no events are pending.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string clockText(std::time_t when, const char* format) {
    std::tm tm{};
    localtime_r(&when, &tm);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, format, &tm);
    return buffer;
}

#if TMV_TEST_HOOKS
void setTestClock(std::time_t start, double speed) {
    ClockState& c = clockState();
    c.set = start != 0;
    c.startClock = static_cast<double>(start);
    c.anchorReal = realSeconds();
    c.speed = speed > 0 ? speed : 1.0;
    // Drops any wait for an anchor file, so the anchor set here holds.
    c.held = false;
}

std::time_t parseClockText(const std::string& text) {
    return localFromText(text);
}
#endif

} // namespace tmv::foundation
