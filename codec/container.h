#pragma once
// The VOQ container: a 21-byte little-endian header, then the payload to the
// end of the file (no length, no checksum).
//
//   offset size field
//   0      4    magic "VOQ\0"
//   4      1    version major      5  1  version minor
//   6      1    method code (0..5; 6..255 read back as "Unknown")
//   7      4    fs (Hz)            11 2  frame_size
//   13     4    rows               17 4  cols

#include <QIODevice>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "codec/methods.h"

namespace voq {
inline constexpr std::array<std::uint8_t, 4> kMagic = {'V', 'O', 'Q', 0};
inline constexpr int kMagicBytes = 4;
inline constexpr int kVersionBytes = 2;
inline constexpr int kMethodBytes = 1;
inline constexpr int kFsBytes = 4;
inline constexpr int kFrameSizeBytes = 2;
inline constexpr int kRowsBytes = 4;
inline constexpr int kColsBytes = 4;
inline constexpr int kHeaderBytes =
    kMagicBytes + kVersionBytes + kMethodBytes + kFsBytes + kFrameSizeBytes + kRowsBytes + kColsBytes;
static_assert(kHeaderBytes == 21);

inline constexpr const char* kDefaultVersion = "1.0";
inline constexpr const char* kInvalidFileMessage = "Ce fichier n'est pas au format VOQ valide";
}  // namespace voq

class VoqFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What read_voq_header returns.
struct HeaderInfo {
  std::string version;               // "<major>.<minor>", e.g. "1.0"
  int compression_type = 0;          // stored code, 0..255
  std::string compression_type_str;  // its name, or "Unknown" for 6..255
  std::uint32_t fs = 0;
  std::uint16_t frame_size = 0;
  std::pair<std::uint32_t, std::uint32_t> shape{0, 0};  // (rows, cols)

  bool operator==(const HeaderInfo&) const = default;
};

// Writes the 21 header bytes at the current position, field by field (a failure
// leaves the fields before it written). Throws VoqFormatError when `version` is
// not two decimal numbers 0..255 joined by a full stop, when a value does not
// fit its field or is negative, or when `coeffs_shape` does not have exactly
// two entries; throws std::runtime_error with the device's message when a write fails.
void write_voq_header(QIODevice& file, std::int64_t fs, std::int64_t frame_size,
                      std::span<const std::int64_t> coeffs_shape, std::string_view compression_type_str,
                      std::string_view version = voq::kDefaultVersion);

// Reads the header at the current position and leaves the device just after it.
// A missing or wrong magic throws VoqFormatError(kInvalidFileMessage); a file
// ending within the version or before the method byte throws VoqFormatError; a
// size field cut short is decoded from the bytes present (0 when none).
HeaderInfo read_voq_header(QIODevice& file);
