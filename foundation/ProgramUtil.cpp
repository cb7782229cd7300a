#include "foundation/ProgramUtil.h"

#include "foundation/Chaining.h"
#include "foundation/Dates.h"
#include "foundation/TextUtil.h"
#include "platform/process/Programs.h"
#include "platform/ui/MessageBox.h"

namespace tmv::foundation {

void SP_RunProgramAndReturn(std::string_view code) {
    const std::string program = SP_TrimBlanks(code);
    processPendingEvents();
    switch (process::startProgram(program)) {
    case process::StartResult::Started: processPendingEvents(4); return;
    case process::StartResult::UnknownCode:
    case process::StartResult::NotBuilt:
        ui::showMessage(programMissingMessage(program));
        process::endProcess(1);
    default: return;
    }
}

std::string SP_FmtTimeHM(std::string_view time) {
    long value = 0;
    bool any = false;
    for (char c : time) {
        if (c == ' ' && !any) continue;
        if (c < '0' || c > '9') break;
        any = true;
        value = value * 10 + (c - '0');
        if (value > 1000000) break;
    }
    if (value == 0 || time.size() < 4) return "     ";
    return std::string(time.substr(0, 2)) + ":" + std::string(time.substr(2, 2));
}

std::string SP_WeekdayName(std::string_view date) {
    static const char* const names[] = {"日", "月", "火", "水", "木", "金", "土"};
    auto ymd = Ymd::parse(date);
    if (!ymd) return "　";
    // Sakamoto's method: 0 = Sunday
    static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    int y = ymd->year, m = ymd->month, d = ymd->day;
    if (y < 1 || m < 1 || m > 12 || d < 1) return "　";
    if (m < 3) y -= 1;
    int w = (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
    return names[w];
}

} // namespace tmv::foundation
