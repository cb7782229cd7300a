#include "platform/lzh/Compressor.h"

#include "platform/lzh/Huffman.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <deque>
#include <future>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace tmv::lzh {

const char* methodId(Method method) {
    switch (method) {
    case Method::Stored:
        return "-lh0-";
    case Method::Lh5:
        return "-lh5-";
    case Method::Lh7:
        return "-lh7-";
    }
    return "-lh0-";
}

namespace {

using detail::kMaxCodeLength;

constexpr std::uint32_t kMinMatch = 3;
constexpr std::uint32_t kMaxMatch = 256;
// Literal/length alphabet: 256 bytes, then the lengths 3..256.
constexpr int kNC = 256 + kMaxMatch - kMinMatch + 1;
// Alphabet of the code-length code of the literal/length table.
constexpr int kNT = kMaxCodeLength + 3;
constexpr int kTBit = 5;
constexpr int kCBit = 9;
constexpr int kMaxNP = 17;
constexpr std::uint32_t kMaxBlockCodes = 65535;
// Short matches far back cost more than their bytes as literals: the extra
// bits of the position outweigh the codes of one or two CP932 characters
// (the chains, keyed by five bytes, offer such matches only on collisions).
constexpr std::uint32_t kTooFar3 = 4096;
constexpr std::uint32_t kTooFar4 = 256;
constexpr std::uint32_t kNil = 0xFFFFFFFFu;
constexpr std::size_t kPadding = 16;
// The most segments compressed at once.
constexpr unsigned kMaxThreads = 4;
constexpr std::size_t kSegmentSize = Compressor::kSegmentSize;

struct MethodParams {
    int dictionaryBits;
    int np;   // number of position codes
    int pbit; // bits of the position table's size field
    // Of the largest head table. 15 for -lh7- as well: half the table of
    // 16 bits stays in the cache, for 0.03 % more output on a system folder.
    int hashBits;
};

MethodParams paramsFor(Method method) {
    switch (method) {
    case Method::Lh5:
        return {13, 14, 4, 15};
    case Method::Lh7:
        return {16, 17, 5, 15};
    case Method::Stored:
        break;
    }
    throw std::logic_error("Compressor: the method does not compress");
}

// Search effort. Measured on a system folder of the suite (tools/bench_lzh):
// chains of 48 give 0.3 % less than chains of 32 for a seventh more CPU
// time; chains of 64 buy another 0.15 % for a fifth more.
struct Effort {
    std::uint32_t good = 8;   // previous match this long: search a quarter of the chain
    std::uint32_t lazy = 32;  // previous match this long: no lazy search
    std::uint32_t nice = 128; // stop searching at a match this long
    int chain = 48;           // longest chain walked
};

int bitLength(std::uint32_t v) {
    return v == 0 ? 0 : 32 - __builtin_clz(v);
}

// Bits written most significant first, as the decoders read them.
class BitWriter {
public:
    std::vector<std::uint8_t> bytes;

    void put(int count, std::uint32_t value) {
        acc_ = (acc_ << count) | value;
        bits_ += count;
        if (bits_ >= 32) {
            bits_ -= 32;
            const std::uint32_t word = __builtin_bswap32(static_cast<std::uint32_t>(acc_ >> bits_));
            const std::size_t at = bytes.size();
            bytes.resize(at + 4);
            std::memcpy(bytes.data() + at, &word, 4);
        }
    }

    // Writes out the whole bytes written so far; answers how many bits (0..7)
    // are left over, their value in `value`.
    int leftover(std::uint32_t& value) {
        while (bits_ >= 8) {
            bits_ -= 8;
            bytes.push_back(static_cast<std::uint8_t>(acc_ >> bits_));
        }
        value = static_cast<std::uint32_t>(acc_) & ((1u << bits_) - 1);
        return bits_;
    }

