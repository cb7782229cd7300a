/*
 * Packs each print call into a fixed-size table row plus slices of one growing byte string, and
 * unpacks a row into call parameters again. add() copies the numbers into the row and passes the
 * strings through store() or storeShared(); restore() goes the other way through view() and
 * decodeKeys(). Rows hold offsets, not pointers, so the arena may move in memory as it grows. The
 * three last-used places point into the same arena, so they and the arena must be emptied
 * together.
 */
#include "print/framework/CallRecord.h"

#include <cstring>

namespace tmv::print {

// Keeps at most three bytes and pads with zeros: "AB" becomes A, B, 0. A three-byte code has no
// terminator, which is why field() reads with a bound of 3.
void CallRecord::setField(char (&f)[3], std::string_view v) {
    std::memset(f, 0, 3);
    std::memcpy(f, v.data(), std::min<std::size_t>(3, v.size()));
}

void CallRecord::clear() {
    entries_.clear();
    arena_.clear();
    // A place left from before would point past the end of the emptied arena, and view() would
    // then throw from substr().
    lastFont_ = lastOption_ = lastKeys_ = Ref{};
    textBytes_ = 0;
}

CallRecord::Ref CallRecord::store(std::string_view s) {
    if (s.empty())
        return {};
    // The offset is taken before the append: with 10 bytes in the arena, "ABC" gets offset 10 and
    // length 3.
    Ref r{static_cast<std::uint32_t>(arena_.size()), static_cast<std::uint32_t>(s.size())};
    arena_.append(s);
    return r;
}

CallRecord::Ref CallRecord::storeShared(std::string_view s, Ref& last) {
    if (s.empty())
        return {};
    // Empty strings return earlier and leave `last` alone, so A, empty, A stores A once, while A,
    // B, A stores it twice.
    if (last.length != 0 && view(last) == s)
        return last;
    last = store(s);
    return last;
}

// The view points into the arena and is valid only until the next append or clear().
std::string_view CallRecord::view(Ref ref) const {
    if (ref.length == 0)
        return {};
    return std::string_view(arena_).substr(ref.offset, ref.length);
}

std::string CallRecord::encodeKeys(const PageKeys& keys) {
    // Only the slots in use: index byte, length (two bytes), text.
    std::string out;
    for (int i = 1; i <= kPageKeys; ++i) {
        const std::string& k = keys[static_cast<std::size_t>(i)];
        if (k.empty())
            continue;
        // The length must fit two bytes, low byte first, so longer text is cut: 300 is written as
        // 0x2C, 0x01.
        const std::size_t len = std::min<std::size_t>(k.size(), 0xFFFF);
        out.push_back(static_cast<char>(i));
        out.push_back(static_cast<char>(len & 0xFF));
        out.push_back(static_cast<char>(len >> 8));
        out.append(k, 0, len);
    }
    return out;
}

void CallRecord::decodeKeys(std::string_view e, PageKeys& keys) {
    // encodeKeys() leaves out empty slots, so values from an earlier restore would otherwise
    // remain.
    for (auto& k : keys)
        k.clear();
    for (std::size_t p = 0; p + 3 <= e.size();) {
        const auto i = static_cast<unsigned char>(e[p]);
        const std::size_t len = static_cast<unsigned char>(e[p + 1]) |
                                (static_cast<std::size_t>(static_cast<unsigned char>(e[p + 2])) << 8);
        p += 3;
        if (i >= 1 && i <= kPageKeys)
            keys[i].assign(e.substr(p, len));
        // A slot number out of range is skipped with its text, which keeps the next record
        // aligned.
        p += len;
    }
}

bool CallRecord::add(std::string_view fcd, std::string_view text, const P3KeisParm& parm, int page) {
    if (full())
        return false;
    if (entries_.capacity() < kCapacity)
        entries_.reserve(kCapacity); // once per process: the table has a fixed size
    Entry e;
    e.page = static_cast<std::int16_t>(page);
    setField(e.fcd, fcd);
    setField(e.io, parm.strIOkbn);
    setField(e.kind, parm.strKMkubun);
    setField(e.grf, parm.strGRFkind);
    e.zoom = parm.intZoom;
    e.fontNo = parm.intFontNo;
    e.fontStyle = parm.intFontStyle;
    e.charGap = parm.intCharGap;
    e.scrOnly = parm.intScrOnly;
    e.prevKind = parm.intPrevKind;
    e.lineStyle = parm.intLineStyle;
    e.lineWidth = parm.intLineWidth;
    e.fillStyle = parm.intFillStyle;
    e.vertical = parm.intVertical;
    e.imjp = parm.sngImjp;
    e.y1 = parm.sngY1;
    e.x1 = parm.sngX1;
    e.y2 = parm.sngY2;
    e.x2 = parm.sngX2;
    e.textColor = parm.lngTextColor;
    e.lineColor = parm.lngLineColor;
    e.fillColor = parm.lngFillColor;
    const std::string& k = parm.strKMkubun;
    // Calls of other kinds drop their text, and restore() answers an empty string for them.
    const bool keepsText = k == "MOJ" || k == "KIN" || k == "MMJ" || k == "KIT" || k == "IMG" || k == "PAT" ||
                           fcd == "IMG" || fcd == "PAT";
    if (keepsText) {
        e.text = store(text);
        textBytes_ += text.size();
    }
    e.fontName = storeShared(parm.strFontName, lastFont_);
    e.option = storeShared(parm.strOption, lastOption_);
    const std::string keys = encodeKeys(parm.strPageKey);
    e.keys = storeShared(keys, lastKeys_);
    // Counts full lengths even when the string was shared, so the sum can exceed the arena's size.
    textBytes_ += parm.strFontName.size() + parm.strOption.size() + keys.size();
    entries_.push_back(e);
    return true;
}

// The index is not checked: `i` must be below size().
std::string CallRecord::restore(std::size_t i, P3KeisParm& parm) const {
    const Entry& e = entries_[i];
    parm.intFontNo = e.fontNo;
    parm.strFontName = std::string(view(e.fontName));
    parm.intFontStyle = e.fontStyle;
    parm.sngImjp = e.imjp;
    parm.intCharGap = e.charGap;
    parm.strKMkubun = field(e.kind);
    parm.sngY1 = e.y1;
    parm.sngX1 = e.x1;
    parm.sngY2 = e.y2;
    parm.sngX2 = e.x2;
    parm.strGRFkind = field(e.grf);
    parm.intLineStyle = e.lineStyle;
    parm.intLineWidth = e.lineWidth;
    parm.intFillStyle = e.fillStyle;
    parm.intVertical = e.vertical;
    parm.lngTextColor = e.textColor;
    parm.lngLineColor = e.lineColor;
    parm.lngFillColor = e.fillColor;
    parm.intScrOnly = e.scrOnly;
    parm.intPrevKind = e.prevKind;
    decodeKeys(view(e.keys), parm.strPageKey);
    parm.strOption = std::string(view(e.option));
    return std::string(view(e.text));
}

std::size_t CallRecord::memoryBytes() const {
    return fixedBytes() + arena_.capacity();
}

} // namespace tmv::print
