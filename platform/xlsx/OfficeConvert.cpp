#include "platform/xlsx/OfficeConvert.h"
#include "platform/xlsx/OwnedTemps.h"
#include "platform/records/FileOps.h"
#include "platform/records/Permissions.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <dirent.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tmv::xlsx {

namespace fs = std::filesystem;

namespace {

fs::path& overrideProgram() {
    static fs::path p;
    return p;
}

// The converter's address space: its peak on the books of the tests is
// about 600 MB of address space (a few thousand rows), so a book that needs
// more than this is one the shop cannot convert on its PC anyway.
constexpr std::uint64_t kOfficeMemoryBytes = std::uint64_t{1536} << 20;
std::uint64_t& officeMemoryBytes() {
    static std::uint64_t bytes = kOfficeMemoryBytes;
    return bytes;
}

std::string lowerExt(const fs::path& p) {
    std::string e = p.extension().string();
    for (char& c : e)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return e.empty() ? e : e.substr(1);
}

// ---- the guardian ------------------------------------------------------------------------
// The converter is not started by the caller itself but by a guardian: a
// forked copy of the caller that lives only for the conversion. The guardian
//   - is a child subreaper, so the office program's own children (the
//     starter script ends in a splash process that runs the real program)
//     stay below it;
//   - puts the office program into a process group of its own, and kills
//     that group when it gets SIGTERM;
//   - gets SIGTERM from the kernel when its caller ends in any way (kill -9
//     included: the parent-death signal), and from the caller at a time-out;
//   - when the caller has gone, removes the conversion's private folder, so
//     nothing of the conversion outlives the program that asked for it.
// It runs in a child of a program that may have threads, so between fork and
// exit it uses only calls that are safe there (no allocation, no locks).

volatile sig_atomic_t gOfficeGroup = 0;
constexpr int kExecFailed = 127; // the exit status of a converter that could not be started
constexpr int kOfficeSignalled = 124; // ... of one that a signal ended

// Whether the converter's end looks like its memory bound: a signal (an
// allocation that failed aborts it), or a shell's report of one.
bool endedByBound(int status) {
    if (!WIFEXITED(status)) return false;
    const int code = WEXITSTATUS(status);
    return code == kOfficeSignalled || (code > 128 && code < 128 + NSIG);
}

extern "C" void killOfficeGroup(int) {
    const pid_t group = gOfficeGroup;
    if (group > 0) {
        ::kill(-group, SIGKILL);
        ::kill(group, SIGKILL); // before the child has made its group
    }
}

// Removes a folder and everything in it without following links, with raw
// system calls only.
void removeTreeRaw(int parentFd, const char* name, int depth) {
    if (depth > 40) return;
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::unlinkat(parentFd, name, 0);
        return;
    }
    alignas(8) char buf[4096];
    bool removedSome = true;
    for (int pass = 0; removedSome && pass < 1000; ++pass) {
        removedSome = false;
        ::lseek(fd, 0, SEEK_SET);
        for (;;) {
            const long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
            if (n <= 0) break;
            for (long off = 0; off < n;) {
                // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name
                unsigned short reclen = 0;
                std::memcpy(&reclen, buf + off + 16, sizeof reclen);
                const unsigned char type = static_cast<unsigned char>(buf[off + 18]);
                const char* entry = buf + off + 19;
                off += reclen;
                if (reclen == 0) break;
                if (entry[0] == '.' && (entry[1] == '\0' || (entry[1] == '.' && entry[2] == '\0'))) continue;
                if (type == DT_DIR) {
                    removeTreeRaw(fd, entry, depth + 1);
                    removedSome = true;
                } else if (::unlinkat(fd, entry, 0) == 0) {
                    removedSome = true;
                } else if (errno == EISDIR) {
                    removeTreeRaw(fd, entry, depth + 1);
                    removedSome = true;
                }
            }
        }
    }
    ::close(fd);
    ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

void closeFrom(int first) {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, first, ~0U, 0) == 0) return;
#endif
    for (int fd = first; fd < 4096; ++fd) ::close(fd);
}

