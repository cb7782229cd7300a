// The compressor, its Huffman tables and the CRC, checked against liblhasa's
// decoders: whatever we write must decode to the same bytes.

#include "platform/lzh/Compressor.h"
#include "platform/lzh/Crc16.h"
#include "platform/lzh/Huffman.h"
#include "tests/platform/lzh/LzhTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <queue>
#include <vector>

extern "C" {
#include <lhasa.h>
}

namespace tmv::lzh {
namespace {

using fixture::methodName;
using fixture::randomBytes;
using fixture::textLike;

TEST(Crc16, MatchesTheCheckValueAndDoesNotDependOnChunking) {
    // 0xBB3D is the published check value of CRC-16/ARC for these nine digits; the first argument,
    // 0, is the start value.
    EXPECT_EQ(crc16(0, "123456789", 9), 0xBB3D);

    const std::string data = randomBytes(1001, 7);
    std::uint16_t bytewise = 0;
    // A bit-by-bit reference for the same CRC: the byte enters at the low end, and when a 1 is
    // shifted out the reversed polynomial 0xA001 is folded in.
    for (unsigned char c : data) {
        bytewise ^= c;
        for (int k = 0; k < 8; ++k)
            bytewise = (bytewise & 1) ? static_cast<std::uint16_t>((bytewise >> 1) ^ 0xA001) : bytewise >> 1;
    }
    EXPECT_EQ(crc16(0, data.data(), data.size()), bytewise);
    std::uint16_t chunked = 0;
    // The chunk lengths run 1, 4, 13, 6, 2, 7 and so on, up to 17, and the last is cut to what
    // remains. Each call takes the previous result as its start value, which is how a CRC is
    // carried on over chunks.
    for (std::size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 % 17 + 1)
        chunked = crc16(chunked, data.data() + at, std::min(step, data.size() - at));
    EXPECT_EQ(chunked, bytewise);
}

// Cost of an optimal (unlimited) Huffman code: the sum of all merged weights.
std::uint64_t optimalCost(const std::vector<std::uint32_t>& freq) {
    // std::greater makes this a min-heap, so the two lightest weights come out first. Weights 1,
    // 1, 2 merge to 2 and then 4, a cost of 6 bits, the same as code lengths 2, 2, 1. Zero weights
    // stay out since they get no code; with fewer than two symbols the cost is 0.
    std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>> q;
    for (auto f : freq)
        if (f)
            q.push(f);
    std::uint64_t cost = 0;
    while (q.size() > 1) {
        const auto a = q.top();
        q.pop();
        const auto b = q.top();
        q.pop();
        cost += a + b;
        q.push(a + b);
    }
    return cost;
}

TEST(Huffman, LengthsFormCompleteCodesOfAtMostSixteenBits) {
    // Fibonacci weights are the classic worst case: each merge yields a node that is merged again
    // at once, so 40 symbols form a chain whose deepest code would have 39 bits. The powers of two
    // below do the same with 25 symbols and 24 bits. Both force the limit of 16.
    std::vector<std::uint32_t> fibonacci{1, 1};
    while (fibonacci.size() < 40)
        fibonacci.push_back(fibonacci[fibonacci.size() - 1] + fibonacci[fibonacci.size() - 2]);
    std::vector<std::uint32_t> powers;
    for (int k = 0; k < 25; ++k)
        powers.push_back(1u << k);
    std::vector<std::uint32_t> skewed(300, 1);
    skewed[5] = 1000000;
    std::vector<std::uint32_t> withGaps(510, 0);
    // 73 of the 510 symbols are used, so runs of unused ones lie between them and must keep length
    // 0.
    for (std::size_t i = 0; i < withGaps.size(); i += 7)
        withGaps[i] = static_cast<std::uint32_t>(i % 13 + 1);

    struct Case {
        const char* name;
        std::vector<std::uint32_t> freq;
        bool limited; // the unlimited optimum is deeper than 16
    };
    const std::vector<Case> cases = {
        {"two symbols", {0, 5, 0, 9}, false}, {"uniform 510", std::vector<std::uint32_t>(510, 3), false},
        {"with gaps", withGaps, false},       {"one giant", skewed, false},
        {"fibonacci", fibonacci, true},       {"powers of two", powers, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.freq.size());
        // Filled with 99, which is neither 0 nor within 1 to 16, so a length the function fails to
        // write is caught for used and unused symbols alike.
        std::vector<std::uint8_t> len(c.freq.size(), 99);
        int single = -1;
        const int used = detail::huffmanLengths(c.freq.data(), n, len.data(), single);
        std::uint64_t kraft = 0, cost = 0;
        int counted = 0;
        for (int i = 0; i < n; ++i) {
            if (c.freq[i] == 0) {
                EXPECT_EQ(len[i], 0) << "symbol " << i;
                continue;
            }
            ++counted;
            ASSERT_GE(len[i], 1);
            ASSERT_LE(len[i], 16);
            // The Kraft sum in units of 1/65536: a code of length 1 adds 32768, one of length 16
            // adds 1. The total must be exactly 65536; more cannot be decoded uniquely, less
            // leaves bit patterns without a symbol.
            kraft += std::uint64_t{1} << (16 - len[i]);
            cost += std::uint64_t{c.freq[i]} * len[i];
        }
        EXPECT_EQ(used, counted);
        EXPECT_EQ(kraft, std::uint64_t{1} << 16) << "not a complete prefix code";
        if (c.limited) {
            // Had the cost equalled the optimum, the case would not have reached the limit at all.
            EXPECT_GT(cost, optimalCost(c.freq));
        } else {
            EXPECT_EQ(cost, optimalCost(c.freq));
        }

        // Canonical codes: distinct prefixes, as the decoders rebuild them.
        std::vector<std::uint16_t> code(c.freq.size());
        detail::canonicalCodes(len.data(), n, code.data());
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                if (i != j && len[i] && len[j] && len[i] <= len[j]) {
                    // The shift leaves the first len[i] bits of the longer code. With code 0 of
                    // length 1 and code 5 (binary 101) of length 3, 5 >> 2 is 1, not 0, so there
                    // is no clash. For equal lengths the shift is 0 and the codes must simply
                    // differ.
                    ASSERT_NE(code[j] >> (len[j] - len[i]), code[i]) << i << " is a prefix of " << j;
                }
            }
        }
    }

