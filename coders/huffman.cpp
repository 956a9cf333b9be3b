// Huffman coding with a deterministic tree. The frequency table lists symbols in
// first-occurrence order; the leaves enter an array min-heap in that order and
// are ordered by strict frequency comparison only, so ties are settled by heap
// position alone. Each merge takes two minima (first extracted = left child,
// bit "0") and sifts their sum up. Codes are assigned in a pre-order walk, so
// the code table's order is the leaves' left-to-right order.
//
// 16-bit integer input skips the symbol machinery where it costs per value:
// counts live in a 65536-entry array, the tree comes from the same heap over the
// distinct values, the bits go through a 64-bit accumulator, and decoding looks
// up a 2^K-entry table indexed by the next K bits, walking a trie for longer codes.

#include "coders/huffman.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace {

constexpr std::size_t kHeaderSize = 10;
constexpr std::uint64_t kMaxField = std::numeric_limits<std::uint32_t>::max();
constexpr double kTwo63 = 9223372036854775808.0;

std::uint32_t read_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void append_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t to_big_endian(std::uint32_t value) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(value);
  return value;
}

std::uint64_t to_big_endian(std::uint64_t value) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(value);
  return value;
}

// Offset of the first byte that breaks strict UTF-8 (overlong forms, surrogates
// and code points above U+10FFFF included), or npos.
std::size_t invalid_utf8_offset(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return i;
    }
    if (i + length > n || s[i + 1] < low || s[i + 1] > high) return i;
    for (std::size_t k = 2; k < length; ++k)
      if ((s[i + k] & 0xC0) != 0x80) return i;
    i += length;
  }
  return std::string_view::npos;
}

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
  const auto written = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, places);
  double rounded = 0;
  std::from_chars(text.data(), written.ptr, rounded);
  return rounded;
}

struct PackageParts {
  std::uint32_t encoded_len = 0;
  int precision = 0;
  std::string_view codes_text;
  std::span<const std::uint8_t> packed;
  std::uint64_t bit_count() const { return std::min<std::uint64_t>(encoded_len, 8 * std::uint64_t{packed.size()}); }
};

// Checks every length against the bytes present before anything is read or
// allocated from it.
PackageParts split_package(std::span<const std::uint8_t> package) {
  if (package.size() < kHeaderSize) throw HuffmanError("Invalid package format");
  PackageParts parts;
  const std::uint32_t codes_len = read_be32(package.data());
  parts.encoded_len = read_be32(package.data() + 4);
  parts.precision = package[9];
  if (codes_len > package.size() - kHeaderSize) throw HuffmanError("Corrupted package - codes length mismatch");
  parts.codes_text = {reinterpret_cast<const char*>(package.data() + kHeaderSize), codes_len};
  if (const auto bad = invalid_utf8_offset(parts.codes_text); bad != std::string_view::npos)
    throw HuffmanError("Invalid UTF-8 in the code table at byte " + std::to_string(bad));
  parts.packed = package.subspan(kHeaderSize + codes_len);
  return parts;
}

[[noreturn]] void throw_too_many_values(std::size_t max_count) {
  throw HuffmanValueLimitError("The package holds more than " + std::to_string(max_count) + " values");
}

