// Arbitrary bytes as an LZW stream. The decoder must stay within its input,
// agree with the reference decoder (the same bytes, or a lookup error on the
// same code), stop at an output limit to the byte, and whatever it decodes
// must code and decode back unchanged under the stream's own table limit.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "check.h"
#include "coders/LZW.h"
#include "support/lzw_reference.h"

namespace {

// Outputs beyond these sizes are not compared with the reference decoder,
// whose table of strings costs about as much again, nor with the reference
// encoder, whose time grows with the output times its longest string.
constexpr std::size_t kCompared = std::size_t{1} << 18;
constexpr std::size_t kRecodeCompared = std::size_t{1} << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> stream(data, size);
  std::optional<std::vector<std::uint8_t>> decoded;
  std::optional<std::uint64_t> missing;
  try {
    decoded = LZWCoder().decompress(stream, kCompared);
  } catch (const LzwLookupError& e) {
    missing = e.code();
  } catch (const LzwOutputLimitError&) {
    return 0;
  }

  const std::vector<std::uint8_t> copy(stream.begin(), stream.end());
  std::optional<std::uint64_t> reference_missing;
  const std::vector<std::uint8_t> reference = lzw_reference::reference_decompress(copy, reference_missing);
  require(missing == reference_missing, "the lookup error differs from the reference");
  if (!decoded) return 0;
  require(*decoded == reference, "the decoded bytes differ from the reference");

  require(LZWCoder().decompress(stream, decoded->size()) == *decoded,
          "a limit equal to the output refuses it");
  if (!decoded->empty()) {
    bool refused = false;
    try {
      LZWCoder().decompress(stream, decoded->size() - 1);
    } catch (const LzwOutputLimitError&) {
      refused = true;
    }
    require(refused, "a limit one byte short of the output lets it through");
  }

  const long long limit = size >= 2 ? (data[0] << 8 | data[1]) : 32768;
  const std::vector<std::uint8_t> recoded = LZWCoder(limit).compress(*decoded);
  if (decoded->size() <= kRecodeCompared)
    require(recoded == lzw_reference::reference_compress(*decoded, limit),
            "the coded stream differs from the reference");
  require(LZWCoder().decompress(recoded) == *decoded, "the decoded bytes do not code back");
  require(LZWCoder().decompress(LZWCoder(limit).compress(stream)) == copy, "the input does not code back");
  return 0;
}
