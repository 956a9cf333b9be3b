// Reference values of the masking model, its fast per-frame path against a
// direct evaluation of the same definitions, and thread-count independence.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "codec/psychoacousticmodel.h"
#include "codec/quantiser.h"
#include "support/seed.h"

namespace {

// Frame length shared by the tests. A real frame of 1024 samples has 513 distinct DFT bins, 0 to
// N/2 inclusive, so thresholds have kBins entries while rows and weights have kN.
constexpr int kN = 1024;
constexpr int kBins = kN / 2 + 1;

// The generator starts afresh from `seed` on every call, so equal arguments give the same values
// in a run and a failing case can be repeated. `scale` is the standard deviation, not a bound on
// the values.
std::vector<double> random_values(std::size_t n, unsigned seed, double scale) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> dist(0.0, scale);
  std::vector<double> v(n);
  for (auto& x : v) x = dist(gen);
  return v;
}

// The masking threshold evaluated straight from its definition: O(N^2) DFT,
// per-bin Bark distances and a linear nearest-point search.
std::vector<double> direct_threshold(const PsychoacousticModel& m, std::vector<double> frame) {
  // The frame is taken by value, so padding it with zeros up to kN leaves the caller's vector as
  // it was.
  frame.resize(kN, 0.0);
  std::vector<double> power(kBins);
  for (int k = 0; k < kBins; ++k) {
    double re = 0, im = 0;
    for (int n = 0; n < kN; ++n) {
      // Hann window in its symmetric form: dividing by kN - 1 makes both the first and the last
      // sample weigh 0. Dividing by kN would give slightly different powers and break the 1e-9
      // agreement asked for below.
      const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / (kN - 1));
      const double a = -2 * std::numbers::pi * static_cast<double>(k) * n / kN;
      re += frame[n] * w * std::cos(a);
      im += frame[n] * w * std::sin(a);
    }
    // The power is left unnormalised, with no division by N, because it is compared directly with
    // the threshold in quiet.
    power[k] = re * re + im * im;
  }
  const auto sf = PsychoacousticModel::spreading_function(0);
  const double step = m.fs() / kN;
  std::vector<double> thr(kBins, 0.0);
  for (const auto& band : m.get_critical_bands(kN)) {
    double p = 0;
    for (int j : band) p += power[j];
    // The centre is the middle bin, the upper of the two when the count is even: bins {1, 2} give
    // bin 2. The index is valid because get_critical_bands returns no empty band, which the band
    // test checks.
    const double centre = PsychoacousticModel::hz_to_bark(band[band.size() / 2] * step);
    for (int j = 0; j < kBins; ++j) {
      // Distance in Bark from the band centre to the bin, negative below the centre. Distances
      // beyond the grid take its nearest end point, so they are neither extrapolated nor dropped.
      const double dist = PsychoacousticModel::hz_to_bark(j * step) - centre;
      std::size_t best = 0;
      for (std::size_t i = 1; i < sf.dz.size(); ++i)
        if (std::abs(sf.dz[i] - dist) < std::abs(sf.dz[best] - dist)) best = i;
      // Bands combine by maximum, not by sum. The order of the arguments matters for NaN: std::max
      // keeps its first argument when the comparison fails, so a NaN contribution leaves thr[j] as
      // it was.
      thr[j] = std::max(thr[j], p * sf.spreading[best]);
    }
  }
  // The threshold in quiet is a floor under the masking, applied after all bands. In a silent
  // frame it is all that remains.
  for (int j = 0; j < kBins; ++j) thr[j] = std::max(thr[j], m.get_threshold_quiet(j * step));
  return thr;
}

