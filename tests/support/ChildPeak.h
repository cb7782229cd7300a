// The peak memory of work done in a forked child of its own, where the test
// process's heap and its history do not count.
#pragma once

#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tmv::test {

struct ChildPeak {
    long peakKb = 0;    // the child's peak resident size
    int exitCode = -1;  // -1 when it did not end by itself
};

// Runs `body` in a forked child, which ends with its answer as exit code (1
// when it throws), and answers the child's peak resident size.
inline ChildPeak peakInChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 1;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    ChildPeak out;
    if (pid < 0)
        return out;
    int status = 0;
    rusage use{};
    ::wait4(pid, &status, 0, &use);
    out.peakKb = use.ru_maxrss;
    out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

} // namespace tmv::test
