// Huffman coding with a deterministic tree. The frequency table lists symbols in
// first-occurrence order; the leaves enter an array min-heap in that order and
// are ordered by strict frequency comparison only, so ties are settled by heap
// position alone. Each merge takes two minima (first extracted = left child,
// bit "0") and sifts their sum up. Codes are assigned in a pre-order walk, so
// the code table's order is the leaves' left-to-right order. The code table is
// written as text "i1:0|i2:10|..." (a type character, the symbol, its code),
// and read back item by item, skipping what does not convert.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <unordered_map>

#include "coders/huffman.h"
#include "coders/huffman_types.h"

namespace {

constexpr double kTwo63 = 9223372036854775808.0;

// Bytes of the UTF-8 character that starts with `lead`.
std::size_t utf8_char_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// `value` rounded to `places` decimals on its exact binary value, ties to even:
// the fixed-notation writer rounds exactly, the reader returns the nearest double.
double round_decimal(double value, int places) {
  if (!std::isfinite(value)) return value;
  if (places < 0) {
    const double scale = std::pow(10.0, -places);
    return std::nearbyint(value / scale) * scale;
  }
  // Beyond ~1100 places every double is exact already.
  if (places > 1100) return value;
  std::string text(static_cast<std::size_t>(places) + 320, '\0');
  const auto written =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, places);
  double rounded = 0;
  std::from_chars(text.data(), written.ptr, rounded);
  return rounded;
}

}  // namespace

Symbol HuffmanCoder::round_number(const Symbol& value) const {
  if (precision != 0) return Symbol(round_decimal(value.as_real(), precision));
  if (value.kind() == Symbol::Kind::Integer) return value;
  const double real = value.real();
  if (std::isnan(real)) throw HuffmanError("Cannot round NaN to an integer symbol");
  if (std::isinf(real)) throw HuffmanError("Cannot round an infinity to an integer symbol");
  const double nearest = std::nearbyint(real);  // the default rounding mode: ties to even
  if (!(nearest >= -kTwo63 && nearest < kTwo63))
    throw HuffmanError("Real too large for an integer symbol: " + format_real(real));
  return Symbol(static_cast<std::int64_t>(nearest));
}

FrequencyTable HuffmanCoder::_calculate_frequencies(std::span<const Symbol> data) const {
  FrequencyTable frequencies;
  if (data.empty()) return frequencies;
  const bool rounding = data.front().is_number();
  for (const Symbol& element : data) {
    if (!rounding || element.is_number()) {
      frequencies.at_or_insert(rounding ? round_number(element) : element) += 1;
      continue;
    }
    // A text behind a leading number: only a real rounding reads it as a number.
    if (precision == 0) throw HuffmanError("Cannot round the text symbol \"" + element.text() + "\"");
    const auto real = parse_real(element.text());
    if (!real) throw HuffmanError("Cannot read the text symbol \"" + element.text() + "\" as a number");
    frequencies.at_or_insert(round_number(Symbol(*real))) += 1;
  }
  const auto total = static_cast<double>(data.size());
  frequencies.update_values([total](double& count) { count /= total; });
  return frequencies;
}

HuffmanHeap HuffmanCoder::_build_min_heap(const FrequencyTable& frequencies) const {
  HuffmanHeap heap;
  heap.reserve(frequencies.size());
  for (const auto& [symbol, frequency] : frequencies)
    heap.push_back(std::make_shared<HuffmanNode>(symbol, frequency));
  for (std::size_t i = heap.size() / 2; i-- > 0;) _heapify(heap, i);
  return heap;
}

void HuffmanCoder::_heapify(HuffmanHeap& heap, std::size_t index) const {
  const std::size_t n = heap.size();
  for (;;) {
    std::size_t smallest = index;
    const std::size_t left = 2 * index + 1;
    const std::size_t right = 2 * index + 2;
    if (left < n && *heap[left] < *heap[smallest]) smallest = left;
    if (right < n && *heap[right] < *heap[smallest]) smallest = right;
    if (smallest == index) return;
    std::swap(heap[index], heap[smallest]);
    index = smallest;
  }
}

HuffmanNode::Ptr HuffmanCoder::_extract_min(HuffmanHeap& heap) const {
  if (heap.empty()) return nullptr;
  std::swap(heap.front(), heap.back());
  HuffmanNode::Ptr node = std::move(heap.back());
  heap.pop_back();
  if (!heap.empty()) _heapify(heap, 0);
  return node;
}

void HuffmanCoder::_insert_heap(HuffmanHeap& heap, HuffmanNode::Ptr node) const {
  heap.push_back(std::move(node));
  std::size_t index = heap.size() - 1;
  while (index > 0) {
    const std::size_t parent = (index - 1) / 2;
    if (!(*heap[index] < *heap[parent])) break;
    std::swap(heap[index], heap[parent]);
    index = parent;
  }
}