    // Appends the bits of another writer: its whole bytes, then `count` more bits.
    void append(const std::vector<std::uint8_t>& whole, int count, std::uint32_t value) {
        std::uint32_t mine = 0;
        if (leftover(mine) == 0) {
            bytes.insert(bytes.end(), whole.begin(), whole.end());
        } else {
            std::size_t i = 0;
            for (; i + 4 <= whole.size(); i += 4) {
                std::uint32_t word;
                std::memcpy(&word, whole.data() + i, 4);
                put(32, __builtin_bswap32(word));
            }
            for (; i < whole.size(); ++i)
                put(8, whole[i]);
        }
        put(count, value);
    }

    // Writes out the last partial byte, padded with zero bits.
    void flush() {
        while (bits_ >= 8) {
            bits_ -= 8;
            bytes.push_back(static_cast<std::uint8_t>(acc_ >> bits_));
        }
        if (bits_ > 0) {
            bytes.push_back(static_cast<std::uint8_t>(acc_ << (8 - bits_)));
            bits_ = 0;
        }
        acc_ = 0;
    }

    void reset() {
        bytes.clear();
        acc_ = 0;
        bits_ = 0;
    }

private:
    std::uint64_t acc_ = 0;
    int bits_ = 0;
};

} // namespace

namespace {

// Compresses one segment of a file into whole blocks. The segment follows its
// history (the window of bytes before it, also compressed elsewhere), which
// only serves as a source of matches.
class SegmentEncoder {
public:
    explicit SegmentEncoder(const MethodParams& p) : params(p) {
        windowSize = 1u << params.dictionaryBits;
        windowMask = windowSize - 1;
        // One less than the window: every decoder's ring buffer still holds the byte.
        maxDistance = windowSize - 1;
        head.assign(std::size_t{1} << params.hashBits, kNil);
        prev.assign(windowSize, 0);
        codes.resize(kMaxBlockCodes);
        positions.resize(kMaxBlockCodes);
    }

    // Takes the history and the segment (copied).
    void load(const std::vector<std::uint8_t>& history, const std::vector<std::uint8_t>& segment) {
        historySize = static_cast<std::uint32_t>(history.size());
        end = static_cast<std::uint32_t>(history.size() + segment.size());
        buffer.resize(end + kPadding);
        std::copy(history.begin(), history.end(), buffer.begin());
        std::copy(segment.begin(), segment.end(), buffer.begin() + historySize);
        std::fill(buffer.begin() + end, buffer.end(), 0);
    }

    // Compresses the loaded segment into `bits` (emptied first). Runs on any thread.
    void encode() {
        bits.reset();
        // A small file gets a small head table (clearing the whole one would
        // cost more than compressing it). The chain links need no clearing:
        // a link is only followed from a position entered in this run, which
        // wrote it.
        hashBits = std::clamp(bitLength(end), 10, params.hashBits);
        std::fill(head.begin(), head.begin() + (std::size_t{1} << hashBits), kNil);
        for (std::uint32_t q = 0; q < historySize; ++q)
            insert(q);
        pos = historySize;
        matchLength = kMinMatch - 1;
        matchDistance = 0;
        literalPending = false;
        codeCount = positionCount = 0;
        cFreq.fill(0);
        pFreq.fill(0);
        compress();
        sendBlock();
    }

    BitWriter bits;

private:
    MethodParams params;
    Effort effort;
    std::uint32_t windowSize;
    std::uint32_t windowMask;
    std::uint32_t maxDistance;

    std::vector<std::uint8_t> buffer; // history, segment, padding for word reads
    std::uint32_t historySize = 0;
    std::uint32_t pos = 0;           // next position to look at
    std::uint32_t end = 0;           // end of the segment in the buffer
    int hashBits = 0;                // of the head table in use
    std::vector<std::uint32_t> head; // hash -> latest position
    // position & windowMask -> how far back the previous position of its
    // hash lies (0: none within the window). Half the size of positions:
    // the tables the search touches stay in the cache.
    std::vector<std::uint16_t> prev;

