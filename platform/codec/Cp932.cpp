#include "platform/codec/Cp932.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <memory>

namespace tmv::codec {
namespace {

// One conversion descriptor per thread, opened on first use (decoding only:
// encoding goes through the table below).
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    iconv_t get() {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw CodecError("文字コード CP932 の変換を開始できません");
        iconv(cd_, nullptr, nullptr, nullptr, nullptr); // back to the initial state
        return cd_;
    }

private:
    iconv_t cd_;
};

Converter& decoder() {
    thread_local Converter c("UTF-8", "CP932");
    return c;
}

enum class Outcome { Done, Invalid };

// Runs iconv over the whole input. On an invalid or incomplete sequence answers
// Invalid with `consumed` at the offending input byte (output holds what came before).
Outcome convert(iconv_t cd, std::string_view in, std::string& out, std::size_t& consumed) {
    out.clear();
    out.resize(in.size() * 2 + 16);
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    std::size_t produced = 0;
    while (inLeft > 0) {
        char* outPtr = out.data() + produced;
        std::size_t outLeft = out.size() - produced;
        std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        produced = out.size() - outLeft;
        if (r != static_cast<std::size_t>(-1))
            break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        out.resize(produced);
        consumed = in.size() - inLeft;
        return Outcome::Invalid;
    }
    out.resize(produced);
    consumed = in.size();
    return Outcome::Done;
}

// Decodes the code point at pos; answers its length, 0 at the end, and for a
// malformed sequence 1 with cp = 0xFFFFFFFF.
std::size_t decodeAt(std::string_view s, std::size_t pos, char32_t& cp) {
    if (pos >= s.size())
        return 0;
    const auto b0 = static_cast<unsigned char>(s[pos]);
    cp = 0xFFFFFFFF;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len;
    char32_t value;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, value = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, value = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, value = b0 & 0x07, min = 0x10000;
    } else {
        return 1;
    }
    if (pos + len > s.size())
        return 1;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80)
            return 1;
        value = (value << 6) | (b & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 1;
    cp = value;
    return len;
}

} // namespace

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

// Characters that other Japanese systems and input methods write for the same
// cell of the JIS character set: they are stored as that cell and read back in
// the form of the code page 932 table (〜 U+301C comes back as ～ U+FF5E).
char32_t tableForm(char32_t cp) {
    switch (cp) {
    case 0x301C:
        return 0xFF5E; // wave dash -> full-width tilde
    case 0x2212:
        return 0xFF0D; // minus sign -> full-width hyphen-minus
    case 0x2016:
        return 0x2225; // double vertical line -> parallel to
    case 0x2014:
        return 0x2015; // em dash -> horizontal bar
    case 0x00A2:
        return 0xFFE0; // cent sign
    case 0x00A3:
        return 0xFFE1; // pound sign
    case 0x00AC:
        return 0xFFE2; // not sign
    default:
        return cp;
    }
}

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The CP932 bytes of every character of the Basic Multilingual Plane above
// ASCII, made at build time from the C library's converter (only characters
// whose bytes read back as the same character): 0 = not in CP932, below 0x100
// one byte, else lead byte * 256 + trail byte. Expanded once per process into
// a table indexed by code point (128 KB), so that encoding is one lookup per
// character.
struct TableEntry {
    std::uint16_t cp;
    std::uint16_t bytes;
};
constexpr TableEntry kCp932Entries[] = {
#include "Cp932Table.inc"
};

const std::uint16_t* encodeTable() {
    static const std::unique_ptr<std::uint16_t[]> table = [] {
        auto t = std::make_unique<std::uint16_t[]>(0x10000);
        for (const TableEntry& e : kCp932Entries)
            t[e.cp] = e.bytes;
        return t;
    }();
    return table.get();
}

