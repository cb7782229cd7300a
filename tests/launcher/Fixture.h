// Shared fixtures of the launcher tests: an installed PC in a temporary HOME,
// a program folder of the test's own with copies of the deliverables and the
// test tools, and the start of programs from it.
#pragma once

#include "launcher/Installer.h"
#include "tests/support/TempHome.h"
#include "tests/support/TimeFactor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tmv::test {

namespace fs = std::filesystem;

// A HOME with the suite installed on the base folder HOME/share, and the
// program folder HOME/bin (empty until programs are copied in). Messages of
// programs started from here go to HOME/messages.txt.
class InstalledHome {
public:
    explicit InstalledHome(bool install = true);
    ~InstalledHome();

    const fs::path& home() const { return home_.path(); }
    fs::path base() const { return home() / "share"; }
    fs::path programs() const { return home() / "bin"; }
    fs::path local() const { return home() / "TMV" / "LOCAL"; }
    fs::path system() const { return base() / "TMV_SVR" / "TMV_SYS"; }
    fs::path messagesFile() const { return home() / "messages.txt"; }
    fs::path standInLog() const { return home() / "standin.log"; }
    launcher::Installer installer() const { return launcher::Installer(programs(), home()); }

    // The settings of this HOME read into the process-wide state (start mode
    // "MN"), as a program's start-up does.
    void startUp() const;
    // The user file's lines (CP932 is written).
    void writeUsers(const std::vector<std::string>& lines) const;
    void writeLogin(const std::string& id, const std::string& level) const;

    // Copies a deliverable of the build, a test tool, or the stand-in under a
    // program code into the program folder.
    void addProgram(const std::string& code) const; // the real one
    void addStandIn(const std::string& code) const; // tmv_standin as <code>
    void addDriver() const;                         // tmv_driver as "driver"
    // Any executable under a program code; safe while an earlier copy under
    // that code is still running.
    void addExecutable(const fs::path& from, const std::string& code) const;

    std::vector<std::string> messages() const;
    std::vector<std::string> standInLines() const;

private:
    TempHome home_;
};

// Records the text of every message box shown while it lives (each is
// answered OK), for the screen tests of this process.
class RecordMessages {
public:
    explicit RecordMessages(std::vector<std::string>& shown);
    ~RecordMessages();
    RecordMessages(const RecordMessages&) = delete;
    RecordMessages& operator=(const RecordMessages&) = delete;
};

// Runs a program of a folder with arguments and waits for its end (at most
// `limit` times the time factor); answers its exit status (-1 when it did not end in time: it is
// then killed).
int runAndWait(const fs::path& program, const std::vector<std::string>& args,
               std::chrono::milliseconds limit = std::chrono::seconds(30));
// Starts a program without waiting; answers its process id.
int startDetached(const fs::path& program, const std::vector<std::string>& args);
// Polls the condition until it holds or the limit (times the time factor)
// passes.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds limit = std::chrono::seconds(20));
// The process that holds a once-only lock (its first line), 0 when none.
int lockHolder(const fs::path& lockFile);
// True while the process runs (not a zombie).
bool running(int pid);
// Ends a program that the test started (directly or through its chain) and
// waits until it is gone.
void endProgram(int pid);
// Lines of a UTF-8 text file; none when it is missing.
std::vector<std::string> fileLines(const fs::path& file);

// ---- Roads from a menu item to one program, as real processes ---------------

// The used slots of the return table LOCAL/MODORI.DAT as (return-to,
// program), in slot order; none when the file is missing or unreadable.
using ReturnEntries = std::vector<std::pair<std::string, std::string>>;
ReturnEntries usedReturnEntries(const fs::path& local);

// The process running the executable (a zombie does not count), 0 when none.
// Reads the whole of /proc: a few milliseconds.
int runningProgram(const fs::path& executable);

// Readies the PC for a road that starts at `menu`: user "taro" logged in
// with level 1, the launcher's driver in the program folder, the work
// database with the mail error table, and the return table saying that
// `menu` was started from `menuFrom`. A step that fails is a fatal failure
// of the test (the rest is left undone).
void prepareMenuRoad(const InstalledHome& pc, const std::string& menuFrom, const std::string& menu);

// Waits (at most 20 s times the time factor) until the stand-ins' log holds the line; false when it
// never does.
bool standInLogged(const InstalledHome& pc, const std::string& line);

// The fixture of the tests that follow `program` reached from its item
// cmd<program> on `menu` as real processes. At its end it clears the
// program's script $TMV_DRIVE_<program> and ends every process in `started`.
// `Base` is ::testing::Test, or ::testing::TestWithParam<…> for a table of
// programs.
template <typename Base = ::testing::Test>
class MenuRoadTest : public Base {
protected:
    MenuRoadTest(std::string menuFrom, std::string menu, std::string program)
        : menuFrom_(std::move(menuFrom)), menu_(std::move(menu)), program_(std::move(program)) {}

    void SetUp() override { prepareMenuRoad(pc, menuFrom_, menu_); }
    void TearDown() override {
        unsetenv(("TMV_DRIVE_" + program_).c_str());
        for (int pid : started)
            endProgram(pid);
    }

    // The menu run by the launcher's driver, clicking the program's item;
    // answers the menu's exit status (see runAndWait).
    int menuClicksItem() { return runAndWait(pc.programs() / "driver", {menu_, "click:cmd" + program_}); }
    bool standInLogged(const std::string& line) const { return tmv::test::standInLogged(pc, line); }

    InstalledHome pc;
    std::vector<int> started;

private:
    std::string menuFrom_, menu_, program_;
};

// Whether any of the lines holds `part`.
inline bool contains(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

} // namespace tmv::test
