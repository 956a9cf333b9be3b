// Arbitrary bytes as a WAV image, as read from a file and as the converter
// streams it (sizes of 0 or 0xFFFFFFFF reading to the end). The copying and
// the buffer-reusing readers must agree with each other and with the located
// samples, and what they read must write and read back unchanged.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "codec/wav.h"

namespace {

bool same(const AudioSegment& a, const AudioSegment& b) {
  return a.frame_rate() == b.frame_rate() && a.sample_width() == b.sample_width() &&
         a.channels() == b.channels() && a.raw_data() == b.raw_data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<AudioSegment> copied;
  std::string copied_error;
  try {
    copied = parse_wav(data, size);
  } catch (const WavError& e) {
    copied_error = e.what();
  }

  std::optional<AudioSegment> moved;
  std::string moved_error;
  try {
    moved = parse_wav(std::vector<std::uint8_t>(data, data + size));
  } catch (const WavError& e) {
    moved_error = e.what();
  }

  if (!copied) {
    require(!moved && moved_error == copied_error, "the readers fail differently");
    return 0;
  }
  require(moved && same(*copied, *moved), "the readers read different audio");

  const WavSamples where = locate_wav_samples(data, size);
  require(where.offset + where.length <= size, "the samples lie beyond the image");
  require(where.frame_rate == copied->frame_rate() && where.channels == copied->channels(),
          "the located format differs from the audio read");
  const std::size_t frame_bytes = std::size_t(where.bits / 8) * std::size_t(where.channels);
  require(copied->frame_count() == where.length / frame_bytes,
          "the frame count differs from the located samples");

  const std::vector<std::uint8_t> written = wav_bytes(*copied);
  require(same(parse_wav(written.data(), written.size()), *copied), "the audio does not write and read back");
  return 0;
}