// The guardian's life (never returns).
[[noreturn]] void guardian(pid_t caller, const char* program, char* const* argv, char* const* envp, const char* work,
                           std::uint64_t memoryBytes) {
    ::setpgid(0, 0);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    ::sigprocmask(SIG_BLOCK, &all, nullptr);
    // the caller's handlers (a child watcher of the toolkit among them) are
    // not the guardian's: every signal its default, SIGTERM the group's end
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
    struct sigaction sa {};
    sa.sa_handler = killOfficeGroup;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    const int null = ::open("/dev/null", O_RDWR); // not a user path: the null device
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
    }
    closeFrom(3); // no lock or file of the caller lives on in the converter
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != caller) { // the caller ended before the line above
        removeTreeRaw(AT_FDCWD, work, 0);
        ::_exit(125);
    }
    const pid_t office = ::fork();
    if (office == 0) {
        ::setpgid(0, 0);
        ::sigaction(SIGTERM, &dfl, nullptr);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // the memory bound, inherited by everything the converter starts
        const struct rlimit bound {memoryBytes, memoryBytes};
        ::setrlimit(RLIMIT_AS, &bound);
        ::execve(program, argv, envp);
        ::_exit(kExecFailed);
    }
    if (office < 0) ::_exit(126);
    ::setpgid(office, office);
    gOfficeGroup = office;
    ::sigprocmask(SIG_SETMASK, &none, nullptr); // a SIGTERM that came meanwhile is handled now
    int officeStatus = 0;
    for (;;) {
        int status = 0;
        const pid_t w = ::waitpid(-1, &status, 0);
        if (w == office) officeStatus = status;
        if (w < 0 && errno != EINTR) break; // no child left
    }
    if (::getppid() != caller) removeTreeRaw(AT_FDCWD, work, 0);
    ::_exit(WIFEXITED(officeStatus) ? WEXITSTATUS(officeStatus) : kOfficeSignalled);
}

} // namespace

void setOfficeProgramForTests(const fs::path& program) { overrideProgram() = program; }

void setOfficeMemoryForTests(std::uint64_t bytes) { officeMemoryBytes() = bytes ? bytes : kOfficeMemoryBytes; }

fs::path officeProgram() {
    if (!overrideProgram().empty()) return overrideProgram();
    for (const char* p : {"/usr/bin/soffice", "/usr/lib/libreoffice/program/soffice", "/usr/local/bin/soffice"})
        if (::access(p, X_OK) == 0) return p;
    return {};
}

bool officeAvailable() { return !officeProgram().empty(); }

