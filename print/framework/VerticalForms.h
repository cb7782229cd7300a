// The vertical glyph forms of a font: the glyph a vertical line draws in
// place of a horizontal one (long-vowel mark, dashes, brackets, small kana,
// punctuation), as the font itself gives them in its OpenType `vrt2` and
// `vert` single substitutions.
//
// Cost: the font's GSUB table is read once per font (family and style) and
// kept as a sorted map; a look-up is a binary search.
//
// Failure: a font without a GSUB table, without these features, or with a
// table that is cut short or malformed maps nothing (every glyph stays as it
// is); reading never goes outside the table.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class QRawFont;

namespace tmv::print {

class VerticalForms {
public:
    // Reads the vertical substitutions out of a GSUB table's bytes.
    static VerticalForms fromGsub(const QByteArray& gsub);
    // The shared map of a font, read on first use.
    static std::shared_ptr<const VerticalForms> of(const QRawFont& font);

    // The vertical form of `glyph`, or `glyph` itself when it has none.
    std::uint32_t map(std::uint32_t glyph) const;
    bool empty() const { return pairs_.empty(); }
    // Characters a vertical line turns a quarter clockwise when the font has
    // no vertical form for them: dashes, the long-vowel mark, wave dashes,
    // the equals sign, brackets and ellipses.
    static bool turnsWhenUpright(char32_t c);

private:
    std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs_; // sorted by the first
};

} // namespace tmv::print