// Weights of one row straight from their definition: direct DCT-III,
// direct threshold, index-for-index comparison, three-tap average.
std::vector<double> direct_weights(const PsychoacousticModel& m, const std::vector<double>& row) {
  // The inverse transform is orthonormal: sqrt(1/N) for coefficient 0 and sqrt(2/N) for the
  // others. The scale matters because the rebuilt frame's power is set against absolute
  // thresholds.
  std::vector<double> frame(kN);
  for (int n = 0; n < kN; ++n) {
    double acc = 0;
    for (int k = 0; k < kN; ++k)
      acc += std::sqrt((k == 0 ? 1.0 : 2.0) / kN) * row[k] *
             std::cos(std::numbers::pi * k * (2 * n + 1) / (2 * kN));
    frame[n] = acc;
  }
  const auto thr = direct_threshold(m, frame);
  // Coefficients 513 to 1023 have no bin to be compared with and keep the raw weight 1.
  std::vector<double> raw(kN, 1.0);
  for (int i = 0; i < kBins; ++i) {
    // Energy of coefficient i over the threshold of bin i. Below 1 gives 0.1, from 1 up to 10
    // gives 0.3, and the rest 1. A NaN ratio fails both comparisons and so also ends at 1.
    const double snr = row[i] * row[i] / thr[i];
    raw[i] = snr < 1 ? 0.1 : snr < 10 ? 0.3 : 1.0;
  }
  // A missing neighbour counts as 0 while the divisor stays 3, so a row of raw ones smooths to 2/3
  // at both ends. Multiplying by 1.0 / 3.0 instead of dividing by 3 can change the last bit, and
  // callers compare these weights with ==.
  std::vector<double> w(kN);
  for (int k = 0; k < kN; ++k)
    w[k] = ((k > 0 ? raw[k - 1] : 0.0) + raw[k] + (k + 1 < kN ? raw[k + 1] : 0.0)) * (1.0 / 3.0);
  return w;
}

// The tolerance is relative above 1 Bark and absolute below it, so the case at 0 Hz, where a
// relative bound would be zero, still has some room.
TEST(PsychoacousticModel, BarkScaleMatchesHighPrecisionValues) {
  struct Case {
    double hz, bark;
  } cases[] = {{0, 0.0},
               {100, 0.98672655817170476278},
               {700, 6.3864310788749017648},
               {1000, 8.5105315107219928622},
               {2000, 13.104056343406551033},
               {15500, 24.012254123840770337},
               {20000, 24.575125911921679849}};
  for (const auto& c : cases)
    EXPECT_NEAR(PsychoacousticModel::hz_to_bark(c.hz), c.bark, 4e-15 * std::max(1.0, c.bark))
        << c.hz << " Hz";
}

TEST(PsychoacousticModel, CriticalBandsFollowEdgesAndNyquist) {
  // `index` is a position in the returned list, from which bands without a bin are already gone,
  // so it can differ from the position in the Bark table. `first` and `last` are both inclusive.
  struct Band {
    int index, first, last;
  };
  struct Case {
    double fs;
    std::size_t count;
    std::vector<Band> bands;
    std::vector<int> unassigned;
  } cases[] = {
      {44100, 25, {{0, 1, 2}, {1, 3, 4}, {24, 360, 464}}, {0, 465, 512}},
      // Bin 256 is exactly 12000 Hz and opens [12000, 15500).
      {48000, 25, {{22, 203, 255}, {23, 256, 330}, {24, 331, 426}}, {0, 427, 512}},
      // [3700, 4400) is cut at 4000 Hz; bin 256 (2000 Hz) opens [2000, 2320).
      {8000, 18, {{0, 3, 12}, {13, 256, 296}, {17, 474, 511}}, {0, 1, 2, 512}},
      // Four bands without a bin are left out: the first is [100, 200) with bin 1.
      {192000, 21, {{0, 1, 1}, {1, 2, 2}, {20, 83, 106}}, {0, 107, 512}},
      // Bin j lies at j * (1 / (N * (1 / fs))) Hz, not j * fs / N: at 26880 Hz
      // bins 24 and 120 come out just below 630 and 3150 Hz and close the bands
      // below those edges, and bin 512 lies just below fs/2, in the last band.
      {26880, 24, {{5, 20, 24}, {6, 25, 29}, {15, 103, 120}, {16, 121, 140}, {23, 458, 512}}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fs);
    PsychoacousticModel m(c.fs);
    const auto bands = m.get_critical_bands(kN);
    ASSERT_EQ(bands.size(), c.count);
    // Records which band claimed each bin, with -1 for none. It serves twice: a bin claimed a
    // second time fails at once, and bins outside every band must still hold -1 at the end.
    std::vector<int> owner(kBins, -1);
    for (std::size_t b = 0; b < bands.size(); ++b) {
      ASSERT_FALSE(bands[b].empty());
      for (std::size_t i = 0; i < bands[b].size(); ++i) {
        EXPECT_EQ(bands[b][i], bands[b][0] + static_cast<int>(i)) << "bins ascend without gaps";
        EXPECT_EQ(owner[bands[b][i]], -1) << "bin in two bands";
        owner[bands[b][i]] = static_cast<int>(b);
      }
    }
    for (const auto& band : c.bands) {
      EXPECT_EQ(bands[band.index].front(), band.first) << "band " << band.index;
      EXPECT_EQ(bands[band.index].back(), band.last) << "band " << band.index;
    }
    for (int j : c.unassigned) EXPECT_EQ(owner[j], -1) << "bin " << j;
  }
}

