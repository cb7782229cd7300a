/*
 * Builds the contents of the set-up files in memory and returns each as a string of raw bytes;
 * writing them to disk is left to the caller. Two kinds of text are made as CSV lines, the print
 * formats as fixed binary records and the postcard as a GIF encoded here. The binary results
 * contain zero bytes, so they must be handled by their length and not as C strings. The functions
 * share no state and build their result anew from constants at each call.
 */
#include "launcher/SetupFiles.h"

#include "foundation/FileUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FixedRecord.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tmv::launcher {

// readUserIds finds no entry in such a file, which makes the login dialog show its first-login
// hint. checkLogin compares the master word before it looks at the file, so that login works while
// the file is still empty.
std::string userFileContent() {
    return {};
}

// The figures fit an A4 sheet of 210 x 297 mm: across, 20.3 + 83.8 + 3.8 + 83.8 = 191.7; down,
// 20.3 + 6 x 42.3 = 274.1.
std::string tackSheetsContent() {
    // ID, name, A (top), B (width), C (height), D (column gap), E (left), across, rows.
    return codec::toCp932(
        foundation::SP_JoinCsvLine({"1", "A4 12面", "20.3", "83.8", "42.3", "3.8", "20.3", "2", "6"}) +
        "\r\n");
}

// Gives eight lines of 42 fields; the first begins "01","","01","","02","" and ends with "20","",
// and its comma. The content is plain ASCII, so it needs no conversion to CP932.
std::string classGroupsContent() {
    // Every field quoted and followed by a comma: number, name, then 20 codes with empty item names.
    std::string out;
    char buf[8];
    for (int g = 1; g <= 8; ++g) {
        std::snprintf(buf, sizeof buf, "%02d", g);
        // The vector takes a copy of buf as a string, so the inner loop may reuse the buffer for
        // the codes.
        std::vector<std::string> fields{buf, ""};
        for (int i = 1; i <= 20; ++i) {
            std::snprintf(buf, sizeof buf, "%02d", i);
            fields.insert(fields.end(), {buf, ""});
        }
        out += foundation::SP_JoinCsvLine(fields, foundation::CsvQuote::Always,
                                          foundation::CsvEnd::CommaAfterLast) +
               "\r\n";
    }
    return out;
}

namespace {

// The rows in printFormatsContent fill these members by position, so a change of order here must
// be made there too.
struct PrintFormat {
    int check, paperLen, paperWid, top, left, bottom, right, gap;
    const char* title1;
    const char* title2;
    int lines, lineWidth, paperSize, orient;
    float points;
};

// The offsets are the file layout: eight 16-bit numbers at 0 to 14, two 32-byte titles at 16 and
// 48, four 16-bit numbers at 80 to 86 and the point size at 88 to 91.
void putFormat(records::FixedRecord& r, const PrintFormat& f) {
    r.setInt16(0, static_cast<std::int16_t>(f.check));
    r.setInt16(2, static_cast<std::int16_t>(f.paperLen));
    r.setInt16(4, static_cast<std::int16_t>(f.paperWid));
    r.setInt16(6, static_cast<std::int16_t>(f.top));
    r.setInt16(8, static_cast<std::int16_t>(f.left));
    r.setInt16(10, static_cast<std::int16_t>(f.bottom));
    r.setInt16(12, static_cast<std::int16_t>(f.right));
    r.setInt16(14, static_cast<std::int16_t>(f.gap));
    r.setText(16, 32, f.title1);
    r.setText(48, 32, f.title2);
    r.setInt16(80, static_cast<std::int16_t>(f.lines));
    r.setInt16(82, static_cast<std::int16_t>(f.lineWidth));
    r.setInt16(84, static_cast<std::int16_t>(f.paperSize));
    r.setInt16(86, static_cast<std::int16_t>(f.orient));
    std::uint32_t bits;
    static_assert(sizeof bits == sizeof f.points);
    // The bit pattern of the float is stored, not its rounded value: 10.5 goes in as 0x41280000,
    // where a plain cast would store 10.
    std::memcpy(&bits, &f.points, sizeof bits);
    r.setInt32(88, static_cast<std::int32_t>(bits));
}

} // namespace

std::string printFormatsContent() {
    const PrintFormat formats[] = {
        {1, 297, 210, 15, 15, 15, 10, 0, "Ａ４縦", "標準", 60, 96, 9, 1, 10.5f},
        {2, 210, 297, 12, 15, 12, 12, 0, "Ａ４横", "一覧", 40, 140, 9, 2, 10.0f},
    };
    std::string out;
    for (const auto& f : formats) {
        records::FixedRecord r(256);
        // Zeroed before putFormat, which leaves the bytes from 92 on untouched; afterwards it
        // would wipe the fields. Two records make 512 bytes.
        r.bytes().assign(256, '\0');
        putFormat(r, f);
        out += r.bytes();
    }
    return out;
}

