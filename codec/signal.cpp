#include "codec/signal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

template <class T>
T peak_of(std::span<const T> signal) {
  T peak = 0;
  for (T v : signal) peak = std::max(peak, std::abs(v));
  return peak;
}

template <class T>
void centre(std::span<T> signal) {
  if (signal.empty()) return;
  // Accumulated in long double: a float sum over minutes of audio loses the mean.
  long double sum = 0;
  for (T v : signal) sum += v;
  const T mean = static_cast<T>(sum / static_cast<long double>(signal.size()));
  for (T& v : signal) v -= mean;
}

template <class T>
void normalise(std::span<T> signal) {
  if (signal.empty()) throw SignalError("cannot normalise an empty signal");
  const T peak = peak_of<T>(signal);
  if (peak == 0) return;
  for (T& v : signal) v /= peak;
}

template <class T>
std::vector<T> copy_of(std::span<const T> signal) {
  return std::vector<T>(signal.begin(), signal.end());
}

}  // namespace

std::vector<float> audio_to_signal(const AudioSegment& audio) {
  const std::size_t count = audio.sample_count();
  if (count == 0) throw SignalError("the audio segment holds no sample");
  std::vector<float> signal(count);
  for (std::size_t i = 0; i < count; ++i) signal[i] = static_cast<float>(audio.sample(i));
  const float peak = peak_of<float>(signal);
  if (peak != 0)
    for (float& v : signal) v /= peak;
  return signal;
}

std::vector<float> centrer_signal(std::span<const float> signal) {
  auto out = copy_of(signal);
  centre<float>(out);
  return out;
}
std::vector<double> centrer_signal(std::span<const double> signal) {
  auto out = copy_of(signal);
  centre<double>(out);
  return out;
}
std::vector<float> normaliser_signal(std::span<const float> signal) {
  auto out = copy_of(signal);
  normalise<float>(out);
  return out;
}
std::vector<double> normaliser_signal(std::span<const double> signal) {
  auto out = copy_of(signal);
  normalise<double>(out);
  return out;
}
void centrer_signal_inplace(std::span<float> signal) { centre(signal); }
void normaliser_signal_inplace(std::span<float> signal) { normalise(signal); }
void normaliser_signal_inplace(std::span<double> signal) { normalise(signal); }

AudioSegment signal_to_audio(std::span<const double> signal, int fs) {
  std::vector<std::uint8_t> bytes(signal.size() * 2);
  for (std::size_t i = 0; i < signal.size(); ++i) {
    // NaN compares false both ways and is held at 0 rather than left undefined.
    double v = signal[i];
    v = v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : (v == v ? v : 0.0));
    const auto pcm = static_cast<std::int16_t>(v * 32767.0);  // truncation towards zero
    const auto u = static_cast<std::uint16_t>(pcm);
    bytes[2 * i] = static_cast<std::uint8_t>(u);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
  }
  return AudioSegment(std::move(bytes), fs, 2, 1);
}