// UTF-8 -> CP932 through the table. Characters that the converter would
// silently change (¥ becomes the byte of \, tag characters vanish) are not in
// the table and are refused, as is malformed UTF-8; JIS variants are written
// as their cell (tableForm).
std::optional<std::string> encodeExact(std::string_view utf8) {
    // plain ASCII is the same bytes in CP932 (the converter maps 0x00-0x7F one to one)
    if (isAscii(utf8))
        return std::string(utf8);
    const std::uint16_t* table = encodeTable();
    std::string bytes;
    bytes.resize(utf8.size()); // a character never takes more CP932 bytes than UTF-8 bytes
    std::size_t out = 0;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const auto b0 = static_cast<unsigned char>(utf8[pos]);
        if (b0 < 0x80) {
            bytes[out++] = static_cast<char>(b0);
            ++pos;
            continue;
        }
        char32_t cp;
        const std::size_t len = decodeAt(utf8, pos, cp);
        if (cp == 0xFFFFFFFF)
            return std::nullopt;
        cp = tableForm(cp);
        const std::uint16_t code = cp <= 0xFFFF ? table[cp] : 0;
        if (code == 0)
            return std::nullopt;
        if (code >= 0x100)
            bytes[out++] = static_cast<char>(code >> 8);
        bytes[out++] = static_cast<char>(code & 0xFF);
        pos += len;
    }
    bytes.resize(out);
    return bytes;
}

bool singleByte(char32_t cp) {
    return cp < 0x80 || (cp >= 0xFF61 && cp <= 0xFF9F);
}

} // namespace

std::optional<std::string> tryToCp932(std::string_view utf8) {
    return encodeExact(utf8);
}

std::string toCp932(std::string_view utf8) {
    auto bytes = encodeExact(utf8);
    if (!bytes) {
        std::string bad = firstUnrepresentable(utf8);
        char32_t cp;
        if (decodeAt(bad, 0, cp) == 1 && cp == 0xFFFFFFFF)
            throw CodecError("文字列に不正なバイトがあります");
        throw CodecError("Shift_JIS (CP932) で表せない文字があります: 「" + bad + "」");
    }
    return *bytes;
}

std::string fromCp932(std::string_view cp932) {
    if (isAscii(cp932))
        return std::string(cp932);
    std::string out;
    std::size_t consumed = 0;
    if (convert(decoder().get(), cp932, out, consumed) != Outcome::Done)
        throw CodecError("Shift_JIS (CP932) として読めないバイトがあります (位置 " +
                         std::to_string(consumed) + ")");
    return out;
}

std::string fromCp932Lossy(std::string_view cp932) {
    iconv_t cd = decoder().get();
    std::string out(cp932.size() * 3 + 16, '\0');  // a CP932 byte gives at most 3 UTF-8 bytes
    char* inPtr = const_cast<char*>(cp932.data());
    std::size_t inLeft = cp932.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1))
            break;
        // An invalid or cut-off sequence: one replacement character for its
        // first byte, then go on with the next byte.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        std::memcpy(outPtr, "\xEF\xBF\xBD", 3);  // U+FFFD
        outPtr += 3;
        outLeft -= 3;
        ++inPtr;
        --inLeft;
    }
    out.resize(out.size() - outLeft);
    return out;
}

namespace {

// Whether each character of the Basic Multilingual Plane can be written in
// CP932, as the exact conversion answers it for the character alone (the
// conversion knows no state, so a text converts exactly when each of its
// characters does): 0 not asked yet, 1 yes, 2 no. Filled as characters come
// along; two threads asking at once store the same answer.
std::atomic<std::uint8_t> writableBmp[0x10000];

// `one` is the character cp as it stands in the text (cp 0xFFFFFFFF for a
// malformed byte).
bool writableChar(std::string_view one, char32_t cp) {
    if (cp < 0x80)
        return true;
    if (cp == 0xFFFFFFFF)
        return false;
    if (cp > 0xFFFF)
        return encodeExact(one).has_value();
    std::atomic<std::uint8_t>& known = writableBmp[cp];
    std::uint8_t answer = known.load(std::memory_order_relaxed);
    if (answer == 0) {
        answer = encodeExact(one) ? 1 : 2;
        known.store(answer, std::memory_order_relaxed);
    }
    return answer == 1;
}

} // namespace