// Between table points the base-10 logarithm of the value is linear in the logarithm of the
// frequency. For 700 Hz, between 10^1.3 at 500 and 10^0.6 at 1000, log2(700 / 500) = 0.4854 gives
// 1.3 - 0.7 * 0.4854 = 0.9602, and 10^0.9602 = 9.124. Outside 20 to 20000 Hz the nearest end value
// holds, so 0 and -5 Hz both give 10^7.8.
TEST(PsychoacousticModel, ThresholdInQuietAtTablePointsEndsAndBetween) {
  PsychoacousticModel m(44100);
  struct Case {
    double hz, value;
  } cases[] = {
      {0, std::pow(10.0, 7.8)},
      {20, 63095734.448019296},
      {50, 316227.7660168379},
      {100, 6309.57344480193},
      {200, 630.957344480193},
      {500, 19.952623149688797},
      {1000, 3.9810717055349722},
      {2000, 6.309573444801933},
      {5000, 12.589254117941675},
      {10000, 31.622776601683793},
      {15000, 251.18864315095797},
      {20000, 1e7},
      {22050, 1e7},
      {700, 9.1243349781431369481},
      {-5, 63095734.448019296},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(m.get_threshold_quiet(c.hz), c.value, 2e-15 * c.value) << c.hz << " Hz";
  // Table points are the stored values themselves, not an interpolation.
  for (const auto& [hz, value] : m.threshold_quiet()) EXPECT_EQ(m.get_threshold_quiet(hz), value) << hz;
  EXPECT_EQ(m.threshold_quiet().size(), 11u);
  EXPECT_EQ(m.bark_bands().size(), 26u);
  // At 48000 Hz and 1024 points bin 320 is exactly 15000 Hz.
  PsychoacousticModel m48(48000);
  // A silent frame has no band power, so the result is the floor alone and the stored table value
  // must come through bit for bit.
  const auto zero = m48.calculate_masking_threshold(std::vector<double>(kN, 0.0), kN);
  EXPECT_EQ(zero[320], m48.threshold_quiet().at(15000));
}

TEST(PsychoacousticModel, SpreadingGridAndGains) {
  const auto sf = PsychoacousticModel::spreading_function(0);
  ASSERT_EQ(sf.dz.size(), 110u);
  ASSERT_EQ(sf.spreading.size(), 110u);
  struct Case {
    int point;
    double dz, gain;
  } cases[] = {
      {0, -3.0, 11220184.54301963},
      {29, -0.09999999999999742, 1.7179083871575642},
      {30, 2.6645352591003757e-15, 1.0000000000000095},  // just above 0: middle slope
      {39, 0.9000000000000035, 24.83133105295601},
      {40, 1.0000000000000036, 0.14125375446227445},  // just above 1: upper slope
      {109, 7.900000000000009, 1.927524913190901e-07},
  };
  for (const auto& c : cases) {
    // The positions are compared exactly because their rounding residue selects the slope. At
    // point 40 a value of 1 or just under would take the middle slope and give about 35.5 instead
    // of 0.141.
    EXPECT_EQ(sf.dz[c.point], c.dz) << "point " << c.point;
    EXPECT_DOUBLE_EQ(sf.spreading[c.point], c.gain) << "point " << c.point;
  }
  // The argument has no influence on the result: 5 gives the same grid and gains as 0.
  const auto other = PsychoacousticModel::spreading_function(5);
  EXPECT_EQ(other.dz, sf.dz);
  EXPECT_EQ(other.spreading, sf.spreading);
}

// The rate must be a positive number; NaN is refused along with zero and negative values.
TEST(PsychoacousticModel, RejectsUnusableSampleRateAndFrames) {
  for (double fs : {0.0, -44100.0, std::nan("")}) {
    try {
      PsychoacousticModel m(fs);
      ADD_FAILURE() << "accepted " << fs;
    } catch (const PsychoacousticError& e) {
      // The fragment leaves out the accented first letter of the word, so the match does not
      // depend on how that letter is encoded.
      EXPECT_NE(std::string(e.what()).find("chantillonnage"), std::string::npos) << e.what();
    }
  }
  PsychoacousticModel m(44100);
  // One sample too many is refused, whereas a shorter frame is padded. Empty input and a row count
  // of 0 are errors too, not empty results.
  EXPECT_THROW(m.calculate_masking_threshold(std::vector<double>(kN + 1, 0.0), kN), PsychoacousticError);
  EXPECT_THROW(m.perceptual_bit_allocation(std::vector<double>{}, kN), PsychoacousticError);
  std::vector<std::int16_t> q;
  EXPECT_THROW(m.quantify_rows(std::span<const double>(), 0, kN, kN, 0.02, q), PsychoacousticError);
}

TEST(PsychoacousticModel, SilentRowWeightsAndSteps) {
  PsychoacousticModel m(44100);
  const std::vector<double> zeros(kN, 0.0);
  const auto thr = m.calculate_masking_threshold(zeros, kN);
  ASSERT_EQ(thr.size(), static_cast<std::size_t>(kBins));
  EXPECT_EQ(thr[0], m.get_threshold_quiet(0));
  // Bin 512 lies at 22050 Hz, past the last table point, so it takes the value of 20000 Hz.
  EXPECT_EQ(thr[512], 1e7);
  for (int j = 0; j < kBins; ++j) EXPECT_EQ(thr[j], m.get_threshold_quiet(j * 44100.0 / kN)) << j;

  const auto w = m.perceptual_bit_allocation(zeros, kN);
  ASSERT_EQ(w.size(), static_cast<std::size_t>(kN));
  // Raw weights are 0.1 up to index 512 and 1 after it, which smoothing turns into (0 + 0.1 + 0.1)
  // / 3 = 1/15 at 0, (0.1 + 0.1 + 1) / 3 = 0.4 at 512, (0.1 + 1 + 1) / 3 = 0.7 at 513 and 2/3 at
  // 1023. The step is 0.02 divided by the weight: 0.02 / (1/15) = 0.3.
  struct Range {
    int from, to;
    double weight, step;
  } ranges[] = {{0, 0, 1.0 / 15, 0.3},    {1, 511, 0.1, 0.2},   {512, 512, 0.4, 0.05},
                {513, 513, 0.7, 0.2 / 7}, {514, 1022, 1, 0.02}, {1023, 1023, 2.0 / 3, 0.03}};
  for (const auto& r : ranges)
    for (int i = r.from; i <= r.to; ++i) {
      EXPECT_NEAR(w[i], r.weight, 1e-15) << i;
      EXPECT_NEAR(perceptual_step(w[i], 0.02), r.step, 1e-15) << i;
    }
  // Three full weights must smooth to exactly 1, not nearly 1, so that the step stays exactly the
  // base step.
  EXPECT_EQ(w[600], 1.0);
}

// For the two results to be identical, the window has to span all 1024 points, not just the 1000
// samples supplied.
TEST(PsychoacousticModel, ShortFrameIsZeroPadded) {
  PsychoacousticModel m(44100);
  auto frame = random_values(1000, 7, 0.3);
  const auto padded_thr = m.calculate_masking_threshold(frame, kN);
  frame.resize(kN, 0.0);
  const auto full_thr = m.calculate_masking_threshold(frame, kN);
  EXPECT_EQ(padded_thr, full_thr);
}

TEST(PsychoacousticModel, MaskingThresholdMatchesDirectEvaluation) {
  struct Case {
    double fs;
    unsigned seed;
    double scale;
    bool partly_quiet;  // some bins masked, others left at the threshold in quiet
  } cases[] = {{44100, 1, 0.2, false},   {48000, 2, 0.05, false}, {8000, 3, 0.5, false},
               {192000, 4, 0.01, false}, {44100, 5, 1e-3, true},  {48000, 6, 3e-5, true},
               {22050, 7, 1e-4, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fs << " Hz, seed " << c.seed);
    PsychoacousticModel m(c.fs);
    auto frame = random_values(kN, c.seed, c.scale);
    const auto fast = m.calculate_masking_threshold(frame, kN);
    const auto direct = direct_threshold(m, frame);
    ASSERT_EQ(fast.size(), direct.size());
    // Counts bins whose threshold is exactly the one in quiet. The partly quiet cases need more
    // than 20 bins on the floor and more than 20 off it; otherwise they would not exercise both
    // sides of the maximum.
    int at_floor = 0;
    for (int j = 0; j < kBins; ++j) {
      EXPECT_NEAR(fast[j], direct[j], 1e-9 * direct[j]) << "bin " << j;
      at_floor += fast[j] == m.get_threshold_quiet(j * c.fs / kN);
    }
    if (c.partly_quiet) {
      EXPECT_GT(at_floor, 20);
      EXPECT_LT(at_floor, kBins - 20);
    }
  }
}

TEST(PsychoacousticModel, RowWeightsMatchDirectEvaluation) {
  // A lone strong coefficient lies well below the bin of its own index (bin i
  // is at twice coefficient i's frequency), where a band masks little: it gets
  // a raw weight of 1 or 0.3, the silence around it 0.1.
  struct Spike {
    int at;
    double value;
  };
  struct Case {
    const char* name;
    std::vector<Spike> spikes;
    double raw_at_first;  // unsmoothed weight at the first spike
  } cases[] = {
      {"loud at 60", {{60, 30}}, 1.0},
      {"loud at 150", {{150, -30}}, 0.3},
      {"quiet at 100", {{100, 3}}, 0.1},
      {"loud above a loud one", {{200, 30}, {60, 30}}, 1.0},
      {"masked by a higher one", {{40, 3}, {300, 30}}, 0.1},
  };
  PsychoacousticModel m(44100);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> row(kN, 0.0);
    for (const auto& s : c.spikes) row[s.at] = s.value;
    const auto w = m.perceptual_bit_allocation(row, kN);
    const auto expected = direct_weights(m, row);
    // Exact equality holds although the two thresholds differ by rounding: a threshold only
    // decides on which side of 1 and 10 a ratio falls, and the smoothing arithmetic is the same.
    for (int i = 0; i < kN; ++i) ASSERT_EQ(w[i], expected[i]) << i;
    const int at = c.spikes[0].at;
    // Both neighbours of the first spike are silent and have the raw weight 0.1, so a loud spike
    // ends at (0.1 + 1 + 0.1) / 3 = 0.4. A new case must keep its first spike's neighbours silent
    // too.
    EXPECT_NEAR(w[at], (0.1 + c.raw_at_first + 0.1) / 3, 1e-15);
  }
  // Noise masks itself: every compared coefficient gets 0.1.
  const auto noise = random_values(kN, 5, 0.1);
  const auto w = m.perceptual_bit_allocation(noise, kN);
  EXPECT_EQ(w, direct_weights(m, noise));
}