namespace {

// Minimal GIF87a writer: 256-colour global table, LZW with a clear code often
// enough that the code width stays at 9 bits.
class GifWriter {
public:
    // Expects width x height pixels, row by row from the top, each an index into the palette given
    // as 0xRRGGBB.
    std::string write(int width, int height, const std::vector<std::uint8_t>& pixels,
                      const std::vector<std::uint32_t>& palette) {
        std::string out = "GIF87a";
        put16(out, width);
        put16(out, height);
        out += static_cast<char>(0xF7); // global table, 8 bits colour resolution, 256 entries
        out += '\0';
        out += '\0';
        // The header announces 256 entries, so all 768 bytes are written; colours missing from the
        // palette become black.
        for (int i = 0; i < 256; ++i) {
            std::uint32_t c = i < static_cast<int>(palette.size()) ? palette[static_cast<std::size_t>(i)] : 0;
            out += static_cast<char>((c >> 16) & 0xFF);
            out += static_cast<char>((c >> 8) & 0xFF);
            out += static_cast<char>(c & 0xFF);
        }
        out += ',';
        put16(out, 0);
        put16(out, 0);
        put16(out, width);
        put16(out, height);
        out += '\0';
        out += static_cast<char>(8); // minimum code size

        std::string data;
        const unsigned clear = 256, end = 257;
        emit(data, clear);
        int sinceClear = 0;
        for (std::uint8_t p : pixels) {
            // A decoder adds one table entry for each code after the first since a clear. After
            // 250 codes it has filled 258 to 506, still below 512, where codes would grow to 10
            // bits.
            if (sinceClear == 250) {
                emit(data, clear);
                sinceClear = 0;
            }
            emit(data, p);
            ++sinceClear;
        }
        emit(data, end);
        flush(data);
        // GIF data goes in blocks of at most 255 bytes, each led by its length: 600 bytes become
        // 255, 255 and 90. The zero byte after the loop ends the chain.
        for (std::size_t i = 0; i < data.size(); i += 255) {
            const std::size_t n = std::min<std::size_t>(255, data.size() - i);
            out += static_cast<char>(n);
            out.append(data, i, n);
        }
        out += '\0';
        out += ';';
        return out;
    }

private:
    static void put16(std::string& out, int v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>((v >> 8) & 0xFF);
    }
    // Packs codes from the low bit up. Code 256 gives byte 0x00 and leaves one bit set; a
    // following code 0 gives byte 0x01 and leaves two bits. Fewer than 8 bits remain between
    // calls.
    void emit(std::string& data, unsigned code) {
        acc_ |= code << bits_;
        bits_ += 9;
        while (bits_ >= 8) {
            data += static_cast<char>(acc_ & 0xFF);
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    // Writes the last incomplete byte, filled up with zero bits; without it the end code would be
    // cut off.
    void flush(std::string& data) {
        if (bits_ > 0)
            data += static_cast<char>(acc_ & 0xFF);
        acc_ = 0;
        bits_ = 0;
    }
    std::uint32_t acc_ = 0;
    int bits_ = 0;
};

} // namespace

std::string postcardGif() {
    constexpr int kScale = 2; // pixels per millimetre
    constexpr int w = 100 * kScale, h = 148 * kScale;
    // These values are indexes into the palette passed to write below, so both must keep the same
    // order.
    enum : std::uint8_t { White = 0, Red = 1, Grey = 2 };
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h), White);
    auto set = [&](int x, int y, std::uint8_t c) {
        if (x >= 0 && y >= 0 && x < w && y < h)
            px[static_cast<std::size_t>(y * w + x)] = c;
    };
    // Millimetres are cut down to whole pixels: the stamp field runs from x 16 to 60 and y 16 to
    // 68. Dashes are 4 pixels on and 4 off, counted from the picture's origin. The card's edge is
    // drawn half a millimetre short so that it lands on the last column, 199, and the last row,
    // 295; set would drop 200 and 296.
    auto frame = [&](double xmm, double ymm, double wmm, double hmm, std::uint8_t c, bool dashed) {
        const int x0 = static_cast<int>(xmm * kScale), y0 = static_cast<int>(ymm * kScale);
        const int x1 = static_cast<int>((xmm + wmm) * kScale), y1 = static_cast<int>((ymm + hmm) * kScale);
        for (int x = x0; x <= x1; ++x)
            if (!dashed || (x / 4) % 2 == 0) {
                set(x, y0, c);
                set(x, y1, c);
            }
        for (int y = y0; y <= y1; ++y)
            if (!dashed || (y / 4) % 2 == 0) {
                set(x0, y, c);
                set(x1, y, c);
            }
    };
    // Stamp field.
    frame(8, 8, 22, 26, Grey, true);
    // Postal-code boxes: three, a gap, then four.
    const double left[] = {44.0, 51.0, 58.0, 65.8, 72.6, 79.4, 86.2};
    // The first box covers x 88 to 99 and y 24 to 40, so the bar at y 32 lies at mid-height.
    for (double x : left)
        frame(x, 12, 5.7, 8, Red, false);
    // The short bar between the third and the fourth box.
    for (int x = static_cast<int>(63.9 * kScale); x <= static_cast<int>(65.3 * kScale); ++x)
        set(x, static_cast<int>(16 * kScale), Red);
    // The card's edge.
    frame(0, 0, 100 - 0.5, 148 - 0.5, Grey, false);
    return GifWriter().write(w, h, px, {0xFFFFFF, 0xE03030, 0xA0A0A0});
}

} // namespace tmv::launcher
