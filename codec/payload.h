#pragma once
// The payload of a VOQ file by method: the quantised values coded with the
// method's coders, and decoded back with limits taken from the matrix shape,
// so that a small crafted payload cannot expand without bound.
//
//   "LZW only", "LZW + Masquage" (and "Unknown" when decoding):
//       LZW stream of the 16-bit little-endian value bytes
//   "Huffman only", "Huffman + Masquage":            Huffman package of the values
//   "Huffman + LZW", "Huffman + LZW + Masquage":     LZW stream of that package

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "codec/matrix.h"
#include "codec/methods.h"

// An error of the round trip or of its payload (a decoded size that differs
// from the header's shape, a method without payload, no audio).
class CodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The payload of `qcoeffs` for `method`, with fresh coders; absent for a name
// outside the method table. A coder's own error (a package too large for its
// length fields) passes through.
std::optional<std::vector<std::uint8_t>> compress_payload(std::string_view method,
                                                          const Matrix<std::int16_t>& qcoeffs);

// The same payload handed to `sink` in consecutive pieces as it is made (an
// LZW stream a megabyte at a time, a Huffman package whole), so that it need
// not be held whole; false, with nothing handed over, for a name outside the
// method table.
using PayloadSink = std::function<void(std::span<const std::uint8_t> piece)>;
bool stream_payload(std::string_view method, const Matrix<std::int16_t>& qcoeffs, const PayloadSink& sink);

// Decodes a payload by `method` into the rows x cols quantised matrix. The
// decoded value count (and for LZW forms the even byte count) is checked
// against rows * cols before the matrix is allocated; a mismatch throws
// CodecError. The coders stop with an error as soon as their output passes
// what rows * cols values can need. A `spare` matrix of the rows x cols shape
// lends its memory to the decoder (its values are overwritten), which spares
// mapping fresh pages. The payload may lie in the spare's memory: for the
// LZW forms at its end (the stream is then decoded where it lies when the
// values never overtake the records still to be read, else from a copy), for
// the Huffman + LZW forms anywhere, as the stream is decoded to the Huffman
// package before any value is written there.
Matrix<std::int16_t> decode_payload(std::span<const std::uint8_t> payload, std::string_view method,
                                    std::size_t rows, std::size_t cols, Matrix<std::int16_t> spare = {});
