// The error that the customer extraction raises for conditions, key files and
// number series it cannot work with. The message is Japanese and meant for the
// user's message box as it stands.
#pragma once

#include <stdexcept>
#include <string>

namespace tmv::extraction {

class ExtractError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace tmv::extraction
