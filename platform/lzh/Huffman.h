// Huffman code lengths and canonical codes for the tables of -lh5-/-lh7- blocks.
#pragma once

#include <cstdint>

namespace tmv::lzh::detail {

// The longest code the block format can describe.
constexpr int kMaxCodeLength = 16;

// Code lengths for symbols 0..n-1 (n <= 512) from their frequencies, none
// longer than kMaxCodeLength. With two or more used symbols the lengths form a
// complete prefix code. Answers the number of used symbols; when that is 0 or
// 1, every length is 0 and `single` is the used symbol (0 when none).
int huffmanLengths(const std::uint32_t* freq, int n, std::uint8_t* lengths, int& single);

// Canonical codes for the lengths, as the decoders rebuild them: shorter codes
// first, symbols in increasing order within one length.
void canonicalCodes(const std::uint8_t* lengths, int n, std::uint16_t* codes);

} // namespace tmv::lzh::detail