TEST(PsychoacousticModel, MatrixRowsEqualSingleRowsForAnyThreadCount) {
  PsychoacousticModel m(44100);
  // 37 rows do not divide evenly among 8 threads, so the shares are unequal.
  const std::size_t rows = 37;
  const auto seed = static_cast<unsigned>(test_seed());
  // The factors below run from 10^-3 to 10^1, which takes the standard deviation of a row from
  // 0.0005 to 5.
  auto coeffs = random_values(rows * kN, seed, 0.5);
  // Vary the loudness per row so that every weight class occurs.
  for (std::size_t r = 0; r < rows; ++r)
    for (int j = 0; j < kN; ++j) coeffs[r * kN + j] *= std::pow(10.0, static_cast<double>(r % 5) - 3);

  std::vector<double> one(rows * kN), many(rows * kN);
  m.perceptual_bit_allocation(coeffs, rows, kN, kN, one, 1);
  m.perceptual_bit_allocation(coeffs, rows, kN, kN, many, 8);
  // Bytes are compared, not values, so even a difference in the last bit or in the sign of a zero
  // between thread counts fails.
  EXPECT_EQ(std::memcmp(one.data(), many.data(), one.size() * sizeof(double)), 0);
  Matrix<double> matrix(rows, kN);
  std::copy(coeffs.begin(), coeffs.end(), matrix.data());
  const auto all_cores = m.perceptual_bit_allocation(matrix, kN);
  EXPECT_EQ(std::memcmp(all_cores.data(), one.data(), one.size() * sizeof(double)), 0);
  EXPECT_THROW(m.perceptual_bit_allocation(Matrix<double>(), kN), PsychoacousticError);
  // The first, an inner and the last row, so that an offset error at either end of the matrix
  // shows.
  for (std::size_t r : {std::size_t{0}, std::size_t{3}, rows - 1}) {
    const auto row = m.perceptual_bit_allocation(std::span<const double>(coeffs).subspan(r * kN, kN), kN);
    EXPECT_EQ(std::memcmp(row.data(), one.data() + r * kN, kN * sizeof(double)), 0) << "row " << r;
  }

  // The integers must not depend on the last argument either, the thread count, given here as 1
  // and as 0.
  std::vector<std::int16_t> q1(rows * kN), q8(rows * kN);
  m.quantify_rows(coeffs, rows, kN, kN, 0.02, q1, 1);
  m.quantify_rows(coeffs, rows, kN, kN, 0.02, q8, 0);
  EXPECT_EQ(q1, q8);
  // The stride of 97 shares no factor with 1024, so the samples fall on different columns from row
  // to row. Each one is recomputed from the single-threaded weights, which ties quantify_rows to
  // perceptual_bit_allocation.
  for (std::size_t i = 0; i < coeffs.size(); i += 97)
    EXPECT_EQ(q1[i], round_half_even(coeffs[i] / perceptual_step(one[i], 0.02))) << i;
}

