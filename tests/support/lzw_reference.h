#pragma once
// LZW coding exactly as the algorithm reads, on tables of byte strings: slow,
// but obviously right, so that the fast coder can be compared with it by the
// tests and the fuzz targets.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "coders/LZW.h"

namespace lzw_reference {

using Bytes = std::vector<std::uint8_t>;

// The stream of `data` with the table limit `limit`.
inline Bytes reference_compress(const Bytes& data, long long limit) {
  if (data.empty()) return {};
  Bytes out = {static_cast<std::uint8_t>(limit >> 8), static_cast<std::uint8_t>(limit)};
  std::unordered_map<std::string, long long> table;
  for (int b = 0; b < 256; ++b) table[std::string(1, static_cast<char>(b))] = b;
  long long next_code = 256;
  auto emit = [&out](long long code) {
    if (code < 256) {
      out.insert(out.end(), {0, static_cast<std::uint8_t>(code)});
    } else {
      out.insert(out.end(), {1, static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)});
    }
  };
  std::string buffer;
  for (std::uint8_t byte : data) {
    std::string current = buffer + static_cast<char>(byte);
    if (table.count(current)) {
      buffer = current;
      continue;
    }
    emit(table.at(buffer));
    if (next_code < limit) table[current] = next_code++;
    buffer = std::string(1, static_cast<char>(byte));
  }
  emit(table.at(buffer));
  return out;
}

// The decoder as the algorithm reads, on a table of byte strings. Returns the
// decoded bytes, or sets `missing` to the code a lookup failed on.
inline Bytes reference_decompress(const Bytes& in, std::optional<std::uint64_t>& missing) {
  missing.reset();
  if (in.size() < 2) return {};
  const std::uint64_t limit = static_cast<std::uint64_t>(in[0]) << 8 | in[1];
  std::unordered_map<std::uint64_t, std::string> table;
  for (int b = 0; b < 256; ++b) table[b] = std::string(1, static_cast<char>(b));
  std::uint64_t next_code = 256;
  std::string result;
  std::optional<std::uint64_t> old_code;
  auto lookup = [&table](std::uint64_t code) -> const std::string& {
    auto it = table.find(code);
    if (it == table.end()) throw LzwLookupError(code);
    return it->second;
  };
  try {
    std::size_t pos = 2;
    while (pos < in.size()) {
      const std::uint8_t type = in[pos++];
      std::uint64_t code = 0;
      const std::size_t width = type == 0 ? 1 : type == 1 ? 2 : type == 2 ? 4 : 0;
      if (width == 0 || pos + width - 1 >= in.size()) break;
      for (std::size_t k = 0; k < width; ++k) code = code << 8 | in[pos + k];
      pos += width;
      if (!old_code) {
        result += lookup(code);
      } else if (table.count(code)) {
        const std::string entry = table[code];
        result += entry;
        if (next_code < limit) table[next_code++] = lookup(*old_code) + entry[0];
      } else {
        const std::string entry = lookup(*old_code) + lookup(*old_code)[0];
        result += entry;
        if (next_code < limit) table[next_code++] = entry;
      }
      old_code = code;
    }
  } catch (const LzwLookupError& e) {
    missing = e.code();
    return {};
  }
  return Bytes(result.begin(), result.end());
}

}  // namespace lzw_reference