HuffmanNode::Ptr HuffmanCoder::build_tree(const FrequencyTable& frequencies) const {
  if (frequencies.empty()) return nullptr;
  HuffmanHeap heap = _build_min_heap(frequencies);
  while (heap.size() > 1) {
    HuffmanNode::Ptr left = _extract_min(heap);
    HuffmanNode::Ptr right = _extract_min(heap);
    const double sum = left->frequency + right->frequency;
    _insert_heap(heap, std::make_shared<HuffmanNode>(std::nullopt, sum, std::move(left), std::move(right)));
  }
  return heap.front();
}

void HuffmanCoder::_generate_codes(const HuffmanNode::Ptr& node, const std::string& current_code) {
  if (!node) return;
  if (node->is_leaf()) {
    if (node->symbol) codes.insert_or_assign(*node->symbol, current_code.empty() ? "0" : current_code);
    return;
  }
  _generate_codes(node->left, current_code + "0");
  _generate_codes(node->right, current_code + "1");
}

std::pair<std::string, CodeTable> HuffmanCoder::encode(std::span<const Symbol> data) {
  if (data.empty()) return {std::string(), CodeTable()};
  const FrequencyTable frequencies = _calculate_frequencies(data);
  tree = build_tree(frequencies);
  codes = CodeTable();
  _generate_codes(tree);
  std::string bits;
  for (const Symbol& element : data) {
    const Symbol symbol = element.is_number() ? round_number(element) : element;
    const std::string* code = codes.find(symbol);
    if (!code) throw HuffmanError("Symbol missing from the code table: " + symbol.to_text());
    bits += *code;
  }
  return {std::move(bits), codes};
}

std::vector<Symbol> HuffmanCoder::decode(std::string_view encoded_bits) const {
  return decode(encoded_bits, codes);
}

std::vector<Symbol> HuffmanCoder::decode(std::string_view encoded_bits, const CodeTable& code_table) const {
  return decode_at_most(encoded_bits, code_table, kUnlimited);
}

std::vector<Symbol> HuffmanCoder::decode_at_most(std::string_view encoded_bits, const CodeTable& code_table,
                                                 std::size_t max_count) const {
  std::vector<Symbol> decoded;
  if (encoded_bits.empty()) return decoded;
  if (code_table.empty()) throw HuffmanError("No code table provided for decoding");
  std::unordered_map<std::string, std::size_t> inverted;
  std::size_t longest = 0;
  for (std::size_t i = 0; i < code_table.size(); ++i) {
    inverted[code_table[i].second] = i;
    longest = std::max(longest, code_table[i].second.size());
  }
  std::string current;
  for (char bit : encoded_bits) {
    current += bit;
    // Longer than every code, `current` can never match again: the rest would be dropped.
    if (current.size() > longest) break;
    if (const auto it = inverted.find(current); it != inverted.end()) {
      if (decoded.size() == max_count) huffman::throw_too_many_values(max_count);
      decoded.push_back(code_table[it->second].first);
      current.clear();
    }
  }
  return decoded;
}

std::string HuffmanCoder::_serialize_codes(const CodeTable& table) const {
  std::string text;
  bool first = true;
  for (const auto& [symbol, code] : table) {
    if (!first) text += '|';
    first = false;
    switch (symbol.kind()) {
      case Symbol::Kind::Integer:
        text += 'i';
        break;
      case Symbol::Kind::Real:
        text += 'f';
        break;
      case Symbol::Kind::Text:
        if (huffman::invalid_utf8_offset(symbol.text()) != std::string_view::npos)
          throw HuffmanError("Text symbol is not valid UTF-8");
        text += 's';
        break;
    }
    text += symbol.to_text();
    text += ':';
    text += code;
  }
  return text;
}

CodeTable HuffmanCoder::_deserialize_codes(std::string_view codes_str) const {
  CodeTable table;
  std::size_t start = 0;
  while (start <= codes_str.size() && !codes_str.empty()) {
    const std::size_t bar = std::min(codes_str.find('|', start), codes_str.size());
    const std::string_view item = codes_str.substr(start, bar - start);
    start = bar + 1;
    if (item.empty()) continue;
    const std::size_t type_length =
        std::min(utf8_char_length(static_cast<unsigned char>(item[0])), item.size());
    const std::string_view type = item.substr(0, type_length);
    const std::string_view rest = item.substr(type_length);
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view symbol_text = rest.substr(0, colon);
    std::string code(rest.substr(colon + 1));
    if (type == "i") {
      if (const auto value = parse_integer(symbol_text))
        table.insert_or_assign(Symbol(*value), std::move(code));
    } else if (type == "f") {
      if (const auto value = parse_real(symbol_text)) table.insert_or_assign(Symbol(*value), std::move(code));
    } else {
      table.insert_or_assign(Symbol(std::string(symbol_text)), std::move(code));
    }
  }
  return table;
}
