// The main() of every test executable: one QApplication on the offscreen
// platform, the suite's font substitutions and Enter on buttons, then every
// test.
#include "tests/support/TestApp.h"

#include "platform/process/Programs.h"
#include "platform/ui/Application.h"
#include "platform/ui/FocusFrame.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace tmv::test {
namespace {

bool& wideScreenWanted() {
    static bool wanted = false;
    return wanted;
}

QApplication*& theApp() {
    static QApplication* app = nullptr;
    return app;
}

bool madeWide = false;

// A program's road out (process::endProcess) inside a running test would end
// the test process with the program's status, 0 mostly, and CTest would count
// a test that never reached its end as passed. It fails instead, naming the
// test; a death test's child, or a child a test forked, ends as the program
// does, for its parent to judge.
pid_t testProcess = 0;

void failTheTestThatEndsTheProcess(int status) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test || ::getpid() != testProcess || ::testing::internal::InDeathTestChild())
        return;
    std::fprintf(stderr,
                 "\n[  FAILED  ] %s.%s: the process was ended (status %d) by a program's road out before "
                 "the test reached its end\n",
                 test->test_suite_name(), test->name(), status);
    std::fflush(nullptr);
    std::_Exit(3);
}

// Writes the offscreen platform's screen description; returns its path.
std::filesystem::path writeWideScreenConfig() {
    const auto file =
        std::filesystem::temp_directory_path() / ("tmv-wide-screen-" + std::to_string(::getpid()) + ".json");
    std::ofstream(file) << R"({"screens":[{"name":"wide","x":0,"y":0,"width":1920,"height":1080,)"
                           R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})";
    return file;
}

} // namespace

bool requestWideScreen() {
    wideScreenWanted() = true;
    return true;
}

bool hasWideScreen() {
    return madeWide;
}

QApplication& testApp() {
    if (!theApp())
        throw std::logic_error("the test application is made by the shared test main");
    return *theApp();
}

} // namespace tmv::test

int main(int argc, char** argv) {
    // Screens are tested without a display; programs started by the tests
    // inherit the setting.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    std::filesystem::path screenConfig;
    std::string platform;
    static std::string option = "-platform";
    std::vector<char*> args(argv, argv + argc);
    if (tmv::test::wideScreenWanted()) {
        screenConfig = tmv::test::writeWideScreenConfig();
        platform = "offscreen:configfile=" + screenConfig.string();
        args.insert(args.begin() + 1, {option.data(), platform.data()});
    }
    args.push_back(nullptr);
    int qtArgc = static_cast<int>(args.size()) - 1;

    // Never destroyed: see TestApp.h.
    tmv::test::theApp() = new QApplication(qtArgc, args.data());
    tmv::test::madeWide = !screenConfig.empty();
    if (!screenConfig.empty()) {
        std::error_code ec;
        std::filesystem::remove(screenConfig, ec);
    }
    tmv::ui::installFontSubstitutions();
    // Keys act on the forms under test as in the programs.
    tmv::ui::installEnterClicksButtons(*tmv::test::theApp());
    // The screens are drawn, and shot, as in the programs.
    tmv::ui::installFocusFrame(*tmv::test::theApp());

    ::testing::InitGoogleTest(&argc, argv);
    tmv::test::testProcess = ::getpid();
    tmv::process::setEndProcessHook(&tmv::test::failTheTestThatEndsTheProcess);
    return RUN_ALL_TESTS();
}
