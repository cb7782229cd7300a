// The processes whose command line holds a given text (the office converter
// started for one test carries that test's private folder in its arguments),
// read from /proc: a few milliseconds. Ended processes do not count.
#pragma once
#include "platform/process/Programs.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace tmv::test {

struct ScannedProcess {
    int pid = 0;
    std::string commandLine; // the arguments joined by blanks
};

inline std::vector<ScannedProcess> processesMentioning(const std::string& text) {
    std::vector<ScannedProcess> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        // Remains waiting to be reaped do not count; a first thread gone
        // while others still end (holding the process's files) does.
        if (process::processEnded(std::stoi(name))) continue;
        std::string args;
        try {
            std::ifstream in(entry.path() / "cmdline", std::ios::binary);
            args.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } catch (const std::exception&) {
            continue; // the process ended while it was read
        }
        for (char& c : args)
            if (c == '\0') c = ' ';
        if (args.find(text) != std::string::npos) out.push_back({std::stoi(name), args});
    }
    return out;
}

} // namespace tmv::test
