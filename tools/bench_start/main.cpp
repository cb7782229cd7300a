// Program start to first window: five programs of the suite and a minimal Qt
// widget program (bench_start_minimal), each started as a fresh process on a
// private X server (Xvfb) in turn, timed from the spawn to the map of its
// first top-level window, seen on the server's root window without any hook
// in the programs. The process is then killed; its CPU time (user and system,
// from the spawn to the kill) is printed beside the wall time.
//
// The programs run on a private installation in a HOME of the benchmark's own
// (installed as the installer does, user "taro" logged in, the work database
// made), each with the started-from-menu marker written before its start and
// its return entry in the table, as the main menu leaves them.
//
//   bench_start [rounds]      (default 7)
//   BENCH_START_KEEP=1 bench_start 1   keeps the installation for profiling
//   BENCH_START_BIN=<folder> bench_start   the programs of that folder
//
// Prints per program the medians of its start and of the reference started
// beside it, the median of the pair differences and ratios, and the load.
#include "foundation/Chaining.h"
#include "foundation/SettingsFile.h"
#include "foundation/SysStartUp.h"
#include "launcher/Installer.h"
#include "launcher/WorkDbBuild.h"
#include "tools/BenchSupport.h"
#include "tools/ToolArgs.h"

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace tmv;
using tools::BenchClock;

namespace {

const char* const kTool = "bench_start";

struct Start {
    double wallMs = 0;
    double cpuMs = 0;
    std::string caption; // of the first window, when asked for
};

// The private X server: Xvfb on the first free display it finds itself.
class XServer {
public:
    XServer() {
        int fds[2];
        if (::pipe(fds) != 0)
            tools::fail(kTool, "pipe");
        std::vector<std::string> args{"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                      "1280x1024x24", "-nolisten", "tcp", "-noreset"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            tools::fail(kTool, "Xvfb cannot be started");
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        char number[16] = {};
        std::size_t got = 0;
        while (got < sizeof number - 1) {
            const ssize_t n = ::read(fds[0], number + got, 1);
            if (n <= 0 || number[got] == '\n')
                break;
            got += static_cast<std::size_t>(n);
        }
        ::close(fds[0]);
        number[got] = 0;
        if (got == 0)
            tools::fail(kTool, "Xvfb did not tell its display");
        display = std::string(":") + number;
    }
    ~XServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    std::string display;

private:
    pid_t pid_ = 0;
};

// Watches the server's root window for the map of top-level windows.
class MapWatch {
public:
    explicit MapWatch(const std::string& display) {
        conn_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(conn_))
            tools::fail(kTool, "cannot connect to " + display);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(conn_);
        nameAtom_ = atom("_NET_WM_NAME");
        utf8Atom_ = atom("UTF8_STRING");
    }
    ~MapWatch() { xcb_disconnect(conn_); }

    void drain() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(conn_))
            std::free(e);
    }

    // The window mapped next, or nothing when `pid` ended first or 30 s
    // passed.
    std::optional<xcb_window_t> nextMap(pid_t pid) {
        const auto limit = BenchClock::now() + std::chrono::seconds(30);
        while (BenchClock::now() < limit) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
                const bool mapped = (e->response_type & 0x7f) == int{XCB_MAP_NOTIFY};
                const xcb_window_t window = mapped ? reinterpret_cast<xcb_map_notify_event_t*>(e)->window : 0;
                std::free(e);
                if (mapped)
                    return window;
            }
            pollfd p{xcb_get_file_descriptor(conn_), POLLIN, 0};
            ::poll(&p, 1, 50);
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                ended_ = true;
                return std::nullopt;
            }
        }
        return std::nullopt;
    }
    bool childEnded() const { return ended_; }
    void resetEnded() { ended_ = false; }

    std::string caption(xcb_window_t window) {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, window, nameAtom_, utf8Atom_, 0, 256), nullptr);
        std::string text;
        if (reply) {
            text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                        static_cast<std::size_t>(xcb_get_property_value_length(reply)));
            std::free(reply);
        }
        return text;
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return a;
    }

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t nameAtom_ = XCB_ATOM_NONE, utf8Atom_ = XCB_ATOM_NONE;
    bool ended_ = false;
};

double cpuMillis(const rusage& use) {
    return (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3;
}

// Starts the executable, waits for its first window and kills it. A program
// that ends or shows nothing within 30 s ends the benchmark, with its output
// and the messages it recorded.
Start startOnce(MapWatch& watch, const fs::path& exe, const fs::path& log, const fs::path& messages,
                bool wantCaption) {
    watch.drain();
    watch.resetEnded();
    std::string path = exe.string();
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const auto start = BenchClock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0)
        tools::fail(kTool, "cannot start " + path);
    posix_spawn_file_actions_destroy(&actions);
    const std::optional<xcb_window_t> window = watch.nextMap(pid);
    Start out;
    out.wallMs = std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
    if (window && wantCaption)
        out.caption = watch.caption(*window);
    int status = 0;
    rusage use{};
    if (!watch.childEnded())
        ::kill(pid, SIGKILL);
    ::wait4(pid, &status, 0, &use);
    out.cpuMs = cpuMillis(use);
    if (!window) {
        std::fprintf(stderr, "%s: no window from %s\n", kTool, path.c_str());
        std::ifstream l(log), m(messages);
        std::fprintf(stderr, "%s\n", std::string(std::istreambuf_iterator<char>(l), {}).c_str());
        std::fprintf(stderr, "%s\n", std::string(std::istreambuf_iterator<char>(m), {}).c_str());
        std::exit(1);
    }
    return out;
}

