/*
 * Checks the audio maths against slow or hand-worked references: 16-bit samples become a
 * peak-scaled float signal and go back to PCM, the FFT and DCT routines are compared with their
 * defining sums, the overlapped frame transform is inverted, and coefficients are rounded to
 * 16-bit steps. Small helpers build the segments, the seeded noise and the reference transforms
 * that the tests share. Where threads take part, plans and transforms are shared read-only while
 * scratch and output buffers belong to one thread, and those results must match exactly, not just
 * closely.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "codec/fft.h"
#include "codec/quantiser.h"
#include "codec/signal.h"
#include "codec/transform.h"
#include "support/seed.h"

namespace {

// Packs samples as little-endian 16-bit PCM, the two-byte width passed to the segment. Going
// through uint16_t first makes the shift work on the bit pattern: -2 becomes 0xFFFE and is stored
// as FE FF.
AudioSegment segment_of(const std::vector<std::int16_t>& samples, int channels, int rate = 8000) {
  std::vector<std::uint8_t> bytes;
  for (std::int16_t s : samples) {
    bytes.push_back(std::uint8_t(std::uint16_t(s)));
    bytes.push_back(std::uint8_t(std::uint16_t(s) >> 8));
  }
  return AudioSegment(std::move(bytes), rate, 2, channels);
}

// The same seed gives the same samples within one build, so a failing case can be run again with
// the data it failed on.
std::vector<double> random_signal(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> x(n);
  for (double& v : x) v = dist(rng);
  return x;
}

// Orthonormal DCT weight: sqrt(1/n) for the constant term and sqrt(2/n) for the rest, so n = 4
// gives 0.5 and about 0.707. With these weights DCT-III is both the transpose and the inverse of
// DCT-II.
double scale(std::size_t k, std::size_t n) { return std::sqrt((k == 0 ? 1.0 : 2.0) / double(n)); }

// Reference DCT-II taken straight from the definition, in n * n steps. For x = {1, 0}, both
// outputs are about 0.707: sqrt(1/2) * 1 for k = 0, and 1 * cos(pi/4) for k = 1.
std::vector<double> direct_dct2(const std::vector<double>& x) {
  const std::size_t n = x.size();
  std::vector<double> out(n);
  for (std::size_t k = 0; k < n; ++k) {
    // Adding up in long double keeps the rounding error of the reference from growing with n where
    // that type is wider than double.
    long double sum = 0;
    for (std::size_t i = 0; i < n; ++i)
      sum += x[i] * std::cos(std::numbers::pi * double(k) * double(2 * i + 1) / double(2 * n));
    out[k] = scale(k, n) * double(sum);
  }
  return out;
}

// Reference DCT-III. The weight depends on the summation index k here, so it has to stay inside
// the loop instead of being applied to the finished sum as in direct_dct2.
std::vector<double> direct_dct3(const std::vector<double>& X) {
  const std::size_t n = X.size();
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    long double sum = 0;
    for (std::size_t k = 0; k < n; ++k)
      sum += scale(k, n) * X[k] * std::cos(std::numbers::pi * double(k) * double(2 * i + 1) / double(2 * n));
    out[i] = double(sum);
  }
  return out;
}

TEST(SignalConversion, AudioToSignalScalesByThePeakAndKeepsChannelsInterleaved) {
  // The divisor is the largest absolute sample over all channels together: in the stereo case 200
  // divides both left and right, giving 100/200 = 0.5 and -200/200 = -1. Silence has a peak of 0
  // and must come out as zeros, not as NaN from 0/0. The quotients are exact in binary, which is
  // why plain equality works.
  struct Case {
    const char* name;
    std::vector<std::int16_t> samples;
    int channels;
    std::vector<float> expected;
  } cases[] = {
      {"peak of -32768", {0, 16384, -32768}, 1, {0.0f, 0.5f, -1.0f}},
      {"silence stays zero", {0, 0, 0, 0}, 1, {0, 0, 0, 0}},
      {"stereo interleaved", {100, -200, 50, 0}, 2, {0.5f, -1.0f, 0.25f, 0.0f}},
  };
  for (const Case& c : cases) {
    const AudioSegment audio = segment_of(c.samples, c.channels);
    EXPECT_EQ(audio_to_signal(audio), c.expected) << c.name;
    // Prefilled with a value no scaled sample can reach, so an element the span overload leaves
    // unwritten shows up.
    std::vector<float> filled(c.samples.size(), 7.0f);
    audio_to_signal(audio, filled);
    EXPECT_EQ(filled, c.expected) << c.name << ", filling a span";
  }
  // An empty segment has no peak and is an error, unlike silence.
  EXPECT_THROW(audio_to_signal(segment_of({}, 1)), SignalError);
  std::vector<float> short_by_one(2);
  EXPECT_THROW(audio_to_signal(segment_of({1, 2, 3}, 1), short_by_one), SignalError);
}

TEST(SignalConversion, CentreAndNormalise) {
  // The mean, 2, is subtracted from each sample; the float and double overloads must agree on
  // this.
  EXPECT_EQ(centrer_signal(std::vector<float>{1, 2, 3}), (std::vector<float>{-1, 0, 1}));
  EXPECT_EQ(centrer_signal(std::vector<double>{1, 2, 3}), (std::vector<double>{-1, 0, 1}));
  // Division is by the largest magnitude, here 2 from the negative sample, so signs survive and
  // the result stays within [-1, 1]. An all-zero signal is returned as it is, while an empty one
  // throws.
  EXPECT_EQ(normaliser_signal(std::vector<float>{0.5f, -2.0f}), (std::vector<float>{0.25f, -1.0f}));
  EXPECT_EQ(normaliser_signal(std::vector<double>{0, 0, 0}), (std::vector<double>{0, 0, 0}));
  EXPECT_THROW(normaliser_signal(std::vector<double>{}), SignalError);
}

TEST(SignalConversion, SignalToAudioClipsAndTruncatesTowardsZero) {
  // Values are clipped to [-1, 1], multiplied by 32767 and cut towards zero. So 1.5 gives 32767,
  // -2.0 gives -32767 and never -32768, 32766.67 gives 32766 where rounding would give 32767, and
  // -0.33 gives 0.
  const std::vector<double> signal = {1.0, -1.0, 1.5, -2.0, 32766.67 / 32767.0, -0.33 / 32767.0, 0.0};
  const AudioSegment audio = signal_to_audio(signal, 22050);
  EXPECT_EQ(audio.channels(), 1);
  EXPECT_EQ(audio.sample_width(), 2);
  EXPECT_EQ(audio.frame_rate(), 22050);
  EXPECT_EQ(audio.get_array_of_samples(),
            (std::vector<std::int32_t>{32767, -32767, 32767, -32767, 32766, 0, 0}));
  // Two bytes per sample, prefilled with a pattern so that bytes left unwritten would differ from
  // the segment's data.
  std::vector<std::uint8_t> bytes(2 * signal.size(), 0x55);
  signal_to_pcm16(signal, bytes);
  EXPECT_EQ(bytes, audio.raw_data()) << "the bytes alone";
  std::vector<std::uint8_t> short_by_one(2 * signal.size() - 1);
  EXPECT_THROW(signal_to_pcm16(signal, short_by_one), SignalError);
}

TEST(Fft, OrthonormalDctMatchesTheDirectFormula) {
  const auto seed = static_cast<unsigned>(test_seed());
  // Covers the one-point transform, an odd prime length and powers of two, since an FFT may take
  // different paths for them.
  for (std::size_t n : {1u, 2u, 7u, 64u, 1024u}) {
    const std::vector<double> x = random_signal(n, seed + unsigned(n));
    std::vector<double> fast(n), back(n);
    dct2_orthonormal(x, fast);
    // The inverse is fed x and not the output of dct2_orthonormal, so matching errors in the two
    // directions cannot cancel out.
    dct3_orthonormal(x, back);
    const std::vector<double> slow = direct_dct2(x), slow_back = direct_dct3(x);
    for (std::size_t k = 0; k < n; ++k) {
      // The tolerance grows with n because rounding errors add up over n terms; for n = 1024 it is
      // about 1e-9.
      ASSERT_NEAR(fast[k], slow[k], 1e-12 * double(n)) << "DCT-II n=" << n << " k=" << k;
      ASSERT_NEAR(back[k], slow_back[k], 1e-12 * double(n)) << "DCT-III n=" << n << " k=" << k;
    }
  }
}

TEST(Fft, BuffersOfAnyAlignmentAndManyThreadsGiveTheSameResult) {
  const std::size_t n = 1024;
  const std::vector<double> x = random_signal(n, 7);
  std::vector<double> reference(n);
  dct2_orthonormal(x, reference);

  // One element off the allocation's start: no longer SIMD-aligned.
  std::vector<double> shifted_in(n + 1), shifted_out(n + 1);
  std::copy(x.begin(), x.end(), shifted_in.begin() + 1);
  // Both spans start 8 bytes into their allocation. The results must equal the aligned ones
  // exactly, so alignment may not change the order of the arithmetic.
  dct2_orthonormal(std::span<const double>(shifted_in).subspan(1), std::span<double>(shifted_out).subspan(1));
  EXPECT_TRUE(std::equal(reference.begin(), reference.end(), shifted_out.begin() + 1));

  std::vector<std::thread> threads;
  // Sized before the threads start and read after they are joined. Each thread touches just its
  // own element, so no lock is needed.
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Output buffers are local to the thread; x and reference are shared but only read. The
      // index t is captured by value because the loop goes on changing it.
      std::vector<double> out(n), back(n);
      for (int i = 0; i < 200; ++i) {
        dct2_orthonormal(x, out);
        dct3_orthonormal(out, back);
        if (out != reference) ++mismatches[t];
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

// One plan object serves every thread at once, each with its own scratch, and
// gives what the one-off functions give; a buffer of another size is refused.
TEST(Fft, OnePlanServesManyThreads) {
  const std::size_t n = 1024;
  const std::vector<double> x = random_signal(n, 3);
  std::vector<double> dct2(n), dct3(n);
  // A real input of n samples has n/2 + 1 distinct bins, the others being complex conjugates: 513
  // for n = 1024.
  std::vector<std::complex<double>> spectrum(n / 2 + 1);
  dct2_orthonormal(x, dct2);
  dct3_orthonormal(x, dct3);
  rfft(x, spectrum);

  // The plans are const and used by all threads at once, so a call may keep its working state
  // nowhere but in the scratch passed to it.
  const Dct2Plan forward(n);
  const Dct3Plan inverse(n);
  const RfftPlan real(n);
  std::vector<std::thread> threads;
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // One scratch serves the three plans in turn, so it must carry nothing from one call that
      // changes the next.
      FftScratch scratch;
      // Odd threads work on buffers one element off their allocation's start.
      const std::size_t off = std::size_t(t % 2);
      std::vector<double> in(n + off), out(n + off);
      std::copy(x.begin(), x.end(), in.begin() + std::ptrdiff_t(off));
      const std::span<const double> src = std::span<const double>(in).subspan(off);
      const std::span<double> dst = std::span<double>(out).subspan(off);
      std::vector<std::complex<double>> bins(n / 2 + 1);
      for (int i = 0; i < 100; ++i) {
        forward(src, dst, scratch);
        if (!std::equal(dst.begin(), dst.end(), dct2.begin())) ++mismatches[t];
        inverse(src, dst, scratch);
        if (!std::equal(dst.begin(), dst.end(), dct3.begin())) ++mismatches[t];
        real(src, bins, scratch);
        if (bins != spectrum) ++mismatches[t];
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(8, 0));

  FftScratch scratch;
  std::vector<double> shorter(n - 1);
  // Input and output are both 1023 long, so they agree with each other and are refused only for
  // differing from the plan's 1024.
  EXPECT_THROW(forward(std::span<const double>(x).first(n - 1), shorter, scratch), std::invalid_argument);
  EXPECT_THROW(Dct2Plan(0), std::invalid_argument);
}

TEST(Fft, RealFftIsTheUnnormalisedDft) {
  // Both 8 and 9 samples give 5 bins; the odd length has no bin at exactly half the sample rate.
  for (std::size_t n : {8u, 9u, 1024u}) {
    const std::vector<double> x = random_signal(n, 11);
    std::vector<std::complex<double>> out(n / 2 + 1);
    rfft(x, out);
    for (std::size_t j = 0; j < out.size(); ++j) {
      std::complex<double> sum = 0;
      for (std::size_t i = 0; i < n; ++i)
        sum += x[i] * std::polar(1.0, -2 * std::numbers::pi * double(j * i) / double(n));
      // The sum is compared without any 1/n factor, so code that inverts this transform has to
      // apply that factor itself.
      ASSERT_NEAR(std::abs(out[j] - sum), 0.0, 1e-9 * double(n)) << "n=" << n << " bin " << j;
    }
  }
  // Bins lie rate/n apart, 8000/8 = 1000 Hz, and end at half the rate.
  EXPECT_EQ(rfft_frequencies(8, 8000), (std::vector<double>{0, 1000, 2000, 3000, 4000}));
}

TEST(LappedTransform, FrameCounts) {
  // Frames of 1024 start every 512 samples and must fit inside the signal, so 1535 samples give 1
  // frame and 1536 give (1536 - 1024)/512 + 1 = 2. A signal shorter than a frame gives none.
  struct Case {
    std::size_t length, frame_size, frames;
  } cases[] = {
      {1023, 1024, 0}, {1024, 1024, 1}, {1535, 1024, 1}, {1536, 1024, 2}, {4096, 1024, 7}, {44100, 1024, 85},
      {0, 1024, 0},    {5, 5, 1},       {6, 5, 1},       {7, 5, 2},  // odd N: the counted frame may be short
  };
  for (const Case& c : cases) {
    const std::vector<double> signal(c.length, 0.25);
    const Matrix<double> coeffs = mdct(signal, c.frame_size);
    EXPECT_EQ(mdct_frame_count(c.length, c.frame_size), c.frames) << c.length << "/" << c.frame_size;
    EXPECT_EQ(coeffs.rows(), c.frames) << c.length << "/" << c.frame_size;
    // With no frame the result has the one-dimensional shape {0}, not 0 rows of frame_size
    // columns, so callers must not read a column count from it.
    EXPECT_EQ(coeffs.one_dimensional(), c.frames == 0);
    if (c.frames > 0) {
      EXPECT_EQ(coeffs.shape(), (std::vector<std::size_t>{c.frames, c.frame_size}));
    }
  }
  EXPECT_EQ(mdct(std::vector<float>(1000, 1.0f)).shape(), std::vector<std::size_t>{0});
}

TEST(LappedTransform, ConstantSignalGivesTheDctOfTheWindowInEveryRow) {
  const std::vector<float> signal(4096, 0.5f);
  const Matrix<double> coeffs = mdct(signal);
  // The window is sin(pi * (i + 0.5) / 1024). The half-sample offset keeps the ends above zero and
  // puts the maximum between samples 511 and 512.
  std::vector<double> window = sine_window(1024);
  EXPECT_NEAR(window[0], 0.0015340, 1e-7);
  EXPECT_NEAR(window[511], 0.9999988, 1e-7);
  // Each frame of a constant signal sees the same samples, so all rows equal the DCT of the window
  // times 0.5.
  for (double& w : window) w *= 0.5;
  const std::vector<double> expected = direct_dct2(window);
  for (std::size_t i = 0; i < coeffs.rows(); ++i)
    for (std::size_t k = 0; k < 1024; ++k) ASSERT_NEAR(coeffs(i, k), expected[k], 1e-10) << i << "," << k;
}

TEST(LappedTransform, InverseRestoresTheSignalBetweenTheFirstAndLastHalfFrames) {
  const auto seed = static_cast<unsigned>(test_seed());
  const std::vector<double> x = random_signal(4096, seed);
  const Matrix<double> coeffs = mdct(x);
  ASSERT_EQ(coeffs.rows(), 7u);
  const std::vector<double> back = imdct(coeffs);
  ASSERT_EQ(back.size(), 4096u);
  // The window is applied in both directions, and where two frames overlap the squared weights add
  // up to sin² + cos² = 1. That holds from 512 up to 3584, where two frames cover each sample.
  for (std::size_t i = 512; i < 3584; ++i) ASSERT_NEAR(back[i], x[i], 1e-12) << i;
  const std::vector<double> window = sine_window(1024);
  // The first half frame is covered by frame 0 alone, so its samples keep the factor window².
  for (std::size_t i = 0; i < 512; ++i) ASSERT_NEAR(back[i], x[i] * window[i] * window[i], 1e-12) << i;

  // The output holds (rows + 1) * 512 samples, so no rows still give 512 zeros. A width of 1000 is
  // refused because it differs from the default frame size.
  EXPECT_EQ(imdct(Matrix<float>(0, 1024)), std::vector<double>(512, 0.0));
  EXPECT_EQ(imdct(Matrix<float>()), std::vector<double>(512, 0.0));
  EXPECT_THROW(imdct(Matrix<float>(2, 1000)), TransformError);
}

// One transform object shared by several threads, each with its own scratch,
// gives the rows of mdct and the output of imdct bit for bit.
TEST(LappedTransform, OneObjectServesManyThreads) {
  // 40 half frames give 39 rows, which do not divide evenly among four threads.
  const std::vector<double> x = random_signal(40 * 512, 9);
  const Matrix<double> expected = mdct(x);
  const std::vector<double> expected_back = imdct(expected);
  const LappedTransform transform(1024);
  EXPECT_EQ(transform.hop(), 512u);

  Matrix<double> coeffs(expected.rows(), 1024);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      LappedTransform::Scratch scratch(transform);
      // Thread t takes rows t, t + 4, t + 8 and so on. The matrix has its full size beforehand and
      // no two threads write the same row.
      for (std::size_t i = t; i < coeffs.rows(); i += 4)
        transform.forward_frame(x, i, coeffs.row(i), scratch);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(coeffs, expected);

  LappedTransform::Scratch scratch(transform);
  // Must start at zero because rows are added into it. Neighbouring rows share 512 output samples,
  // so this part runs on one thread.
  std::vector<double> back(imdct_length(coeffs.rows()), 0.0);
  for (std::size_t i = 0; i < coeffs.rows(); ++i)
    transform.inverse_accumulate(coeffs.row(i), i, back, scratch);
  EXPECT_EQ(back, expected_back);

  std::vector<double> row(1000);
  EXPECT_THROW(transform.forward_frame(x, 0, row, scratch), TransformError);
  EXPECT_THROW(transform.inverse_accumulate(std::span<const double>(row), 0, back, scratch), TransformError);
  EXPECT_THROW(LappedTransform(1), TransformError);
}

TEST(Quantiser, RoundsHalfToEvenAndDequantisesInSinglePrecision) {
  // Ties go to the even neighbour: 0.75/0.5 = 1.5 gives 2, and 1.25/0.5 = 2.5 also gives 2.
  // Quotients beyond the 16-bit range stop at 32767 or -32768 instead of wrapping round.
  struct Case {
    double value, step;
    std::int16_t expected;
  } cases[] = {
      {0.25, 0.5, 0}, {0.75, 0.5, 2},     {1.25, 0.5, 2},  {-0.25, 0.5, 0},   {0.5, 1, 0},
      {1.5, 1, 2},    {2.5, 1, 2},        {-0.5, 1, 0},    {-1.5, 1, -2},     {-2.5, 1, -2},
      {0.51, 1, 1},   {32.0, 0.02, 1600}, {1e9, 1, 32767}, {-1e9, 1, -32768},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::int16_t out = 0;
    quantifier_row(std::span<const double>(&cases[i].value, 1), cases[i].step,
                   std::span<std::int16_t>(&out, 1));
    EXPECT_EQ(out, cases[i].expected) << cases[i].value << " / " << cases[i].step;
  }
  // The matrix function is the row function over every row.
  Matrix<double> m(2, 3);
  const double values[] = {0.25, 0.75, 1.25, -0.25, 0.0, -1.25};
  std::copy(std::begin(values), std::end(values), m.values().begin());
  const Matrix<std::int16_t> q = quantifier(m, 0.5);
  EXPECT_EQ(std::vector<std::int16_t>(q.values().begin(), q.values().end()),
            (std::vector<std::int16_t>{0, 2, 2, 0, 0, -2}));
  const Matrix<float> d = dequantifier(q, 0.5);
  EXPECT_EQ(d(0, 1), 1.0f);
  // The step is converted to float before multiplying; a product formed in double and then rounded
  // could differ in its last bit.
  EXPECT_EQ(dequantifier(Matrix<std::int16_t>(1, 1, 3), 0.02)(0, 0), 3.0f * 0.02f);

  // NaN can be neither rounded nor clamped to an integer, so it throws.
  Matrix<double> bad(1, 1, std::numeric_limits<double>::quiet_NaN());
  EXPECT_THROW(quantifier(bad, 0.02), QuantiserError);
}

}  // namespace
