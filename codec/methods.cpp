/*
 * Derives the name-to-code lookup from the order of compression_types, and picks out the
 * perceptual names by exact comparison.
 */
#include "codec/methods.h"

const std::map<std::string, int, std::less<>>& compression_map() {
  static const std::map<std::string, int, std::less<>> map = [] {
    std::map<std::string, int, std::less<>> m;
    // The index becomes the stored code, so "Huffman + LZW" gets 2; reordering the array would
    // change what existing files mean.
    for (std::size_t i = 0; i < compression_types.size(); ++i)
      m.emplace(std::string(compression_types[i]), int(i));
    return m;
  }();
  return map;
}

bool is_perceptual_method(std::string_view name) {
  return name == voq::kHuffmanLzwMasking || name == voq::kHuffmanMasking || name == voq::kLzwMasking;
}
