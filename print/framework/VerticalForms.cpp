/*
 * Turns the bytes of a font's GSUB table into glyph pairs and answers look-ups from them. The path
 * runs from the feature list to lookup indexes, from those to subtables, and from each single
 * substitution into one map that keeps the first pair found for a glyph. FontTable does the
 * reading, and its zero answers make counts from a cut table end the loops. A mutex guards the
 * cache of finished maps that threads share.
 */
#include "print/framework/VerticalForms.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRawFont>
#include <QString>

#include <algorithm>
#include <map>

namespace tmv::print {

namespace {

// Big-endian reads that answer 0 outside the table.
class FontTable {
public:
    explicit FontTable(const QByteArray& b) : b_(b) {}
    std::size_t size() const { return static_cast<std::size_t>(b_.size()); }
    std::uint16_t u16(std::size_t at) const {
        if (at + 2 > size())
            return 0;
        return static_cast<std::uint16_t>((byte(at) << 8) | byte(at + 1));
    }
    std::uint32_t u32(std::size_t at) const {
        return at + 4 > size() ? 0 : (std::uint32_t(u16(at)) << 16) | u16(at + 2);
    }
    // Compares n with the room left instead of adding at + n, so a large n cannot wrap round and
    // pass.
    bool has(std::size_t at, std::size_t n) const { return at <= size() && n <= size() - at; }

private:
    unsigned byte(std::size_t at) const { return static_cast<unsigned char>(b_[static_cast<qsizetype>(at)]); }
    // Only a reference is held, so the byte array must outlive this reader.
    const QByteArray& b_;
};

// The glyphs of a coverage table in coverage order.
std::vector<std::uint16_t> coverage(const FontTable& t, std::size_t at) {
    // Format 1 lists glyphs one by one, format 2 gives ranges: 10 to 12 and 20 to 20 become 10,
    // 11, 12, 20. The position in the result is the coverage index that format 2 substitutions
    // use, so the order must stay.
    std::vector<std::uint16_t> out;
    const std::uint16_t format = t.u16(at), count = t.u16(at + 2);
    if (format == 1 && t.has(at + 4, std::size_t(count) * 2)) {
        for (std::size_t i = 0; i < count; ++i)
            out.push_back(t.u16(at + 4 + 2 * i));
    } else if (format == 2 && t.has(at + 4, std::size_t(count) * 6)) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint16_t first = t.u16(at + 4 + 6 * i), last = t.u16(at + 6 + 6 * i);
            // g is wider than 16 bits so that a range ending at 65535 can finish. The size limit
            // stops overlapping ranges from growing the list without end.
            for (std::uint32_t g = first; g <= last && out.size() < 65536; ++g)
                out.push_back(static_cast<std::uint16_t>(g));
        }
    }
    return out;
}

// A single-substitution subtable (lookup type 1) into `out`.
void singleSubst(const FontTable& t, std::size_t at, std::map<std::uint16_t, std::uint16_t>& out) {
    const std::uint16_t format = t.u16(at);
    const auto glyphs = coverage(t, at + t.u16(at + 2));
    if (format == 1) {
        // The delta is signed and the sum is cut to 16 bits: glyph 5 with delta -2 gives 3.
        const auto delta = static_cast<std::int16_t>(t.u16(at + 4));
        for (std::uint16_t g : glyphs)
            out.emplace(g, static_cast<std::uint16_t>(g + delta));
    } else if (format == 2) {
        const std::uint16_t count = t.u16(at + 4);
        if (!t.has(at + 6, std::size_t(count) * 2))
            return;
        // Pairs the two lists by index and stops at the shorter one. emplace leaves a glyph that
        // already has a form untouched.
        for (std::size_t i = 0; i < glyphs.size() && i < count; ++i)
            out.emplace(glyphs[i], t.u16(at + 6 + 2 * i));
    }
}

} // namespace

