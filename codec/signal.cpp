/*
 * Turns interleaved PCM samples into floats scaled by their peak, removes the mean from a signal,
 * and packs doubles back into 16-bit bytes. The sample loops run through for_chunks; a peak or a
 * sum leaves one partial result per chunk, and these are combined serially afterwards. The
 * in-place templates do the arithmetic, while the copying functions duplicate their input and run
 * the same templates on the copy. No state is kept between calls.
 */
#include "codec/signal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "codec/parallel.h"

namespace {

// Long signals are processed in chunks of this many samples spread over the
// cores; sums are taken per chunk and then added in chunk order, so results do
// not depend on the number of threads.
constexpr std::size_t kChunk = std::size_t(1) << 16;

template <class Fn>
void for_chunks(std::size_t n, Fn fn) {
  // Rounded up so that a short tail gets its own chunk: 150000 samples give 3 chunks, the last
  // covering 131072 to 149999. Zero samples give zero chunks, so fn is not called.
  const std::size_t chunks = (n + kChunk - 1) / kChunk;
  parallel_blocks(chunks, [&](std::size_t first, std::size_t last) {
    for (std::size_t c = first; c < last; ++c) fn(c, c * kChunk, std::min(n, (c + 1) * kChunk));
  });
}

template <class T>
T peak_of(std::span<const T> signal) {
  // One slot per chunk, written only by the thread that handles that chunk, so the workers need no
  // lock.
  std::vector<T> peaks((signal.size() + kChunk - 1) / kChunk, T(0));
  for_chunks(signal.size(), [&](std::size_t c, std::size_t begin, std::size_t end) {
    T peak = 0;
    // A NaN sample compares false inside std::max and leaves the running peak as it was.
    for (std::size_t i = begin; i < end; ++i) peak = std::max(peak, std::abs(signal[i]));
    peaks[c] = peak;
  });
  T peak = 0;
  for (T p : peaks) peak = std::max(peak, p);
  return peak;
}

// The divisor must not be 0; both callers test the peak first.
template <class T>
void divide(std::span<T> signal, T divisor) {
  for_chunks(signal.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) signal[i] /= divisor;
  });
}

template <class T>
void centre(std::span<T> signal) {
  if (signal.empty()) return;
  // Chunk sums in double, their total in long double: a float running sum over
  // minutes of audio would lose the mean.
  std::vector<double> sums((signal.size() + kChunk - 1) / kChunk, 0.0);
  for_chunks(signal.size(), [&](std::size_t c, std::size_t begin, std::size_t end) {
    double sum = 0;
    for (std::size_t i = begin; i < end; ++i) sum += signal[i];
    sums[c] = sum;
  });
  long double total = 0;
  for (double v : sums) total += v;
  // The mean is narrowed to T only after the division, so the subtraction below runs in the
  // signal's own precision.
  const T mean = static_cast<T>(total / static_cast<long double>(signal.size()));
  for_chunks(signal.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) signal[i] -= mean;
  });
}

template <class T>
void normalise(std::span<T> signal) {
  if (signal.empty()) throw SignalError("cannot normalise an empty signal");
  const T peak = peak_of<T>(signal);
  // Samples 0.5, -2 and 1 have peak 2 and become 0.25, -1 and 0.5; the sign survives because the
  // peak is a magnitude.
  if (peak != 0) divide(signal, peak);
}

// A copy of the signal with an in-place step applied to it.
template <class T>
std::vector<T> transformed_copy(std::span<const T> signal, void (*step)(std::span<T>)) {
  std::vector<T> out(signal.begin(), signal.end());
  step(out);
  return out;
}

}  // namespace

void audio_to_signal(const AudioSegment& audio, std::span<float> signal) {
  const std::size_t count = audio.sample_count();
  if (count == 0) throw SignalError("the audio segment holds no sample");
  if (signal.size() != count)
    throw SignalError("the signal must hold " + std::to_string(count) + " samples, not " +
                      std::to_string(signal.size()));
  const std::uint8_t* p = audio.raw_data().data();
  const int width = audio.sample_width();
  for_chunks(count, [&](std::size_t, std::size_t begin, std::size_t end) {
    if (width == 2) {
      // Low byte first: bytes 00 80 join to 0x8000, which the signed cast reads as -32768. Other
      // widths go through the segment's own accessor.
      for (std::size_t i = begin; i < end; ++i)
        signal[i] = static_cast<float>(std::int16_t(std::uint16_t(p[2 * i] | (p[2 * i + 1] << 8))));
    } else {
      for (std::size_t i = begin; i < end; ++i) signal[i] = static_cast<float>(audio.sample(i));
    }
  });
  // The peak is taken after the conversion to float, so the magnitude of -32768 is representable,
  // which it would not be in 16 bits.
  const float peak = peak_of<float>(signal);
  if (peak != 0) divide<float>(signal, peak);
}

std::vector<float> audio_to_signal(const AudioSegment& audio) {
  std::vector<float> signal(audio.sample_count());
  // An empty segment gives an empty vector here, and the call then throws.
  audio_to_signal(audio, signal);
  return signal;
}

std::vector<float> centrer_signal(std::span<const float> signal) {
  return transformed_copy(signal, centre<float>);
}
std::vector<double> centrer_signal(std::span<const double> signal) {
  return transformed_copy(signal, centre<double>);
}
std::vector<float> normaliser_signal(std::span<const float> signal) {
  return transformed_copy(signal, normalise<float>);
}
std::vector<double> normaliser_signal(std::span<const double> signal) {
  return transformed_copy(signal, normalise<double>);
}
void centrer_signal_inplace(std::span<float> signal) { centre(signal); }
void normaliser_signal_inplace(std::span<float> signal) { normalise(signal); }
void normaliser_signal_inplace(std::span<double> signal) { normalise(signal); }

AudioSegment signal_to_audio(std::span<const double> signal, int fs) {
  std::vector<std::uint8_t> bytes(signal.size() * 2);
  signal_to_pcm16(signal, bytes);
  return AudioSegment(std::move(bytes), fs, 2, 1);
}

void signal_to_pcm16(std::span<const double> signal, std::span<std::uint8_t> bytes) {
  if (bytes.size() != signal.size() * 2)
    throw SignalError("16-bit samples of " + std::to_string(signal.size()) + " values need " +
                      std::to_string(signal.size() * 2) + " bytes, not " + std::to_string(bytes.size()));
  for_chunks(signal.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      // NaN compares false both ways and is held at 0 rather than left undefined.
      double v = signal[i];
      v = v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : (v == v ? v : 0.0));
      // Going through the signed type first keeps the two's complement pattern for the byte split:
      // 0.5 gives 16383, stored as FF 3F, and -1 gives -32767, stored as 01 80. The value -32768
      // is never produced.
      const auto pcm = static_cast<std::uint16_t>(static_cast<std::int16_t>(v * 32767.0));  // towards zero
      bytes[2 * i] = static_cast<std::uint8_t>(pcm);
      bytes[2 * i + 1] = static_cast<std::uint8_t>(pcm >> 8);
    }
  });
}
