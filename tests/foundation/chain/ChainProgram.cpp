// A stand-in for a program of the suite, built under one of the suite's
// program codes (its file name is its code) into a folder of its own, for
// the tests that follow real processes through the start-up, the menu start,
// the hand-over and the end routine.
//
// What it does is read from $HOME/chain/<code>.steps: line k is the action of
// its k-th start that passed the start-up. A line may begin with "MN " (start
// mode "MN"). Actions:
//   menu <code>      start another program menu style
//   exit             the end routine of a program started from a menu
//   handover <code>  start a print program through the hand-over record
//   callee           read the hand-over record and return to slot 0
//   run <code>       start a program by its code and end
//   end              just end
// Every start that passes the start-up appends "<own code> <action>" to
// $HOME/chain/log.txt.
#include "foundation/Chaining.h"
#include "foundation/HandOver.h"
#include "foundation/SysStartUp.h"
#include "platform/ui/Application.h"

#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace tmv::foundation;

// The program code: the name this copy was built under.
std::string kCode;

fs::path chainFolder() {
    return homeFolder() / "chain";
}

void log(const std::string& line) {
    const std::string text = line + "\n";
    const int fd =
        ::open((chainFolder() / "log.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    [[maybe_unused]] auto written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

// The number of this start (1-based), counted in a file of its own.
int nextStart() {
    const fs::path counter = chainFolder() / (kCode + ".count");
    int n = 0;
    std::ifstream(counter) >> n;
    std::ofstream(counter, std::ios::trunc) << n + 1;
    return n + 1;
}

std::string stepLine(int number) {
    std::ifstream in(chainFolder() / (kCode + ".steps"));
    std::string line;
    for (int i = 0; i < number && std::getline(in, line);)
        if (++i == number)
            return line;
    return {};
}

std::string stepLineBeforeStart() {
    // The start mode must be known before the start-up; the step it belongs
    // to is the one after the starts counted so far.
    int n = 0;
    std::ifstream(chainFolder() / (kCode + ".count")) >> n;
    return stepLine(n + 1);
}

} // namespace

int main(int argc, char** argv) {
    kCode = fs::path(argv[0]).filename().string();
    tmv::ui::Application app(argc, argv, kCode);

    if (stepLineBeforeStart().rfind("MN ", 0) == 0)
        Sys().StartMode = "MN";
    SP_SysStartUp();

    std::string action = stepLine(nextStart());
    if (action.rfind("MN ", 0) == 0)
        action.erase(0, 3);
    const auto blank = action.find(' ');
    const std::string verb = action.substr(0, blank);
    const std::string target = blank == std::string::npos ? "" : action.substr(blank + 1);

    if (verb == "callee") {
        HandOverRec& rec = handOverRec();
        if (SP_ReadHandOver(rec, 23) != "OK") {
            log(kCode + " callee NG");
            return 1;
        }
        log(kCode + " callee " + rec.slot[0] + "|" + rec.slot[1] + "|" + rec.slot[2] + "|" + rec.slot[3] +
            "|" + rec.slot[4]);
        SP_ReturnToHandOverCaller(rec.slot[0]);
    }
    log(kCode + " " + action);
    if (verb == "menu") {
        SP_StartFromMenu(kCode, target);
        log(kCode + " NG");
    } else if (verb == "exit") {
        SP_ExitToCaller(kCode);
    } else if (verb == "handover") {
        HandOverRec& rec = handOverRec();
        SP_ClearHandOver(rec);
        rec.slot[0] = kCode;
        rec.slot[1] = "SCR";
        rec.slot[2] = "OUT";
        rec.slot[3] = Sys().settings.outputFile;
        rec.slot[4] = "顧客内容（全件）";
        SP_StartHandOverStyle(target, rec);
        log(kCode + " NG");
    } else if (verb == "run") {
        SP_RunProgramAndEnd(target);
        log(kCode + " returned");
    }
    return 0;
}