VerticalForms VerticalForms::fromGsub(const QByteArray& gsub) {
    VerticalForms forms;
    const FontTable t(gsub);
    if (t.size() < 10 || t.u16(0) != 1)
        return forms;
    // Both are offsets from the start of the table. The script list is not read, so the features
    // of all scripts and languages count.
    const std::size_t features = t.u16(6), lookups = t.u16(8);
    // The lookups of the vertical features; `vrt2` first, whose forms win
    // where both give one.
    std::vector<std::uint16_t> wanted;
    for (const char* tag : {"vrt2", "vert"}) {
        // Packs the four letters in the order they are stored, so "vert" is compared as
        // 0x76657274.
        const std::uint32_t want = (std::uint32_t(tag[0]) << 24) | (std::uint32_t(tag[1]) << 16) |
                                   (std::uint32_t(tag[2]) << 8) | std::uint32_t(tag[3]);
        const std::uint16_t count = t.u16(features);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t rec = features + 2 + 6 * i;
            if (t.u32(rec) != want)
                continue;
            const std::size_t feature = features + t.u16(rec + 4);
            const std::uint16_t n = t.u16(feature + 2);
            for (std::size_t k = 0; k < n; ++k) {
                const std::uint16_t index = t.u16(feature + 4 + 2 * k);
                if (std::find(wanted.begin(), wanted.end(), index) == wanted.end())
                    wanted.push_back(index);
            }
        }
    }
    std::map<std::uint16_t, std::uint16_t> pairs;
    const std::uint16_t lookupCount = t.u16(lookups);
    for (std::uint16_t index : wanted) {
        if (index >= lookupCount)
            continue;
        const std::size_t lookup = lookups + t.u16(lookups + 2 + 2 * std::size_t(index));
        const std::uint16_t type = t.u16(lookup), subtables = t.u16(lookup + 4);
        for (std::size_t s = 0; s < subtables; ++s) {
            std::size_t sub = lookup + t.u16(lookup + 6 + 2 * s);
            std::uint16_t subType = type;
            if (type == 7 && t.u16(sub) == 1) { // extension: the real subtable lies further on
                subType = t.u16(sub + 2);
                // The extension offset is 32 bits wide and counts from the extension subtable
                // itself, not from the lookup.
                sub += t.u32(sub + 4);
            }
            if (subType == 1)
                singleSubst(t, sub, pairs);
        }
    }
    // The map iterates in ascending glyph order, which gives the sorted vector that the binary
    // search in `map` relies on.
    forms.pairs_.assign(pairs.begin(), pairs.end());
    return forms;
}

std::shared_ptr<const VerticalForms> VerticalForms::of(const QRawFont& font) {
    static QMutex mutex;
    static std::map<QString, std::shared_ptr<const VerticalForms>> cache;
    const QString key = font.familyName() + QLatin1Char('\n') + font.styleName();
    // Held while the table is parsed too, so two threads asking for the same new font read it
    // once. A font without forms is cached as an empty map.
    QMutexLocker lock(&mutex);
    auto found = cache.find(key);
    if (found != cache.end())
        return found->second;
    auto forms = std::make_shared<const VerticalForms>(fromGsub(font.fontTable("GSUB")));
    cache.emplace(key, forms);
    return forms;
}

bool VerticalForms::turnsWhenUpright(char32_t c) {
    static constexpr char32_t kTurning[] = {
        U'ー', U'－', U'−', U'‐', U'‑', U'–', U'—', U'―', U'～', U'〜', U'＝', U'…', U'‥', U'（', U'）', U'「',
        U'」', U'『', U'』', U'【', U'】', U'〔', U'〕', U'［', U'］', U'｛', U'｝', U'〈', U'〉', U'《', U'》'};
    return std::find(std::begin(kTurning), std::end(kTurning), c) != std::end(kTurning);
}

std::uint32_t VerticalForms::map(std::uint32_t glyph) const {
    const auto it = std::lower_bound(pairs_.begin(), pairs_.end(), glyph,
                                     [](const auto& p, std::uint32_t g) { return p.first < g; });
    return it != pairs_.end() && it->first == glyph ? it->second : glyph;
}

} // namespace tmv::print
