// Failures of archive operations.
#pragma once

#include <stdexcept>
#include <string>

namespace tmv::lzh {

enum class ErrorKind {
    None,
    Io,      // a file or folder could not be read, written or created
    Damaged, // the archive is cut short, or its data or headers do not check
    Unsafe,  // an entry would be written outside the destination folder
    BadName, // a name cannot be written in (or read from) code page 932
    TooLarge // a file or name exceeds what the archive format can hold
};

// what() is a Japanese message for the user.
class LzhError : public std::runtime_error {
public:
    LzhError(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    ErrorKind kind() const { return kind_; }

private:
    ErrorKind kind_;
};

// A short Japanese description of a system error number (errno).
std::string systemErrorText(int errnum);

// LzhError(Io) for a failed operation on `path`; `action` is what was tried
// ("読み込めません", "書き込めません" ...).
LzhError ioError(const std::string& path, const std::string& action, int errnum);

} // namespace tmv::lzh
