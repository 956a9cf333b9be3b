#include "app/waveform_envelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "support/seed.h"

namespace {

// A noisy signal with a slow tone, a burst and a few isolated spikes, so that
// column extremes sit anywhere inside their columns.
std::vector<float> test_signal(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
  std::vector<float> s(n);
  for (std::size_t i = 0; i < n; ++i)
    s[i] = 0.5f * std::sin(static_cast<float>(i) * 0.001f) + noise(rng) * (i % 997 < 50 ? 2.0f : 0.5f);
  for (std::size_t i = 13; i < n; i += n / 7 + 1) s[i] = (i % 2 ? 1.0f : -1.0f);
  return s;
}

struct EnvelopeCase {
  const char* name;
  std::size_t length;
  std::size_t first;
  std::size_t end;
  int columns;
};

class ReduceEnvelope : public ::testing::TestWithParam<EnvelopeCase> {};

// Per column of the reduction, the kept points span exactly the full line's
// minimum and maximum there; every kept point is a real sample; the line
// starts and ends where the full one does.
TEST_P(ReduceEnvelope, KeepsEveryColumnsExtremesAtTheirOwnSamples) {
  const EnvelopeCase& c = GetParam();
  const auto seed = static_cast<unsigned>(test_seed());
  const auto signal = test_signal(c.length, seed);
  const PlotLine line = reduce_envelope(signal, c.first, c.end, c.columns);

  ASSERT_EQ(line.x.size(), line.y.size());
  ASSERT_GE(line.size(), 2u);
  EXPECT_LE(line.size(), 2u * static_cast<std::size_t>(c.columns) + 2u);
  EXPECT_EQ(line.x.front(), static_cast<double>(c.first));
  EXPECT_EQ(line.x.back(), static_cast<double>(c.end - 1));
  for (std::size_t k = 0; k < line.size(); ++k) {
    ASSERT_EQ(line.x[k], std::floor(line.x[k]));
    if (k > 0) {
      ASSERT_LT(line.x[k - 1], line.x[k]) << "x must ascend at point " << k;
    }
    ASSERT_EQ(line.y[k], signal[static_cast<std::size_t>(line.x[k])]) << "point " << k << " is not a sample";
  }

  const std::size_t len = c.end - c.first;
  const auto cols = static_cast<std::size_t>(c.columns);
  std::size_t k = 0;
  for (std::size_t col = 0; col < cols; ++col) {
    const std::size_t lo = c.first + col * len / cols;
    const std::size_t hi = c.first + (col + 1) * len / cols;
    const auto [full_min, full_max] = std::minmax_element(signal.begin() + lo, signal.begin() + hi);
    double kept_min = INFINITY, kept_max = -INFINITY;
    while (k < line.size() && line.x[k] < static_cast<double>(hi)) {
      kept_min = std::min(kept_min, line.y[k]);
      kept_max = std::max(kept_max, line.y[k]);
      ++k;
    }
    ASSERT_EQ(kept_min, *full_min) << "column " << col;
    ASSERT_EQ(kept_max, *full_max) << "column " << col;
  }
}

INSTANTIATE_TEST_SUITE_P(Ranges, ReduceEnvelope,
                         ::testing::Values(EnvelopeCase{"ThreeMinutesStereoLike", 1'000'003, 0, 1'000'003,
                                                        3200},
                                           EnvelopeCase{"UnevenColumns", 100'001, 0, 100'001, 997},
                                           EnvelopeCase{"SubRange", 200'000, 5'000, 150'000, 640},
                                           EnvelopeCase{"JustAboveTwoPerColumn", 1'201, 0, 1'201, 600},
                                           EnvelopeCase{"OneColumn", 10'000, 0, 10'000, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A range of at most two samples per column gains nothing from reduction and
// comes back whole, exactly.
TEST(ReduceEnvelopeShort, KeepsShortRangesSampleForSample) {
  struct Case {
    std::size_t length, first, end;
    int columns;
  };
  const Case cases[] = {{1, 0, 1, 600}, {5001, 0, 5001, 3200}, {1200, 0, 1200, 600}, {100, 10, 60, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length << " columns " << c.columns);
    const auto signal = test_signal(c.length, 7);
    const PlotLine line = reduce_envelope(signal, c.first, c.end, c.columns);
    ASSERT_EQ(line.size(), c.end - c.first);
    for (std::size_t i = 0; i < line.size(); ++i) {
      EXPECT_EQ(line.x[i], static_cast<double>(c.first + i));
      EXPECT_EQ(line.y[i], signal[c.first + i]);
    }
  }
}

TEST(ReduceEnvelopeShort, EmptyRangeGivesNoPointAndBadRangeThrows) {
  const std::vector<float> signal(10, 0.25f);
  EXPECT_EQ(reduce_envelope(signal, 4, 4, 100).size(), 0u);
  EXPECT_THROW(reduce_envelope(signal, 0, 11, 100), std::out_of_range);
  EXPECT_THROW(reduce_envelope(signal, 6, 5, 100), std::out_of_range);
}

}  // namespace

#include "codec/signal.h"

namespace {

std::vector<std::uint8_t> pcm_bytes(const std::vector<std::int32_t>& values, int width) {
  std::vector<std::uint8_t> bytes(values.size() * static_cast<std::size_t>(width));
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto u = static_cast<std::uint32_t>(values[i]);
    for (int b = 0; b < width; ++b) bytes[i * width + b] = static_cast<std::uint8_t>(u >> (8 * b));
  }
  return bytes;
}

// The one-pass reduction of a segment gives exactly the lines reduced from
// the converted signal (audio_to_signal, then normaliser_signal), for every
// sample width, channel count and length, including a silent segment.
TEST(ReduceSegment, EqualsTheReductionOfTheConvertedSignal) {
  struct Case {
    const char* name;
    int width;
    int channels;
    std::size_t samples;
    // 0: silent. Kept below 2^22 so that distinct samples stay distinct after
    // the conversion to float and the division by the peak: with equal floats
    // either occurrence is a right extreme, and the two sides may pick different ones.
    std::int32_t amplitude;
  };
  const Case cases[] = {
      {"Pcm16Stereo", 2, 2, 300'001 * 2, 30000},
      {"Pcm16MonoFullScale", 2, 1, 123'457, 32767},
      {"Pcm8Mono", 1, 1, 50'000, 127},
      {"Pcm32Stereo", 4, 2, 80'000, 4'000'000},
      {"ShorterThanThePreview", 2, 2, 3'000, 900},
      {"Silent", 2, 2, 40'000, 0},
  };
  const auto seed = static_cast<unsigned>(test_seed());
  std::mt19937 rng(seed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uniform_int_distribution<std::int64_t> value(-static_cast<std::int64_t>(c.amplitude), c.amplitude);
    std::vector<std::int32_t> values(c.samples);
    for (auto& v : values) v = static_cast<std::int32_t>(value(rng));
    if (c.amplitude && c.width == 2)
      values[c.samples / 3] = -32768;  // the most negative sample sets the peak
    const AudioSegment audio(pcm_bytes(values, c.width), 44100, c.width, c.channels);

    const int columns = 3200;
    const std::size_t head_end = 5001;
    const SegmentEnvelopes lines = reduce_segment(audio, head_end, columns);
    const std::vector<float> signal = normaliser_signal(audio_to_signal(audio));
    EXPECT_EQ(lines.whole, reduce_envelope(signal, 0, signal.size(), columns));
    EXPECT_EQ(lines.head, reduce_envelope(signal, 0, std::min(head_end, signal.size()), columns));
  }
}

// Samples handed over in pieces of any size (a file read a buffer at a
// time, a piece ending inside a column) give reduce_pcm's whole line.
TEST(PcmEnvelope, PiecesGiveTheLineOfTheWholeBuffer) {
  struct Case {
    const char* name;
    int width;
    std::size_t samples;
    int columns;
  };
  const Case cases[] = {{"Pcm16", 2, 1'000'003, 3200},
                        {"Pcm32", 4, 250'001, 640},
                        {"Pcm8", 1, 90'000, 997},
                        {"ShortKeptWhole", 2, 3'000, 3200}};
  const auto seed = static_cast<unsigned>(test_seed());
  std::mt19937 rng(seed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes(c.samples * static_cast<std::size_t>(c.width));
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    const PlotLine whole = reduce_pcm(bytes.data(), c.samples, c.width, 0, c.columns).whole;

    PcmEnvelope envelope(c.samples, c.width, c.columns);
    std::uniform_int_distribution<std::size_t> piece(1, 40'000);
    while (envelope.added() < c.samples) {
      const std::size_t n = std::min(piece(rng), c.samples - envelope.added());
      envelope.add(bytes.data() + envelope.added() * static_cast<std::size_t>(c.width), n);
    }
    EXPECT_EQ(envelope.line(), whole);
  }
}

TEST(PcmEnvelope, UnfinishedOrInvalidEnvelopeThrows) {
  const std::vector<std::uint8_t> bytes(100, 1);
  PcmEnvelope envelope(50, 2, 10);
  envelope.add(bytes.data(), 49);
  EXPECT_THROW(envelope.line(), std::logic_error);
  EXPECT_THROW(PcmEnvelope(0, 2, 10), std::invalid_argument);
  EXPECT_THROW(PcmEnvelope(10, 3, 10), std::invalid_argument);
}

TEST(ReduceSegment, SegmentWithoutSamplesThrows) {
  const AudioSegment empty(std::vector<std::uint8_t>{}, 44100, 2, 2);
  EXPECT_THROW(reduce_segment(empty, 5001, 100), std::invalid_argument);
}

}  // namespace
