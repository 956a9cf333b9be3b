#pragma once
// LZW over bytes with typed code records: a 2-byte big-endian table limit, then
// one record per code (type 0: 1-byte code, type 1: 2-byte, type 2: 4-byte, all
// big-endian). The table starts with the 256 single bytes and grows while the
// next code is below the limit, then stays frozen; it is never reset.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// A code the decoder needed that is not in its table; what() is the code in decimal.
class LzwLookupError : public std::out_of_range {
 public:
  explicit LzwLookupError(std::uint64_t code) : std::out_of_range(std::to_string(code)), code_(code) {}
  std::uint64_t code() const { return code_; }

 private:
  std::uint64_t code_;
};

// The decoded bytes would pass the limit the caller gave decompress.
class LzwOutputLimitError : public std::length_error {
 public:
  explicit LzwOutputLimitError(std::size_t limit)
      : std::length_error("the LZW stream decodes to more than " + std::to_string(limit) + " bytes") {}
};

class LZWCoder {
 public:
  // Stores min(max_dict_size, 65535).
  explicit LZWCoder(long long max_dict_size = 32768);

  // The LZW stream of `data`; empty input gives an empty stream (no header).
  std::vector<std::uint8_t> compress(std::span<const std::uint8_t> data) const;
  // The same stream handed to `sink` in consecutive pieces as it is made, so
  // that it never needs to be held whole; nothing for empty input.
  using Sink = std::function<void(std::span<const std::uint8_t> piece)>;
  void compress(std::span<const std::uint8_t> data, const Sink& sink) const;

  static constexpr std::size_t kUnlimited = static_cast<std::size_t>(-1);

  // Decodes a stream; stops quietly at a truncated or unknown record. Stores the
  // stream's limit into max_dict_size when the input has at least 2 bytes.
  // A stream can expand to thousands of times its size, so a caller that knows
  // how much it needs passes max_output: a record that would take the result
  // past it throws LzwOutputLimitError, before any output is allocated.
  std::vector<std::uint8_t> decompress(std::span<const std::uint8_t> compressed_data,
                                       std::size_t max_output = kUnlimited);

  // The same decoding into memory the caller provides once the size is known:
  // place(size) is called exactly once, before anything is written, and
  // returns room for `size` bytes (or throws to refuse that size). Returns
  // the size. The stream may lie in that room, as when it was read into its
  // end: it is decoded where it lies when no output would reach a record
  // before it is read, else from a copy.
  std::size_t decompress(std::span<const std::uint8_t> compressed_data, std::size_t max_output,
                         const std::function<std::uint8_t*(std::size_t size)>& place);

  long long max_dict_size;
};
