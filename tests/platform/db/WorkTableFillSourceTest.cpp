// A work table dropped and made again inside a transaction is filled by an
// INSERT of its own (fillingInsert), never by CREATE … AS SELECT: under the
// work database's temp_store = MEMORY that statement keeps a copy of every
// page of the dropped table it writes over, so a second run of the day takes
// the first run's table again in memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(WorkTableFillSource, NoCreateAsSelectWhereTransactionsAreOpened) {
    // Files whose CREATE … AS SELECT run only outside any transaction (each
    // statement its own), where no copy of the replaced pages is kept.
    const std::set<std::string> autocommitOnly = {
        "websend/AddrCorrection.cpp", // buildCorrectionTables
    };
    const std::regex createAsSelect(R"(CREATE\s+(TEMP\s+)?TABLE[^;]*?\bAS\s+SELECT)", std::regex::icase);
    const std::regex transaction(R"(db::Transaction\b|"BEGIN)");
    std::vector<std::string> found;
    const fs::path root(TMV_SOURCE_DIR);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = fs::relative(it->path(), root).generic_string();
        if (it->is_directory() && (relative.starts_with("build") || relative == "tests" || relative == "tools" ||
                                   relative.starts_with("."))) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || it->path().extension() != ".cpp" || autocommitOnly.count(relative))
            continue;
        std::ifstream in(it->path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string body = text.str();
        if (std::regex_search(body, transaction) && std::regex_search(body, createAsSelect))
            found.push_back(relative);
    }
    EXPECT_EQ(found, std::vector<std::string>{})
        << "make the table empty (… LIMIT 0 or its columns) and fill it with db::fillingInsert";
}

} // namespace
