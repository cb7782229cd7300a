/*
 * Points HOME and three XDG variables at a new temporary folder for the life of an object, then
 * puts the old values back. The environment belongs to the whole process, so objects that overlap
 * must be destroyed in reverse order, or the wrong values are restored. Two helpers read and write
 * whole files and throw on failure.
 */
#include "tests/support/TempHome.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace tmv::test {
namespace {

// Remembers whether the variable was set at all, so that an unset one is removed again instead of
// coming back empty.
void save(const char* name, std::string& value, bool& had) {
    const char* v = std::getenv(name);
    had = v != nullptr;
    value = v ? v : "";
}

void restore(const char* name, const std::string& value, bool had) {
    if (had)
        setenv(name, value.c_str(), 1);
    else
        unsetenv(name);
}

} // namespace

TempHome::TempHome() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (int i = 0; i < 100; ++i) {
        auto candidate = base / ("tmv-test-" + std::to_string(rd()));
        // False means the name is already taken, so another random one is tried.
        if (std::filesystem::create_directory(candidate)) {
            dir_ = candidate;
            break;
        }
    }
    if (dir_.empty())
        throw std::runtime_error("cannot create a temporary HOME");
    save("HOME", oldHome_, hadHome_);
    save("XDG_CONFIG_HOME", oldConfig_, hadConfig_);
    save("XDG_DATA_HOME", oldData_, hadData_);
    save("XDG_RUNTIME_DIR", oldRuntime_, hadRuntime_);
    std::filesystem::create_directories(dir_ / ".config");
    std::filesystem::create_directories(dir_ / ".local/share");
    std::filesystem::create_directories(dir_ / ".runtime");
    // The XDG rules want the runtime folder open to its owner alone (0700).
    std::filesystem::permissions(dir_ / ".runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    // Set last: a throw above leaves the environment as it was, since no destructor would run to
    // restore it.
    setenv("HOME", dir_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / ".local/share").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir_ / ".runtime").c_str(), 1);
}

TempHome::~TempHome() {
    restore("HOME", oldHome_, hadHome_);
    restore("XDG_CONFIG_HOME", oldConfig_, hadConfig_);
    restore("XDG_DATA_HOME", oldData_, hadData_);
    restore("XDG_RUNTIME_DIR", oldRuntime_, hadRuntime_);
    std::error_code ec;
    // Being set is enough to keep the folder, even with an empty value.
    if (!std::getenv("TMV_KEEP_TEST_HOME"))
        std::filesystem::remove_all(dir_, ec);
}

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    // A bare file name has no parent folder to make.
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace tmv::test
