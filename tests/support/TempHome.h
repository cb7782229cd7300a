// Gives a test its own HOME (and XDG folders) in a fresh temporary folder,
// removed again at the end of the test.
#pragma once

#include <filesystem>
#include <string>

namespace tmv::test {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return dir_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return dir_ / p; }

private:
    std::filesystem::path dir_;
    std::string oldHome_, oldConfig_, oldData_, oldRuntime_;
    bool hadHome_ = false, hadConfig_ = false, hadData_ = false, hadRuntime_ = false;
};

// Write / read a whole file as bytes.
void writeFile(const std::filesystem::path& file, const std::string& bytes);
std::string readFile(const std::filesystem::path& file);

} // namespace tmv::test