    std::vector<std::uint8_t> len(4);
    int single = -1;
    // With one used symbol no bits are needed to tell it apart: the count is 1, single gives its
    // index and the lengths stay 0. This is the case where a caller has to look at single instead
    // of the lengths.
    const std::uint32_t one[4] = {0, 0, 7, 0};
    EXPECT_EQ(detail::huffmanLengths(one, 4, len.data(), single), 1);
    EXPECT_EQ(single, 2);
    EXPECT_EQ(len, std::vector<std::uint8_t>(4, 0));
}

// The read position of a decoder's input. It points to the string without owning it, so the string
// must outlive the decoder.
struct Stream {
    const std::string* data;
    std::size_t at = 0;
};

// The callback through which liblhasa fetches compressed bytes. The last piece may be short, and 0
// after that tells the decoder that the input has ended.
std::size_t feed(void* buf, std::size_t size, void* user) {
    auto* s = static_cast<Stream*>(user);
    const std::size_t n = std::min(size, s->data->size() - s->at);
    std::memcpy(buf, s->data->data() + s->at, n);
    s->at += n;
    return n;
}

// Decodes a bare compressed stream with liblhasa; also answers its CRC.
std::string decode(Method method, const std::string& compressed, std::size_t length, std::uint16_t& crc) {
    // length is the size of the unpacked data. The stream carries no end mark, so the decoder
    // needs it to know where to stop.
    Stream stream{&compressed};
    LHADecoder* d =
        lha_decoder_new(lha_decoder_for_name(const_cast<char*>(methodId(method))), feed, &stream, length);
    if (!d)
        throw std::runtime_error("no decoder");
    std::string out;
    std::vector<std::uint8_t> buf(100000);
    // A damaged or short stream ends the loop early, so it shows up as a size difference in the
    // caller.
    for (std::size_t n; (n = lha_decoder_read(d, buf.data(), buf.size())) > 0;)
        out.append(reinterpret_cast<const char*>(buf.data()), n);
    // The CRC covers the bytes decoded so far and lives in the decoder, so it is taken after the
    // last read and before the free.
    crc = lha_decoder_get_crc(d);
    lha_decoder_free(d);
    return out;
}

// Packs data as one file. sink must be the string that c's output function appends to; it is
// returned as a copy, so the next call may clear it. chunk must not be 0, or the loop would not
// advance. Empty data reaches finish() without a write.
std::string compress(Compressor& c, std::string& sink, const std::string& data, std::size_t chunk) {
    sink.clear();
    c.reset();
    for (std::size_t at = 0; at < data.size(); at += chunk)
        c.write(data.data() + at, std::min(chunk, data.size() - at));
    c.finish();
    return sink;
}

// make is given the window of the method under test, so that distances can be set exactly at its
// edge.
struct Input {
    const char* name;
    std::function<std::string(std::size_t window)> make;
};

