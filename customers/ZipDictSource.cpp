/*
 * Turns the text of the postal data into dictionary entries in two steps. Reader walks the JSON
 * with a single cursor, pos_, and flattens code, prefecture and region into a list of triples.
 * postalEntries first gathers the region names of each prefecture and derives the municipalities
 * from them, and only then splits the regions, because a municipality may be listed after the
 * towns that depend on it. Cleaning, the removal of duplicates and the sort by code come last.
 */
#include "customers/ZipDictSource.h"

#include "platform/codec/Cp932.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace tmv::customers {
namespace {

// ---- a reader for the one shape of JSON the data has ---------------------------------

class Reader {
public:
    // Keeps only a view, so the text has to outlive the reader.
    explicit Reader(std::string_view text) : text_(text) {}

    // Three nested loops follow the nesting of the data: a comma repeats the loop, anything else
    // leaves it and must be the closing bracket. {"1000001":{"東京都":["千代田区千代田"]}} gives one triple,
    // while empty objects and arrays give none.
    std::vector<PostalRegion> read() {
        pos_ = text_.find('{');
        if (pos_ == std::string_view::npos)
            fail("オブジェクトがありません");
        std::vector<PostalRegion> out;
        expect('{');
        // The comma operator steps over the brace and then returns the still empty list.
        if (peek() == '}')
            return ++pos_, out;
        for (;;) {
            const std::string code = string();
            expect(':');
            expect('{');
            if (peek() != '}') {
                for (;;) {
                    const std::string prefecture = string();
                    expect(':');
                    expect('[');
                    if (peek() != ']') {
                        for (;;) {
                            out.push_back({code, prefecture, string()});
                            if (peek() == ',') {
                                ++pos_;
                                continue;
                            }
                            break;
                        }
                    }
                    expect(']');
                    if (peek() == ',') {
                        ++pos_;
                        continue;
                    }
                    break;
                }
            }
            expect('}');
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            break;
        }
        expect('}');
        return out;
    }

private:
    // The position in the message is where the cursor stands, which may be just past the offending
    // byte.
    [[noreturn]] void fail(const std::string& what) const {
        throw PostalDataError("郵便番号データを読めません（" + std::to_string(pos_) + " バイト目）: " + what);
    }

    // Skips white space but leaves the returned character unread. It throws at the end of the
    // text, so callers need no end check of their own.
    char peek() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r' || text_[pos_] == '\t'))
            ++pos_;
        if (pos_ >= text_.size())
            fail("途中で終わっています");
        return text_[pos_];
    }

    void expect(char c) {
        if (peek() != c)
            fail(std::string("'") + c + "' がありません");
        ++pos_;
    }

    // Builds the value from the highest digit down: "3042" becomes 0x3042. The length is checked
    // once in front, so the loop can read without testing for the end.
    unsigned hex4() {
        if (pos_ + 4 > text_.size())
            fail("\\u の後が足りません");
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<unsigned>(c - 'A' + 10);
            else
                fail("\\u の後が16進数ではありません");
        }
        return value;
    }

    // Inside the quotes the bytes are read directly and not through peek, which would swallow
    // blanks that belong to the text. Bytes other than escapes are copied as they are, so UTF-8
    // passes through unchanged.
    std::string string() {
        expect('"');
        std::string out;
        for (;;) {
            if (pos_ >= text_.size())
                fail("文字列が閉じていません");
            const char c = text_[pos_++];
            if (c == '"')
                return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size())
                fail("文字列が閉じていません");
            const char e = text_[pos_++];
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned cp = hex4();
                // Characters above U+FFFF come as two escapes, a high and a low surrogate, that
                // form one code point: D842 and DFB7 give 0x10000 + (0x42 << 10) + 0x3B7 =
                // 0x20BB7.
                if (cp >= 0xD800 && cp < 0xDC00 && pos_ + 6 <= text_.size() && text_[pos_] == '\\' &&
                    text_[pos_ + 1] == 'u') {
                    pos_ += 2;
                    const unsigned low = hex4();
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                codec::appendUtf8(out, cp);
                break;
            }
            default:
                fail("不明なエスケープです");
            }
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// ---- splitting a region -----------------------------------------------------------------

// Byte offsets of the character boundaries inside a UTF-8 text (not 0, not
// its end), in ascending order.
std::vector<std::size_t> innerBoundaries(std::string_view text) {
    // "千代田区" has four characters of three bytes each and gives 3, 6 and 9; a text of one character
    // gives nothing.
    std::vector<std::size_t> out;
    std::size_t pos = codec::utf8CharLength(text, 0);
    while (pos < text.size()) {
        out.push_back(pos);
        pos += codec::utf8CharLength(text, pos);
    }
    return out;
}

bool endsWith(std::string_view text, std::string_view tail) {
    // Comparing bytes is enough, because in UTF-8 a whole character cannot match from the middle
    // of another one.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool endsAsMunicipality(std::string_view name) {
    return endsWith(name, "市") || endsWith(name, "区") || endsWith(name, "町") || endsWith(name, "村");
}

