// Every bound a test waits within goes through the time factor
// (tests/support/TimeFactor.h): a fixed figure holds on an idle machine and
// fails on a loaded one. Qt's waiting helpers and a future's wait_for take a
// fixed figure unless told otherwise; a source check over the tests finds a
// call that was not told.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Shape {
    const char* what;
    std::regex pattern;
};

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all = {
        // One argument: Qt's own 5 s.
        {"a window wait with Qt's fixed bound",
         std::regex(R"re(qWaitForWindow(Active|Exposed|Shown)\(\s*[^,()]*(\([^()]*\))?[^,()]*\))re")},
        {"a condition wait with Qt's fixed bound", std::regex(R"re(\bqWaitFor\(\s*[^,()]*(\([^()]*\))?[^,()]*\))re")},
        {"a QTRY_ check with Qt's fixed bound", std::regex(R"re(\bQTRY_(VERIFY|COMPARE)\s*\()re")},
        // A figure written in the call.
        {"a future waited for within a fixed time", std::regex(R"re(\.wait_for\(\s*std::chrono::)re")},
    };
    return all;
}

std::vector<std::string> faultsOf(const std::string& text) {
    std::vector<std::string> faults;
    for (const Shape& shape : shapes())
        if (std::regex_search(text, shape.pattern))
            faults.push_back(shape.what);
    return faults;
}

TEST(TestBounds, TheCheckFindsAFixedBound) {
    const struct {
        const char* code;
        bool fault;
    } cases[] = {
        {"ASSERT_TRUE(QTest::qWaitForWindowActive(&form));", true},
        {"ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));", true},
        {"ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), ::tmv::test::scaledMs(5000)));", false},
        {"QTRY_VERIFY(box.isVisible());", true},
        {"QTest::qWaitFor([&] { return done; });", true},
        {"QTest::qWaitFor([&] { return done; }, scaledMs(2000));", false},
        {"if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {", true},
        {"if (done.wait_for(scaled(std::chrono::seconds(20))) != std::future_status::ready) {", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!faultsOf(c.code).empty(), c.fault) << c.code;
}

TEST(TestBounds, NoTestWaitsWithinAFixedBound) {
    const fs::path tests = fs::path(TMV_SOURCE_DIR) / "tests";
    const fs::path self = fs::path(__FILE__).filename();
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(tests)) {
        const fs::path& path = entry.path();
        if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h") ||
            path.filename() == self)
            continue;
        ++files;
        std::ifstream in(path);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number)
            for (const std::string& fault : faultsOf(line))
                ADD_FAILURE() << fs::relative(path, tests).string() << ":" << number << ": " << fault << ": " << line;
    }
    EXPECT_GT(files, 0) << "the check found no test";
}

} // namespace
