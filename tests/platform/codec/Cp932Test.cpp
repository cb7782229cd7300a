/*
 * Checks the conversion between UTF-8 and CP932 and the helpers for width, cutting, padding and
 * full-width or half-width forms. Tables of fixed examples cover exact pairs, variants, refusals
 * and damaged bytes. The quick writable check is swept against tryToCp932 from two threads, and
 * the encoder is compared with the C library's iconv through IconvReference. A strict conversion
 * is all or nothing: one character or byte that does not fit refuses the whole text, whereas
 * fromCp932Lossy puts a replacement character in its place.
 */
#include "platform/codec/Cp932.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace tmv::codec;

namespace {

// The CP932 side is written as bytes, so the expected values do not depend on any converter.
struct Mapping {
    const char* utf8;
    std::string cp932;
};

// Characters whose code in the Windows table differs from other Japanese
// tables, or that come from its vendor extensions.
const std::vector<Mapping> kExact = {
    {"ABC abc 123", "ABC abc 123"},
    {"\\~", "\x5C\x7E"},
    {"～", "\x81\x60"}, // U+FF5E
    {"－", "\x81\x7C"}, // U+FF0D
    {"￠￡￢", "\x81\x91\x81\x92\x81\xCA"},
    {"∥―", "\x81\x61\x81\x5C"},
    {"＼￥", "\x81\x5F\x81\x8F"},
    {"①Ⅰ㈱№", "\x87\x40\x87\x54\x87\x8A\x87\x82"}, // NEC special characters
    {"髙﨑", "\xFB\xFC\xFA\xB1"},                  // IBM extensions
    {"ｶﾞｯｺｳ", "\xB6\xDE\xAF\xBA\xB3"},             // half-width kana
    {"山田　太郎", "\x8E\x52\x93\x63\x81\x40\x91\xBE\x98\x59"},
    {"\xEE\x80\x80", "\xF0\x40"}, // user-defined area
};

TEST(Cp932, ExactCharactersRoundTrip) {
    for (const auto& m : kExact) {
        SCOPED_TRACE(m.utf8);
        EXPECT_EQ(toCp932(m.utf8), m.cp932);
        EXPECT_EQ(fromCp932(m.cp932), m.utf8);
        EXPECT_TRUE(representable(m.utf8));
    }
    // The length is given because a plain literal would end at the NUL; the conversion has to
    // carry that byte through.
    const std::string withNul("a\0b", 3);
    EXPECT_EQ(fromCp932(toCp932(withNul)), withNul);
}

TEST(Cp932, JisVariantsAreStoredInTheirCellAndReadBackInTableForm) {
    struct Variant {
        const char* typed;
        const char* stored;
        const char* readBack;
    };
    const Variant variants[] = {
        {"〜", "\x81\x60", "～"}, {"−", "\x81\x7C", "－"}, {"‖", "\x81\x61", "∥"},  {"—", "\x81\x5C", "―"},
        {"¢", "\x81\x91", "￠"},  {"£", "\x81\x92", "￡"}, {"¬", "\x81\xCA", "￢"},
    };
    // The way back is not the way in: the typed wave dash U+301C is stored as 81 60 and reads back
    // as U+FF5E.
    for (const auto& v : variants) {
        SCOPED_TRACE(v.typed);
        EXPECT_EQ(toCp932(v.typed), v.stored);
        EXPECT_EQ(fromCp932(v.stored), v.readBack);
    }
    EXPECT_EQ(toCp932("10〜20円"), toCp932("10～20円"));
}

TEST(Cp932, RefusesWhatItCannotHold) {
    // ¥ and ‾ would be stored as the bytes of \ and ~ and come back changed; a
    // tag character would vanish.
    const char* refused[] = {"😀", "𠮷", "©", "é", "¦", "¥", "‾", "\xF3\xA0\x80\x81", "Ω\xE2\x80\x8B"};
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        // The character stands between writable ones, so dropping or replacing it would show up as
        // a successful conversion.
        const std::string line = std::string("東京") + text + "都";
        EXPECT_THROW(toCp932(line), CodecError);
        EXPECT_FALSE(tryToCp932(line).has_value());
        EXPECT_FALSE(representable(line));
    }
    EXPECT_EQ(firstUnrepresentable("山田😀花子©"), "😀");
    EXPECT_EQ(firstUnrepresentable("山田花子"), "");
    EXPECT_EQ(firstUnrepresentable("abc¥"), "¥");
    try {
        toCp932("佐藤😀");
        FAIL();
    } catch (const CodecError& e) {
        EXPECT_NE(std::string(e.what()).find("😀"), std::string::npos);
    }
}

