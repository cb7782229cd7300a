// What an entry field lets in: the conversion and screening of a typed or
// pasted text by the field's character type, and the cut to the room left
// under its maximum length in code page 932 bytes. Plain C++, no screen.
#pragma once

#include <string>
#include <string_view>

namespace tmv::ui {

enum class CharType {
    Any,           // every character code page 932 can hold
    FullWidthOnly, // half-width letters, digits, signs and kana are made full-width; the rest refused
    HalfWidthOnly, // full-width forms are made half-width (ガ becomes ｶﾞ); kanji, hiragana... refused
    Digits,        // 0 to 9 only (full-width digits are made half-width)
};

struct EntryFilterResult {
    std::string text;    // what goes into the field (UTF-8)
    std::string refusal; // why characters were left out, for the user; empty when none were
    bool cut = false;    // the text was cut to the room left
};

// Converts and screens `inserted` for a field of the given type, then cuts it
// to `roomBytes` CP932 bytes at a character boundary (roomBytes < 0: no
// limit). Line breaks, tabs and other control characters are dropped.
EntryFilterResult filterEntry(std::string_view inserted, CharType type, long roomBytes);

// The readings that the input method reports are given in full-width
// katakana: hiragana become katakana, everything else stays.
std::string hiraganaToKatakana(std::string_view utf8);
// True when the text is made of kana (hiragana, katakana, the long-vowel mark) only.
bool isKanaOnly(std::string_view utf8);

} // namespace tmv::ui