bool officeHasDisplay() {
    fs::path program = officeProgram();
    if (program.empty()) return false;
    std::error_code ec;
    fs::path real = fs::canonical(program, ec);
    if (ec) return false;
    // a build that can open windows carries at least one window-system plug-in
    for (fs::directory_iterator it(real.parent_path(), ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind("libvclplug_", 0) == 0) return true;
    return false;
}

bool isOwnConverterProfile(std::string_view profileUrl) {
    // The converter's profile lies in its private folder
    // "tmv-office.<owner mark>.XXXXXX" directly in the temporary folder.
    constexpr std::string_view scheme = "file://";
    constexpr std::string_view prefix = "tmv-office.";
    if (profileUrl.substr(0, scheme.size()) != scheme) return false;
    auto normal = [](fs::path p) {
        p = p.lexically_normal();
        return p.has_filename() || p == p.root_path() ? p : p.parent_path();
    };
    const fs::path path = normal(std::string(profileUrl.substr(scheme.size())));
    if (path.filename() != "profile") return false;
    const std::string work = path.parent_path().filename().string();
    const std::size_t lastDot = work.rfind('.');
    return path.parent_path().parent_path() == normal(tempBase()) && work.rfind(prefix, 0) == 0 &&
           lastDot != std::string::npos && lastDot > prefix.size() && work.size() - lastDot - 1 == 6;
}

std::string officeMissingMessage() {
    return "Excelブックの変換・印刷に必要なオフィスソフトがインストールされていません。\n"
           "パッケージ libreoffice-calc-nogui をインストールしてください。";
}

std::chrono::seconds convertTimeBound() {
    std::chrono::seconds bound(120);
#if TMV_TEST_HOOKS
    // A test's conversion on a machine busy with other work takes longer.
    if (const char* text = std::getenv("TMV_TEST_TIME_FACTOR")) {
        const int factor = std::atoi(text);
        bound *= factor < 1 ? 1 : factor > 50 ? 50 : factor;
    }
#endif
    return bound;
}

ConvertResult officeConvert(const fs::path& input, const fs::path& output, std::chrono::seconds timeout,
                            const std::function<void()>& idle) {
    ConvertResult result;
    fs::path program = officeProgram();
    if (program.empty()) {
        result.message = officeMissingMessage();
        return result;
    }
    std::string kind = lowerExt(output);
    std::string filter;
    if (kind == "xlsx") filter = "xlsx:Calc MS Excel 2007 XML";
    else if (kind == "xls") filter = "xls:MS Excel 97";
    else if (kind == "pdf") filter = "pdf:calc_pdf_Export";
    else {
        result.message = "変換できない形式です: " + output.string();
        return result;
    }
    std::error_code ec;
    if (!fs::is_regular_file(input, ec)) {
        result.message = "ファイルがありません: " + input.string();
        return result;
    }
    fs::path work = makeOwnedFolder("office");
    if (work.empty()) {
        result.message = "一時フォルダが作れません";
        return result;
    }
    struct Cleanup {
        fs::path dir;
        ~Cleanup() { records::removeTree(dir); }
    } cleanup{work};
    fs::path in = work / ("input." + lowerExt(input));
    if (records::copyToNewFile(input, in) != 0) {
        result.message = "ファイルが読めません: " + input.string();
        return result;
    }
    fs::path outDir = work / "out";
    records::Folder::made(outDir);
    std::string profile = "-env:UserInstallation=file://" + (work / "profile").string();
    std::vector<std::string> args = {program.string(), profile,         "--headless", "--norestore",
                                     "--nolockcheck",  "--convert-to", filter,        "--outdir",
                                     outDir.string(),  in.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // the office program's own temporaries go into the private folder too
    const fs::path officeTmp = work / "tmp";
    records::Folder::made(officeTmp);
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view v(*e);
        if (v.rfind("TMPDIR=", 0) != 0 && v.rfind("TMP=", 0) != 0 && v.rfind("TEMP=", 0) != 0) env.emplace_back(v);
    }
    for (const char* name : {"TMPDIR=", "TMP=", "TEMP="}) env.push_back(name + officeTmp.string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (::access(program.c_str(), X_OK) != 0) {
        const int err = errno;
        result.message = "オフィスソフトを起動できません（" + std::string(records::systemMessage(err)) + "）";
        return result;
    }
    const pid_t caller = ::getpid();
    const std::string workText = work.string();
    const pid_t pid = ::fork();
    const std::uint64_t memoryBytes = officeMemoryBytes();
    if (pid == 0) guardian(caller, program.c_str(), argv.data(), envp.data(), workText.c_str(), memoryBytes);
    if (pid < 0) {
        const int err = errno;
        result.message = "オフィスソフトを起動できません（" + std::string(records::systemMessage(err)) + "）";
        return result;
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    bool done = false;
    while (!done) {
        pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) {
            done = true;
            break;
        }
        if (w < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGTERM); // the guardian ends the converter and then itself
            const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (::waitpid(pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > grace) {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            result.message = "変換が時間内に終わりませんでした: " + input.string();
            return result;
        }
        if (idle)
            idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (done && WIFEXITED(status) && WEXITSTATUS(status) == kExecFailed) {
        result.message = "オフィスソフトを起動できません: " + program.string();
        return result;
    }
    fs::path produced = outDir / ("input." + kind);
    if (done && endedByBound(status)) {
        result.outOfMemory = true;
        result.message = "メモリが足りないため、ファイルを変換できませんでした: " + input.string();
        return result;
    }
    if (!done || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !fs::is_regular_file(produced, ec) ||
        fs::file_size(produced, ec) == 0) {
        result.message = "ファイルを変換できませんでした（壊れているか、パスワード付きの可能性があります）: " +
                         input.string();
        return result;
    }
    // into place in one step: a temporary beside the output that names its
    // owner (a later run removes it if this one is killed), then a rename
    const fs::path target = fs::absolute(output, ec);
    std::string tmp;
    // The bytes go through the handle of the new temporary and the mode is
    // set on it: a link or FIFO swapped in for the temporary's name is never
    // written through, moded or waited on.
    const int fd = records::createUniqueFile(ownedTempPattern(target.parent_path(), target.filename().string()), tmp);
    ec.clear();
    if (fd < 0) {
        ec = std::error_code(errno, std::generic_category());
    } else {
        const int source = records::openRegular(produced, O_RDONLY);
        if (source < 0) ec = std::error_code(errno, std::generic_category());
        std::vector<char> buffer(64 * 1024);
        while (!ec) {
            const ssize_t n = ::read(source, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ec = std::error_code(errno, std::generic_category());
            if (n <= 0) break;
            if (!records::writeAll(fd, std::string_view(buffer.data(), static_cast<std::size_t>(n))))
                ec = std::error_code(errno, std::generic_category());
        }
        if (source >= 0) ::close(source);
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (!ec && ::fchmod(fd, 0666 & ~mask) != 0) // the mode a new file gets
            ec = std::error_code(errno, std::generic_category());
        if (::close(fd) != 0 && !ec) ec = std::error_code(errno, std::generic_category());
    }
    if (!ec) {
        if (const int error = records::renameFile(tmp, target); error != 0)
            ec = std::error_code(error, std::generic_category());
    }
    if (ec) {
        if (fd >= 0) records::removeFile(tmp);
        result.message = "変換結果を保存できません: " + output.string();
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace tmv::xlsx
