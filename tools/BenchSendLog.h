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
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::tools {

// How a send log writes one line: (sequence, time, kind or status, customer
// number, shop, address).
using LogLineFormat = std::string (*)(long, std::string_view, std::string_view, std::string_view,
                                      std::string_view, std::string_view);

// Writes a month log of 100,000 lines (CP932, CRLF) to `logFile`, whose name
// must be of March 2025 (…202503.TXT); line i is format(i, "2025/03/05
// 10:00:00", kind, member(i), "0001", "c<member(i)>@example.jp"). Then times
// five rounds of the file read whole and converted to UTF-8, and of the
// viewer's load of that month from the file's folder, and prints
//   "<caption> of 100000 lines: load median <s> s, plain conversion median
//    <s> s, ratio <load / plain>".
// A round whose viewer shows other than `shownRows` rows is reported on
// standard error ("log check failed"); the figures are printed all the same.
inline void reportMonthLoad(const char* caption, const mail::LogViewerMember& member, LogLineFormat format,
                            std::string_view kind, const std::filesystem::path& logFile, std::size_t shownRows) {
    std::string log;
    for (int i = 1; i <= 100000; ++i)
        log += codec::toCp932(format(i, "2025/03/05 10:00:00", kind, tools::member(i), "0001",
                                     "c" + tools::member(i) + "@example.jp")) +
               "\r\n";
    std::ofstream(logFile, std::ios::binary) << log;
    std::vector<double> loads, plains;
    for (int r = 0; r < 5; ++r) {
        const auto t0 = BenchClock::now();
        std::ifstream in(logFile, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string utf8 = codec::fromCp932(bytes);
        const auto t1 = BenchClock::now();
        mail::LogViewerCore core(member);
        core.load(logFile.parent_path(), "202503");
        const auto shown = core.shown();
        const auto t2 = BenchClock::now();
        plains.push_back(seconds(t0, t1));
        loads.push_back(seconds(t1, t2));
        if (utf8.empty() || shown.size() != shownRows)
            std::cerr << "log check failed\n";
    }
    const double load = median(loads), plain = median(plains);
    std::cout << caption << " of 100000 lines: load median " << load << " s, plain conversion median " << plain
              << " s, ratio " << load / plain << "\n";
}

} // namespace tmv::tools