    // Lazy evaluation: the match found at pos - 1 waits for the one at pos.
    std::uint32_t matchLength = kMinMatch - 1;
    std::uint32_t matchDistance = 0;
    bool literalPending = false;

    // The codes of the current block.
    std::vector<std::uint16_t> codes;
    std::vector<std::uint16_t> positions;
    std::uint32_t codeCount = 0;
    std::uint32_t positionCount = 0;
    std::array<std::uint32_t, kNC> cFreq{};
    std::array<std::uint32_t, kMaxNP> pFreq{};
    // Chains are keyed by five bytes, not by the three of the shortest match:
    // shorter chains of better candidates, faster and smaller output (matches
    // of three or four bytes seldom pay for themselves). Past the end the key
    // reads the zero bytes of the padding.
    std::uint32_t hashAt(std::uint32_t p) const {
        std::uint64_t v;
        std::memcpy(&v, &buffer[p], 8);
        // The five bytes at p, as the top 40 bits of the word (little-endian loads).
        return static_cast<std::uint32_t>(((v << 24) * 0xCF1BBCDCB7A56463ull) >> (64 - hashBits));
    }

    // Enters position p into its hash chain; answers the chain's previous head.
    std::uint32_t insert(std::uint32_t p) {
        const std::uint32_t h = hashAt(p);
        const std::uint32_t old = head[h];
        head[h] = p;
        prev[p & windowMask] = static_cast<std::uint16_t>(old != kNil && p - old <= 0xFFFF ? p - old : 0);
        return old;
    }

    static std::uint32_t load32(const std::uint8_t* p) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }

    static std::uint32_t commonLength(const std::uint8_t* s, const std::uint8_t* m, std::uint32_t limit) {
        std::uint32_t n = 0;
        while (n + 8 <= limit) {
            std::uint64_t a, b;
            std::memcpy(&a, s + n, 8);
            std::memcpy(&b, m + n, 8);
            if (a != b)
                return n + static_cast<std::uint32_t>(__builtin_ctzll(a ^ b) >> 3);
            n += 8;
        }
        while (n < limit && s[n] == m[n])
            ++n;
        return n;
    }

    // The longest match for pos along the chain starting at candidate, longer
    // than `best`; sets matchDistance when one is found. Answers its length,
    // or `best` when there is none.
    std::uint32_t longestMatch(std::uint32_t candidate, std::uint32_t best, std::uint32_t limit) {
        if (best >= limit)
            return best;
        int chain = effort.chain;
        if (best >= effort.good)
            chain >>= 2;
        const std::uint32_t nice = std::min(effort.nice, limit);
        const std::uint8_t* s = &buffer[pos];
        for (;;) {
            // An empty chain, or its end: no position (nothing lies before
            // the buffer to match against, nor in the decoders' window).
            if (candidate == kNil)
                break;
            const std::uint32_t distance = pos - candidate;
            if (distance - 1 >= maxDistance)
                break;
            const std::uint8_t* m = s - distance;
            // A longer match agrees on the bytes up to best (compared as the
            // four ending there once there are four), and on its first ones.
            if (best >= 3 ? load32(m + best - 3) == load32(s + best - 3) && load32(m) == load32(s)
                          : m[best] == s[best] && m[0] == s[0] && m[1] == s[1]) {
                const std::uint32_t length = commonLength(s, m, limit);
                if (length > best) {
                    best = length;
                    matchDistance = distance;
                    if (length >= nice)
                        break;
                }
            }
            if (--chain == 0)
                break;
            const std::uint16_t back = prev[candidate & windowMask];
            if (back == 0)
                break;
            candidate -= back;
        }
        return best;
    }

    void emitLiteral(std::uint8_t byte) {
        codes[codeCount++] = byte;
        ++cFreq[byte];
        if (codeCount == kMaxBlockCodes)
            sendBlock();
    }

