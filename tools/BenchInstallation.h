// A private installation of the suite for the benchmarks that run programs'
// own code on it (DM preparation, DM address print). Header only; only the
// benchmarks use it.
#pragma once

#include "foundation/SettingsFile.h"
#include "foundation/SysStartUp.h"
#include "platform/ui/MessageBox.h"
#include "tools/BenchSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace tmv::tools {

// Every message box the code would show is printed on standard error
// ("message: <text>") and answered with its default button.
inline void printMessagesOnStderr() {
    ui::setMessageHook([](const ui::MessageRequest& r) {
        std::fprintf(stderr, "message: %s\n", r.text.c_str());
        return ui::defaultAnswer(r);
    });
}

struct BenchInstallation {
    std::filesystem::path base; // remove it at the end
    std::string local;          // the local folder, with a trailing "/"
};

// Installs the suite into $TMPDIR (or /tmp)/<tool>.<pid>, private to the user:
// the installer's files, the system folder with DATA, INI, DMFR and DMDT, and
// the start-up (start mode "MN") read into the process-wide state, whose
// paths then name the databases to create. A step that fails ends the
// benchmark (fail()).
inline BenchInstallation installForBench(const char* tool) {
    const char* tmp = std::getenv("TMPDIR");
    BenchInstallation out;
    out.base = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / (std::string(tool) + "." + std::to_string(::getpid()));
    std::filesystem::create_directories(out.base);
    std::filesystem::permissions(out.base, std::filesystem::perms::owner_all);
    out.local = (out.base / "TMV/LOCAL").string() + "/";
    std::filesystem::create_directories(out.local);
    const auto written =
        foundation::writeInstallerFiles(foundation::fallbackLocationFile(out.base), out.base, out.local);
    if (!written.ok)
        fail(tool, written.message);
    const std::string system = foundation::systemDirFor(out.base);
    for (const char* folder : {"DATA", "INI", "DMFR", "DMDT"})
        std::filesystem::create_directories(std::filesystem::path(system) / folder);
    foundation::Sys().StartMode = "MN";
    if (foundation::sysStartUp(foundation::Sys(), out.base, out.base).status != foundation::StartUpStatus::Ready)
        fail(tool, "the start-up did not finish");
    return out;
}

} // namespace tmv::tools