std::int16_t to_int16(const Symbol& symbol) {
  std::optional<std::int64_t> value;
  if (symbol.kind() == Symbol::Kind::Integer) value = symbol.integer();
  if (symbol.kind() == Symbol::Kind::Real && std::trunc(symbol.real()) == symbol.real() &&
      std::abs(symbol.real()) <= 32768.0)
    value = static_cast<std::int64_t>(symbol.real());
  if (!value || *value < std::numeric_limits<std::int16_t>::min() || *value > std::numeric_limits<std::int16_t>::max())
    throw HuffmanError("Decoded symbol is not a 16-bit integer: " + symbol.to_text());
  return static_cast<std::int16_t>(*value);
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
  explicit TableDecoder(const CodeTable& table) {
    trie_.push_back({});
    std::size_t longest = 1;
    for (const auto& [symbol, code] : table) {
      if (code.empty() || code.find_first_not_of("01") != std::string::npos) continue;
      std::int32_t node = 0;
      for (char c : code) {
        const int bit = c - '0';
        if (trie_[node].child[bit] < 0) {
          if (trie_.size() >= std::size_t{std::numeric_limits<std::int32_t>::max()})
            throw HuffmanError("Code table too large to decode");
          trie_[node].child[bit] = static_cast<std::int32_t>(trie_.size());
          trie_.push_back({});
        }
        node = trie_[node].child[bit];
      }
      trie_[node].leaf = true;
      trie_[node].value = static_cast<std::int16_t>(symbol.integer());
      longest = std::max(longest, code.size());
    }
    longest_ = longest;
    bits_ = static_cast<unsigned>(std::min<std::size_t>(longest, kTableBits));
    fill_table();
  }

  // `expected` sizes the output; it is capped by the bits present (every code
  // takes at least one), so a wrong hint costs time, never memory.
  std::vector<std::int16_t> decode(std::span<const std::uint8_t> packed, std::uint64_t bit_count,
                                   std::size_t expected, std::size_t max_count) const {
    // Without a hint: decoding to the end yields at least bit_count / longest_ values.
    const std::uint64_t initial = expected ? std::min<std::uint64_t>(expected, bit_count) : bit_count / longest_;
    std::vector<std::int16_t> out(static_cast<std::size_t>(initial) + 64 + kRun);
    const auto room = [&out](std::size_t needed) {
      if (needed > out.size()) out.resize(std::max(needed, out.size() * 2 + 64 + kRun));
      return out.data();
    };
    out.resize(decode(packed, bit_count, max_count, room));
    return out;
  }

  // Decodes into `out`; a value beyond its end throws as one beyond max_count does.
  std::size_t decode(std::span<const std::uint8_t> packed, std::uint64_t bit_count, std::span<std::int16_t> out,
                     std::size_t max_count) const {
    return decode(packed, bit_count, max_count, [&out](std::size_t needed) -> std::int16_t* {
      return needed <= out.size() ? out.data() : nullptr;
    });
  }

 private:
  // room(n) gives the output with room for n values, or null when it cannot
  // grow; the bulk loop then hands over to the code-by-code one for the rest.
  template <class Room>
  std::size_t decode(std::span<const std::uint8_t> packed, std::uint64_t bit_count, std::size_t max_count,
                     const Room& room) const {
    std::size_t count = 0;
    std::uint64_t pos = 0;

    // Bulk: while 64 bits remain, every table hit is a complete code, and one
    // load serves codes until fewer than 57 fresh bits are left in the word.
    // At most 57 values per word, plus a run's slack, fit in the room asked for.
    while (pos + 64 <= bit_count) {
      std::int16_t* const out = room(count + 64 + kRun);
      if (!out) break;
      const std::uint64_t word = load(packed, pos);
      unsigned used = 0;
      while (used + bits_ <= 57) {
        const Entry& entry = table_[(word << used) >> (64 - bits_)];
        if (entry.kind != Entry::Leaf) break;
        std::memcpy(out + count, entry.values, sizeof entry.values);
        count += entry.run_count;
        used += entry.run_length;
      }
      pos += used;
      if (used == 0 && !step(packed, bit_count, pos, room, max_count, count)) return count;
      if (count > max_count) throw_too_many_values(max_count);
    }
    while (pos < bit_count && step(packed, bit_count, pos, room, max_count, count)) {
      if (count > max_count) throw_too_many_values(max_count);
    }
    return count;
  }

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

  // Decodes one code at `pos` near the end or beyond the table; false when
  // decoding stops (no code continues the bits, or the last code is cut short).
  template <class Room>
  bool step(std::span<const std::uint8_t> packed, std::uint64_t bit_count, std::uint64_t& pos, const Room& room,
            std::size_t max_count, std::size_t& count) const {
    // `pos` moves only past a complete code: a stop leaves it where decoding
    // stopped, so a later call stops there again instead of resuming mid-code.
    const Entry& entry = table_[load(packed, pos) >> (64 - bits_)];
    const std::uint64_t remaining = bit_count - pos;
    std::int16_t value = entry.values[0];
    if (entry.kind == Entry::Leaf) {
      if (entry.length > remaining) return false;
      pos += entry.length;
    } else {
      if (entry.kind == Entry::Dead || remaining <= bits_) return false;
      std::uint64_t at = pos + bits_;
      std::int32_t node = deeper_node_[&entry - table_.data()];
      for (;;) {
        if (at >= bit_count) return false;
        const int bit = (packed[at >> 3] >> (7 - (at & 7))) & 1;
        ++at;
        node = trie_[node].child[bit];
        if (node < 0) return false;
        if (trie_[node].leaf) break;
      }
      value = trie_[node].value;
      pos = at;
    }
    std::int16_t* const out = room(count + 1);
    if (!out) throw_too_many_values(max_count);
    out[count++] = value;
    return true;
  }

  void fill_table() {
    table_.assign(std::size_t{1} << bits_, Entry{});
    deeper_node_.assign(table_.size(), 0);
    for (std::size_t pattern = 0; pattern < table_.size(); ++pattern) {
      Entry& entry = table_[pattern];
      unsigned depth = 0;  // bits of the pattern consumed
      while (entry.run_count < kRun) {
        std::int32_t node = 0;
        unsigned length = 0;
        while (depth + length < bits_) {
          ++length;
          node = trie_[node].child[(pattern >> (bits_ - depth - length)) & 1];
          if (node < 0 || trie_[node].leaf) break;
        }
        if (node > 0 && trie_[node].leaf) {
          entry.values[entry.run_count++] = trie_[node].value;
          depth += length;
          if (entry.run_count == 1) {
            entry.kind = Entry::Leaf;
            entry.length = static_cast<std::uint8_t>(length);
          }
          continue;
        }
        if (entry.run_count == 0) {
          // The first code is not complete within the pattern.
          entry.kind = node < 0 ? Entry::Dead : Entry::Deeper;
          deeper_node_[pattern] = node;
        }
        break;
      }
      entry.run_length = static_cast<std::uint8_t>(depth);
    }
  }

  // 64 bits from bit position `pos`, MSB first; bits past the end read as 0.
  static std::uint64_t load(std::span<const std::uint8_t> packed, std::uint64_t pos) {
    const std::size_t byte = pos >> 3;
    std::uint64_t word = 0;
    if (byte + 8 <= packed.size()) {
      std::memcpy(&word, packed.data() + byte, 8);
      word = to_big_endian(word);
    } else {
      for (std::size_t k = 0; k < 8; ++k)
        word = (word << 8) | (byte + k < packed.size() ? packed[byte + k] : 0);
    }
    return word << (pos & 7);
  }

  std::vector<TrieNode> trie_;
  std::vector<Entry> table_;
  std::vector<std::int32_t> deeper_node_;  // trie node after bits_ bits, for Deeper entries
  std::size_t longest_ = 1;
  unsigned bits_ = 1;
};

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
  for (const auto& [symbol, frequency] : frequencies) heap.push_back(std::make_shared<HuffmanNode>(symbol, frequency));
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

