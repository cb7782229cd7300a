// The note of an analysis number: the first three lines of ELDT/BUN<n>.EXF
// (CP932 text) name the external data a number was made from (the data, the
// sheet, the item). The DM and mail number books show them in place of the
// extraction conditions.
#pragma once
#include <array>
#include <filesystem>
#include <string>

namespace tmv::reports {

// Reads the first three lines (a missing line gives ""). Status "OK", or "NG"
// with three empty lines when the file is missing or cannot be read. Bytes
// that are no CP932 text read as U+FFFD.
void SP_ReadExtDataNote(const std::filesystem::path& file, std::array<std::string, 3>& lines, std::string& status);

} // namespace tmv::reports
