// Writes the UTF-8 -> CP932 table of the codec at build time: for every code
// point of the Basic Multilingual Plane above ASCII, the CP932 bytes that the
// C library's converter gives for it, when those bytes read back as the same
// character. Characters the converter refuses, or changes on the way (¥ to
// the byte of \), are left out: the codec refuses them.
//
//   tmv_cp932_table <output file>
//
// Output: lines "{0xUUUU, 0xBBBB}," sorted by code point; a single byte is
// written as 0x00BB. Fails (status 1, nothing written) when the converter
// cannot be opened or the result is implausibly small, so that a build never
// ships an empty table.
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <string>

namespace {

std::string utf8Of(unsigned cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// The whole input through the converter; false when it stops early.
bool convert(iconv_t cd, const std::string& in, std::string& out) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char buffer[32];
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
        return false;
    out.assign(buffer, sizeof buffer - outLeft);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tmv_cp932_table <output file>\n");
        return 2;
    }
    iconv_t encoder = iconv_open("CP932", "UTF-8");
    iconv_t decoder = iconv_open("UTF-8", "CP932");
    if (encoder == reinterpret_cast<iconv_t>(-1) || decoder == reinterpret_cast<iconv_t>(-1)) {
        std::fprintf(stderr, "tmv_cp932_table: the converter for CP932 is not available\n");
        return 1;
    }
    std::string table;
    int entries = 0;
    for (unsigned cp = 0x80; cp <= 0xFFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        const std::string text = utf8Of(cp);
        std::string bytes, back;
        if (!convert(encoder, text, bytes) || bytes.empty() || bytes.size() > 2)
            continue;
        if (!convert(decoder, bytes, back) || back != text)
            continue;
        unsigned value = static_cast<unsigned char>(bytes[0]);
        if (bytes.size() == 2)
            value = (value << 8) | static_cast<unsigned char>(bytes[1]);
        char line[32];
        std::snprintf(line, sizeof line, "{0x%04X, 0x%04X},\n", cp, value);
        table += line;
        ++entries;
    }
    iconv_close(encoder);
    iconv_close(decoder);
    if (entries < 7000) {
        std::fprintf(stderr, "tmv_cp932_table: only %d characters; the converter is not CP932\n", entries);
        return 1;
    }
    const std::string temp = std::string(argv[1]) + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f || std::fwrite(table.data(), 1, table.size(), f) != table.size() || std::fclose(f) != 0 ||
        std::rename(temp.c_str(), argv[1]) != 0) {
        std::fprintf(stderr, "tmv_cp932_table: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
