// Inputs that once broke a reader, kept as they were found: each must now give
// its result or its error, and nothing else.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/wav.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct WavCase {
  const char* name;
  Bytes image;
  int frame_rate, sample_width, channels;
  std::size_t frames;
};

// A 16-bit stereo header whose data chunk promises 128 bytes and holds none:
// the copying reader once passed the empty sample buffer's null pointer to memcpy.
const WavCase kWavCases[] = {
    {"data_chunk_with_no_bytes",
     {'R',  'I',  'F',  'F',  0xA4, 0x00, 0x00, 0x00, 'W',  'A',  'V',  'E',  'f',  'm',  't',
      ' ',  0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1,
      0x02, 0x00, 0x04, 0x00, 0x10, 0x00, 'd',  'a',  't',  'a',  0x80, 0x00, 0x00, 0x00},
     44100,
     2,
     2,
     0},
};

TEST(DamagedInput, WavImagesReadAsWhatTheyHold) {
  for (const WavCase& c : kWavCases) {
    SCOPED_TRACE(c.name);
    for (const AudioSegment& audio : {parse_wav(c.image.data(), c.image.size()), parse_wav(Bytes(c.image))}) {
      EXPECT_EQ(audio.frame_rate(), c.frame_rate);
      EXPECT_EQ(audio.sample_width(), c.sample_width);
      EXPECT_EQ(audio.channels(), c.channels);
      EXPECT_EQ(audio.frame_count(), c.frames);
    }
  }
}

}  // namespace
