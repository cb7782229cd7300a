// The one clock of the timed sending: every "now", every timer interval and
// every wait of the send-schedule manager, the scheduler and the tray sender
// goes through it, so that tests can run a whole day of schedule in seconds.
//
// Normal builds run on the system clock at speed 1. Test builds also read, at
// the first call, the environment:
//   TMV_TEST_CLOCK_START   "YYYY/MM/DD HH:MM:SS", the clock time at the anchor
//   TMV_TEST_CLOCK_ANCHOR  the real UNIX time (seconds, may have decimals) at
//                          which the clock showed the start; default: the first
//                          call of this process
//   TMV_TEST_CLOCK_SPEED   clock seconds per real second (default 1)
//   TMV_TEST_CLOCK_ANCHOR_FILE  a file that holds the anchor (as above); until
//                          it exists, the clock stands still at the start, so
//                          that a test can let the chain reach a state before
//                          any time passes for it
// so that every program of a chain started by a test shares one clock.
#pragma once

#include <ctime>
#include <string>

namespace tmv::foundation {

// The clock time (local time as time_t).
std::time_t clockNow();
// Clock seconds per real second (1 outside tests).
double clockSpeed();
// A timer interval of `clockMs` clock milliseconds in real milliseconds
// (at least 10 ms).
int clockInterval(int clockMs);
// Waits `clockMs` clock milliseconds, letting window events run meanwhile
// when `withEvents` is true.
void clockSleep(int clockMs, bool withEvents = false);
// "YYYY/MM/DD HH:MM:SS", "YYYY/MM/DD HH:MM", "YYYY/MM/DD" of a clock time.
std::string clockText(std::time_t when, const char* format = "%Y/%m/%d %H:%M:%S");

#if TMV_TEST_HOOKS
// Sets the clock of this process: `start` at the moment of the call, then
// `speed` clock seconds per real second (start 0 = the system clock).
void setTestClock(std::time_t start, double speed = 1.0);
// "YYYY/MM/DD HH:MM:SS" as a local time_t; -1 when malformed.
std::time_t parseClockText(const std::string& text);
#endif

} // namespace tmv::foundation
