#include "platform/xlsx/OfficeConvert.h"

#include <cerrno>
#include <string_view>
#include <cstdlib>
#include <fcntl.h>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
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

std::string lowerExt(const fs::path& p) {
    std::string e = p.extension().string();
    for (char& c : e)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return e.empty() ? e : e.substr(1);
}

constexpr std::string_view kWorkPrefix = "tmv-office-";

std::string tempBase() {
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

// A private folder (0700) under the user's temporary folder.
fs::path privateTempDir() {
    std::string pattern = tempBase() + "/" + std::string(kWorkPrefix) + "XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return {};
    return fs::path(buf.data());
}

} // namespace

void setOfficeProgramForTests(const fs::path& program) { overrideProgram() = program; }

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
    constexpr std::string_view scheme = "file://";
    if (profileUrl.substr(0, scheme.size()) != scheme) return false;
    auto normal = [](fs::path p) {
        p = p.lexically_normal();
        return p.has_filename() || p == p.root_path() ? p : p.parent_path();
    };
    const fs::path path = normal(std::string(profileUrl.substr(scheme.size())));
    if (path.filename() != "profile") return false;
    const std::string work = path.parent_path().filename().string();
    return path.parent_path().parent_path() == normal(tempBase()) &&
           work.size() == kWorkPrefix.size() + 6 && work.rfind(kWorkPrefix, 0) == 0;
}

std::string officeMissingMessage() {
    return "Excelブックの変換・印刷に必要なオフィスソフトがインストールされていません。\n"
           "パッケージ libreoffice-calc-nogui をインストールしてください。";
}

ConvertResult officeConvert(const fs::path& input, const fs::path& output, std::chrono::seconds timeout) {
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
    fs::path work = privateTempDir();
    if (work.empty()) {
        result.message = "一時フォルダが作れません";
        return result;
    }
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code e;
            fs::remove_all(dir, e);
        }
    } cleanup{work};
    fs::path in = work / ("input." + lowerExt(input));
    fs::copy_file(input, in, ec);
    if (ec) {
        result.message = "ファイルが読めません: " + input.string();
        return result;
    }
    fs::path outDir = work / "out";
    fs::create_directory(outDir, ec);
    std::string profile = "-env:UserInstallation=file://" + (work / "profile").string();
    std::vector<std::string> args = {program.string(), profile,         "--headless", "--norestore",
                                     "--nolockcheck",  "--convert-to", filter,        "--outdir",
                                     outDir.string(),  in.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP); // own group: the time-out kills all of it
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        result.message = "オフィスソフトを起動できません（" + std::string(std::strerror(rc)) + "）";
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
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            result.message = "変換が時間内に終わりませんでした: " + input.string();
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    fs::path produced = outDir / ("input." + kind);
    if (!done || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !fs::is_regular_file(produced, ec) ||
        fs::file_size(produced, ec) == 0) {
        result.message = "ファイルを変換できませんでした（壊れているか、パスワード付きの可能性があります）: " +
                         input.string();
        return result;
    }
    // into place in one step: a temporary name beside the output, then a rename
    fs::path tmp = output;
    tmp += ".tmv-tmp";
    fs::copy_file(produced, tmp, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(tmp, output, ec);
    if (ec) {
        fs::remove(tmp, ec);
        result.message = "変換結果を保存できません: " + output.string();
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace tmv::xlsx
