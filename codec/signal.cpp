/*
 * Turns a segment's interleaved samples into a float signal that can be centred and scaled to a
 * peak of 1, and turns such a signal back into 16-bit PCM. Work runs in parallel over fixed
 * chunks: each worker writes only its own samples or its own result slot, so no locking is needed,
 * and the slots are combined afterwards on one thread. Callers can hold the whole signal and run
 * the steps on it, or call signal_scale once and then signal_samples for any range. The two routes
 * must keep the same order of operations and the same precision, or their results drift apart.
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
  // Rounds up so that a partial last chunk is counted: 150000 samples give 3 chunks, the last with
  // 18928 samples.
  const std::size_t chunks = (n + kChunk - 1) / kChunk;
  parallel_blocks(chunks, [&](std::size_t first, std::size_t last) {
    for (std::size_t c = first; c < last; ++c) fn(c, c * kChunk, std::min(n, (c + 1) * kChunk));
  });
}

// An empty signal gives 0. A NaN sample is passed over, because std::max keeps its first argument
// when the comparison with NaN is false.
template <class T>
T peak_of(std::span<const T> signal) {
  std::vector<T> peaks((signal.size() + kChunk - 1) / kChunk, T(0));
  for_chunks(signal.size(), [&](std::size_t c, std::size_t begin, std::size_t end) {
    T peak = 0;
    for (std::size_t i = begin; i < end; ++i) peak = std::max(peak, std::abs(signal[i]));
    peaks[c] = peak;
  });
  T peak = 0;
  for (T p : peaks) peak = std::max(peak, p);
  return peak;
}

// The divisor must not be 0; callers test the peak first.
template <class T>
void divide(std::span<T> signal, T divisor) {
  for_chunks(signal.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) signal[i] /= divisor;
  });
}

template <class T>
void centre(std::span<T> signal) {
  // Returning here also keeps the mean from being divided by a size of 0.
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
  // The mean is rounded to T before it is subtracted. signal_scale rounds its mean in the same
  // way, which its match with this function depends on.
  const T mean = static_cast<T>(total / static_cast<long double>(signal.size()));
  for_chunks(signal.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) signal[i] -= mean;
  });
}

template <class T>
void normalise(std::span<T> signal) {
  if (signal.empty()) throw SignalError("cannot normalise an empty signal");
  const T peak = peak_of<T>(signal);
  // A silent signal stays as it is. Otherwise {0.5, -2} has peak 2 and becomes {0.25, -1}.
  if (peak != 0) divide(signal, peak);
}

// A copy of the signal with an in-place step applied to it.
template <class T>
std::vector<T> transformed_copy(std::span<const T> signal, void (*step)(std::span<T>)) {
  // The step works on this copy, so the caller's samples stay unchanged; an exception from the
  // step, such as normalise on an empty signal, passes through.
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
    // The 2-byte case decodes the raw little-endian bytes directly: 0x00 0x80 becomes 0x8000,
    // which is -32768. Other widths go through sample().
    if (width == 2) {
      for (std::size_t i = begin; i < end; ++i)
        signal[i] = static_cast<float>(std::int16_t(std::uint16_t(p[2 * i] | (p[2 * i + 1] << 8))));
    } else {
      for (std::size_t i = begin; i < end; ++i) signal[i] = static_cast<float>(audio.sample(i));
    }
  });
  // The peak can be taken only once every chunk is converted, since one divisor must serve the
  // whole signal.
  const float peak = peak_of<float>(signal);
  if (peak != 0) divide<float>(signal, peak);
}

std::vector<float> audio_to_signal(const AudioSegment& audio) {
  // An empty segment gives an empty vector here, and the call below then throws.
  std::vector<float> signal(audio.sample_count());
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
  // Two bytes per value is exactly the size signal_to_pcm16 insists on.
  std::vector<std::uint8_t> bytes(signal.size() * 2);
  signal_to_pcm16(signal, bytes);
  return AudioSegment(std::move(bytes), fs, 2, 1);
}

void signal_to_pcm16(std::span<const double> signal, std::span<std::uint8_t> bytes) {
  // Checked before the workers start, because they index bytes without a test of their own.
  if (bytes.size() != signal.size() * 2)
    throw SignalError("16-bit samples of " + std::to_string(signal.size()) + " values need " +
                      std::to_string(signal.size() * 2) + " bytes, not " + std::to_string(bytes.size()));
  for_chunks(signal.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      // Going through an unsigned type makes the shift below work on the plain bit pattern: 0.5
      // gives 16383 (0x3FFF), stored as FF 3F, and -1 gives -32767 (0x8001), stored as 01 80.
      const auto pcm = static_cast<std::uint16_t>(pcm16_of(signal[i]));
      bytes[2 * i] = static_cast<std::uint8_t>(pcm);
      bytes[2 * i + 1] = static_cast<std::uint8_t>(pcm >> 8);
    }
  });
}

namespace {

// The segment's samples first .. first + out.size() - 1 as floats.
void samples_as_floats(const AudioSegment& audio, std::size_t first, std::span<float> out) {
  // Must decode exactly as audio_to_signal does, or signal_samples no longer matches it. The range
  // is not checked here; callers ensure that it exists.
  if (audio.sample_width() == 2) {
    const std::uint8_t* p = audio.raw_data().data() + 2 * first;
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<float>(std::int16_t(std::uint16_t(p[2 * i] | (p[2 * i + 1] << 8))));
  } else {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(audio.sample(first + i));
  }
}

// Calls fn(c, samples) for each chunk of the segment's samples as floats.
template <class Fn>
void for_float_chunks(const AudioSegment& audio, Fn fn) {
  for_chunks(audio.sample_count(), [&](std::size_t c, std::size_t begin, std::size_t end) {
    // One buffer per thread is reused from chunk to chunk, so fn must not keep the span after it
    // returns.
    thread_local std::vector<float> chunk;
    chunk.resize(end - begin);
    samples_as_floats(audio, begin, chunk);
    fn(c, std::span<const float>(chunk));
  });
}

}  // namespace

// The first pass finds the extremes, the second the mean of the scaled samples. For samples {-4,
// 2}, source_peak is 4, the scaled values are -1 and 0.5, the mean is -0.25 and the peak is 0.75.
SignalScale signal_scale(const AudioSegment& audio) {
  const std::size_t count = audio.sample_count();
  if (count == 0) throw SignalError("the audio segment holds no sample");
  const std::size_t chunks = (count + kChunk - 1) / kChunk;
  // The signal's extremes follow from those of the samples: dividing by a
  // positive peak and subtracting a mean are, rounded, monotonic in the
  // value, so the largest magnitude after them lies at the smallest or the
  // largest sample.
  std::vector<float> lows(chunks), highs(chunks);
  for_float_chunks(audio, [&](std::size_t c, std::span<const float> x) {
    // Each chunk has at least one sample, as an empty segment was rejected above. Starting from
    // x[0] instead of 0 keeps the true minimum when all samples are positive.
    float low = x[0], high = x[0];
    for (float v : x) {
      low = std::min(low, v);
      high = std::max(high, v);
    }
    lows[c] = low;
    highs[c] = high;
  });
  float low = *std::min_element(lows.begin(), lows.end());
  float high = *std::max_element(highs.begin(), highs.end());
  SignalScale scale;
  scale.source_peak = std::max(std::abs(low), std::abs(high));
  const float source_peak = scale.source_peak;
  std::vector<double> sums(chunks, 0.0);
  for_float_chunks(audio, [&](std::size_t c, std::span<const float> x) {
    double sum = 0;
    if (source_peak != 0) {
      // The quotient is rounded to float before it is added, as centre sees it after divide.
      for (float v : x) sum += v / source_peak;
    } else {
      for (float v : x) sum += v;
    }
    sums[c] = sum;
  });
  long double total = 0;
  for (double v : sums) total += v;
  scale.mean = static_cast<float>(total / static_cast<long double>(count));
  // The extremes get the same scaling as the samples before the mean is taken off them.
  if (source_peak != 0) {
    low /= source_peak;
    high /= source_peak;
  }
  scale.peak = std::max(std::abs(low - scale.mean), std::abs(high - scale.mean));
  return scale;
}

void signal_samples(const AudioSegment& audio, const SignalScale& scale, std::size_t first,
                    std::span<float> out) {
  const std::size_t count = audio.sample_count();
  // The second test runs only when first <= count, so the subtraction cannot wrap. An empty range
  // at the very end is accepted.
  if (first > count || out.size() > count - first)
    throw SignalError("samples " + std::to_string(first) + " to " + std::to_string(first + out.size()) +
                      " run past the " + std::to_string(count) + " of the segment");
  samples_as_floats(audio, first, out);
  const float source_peak = scale.source_peak, mean = scale.mean, peak = scale.peak;
  for (float& v : out) {
    // The two divisions and the subtraction stay separate: folding them into one factor and offset
    // would round differently from the in-place steps.
    float x = source_peak != 0 ? v / source_peak : v;
    x -= mean;
    v = peak != 0 ? x / peak : x;
  }
}