std::vector<Symbol> HuffmanCoder::decode(std::string_view encoded_bits) const { return decode(encoded_bits, codes); }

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
      if (decoded.size() == max_count) throw_too_many_values(max_count);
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
        if (invalid_utf8_offset(symbol.text()) != std::string_view::npos)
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
    const std::size_t type_length = std::min(utf8_char_length(static_cast<unsigned char>(item[0])), item.size());
    const std::string_view type = item.substr(0, type_length);
    const std::string_view rest = item.substr(type_length);
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view symbol_text = rest.substr(0, colon);
    std::string code(rest.substr(colon + 1));
    if (type == "i") {
      if (const auto value = parse_integer(symbol_text)) table.insert_or_assign(Symbol(*value), std::move(code));
    } else if (type == "f") {
      if (const auto value = parse_real(symbol_text)) table.insert_or_assign(Symbol(*value), std::move(code));
    } else {
      table.insert_or_assign(Symbol(std::string(symbol_text)), std::move(code));
    }
  }
  return table;
}

std::uint8_t HuffmanCoder::precision_byte() const {
  if (precision < 0 || precision > 255)
    throw HuffmanError("Precision " + std::to_string(precision) + " does not fit in the package's byte (0 to 255)");
  return static_cast<std::uint8_t>(precision);
}

