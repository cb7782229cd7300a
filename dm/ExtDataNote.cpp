/*
 * Takes a bounded head of the note file, splits it into lines byte by byte and decodes each from
 * CP932; the note stays at its "NG" defaults until all three lines are in hand.
 */
#include "dm/ExtDataNote.h"

#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"

#include <fstream>

namespace tmv::dm {

namespace {
constexpr std::size_t kMaxRead = 64 * 1024;
constexpr std::size_t kMaxLine = 1024;
} // namespace

ExtDataNote SP_ReadExtDataNote(const std::filesystem::path& path) {
    ExtDataNote note;
    // A regular file only: never through a link, never waiting on a FIFO.
    records::FileRead read = records::readRegularFileHead(path, kMaxRead);
    if (!read.ok())
        return note;
    std::string bytes = std::move(read.bytes);

    std::array<std::string, 3> lines;
    std::size_t count = 0, pos = 0;
    while (count < lines.size() && pos < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", pos);
        const bool ended = end != std::string::npos;
        if (!ended)
            end = bytes.size();
        std::string raw = bytes.substr(pos, std::min(end - pos, kMaxLine));
        // Never cut inside a double-byte character: drop a lone lead byte.
        if (end - pos > kMaxLine) {
            std::size_t i = 0, keep = 0;
            while (i < raw.size()) {
                const auto c = static_cast<unsigned char>(raw[i]);
                // Lead bytes are 81-9F and E0-FC, so with 1,023 single-byte characters and then a
                // lead byte at the cut, i + w is 1,025 and keep stays at 1,023.
                const std::size_t w = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) ? 2 : 1;
                if (i + w > raw.size())
                    break;
                i += w;
                keep = i;
            }
            raw.resize(keep);
        }
        lines[count++] = codec::fromCp932Lossy(raw);
        if (!ended)
            break;
        // CR LF counts as one line end: in "A\r\nB" end is 1 and pos becomes 3, while a lone CR or
        // LF moves on by 1.
        pos = end + ((bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ? 2 : 1);
    }
    if (count < lines.size())
        return note;
    note.status = "OK";
    note.lines = std::move(lines);
    return note;
}

} // namespace tmv::dm
