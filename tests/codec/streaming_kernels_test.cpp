// The pieces that let the round trip stream: the codec's signal formed from
// the segment's samples by its statistics alone, the reconstruction formed a
// segment at a time, and the WAV file written a piece at a time. Each is
// compared bit for bit with the whole-signal functions it stands in for.

#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/audiosegment.h"
#include "codec/quantiser.h"
#include "codec/reconstruction.h"
#include "codec/signal.h"
#include "codec/transform.h"
#include "codec/wav.h"
#include "support/seed.h"
#include "support/workdir.h"

namespace {

// A segment of `width`-byte samples as a segment holds them (24-bit input is
// held as 4 bytes with a zero low byte, which `width` 3 stands for).
AudioSegment segment_of(const std::vector<std::int32_t>& samples, int width, int channels) {
  // Width 3 is a test-only marker: the segment itself is told a sample width of 4.
  const int held = width == 3 ? 4 : width;
  std::vector<std::uint8_t> bytes;
  for (std::int32_t s : samples) {
    // Moves a 24-bit value into the upper three bytes: -1 becomes 0xFFFFFF00, stored as 00 FF FF
    // FF. The product cannot overflow for 24-bit input, since -8388608 * 256 is exactly INT32_MIN.
    const auto v = std::uint32_t(width == 3 ? s * 256 : s);
    // Lowest byte first. Bytes above the held width are dropped, so a sample must fit its width.
    for (int b = 0; b < held; ++b) bytes.push_back(std::uint8_t(v >> (8 * b)));
  }
  return AudioSegment(std::move(bytes), 8000, held, channels);
}

// Comparing bit patterns is stricter than comparing floats: 0.0 and -0.0 differ here, and a NaN
// equals itself when its bits match.
std::vector<std::uint32_t> bits_of(std::span<const float> x) {
  std::vector<std::uint32_t> out;
  for (float v : x) out.push_back(std::bit_cast<std::uint32_t>(v));
  return out;
}

// The signal as the whole-signal steps make it.
std::vector<float> whole_signal(const AudioSegment& audio) {
  // The order matters: removing the mean moves the peak, so the signal is normalised again
  // afterwards. Each of the steps needs a statistic of the whole signal, which is what
  // signal_scale has to supply in advance.
  std::vector<float> signal = audio_to_signal(audio);
  centrer_signal_inplace(signal);
  normaliser_signal_inplace(signal);
  return signal;
}

TEST(StreamedSignal, EverySampleIsTheWholeSignalsBitForBit) {
  std::mt19937_64 rng(test_seed());
  // Captures the generator by reference, so successive calls draw different samples from one
  // seeded sequence.
  const auto random_samples = [&](std::size_t n, std::int32_t lo, std::int32_t hi) {
    std::uniform_int_distribution<std::int32_t> dist(lo, hi);
    std::vector<std::int32_t> x(n);
    for (auto& v : x) v = dist(rng);
    return x;
  };
  std::vector<std::int32_t> impulse(3000, 0);
  impulse[1234] = -20000;
  std::vector<std::int32_t> offset = random_samples(70000, 100, 300);  // a mean far from 0, two chunks
  // The lone sample is an edge case of its own: -7 scales to -1, its mean is also -1, centring
  // gives 0, and the second normalisation then meets a silent signal.
  struct Case {
    const char* name;
    std::vector<std::int32_t> samples;
    int width;
    int channels;
  } cases[] = {
      {"silence", std::vector<std::int32_t>(2048, 0), 2, 1},
      {"a single impulse", impulse, 2, 1},
      {"one sample", {-7}, 2, 1},
      {"exactly one frame", random_samples(1024, -32768, 32767), 2, 1},
      {"one frame and one sample", random_samples(1025, -32768, 32767), 2, 1},
      {"only positive samples", offset, 2, 1},
      {"several chunks, stereo", random_samples(200001 * 2, -32768, 32767), 2, 2},
      {"8-bit", random_samples(5000, -128, 127), 1, 1},
      {"24-bit", random_samples(70001, -8388608, 8388607), 3, 1},
      {"32-bit, six channels", random_samples(6 * 12000, INT32_MIN, INT32_MAX), 4, 6},
      {"32-bit extremes", {INT32_MIN, INT32_MAX, 0, 1}, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AudioSegment audio = segment_of(c.samples, c.width, c.channels);
    const std::vector<float> expected = whole_signal(audio);
    // Computed once from the whole segment; after that any range can be formed without looking at
    // the samples outside it.
    const SignalScale scale = signal_scale(audio);
    std::vector<float> all(expected.size());
    signal_samples(audio, scale, 0, all);
    EXPECT_EQ(bits_of(all), bits_of(expected));
    // Pieces anywhere, as the frames take them.
    for (int k = 0; k < 20; ++k) {
      // The position counts interleaved samples, not frames, so a piece may begin in the middle of
      // a stereo frame. The length may be 0 and may run exactly to the end.
      const std::size_t first = std::uniform_int_distribution<std::size_t>(0, expected.size() - 1)(rng);
      const std::size_t n = std::uniform_int_distribution<std::size_t>(0, expected.size() - first)(rng);
      std::vector<float> piece(n);
      signal_samples(audio, scale, first, piece);
      ASSERT_EQ(bits_of(piece), bits_of(std::span<const float>(expected).subspan(first, n))) << first;
    }
  }
}

TEST(StreamedSignal, RejectsAnEmptySegmentAndSamplesPastTheEnd) {
  EXPECT_THROW(signal_scale(AudioSegment({}, 8000, 2, 1)), SignalError);
  const AudioSegment audio = segment_of({1, 2, 3, 4}, 2, 1);
  const SignalScale scale = signal_scale(audio);
  std::vector<float> out(3);
  // Samples 1 to 3 end exactly at the segment's end, the last range that is allowed. Starting at 2
  // would need a fifth sample.
  EXPECT_NO_THROW(signal_samples(audio, scale, 1, out));
  EXPECT_THROW(signal_samples(audio, scale, 2, out), SignalError);
  // A start beyond the end is refused even when no sample is asked for.
  EXPECT_THROW(signal_samples(audio, scale, 5, std::span<float>()), SignalError);
}

// The range is symmetric, so even 32767 never yields -32768; a test that wants that value has to
// set it by hand.
Matrix<std::int16_t> random_matrix(std::size_t rows, std::size_t cols, std::mt19937_64& rng, int range) {
  Matrix<std::int16_t> m(rows, cols);
  std::uniform_int_distribution<int> dist(-range, range);
  for (auto& v : m.values()) v = std::int16_t(dist(rng));
  return m;
}

// What the decoder wrote before: the overlap-added inverse of every row,
// normalised, as 16-bit bytes, of which the first `count` samples are kept.
std::vector<std::uint8_t> whole_pcm16(const Matrix<std::int16_t>& m, std::size_t frame_size, double q,
                                      std::size_t count) {
  // Dequantises, overlap-adds and only then normalises, because the peak is known once all rows
  // have been added.
  const std::vector<double> signal = normaliser_signal(imdct(dequantifier(m, q), frame_size));
  std::vector<std::uint8_t> bytes(2 * signal.size());
  signal_to_pcm16(signal, bytes);
  // Two bytes per sample. The count must not exceed the signal's length, or resize would append
  // zero bytes instead of cutting.
  bytes.resize(2 * count);
  return bytes;
}

// Runs the two passes in the order they need: peak goes through the whole reconstruction first,
// then write_pcm16 forms it again and scales by that value. The callback appends without a lock,
// so the comparison relies on pieces arriving in order and one at a time.
std::vector<std::uint8_t> streamed_pcm16(const Reconstruction& r, std::size_t count, unsigned threads,
                                         std::size_t* pieces = nullptr) {
  std::vector<std::uint8_t> bytes;
  if (pieces) *pieces = 0;
  r.write_pcm16(
      r.peak(threads), count,
      [&](std::span<const std::uint8_t> piece) {
        // A piece never splits a 16-bit sample between two calls.
        EXPECT_EQ(piece.size() % 2, 0u);
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        if (pieces) ++*pieces;
      },
      threads);
  return bytes;
}

TEST(StreamedReconstruction, MatchesTheWholeSignalOnAnyNumberOfThreads) {
  std::mt19937_64 rng(test_seed());
  Matrix<std::int16_t> impulse(4, 1024, 0);
  impulse(2, 5) = 300;
  Matrix<std::int16_t> loud = random_matrix(6, 16, rng, 32767);
  // The lowest 16-bit value, which random_matrix cannot draw.
  loud(0, 0) = -32768;
  struct Case {
    const char* name;
    Matrix<std::int16_t> values;
    std::size_t frame_size;
    int channels;  // the samples written are those of whole frames of this many
  } cases[] = {
      {"silence", Matrix<std::int16_t>(3, 1024, 0), 1024, 1},
      {"a single impulse", impulse, 1024, 1},
      {"no row", Matrix<std::int16_t>(0, 1024), 1024, 1},
      {"one row", random_matrix(1, 1024, rng, 40), 1024, 1},
      {"two rows, stereo", random_matrix(2, 1024, rng, 40), 1024, 2},
      {"many rows, six channels", random_matrix(301, 1024, rng, 200), 1024, 6},
      {"short frames, extreme values", loud, 16, 1},
      {"the smallest frame", random_matrix(50, 2, rng, 1000), 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double q = 0.02;
    const std::size_t rows = c.values.rows();
    const Reconstruction r(c.values.values(), rows, c.frame_size, q);
    ASSERT_EQ(r.length(), imdct_length(rows, c.frame_size));
    const std::vector<double> whole = imdct(dequantifier(c.values, q), c.frame_size);
    std::vector<double> formed(whole.size());
    // The rows overlap by half a frame, so they form rows + 1 segments of half a frame each. With
    // no row, one silent segment is left.
    r.segments(0, rows + 1, formed);
    // Compares the bytes of the doubles, so even a zero of the other sign would count as a
    // difference.
    ASSERT_EQ(std::memcmp(formed.data(), whole.data(), whole.size() * sizeof(double)), 0);
    double peak = 0;
    for (double v : whole) peak = std::max(peak, std::abs(v));
    // Rounds down to whole frames of all channels: 301 rows give 302 * 512 = 154624 samples, of
    // which six channels keep 25770 * 6 = 154620.
    const std::size_t count = whole.size() / std::size_t(c.channels) * std::size_t(c.channels);
    const std::vector<std::uint8_t> expected = whole_pcm16(c.values, c.frame_size, q, count);
    // Sixteen threads outnumber the rows in several cases, so some may have nothing to do. Neither
    // the peak nor the bytes may depend on how the work is split.
    for (unsigned threads : {1u, 3u, 16u, 0u}) {
      SCOPED_TRACE(threads);
      EXPECT_EQ(r.peak(threads), peak);
      EXPECT_EQ(streamed_pcm16(r, count, threads), expected);
    }
  }
}

TEST(StreamedReconstruction, ALongRecordingComesInSeveralPiecesOfWholeSamples) {
  std::mt19937_64 rng(test_seed());
  const Matrix<std::int16_t> m = random_matrix(9000, 1024, rng, 30);  // 4.6 million samples
  const Reconstruction r(m.values(), m.rows(), 1024, 0.02);
  // One sample short of the full length, so the output stops inside the last segment and not on
  // its border.
  const std::size_t count = r.length() - 1;
  std::size_t pieces = 0;
  EXPECT_EQ(streamed_pcm16(r, count, 0, &pieces), whole_pcm16(m, 1024, 0.02, count));
  EXPECT_GT(pieces, 1u);
}

TEST(StreamedReconstruction, RejectsShapesTheInverseCannotTake) {
  // Exactly three rows of 1024. The odd-frame case below uses 15 values for one row of 15, so its
  // count is right and the odd size alone is at issue.
  const std::vector<std::int16_t> values(3 * 1024, 1);
  EXPECT_THROW(Reconstruction(values, 2, 1024, 0.02), TransformError);  // more values than rows
  EXPECT_THROW(Reconstruction(values, 3, 1, 0.02), TransformError);     // a frame of one sample
  EXPECT_THROW(Reconstruction(std::span(values).first(15), 1, 15, 0.02), TransformError);  // odd frame
  const Reconstruction r(values, 3, 1024, 0.02);
  std::vector<double> out(512);
  // Three rows give four segments, numbered 0 to 3, so this request runs past the last one.
  EXPECT_THROW(r.segments(3, 5, out), TransformError);
  EXPECT_THROW(r.write_pcm16(1.0, r.length() + 1, [](std::span<const std::uint8_t>) {}), TransformError);
}

TEST(StreamedWavFile, PiecesGiveTheBytesOfTheWholeExport) {
  const ScopedWorkdir dir;
  struct Case {
    const char* name;
    int width;
    int channels;
    std::size_t frames;
  } cases[] = {
      {"8-bit mono", 1, 1, 70001},
      {"16-bit stereo", 2, 2, 5000},
      {"32-bit six channels", 4, 6, 700},
      {"no sample", 2, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> data(std::size_t(c.width * c.channels) * c.frames);
    // The pattern repeats every 256 bytes, and 65539 is not a multiple of 256, so a piece written
    // twice or in the wrong place changes the file.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 37 + 11);
    export_wav(dir.file("whole.wav"), data, 22050, c.width, c.channels);
    {
      // The total size is given at the start because the header, which states it, comes before the
      // samples.
      WavFileWriter writer(dir.file("pieces.wav"), 22050, c.width, c.channels, data.size());
      // The 70001 bytes of the 8-bit case are split into 65539 and 4462; the other cases fit in
      // one piece. With no samples the loop is skipped and commit still has to produce a valid
      // file.
      for (std::size_t pos = 0; pos < data.size(); pos += 65539)
        writer.write(std::span(data).subspan(pos, std::min<std::size_t>(65539, data.size() - pos)));
      writer.commit();
    }
    QFile whole(dir.file("whole.wav")), pieces(dir.file("pieces.wav"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    ASSERT_TRUE(pieces.open(QIODevice::ReadOnly));
    EXPECT_EQ(pieces.readAll(), whole.readAll());
  }
}

TEST(StreamedWavFile, ASizeOtherThanTheHeadersLeavesThePreviousFile) {
  const ScopedWorkdir dir;
  const std::vector<std::uint8_t> previous(8, 1);
  export_wav(dir.file("out.wav"), previous, 8000, 2, 1);
  // The lambda closes the file on return, so no handle stays open on it while the writers below
  // work on the same path.
  const QByteArray before = [&] {
    QFile f(dir.file("out.wav"));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  const std::vector<std::uint8_t> four(4, 2);
  {
    // Announces 8 bytes but gets 4. The shortfall can be seen only at commit, whereas too many
    // bytes are refused by write itself. In both cases the writer is destroyed without replacing
    // the earlier file.
    WavFileWriter writer(dir.file("out.wav"), 8000, 2, 1, 8);
    writer.write(four);
    EXPECT_THROW(writer.commit(), AudioSegmentError);  // four bytes short
  }
  {
    WavFileWriter writer(dir.file("out.wav"), 8000, 2, 1, 2);
    EXPECT_THROW(writer.write(four), AudioSegmentError);  // two bytes too many
  }
  // A 16-bit stereo frame takes 4 bytes, so a size of 2 is refused by the constructor.
  EXPECT_THROW(WavFileWriter(dir.file("out.wav"), 8000, 2, 2, 2), AudioSegmentError);  // half a frame
  QFile f(dir.file("out.wav"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
}

}  // namespace