    void emitMatch(std::uint32_t length, std::uint32_t distance) {
        const auto c = static_cast<std::uint16_t>(256 + length - kMinMatch);
        codes[codeCount++] = c;
        ++cFreq[c];
        const std::uint32_t p = distance - 1;
        positions[positionCount++] = static_cast<std::uint16_t>(p);
        ++pFreq[bitLength(p)];
        if (codeCount == kMaxBlockCodes)
            sendBlock();
    }

    void compress() {
        for (;;) {
            const std::uint32_t avail = end - pos;
            if (avail == 0)
                break;
            std::uint32_t chainHead = kNil;
            if (avail >= kMinMatch)
                chainHead = insert(pos);

            const std::uint32_t prevLength = matchLength;
            const std::uint32_t prevDistance = matchDistance;
            matchLength = kMinMatch - 1;
            if (chainHead != kNil && prevLength < effort.lazy) {
                matchLength = longestMatch(chainHead, prevLength, std::min(avail, kMaxMatch));
                if ((matchLength == 3 && matchDistance > kTooFar3) ||
                    (matchLength == 4 && matchDistance > kTooFar4))
                    matchLength = kMinMatch - 1;
            }

            if (prevLength >= kMinMatch && matchLength <= prevLength) {
                // The match at pos - 1 wins; its other positions enter the chains.
                emitMatch(prevLength, prevDistance);
                const std::uint32_t stop = pos - 1 + prevLength;
                for (std::uint32_t q = pos + 1; q < stop; ++q)
                    if (end - q >= kMinMatch)
                        insert(q);
                pos = stop;
                literalPending = false;
                matchLength = kMinMatch - 1;
            } else if (literalPending) {
                emitLiteral(buffer[pos - 1]);
                ++pos;
            } else {
                literalPending = true;
                ++pos;
            }
        }
        if (literalPending) {
            emitLiteral(buffer[pos - 1]);
            literalPending = false;
        }
    }

    // Tables of a block --------------------------------------------------------

    // Writes the lengths of a small table (the code-length code, or the position code).
    void writePtLength(const std::uint8_t* length, int n, int nbit, int special) {
        while (n > 0 && length[n - 1] == 0)
            --n;
        bits.put(nbit, static_cast<std::uint32_t>(n));
        int i = 0;
        while (i < n) {
            const int k = length[i++];
            if (k <= 6)
                bits.put(3, static_cast<std::uint32_t>(k));
            else
                bits.put(k - 3, (1u << (k - 3)) - 2); // 111 followed by k - 7 ones and a zero
            if (i == special) {
                while (i < 6 && length[i] == 0)
                    ++i;
                bits.put(2, static_cast<std::uint32_t>(i - 3) & 3);
            }
        }
    }

    // The literal/length code lengths as symbols of the code-length code:
    // 0 = one zero, 1 = 3..18 zeros (4 more bits), 2 = 20 or more zeros (CBIT
    // more bits), 3 + k = length k. visit(symbol, extraBits, extraValue).
    template <typename Visit> static void walkCLength(const std::uint8_t* cLength, Visit visit) {
        int n = kNC;
        while (n > 0 && cLength[n - 1] == 0)
            --n;
        int i = 0;
        while (i < n) {
            const int k = cLength[i++];
            if (k != 0) {
                visit(k + 2, 0, 0u);
                continue;
            }
            int count = 1;
            while (i < n && cLength[i] == 0) {
                ++i;
                ++count;
            }
            if (count <= 2) {
                for (int j = 0; j < count; ++j)
                    visit(0, 0, 0u);
            } else if (count <= 18) {
                visit(1, 4, static_cast<unsigned>(count - 3));
            } else if (count == 19) {
                visit(0, 0, 0u);
                visit(1, 4, 15u);
            } else {
                visit(2, kCBit, static_cast<unsigned>(count - 20));
            }
        }
    }

