// The CRC-16 that LZH archives keep for every file and header
// (reflected polynomial 0xA001, initial value 0).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tmv::lzh {

// Continues `crc` over `size` bytes; start with 0.
std::uint16_t crc16(std::uint16_t crc, const void* data, std::size_t size);

} // namespace tmv::lzh
