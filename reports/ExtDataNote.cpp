/*
 * Reads up to three CP932 lines and hands them over only if the stream reports no read error.
 */
#include "reports/ExtDataNote.h"

#include "platform/codec/Cp932.h"

#include <fstream>

namespace tmv::reports {

void SP_ReadExtDataNote(const std::filesystem::path& file, std::array<std::string, 3>& lines, std::string& status) {
    lines = {};
    status = "NG";
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    std::array<std::string, 3> read{};
    std::string line;
    for (std::size_t i = 0; i < read.size() && std::getline(in, line); ++i) {
        // Binary mode keeps the CR of a CRLF ending, so it is dropped here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        read[i] = codec::fromCp932Lossy(line);
    }
    if (in.bad()) return;
    lines = read;
    status = "OK";
}

} // namespace tmv::reports
