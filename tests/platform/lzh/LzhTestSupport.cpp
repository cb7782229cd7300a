/*
 * Produces seeded test data, flattens a folder tree into a map and runs external programs for the
 * archive tests. The generators start a new engine on each call, so no random state carries over
 * between calls. Trees become path-to-content maps that a test can compare in one step, while a
 * program run yields its merged output and exit status.
 */
#include "tests/platform/lzh/LzhTestSupport.h"

#include "platform/codec/Cp932.h"
#include "tests/support/TempHome.h"

#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tmv::lzh::fixture {

std::string randomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 engine(seed);
    std::string s(size, '\0');
    for (auto& c : s)
        c = static_cast<char>(engine() & 0xFF);
    return s;
}

// Whole CP932 rows are appended until size is reached, then the surplus is cut, so the last row
// may end inside a two-byte character.
std::string textLike(std::size_t size, std::uint32_t seed) {
    static const char* const names[] = {"佐藤　花子", "鈴木　一郎", "高橋　美咲", "田中　健太", "渡辺　陽子"};
    static const char* const places[] = {"東京都新宿区西新宿", "大阪府大阪市北区梅田", "愛知県名古屋市中区栄",
                                         "福岡県福岡市博多区博多駅前"};
    std::mt19937 engine(seed);
    std::string s;
    int line = 0;
    while (s.size() < size) {
        std::string utf8 = std::to_string(++line) + "," + names[engine() % 5] + "," + places[engine() % 4] +
                           std::to_string(engine() % 30) + "番地," + std::to_string(engine() % 100000) +
                           ",ST-OK\r\n";
        s += codec::toCp932(utf8);
    }
    s.resize(size);
    return s;
}

namespace {

void walk(const fs::path& folder, const std::string& prefix, bool cp932Names,
          std::map<std::string, std::string>& out) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string raw = entry.path().filename().string();
        const std::string name = prefix + (cp932Names ? codec::fromCp932(raw) : raw);
        // is_directory follows links; without the second test a link to a parent folder would
        // recurse endlessly.
        if (entry.is_directory() && !entry.is_symlink()) {
            // The trailing slash tells a folder from a file and keeps empty folders visible, as in
            // "TMV_SYS/".
            out[name + "/"] = "<dir>";
            walk(entry.path(), name + "/", cp932Names, out);
        } else {
            out[name] = tmv::test::readFile(entry.path());
        }
    }
}

} // namespace

std::map<std::string, std::string> readTree(const fs::path& root, bool cp932Names) {
    std::map<std::string, std::string> out;
    walk(root, "", cp932Names, out);
    return out;
}

ToolRun runTool(const std::vector<std::string>& argv, const fs::path& folder) {
    int fds[2];
    // Close-on-exec drops the child's original descriptors, while the dup2 copies on 1 and 2 stay
    // open.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        ::setenv("LC_ALL", "C", 1);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    ToolRun run;
    char buffer[4096];
    // Drain before waitpid: a child blocked on a full pipe would never exit.
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        run.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Exit code 3 gives 3; death by a signal gives -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace tmv::lzh::fixture