// The weights of single rows through one shared RowWeights object, from
// several threads with a scratch each, are those of the matrix form; for any
// frame size, and only rows of exactly that size are taken.
TEST(PsychoacousticModel, RowWeightsOfOneObjectOnManyThreadsEqualTheMatrixWeights) {
  const PsychoacousticModel m(44100);
  for (const int n : {kN, 512}) {
    SCOPED_TRACE(n);
    const std::size_t rows = 12, cols = static_cast<std::size_t>(n);
    auto coeffs = random_values(rows * cols, 21, 0.5);
    for (std::size_t r = 0; r < rows; ++r)
      for (std::size_t j = 0; j < cols; ++j)
        coeffs[r * cols + j] *= std::pow(10.0, static_cast<double>(r % 4) - 3);
    std::vector<double> expected(rows * cols);
    m.perceptual_bit_allocation(coeffs, rows, cols, n, expected, 1);

    // One const object is shared by all three threads and must outlive them. What a call changes
    // goes into the caller's Scratch, hence one per thread.
    const PsychoacousticModel::RowWeights row_weights(m, n);
    std::vector<double> got(rows * cols);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 3; ++t)
      threads.emplace_back([&, t] {
        PsychoacousticModel::RowWeights::Scratch scratch(row_weights);
        // Thread t takes rows t, t + 3, t + 6 and t + 9. The output ranges do not overlap, so no
        // lock is needed, and each thread meets all four loudness levels.
        for (std::size_t r = t; r < rows; r += 3)
          row_weights(std::span<const double>(coeffs).subspan(r * cols, cols),
                      std::span<double>(got).subspan(r * cols, cols), scratch);
      });
    // The joins must come before the comparison: until then the threads are still writing to
    // `got`.
    for (auto& th : threads) th.join();
    EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(double)), 0);

    PsychoacousticModel::RowWeights::Scratch scratch(row_weights);
    std::vector<double> shorter(cols - 1);
    // Unlike calculate_masking_threshold, this form does not pad: a row one value short is an
    // error.
    EXPECT_THROW(row_weights(std::span<const double>(coeffs).first(cols - 1), shorter, scratch),
                 PsychoacousticError);
  }
  EXPECT_THROW(PsychoacousticModel::RowWeights(m, 1), PsychoacousticError);
}

