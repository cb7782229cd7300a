// What the probes share: small programs that a test runs in a process of its
// own to learn what a road of the suite costs in memory. A probe prints
// "key value" lines on standard output; the last one is "peak <kB>", the
// highest resident size the process reached. A refusal prints
// "error <message>" and ends the probe with status 2. Header only, free of
// Qt, so that a probe links no more than the code it measures.
#pragma once

#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

namespace tmv::test {

// The peak resident size of this process in kB (VmHWM); -1 when unknown.
inline long peakKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Runs the probe's work, which prints its lines and answers the exit status;
// a refusal it throws is printed as "error <message>" (status 2). Then the
// peak line.
inline int runProbe(const std::function<int()>& work) {
    int status = 0;
    try {
        status = work();
    } catch (const std::exception& e) {
        std::cout << "error " << e.what() << "\n";
        status = 2;
    }
    std::cout << "peak " << peakKb() << "\n";
    return status;
}

} // namespace tmv::test