void copyProgram(const fs::path& from, const fs::path& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all, fs::perm_options::add);
}

} // namespace

int main(int argc, char** argv) {
    tmv::tools::checkToolArguments(argc, argv, 1, "bench_start [rounds]");
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // $BENCH_START_BIN: another build's programs (e.g. of an earlier commit).
    const char* otherBin = std::getenv("BENCH_START_BIN");
    const fs::path bin(otherBin && *otherBin ? otherBin : TMV_BIN_DIR);
    const std::vector<std::string> codes{"TMVM010", "TMVA010", "TMVL010", "TMVD010", "TMVC100"};

    const fs::path folder = tools::benchFolder(kTool);
    const fs::path home = folder / "home", base = home / "share", programs = home / "bin";
    fs::create_directories(base);
    fs::create_directories(programs);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home / ".runtime").c_str(), 1);
    fs::create_directories(home / ".runtime");
    fs::permissions(home / ".runtime", fs::perms::owner_all);
    const fs::path messages = home / "messages.txt", log = home / "output.txt";
    setenv("TMV_TEST_MESSAGES", messages.c_str(), 1); // a box is recorded, not shown, in a test build
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    for (const std::string& code : codes)
        copyProgram(bin / code, programs / code);
    copyProgram(fs::path(TMV_BIN_DIR) / "bench_start_minimal", programs / "bench_start_minimal");
    const launcher::InstallResult installed = launcher::Installer(programs, home).install(base);
    if (installed.step != launcher::InstallStep::Done)
        tools::fail(kTool, "installation: " + installed.message);
    const fs::path local = home / "TMV" / "LOCAL", system = fs::path(foundation::systemDirFor(base));
    foundation::writeLoginIdFile(local / "F0SysCmTMV.ID", "taro", "1");
    const fs::path work = local / "TMV_TRN.MDB", master = system / "DATA" / "TMV_MST.MDB";
    if (!launcher::createWorkDb(work, master).ok || !launcher::ensureMailErrorTable(work, master).ok)
        tools::fail(kTool, "the work database cannot be made");
    for (const std::string& code : codes) {
        const std::string from = code == "TMVM010" ? "TMVM000" : "TMVM010";
        if (foundation::writeModori(local / "MODORI.DAT", from, code) != foundation::ModoriWrite::Written)
            tools::fail(kTool, "the return table cannot be written");
    }

    XServer server;
    setenv("DISPLAY", server.display.c_str(), 1);
    MapWatch watch(server.display);
    tools::printLoad("before");

    struct Series {
        std::vector<double> wall, cpu, refWall, refCpu, diff, ratio;
    };
    std::map<std::string, Series> series;
    const fs::path minimal = programs / "bench_start_minimal";
    for (int round = 0; round <= rounds; ++round) { // round 0 warms the caches and is not counted
        for (const std::string& code : codes) {
            const std::string from = code == "TMVM010" ? "TMVM000" : "TMVM010";
            if (!foundation::writeMenuDat(local.string() + "/", from))
                tools::fail(kTool, "the marker cannot be written");
            // The once-only lock file of the previous round's start, which was
            // killed: a program handing over gives it back, so a real start
            // never meets it, and taking over a dead owner's lock is not the
            // start being measured.
            std::error_code noLock;
            fs::remove(local / (code + ".lck"), noLock);
            Start product, reference;
            if (round % 2 == 0) {
                product = startOnce(watch, programs / code, log, messages, round == 0);
                reference = startOnce(watch, minimal, log, messages, false);
            } else {
                reference = startOnce(watch, minimal, log, messages, false);
                product = startOnce(watch, programs / code, log, messages, false);
            }
            if (round == 0) {
                std::printf("%s: first window \"%s\"\n", code.c_str(), product.caption.c_str());
                if (product.caption.find(foundation::kCaptionBanner) == std::string::npos)
                    tools::fail(kTool, code + " did not open its main window first");
                continue;
            }
            Series& s = series[code];
            s.wall.push_back(product.wallMs), s.cpu.push_back(product.cpuMs);
            s.refWall.push_back(reference.wallMs), s.refCpu.push_back(reference.cpuMs);
            s.diff.push_back(product.wallMs - reference.wallMs);
            s.ratio.push_back(product.wallMs / reference.wallMs);
        }
    }

    std::printf("start to first window, medians of %d alternating rounds (goal: at most +20 ms)\n", rounds);
    std::printf("%-8s %10s %10s %10s %10s %8s %7s\n", "program", "ms", "CPU ms", "minimal ms", "CPU ms", "diff ms",
                "ratio");
    for (const std::string& code : codes) {
        const Series& s = series[code];
        std::printf("%-8s %10.1f %10.1f %10.1f %10.1f %+8.1f %6.2fx\n", code.c_str(), tools::median(s.wall),
                    tools::median(s.cpu), tools::median(s.refWall), tools::median(s.refCpu), tools::median(s.diff),
                    tools::median(s.ratio));
    }
    tools::printLoad("after");
    // Kept for profiling a program by hand when $BENCH_START_KEEP is set.
    if (std::getenv("BENCH_START_KEEP")) {
        std::printf("installation kept in %s\n", folder.c_str());
        return 0;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
