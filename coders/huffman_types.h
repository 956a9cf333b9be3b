#pragma once
// The types of the Huffman code tree and its tables: symbols with relative
// frequencies, the nodes of the tree, the array min-heap that builds it and
// the table of codes it gives, one text of "0"/"1" characters per symbol.
// HuffmanCoder (coders/huffman.h, its tree in coders/huffman_tree.cpp)
// builds, walks and writes them.

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "coders/symbol.h"

// Every failure of the coder: malformed packages, symbols that cannot be
// rounded or are missing from the code table, lengths that do not fit.
class HuffmanError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A package holds more values than the caller's limit allows.
class HuffmanValueLimitError : public HuffmanError {
 public:
  using HuffmanError::HuffmanError;
};

using FrequencyTable = SymbolMap<double>;
using CodeTable = SymbolMap<std::string>;

class HuffmanNode {
 public:
  using Ptr = std::shared_ptr<HuffmanNode>;

  explicit HuffmanNode(std::optional<Symbol> symbol = std::nullopt, double frequency = 0, Ptr left = nullptr,
                       Ptr right = nullptr)
      : symbol(std::move(symbol)), frequency(frequency), left(std::move(left)), right(std::move(right)) {}

  // Only the frequencies are compared; equal nodes keep their heap positions.
  bool operator<(const HuffmanNode& other) const { return frequency < other.frequency; }
  bool is_leaf() const { return !left && !right; }

  std::optional<Symbol> symbol;  // absent for an inner node
  double frequency;              // relative; an inner node holds its children's sum
  Ptr left;                      // reached with the bit "0"
  Ptr right;                     // reached with the bit "1"
};

using HuffmanHeap = std::vector<HuffmanNode::Ptr>;

// Shared by the coder's sources.
namespace huffman {

// Offset of the first byte that breaks strict UTF-8 (overlong forms, surrogates
// and code points above U+10FFFF included), or npos.
std::size_t invalid_utf8_offset(std::string_view text);

// Throws HuffmanValueLimitError: decoding has passed `max_count` values.
[[noreturn]] void throw_too_many_values(std::size_t max_count);

}  // namespace huffman
