// The external-data note `ELDT/BUN<n>.EXF` of a DM or mail number that the
// analysis set made: a CP932 text file written outside the suite, three lines
// (the external data file, the sheet name, the item name); further lines are
// ignored. The contents prints and the per-number lists show it in place of
// the extraction conditions of such a number.
//
// The file is read only, never created or changed. Since it comes from
// outside, at most 64 KiB of it are read and each line is cut to 1,024 bytes.
#pragma once

#include <array>
#include <filesystem>
#include <string>

namespace tmv::dm {

struct ExtDataNote {
    std::string status = "NG";        // "OK" when three lines were read
    std::array<std::string, 3> lines; // file, sheet, item; all empty after "NG"
};

// Reads the first three lines (CR LF, lone CR or lone LF end a line; a last
// line without an end counts). A missing or unreadable file, or one of fewer
// than three lines, answers "NG" with three empty lines.
ExtDataNote SP_ReadExtDataNote(const std::filesystem::path& path);

} // namespace tmv::dm
