// The 16-bit path of the Huffman coder, which skips the symbol machinery where
// it costs per value: counts live in a 65536-entry array, the tree comes from
// the same heap over the distinct values, the bits go through a 64-bit
// accumulator, and decoding looks up a 2^K-entry table indexed by the next K
// bits, walking a trie for longer codes. A table that holds anything but
// 16-bit integers goes through the bit-text path instead.

#include "coders/huffman_int16.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "coders/huffman.h"
#include "coders/huffman_package.h"

namespace {

std::int16_t to_int16(const Symbol& symbol) {
  std::optional<std::int64_t> value;
  if (symbol.kind() == Symbol::Kind::Integer) value = symbol.integer();
  if (symbol.kind() == Symbol::Kind::Real && std::trunc(symbol.real()) == symbol.real() &&
      std::abs(symbol.real()) <= 32768.0)
    value = static_cast<std::int64_t>(symbol.real());
  if (!value || *value < std::numeric_limits<std::int16_t>::min() ||
      *value > std::numeric_limits<std::int16_t>::max())
    throw HuffmanError("Decoded symbol is not a 16-bit integer: " + symbol.to_text());
  return static_cast<std::int16_t>(*value);
}

// Whether the packed bits can be decoded straight to 16-bit values.
bool holds_only_int16(const CodeTable& table) {
  return !table.empty() && std::all_of(table.begin(), table.end(), [](const CodeTable::Entry& entry) {
    return entry.first.kind() == Symbol::Kind::Integer && entry.first.integer() >= -32768 &&
           entry.first.integer() <= 32767;
  });
}

}  // namespace

namespace huffman {

TableDecoder::TableDecoder(const CodeTable& table) {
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

template <class Room>
std::size_t TableDecoder::decode(std::span<const std::uint8_t> packed, std::uint64_t bit_count,
                                 std::size_t max_count, const Room& room) const {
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

template <class Room>
bool TableDecoder::step(std::span<const std::uint8_t> packed, std::uint64_t bit_count, std::uint64_t& pos,
                        const Room& room, std::size_t max_count, std::size_t& count) const {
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

std::vector<std::int16_t> TableDecoder::decode(std::span<const std::uint8_t> packed, std::uint64_t bit_count,
                                               std::size_t expected, std::size_t max_count) const {
  // Without a hint: decoding to the end yields at least bit_count / longest_ values.
  const std::uint64_t initial =
      expected ? std::min<std::uint64_t>(expected, bit_count) : bit_count / longest_;
  std::vector<std::int16_t> out(static_cast<std::size_t>(initial) + 64 + kRun);
  const auto room = [&out](std::size_t needed) {
    if (needed > out.size()) out.resize(std::max(needed, out.size() * 2 + 64 + kRun));
    return out.data();
  };
  out.resize(decode(packed, bit_count, max_count, room));
  return out;
}

std::size_t TableDecoder::decode(std::span<const std::uint8_t> packed, std::uint64_t bit_count,
                                 std::span<std::int16_t> out, std::size_t max_count) const {
  return decode(packed, bit_count, max_count, [&out](std::size_t needed) -> std::int16_t* {
    return needed <= out.size() ? out.data() : nullptr;
  });
}

void TableDecoder::fill_table() {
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

std::uint64_t TableDecoder::load(std::span<const std::uint8_t> packed, std::uint64_t pos) {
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

}  // namespace huffman

using huffman::BitWriter;
using huffman::kHeaderSize;
using huffman::kMaxField;
using huffman::PackageParts;
using huffman::split_package;
using huffman::TableDecoder;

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