std::vector<std::uint8_t> HuffmanCoder::assemble(const std::string& codes_text, std::uint64_t bit_count) const {
  const std::uint8_t precision_value = precision_byte();
  if (codes_text.size() > kMaxField) throw HuffmanError("Code table too large for the package");
  if (bit_count > kMaxField) throw HuffmanError("Coded data too large for the package");
  std::vector<std::uint8_t> out;
  out.reserve(kHeaderSize + codes_text.size() + (bit_count + 7) / 8 + 4);
  append_be32(out, static_cast<std::uint32_t>(codes_text.size()));
  append_be32(out, static_cast<std::uint32_t>(bit_count));
  out.push_back(static_cast<std::uint8_t>((8 - bit_count % 8) % 8));
  out.push_back(precision_value);
  out.insert(out.end(), codes_text.begin(), codes_text.end());
  return out;
}

std::vector<std::uint8_t> HuffmanCoder::package(std::span<const Symbol> data) {
  const auto [bits, table] = encode(data);
  std::vector<std::uint8_t> out = assemble(_serialize_codes(table), bits.size());
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    std::uint8_t byte = 0;
    for (std::size_t k = 0; k < 8; ++k) byte = static_cast<std::uint8_t>((byte << 1) | (i + k < bits.size() && bits[i + k] == '1'));
    out.push_back(byte);
  }
  return out;
}

std::vector<std::uint8_t> HuffmanCoder::package(std::span<const std::int16_t> data) {
  if (precision != 0) {
    // Integers become reals under a decimal precision; the general path has the rules.
    const std::vector<Symbol> symbols(data.begin(), data.end());
    return package(symbols);
  }
  if (data.empty()) return assemble(std::string(), 0);
  // Every value takes at least one bit.
  if (data.size() > kMaxField) throw HuffmanError("Coded data too large for the package");

  std::vector<std::uint32_t> counts(65536, 0);
  std::vector<std::int16_t> first_seen;
  for (const std::int16_t value : data)
    if (counts[static_cast<std::uint16_t>(value)]++ == 0) first_seen.push_back(value);

  FrequencyTable frequencies;
  const auto total = static_cast<double>(data.size());
  for (const std::int16_t value : first_seen)
    frequencies.insert_or_assign(Symbol(value), counts[static_cast<std::uint16_t>(value)] / total);
  tree = build_tree(frequencies);
  codes = CodeTable();
  _generate_codes(tree);

  // Codes as right-aligned words; lengths stay below 64 since a code of length
  // L needs about Fibonacci(L) values and there are fewer than 2^32.
  std::vector<std::uint64_t> code_word(65536, 0);
  std::vector<std::uint8_t> code_length(65536, 0);
  std::uint64_t bit_count = 0;
  for (const auto& [symbol, code] : codes) {
    if (code.size() > 64) throw HuffmanError("Code longer than 64 bits");
    const auto index = static_cast<std::uint16_t>(symbol.integer());
    std::uint64_t word = 0;
    for (char c : code) word = (word << 1) | static_cast<std::uint64_t>(c == '1');
    code_word[index] = word;
    code_length[index] = static_cast<std::uint8_t>(code.size());
    bit_count += std::uint64_t{counts[index]} * code.size();
  }

  std::vector<std::uint8_t> out = assemble(_serialize_codes(codes), bit_count);
  const std::size_t packed_start = out.size();
  const std::size_t packed_size = static_cast<std::size_t>((bit_count + 7) / 8);
  out.resize(packed_start + packed_size + 4);
  BitWriter writer(out.data() + packed_start);
  for (const std::int16_t value : data) {
    const auto index = static_cast<std::uint16_t>(value);
    writer.put(code_word[index], code_length[index]);
  }
  writer.finish();
  out.resize(packed_start + packed_size);
  return out;
}