    void sendBlock() {
        if (codeCount == 0)
            return;
        std::array<std::uint8_t, kNC> cLength{};
        std::array<std::uint16_t, kNC> cCode{};
        int cSingle = 0;
        const int cUsed = detail::huffmanLengths(cFreq.data(), kNC, cLength.data(), cSingle);
        detail::canonicalCodes(cLength.data(), kNC, cCode.data());

        bits.put(16, codeCount);
        if (cUsed >= 2) {
            std::array<std::uint32_t, kNT> tFreq{};
            walkCLength(cLength.data(), [&](int t, int, unsigned) { ++tFreq[t]; });
            std::array<std::uint8_t, kNT> tLength{};
            std::array<std::uint16_t, kNT> tCode{};
            int tSingle = 0;
            const int tUsed = detail::huffmanLengths(tFreq.data(), kNT, tLength.data(), tSingle);
            detail::canonicalCodes(tLength.data(), kNT, tCode.data());
            if (tUsed >= 2) {
                writePtLength(tLength.data(), kNT, kTBit, 3);
            } else {
                bits.put(kTBit, 0);
                bits.put(kTBit, static_cast<std::uint32_t>(tSingle));
            }
            int n = kNC;
            while (n > 0 && cLength[n - 1] == 0)
                --n;
            bits.put(kCBit, static_cast<std::uint32_t>(n));
            walkCLength(cLength.data(), [&](int t, int extraBits, unsigned extra) {
                bits.put(tLength[t], tCode[t]);
                bits.put(extraBits, extra);
            });
        } else {
            bits.put(kTBit, 0);
            bits.put(kTBit, 0);
            bits.put(kCBit, 0);
            bits.put(kCBit, static_cast<std::uint32_t>(cSingle));
        }

        std::array<std::uint8_t, kMaxNP> pLength{};
        std::array<std::uint16_t, kMaxNP> pCode{};
        int pSingle = 0;
        const int pUsed = detail::huffmanLengths(pFreq.data(), params.np, pLength.data(), pSingle);
        detail::canonicalCodes(pLength.data(), params.np, pCode.data());
        if (pUsed >= 2) {
            writePtLength(pLength.data(), params.np, params.pbit, -1);
        } else {
            bits.put(params.pbit, 0);
            bits.put(params.pbit, static_cast<std::uint32_t>(pSingle));
        }

        std::uint32_t j = 0;
        for (std::uint32_t i = 0; i < codeCount; ++i) {
            const std::uint16_t c = codes[i];
            bits.put(cLength[c], cCode[c]);
            if (c >= 256) {
                const std::uint32_t p = positions[j++];
                const int pc = bitLength(p);
                bits.put(pLength[pc], pCode[pc]);
                if (pc > 1)
                    bits.put(pc - 1, p & ((1u << (pc - 1)) - 1));
            }
        }
        codeCount = positionCount = 0;
        cFreq.fill(0);
        pFreq.fill(0);
    }
};

} // namespace

// The file is cut into segments that are compressed side by side, each on a
// thread of its own with the window before it as history; their bits are put
// together in order. The output depends on the segment size only, never on
// the number of threads. At most `threads` segments are in flight, so memory
// stays flat whatever the size of the file.
struct Compressor::Impl {
    MethodParams params;
    Sink sink;
    std::uint32_t windowSize;
    unsigned threads;

    std::vector<std::uint8_t> history; // the last window of bytes before `segment`
    std::vector<std::uint8_t> segment; // bytes not yet handed to an encoder

    struct InFlight {
        std::future<void> done;
        SegmentEncoder* encoder;
    };
    std::vector<std::unique_ptr<SegmentEncoder>> encoders; // one per thread, made when first needed
    std::deque<InFlight> inFlight;
    std::uint64_t started = 0; // segments handed out since the last reset