TEST(Cp932, RefusesMalformedInput) {
    // In turn an overlong form of the slash, a surrogate, a sequence cut after two of its three
    // bytes, and a byte that never occurs in UTF-8.
    const std::string badUtf8[] = {"\xC0\xAF", "\xED\xA0\x80", "ab\xE3\x81", "\xFF"};
    for (const auto& s : badUtf8)
        EXPECT_THROW(toCp932(s), CodecError);
    // A lead byte at the end, a lead byte followed by a byte that cannot be its second, and two
    // single bytes that have no character.
    const std::string badCp932[] = {"\x81", "abc\x81\x20", "\xA0", "\xFD"};
    for (const auto& s : badCp932)
        EXPECT_THROW(fromCp932(s), CodecError);
}

TEST(Cp932, LossyReadingKeepsTheRest) {
    EXPECT_EQ(fromCp932Lossy("\x8E\x52\xFF\x93\x63"), "山\xEF\xBF\xBD田");
    EXPECT_EQ(fromCp932Lossy("ab\x81"), "ab\xEF\xBF\xBD");
    // Only the lead byte is replaced. The blank cannot be its second byte, so it is kept as a
    // character of its own.
    EXPECT_EQ(fromCp932Lossy("\x81\x20x"), "\xEF\xBF\xBD x");
    EXPECT_EQ(fromCp932Lossy(""), "");
    // A large damaged file: every bad byte becomes one replacement character.
    const std::string damaged = std::string(100000, '\xFF') + "\x8E\x52";
    const std::string read = fromCp932Lossy(damaged);
    // 100000 bad bytes give three bytes each in UTF-8, and the two good bytes at the end give one
    // character of three.
    EXPECT_EQ(read.size(), 300000u + 3);
    EXPECT_TRUE(read.ends_with("\xEF\xBF\xBD山"));
}

TEST(Cp932, LongTextConverts) {
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "ｱ顧客ﾃﾞｰﾀA";
    // Each round adds 10 bytes in CP932 and 22 in UTF-8, so the text is 50000 bytes long on one
    // side and 110000 on the other.
    EXPECT_EQ(fromCp932(toCp932(text)), text);
    EXPECT_EQ(toCp932(text).size(), byteWidth(text));
}

TEST(Cp932, WidthsCountCp932Bytes) {
    struct Case {
        const char* text;
        std::size_t width;
    };
    // The emoji counts as 2 although it cannot be stored, so a width alone does not say that a
    // text is writable.
    const Case cases[] = {{"", 0}, {"A", 1}, {"亜A", 3}, {"ｱｲｳ", 3}, {"ガ", 2}, {"　", 2}, {"😀", 2}};
    for (const auto& c : cases)
        EXPECT_EQ(byteWidth(c.text), c.width) << c.text;
}

// The check answers from what it kept of each character: it must say what
// the converter says of every character, in any thread, asked first or again.
TEST(Cp932, TheWritableCheckAgreesWithTheConverterForEveryCharacter) {
    // Goes through the Basic Multilingual Plane without the surrogates, which are no characters.
    // It returns the number of disagreements but reports just the first five of a sweep, which
    // keeps a broken table from flooding the output.
    auto sweep = [](int round) {
        int disagreements = 0;
        for (char32_t cp = 0; cp <= 0xFFFF; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF)
                continue;
            std::string one;
            appendUtf8(one, cp);
            const bool exact = tryToCp932(one).has_value();
            const std::string text = "亜" + one + "A"; // within a text, after a double-byte character
            // The character is asked for alone and inside a text. In the text the check also has
            // to name exactly this character, or nothing when it is writable.
            if (representable(one) != exact || representable(text) != exact ||
                firstUnrepresentable(text) != (exact ? "" : one)) {
                if (++disagreements <= 5)
                    ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp) << " round " << round;
            }
        }
        return disagreements;
    };
    int first = 0, second = 0;
    // Both sweeps start with nothing kept from each other and may ask for the same character at
    // once. The second result is read only after join(), so the two threads do not race for it.
    std::thread other([&] { second = sweep(2); });
    first = sweep(1);
    other.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(sweep(3), 0); // every answer kept by now
}

