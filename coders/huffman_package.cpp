// Writing and reading the Huffman package. The writer checks that each length
// fits its 32-bit field and the precision its byte, then appends the header,
// the code-table text and the bit text packed eight bits to a byte, first bit
// in the most significant position, the last byte filled with zero bits. The
// reader checks every length against the bytes present before it reads: the
// code table must lie within the package and be strict UTF-8, while missing
// packed bytes only shorten the bits, and bytes beyond the valid bits are not
// read.

#include "coders/huffman_package.h"

#include <string>
#include <vector>

#include "coders/huffman.h"

namespace {

std::uint32_t read_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void append_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

namespace huffman {

PackageParts split_package(std::span<const std::uint8_t> package) {
  if (package.size() < kHeaderSize) throw HuffmanError("Invalid package format");
  PackageParts parts;
  const std::uint32_t codes_len = read_be32(package.data());
  parts.encoded_len = read_be32(package.data() + 4);
  parts.precision = package[9];
  if (codes_len > package.size() - kHeaderSize)
    throw HuffmanError("Corrupted package - codes length mismatch");
  parts.codes_text = {reinterpret_cast<const char*>(package.data() + kHeaderSize), codes_len};
  if (const auto bad = invalid_utf8_offset(parts.codes_text); bad != std::string_view::npos)
    throw HuffmanError("Invalid UTF-8 in the code table at byte " + std::to_string(bad));
  parts.packed = package.subspan(kHeaderSize + codes_len);
  return parts;
}

}  // namespace huffman

using huffman::kHeaderSize;
using huffman::kMaxField;

std::uint8_t HuffmanCoder::precision_byte() const {
  if (precision < 0 || precision > 255)
    throw HuffmanError("Precision " + std::to_string(precision) +
                       " does not fit in the package's byte (0 to 255)");
  return static_cast<std::uint8_t>(precision);
}

std::vector<std::uint8_t> HuffmanCoder::assemble(const std::string& codes_text,
                                                 std::uint64_t bit_count) const {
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
    for (std::size_t k = 0; k < 8; ++k)
      byte = static_cast<std::uint8_t>((byte << 1) | (i + k < bits.size() && bits[i + k] == '1'));
    out.push_back(byte);
  }
  return out;
}

HuffmanUnpacked HuffmanCoder::unpackage(std::span<const std::uint8_t> package) const {
  const huffman::PackageParts parts = huffman::split_package(package);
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
