#pragma once
// Huffman coder over symbols (integers, reals, texts) with relative frequencies,
// an array min-heap whose only order is the strict frequency comparison, and a
// package that stores the code table as text beside the packed bits. 16-bit
// integer input has a fast path that writes the same bytes. Its parts live
// apart: the types of the tree and its tables in coders/huffman_types, the
// tree and its codes in coders/huffman_tree.cpp, the package format in
// coders/huffman_package, the 16-bit path in coders/huffman_int16.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "coders/huffman_types.h"
#include "coders/symbol.h"

// What unpackage reads: the bit text, the code table and the stored precision.
struct HuffmanUnpacked {
  std::string encoded_bits;
  CodeTable codes;
  int precision = 0;
};

class HuffmanCoder {
 public:
  // precision: decimal places numbers are rounded to (0: to integers); a
  // package stores it in one byte, so packaging needs 0 to 255.
  explicit HuffmanCoder(int precision = 0) : precision(precision) {}

  // Bit text of "0"/"1" characters and the code table (the coder's `codes`).
  // Empty input gives an empty text and table and leaves `tree` and `codes`.
  std::pair<std::string, CodeTable> encode(std::span<const Symbol> data);

  // Decodes with `code_table`, or with `codes` when absent; a trailing
  // incomplete code is dropped. Throws "No code table provided for decoding"
  // for a non-empty bit text and an empty table.
  std::vector<Symbol> decode(std::string_view encoded_bits) const;
  std::vector<Symbol> decode(std::string_view encoded_bits, const CodeTable& code_table) const;

  std::vector<std::uint8_t> package(std::span<const Symbol> data);
  // Same bytes as package() of the values as integer symbols, without a bit
  // text: counting in a 65536-entry array and packing through a 64-bit word.
  std::vector<std::uint8_t> package(std::span<const std::int16_t> data);

  // The most bytes package() writes for `count` 16-bit values at precision 0,
  // saturating at the largest size_t; a decoder that expects `count` values
  // needs no longer package than this.
  static std::size_t int16_package_bound(std::size_t count);

  std::vector<std::uint8_t> compress(std::span<const Symbol> data) { return package(data); }
  std::vector<std::uint8_t> compress(std::span<const std::int16_t> data) { return package(data); }

  // Throws "Invalid package format" (fewer than 10 bytes), "Corrupted package -
  // codes length mismatch" (code table beyond the end) or an invalid UTF-8
  // error. Missing packed bytes only shorten the bit text.
  HuffmanUnpacked unpackage(std::span<const std::uint8_t> package) const;

  // Decoded symbols; sets `precision` to the package's.
  std::vector<Symbol> decompress(std::span<const std::uint8_t> package);
  static constexpr std::size_t kUnlimited = static_cast<std::size_t>(-1);

  // The same decoding as 16-bit values, straight from the packed bits when the
  // table holds only 16-bit integers. Throws when a decoded symbol is not a
  // 16-bit integer. Sets `precision` to the package's. `expected_count`, when
  // known, only presizes the result. A package that holds more than
  // `max_count` values throws HuffmanValueLimitError as soon as decoding passes
  // it, so that a caller who knows the count never holds more.
  std::vector<std::int16_t> decompress_int16(std::span<const std::uint8_t> package,
                                             std::size_t expected_count = 0,
                                             std::size_t max_count = kUnlimited);
  // The same into memory the caller holds, with out.size() as max_count.
  // Returns the number of values decoded, which lie at the start of `out`.
  std::size_t decompress_int16_into(std::span<const std::uint8_t> package, std::span<std::int16_t> out);

  // Steps of the algorithm, public so that their order and tie-breaks can be
  // checked on their own.
  FrequencyTable _calculate_frequencies(std::span<const Symbol> data) const;
  HuffmanNode::Ptr build_tree(const FrequencyTable& frequencies) const;
  HuffmanHeap _build_min_heap(const FrequencyTable& frequencies) const;
  void _heapify(HuffmanHeap& heap, std::size_t index) const;
  HuffmanNode::Ptr _extract_min(HuffmanHeap& heap) const;
  void _insert_heap(HuffmanHeap& heap, HuffmanNode::Ptr node) const;
  void _generate_codes(const HuffmanNode::Ptr& node, const std::string& current_code = "");
  std::string _serialize_codes(const CodeTable& codes) const;
  CodeTable _deserialize_codes(std::string_view codes_str) const;

  int precision;
  CodeTable codes;        // table of the last non-empty encode
  HuffmanNode::Ptr tree;  // root of the last tree built, or null

 private:
  // `value` rounded to `precision`: to an integer for 0, else to a real.
  Symbol round_number(const Symbol& value) const;
  // decode, throwing once more than max_count symbols have been decoded.
  std::vector<Symbol> decode_at_most(std::string_view encoded_bits, const CodeTable& code_table,
                                     std::size_t max_count) const;
  // The general path of decompress_int16, through symbols and bit texts.
  std::vector<std::int16_t> int16_values_of(std::span<const std::uint8_t> package, std::size_t max_count);
  std::uint8_t precision_byte() const;
  std::vector<std::uint8_t> assemble(const std::string& codes_text, std::uint64_t bit_count) const;
};