TEST(Cp932, TheWritableCheckRefusesMalformedAndSupplementaryCharacters) {
    struct Case {
        std::string text;
        std::string first; // what firstUnrepresentable names; "" when writable
    };
    // The literal with FF is split in two because a hex escape would take the following B as
    // another digit. For a sequence cut short, only its first byte is named.
    const Case cases[] = {
        {"", ""},
        {"ABC", ""},
        {"山田ｶﾞ～", ""},
        {"A\xFF" "B", "\xFF"},
        {"亜\xE3\x81", "\xE3"},
        {"A😀", "😀"},
        {"𠮟る", "𠮟"},
        {"¥100", "¥"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(representable(c.text), c.first.empty()) << c.text;
        EXPECT_EQ(firstUnrepresentable(c.text), c.first) << c.text;
    }
}

TEST(Cp932, CuttingAndPaddingNeverSplitADoubleByteCharacter) {
    struct Case {
        const char* text;
        std::size_t width;
        const char* cut;
        const char* right;
        const char* left;
    };
    // Widths count CP932 bytes. Of four double-byte characters two fit into 5 bytes; the third
    // would end at 6, so the cut stops at 4 and the padding adds one blank.
    const Case cases[] = {
        {"山田太郎", 5, "山田", "山田 ", " 山田"},
        {"山田太郎", 8, "山田太郎", "山田太郎", "山田太郎"},
        {"山田太郎", 10, "山田太郎", "山田太郎  ", "  山田太郎"},
        {"aｱ亜", 3, "aｱ", "aｱ ", " aｱ"},
        {"亜", 1, "", " ", " "},
        {"", 3, "", "   ", "   "},
        {"abc", 0, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.width));
        EXPECT_EQ(cutBytes(c.text, c.width), c.cut);
        EXPECT_EQ(padBytes(c.text, c.width), c.right);
        EXPECT_EQ(padBytesLeft(c.text, c.width), c.left);
        // Whatever was cut, a padded field has exactly the width asked for, which fixed-length
        // records need.
        EXPECT_EQ(toCp932(padBytes(c.text, c.width)).size(), c.width);
    }
}

TEST(Cp932, WideComposesVoicedKanaAndFollowsTheOldConversion) {
    struct Case {
        const char* narrow;
        const char* wide;
    };
    // A voiced mark joins the kana before it only where a composed character exists: ｶ and ﾞ
    // become ガ, while ｱ keeps its marks beside it. Tab and newline have no wide form and pass
    // through.
    const Case cases[] = {
        {"ｶﾞｷﾞﾊﾟﾎﾟｳﾞ", "ガギパポヴ"},
        {"ﾊﾞﾋﾟﾄﾞﾃﾞ", "バピドデ"},
        {"ｱﾞﾟｰ｡｢｣､･ｦｯ", "ア゛゜ー。「」、・ヲッ"}, // no voiced form: marks stay apart
        {"ﾞｶ", "゛カ"},
        {"Abc 09", "Ａｂｃ　０９"},
        {"~", "～"},
        {"\"'\\", "”’￥"},
        {"!#$%&()*+,-./:;<=>?@[]^_`{|}", "！＃＄％＆（）＊＋，－．／：；＜＝＞？＠［］＾＿｀｛｜｝"},
        {"漢字ひらがな", "漢字ひらがな"},
        {"a\tb\n", "ａ\tｂ\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.narrow);
        EXPECT_EQ(toWide(c.narrow), c.wide);
        // The wide form must be storable too, which is why "~" becomes U+FF5E and not a character
        // outside the table.
        EXPECT_TRUE(representable(toWide(c.narrow)));
    }
}

TEST(Cp932, NarrowSplitsVoicedKana) {
    struct Case {
        const char* wide;
        const char* narrow;
    };
    // Several wide characters share a narrow one: both ” and ＂ become a plain quotation mark.
    // Going from narrow to wide and back therefore restores the text, but the opposite round need
    // not.
    const Case cases[] = {
        {"ガギパポヴ", "ｶﾞｷﾞﾊﾟﾎﾟｳﾞ"},
        {"ＡＢＣ　１２３", "ABC 123"},
        {"～”’￥", "~\"'\\"},
        {"＂＇＼", "\"'\\"},
        {"ア゛゜ー。「」、・ヲッ", "ｱﾞﾟｰ｡｢｣､･ｦｯ"},
        {"ひらがな漢字ヵヶヰ", "ひらがな漢字ヵヶヰ"}, // no half-width form
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wide);
        EXPECT_EQ(toNarrow(c.wide), c.narrow);
    }
    EXPECT_EQ(toNarrow(toWide("ﾃﾞｨｽﾞﾆｰﾗﾝﾄﾞ Tokyo")), "ﾃﾞｨｽﾞﾆｰﾗﾝﾄﾞ Tokyo");
}