    BitWriter bits;
    std::uint64_t output = 0;

    Impl(Method method, Sink s, unsigned maxThreads) : params(paramsFor(method)), sink(std::move(s)) {
        windowSize = 1u << params.dictionaryBits;
        threads = std::clamp(maxThreads != 0 ? maxThreads : std::thread::hardware_concurrency(), 1u, kMaxThreads);
        encoders.resize(threads);
        segment.reserve(kSegmentSize);
    }

    ~Impl() { abandon(); }

    // Waits for the segments in flight on other threads and drops their
    // output (and any failure); those not started yet are not compressed.
    void abandon() {
        for (auto& f : inFlight)
            if (f.done.wait_for(std::chrono::seconds(0)) != std::future_status::deferred)
                f.done.wait();
        inFlight.clear();
    }

    void reset() {
        abandon();
        history.clear();
        segment.clear();
        started = 0;
        bits.reset();
        output = 0;
    }

    // Hands the segment to an encoder. The last segment of a file that has no
    // other in flight is compressed on the caller's thread.
    void launch(bool last) {
        if (inFlight.size() >= threads)
            collect();
        auto& slot = encoders[started++ % threads];
        if (!slot)
            slot = std::make_unique<SegmentEncoder>(params);
        SegmentEncoder* encoder = slot.get();
        encoder->load(history, segment);
        const std::size_t keep = std::min<std::size_t>(windowSize, history.size() + segment.size());
        if (segment.size() >= keep) {
            history.assign(segment.end() - static_cast<std::ptrdiff_t>(keep), segment.end());
        } else {
            history.erase(history.begin(),
                          history.end() - static_cast<std::ptrdiff_t>(keep - segment.size()));
            history.insert(history.end(), segment.begin(), segment.end());
        }
        segment.clear();
        const auto task = [encoder] { encoder->encode(); };
        std::future<void> done;
        if (threads > 1 && !(last && inFlight.empty())) {
            try {
                done = std::async(std::launch::async, task);
            } catch (const std::system_error&) {
                // No thread to be had: the segment is compressed when collected.
            }
        }
        if (!done.valid())
            done = std::async(std::launch::deferred, task);
        inFlight.push_back({std::move(done), encoder});
    }

    // Waits for the oldest segment in flight and appends its bits.
    void collect() {
        InFlight f = std::move(inFlight.front());
        inFlight.pop_front();
        f.done.get();
        std::uint32_t value = 0;
        const int count = f.encoder->bits.leftover(value);
        bits.append(f.encoder->bits.bytes, count, value);
        drain(64 * 1024);
    }

    // Hands the finished bytes to the sink once at least `atLeast` are waiting.
    void drain(std::size_t atLeast) {
        if (bits.bytes.size() < atLeast || bits.bytes.empty())
            return;
        sink(bits.bytes.data(), bits.bytes.size());
        output += bits.bytes.size();
        bits.bytes.clear();
    }

    void write(const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            const std::size_t n = std::min(size, kSegmentSize - segment.size());
            segment.insert(segment.end(), data, data + n);
            data += n;
            size -= n;
            if (segment.size() == kSegmentSize)
                launch(false);
        }
    }

    void finish() {
        if (!segment.empty())
            launch(true);
        while (!inFlight.empty())
            collect();
        bits.flush();
        drain(1);
    }
};

Compressor::Compressor(Method method, Sink sink, unsigned threads)
    : impl_(std::make_unique<Impl>(method, std::move(sink), threads)) {}
Compressor::~Compressor() = default;

void Compressor::write(const void* data, std::size_t size) {
    impl_->write(static_cast<const std::uint8_t*>(data), size);
}

void Compressor::finish() {
    impl_->finish();
}

void Compressor::reset() {
    impl_->reset();
}

std::uint64_t Compressor::outputBytes() const {
    return impl_->output;
}

} // namespace tmv::lzh
