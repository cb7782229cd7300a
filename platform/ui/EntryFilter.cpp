/*
 * Passes UTF-8 text through one character walk, forEachChar, which hands each character to a
 * callback both as bytes and as a code point. filterEntry first converts the whole text to the
 * width its type wants, then keeps the characters that pass its tests, and measures the room last,
 * so the limit counts converted text. The kana helpers use the same walk but test code points
 * alone. Nothing is kept between calls.
 */
#include "platform/ui/EntryFilter.h"

#include "platform/codec/Cp932.h"

namespace tmv::ui {
namespace {

// The lead byte loses its length bits and each following byte adds six bits: E3 82 AC gives 0x3000
// | 0x80 | 0x2C = U+30AC (ガ). Nothing is checked here, so pos + len must lie inside s.
char32_t decode(std::string_view s, std::size_t pos, std::size_t len) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
    switch (len) {
    case 1:
        return b(0);
    case 2:
        return (char32_t(b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
        return (char32_t(b(0) & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
        return (char32_t(b(0) & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) | (char32_t(b(2) & 0x3F) << 6) |
               (b(3) & 0x3F);
    }
}

void encode(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

template <typename F> void forEachChar(std::string_view s, F f) {
    for (std::size_t pos = 0; pos < s.size();) {
        // A length of 0 has to end the walk, since pos could not advance. What follows is not
        // visited, so filterEntry and hiraganaToKatakana leave it out of their result.
        std::size_t len = codec::utf8CharLength(s, pos);
        if (len == 0)
            break;
        f(s.substr(pos, len), decode(s, pos, len));
        pos += len;
    }
}

bool isControl(char32_t cp) {
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0);
}

void noteRefusal(std::string& refusal, std::string message) {
    if (refusal.empty())
        refusal = std::move(message);
}

} // namespace

EntryFilterResult filterEntry(std::string_view inserted, CharType type, long roomBytes) {
    std::string converted;
    switch (type) {
    case CharType::FullWidthOnly:
        converted = codec::toWide(inserted);
        break;
    case CharType::HalfWidthOnly:
    case CharType::Digits:
        converted = codec::toNarrow(inserted);
        break;
    case CharType::Any:
        converted = std::string(inserted);
        break;
    }

    EntryFilterResult result;
    forEachChar(converted, [&](std::string_view ch, char32_t cp) {
        // Tested before the refusals, so a pasted line break vanishes without a message.
        if (isControl(cp))
            return;
        if (!codec::representable(ch)) {
            noteRefusal(result.refusal, "「" + std::string(ch) + "」は入力できない文字です");
            return;
        }
        // The width is taken after conversion: a character that toWide left at one byte is refused
        // below, while the rest of the text goes on.
        std::size_t width = codec::byteWidth(ch);
        if (type == CharType::FullWidthOnly && width != 2) {
            noteRefusal(result.refusal, "半角文字は入力できません");
            return;
        }
        if (type == CharType::HalfWidthOnly && width != 1) {
            noteRefusal(result.refusal, "全角文字は入力できません");
            return;
        }
        if (type == CharType::Digits && !(cp >= '0' && cp <= '9')) {
            noteRefusal(result.refusal, "数字以外は入力できません");
            return;
        }
        result.text.append(ch);
    });

    // A negative room is ruled out before the cast, which would turn it into a huge number. With a
    // room of 3, two full-width characters (4 bytes) are cut to one (2 bytes).
    if (roomBytes >= 0 && codec::byteWidth(result.text) > static_cast<std::size_t>(roomBytes)) {
        result.text = codec::cutBytes(result.text, static_cast<std::size_t>(roomBytes));
        result.cut = true;
    }
    return result;
}

std::string hiraganaToKatakana(std::string_view utf8) {
    std::string out;
    forEachChar(utf8, [&](std::string_view ch, char32_t cp) {
        // The two kana blocks lie 0x60 apart: ぁ U+3041 becomes ァ U+30A1, and ゖ U+3096 becomes ヶ
        // U+30F6.
        if (cp >= 0x3041 && cp <= 0x3096)
            encode(out, cp + 0x60);
        else
            out.append(ch);
    });
    return out;
}

bool isKanaOnly(std::string_view utf8) {
    if (utf8.empty())
        return false;
    bool kana = true;
    forEachChar(utf8, [&](std::string_view, char32_t cp) {
        bool hira = cp >= 0x3041 && cp <= 0x309F;
        bool kata = cp >= 0x30A0 && cp <= 0x30FF;
        bool half = cp >= 0xFF66 && cp <= 0xFF9F;
        if (!hira && !kata && !half)
            kana = false;
    });
    return kana;
}

} // namespace tmv::ui