// The step is base_q / weight, held between base_q and 20 * base_q. Weight 0.01 would give 0.02 /
// 0.01 = 2 and is cut to 0.4, weight 0 gives the same upper limit, and weight 2 cannot go below
// 0.02.
TEST(PerceptualQuantiser, StepsClipAndRoundHalfToEven) {
  struct Step {
    double weight, base_q, step;
  } steps[] = {{1, 0.02, 0.02}, {2, 0.02, 0.02}, {0.5, 0.02, 0.04},          {0.01, 0.02, 0.4},
               {0, 0.02, 0.4},  {1, 0.5, 0.5},   {1.0 / 15, 0.02, 0.02 * 15}};
  for (const auto& s : steps)
    EXPECT_DOUBLE_EQ(perceptual_step(s.weight, s.base_q), s.step) << s.weight << " " << s.base_q;

  // Halves go to the even neighbour: 1.25 / 0.5 = 2.5 gives 2, while 1.75 / 0.5 = 3.5 gives 4.
  // With weight 0 the step is 20 * 0.02 = 0.4, so 0.3 becomes 0.75 and then 1. Quotients outside
  // 16 bits saturate.
  struct Value {
    double coeff, weight, base_q;
    std::int16_t q;
  } values[] = {{1.25, 1, 0.5, 2},    {1.75, 1, 0.5, 4},      {-1.25, 1, 0.5, -2},  {0.25, 1, 0.5, 0},
                {0.75, 1, 0.5, 2},    {-0.25, 1, 0.5, 0},     {2.5, 0.5, 0.5, 2},   {0.3, 0.0, 0.02, 1},
                {32767, 1, 1, 32767}, {-32768, 1, 1, -32768}, {40000, 1, 1, 32767}, {-1e300, 1, 1, -32768}};
  std::vector<double> scratch(1);
  for (const auto& v : values) {
    // Starts at a value that no case expects, so an output left unwritten is noticed.
    std::int16_t q = 99;
    quantify_row(std::span(&v.coeff, 1), std::span(&v.weight, 1), v.base_q, scratch, std::span(&q, 1));
    EXPECT_EQ(q, v.q) << v.coeff << " weight " << v.weight << " base " << v.base_q;
  }
  // Infinite or huge values saturate, but NaN has no nearest integer and must raise an error.
  const double nan = std::nan(""), one = 1;
  std::int16_t q = 0;
  EXPECT_THROW(quantify_row(std::span(&nan, 1), std::span(&one, 1), 0.02, scratch, std::span(&q, 1)),
               QuantiserError);
}

