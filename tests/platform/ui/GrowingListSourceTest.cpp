// Lists that grow while a program runs show their end through one routine,
// which gives them rows of one size: a list left to measure every row lays
// all of them out again for each line added. Text views that take lines one
// by one keep a bound on their blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> offending(const std::regex& shape, const std::string& allowedFile) {
    std::vector<std::string> found;
    const fs::path root(TMV_SOURCE_DIR);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = fs::relative(it->path(), root).generic_string();
        if (it->is_directory() &&
            (relative.starts_with("build") || relative == "tests" || relative.starts_with("."))) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h") || relative == allowedFile)
            continue;
        std::ifstream in(it->path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string body = text.str();
        if (std::regex_search(body, shape))
            found.push_back(relative);
    }
    return found;
}

TEST(GrowingListSource, ListEndsAreShownOnlyThroughTheOneRoutine) {
    // Selecting the last row or scrolling to the bottom: the shape of a list
    // that grows line by line.
    const std::regex shape(R"(setCurrentRow\s*\([^;]*count\s*\(\s*\)\s*-\s*1\s*\)|scrollToBottom\s*\()");
    EXPECT_EQ(offending(shape, "platform/ui/ListBox.cpp"), std::vector<std::string>{})
        << "use ui::showListEnd or ui::addRunLine";
}

TEST(GrowingListSource, TextViewsFedLineByLineAreBounded) {
    const std::regex shape(R"(appendPlainText\s*\(|appendHtml\s*\()");
    const std::regex bound(R"(setMaximumBlockCount\s*\()");
    const std::vector<std::string> bounded = offending(bound, "");
    std::vector<std::string> unbounded;
    for (const std::string& file : offending(shape, ""))
        if (std::find(bounded.begin(), bounded.end(), file) == bounded.end())
            unbounded.push_back(file);
    EXPECT_EQ(unbounded, std::vector<std::string>{});
}

} // namespace