TEST(Cp932, FullAndHalfWidthTests) {
    EXPECT_TRUE(isAllFullWidth("山田　タロウ１"));
    EXPECT_FALSE(isAllFullWidth("山田 タロウ"));
    EXPECT_FALSE(isAllFullWidth("山田ｱ"));
    // A character CP932 cannot hold counts as neither width, so it fails this test, just as the
    // yen sign fails the half-width one below.
    EXPECT_FALSE(isAllFullWidth("山田😀"));
    EXPECT_TRUE(isAllHalfWidth("ABC ｱｲｳ-1"));
    EXPECT_FALSE(isAllHalfWidth("ABCア"));
    EXPECT_FALSE(isAllHalfWidth("¥"));
}

TEST(Cp932, Utf8CharLength) {
    // The characters start at bytes 0, 1, 3, 6 and 10, and the text ends at 11.
    const std::string s = "aé山😀\xFF";
    EXPECT_EQ(utf8CharLength(s, 0), 1u);
    EXPECT_EQ(utf8CharLength(s, 1), 2u);
    EXPECT_EQ(utf8CharLength(s, 3), 3u);
    EXPECT_EQ(utf8CharLength(s, 6), 4u);
    EXPECT_EQ(utf8CharLength(s, 10), 1u);
    EXPECT_EQ(utf8CharLength(s, 11), 0u);
    // A damaged or cut sequence counts as one byte and only the end gives 0, so a loop that steps
    // by this length always moves on.
    EXPECT_EQ(utf8CharLength("\xE5\xB1", 0), 1u); // cut short
}