std::size_t HuffmanCoder::int16_package_bound(std::size_t count) {
  // At most 65536 distinct values, whose codes are at most distinct - 1 bits
  // long (1 for a single value) and never beyond 64; an entry of the table
  // text is "i", up to 6 characters of value, ":", the code and a separator.
  const std::uint64_t distinct = std::min<std::uint64_t>(count, 65536);
  const std::uint64_t longest = std::clamp<std::uint64_t>(distinct == 0 ? 0 : distinct - 1, 1, 64);
  const std::uint64_t fixed = kHeaderSize + distinct * (9 + longest);
  const std::uint64_t limit = std::numeric_limits<std::size_t>::max();
  if (count > (limit - fixed) / longest) return static_cast<std::size_t>(limit);
  return static_cast<std::size_t>(fixed + (std::uint64_t{count} * longest + 7) / 8);
}

HuffmanUnpacked HuffmanCoder::unpackage(std::span<const std::uint8_t> package) const {
  const PackageParts parts = split_package(package);
  HuffmanUnpacked result;
  result.codes = _deserialize_codes(parts.codes_text);
  result.precision = parts.precision;
  const std::uint64_t bit_count = parts.bit_count();
  result.encoded_bits.resize(static_cast<std::size_t>(bit_count));
  for (std::uint64_t i = 0; i < bit_count; ++i)
    result.encoded_bits[i] = ((parts.packed[i >> 3] >> (7 - (i & 7))) & 1) ? '1' : '0';
  return result;
}

std::vector<Symbol> HuffmanCoder::decompress(std::span<const std::uint8_t> package) {
  HuffmanUnpacked unpacked = unpackage(package);
  precision = unpacked.precision;
  return decode(unpacked.encoded_bits, unpacked.codes);
}

namespace {

// Whether the packed bits can be decoded straight to 16-bit values.
bool holds_only_int16(const CodeTable& table) {
  return !table.empty() && std::all_of(table.begin(), table.end(), [](const CodeTable::Entry& entry) {
    return entry.first.kind() == Symbol::Kind::Integer && entry.first.integer() >= -32768 &&
           entry.first.integer() <= 32767;
  });
}

}  // namespace

std::vector<std::int16_t> HuffmanCoder::decompress_int16(std::span<const std::uint8_t> package,
                                                         std::size_t expected_count, std::size_t max_count) {
  const PackageParts parts = split_package(package);
  const CodeTable table = _deserialize_codes(parts.codes_text);
  if (!holds_only_int16(table)) return int16_values_of(package, max_count);
  precision = parts.precision;
  return TableDecoder(table).decode(parts.packed, parts.bit_count(), expected_count, max_count);
}

std::size_t HuffmanCoder::decompress_int16_into(std::span<const std::uint8_t> package,
                                                std::span<std::int16_t> out) {
  const PackageParts parts = split_package(package);
  const CodeTable table = _deserialize_codes(parts.codes_text);
  if (!holds_only_int16(table)) {
    const std::vector<std::int16_t> values = int16_values_of(package, out.size());
    std::copy(values.begin(), values.end(), out.begin());
    return values.size();
  }
  precision = parts.precision;
  return TableDecoder(table).decode(parts.packed, parts.bit_count(), out, out.size());
}

std::vector<std::int16_t> HuffmanCoder::int16_values_of(std::span<const std::uint8_t> package,
                                                        std::size_t max_count) {
  HuffmanUnpacked unpacked = unpackage(package);
  precision = unpacked.precision;
  const std::vector<Symbol> symbols = decode_at_most(unpacked.encoded_bits, unpacked.codes, max_count);
  std::vector<std::int16_t> values;
  values.reserve(symbols.size());
  for (const Symbol& symbol : symbols) values.push_back(to_int16(symbol));
  return values;
}
