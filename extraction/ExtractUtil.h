// Small helpers of the customer extraction that the foundation's text and date
// routines do not cover: the half-width trim of stored condition values, the
// strict reading of whole numbers and the time stamp of key records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tmv::extraction::util {

// Half-width blanks removed at both ends (what the condition form stores).
std::string trimHalfBlanks(std::string_view text);

// A whole number read strictly: optional half-width blanks around ASCII digits
// and nothing else. nullopt for anything else (a sign included) or a value
// beyond 18 digits.
std::optional<std::int64_t> parseDigits(std::string_view text);

// The local time as "YYYYMMDDHHMMSS".
std::string localTimestamp();

} // namespace tmv::extraction::util
