#pragma once
// The fast path of HuffmanCoder (coders/huffman.h) for 16-bit values: a bit
// writer that packs codes through a 64-bit accumulator, and a table decoder
// that reads codes straight from the packed bits. Both write and read exactly
// the bits of the bit-text path.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "coders/huffman_types.h"

namespace huffman {

inline std::uint32_t to_big_endian(std::uint32_t value) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(value);
  return value;
}

inline std::uint64_t to_big_endian(std::uint64_t value) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(value);
  return value;
}

// Writes codes MSB first through a 64-bit accumulator, four bytes at a time.
// `out` needs 4 bytes of slack past the last packed byte.
class BitWriter {
 public:
  explicit BitWriter(std::uint8_t* out) : out_(out) {}

  // `code` holds exactly `length` bits, right-aligned.
  void put(std::uint64_t code, unsigned length) {
    if (length > 32) [[unlikely]] {
      put32(code >> 32, length - 32);
      code &= 0xFFFFFFFFu;
      length = 32;
    }
    put32(code, length);
  }

  void finish() {
    const std::uint32_t word = to_big_endian(static_cast<std::uint32_t>(acc_ << (32 - pending_)));
    std::memcpy(out_, &word, sizeof word);
  }

 private:
  // length <= 32 and pending_ < 32, so the accumulator never overflows.
  void put32(std::uint64_t code, unsigned length) {
    acc_ = (acc_ << length) | code;
    pending_ += length;
    if (pending_ >= 32) {
      pending_ -= 32;
      const std::uint32_t word = to_big_endian(static_cast<std::uint32_t>(acc_ >> pending_));
      std::memcpy(out_, &word, sizeof word);
      out_ += 4;
    }
  }

  std::uint8_t* out_;
  std::uint64_t acc_ = 0;
  unsigned pending_ = 0;
};

// Decodes packed bits with a table of the next kTableBits bits; codes longer
// than that continue in a binary trie. Matches the bit-text decoder exactly:
// the first (shortest) code that matches wins, later table entries replace
// earlier ones with the same code, and decoding stops at the first prefix that
// no code continues or at an incomplete last code.
class TableDecoder {
 public:
  // `table` maps 16-bit integer symbols to their codes.
  explicit TableDecoder(const CodeTable& table);

  // `expected` sizes the output; it is capped by the bits present (every code
  // takes at least one), so a wrong hint costs time, never memory.
  std::vector<std::int16_t> decode(std::span<const std::uint8_t> packed, std::uint64_t bit_count,
                                   std::size_t expected, std::size_t max_count) const;

  // Decodes into `out`; a value beyond its end throws as one beyond max_count does.
  std::size_t decode(std::span<const std::uint8_t> packed, std::uint64_t bit_count,
                     std::span<std::int16_t> out, std::size_t max_count) const;

 private:
  static constexpr unsigned kTableBits = 12;

  struct TrieNode {
    std::int32_t child[2] = {-1, -1};
    bool leaf = false;
    std::int16_t value = 0;
  };
  // A Leaf entry also carries the run of codes that follow the first one
  // within the same bits_ bits, so that short codes decode several at a time.
  struct Entry {
    enum Kind : std::uint8_t { Leaf, Dead, Deeper };
    Kind kind = Dead;
    std::uint8_t length = 0;      // bits of the first code
    std::uint8_t run_count = 0;   // complete codes within the pattern, 1 to kRun
    std::uint8_t run_length = 0;  // their bits together
    std::int16_t values[4] = {};  // their values, the first code's first
  };
  static constexpr unsigned kRun = 4;

  // room(n) gives the output with room for n values, or null when it cannot
  // grow; the bulk loop then hands over to the code-by-code one for the rest.
  template <class Room>
  std::size_t decode(std::span<const std::uint8_t> packed, std::uint64_t bit_count, std::size_t max_count,
                     const Room& room) const;

  // Decodes one code at `pos` near the end or beyond the table; false when
  // decoding stops (no code continues the bits, or the last code is cut short).
  template <class Room>
  bool step(std::span<const std::uint8_t> packed, std::uint64_t bit_count, std::uint64_t& pos,
            const Room& room, std::size_t max_count, std::size_t& count) const;

  void fill_table();

  // 64 bits from bit position `pos`, MSB first; bits past the end read as 0.
  static std::uint64_t load(std::span<const std::uint8_t> packed, std::uint64_t pos);

  std::vector<TrieNode> trie_;
  std::vector<Entry> table_;
  std::vector<std::int32_t> deeper_node_;  // trie node after bits_ bits, for Deeper entries
  std::size_t longest_ = 1;
  unsigned bits_ = 1;
};

}  // namespace huffman