std::string repeatText(const std::string& unit, std::size_t size) {
    std::string s;
    while (s.size() < size)
        s += unit;
    s.resize(size);
    return s;
}

const Input kInputs[] = {
    {"empty", [](std::size_t) { return std::string(); }},
    {"one byte", [](std::size_t) { return std::string("A"); }},
    {"two bytes (one code-length code)", [](std::size_t) { return std::string("AB"); }},
    {"one byte repeated (one distance)", [](std::size_t) { return std::string(100000, 'x'); }},
    {"two-letter alphabet",
     [](std::size_t) {
         std::string s = randomBytes(200000, 3);
         for (auto& c : s)
             c = (c & 1) ? 'a' : 'b';
         return s;
     }},
    {"random (literals only, many blocks)", [](std::size_t) { return randomBytes(300000, 11); }},
    {"CP932 text across buffer slides", [](std::size_t) { return textLike(3u << 20, 5); }},
    {"longest matches", [](std::size_t) { return repeatText("0123456789abcdef", 1u << 20); }},
    {"repeat at the farthest distance",
     [](std::size_t window) {
         const std::string x = randomBytes(3000, 21);
         // The second x starts window - 1 bytes after the first, 8191 for Lh5. The third follows
         // 3000 + 5000 = 8000 bytes after the second, within both windows.
         return x + randomBytes(window - 1 - x.size(), 22) + x + randomBytes(5000, 23) + x;
     }},
    {"repeat just beyond the window",
     [](std::size_t window) {
         const std::string x = randomBytes(3000, 31);
         // Here the distance is exactly the window, 8192 for Lh5, one more than in the input
         // above.
         return x + randomBytes(window - x.size(), 32) + x;
     }},
    {"exactly one segment", [](std::size_t) { return textLike(Compressor::kSegmentSize, 51); }},
    {"one byte past a segment", [](std::size_t) { return textLike(Compressor::kSegmentSize + 1, 52); }},
    {"matches across segment cuts",
     [](std::size_t window) {
         // A run and a far repeat straddle the first cut; the farthest
         // repeat lands in the third segment.
         const std::size_t cut = Compressor::kSegmentSize;
         const std::string x = randomBytes(3000, 61);
         std::string s = randomBytes(cut - window + 500, 62) + x;
         // The random bytes fill up to 700 before the cut, so the run of 1400 lies half in each
         // segment. The subtraction is unsigned: it needs a window of at least 4200 bytes.
         s += randomBytes(cut - 700 - s.size(), 63) + std::string(1400, 'r');
         s += x + randomBytes(2 * cut - s.size() - 10, 64);
         // At this point s is 2 * cut + 2990 bytes long. y is copied from window - 1 bytes before
         // that end, so its repeat starts 2990 bytes into the third segment while its source lies
         // in the second.
         const std::string y = s.substr(s.size() - window + 1, 2000);
         return s + y + textLike(cut / 2, 65);
     }},
    {"a zero byte and the file's first bytes at the end of a chain",
     [](std::size_t) {
         // The chain of the last repeat ends early in the file: nothing lies
         // before its first byte to match against.
         const std::string start = "QRSTUVWXYZabcdef";
         // start lies at offset 0 and again at 6022, inside both windows, with its first four
         // bytes repeated at 3017 in between. A zero byte stands before both repeats, where the
         // first copy has no byte at all.
         return start + randomBytes(3000, 81) + std::string(1, '\0') + start.substr(0, 4) + randomBytes(3000, 82) +
                std::string(1, '\0') + start + randomBytes(3000, 83);
     }},
    {"mixed text and noise",
     [](std::size_t) {
         std::string s;
         for (std::uint32_t k = 0; k < 40; ++k)
             s += textLike(20000 + k * 997, k) + randomBytes(3000 + k * 131, 100 + k);
         return s;
     }},
};

class CompressorRoundTrip : public ::testing::TestWithParam<Method> {};

