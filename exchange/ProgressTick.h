// The progress tick of the long per-record loops: every fifth call writes
// "done/total" into the progress window KEIKADS2, moves its bar and lets the
// window repaint; the four calls between cost one counter step each.
//
// The call counter lives for the whole process and is never reset, so a second
// loop refreshes where the running count reaches the next multiple of five.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tmv::exchange {

// What one call changes on the window.
struct ProgressUpdate {
    bool refresh = false;       // false: nothing changes, no events are processed
    std::string label;          // the count text ("1,205/3,480"; 0 shows as "")
    std::optional<double> bar;  // the bar's new value (0 to 100), when it moves
};

class ProgressTicker {
public:
    ProgressUpdate tick(std::int32_t done, std::int32_t total);
    int counter() const { return counter_; }

private:
    int counter_ = 0;
};

// "##,###": thousands grouped, no leading zeros, 0 gives "".
std::string progressCountText(std::int32_t value);

// The process's ticker applied to KEIKADS2 (loaded by the caller).
void SP_KeikaProgressTick(std::int32_t done, std::int32_t total);

} // namespace tmv::exchange