TEST(PsychoacousticModel, NotANumberNeverWinsAMaximum) {
  // A NaN spreads through the inverse DCT to every sample, so every band
  // power is NaN: the threshold is the threshold in quiet, a NaN coefficient
  // fails every comparison (weight 1), and the row cannot be quantised.
  PsychoacousticModel m(44100);
  const auto zero_thr = m.calculate_masking_threshold(std::vector<double>(kN, 0.0), kN);
  std::vector<double> frame(kN, 0.0);
  // One bad sample is enough, since every DFT bin sums over all samples.
  frame[5] = std::nan("");
  EXPECT_EQ(m.calculate_masking_threshold(frame, kN), zero_thr);

  const auto all_nan = m.perceptual_bit_allocation(std::vector<double>(kN, std::nan("")), kN);
  EXPECT_DOUBLE_EQ(all_nan[0], 2.0 / 3);
  for (int i = 1; i < kN - 1; ++i) ASSERT_EQ(all_nan[i], 1.0) << i;
  EXPECT_DOUBLE_EQ(all_nan[kN - 1], 2.0 / 3);

  // Quiet coefficients around one NaN stay below the threshold in quiet.
  std::vector<double> row(kN, 0.25);
  row[17] = std::nan("");
  // The energy 0.25^2 = 0.0625 is far below the lowest table value, 3.98, so raw weights are 0.1
  // except for 1 at index 17. Smoothing spreads that to its two neighbours: (0.1 + 0.1 + 1) / 3 =
  // 0.4 at 16, 17 and 18, and 0.1 again at 15 and 19.
  const auto w = m.perceptual_bit_allocation(row, kN);
  EXPECT_NEAR(w[15], 0.1, 1e-15);
  EXPECT_NEAR(w[16], 0.4, 1e-15);
  EXPECT_NEAR(w[17], 0.4, 1e-15);
  EXPECT_NEAR(w[18], 0.4, 1e-15);
  EXPECT_NEAR(w[19], 0.1, 1e-15);
  std::vector<std::int16_t> q(kN);
  EXPECT_THROW(m.quantify_rows(row, 1, kN, kN, 0.02, q), QuantiserError);
}

TEST(PerceptualQuantiser, FullWeightsGiveTheUniformValues) {
  const auto seed = static_cast<unsigned>(test_seed());
  const auto values = random_values(4 * kN, seed, 3.0);
  Matrix<double> coeffs(4, kN);
  std::copy(values.begin(), values.end(), coeffs.data());
  const Matrix<std::int16_t> uniform = quantifier(coeffs, 0.02);
  // The base step is left to its default, which has to be 0.02 to match the uniform quantiser
  // above.
  EXPECT_EQ(quantifier_perceptual(coeffs, Matrix<double>(4, kN, 1.0)).first, uniform);

  // Unsmoothed weights of 1 everywhere smooth to 2/3 at both ends of a row:
  // only the first and last coefficient change, quantised with the step 0.03.
  Matrix<double> smoothed(4, kN, 1.0);
  // Uses the same product by 1.0 / 3.0 as the smoothing, so the end weights carry the same
  // rounding.
  for (std::size_t r = 0; r < 4; ++r) smoothed(r, 0) = smoothed(r, kN - 1) = (1.0 + 1.0) * (1.0 / 3.0);
  const auto [q, steps] = quantifier_perceptual(coeffs, smoothed);
  for (std::size_t r = 0; r < 4; ++r)
    for (std::size_t j = 0; j < kN; ++j) {
      const bool end = j == 0 || j == kN - 1;
      EXPECT_NEAR(steps(r, j), end ? 0.03 : 0.02, 1e-17);
      // The end values are recomputed with the returned step, which checks that the steps handed
      // back are those actually used.
      EXPECT_EQ(q(r, j), end ? round_half_even(coeffs(r, j) / steps(r, j)) : uniform(r, j)) << r << "," << j;
    }
}

