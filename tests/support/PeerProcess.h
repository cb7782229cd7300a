// The processes behind the test peers (the SMTP script, dovecot) and the
// helper commands they need (openssl): a command run to its end with its
// output discarded, and a server process started, waited for until it is
// ready, and ended again with its private folder.
//
// Header only, free of the test framework, so that the benchmarks use it too.
// A server that does not get ready within 10 s, or ends before, is ended and
// reported as not started; nothing here throws.
#pragma once

#include "tests/support/TimeFactor.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tmv::test {

namespace detail {

inline pid_t spawnProcess(const std::vector<std::string>& args, bool quiet) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : 0;
}

} // namespace detail

// Runs the command (no shell; standard output and error discarded) and
// answers its exit status, -1 when it could not run or did not exit.
inline int runQuietly(const std::vector<std::string>& args) {
    const pid_t pid = detail::spawnProcess(args, true);
    if (pid <= 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A new private folder $TMPDIR/<stem>XXXXXX; empty when none can be made.
inline std::filesystem::path makeTempFolder(const std::string& stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / (stem + "XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        return {};
    return pattern;
}

// A private folder $TMPDIR/<stem>XXXXXX, removed with all it holds when
// destroyed.
class TempFolder {
public:
    explicit TempFolder(const std::string& stem) : path_(makeTempFolder(stem)) {}
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A server process with a private folder of its own. Destroying it ends the
// process (SIGTERM, reaped), then removes the folder.
class PeerProcess {
public:
    explicit PeerProcess(const std::string& stem) : dir_(stem) {}
    ~PeerProcess() { stop(); }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    const std::filesystem::path& folder() const { return dir_.path(); }

    // Starts the command (its output discarded when `quiet`) and asks `ready`
    // every 20 ms, for 10 s (times the time factor) at most and while the process lives. True once it
    // answered true; else the process is ended.
    bool start(const std::vector<std::string>& args, bool quiet, const std::function<bool()>& ready) {
        pid_ = detail::spawnProcess(args, quiet);
        if (pid_ <= 0) {
            pid_ = 0;
            return false;
        }
        const auto limit = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(10));
        while (std::chrono::steady_clock::now() < limit) {
            if (ready())
                return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        stop();
        return false;
    }
    bool running() const { return pid_ > 0; }

    // Ends the process, if one runs, and waits for it.
    void stop() {
        if (pid_ <= 0) // never started: kill(0) would end the whole process group
            return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
    }

private:
    TempFolder dir_;
    pid_t pid_ = 0;
};

// A certificate authority made with the openssl command in `dir`: <stem>.pem
// and its key <stem>.key (EC P-256, two days, common name `commonName`).
inline void makeTestCa(const std::filesystem::path& dir, const std::string& stem,
                       const std::string& commonName) {
    runQuietly({"/usr/bin/openssl",
                "req",
                "-x509",
                "-newkey",
                "ec",
                "-pkeyopt",
                "ec_paramgen_curve:prime256v1",
                "-nodes",
                "-keyout",
                (dir / (stem + ".key")).string(),
                "-out",
                (dir / (stem + ".pem")).string(),
                "-days",
                "2",
                "-subj",
                "/CN=" + commonName,
                "-addext",
                "basicConstraints=critical,CA:TRUE",
                "-addext",
                "keyUsage=critical,keyCertSign,cRLSign"});
}

// A server certificate for localhost and 127.0.0.1 in `dir` (server.pem,
// server.key), signed by the CA <caStem>.pem made there before.
inline void makeServerCertificate(const std::filesystem::path& dir, const std::string& caStem) {
    const std::string openssl = "/usr/bin/openssl";
    runQuietly({openssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", (dir / "server.key").string(), "-out", (dir / "server.csr").string(), "-subj",
                "/CN=localhost"});
    std::ofstream(dir / "ext.cnf") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                                      "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    runQuietly({openssl, "x509", "-req", "-in", (dir / "server.csr").string(), "-CA",
                (dir / (caStem + ".pem")).string(), "-CAkey", (dir / (caStem + ".key")).string(),
                "-CAcreateserial", "-out", (dir / "server.pem").string(), "-days", "2", "-extfile",
                (dir / "ext.cnf").string()});
}

} // namespace tmv::test
