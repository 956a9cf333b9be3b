#pragma once
// Test material for the coder benchmarks: a few seconds of a synthesised piece
// (two voices of notes with harmonics and decaying envelopes, plus a little
// noise) at 44.1 kHz, centred and scaled to a peak of 1, and the bytes the codec
// packs from it, made by the codec's own transform and quantiser: frames of
// 1024 with a hop of 512, sine window, orthonormal DCT-II, divided by 0.02,
// rounded half to even, int16 little-endian.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

#include "codec/quantiser.h"
#include "codec/signal.h"
#include "codec/transform.h"

namespace bench {

inline constexpr int kSampleRate = 44100;
inline constexpr std::size_t kFrameSize = 1024;
inline constexpr double kQuantStep = 0.02;

inline std::vector<float> musical_signal(double seconds = 5.0, std::uint32_t seed = 1) {
  const auto length = static_cast<std::size_t>(seconds * kSampleRate);
  std::vector<double> mix(length, 0.0);

  // Semitones above A3 (220 Hz) of an A-minor phrase; the bass plays the roots.
  const int melody[] = {12, 15, 19, 24, 22, 19, 17, 15, 14, 12, 15, 19, 17, 14, 12, 7};
  const int bass[] = {0, 0, 5, 5, 3, 3, 7, 7};
  auto add_note = [&mix, length](double start_s, double dur_s, double freq, double gain, int harmonics,
                                 double decay_per_s) {
    const auto start = static_cast<std::size_t>(start_s * kSampleRate);
    const auto end = std::min(length, start + static_cast<std::size_t>(dur_s * kSampleRate));
    const double attack = 0.01 * kSampleRate;  // 10 ms
    for (std::size_t i = start; i < end; ++i) {
      const double t = static_cast<double>(i - start) / kSampleRate;
      const double env = std::min(1.0, static_cast<double>(i - start) / attack) * std::exp(-decay_per_s * t);
      double v = 0.0;
      for (int h = 1; h <= harmonics; ++h)
        v += std::sin(2 * std::numbers::pi * freq * h * t) / (h * h * 0.5 + 0.5);
      mix[i] += gain * env * v;
    }
  };
  const double beat = 0.3;  // seconds per melody note
  for (std::size_t n = 0; n * beat < seconds; ++n) {
    const int semis = melody[n % std::size(melody)];
    add_note(static_cast<double>(n) * beat, beat * 1.5, 220.0 * std::exp2(semis / 12.0), 0.5, 8, 3.0);
    if (n % 2 == 0) {
      const int root = bass[(n / 2) % std::size(bass)];
      add_note(static_cast<double>(n) * beat, beat * 2.2, 55.0 * std::exp2(root / 12.0), 0.7, 5, 1.5);
    }
  }

  // Noise about 50 dB under the notes, from a fixed linear congruential generator.
  std::uint32_t state = seed;
  for (double& v : mix) {
    state = state * 1664525u + 1013904223u;
    v += 0.003 * (static_cast<double>(state >> 8) / (1u << 24) - 0.5);
  }

  std::vector<float> out(mix.begin(), mix.end());
  centrer_signal_inplace(out);
  normaliser_signal_inplace(out);
  return out;
}

inline std::vector<std::uint8_t> quantised_coefficient_bytes(std::span<const float> signal) {
  const std::size_t frames = mdct_frame_count(signal.size(), kFrameSize);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(frames * kFrameSize * 2);
  std::vector<double> coeffs(kFrameSize);
  std::vector<std::int16_t> values(kFrameSize);
  const LappedTransform transform(kFrameSize);
  LappedTransform::Scratch scratch(transform);
  for (std::size_t f = 0; f < frames; ++f) {
    transform.forward_frame(signal, f, coeffs, scratch);
    quantifier_row(coeffs, kQuantStep, values);
    for (std::int16_t v : values) {
      const auto u = static_cast<std::uint16_t>(v);
      bytes.push_back(static_cast<std::uint8_t>(u));
      bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
  }
  return bytes;
}

}  // namespace bench