TEST(PerceptualQuantiser, RoundingMatchesTheUniformQuantiser) {
  // With base_q 1 and weight 1 the step is 1 and the quotient is the value
  // itself: halves, the 16-bit edges and random values in several ranges.
  const auto seed = static_cast<unsigned>(test_seed());
  std::mt19937 gen(seed);
  // The last value is the largest double below 0.5. Adding 0.5 to it rounds up to 1, so rounding
  // by floor(x + 0.5) would return 1 where 0 is right. The values around 32767 and -32768 check
  // that rounding and saturation meet correctly: 32767.5 rounds to 32768 and is then cut to 32767.
  std::vector<double> values = {0.5,
                                -0.5,
                                1.5,
                                -1.5,
                                2.5,
                                -2.5,
                                32766.5,
                                32767.5,
                                -32767.5,
                                -32768.5,
                                32767.49,
                                -32768.4,
                                1e300,
                                -1e300,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                -0.0,
                                0.49999999999999994};
  for (double scale : {1.0, 10.0, 1000.0, 40000.0}) {
    std::uniform_real_distribution<double> dist(-scale, scale);
    for (int i = 0; i < 20000; ++i) values.push_back(dist(gen));
    // Random draws almost never hit a tie, so exact halves are made on purpose.
    for (int i = 0; i < 2000; ++i) values.push_back(std::floor(dist(gen)) + 0.5);
  }
  // Both quantisers against the library rounding, saturated afterwards.
  std::vector<std::int16_t> expected(values.size()), uniform(values.size()), got(values.size());
  // The clamp has to precede the cast: converting a double outside the 16-bit range, such as 1e300
  // or infinity, is undefined behaviour.
  for (std::size_t i = 0; i < values.size(); ++i)
    expected[i] = static_cast<std::int16_t>(std::clamp(round_half_even(values[i]), -32768.0, 32767.0));
  quantifier_row(values, 1.0, uniform);
  const std::vector<double> ones(values.size(), 1.0);
  std::vector<double> steps(values.size());
  quantify_row(values, ones, 1.0, steps, got);
  for (std::size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(uniform[i], expected[i]) << values[i];
    ASSERT_EQ(got[i], expected[i]) << values[i];
  }
}

// Traces six values through both directions. 1.25 / 0.5 = 2.5 rounds to 2 and returns as 2 * 0.5 =
// 1.0; -0.9 with step 10 becomes 0 and is lost. The steps must travel with the integers, because
// they differ from one coefficient to the next.
TEST(PerceptualQuantiser, MatrixFormsRoundTripWithTheirOwnSteps) {
  Matrix<double> coeffs(2, 3);
  const double c[] = {1.25, 1.75, -1.25, 3.0, -0.9, 0.0};
  std::copy(std::begin(c), std::end(c), coeffs.data());
  Matrix<double> weights(2, 3, 1.0);
  weights(1, 0) = 0.5;   // step 1.0
  weights(1, 1) = 0.01;  // step clipped to 20 * 0.5
  weights(1, 2) = 4;     // step clipped to 0.5
  const auto [q, steps] = quantifier_perceptual(coeffs, weights, 0.5);
  const std::int16_t expected_q[] = {2, 4, -2, 3, 0, 0};
  const double expected_steps[] = {0.5, 0.5, 0.5, 1.0, 10.0, 0.5};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(q.values()[i], expected_q[i]) << i;
    EXPECT_EQ(steps.values()[i], expected_steps[i]) << i;
  }
  const auto back = dequantifier_perceptual(q, steps);
  const float expected_back[] = {1.0f, 2.0f, -1.0f, 3.0f, 0.0f, 0.0f};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(back.values()[i], expected_back[i]) << i;

  EXPECT_THROW(quantifier_perceptual(Matrix<double>(), Matrix<double>()), PsychoacousticError);
  // 2 x 3 and 3 x 2 hold the same number of values, so this is refused only if the shapes
  // themselves are compared.
  EXPECT_THROW(quantifier_perceptual(coeffs, Matrix<double>(3, 2)), PsychoacousticError);
  EXPECT_THROW(dequantifier_perceptual(Matrix<std::int16_t>(), Matrix<double>()), PsychoacousticError);
}

}  // namespace
