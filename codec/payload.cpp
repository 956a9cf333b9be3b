#include "codec/payload.h"

#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include "coders/LZW.h"
#include "coders/huffman.h"

namespace {

static_assert(std::endian::native == std::endian::little,
              "the 16-bit value bytes are taken from memory as they lie");

// The 16-bit value bytes of a quantised matrix: its memory, row by row, little-endian.
std::span<const std::uint8_t> value_bytes(const Matrix<std::int16_t>& qcoeffs) {
  return {reinterpret_cast<const std::uint8_t*>(qcoeffs.data()), qcoeffs.size() * sizeof(std::int16_t)};
}

// rows * cols, or absent when it overflows.
std::optional<std::size_t> value_count(std::size_t rows, std::size_t cols) {
  if (cols != 0 && rows > std::numeric_limits<std::size_t>::max() / cols) return std::nullopt;
  return rows * cols;
}

void check_value_count(std::size_t values, std::size_t rows, std::size_t cols) {
  if (value_count(rows, cols) != values)
    throw CodecError("Fichier VOQ endommagé : les données décodées comptent " + std::to_string(values) +
                     " valeurs au lieu de " + std::to_string(rows) + " x " + std::to_string(cols));
}

[[noreturn]] void throw_too_much(std::size_t rows, std::size_t cols) {
  throw CodecError("Fichier VOQ endommagé : les données décodées dépassent les " + std::to_string(rows) +
                   " x " + std::to_string(cols) + " valeurs attendues");
}

// The LZW forms' decoded bytes must be even and hold exactly rows x cols values.
void check_value_bytes(std::size_t bytes, std::size_t rows, std::size_t cols) {
  if (bytes % 2 != 0)
    throw CodecError("Fichier VOQ endommagé : les données décodées comptent un nombre impair d'octets (" +
                     std::to_string(bytes) + ")");
  check_value_count(bytes / 2, rows, cols);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> compress_payload(std::string_view method,
                                                          const Matrix<std::int16_t>& qcoeffs) {
  std::vector<std::uint8_t> payload;
  const bool known = stream_payload(method, qcoeffs, [&](std::span<const std::uint8_t> piece) {
    payload.insert(payload.end(), piece.begin(), piece.end());
  });
  if (!known) return std::nullopt;
  return payload;
}

bool stream_payload(std::string_view method, const Matrix<std::int16_t>& qcoeffs, const PayloadSink& sink) {
  if (method == voq::kLzwOnly || method == voq::kLzwMasking) {
    LZWCoder().compress(value_bytes(qcoeffs), sink);
  } else if (method == voq::kHuffmanOnly || method == voq::kHuffmanMasking) {
    sink(HuffmanCoder(0).compress(qcoeffs.values()));
  } else if (method == voq::kHuffmanLzw || method == voq::kHuffmanLzwMasking) {
    LZWCoder().compress(HuffmanCoder(0).compress(qcoeffs.values()), sink);
  } else {
    return false;
  }
  return true;
}

Matrix<std::int16_t> decode_payload(std::span<const std::uint8_t> payload, std::string_view method,
                                    std::size_t rows, std::size_t cols, Matrix<std::int16_t> spare) {
  const std::optional<std::size_t> count = value_count(rows, cols);
  if (!count)
    throw CodecError("Fichier VOQ endommagé : " + std::to_string(rows) + " x " + std::to_string(cols) +
                     " valeurs ne tiennent pas en mémoire");
  // Each decoder stops as soon as its output passes what rows x cols values
  // can need, so a small crafted payload cannot expand without limit.
  const std::size_t value_bytes_needed =
      *count > LZWCoder::kUnlimited / 2 ? LZWCoder::kUnlimited : 2 * *count;
  const bool spare_fits = spare.rows() == rows && spare.cols() == cols;
  // Without a spare, the LZW forms decode into a matrix made once the decoded
  // size has been checked, and the Huffman forms into a list of checked size.
  std::optional<Matrix<std::int16_t>> decoded;
  std::vector<std::int16_t> values;
  const auto lzw_values = [&](std::size_t size) {
    check_value_bytes(size, rows, cols);
    decoded = spare_fits ? std::move(spare) : Matrix<std::int16_t>(rows, cols, Uninitialised{});
    return reinterpret_cast<std::uint8_t*>(decoded->data());
  };
  const auto huffman_values = [&](std::span<const std::uint8_t> package) {
    if (spare_fits) {
      check_value_count(HuffmanCoder(0).decompress_int16_into(package, spare.values()), rows, cols);
      decoded = std::move(spare);
    } else {
      spare = Matrix<std::int16_t>();
      values = HuffmanCoder(0).decompress_int16(package, *count, *count);
    }
  };
  try {
    if (method == voq::kLzwOnly) {
      LZWCoder().decompress(payload, value_bytes_needed, lzw_values);
    } else if (method == voq::kHuffmanOnly || method == voq::kHuffmanMasking) {
      huffman_values(payload);
    } else if (method == voq::kHuffmanLzw || method == voq::kHuffmanLzwMasking) {
      huffman_values(LZWCoder().decompress(payload, HuffmanCoder::int16_package_bound(*count)));
    } else {
      // "LZW + Masquage" and "Unknown": an LZW stream of 16-bit value bytes.
      LZWCoder().decompress(payload, value_bytes_needed, lzw_values);
    }
  } catch (const LzwOutputLimitError&) {
    throw_too_much(rows, cols);
  } catch (const HuffmanValueLimitError&) {
    throw_too_much(rows, cols);
  }
  if (decoded) return std::move(*decoded);
  check_value_count(values.size(), rows, cols);
  Matrix<std::int16_t> qcoeffs(rows, cols, Uninitialised{});
  if (!values.empty()) std::memcpy(qcoeffs.data(), values.data(), values.size() * sizeof(std::int16_t));
  return qcoeffs;
}