TEST(Cp932, ThreadsConvertIndependently) {
    std::vector<std::thread> threads;
    // Sized before the threads start and made of int, not bool: each thread writes an element of
    // its own, whereas the packed bits of vector<bool> would share memory.
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([t, &ok] {
            const std::string text = "顧客" + std::to_string(t) + "ｶﾅ～";
            bool good = true;
            for (int i = 0; i < 2000; ++i)
                good = good && fromCp932(toCp932(text)) == text;
            ok[t] = good;
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(ok, std::vector<int>(4, 1));
}

} // namespace

namespace {

// The C library's converter, as the reference the encoder must agree with.
class IconvReference {
public:
    // iconv_open takes the target encoding first and the source second.
    IconvReference() : to_(iconv_open("CP932", "UTF-8")), from_(iconv_open("UTF-8", "CP932")) {}
    ~IconvReference() {
        iconv_close(to_);
        iconv_close(from_);
    }
    // iconv_open reports failure as -1 cast to its handle type, not as a null pointer.
    bool ok() const { return to_ != reinterpret_cast<iconv_t>(-1) && from_ != reinterpret_cast<iconv_t>(-1); }
    // The whole text converted, or nullopt when the converter stops early.
    std::optional<std::string> encode(const std::string& utf8) { return run(to_, utf8); }
    std::optional<std::string> decode(const std::string& cp932) { return run(from_, cp932); }

private:
    static std::optional<std::string> run(iconv_t cd, const std::string& in) {
        // A call without buffers puts the handle back into its initial state, so a conversion that
        // stopped early does not affect the next.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // One CP932 byte can become three in UTF-8, as half-width kana do, so three times the
        // input and a little more holds either direction.
        std::string out(in.size() * 3 + 16, '\0');
        // iconv wants a pointer to non-const char, though it only reads the input; it moves these
        // pointers and counts the remainders down.
        char* inPtr = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        char* outPtr = out.data();
        std::size_t outLeft = out.size();
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
            return std::nullopt;
        // outLeft is the unused part of the buffer, so what remains is the bytes written.
        out.resize(out.size() - outLeft);
        return out;
    }
    iconv_t to_;
    iconv_t from_;
};

std::string utf8(char32_t cp) {
    std::string s;
    appendUtf8(s, cp);
    return s;
}

// Every code point of the Basic Multilingual Plane (and a few above it), one
// by one: the encoder gives the converter's bytes for every character that
// reads back as itself, the bytes of the JIS cell for the variants, and
// refuses everything else (what the converter refuses or would change).
TEST(Cp932, EncoderAgreesWithTheConverterOnEveryCharacter) {
    IconvReference iconvRef;
    ASSERT_TRUE(iconvRef.ok());
    // Keys are the JIS variants, values the table form whose cell they share.
    const std::map<char32_t, char32_t> variants = {{0x301C, 0xFF5E}, {0x2212, 0xFF0D}, {0x2016, 0x2225},
                                                   {0x2014, 0x2015}, {0x00A2, 0xFFE0}, {0x00A3, 0xFFE1},
                                                   {0x00AC, 0xFFE2}};
    std::vector<char32_t> points;
    // Leaves out the 2048 surrogates, which gives 63488 points before the four higher ones are
    // added.
    for (char32_t cp = 0; cp <= 0xFFFF; ++cp)
        if (cp < 0xD800 || cp > 0xDFFF)
            points.push_back(cp);
    for (char32_t cp : {0x10000, 0x20B9F, 0xE0041, 0x10FFFF})
        points.push_back(cp);
    int mapped = 0;
    for (char32_t cp : points) {
        const auto it = variants.find(cp);
        // For a variant the reference is asked about the table form, while the encoder below gets
        // the variant itself; both have to give the same bytes.
        const std::string text = utf8(it == variants.end() ? cp : it->second);
        std::optional<std::string> expected = iconvRef.encode(text);
        if (expected && iconvRef.decode(*expected) != text)
            expected.reset(); // changed on the way: refused
        // Comparing the optionals covers both sides at once: the same bytes, or a refusal by both.
        const std::optional<std::string> got = tryToCp932(utf8(cp));
        if (got != expected)
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp) << ": "
                          << (got ? "encoded" : "refused") << ", the converter "
                          << (expected ? "encodes it" : "refuses it");
        EXPECT_EQ(representable(utf8(cp)), expected.has_value()) << std::hex << static_cast<unsigned>(cp);
        mapped += expected ? 1 : 0;
    }
    // Without a lower bound the test would also pass if both sides refused nearly everything.
    EXPECT_GT(mapped, 9000); // the JIS sets, the vendor extensions and the user-defined area
}

// One long text of every character CP932 holds, with ASCII between them,
// gives the converter's bytes exactly.
TEST(Cp932, EncoderAgreesWithTheConverterOnAText) {
    IconvReference iconvRef;
    ASSERT_TRUE(iconvRef.ok());
    std::string text;
    // Starts above ASCII, which comes in as the filler between the characters.
    for (char32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        const std::string one = utf8(cp);
        const auto bytes = iconvRef.encode(one);
        // Only what reads back unchanged goes into the text; anything else would make the encoder
        // refuse all of it.
        if (bytes && iconvRef.decode(*bytes) == one) {
            text += one;
            // The filler runs through the printable range 0x20 to 0x7E: for U+3042 the remainder
            // is 4, which gives "$". Single and double bytes thus alternate in changing pairs.
            text += static_cast<char>(0x20 + cp % 0x5F);
        }
    }
    const auto expected = iconvRef.encode(text);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(toCp932(text), *expected);
    EXPECT_EQ(byteWidth(text), expected->size());
    // One character it cannot hold, anywhere, refuses the whole text.
    EXPECT_FALSE(tryToCp932(text + "\xF0\x9F\x98\x80").has_value());
    // Here the character that does not fit comes first and in the line above it came last, so
    // neither end of a long text is passed over.
    EXPECT_FALSE(tryToCp932("\xC2\xA5" + text).has_value()); // ¥ would come back as backslash
}

} // namespace
