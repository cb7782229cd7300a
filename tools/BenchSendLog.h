// The month load of a send-log viewer, timed against a plain CP932 -> UTF-8
// conversion of the same file read whole: shared by the benchmarks of the
// mail sending and the web sending. Header only; only the benchmarks use it.
#pragma once

#include "mail/send/LogViewer.h"
#include "platform/codec/Cp932.h"
#include "tools/BenchSupport.h"

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace tmv::tools {

struct MonthLoadFigures {
    double load = 0;  // the viewer's load of the month, median of five rounds
    double plain = 0; // the file read whole and converted, median of five rounds
};

// Writes `lines` lines made by `line(1..lines)` (UTF-8, stored as CP932 with
// CRLF) to `folder`/`fileName`, then times five rounds of the plain
// conversion and of the viewer's load of `month` from `folder`. A round whose
// viewer shows other than `shownRows` rows is reported on standard error
// ("log check failed"); the figures are answered all the same.
inline MonthLoadFigures timeMonthLoad(const mail::LogViewerMember& member, const std::filesystem::path& folder,
                                      const std::string& fileName, const std::string& month, int lines,
                                      const std::function<std::string(int)>& line, std::size_t shownRows) {
    std::string log;
    for (int i = 1; i <= lines; ++i)
        log += codec::toCp932(line(i)) + "\r\n";
    const std::filesystem::path logFile = folder / fileName;
    std::ofstream(logFile, std::ios::binary) << log;
    std::vector<double> loads, plains;
    for (int r = 0; r < 5; ++r) {
        const auto t0 = BenchClock::now();
        std::ifstream in(logFile, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string utf8 = codec::fromCp932(bytes);
        const auto t1 = BenchClock::now();
        mail::LogViewerCore core(member);
        core.load(folder, month);
        const auto shown = core.shown();
        const auto t2 = BenchClock::now();
        plains.push_back(seconds(t0, t1));
        loads.push_back(seconds(t1, t2));
        if (utf8.empty() || shown.size() != shownRows)
            std::cerr << "log check failed\n";
    }
    return {median(loads), median(plains)};
}

} // namespace tmv::tools
