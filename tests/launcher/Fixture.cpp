/*
 * Gives the launcher tests a temporary installed PC and the means to start, watch and end real
 * programs in it. The fixture's constructor puts the message file's name into the environment,
 * startDetached hands that environment on to the programs, and the tests read back the files those
 * programs write. Programs started further down a chain are not children of the test, so their
 * progress is followed by polling files and process ids through waitFor and running. The last part
 * prepares the login, work database and return table that a road from a menu needs.
 */
#include "tests/launcher/Fixture.h"

#include "foundation/SysStartUp.h"
#include "platform/codec/Cp932.h"
#include "platform/process/Programs.h"
#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawn, so that variables set with setenv before a start, such as the TMV_DRIVE_
// scripts, reach the started program.
extern char** environ;

namespace tmv::test {

InstalledHome::InstalledHome(bool install) {
    fs::create_directories(base());
    fs::create_directories(programs());
    setenv("TMV_TEST_MESSAGES", messagesFile().c_str(), 1);
    // Answers set by an earlier test would otherwise be inherited by the programs of this one.
    unsetenv("TMV_TEST_ANSWERS");
    if (install) {
        // The folders must exist by now: base() is installed into and programs() is given to the
        // installer. A failed installation is recorded, but the object is still constructed and
        // the test goes on.
        const launcher::InstallResult r = installer().install(base());
        EXPECT_EQ(r.step, launcher::InstallStep::Done) << r.message;
    }
}

InstalledHome::~InstalledHome() {
    // The variable belongs to the whole test process and would carry this HOME's file name into
    // later tests.
    unsetenv("TMV_TEST_MESSAGES");
}

void InstalledHome::startUp() const {
    auto& sys = foundation::Sys();
    // The state is process-wide: it is reset first so that nothing of an earlier test remains, and
    // the start mode is set afterwards because the reset would clear it.
    sys = foundation::SysState{};
    sys.StartMode = "MN";
    const foundation::StartUpOutcome out = foundation::sysStartUp(sys, programs(), home());
    // A failure leaves only this function; the calling test goes on unless it checks for fatal
    // failures.
    ASSERT_EQ(out.status, foundation::StartUpStatus::Ready);
}

void InstalledHome::writeUsers(const std::vector<std::string>& lines) const {
    std::string text;
    // The last line gets its CR LF too: {"1,taro,pass1,"} becomes "1,taro,pass1,\r\n", and an
    // empty list gives an empty text.
    for (const std::string& l : lines)
        text += l + "\r\n";
    writeFile(system() / "DATA" / "S1PASID.DAT", codec::toCp932(text));
}

void InstalledHome::writeLogin(const std::string& id, const std::string& level) const {
    foundation::writeLoginIdFile(local() / "F0SysCmTMV.ID", id, level);
}

namespace {

// Copied beside the target and renamed over it: an earlier copy may still be
// running (a stand-in that has written its line but not yet ended), and
// writing into a running executable fails with "text file busy".
void copyExecutable(const fs::path& from, const fs::path& to) {
    // The part file lies in the target's own folder, so the rename stays within one file system
    // and replaces the name in one step. Execute permission is added before that, so the final
    // name never stands for a file that cannot be started.
    const fs::path part = to.string() + ".part";
    fs::copy_file(from, part, fs::copy_options::overwrite_existing);
    fs::permissions(part, fs::perms::owner_all, fs::perm_options::add);
    fs::rename(part, to);
}

} // namespace

void InstalledHome::addProgram(const std::string& code) const {
    copyExecutable(fs::path(TMV_BIN_DIR) / code, programs() / code);
}

void InstalledHome::addStandIn(const std::string& code) const {
    copyExecutable(fs::path(TMV_TOOLS_DIR) / "tmv_standin", programs() / code);
}

void InstalledHome::addExecutable(const fs::path& from, const std::string& code) const {
    copyExecutable(from, programs() / code);
}

void InstalledHome::addDriver() const {
    copyExecutable(fs::path(TMV_TOOLS_DIR) / "tmv_driver", programs() / "driver");
}

std::vector<std::string> InstalledHome::messages() const {
    return fileLines(messagesFile());
}

std::vector<std::string> InstalledHome::standInLines() const {
    return fileLines(standInLog());
}

RecordMessages::RecordMessages(std::vector<std::string>& shown) {
    // The hook keeps a reference to the caller's vector, which must therefore outlive this object.
    ui::setMessageHook([&shown](const ui::MessageRequest& r) {
        shown.push_back(r.text);
        return ui::Answer::Ok;
    });
}

RecordMessages::~RecordMessages() {
    // Installs an empty hook and does not bring back one that was set earlier, so two recorders
    // should not be nested.
    ui::setMessageHook({});
}

std::vector<std::string> fileLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    std::string line;
    // Only the line feed is removed; a carriage return stays in the line. A last line without a
    // line feed still counts.
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

int startDetached(const fs::path& program, const std::vector<std::string>& args) {
    std::vector<std::string> all{program.filename().string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `all`, so the list must be complete before they are
    // taken and must stay unchanged until the spawn. Program "driver" with {"TMVM000"} gives
    // driver, TMVM000 and the closing null.
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

int runAndWait(const fs::path& program, const std::vector<std::string>& args,
               std::chrono::milliseconds limit) {
    const int pid = startDetached(program, args);
    if (pid <= 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + scaled(limit);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        // A program ended by a signal answers 128 plus the signal number, as in a shell: signal 11
        // gives 139, which cannot be mistaken for the -1 of a timeout or failed start.
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so this blocking wait ends and leaves no zombie behind.
    waitpid(pid, &status, 0);
    return -1;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + scaled(limit);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look, for a condition that came true during the final sleep or a limit of zero.
    return condition();
}

int lockHolder(const fs::path& lockFile) {
    std::ifstream in(lockFile);
    int pid = 0;
    in >> pid;
    return pid;
}

bool running(int pid) {
    // Zero and negative numbers address process groups or any child in waitpid and kill, so they
    // must not get through; endProgram relies on this check too.
    if (pid <= 0)
        return false;
    waitpid(pid, nullptr, WNOHANG); // reaps it when it is a child of the test
    // A killed program whose first thread is gone while others still end
    // holds its locks yet: it runs until every thread has gone.
    return !process::processEnded(pid);
}

void endProgram(int pid) {
    if (!running(pid))
        return;
    kill(pid, SIGTERM);
    waitFor([pid] { return !running(pid); }, std::chrono::seconds(10));
    if (running(pid))
        kill(pid, SIGKILL);
}

} // namespace tmv::test

// ---- Roads from a menu item to one program, as real processes ---------------

#include "foundation/Chaining.h"
#include "foundation/TextUtil.h"
#include "launcher/WorkDbBuild.h"
#include "platform/records/FixedRecord.h"

#include <algorithm>
#include <cctype>

namespace tmv::test {

ReturnEntries usedReturnEntries(const fs::path& local) {
    records::FixedRecord rec(foundation::ReturnTableRec::kRecordLength);
    ReturnEntries out;
    if (!records::readRecord(local / "MODORI.DAT", 1, rec))
        return out;
    // The three arrays belong together by index; slots in another state than "YUK" are skipped,
    // and blanks are trimmed so that tests can compare bare program codes.
    const auto table = foundation::ReturnTableRec::fromRecord(rec);
    for (std::size_t i = 0; i < table.state.size(); ++i)
        if (table.state[i] == "YUK")
            out.emplace_back(foundation::SP_TrimBlanks(table.returnTo[i]),
                             foundation::SP_TrimBlanks(table.program[i]));
    return out;
}

int runningProgram(const fs::path& executable) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (!std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        std::error_code ec;
        // A process may end during the scan or deny access to its link; with the error code this
        // yields an empty path instead of an exception. The link holds an absolute, resolved path,
        // so `executable` must be given in that form. A copy since replaced by copyExecutable
        // reads as deleted and does not match.
        if (fs::read_symlink(entry.path() / "exe", ec) == executable && running(std::stoi(name)))
            return std::stoi(name);
    }
    return 0;
}

void prepareMenuRoad(const InstalledHome& pc, const std::string& menuFrom, const std::string& menu) {
    pc.writeLogin("taro", "1");
    pc.addDriver();
    const fs::path work = pc.local() / "TMV_TRN.MDB", master = pc.system() / "DATA" / "TMV_MST.MDB";
    // The work database comes first, because the mail error table is then ensured in that same
    // file.
    ASSERT_TRUE(launcher::createWorkDb(work, master).ok);
    ASSERT_TRUE(launcher::ensureMailErrorTable(work, master).ok);
    ASSERT_EQ(foundation::writeModori(pc.local() / "MODORI.DAT", menuFrom, menu), foundation::ModoriWrite::Written);
}

bool standInLogged(const InstalledHome& pc, const std::string& line) {
    return waitFor([&] {
        // The log is read afresh at each poll, since other processes write it; the whole line must
        // match, not a part.
        const auto lines = pc.standInLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    });
}

} // namespace tmv::test