bool representable(std::string_view utf8) {
    for (std::size_t pos = 0; pos < utf8.size();) {
        if (static_cast<unsigned char>(utf8[pos]) < 0x80) {
            ++pos;
            continue;
        }
        char32_t cp;
        const std::size_t len = decodeAt(utf8, pos, cp);
        if (!writableChar(utf8.substr(pos, len), cp))
            return false;
        pos += len;
    }
    return true;
}

std::string firstUnrepresentable(std::string_view utf8) {
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t cp;
        const std::size_t len = decodeAt(utf8, pos, cp);
        const std::string_view one = utf8.substr(pos, len);
        if (!writableChar(one, cp))
            return std::string(one);
        pos += len;
    }
    return "";
}

std::size_t utf8CharLength(std::string_view utf8, std::size_t pos) {
    char32_t cp;
    return decodeAt(utf8, pos, cp);
}

std::size_t byteWidth(std::string_view utf8) {
    std::size_t width = 0;
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t cp;
        std::size_t len = decodeAt(utf8, pos, cp);
        // A malformed byte counts as one.
        width += (cp == 0xFFFFFFFF || singleByte(cp)) ? 1 : 2;
        pos += len;
    }
    return width;
}

std::string cutBytes(std::string_view utf8, std::size_t maxBytes) {
    std::size_t width = 0;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp;
        std::size_t len = decodeAt(utf8, pos, cp);
        std::size_t w = (cp == 0xFFFFFFFF || singleByte(cp)) ? 1 : 2;
        if (width + w > maxBytes)
            break;
        width += w;
        pos += len;
    }
    return std::string(utf8.substr(0, pos));
}

std::string padBytes(std::string_view utf8, std::size_t width) {
    std::string out = cutBytes(utf8, width);
    out.append(width - byteWidth(out), ' ');
    return out;
}

std::string padBytesLeft(std::string_view utf8, std::size_t width) {
    std::string cut = cutBytes(utf8, width);
    return std::string(width - byteWidth(cut), ' ') + cut;
}

bool isAllFullWidth(std::string_view utf8) {
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t cp;
        std::size_t len = decodeAt(utf8, pos, cp);
        if (cp == 0xFFFFFFFF || singleByte(cp) || !writableChar(utf8.substr(pos, len), cp))
            return false;
        pos += len;
    }
    return true;
}

