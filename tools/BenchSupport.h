// What the benchmarks share: a private folder under $TMPDIR, timing (wall and
// CPU) and medians, product and reference measured in alternation, the memory
// figures of this process, the customer numbers of generated masters, a
// command run and waited for, a measurement in a child process, and the
// loopback SMTP peer of the tests run as a process. Header only and free of the suite's own code; only the
// benchmarks use it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tmv::tools {

using BenchClock = std::chrono::steady_clock;

// A new private folder (mode 0700) for one run of `tool`:
// $TMPDIR/<tool>-XXXXXX, or under /tmp when TMPDIR is not set. The caller
// removes it.
inline std::filesystem::path benchFolder(const std::string& tool) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + tool + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror(pattern.c_str());
        std::exit(1);
    }
    return pattern;
}

// Seconds between two points of the steady clock.
inline double seconds(BenchClock::time_point from, BenchClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Milliseconds the call takes.
template <class F> double millis(F&& f) {
    const auto start = BenchClock::now();
    f();
    return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
}

// The middle of the figures (of an even count the upper one); the figures
// must not be empty.
inline double median(std::vector<double> figures) {
    std::sort(figures.begin(), figures.end());
    return figures[figures.size() / 2];
}

// The median of `runs` timings of the call, in milliseconds.
template <class F> double medianMillis(int runs, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(millis(f));
    return median(std::move(times));
}

// CPU seconds (user and system) that this process and its waited-for
// children have used so far.
inline double cpuSeconds() {
    auto sum = [](const rusage& u) {
        return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return sum(self) + sum(children);
}

// One measured call: wall seconds, and CPU seconds of this process and of the
// children it waited for meanwhile.
struct Timing {
    double wall = 0;
    double cpu = 0;
};
template <class F> Timing timed(F&& f) {
    const double cpu0 = cpuSeconds();
    const auto start = BenchClock::now();
    f();
    return {seconds(start, BenchClock::now()), cpuSeconds() - cpu0};
}

// The timing of one call: the call's own answer when it answers a Timing (it
// timed its essential part itself, leaving out its preparation), else the
// whole call.
template <class F> Timing measureOnce(F&& f) {
    if constexpr (std::is_same_v<std::invoke_result_t<F&>, Timing>)
        return f();
    else
        return timed(f);
}

// Product and reference measured in turn `rounds` times (the product first in
// odd rounds, the reference first in even ones, so a machine growing busier
// or a warming cache favours neither); the medians of each. The ratio is the
// product's median wall time to the reference's.
struct Comparison {
    Timing product;
    Timing reference;
    // The median over the rounds of each round's product-to-reference ratio:
    // less moved than the ratio of the medians by a machine whose load
    // changes between rounds, as both of a pair ran under the same load.
    double pairRatio = 0;
    double pairCpuRatio = 0;
    double ratio() const { return reference.wall > 0 ? product.wall / reference.wall : 0; }
    double cpuRatio() const { return reference.cpu > 0 ? product.cpu / reference.cpu : 0; }
};
template <class P, class R> Comparison alternate(int rounds, P&& product, R&& reference) {
    std::vector<double> pw, pc, rw, rc;
    for (int i = 0; i < rounds; ++i) {
        Timing p, r;
        if (i % 2 == 0) {
            p = measureOnce(product);
            r = measureOnce(reference);
        } else {
            r = measureOnce(reference);
            p = measureOnce(product);
        }
        pw.push_back(p.wall), pc.push_back(p.cpu), rw.push_back(r.wall), rc.push_back(r.cpu);
    }
    std::vector<double> wallRatios, cpuRatios;
    for (std::size_t i = 0; i < pw.size(); ++i) {
        if (rw[i] > 0)
            wallRatios.push_back(pw[i] / rw[i]);
        if (rc[i] > 0)
            cpuRatios.push_back(pc[i] / rc[i]);
    }
    Comparison c{{median(pw), median(pc)}, {median(rw), median(rc)}};
    c.pairRatio = wallRatios.empty() ? 0 : median(wallRatios);
    c.pairCpuRatio = cpuRatios.empty() ? 0 : median(cpuRatios);
    return c;
}

// The machine's load averages over 1, 5 and 15 minutes and its processor
// count, as one text: "load 3.52 2.10 1.04 on 8 cores". Figures measured on a
// busy machine are noisy; every benchmark prints this beside its figures.
inline std::string loadText() {
    double l1 = 0, l5 = 0, l15 = 0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &l1, &l5, &l15) != 3)
            l1 = l5 = l15 = 0;
        std::fclose(f);
    }
    char text[96];
    std::snprintf(text, sizeof text, "load %.2f %.2f %.2f on %u cores", l1, l5, l15,
                  std::thread::hardware_concurrency());
    return text;
}
inline void printLoad(const char* when = "") {
    std::printf("[%s%s%s]\n", when, *when ? ": " : "", loadText().c_str());
    std::fflush(stdout);
}

// Prints the two medians and their ratios, wall and CPU, with the goal:
//   <label>  product 1.234 s (CPU 1.100 s)  reference 0.800 s (CPU 0.790 s)
//            ratio 1.54 wall, 1.39 CPU (goal <= 1.30; medians of 5 rounds; load ...)
inline void printComparison(const char* label, const Comparison& c, int rounds, double goal) {
    std::printf("%s\n  product   %8.3f s (CPU %8.3f s)\n  reference %8.3f s (CPU %8.3f s)\n"
                "  ratio %.2f wall, %.2f CPU (goal <= %.2f; medians of %d alternating rounds; %s)\n",
                label, c.product.wall, c.product.cpu, c.reference.wall, c.reference.cpu, c.ratio(), c.cpuRatio(),
                goal, rounds, loadText().c_str());
}

