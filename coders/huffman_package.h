#pragma once
// The Huffman package: a 10-byte header, the code table as text and the packed
// bits, every length unsigned and big-endian:
//   0  4  codes_len    bytes of the code-table text (UTF-8)
//   4  4  encoded_len  number of valid bits
//   8  1  padding      zero bits that fill the last byte
//   9  1  precision    the coder's precision
//   10 .. code-table text "i1:0|i2:10|...", then the bits, first bit in the MSB.
// HuffmanCoder (coders/huffman.h) writes and reads it; these are the pieces of
// the layout that its sources share.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

namespace huffman {

inline constexpr std::size_t kHeaderSize = 10;
// The largest value a length field holds.
inline constexpr std::uint64_t kMaxField = std::numeric_limits<std::uint32_t>::max();

// A package read along its header. The packed bits may stop short of
// `encoded_len`; bit_count() is what is there.
struct PackageParts {
  std::uint32_t encoded_len = 0;
  int precision = 0;
  std::string_view codes_text;
  std::span<const std::uint8_t> packed;
  std::uint64_t bit_count() const {
    return std::min<std::uint64_t>(encoded_len, 8 * std::uint64_t{packed.size()});
  }
};

// Throws "Invalid package format" (fewer than 10 bytes), "Corrupted package -
// codes length mismatch" (code table beyond the end) or an invalid UTF-8 error.
// Every length is checked against the bytes present before anything is read or
// allocated from it.
PackageParts split_package(std::span<const std::uint8_t> package);

}  // namespace huffman
