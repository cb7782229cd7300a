// The placeholders of a mail's subject and body: a full-width star "★", one
// of seven letters and another "★", each letter in four written forms
// (full-width upper and lower case, half-width upper and lower case) that mean
// the same. This one table serves the editor's check and preview and the
// senders' replacement, so both count, order and replace alike.
//
// Matching is exact, character by character: only the 28 three-character
// forms below are placeholders (☆ or any other letter is plain text).
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tmv::mail {

// What a letter stands for.
enum class PlaceholderField {
    Name,       // A: the name in kanji
    FamilyName, // B: the kanji name up to its first full-width blank
    Kana,       // C: the name in kana
    FamilyKana, // D: the kana name up to its first full-width blank
    Email,      // E: the e-mail address
    MemberNo,   // K: the member number
    CardNo,     // L: shop number, terminal number and member number joined by "-"
};

struct PlaceholderForm {
    std::string_view text; // "★Ａ★", ...
    PlaceholderField field;
};

inline constexpr std::size_t kPlaceholderFormCount = 28;

// The 28 forms in the order of counting and replacing: full-width upper case
// A B C D K L E, full-width lower case, half-width upper case, half-width
// lower case (each in the same letter order).
const std::array<PlaceholderForm, kPlaceholderFormCount>& placeholderForms();

// The seven values of one recipient.
struct PlaceholderValues {
    std::string name, familyName, kana, familyKana, email, memberNo, cardNo;
    const std::string& of(PlaceholderField field) const;
};

// The values of one customer: names and address trimmed of half-width and
// full-width blanks at both ends, the family parts cut at the first full-width
// blank, the member number as stored and the card number
// "<shop>-<terminal>-<member>".
PlaceholderValues customerPlaceholderValues(std::string_view kanjiName, std::string_view kanaName,
                                            std::string_view email, std::string_view memberNo,
                                            std::string_view shopNo, std::string_view terminalNo);

// The fixed sample recipient of the editor's preview and of a test send.
const PlaceholderValues& samplePlaceholderValues();

// The family part of a name: up to, not including, its first full-width
// blank; the whole name when it has none.
std::string familyPart(std::string_view name);

// Placeholders in the text: at every character position each of the 28 forms
// that starts there counts once, so overlapping ones (★Ａ★Ｂ★) each count.
int countPlaceholders(std::string_view text);

// Replaces, form by form in the table's order, every occurrence (left to
// right, no overlaps) by its value; each step works on the result of the step
// before.
std::string replacePlaceholders(std::string_view text, const PlaceholderValues& values);

} // namespace tmv::mail
