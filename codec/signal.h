#pragma once
// Conversion between an audio segment and the codec's one-channel signal: all
// channels' samples in their interleaved order, as floating point, centred and
// scaled to a peak magnitude of 1. A silent segment gives an all-zero signal;
// no step divides by a zero peak.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "codec/audiosegment.h"

class SignalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The segment's samples as 32-bit floats divided by their peak magnitude
// (unchanged when the peak is 0). A segment without samples throws SignalError.
std::vector<float> audio_to_signal(const AudioSegment& audio);
// The same into `signal`, which must hold exactly the segment's sample count
// (else SignalError). Given unset storage, the pages of a long signal are first
// touched by the converting threads instead of being zero-filled by one.
void audio_to_signal(const AudioSegment& audio, std::span<float> signal);

// The signal minus its arithmetic mean (an empty signal stays empty).
std::vector<float> centrer_signal(std::span<const float> signal);
std::vector<double> centrer_signal(std::span<const double> signal);

// The signal divided by its peak magnitude, unchanged when that peak is 0.
// An empty signal throws SignalError.
std::vector<float> normaliser_signal(std::span<const float> signal);
std::vector<double> normaliser_signal(std::span<const double> signal);

// In-place forms of the two above, for callers that hold large signals.
void centrer_signal_inplace(std::span<float> signal);
void normaliser_signal_inplace(std::span<float> signal);
void normaliser_signal_inplace(std::span<double> signal);

// What audio_to_signal, centrer_signal_inplace and normaliser_signal_inplace
// do to a segment, found in two passes over its samples without holding the
// signal: sample i of the codec's signal is
//   (float(sample) / source_peak - mean) / peak,
// each division left out when its divisor is 0, each step in single precision.
struct SignalScale {
  float source_peak = 0;  // the largest magnitude of the samples as floats
  float mean = 0;         // of the samples divided by source_peak
  float peak = 0;         // the largest magnitude once the mean is taken off
};
// A segment without samples throws SignalError. The result does not depend on
// the number of threads.
SignalScale signal_scale(const AudioSegment& audio);
// The signal's samples first .. first + out.size() - 1 (which must exist, else
// SignalError) into `out`, bit for bit what the three steps above give.
void signal_samples(const AudioSegment& audio, const SignalScale& scale, std::size_t first,
                    std::span<float> out);

// The 16-bit sample of signal_to_pcm16 for one value.
inline std::int16_t pcm16_of(double v) {
  // NaN compares false both ways and is held at 0 rather than left undefined.
  v = v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : (v == v ? v : 0.0));
  return static_cast<std::int16_t>(v * 32767.0);  // towards zero
}

// One-channel 16-bit segment at `fs` Hz: each sample clipped to [-1, 1], times
// 32767, truncated towards zero.
AudioSegment signal_to_audio(std::span<const double> signal, int fs);
// The samples of signal_to_audio as little-endian bytes into `bytes`, which
// must hold 2 per sample (else SignalError).
void signal_to_pcm16(std::span<const double> signal, std::span<std::uint8_t> bytes);
