#include "app/waveform_envelope.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

static_assert(std::endian::native == std::endian::little, "PCM bytes are read as native little-endian integers");

namespace {

// Read access to values of type T: either a float span or little-endian PCM
// bytes (copied through memcpy, never aliased).
template <class T>
class Samples {
 public:
  Samples(const void* data, std::size_t count) : bytes_(static_cast<const unsigned char*>(data)), count_(count) {}
  std::size_t size() const { return count_; }
  T at(std::size_t i) const {
    T v;
    std::memcpy(&v, bytes_ + i * sizeof(T), sizeof(T));
    return v;
  }
  void copy(std::size_t i, std::size_t n, T* out) const { std::memcpy(out, bytes_ + i * sizeof(T), n * sizeof(T)); }

 private:
  const unsigned char* bytes_;
  std::size_t count_;
};

// Smallest and largest value of [lo, hi) and where each first occurs. The
// range is scanned in blocks of 64 whose extremes vectorise; only the block
// that first holds an extreme is scanned again for its index.
template <class T>
struct Extremes {
  T min, max;
  std::size_t min_at, max_at;
};

template <class T>
Extremes<T> extremes_of(const Samples<T>& samples, std::size_t lo, std::size_t hi) {
  constexpr std::size_t kBlock = 64;
  T block[kBlock];
  Extremes<T> e{samples.at(lo), samples.at(lo), lo, lo};
  std::size_t min_block = lo, max_block = lo;
  for (std::size_t b = lo; b < hi; b += kBlock) {
    const std::size_t n = std::min(kBlock, hi - b);
    samples.copy(b, n, block);
    T bmin = block[0], bmax = block[0];
    if (n == kBlock) {
      for (std::size_t i = 1; i < kBlock; ++i) {
        bmin = std::min(bmin, block[i]);
        bmax = std::max(bmax, block[i]);
      }
    } else {
      for (std::size_t i = 1; i < n; ++i) {
        bmin = std::min(bmin, block[i]);
        bmax = std::max(bmax, block[i]);
      }
    }
    if (bmin < e.min) {
      e.min = bmin;
      min_block = b;
    }
    if (bmax > e.max) {
      e.max = bmax;
      max_block = b;
    }
  }
  auto first_in_block = [&](std::size_t b, T value) {
    for (std::size_t i = b;; ++i)
      if (samples.at(i) == value) return i;
  };
  e.min_at = first_in_block(min_block, e.min);
  e.max_at = first_in_block(max_block, e.max);
  return e;
}

// Indices of [first, end) that the reduced line keeps, ascending. `peak`
// receives the largest magnitude in the range (as a double, exact for every
// PCM width). One pass over the range.
template <class T>
std::vector<std::size_t> kept_indices(const Samples<T>& samples, std::size_t first, std::size_t end, int columns,
                                      double* peak) {
  std::vector<std::size_t> keep;
  const std::size_t len = end - first;
  double magnitude = 0;
  if (len == 0) {
    if (peak) *peak = 0;
    return keep;
  }
  const auto cols = static_cast<std::size_t>(std::max(columns, 1));
  if (len <= 2 * cols) {
    keep.resize(len);
    for (std::size_t i = 0; i < len; ++i) {
      keep[i] = first + i;
      magnitude = std::max(magnitude, std::abs(static_cast<double>(samples.at(first + i))));
    }
    if (peak) *peak = magnitude;
    return keep;
  }

  keep.reserve(2 * cols + 2);
  keep.push_back(first);
  for (std::size_t c = 0; c < cols; ++c) {
    const std::size_t lo = first + c * len / cols;
    const std::size_t hi = first + (c + 1) * len / cols;
    const Extremes<T> e = extremes_of(samples, lo, hi);
    magnitude = std::max({magnitude, std::abs(static_cast<double>(e.min)), std::abs(static_cast<double>(e.max))});
    for (std::size_t at : {std::min(e.min_at, e.max_at), std::max(e.min_at, e.max_at)})
      if (at != keep.back()) keep.push_back(at);
  }
  if (keep.back() != end - 1) keep.push_back(end - 1);
  if (peak) *peak = magnitude;
  return keep;
}

template <class T, class Convert>
PlotLine line_of(const Samples<T>& samples, const std::vector<std::size_t>& keep, Convert convert) {
  PlotLine line;
  line.x.reserve(keep.size());
  line.y.reserve(keep.size());
  for (std::size_t i : keep) {
    line.x.push_back(static_cast<double>(i));
    line.y.push_back(convert(samples.at(i)));
  }
  return line;
}

template <class T>
SegmentEnvelopes reduce_pcm(const std::uint8_t* data, std::size_t count, std::size_t head_end, int columns) {
  const Samples<T> samples(data, count);
  double peak_magnitude = 0;
  const auto whole = kept_indices(samples, 0, count, columns, &peak_magnitude);
  const auto head = kept_indices(samples, 0, std::min(head_end, count), columns, nullptr);
  // The signal conversion's arithmetic: 32-bit floats divided by the 32-bit
  // peak; a silent segment stays all zero.
  const auto peak = static_cast<float>(peak_magnitude);
  auto convert = [peak](T v) {
    const auto f = static_cast<float>(v);
    return static_cast<double>(peak != 0 ? f / peak : f);
  };
  return {line_of(samples, head, convert), line_of(samples, whole, convert)};
}

}  // namespace

PlotLine reduce_envelope(std::span<const float> signal, std::size_t first, std::size_t end, int columns) {
  if (first > end || end > signal.size()) throw std::out_of_range("reduce_envelope: range outside the signal");
  const Samples<float> samples(signal.data(), signal.size());
  return line_of(samples, kept_indices(samples, first, end, columns, nullptr),
                 [](float v) { return static_cast<double>(v); });
}

SegmentEnvelopes reduce_pcm(const std::uint8_t* data, std::size_t count, int sample_width, std::size_t head_end,
                            int columns) {
  if (count == 0) throw std::invalid_argument("the audio segment holds no sample");
  switch (sample_width) {
    case 1:
      return reduce_pcm<std::int8_t>(data, count, head_end, columns);
    case 2:
      return reduce_pcm<std::int16_t>(data, count, head_end, columns);
    case 4:
      return reduce_pcm<std::int32_t>(data, count, head_end, columns);
    default:
      throw std::invalid_argument("unsupported sample width");
  }
}

SegmentEnvelopes reduce_segment(const AudioSegment& audio, std::size_t head_end, int columns) {
  const auto width = static_cast<std::size_t>(std::max(audio.sample_width(), 1));
  return reduce_pcm(audio.raw_data().data(), audio.raw_data().size() / width, audio.sample_width(), head_end,
                    columns);
}
