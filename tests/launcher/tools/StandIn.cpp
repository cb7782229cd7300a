// A stand-in for a program of the suite, for the tests that follow real
// processes: copied into a test's program folder under a program code, it
// runs the start-up as that program would (the start screen, the menus and
// backup and restore in mode "MN", every other program only with the
// started-from-menu marker),
// writes one line to $HOME/standin.log:
//   <code> marker=<content of MENU.DAT, or "-"> back=<its return-to code>
// and then, unless it stands for the start screen or a menu, runs the end
// routine of a program started from a menu (back to the program that
// started it).
#include "foundation/Chaining.h"
#include "foundation/SysStartUp.h"
#include "platform/records/FileOps.h"
#include "platform/ui/Application.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tmv::foundation;

int main(int argc, char** argv) {
    const std::string code = fs::read_symlink("/proc/self/exe").filename().string();
    // A stand-in never waits on a real message box: a test that lets its own
    // program show one (and so takes the transcript away) still gets a
    // stand-in that answers and ends.
    if (!std::getenv("TMV_TEST_MESSAGES"))
        setenv("TMV_TEST_MESSAGES", "/dev/null", 1);
    tmv::ui::Application app(argc, argv, code);
    const bool menu = code.rfind("TMVM", 0) == 0 || code.rfind("WBXLM", 0) == 0 || code.rfind("TMVYM", 0) == 0;
    if (menu || code.rfind("TMVR", 0) == 0)
        Sys().StartMode = "MN";
    SP_SysStartUp();

    const auto marker = tmv::records::readWholeFile(fs::path(Sys().paths.LocalDir) / "MENU.DAT");
    std::string markerText = marker ? *marker : "-";
    while (!markerText.empty() && (markerText.back() == '\n' || markerText.back() == '\r'))
        markerText.pop_back();
    const std::string line = code + " marker=" + markerText + " back=" + SP_ReadModori(code) + "\n";
    const int fd =
        ::open((homeFolder() / "standin.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        [[maybe_unused]] auto written = ::write(fd, line.data(), line.size());
        ::close(fd);
    }
    if (menu)
        return 0;
    SP_ExitToCaller(code);
}
