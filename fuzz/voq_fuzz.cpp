// Arbitrary bytes as a VOQ file: the header is read from a device as the
// round trip reads it, and the rest is decoded by the method the header names
// into its rows x cols matrix and dequantised. Every damage must end in an
// error of the format, the coders or the decoder, never in a crash, a read out
// of bounds or an allocation the file does not justify.

#include <QBuffer>
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <span>
#include <stdexcept>

#include "check.h"
#include "codec/container.h"
#include "codec/payload.h"
#include "codec/quantiser.h"

namespace {

// Larger matrices are legitimate but cost their size in memory; the fuzzer
// learns nothing more from them.
constexpr std::uint64_t kMostValues = std::uint64_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  QBuffer file(&bytes);
  file.open(QIODevice::ReadOnly);

  HeaderInfo info;
  try {
    info = read_voq_header(file);
  } catch (const VoqFormatError&) {
    return 0;
  }
  const auto [rows, cols] = info.shape;
  if (std::uint64_t{rows} * cols > kMostValues) return 0;
  const std::span<const std::uint8_t> payload(data + file.pos(), size - std::size_t(file.pos()));

  try {
    const Matrix<float> coeffs =
        dequantifier(decode_payload(payload, info.compression_type_str, rows, cols), 0.02);
    require(coeffs.rows() == rows && coeffs.cols() == cols, "the matrix does not have the header's shape");
  } catch (const std::bad_alloc&) {
    require(false, "decoding ran out of memory");
  } catch (const std::exception&) {
    // CodecError, HuffmanError and LzwLookupError: the file is refused with a message.
  }
  return 0;
}
