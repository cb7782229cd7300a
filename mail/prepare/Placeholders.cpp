/*
 * Turns marked text into a recipient's text, driven by one table of written forms. A caller builds
 * a set of values, either from a customer's data or from the fixed sample, and replacePlaceholders
 * looks up each form's field in it through of(). countPlaceholders walks the same table but
 * changes nothing, so a form added there reaches both functions.
 */
#include "mail/prepare/Placeholders.h"

#include "foundation/TextUtil.h"

namespace tmv::mail {

const std::array<PlaceholderForm, kPlaceholderFormCount>& placeholderForms() {
    using F = PlaceholderField;
    // The views point at string literals, which live as long as the program, so callers may keep
    // references into the table.
    static const std::array<PlaceholderForm, kPlaceholderFormCount> forms{{
        {"★Ａ★", F::Name},     {"★Ｂ★", F::FamilyName}, {"★Ｃ★", F::Kana},  {"★Ｄ★", F::FamilyKana},
        {"★Ｋ★", F::MemberNo}, {"★Ｌ★", F::CardNo},     {"★Ｅ★", F::Email}, //
        {"★ａ★", F::Name},     {"★ｂ★", F::FamilyName}, {"★ｃ★", F::Kana},  {"★ｄ★", F::FamilyKana},
        {"★ｋ★", F::MemberNo}, {"★ｌ★", F::CardNo},     {"★ｅ★", F::Email}, //
        {"★A★", F::Name},      {"★B★", F::FamilyName},  {"★C★", F::Kana},   {"★D★", F::FamilyKana},
        {"★K★", F::MemberNo},  {"★L★", F::CardNo},      {"★E★", F::Email}, //
        {"★a★", F::Name},      {"★b★", F::FamilyName},  {"★c★", F::Kana},   {"★d★", F::FamilyKana},
        {"★k★", F::MemberNo},  {"★l★", F::CardNo},      {"★e★", F::Email},
    }};
    return forms;
}

const std::string& PlaceholderValues::of(PlaceholderField field) const {
    switch (field) {
    case PlaceholderField::Name:
        return name;
    case PlaceholderField::FamilyName:
        return familyName;
    case PlaceholderField::Kana:
        return kana;
    case PlaceholderField::FamilyKana:
        return familyKana;
    case PlaceholderField::Email:
        return email;
    case PlaceholderField::MemberNo:
        return memberNo;
    case PlaceholderField::CardNo:
        return cardNo;
    }
    // Reached only by a value outside the enumeration. The reference returned here or above points
    // into this object and must not outlive it.
    return name;
}

std::string familyPart(std::string_view name) {
    const auto blank = name.find("　");
    return std::string(blank == std::string_view::npos ? name : name.substr(0, blank));
}

PlaceholderValues customerPlaceholderValues(std::string_view kanjiName, std::string_view kanaName,
                                            std::string_view email, std::string_view memberNo,
                                            std::string_view shopNo, std::string_view terminalNo) {
    PlaceholderValues v;
    v.name = foundation::SP_TrimBlanks(kanjiName);
    // Cut from the trimmed name, not from the argument: a leading full-width blank would otherwise
    // leave the family name empty.
    v.familyName = familyPart(v.name);
    v.kana = foundation::SP_TrimBlanks(kanaName);
    v.familyKana = familyPart(v.kana);
    v.email = foundation::SP_TrimBlanks(email);
    v.memberNo = std::string(memberNo);
    v.cardNo = std::string(shopNo) + "-" + std::string(terminalNo) + "-" + std::string(memberNo);
    return v;
}

const PlaceholderValues& samplePlaceholderValues() {
    static const PlaceholderValues sample = [] {
        PlaceholderValues v;
        v.name = "見本　花子";
        v.familyName = familyPart(v.name);
        v.kana = "ミホン　ハナコ";
        v.familyKana = familyPart(v.kana);
        v.email = "hanako@example.com";
        v.memberNo = "0123456";
        // Written out rather than joined, so its last part must be kept equal to memberNo by hand.
        v.cardNo = "0001-01-0123456";
        return v;
    }();
    return sample;
}

int countPlaceholders(std::string_view text) {
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue; // only at the start of a character
        // No form is the start of another, so at most one matches at a position. Near the end of
        // the text compare sees a shorter piece, which equals none.
        for (const auto& form : placeholderForms())
            if (text.compare(i, form.text.size(), form.text) == 0)
                ++count;
    }
    return count;
}

std::string replacePlaceholders(std::string_view text, const PlaceholderValues& values) {
    std::string current(text);
    // With the name 見本, "★Ａ★Ｂ★" becomes "見本Ｂ★" at the turn of Ａ: the shared star is used up and Ｂ
    // no longer matches, although countPlaceholders gives 2.
    for (const auto& form : placeholderForms()) {
        std::string next;
        std::size_t from = 0;
        for (std::size_t at; (at = current.find(form.text, from)) != std::string::npos;) {
            next.append(current, from, at - from);
            next += values.of(form.field);
            from = at + form.text.size();
        }
        // A match always moves `from` past 0, so 0 means this form does not occur and `current`
        // can stay as it is.
        if (from == 0)
            continue;
        next.append(current, from);
        current = std::move(next);
    }
    return current;
}

} // namespace tmv::mail