// A line "<field>: <n> kB" of /proc/self/status as n; 0 when there is none.
inline long statusKb(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::atol(line.c_str() + field.size() + 1);
    return 0;
}
// The resident size of this process now, and the highest it has been.
inline long residentKb() { return statusKb("VmRSS"); }
inline long peakKb() { return statusKb("VmHWM"); }

// The customer number n as the masters store it: seven digits.
inline std::string member(long n) {
    char text[24];
    std::snprintf(text, sizeof text, "%07ld", n);
    return text;
}

// Prints "<tool>: <why>" on standard error and ends the benchmark (status 1).
[[noreturn]] inline void fail(const char* tool, const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", tool, why.c_str());
    std::exit(1);
}

// A figure measured in a child process of its own: the wall time from its
// start to its end, the child's CPU time and its peak resident size (wait4).
struct Figure {
    double seconds = 0;
    double cpuSeconds = 0; // user and system time of the child
    long peakKb = 0;
    int status = 0;        // exit status; -1 when it did not start or end by itself
};

inline Figure figureOf(BenchClock::time_point start, int status, const rusage& use) {
    Figure f;
    f.seconds = seconds(start, BenchClock::now());
    f.peakKb = use.ru_maxrss;
    f.cpuSeconds = use.ru_utime.tv_sec + use.ru_stime.tv_sec + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return f;
}

// Runs a command (no shell, no PATH search) and waits for it: standard input
// from the file `input` when given, standard output into the file `output`
// (made or emptied) when given, else discarded. Answers its wall time, CPU
// time, peak memory and exit status (-1 when it could not start or did not
// end by itself). The peak is the command's own: a process started straight
// from this one would count this process's resident size before its exec, so
// the command runs under /usr/bin/time, which reports it (its own few hundred
// kB of time and CPU go into the figures).
inline Figure runCommandMeasured(std::vector<std::string> args, const std::string& input = {},
                                 const std::string& output = {}) {
    std::string peakFile;
    if (::access("/usr/bin/time", X_OK) == 0) {
        char name[] = "/tmp/bench-peak-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0) {
            ::close(fd);
            peakFile = name;
            args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", peakFile});
        }
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!input.empty())
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.empty() ? "/dev/null" : output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto start = BenchClock::now();
    pid_t pid = 0;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        Figure f;
        f.status = -1;
        return f;
    }
    int status = 0;
    rusage use{};
    wait4(pid, &status, 0, &use);
    Figure f = figureOf(start, status, use);
    if (!peakFile.empty()) {
        std::ifstream in(peakFile);
        long kb = 0;
        if (in >> kb)
            f.peakKb = kb;
        std::remove(peakFile.c_str());
    }
    return f;
}

// The same, answering only the exit status.
inline int runCommand(std::vector<std::string> args, const std::string& input = {},
                      const std::string& output = {}) {
    return runCommandMeasured(std::move(args), input, output).status;
}

// Runs the body in a forked child whose exit status is the body's answer; a
// child that fails is reported on standard error, its figure still answered.
// Its peak counts the pages it shares with this process from the fork on, so
// compare peaks only between children of the same parent state.
inline Figure inChild(const std::function<int()>& body) {
    std::fflush(nullptr); // lines pending in this process are not the child's to print again
    const auto start = BenchClock::now();
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    rusage use{};
    wait4(pid, &status, 0, &use);
    const Figure f = figureOf(start, status, use);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "child failed (%d)\n", status);
    return f;
}

// The median wall and CPU time of figures measured in rounds, with the
// highest peak among them; the figures must not be empty.
inline Figure medianFigure(const std::vector<Figure>& figures) {
    std::vector<double> wall, cpu;
    Figure out;
    for (const Figure& f : figures) {
        wall.push_back(f.seconds);
        cpu.push_back(f.cpuSeconds);
        out.peakKb = std::max(out.peakKb, f.peakKb);
    }
    out.seconds = median(wall);
    out.cpuSeconds = median(cpu);
    return out;
}

// The loopback SMTP peer of the tests (tests/support/smtp_peer.py under the
// source folder) as a process of its own, keeping the mails it receives as
// .eml files in `maildir`; `options` are further arguments of the script
// (TLS mode, certificate, login). port is 0 when the peer did not say its port
// within 10 s. Ends the peer when destroyed.
class SmtpPeerProcess {
public:
    SmtpPeerProcess(const std::string& sourceDir, const std::filesystem::path& maildir,
                    const std::vector<std::string>& options = {})
        : maildir_(maildir) {
        const std::string portFile = (maildir / "port").string();
        std::vector<std::string> args{"/usr/bin/python3", sourceDir + "/tests/support/smtp_peer.py",
                                      "--port-file", portFile, "--maildir", maildir.string()};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = 0;
            return;
        }
        for (int i = 0; i < 500 && !std::filesystem::exists(portFile); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(portFile);
        in >> port;
    }
    ~SmtpPeerProcess() {
        if (pid_ <= 0) // never started: kill(0) would end the whole process group
            return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    SmtpPeerProcess(const SmtpPeerProcess&) = delete;
    SmtpPeerProcess& operator=(const SmtpPeerProcess&) = delete;

    // The mails received so far, in the order of their file names.
    std::vector<std::filesystem::path> mails() const {
        std::vector<std::filesystem::path> out;
        for (const auto& e : std::filesystem::directory_iterator(maildir_))
            if (e.path().extension() == ".eml")
                out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    void clear() const {
        for (const auto& m : mails())
            std::filesystem::remove(m);
    }

    int port = 0;

private:
    pid_t pid_ = 0;
    std::filesystem::path maildir_;
};

} // namespace tmv::tools