bool endsAsVillage(std::string_view name) {
    return endsWith(name, "町") || endsWith(name, "村");
}

constexpr std::string_view kWhole = "一円";
constexpr std::string_view kNotes[] = {"（次のビルを除く）", "（その他）", "（地階・階層不明）"};

std::string withoutNotes(std::string town) {
    for (std::string_view note : kNotes) {
        // Searches again from the start after each removal, so a note that occurs several times
        // goes completely.
        for (std::size_t at = town.find(note); at != std::string::npos; at = town.find(note))
            town.erase(at, note.size());
    }
    return town;
}

using NameSet = std::unordered_set<std::string>;

// The municipalities of one prefecture: the regions that end like one and
// begin with no shorter such region.
NameSet municipalities(const NameSet& regions) {
    // The candidates have to be complete before any is tested, as the set has no order and the
    // shorter name may come later.
    NameSet candidates;
    for (const std::string& r : regions)
        if (endsAsMunicipality(r))
            candidates.insert(r);
    NameSet out;
    for (const std::string& c : candidates) {
        bool minimal = true;
        // With "千代田区" and "千代田区神田神保町" both listed, the second also ends like a municipality but is
        // dropped, because its first 12 bytes are a candidate themselves.
        for (std::size_t b : innerBoundaries(c))
            if (candidates.count(c.substr(0, b))) {
                minimal = false;
                break;
            }
        if (minimal)
            out.insert(c);
    }
    return out;
}

// A "<name><name>一円" region without a municipality of its own: the
// municipality is the part before the repeated name.
bool splitWholeVillage(const std::string& region, std::string& city) {
    // "利島村利島村一円" loses the last two characters, and at byte 9 the rest splits into two equal
    // halves, so the city is "利島村". Anything in front of the first name, such as a district, stays
    // in the city because the head only has to end with the tail. When no boundary fits, city is
    // left untouched.
    if (!endsWith(region, kWhole))
        return false;
    const std::string w = region.substr(0, region.size() - kWhole.size());
    std::size_t best = std::string::npos;
    for (std::size_t b : innerBoundaries(w)) {
        const std::string_view head(w.data(), b), tail(w.data() + b, w.size() - b);
        if (endsAsVillage(tail) && endsWith(head, tail)) {
            best = b;
            break; // the first boundary gives the longest repeated name
        }
    }
    if (best == std::string::npos)
        return false;
    city = w.substr(0, best);
    return true;
}

} // namespace

std::vector<PostalRegion> parsePostalData(std::string_view text) {
    return Reader(text).read();
}

std::vector<ZipEntry> postalEntries(const std::vector<PostalRegion>& regions) {
    // Kept apart by prefecture, so that a name from one prefecture does not split a region of
    // another.
    std::unordered_map<std::string, NameSet> byPrefecture;
    for (const PostalRegion& r : regions)
        byPrefecture[r.prefecture].insert(r.region);
    std::unordered_map<std::string, NameSet> cities;
    for (const auto& [prefecture, names] : byPrefecture)
        cities[prefecture] = municipalities(names);

    std::vector<ZipEntry> out;
    std::unordered_set<std::string> seen;
    for (const PostalRegion& r : regions) {
        const NameSet& known = cities[r.prefecture];
        std::string city, town;
        if (known.count(r.region)) {
            city = r.region;
        } else {
            // No municipality in the set begins with another, so at most one boundary can match.
            // "千代田区一ツ橋（１丁目）" is cut at byte 12 into "千代田区" and "一ツ橋（１丁目）".
            const auto bounds = innerBoundaries(r.region);
            for (auto it = bounds.rbegin(); it != bounds.rend(); ++it) {
                if (known.count(r.region.substr(0, *it))) {
                    city = r.region.substr(0, *it);
                    town = r.region.substr(*it);
                    break;
                }
            }
            // The last resort takes the whole region as the city and leaves the town empty, so no
            // region is lost.
            if (city.empty() && !splitWholeVillage(r.region, city))
                city = r.region;
        }
        // "<village>一円": the whole municipality, no town name.
        if (endsWith(town, kWhole) && endsWith(city, town.substr(0, town.size() - kWhole.size())))
            town.clear();
        // Has to come before the duplicate check: regions that differ only in a note become the
        // same entry here.
        town = withoutNotes(town);

        ZipEntry entry{r.code, r.prefecture, city, town};
        // The tabs keep the borders between the fields, so that a character moving from town to
        // city still gives another key.
        const std::string key = entry.code + '\t' + entry.prefecture + '\t' + entry.city + '\t' + entry.town;
        if (seen.insert(key).second)
            out.push_back(std::move(entry));
    }
    // Codes are compared as text, which for digits of equal length is also their numeric order.
    std::stable_sort(out.begin(), out.end(),
                     [](const ZipEntry& a, const ZipEntry& b) { return a.code < b.code; });
    return out;
}

} // namespace tmv::customers
