// The print-format file `INI/FPRINTSYO.SYS`: random-access records of 256
// bytes, record n = format number n; 92 bytes used (little-endian 16-bit
// integers, two CP932 titles of 32 bytes, a 32-bit float). Shipped data:
// nothing in the suite writes it, and reading never creates it.
#pragma once

#include "print/framework/PrintParms.h"

#include <filesystem>
#include <string>

namespace tmv::print {

inline constexpr std::size_t kFormatRecordLength = 256;

enum class FormatRead {
    Ok,
    BadCheck, // the check value lies outside 1 to 300
    Missing,  // the file cannot be opened
    Short,    // the file holds fewer records than asked for (or a cut record)
};

// Reads record `number` (1-based) into `out`. `out` is filled also for
// BadCheck (the engine takes the bad values over all the same); it is left
// untouched for Missing and Short.
FormatRead readPrintFormat(const std::filesystem::path& file, int number, PrintFormatRec& out);

// The record's 256 bytes (for tests and tools that make format files).
std::string encodePrintFormat(const PrintFormatRec& format);

// "印刷書式ファイルが正しくありません。", a line break, the path.
std::string badFormatMessage(const std::string& path);

} // namespace tmv::print
