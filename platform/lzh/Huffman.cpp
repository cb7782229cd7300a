#include "platform/lzh/Huffman.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace tmv::lzh::detail {
namespace {

constexpr int kMaxSymbols = 512;

// Minimum-redundancy code lengths, computed in place (Moffat and Katajainen).
// On entry a[0..n) holds the frequencies in non-decreasing order; on return
// a[i] is the code length of the i-th of them (non-increasing).
void minimumRedundancy(std::uint32_t* a, int n) {
    if (n == 0)
        return;
    if (n == 1) {
        a[0] = 0;
        return;
    }
    // First pass, left to right: pair the two smallest items, leaving parent pointers.
    a[0] += a[1];
    int root = 0;
    int leaf = 2;
    for (int next = 1; next < n - 1; ++next) {
        if (leaf >= n || a[root] < a[leaf]) {
            a[next] = a[root];
            a[root++] = static_cast<std::uint32_t>(next);
        } else {
            a[next] = a[leaf++];
        }
        if (leaf >= n || (root < next && a[root] < a[leaf])) {
            a[next] += a[root];
            a[root++] = static_cast<std::uint32_t>(next);
        } else {
            a[next] += a[leaf++];
        }
    }
    // Second pass, right to left: depths of the internal nodes.
    a[n - 2] = 0;
    for (int next = n - 3; next >= 0; --next)
        a[next] = a[a[next]] + 1;
    // Third pass, right to left: depths of the leaves.
    int available = 1;
    int used = 0;
    std::uint32_t depth = 0;
    root = n - 2;
    int next = n - 1;
    while (available > 0) {
        while (root >= 0 && a[root] == depth) {
            ++used;
            --root;
        }
        while (available > used) {
            a[next--] = depth;
            --available;
        }
        available = 2 * used;
        ++depth;
        used = 0;
    }
}

} // namespace

int huffmanLengths(const std::uint32_t* freq, int n, std::uint8_t* lengths, int& single) {
    if (n > kMaxSymbols)
        throw std::logic_error("huffmanLengths: too many symbols");
    std::array<std::uint16_t, kMaxSymbols> symbols{};
    int used = 0;
    for (int i = 0; i < n; ++i) {
        lengths[i] = 0;
        if (freq[i] != 0)
            symbols[used++] = static_cast<std::uint16_t>(i);
    }
    single = used == 1 ? symbols[0] : 0;
    if (used < 2)
        return used;

    // Least frequent first; ties by symbol, so that the result does not depend on the sort.
    std::sort(symbols.begin(), symbols.begin() + used, [&](std::uint16_t x, std::uint16_t y) {
        return freq[x] != freq[y] ? freq[x] < freq[y] : x < y;
    });
    std::array<std::uint32_t, kMaxSymbols> a{};
    for (int i = 0; i < used; ++i)
        a[i] = freq[symbols[i]];
    minimumRedundancy(a.data(), used);

    // Number of codes of each length; then fold lengths beyond the limit back,
    // keeping the code complete: two leaves of the deepest level go away, one of
    // them takes their parent's place, the other hangs below a shallower leaf.
    std::array<int, kMaxSymbols + 1> count{};
    int deepest = 0;
    for (int i = 0; i < used; ++i) {
        ++count[a[i]];
        deepest = std::max(deepest, static_cast<int>(a[i]));
    }
    for (int depth = deepest; depth > kMaxCodeLength; --depth) {
        while (count[depth] > 0) {
            int j = depth - 2;
            while (count[j] == 0)
                --j;
            count[depth] -= 2;
            count[depth - 1] += 1;
            count[j + 1] += 2;
            count[j] -= 1;
        }
    }
    // Longest codes to the least frequent symbols.
    int k = 0;
    for (int length = std::min(deepest, kMaxCodeLength); length >= 1; --length)
        for (int c = count[length]; c > 0; --c)
            lengths[symbols[k++]] = static_cast<std::uint8_t>(length);
    return used;
}

void canonicalCodes(const std::uint8_t* lengths, int n, std::uint16_t* codes) {
    std::array<unsigned, kMaxCodeLength + 2> count{};
    for (int i = 0; i < n; ++i)
        ++count[lengths[i]];
    count[0] = 0;
    std::array<unsigned, kMaxCodeLength + 2> next{};
    next[1] = 0;
    for (int length = 1; length <= kMaxCodeLength; ++length)
        next[length + 1] = (next[length] + count[length]) << 1;
    for (int i = 0; i < n; ++i)
        codes[i] = lengths[i] ? static_cast<std::uint16_t>(next[lengths[i]]++) : 0;
}

} // namespace tmv::lzh::detail
