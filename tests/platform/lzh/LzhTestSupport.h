// Shared helpers of the LZH tests: generated contents, folder trees read back
// as maps, and Debian's lha command as the outside reader of our archives.
#pragma once

#include "platform/lzh/Compressor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tmv::lzh::fixture {

// Deterministic contents.
std::string randomBytes(std::size_t size, std::uint32_t seed);
// CP932 text of customer-like lines, compressible like the suite's files.
std::string textLike(std::size_t size, std::uint32_t seed);

// Every file and folder below root: path from root ('/'-separated, UTF-8) to
// the file's bytes, or to "<dir>" for a folder. With cp932Names the names on
// disk are taken as code page 932 bytes (as `lha x` writes them) and decoded.
std::map<std::string, std::string> readTree(const std::filesystem::path& root, bool cp932Names = false);

struct ToolRun {
    int status = -1; // exit status, -1 when it did not exit normally
    std::string output;
};

// Runs a program (searched on PATH) with arguments in `folder`, in the C
// locale, collecting its standard output and error.
ToolRun runTool(const std::vector<std::string>& argv, const std::filesystem::path& folder);

// Names the cases of a test run once per method: "lh5" or "lh7".
inline std::string methodName(const ::testing::TestParamInfo<Method>& param) {
    return param.param == Method::Lh5 ? "lh5" : "lh7";
}

} // namespace tmv::lzh::fixture