bool isAllHalfWidth(std::string_view utf8) {
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t cp;
        std::size_t len = decodeAt(utf8, pos, cp);
        if (cp == 0xFFFFFFFF || !singleByte(cp))
            return false;
        pos += len;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Full-width / half-width conversion.
//
// ASCII letters, digits and signs become the full-width forms U+FF01..U+FF5E,
// with three exceptions that follow the old wide conversion on a Japanese
// system, where the byte 0x5C is the yen sign and the quotes are the JIS
// quotation marks (the full-width ＂ and ＇ exist only among the vendor
// extensions of code page 932):
//   "  -> ” (U+201D)     '  -> ’ (U+2019)     \  -> ￥ (U+FFE5)
// The tilde becomes ～ (U+FF5E), the blank the ideographic space U+3000.
// The narrow conversion maps all of these back, and also ＂ ＇ ＼.
namespace {

// Half-width katakana U+FF61..U+FF9F and their full-width forms.
constexpr char32_t kWideKana[] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, // ｡｢｣､･ｦｧｨｩｪ
    0x30A9, 0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, // ｫｬｭｮｯｰｱｲｳｴ
    0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, // ｵｶｷｸｹｺｻｼｽｾ
    0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, // ｿﾀﾁﾂﾃﾄﾅﾆﾇﾈ
    0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, // ﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒ
    0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, // ﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜ
    0x30F3, 0x309B, 0x309C,                                                         // ﾝﾞﾟ
};
static_assert(sizeof(kWideKana) / sizeof(kWideKana[0]) == 0xFF9F - 0xFF61 + 1);

constexpr char32_t kVoicedMark = 0xFF9E;     // ﾞ
constexpr char32_t kSemiVoicedMark = 0xFF9F; // ﾟ

// The full-width form with the voiced mark, or 0 when the kana takes none.
char32_t voiced(char32_t wide) {
    if (wide == 0x30A6)
        return 0x30F4;                                                    // ウ -> ヴ
    if ((wide >= 0x30AB && wide <= 0x30C1 && (wide - 0x30AB) % 2 == 0) || // カ..チ
        (wide >= 0x30C4 && wide <= 0x30C8 && (wide - 0x30C4) % 2 == 0) || // ツ テ ト
        (wide >= 0x30CF && wide <= 0x30DB && (wide - 0x30CF) % 3 == 0))   // ハ..ホ
        return wide + 1;
    return 0;
}

char32_t semiVoiced(char32_t wide) {
    if (wide >= 0x30CF && wide <= 0x30DB && (wide - 0x30CF) % 3 == 0) // ハ..ホ
        return wide + 2;
    return 0;
}

char32_t wideAscii(char32_t cp) {
    switch (cp) {
    case ' ':
        return 0x3000;
    case '"':
        return 0x201D;
    case '\'':
        return 0x2019;
    case '\\':
        return 0xFFE5;
    default:
        return cp - 0x21 + 0xFF01;
    }
}

// The half-width form of a full-width character, 0 when it has none.
char32_t narrowSimple(char32_t cp) {
    switch (cp) {
    case 0x3000:
        return ' ';
    case 0x201D:
        return '"';
    case 0x2019:
        return '\'';
    case 0xFFE5:
        return '\\';
    default:
        break;
    }
    if (cp >= 0xFF01 && cp <= 0xFF5E)
        return cp - 0xFF01 + 0x21;
    for (char32_t i = 0; i < sizeof(kWideKana) / sizeof(kWideKana[0]); ++i)
        if (kWideKana[i] == cp)
            return 0xFF61 + i;
    return 0;
}

} // namespace

std::string toWide(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() * 3);
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t cp;
        std::size_t len = decodeAt(utf8, pos, cp);
        if (cp >= 0x20 && cp <= 0x7E) {
            appendUtf8(out, wideAscii(cp));
        } else if (cp >= 0xFF61 && cp <= 0xFF9F) {
            char32_t wide = kWideKana[cp - 0xFF61];
            char32_t next = 0;
            std::size_t nextLen = decodeAt(utf8, pos + len, next);
            char32_t composed = 0;
            if (nextLen && next == kVoicedMark)
                composed = voiced(wide);
            else if (nextLen && next == kSemiVoicedMark)
                composed = semiVoiced(wide);
            if (composed) {
                appendUtf8(out, composed);
                len += nextLen;
            } else {
                appendUtf8(out, wide);
            }
        } else {
            out.append(utf8.substr(pos, len));
        }
        pos += len;
    }
    return out;
}

std::string toNarrow(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t cp;
        std::size_t len = decodeAt(utf8, pos, cp);
        char32_t plain = 0;
        char32_t mark = 0;
        if (len > 1) {
            plain = narrowSimple(cp);
            if (!plain) {
                // A voiced or semi-voiced kana: its plain kana and the mark.
                for (char32_t i = 0; i < sizeof(kWideKana) / sizeof(kWideKana[0]) && !plain; ++i) {
                    if (voiced(kWideKana[i]) == cp)
                        plain = 0xFF61 + i, mark = kVoicedMark;
                    else if (semiVoiced(kWideKana[i]) == cp)
                        plain = 0xFF61 + i, mark = kSemiVoicedMark;
                }
            }
        }
        if (plain) {
            appendUtf8(out, plain);
            if (mark)
                appendUtf8(out, mark);
        } else {
            out.append(utf8.substr(pos, len));
        }
        pos += len;
    }
    return out;
}

} // namespace tmv::codec