TEST_P(CompressorRoundTrip, LiblhasaDecodesEveryInputToTheSameBytes) {
    const Method method = GetParam();
    const std::size_t window = method == Method::Lh5 ? 8192 : 65536;
    std::string sink;
    // The output function keeps a reference to sink, so sink is declared first and outlives the
    // compressor; the same holds for alone below.
    Compressor c(method, [&sink](const std::uint8_t* d, std::size_t n) {
        sink.append(reinterpret_cast<const char*>(d), n);
    });
    // One thread, all segments in turn: the same bytes.
    std::string alone;
    Compressor single(
        method, [&alone](const std::uint8_t* d, std::size_t n) { alone.append(reinterpret_cast<const char*>(d), n); },
        1);
    for (const auto& input : kInputs) {
        SCOPED_TRACE(input.name);
        const std::string data = input.make(window);
        // Both compressors are reused for every input, so this also shows that reset() leaves
        // nothing of the previous file behind.
        std::string first = compress(single, alone, data, 65536);
        for (std::size_t chunk : {std::size_t{65536}, std::size_t{777}}) {
            SCOPED_TRACE(chunk);
            const std::string packed = compress(c, sink, data, chunk);
            // The archive's bytes depend neither on how the file was read
            // nor on the number of threads.
            EXPECT_TRUE(packed == first);
            EXPECT_EQ(c.outputBytes(), packed.size());
            std::uint16_t crc = 0;
            const std::string unpacked = decode(method, packed, data.size(), crc);
            // The sizes must match before the bytes are compared: std::mismatch below gets no end
            // for unpacked and would run past a shorter one.
            ASSERT_EQ(unpacked.size(), data.size());
            // Compared as a bool, so that a failure prints the offset and not megabytes of data.
            ASSERT_TRUE(unpacked == data)
                << "first difference at "
                << std::mismatch(data.begin(), data.end(), unpacked.begin()).first - data.begin();
            EXPECT_EQ(crc, crc16(0, data.data(), data.size()));
        }
    }
}

TEST_P(CompressorRoundTrip, CompressesRepetitiveDataAndFarRepeats) {
    const Method method = GetParam();
    const std::size_t window = method == Method::Lh5 ? 8192 : 65536;
    std::string sink;
    Compressor c(method, [&sink](const std::uint8_t* d, std::size_t n) {
        sink.append(reinterpret_cast<const char*>(d), n);
    });

    // A match covers at most 256 bytes, so 1 MiB takes at least 4096 of them; 2000 bytes leave
    // less than 4 bits for each.
    EXPECT_LT(compress(c, sink, std::string(1u << 20, 'x'), 65536).size(), 2000u);
    // A block repeated at the farthest distance costs far less than its bytes.
    const std::string x = randomBytes(window / 2, 41);
    // One byte short of half a window, so the repeat of x lies at window - 1: 4096 + 4095 = 8191
    // for Lh5.
    const std::string gap = randomBytes(window / 2 - 1, 42);
    const std::size_t once = compress(c, sink, x + gap, 65536).size();
    const std::size_t twice = compress(c, sink, x + gap + x, 65536).size();
    // For Lh5 the 4096 repeated bytes may add fewer than 204. The difference is unsigned, so a
    // smaller second result would wrap to a huge number and fail too.
    EXPECT_LT(twice - once, x.size() / 20);

    // The same when the repeat lies in the next segment: it finds the first
    // copy in the window carried over.
    const std::string before =
        randomBytes(Compressor::kSegmentSize - x.size() - 10, 43) + x + randomBytes(10, 44);
    const std::size_t onceCut = compress(c, sink, before, 65536).size();
    const std::size_t twiceCut = compress(c, sink, before + x, 65536).size();
    EXPECT_LT(twiceCut - onceCut, x.size() / 20);
}

TEST_P(CompressorRoundTrip, ResetWithSegmentsInFlightStartsAFreshFile) {
    // The archive writer gives up on a file that does not shrink and resets
    // the compressor without finishing it.
    const Method method = GetParam();
    std::string sink;
    Compressor c(method, [&sink](const std::uint8_t* d, std::size_t n) {
        sink.append(reinterpret_cast<const char*>(d), n);
    });
    const std::string noise = randomBytes(5 * Compressor::kSegmentSize + 123, 71);
    c.write(noise.data(), noise.size());
    c.reset();
    // Cleared after the reset, since part of the noise may have been put out by then.
    sink.clear();
    const std::string text = textLike(3 * Compressor::kSegmentSize + 7, 72);
    c.write(text.data(), text.size());
    c.finish();
    // The count must start again at the reset; bytes of the noise in it would make the two differ.
    EXPECT_EQ(c.outputBytes(), sink.size());
    std::uint16_t crc = 0;
    // decode() also fills crc, so this line has to come before the comparison of the CRC.
    EXPECT_TRUE(decode(method, sink, text.size(), crc) == text);
    EXPECT_EQ(crc, crc16(0, text.data(), text.size()));
}

INSTANTIATE_TEST_SUITE_P(Methods, CompressorRoundTrip, ::testing::Values(Method::Lh5, Method::Lh7),
                         methodName);

} // namespace
} // namespace tmv::lzh
