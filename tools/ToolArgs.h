// The argument check every tool makes before it does anything: --help, -h,
// an option it does not know or more arguments than it takes print the usage
// line on standard error and end the tool with status 2.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace tmv::tools {

inline void checkToolArguments(int argc, char** argv, int maxArguments, const char* usage) {
    bool bad = argc - 1 > maxArguments;
    for (int i = 1; i < argc && !bad; ++i)
        bad = argv[i][0] == '-' || argv[i][0] == '\0';
    if (!bad)
        return;
    std::fprintf(stderr, "usage: %s\n", usage);
    std::exit(2);
}

// The same check for a tool whose every argument is a count: anything but
// digits is a wrong argument too.
inline void checkCountArguments(int argc, char** argv, int maxArguments, const char* usage) {
    checkToolArguments(argc, argv, maxArguments, usage);
    for (int i = 1; i < argc; ++i)
        for (const char* c = argv[i]; *c; ++c)
            if (*c < '0' || *c > '9') {
                std::fprintf(stderr, "usage: %s\n", usage);
                std::exit(2);
            }
}

} // namespace tmv::tools
