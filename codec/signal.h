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

// One-channel 16-bit segment at `fs` Hz: each sample clipped to [-1, 1], times
// 32767, truncated towards zero.
AudioSegment signal_to_audio(std::span<const double> signal, int fs);
// The samples of signal_to_audio as little-endian bytes into `bytes`, which
// must hold 2 per sample (else SignalError).
void signal_to_pcm16(std::span<const double> signal, std::span<std::uint8_t> bytes);
