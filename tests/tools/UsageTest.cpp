// Every tool answers --help and arguments it does not take with a usage line
// and exit status 2, before it does anything.
#include "tests/support/TempHome.h"
#include "tests/support/TimeFactor.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(ToolUsage, HelpAndBadArgumentsGiveTheUsageAndStatusTwo) {
    tmv::test::TempHome home;
    // Every folder of tools/ with a CMakeLists.txt builds the tool of its name.
    std::vector<std::string> tools;
    for (const auto& entry : fs::directory_iterator(fs::path(TMV_SOURCE_DIR) / "tools"))
        if (fs::exists(entry.path() / "CMakeLists.txt"))
            tools.push_back(entry.path().filename().string());
    const QStringList badArguments[] = {{"--help"}, {"-h"}, {"--no-such-option"}, {"a", "b", "c", "d"}};
    int run = 0;
    for (const std::string& tool : tools) {
        const fs::path program = fs::path(TMV_BIN_DIR) / tool;
        if (!fs::exists(program))
            continue; // the benchmarks are not built in every configuration
        for (const QStringList& arguments : badArguments) {
            QProcess process;
            process.setWorkingDirectory(QString::fromStdString(home.path().string()));
            process.start(QString::fromStdString(program.string()), arguments);
            ASSERT_TRUE(process.waitForFinished(tmv::test::scaledMs(60000))) << tool;
            const std::string err = process.readAllStandardError().toStdString();
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << tool << " " << arguments.join(' ').toStdString();
            EXPECT_EQ(process.exitCode(), 2) << tool << " " << arguments.join(' ').toStdString();
            EXPECT_EQ(err.rfind("usage: ", 0), 0u) << tool << ": " << err;
            ++run;
        }
        // Nothing was made where it ran (no folder named after an option).
        for (const auto& entry : fs::directory_iterator(home.path()))
            EXPECT_NE(entry.path().filename().string().front(), '-') << tool << " made " << entry.path();
    }
    if (run == 0)
        GTEST_SKIP() << "no tool built";
}

} // namespace
