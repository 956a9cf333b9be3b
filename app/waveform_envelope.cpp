/*
 * Reduces a run of samples to its plotted points by tracking the extremes of one column at a time.
 * PCM bytes pass through feed_bytes in typed blocks into a ColumnExtremes, which carries a
 * half-filled column from one add to the next; line then turns the kept values into doubles. For
 * PCM the divisor is the peak of all samples, so conversion waits until the last one is in.
 * reduce_pcm does this for bytes in memory, PcmEnvelope for pieces, and reduce_envelope for
 * floats, which it leaves unscaled.
 */
#include "app/waveform_envelope.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <variant>

static_assert(std::endian::native == std::endian::little,
              "PCM bytes are read as native little-endian integers");

namespace {

// Values are taken from byte storage by memcpy (never through an aliasing
// cast) in blocks small enough to stay in the first-level cache.
constexpr std::size_t kBlockBytes = 8192;

// The kept points of a range of `len` values that arrive in order, one pass:
// per column the first occurrence of its minimum and of its maximum, in the
// order they occur, besides the range's first and last value. A range of at
// most two values per column is kept whole.
template <class T>
class ColumnExtremes {
 public:
  using value_type = T;

  // A column count below 1 is taken as 1, so the divisions by cols_ stay valid. When not
  // everything is kept, len exceeds 2 * cols_, so every column spans at least two values and none
  // is empty.
  ColumnExtremes(std::size_t len, int columns)
      : len_(len), cols_(static_cast<std::size_t>(std::max(columns, 1))), keep_all_(len <= 2 * cols_) {
    if (keep_all_) {
      index_.reserve(len);
      value_.reserve(len);
    } else {
      index_.reserve(2 * cols_ + 2);
      value_.reserve(2 * cols_ + 2);
      column_end_ = len / cols_;
    }
  }

  std::size_t added() const { return pos_; }
  bool complete() const { return pos_ == len_; }
  // The largest magnitude among the values seen, exact for every PCM width.
  double peak() const { return peak_; }

  // Values past len_ are ignored. The loop cuts the input at column ends, so the kept points do
  // not depend on how the caller splits the samples into calls.
  void add(const T* v, std::size_t n) {
    n = std::min(n, len_ - pos_);
    if (keep_all_) {
      for (std::size_t i = 0; i < n; ++i) {
        keep(pos_ + i, v[i]);
        peak_ = std::max(peak_, std::abs(static_cast<double>(v[i])));
      }
      pos_ += n;
      return;
    }
    while (n > 0) {
      if (pos_ == 0) keep(0, v[0]);
      const std::size_t k = std::min(n, column_end_ - pos_);
      const Extremes e = extremes_of(v, k);
      // fresh_ makes the first piece of a column replace the previous column's extremes. After
      // that, the strict comparison lets the earlier index win when a later piece holds an equal
      // value.
      if (fresh_ || e.min < min_) {
        min_ = e.min;
        min_at_ = pos_ + e.min_at;
      }
      if (fresh_ || e.max > max_) {
        max_ = e.max;
        max_at_ = pos_ + e.max_at;
      }
      fresh_ = false;
      if (pos_ + k == len_) last_ = v[k - 1];
      pos_ += k;
      v += k;
      n -= k;
      if (pos_ == column_end_) close_column();
    }
  }

  template <class Convert>
  PlotLine line(Convert convert) const {
    PlotLine out;
    out.x.reserve(index_.size() + 1);
    out.y.reserve(index_.size() + 1);
    for (std::size_t i = 0; i < index_.size(); ++i) {
      out.x.push_back(static_cast<double>(index_[i]));
      out.y.push_back(convert(value_[i]));
    }
    // The final value need not be an extreme of its column, so it is added here unless it was the
    // last point kept. A range of length 0 is kept whole and gives an empty line.
    if (!keep_all_ && len_ > 0 && index_.back() != len_ - 1) {
      out.x.push_back(static_cast<double>(len_ - 1));
      out.y.push_back(convert(last_));
    }
    return out;
  }

 private:
  struct Extremes {
    T min, max;
    std::size_t min_at, max_at;  // first occurrences
  };

  // Smallest and largest of v[0, n) and where each first occurs. Blocks of 64
  // are scanned with a loop that vectorises; only the block where an extreme
  // first appears is searched again for its index.
  static Extremes extremes_of(const T* v, std::size_t n) {
    constexpr std::size_t kBlock = 64;
    // Starting from v[0] requires n >= 1, which add ensures by passing only non-empty pieces.
    Extremes e{v[0], v[0], 0, 0};
    std::size_t min_block = 0, max_block = 0;
    for (std::size_t b = 0; b < n; b += kBlock) {
      const std::size_t m = std::min(kBlock, n - b);
      T lo = v[b], hi = v[b];
      for (std::size_t i = 1; i < m; ++i) {
        lo = std::min(lo, v[b + i]);
        hi = std::max(hi, v[b + i]);
      }
      if (lo < e.min) {
        e.min = lo;
        min_block = b;
      }
      if (hi > e.max) {
        e.max = hi;
        max_block = b;
      }
    }
    // Because a block replaces the extreme only when strictly smaller, min_block is the first
    // block holding the minimum, and the search from there finds its first occurrence. If nothing
    // is below v[0], the search starts at 0 and stops at once.
    e.min_at = static_cast<std::size_t>(std::find(v + min_block, v + n, e.min) - v);
    e.max_at = static_cast<std::size_t>(std::find(v + max_block, v + n, e.max) - v);
    return e;
  }

  // Indices arrive in ascending order, so comparing with the last one is enough to drop
  // duplicates: a column of equal values yields one point, and an extreme at index 0 is not stored
  // twice.
  void keep(std::size_t at, T value) {
    if (!index_.empty() && index_.back() == at) return;
    index_.push_back(at);
    value_.push_back(value);
  }

  // Outside the keep-all case the peak grows only here, so it covers all values only once the last
  // column has closed.
  void close_column() {
    peak_ = std::max({peak_, std::abs(static_cast<double>(min_)), std::abs(static_cast<double>(max_))});
    if (min_at_ < max_at_) {
      keep(min_at_, min_);
      keep(max_at_, max_);
    } else {
      keep(max_at_, max_);
      keep(min_at_, min_);
    }
    ++column_;
    fresh_ = true;
    // Multiplying before dividing spreads the remainder over the columns: 10 values in 3 columns
    // end at 3, 6 and 10. The last end equals len_, so the final value always closes its column.
    column_end_ = (column_ + 1) * len_ / cols_;
  }

  // len_ and cols_ must stay declared before keep_all_, whose initialiser reads cols_; members are
  // initialised in declaration order.
  std::size_t len_;
  std::size_t cols_;
  bool keep_all_;
  std::size_t pos_ = 0;
  std::size_t column_ = 0;
  std::size_t column_end_ = 0;
  bool fresh_ = true;
  T min_{}, max_{}, last_{};
  std::size_t min_at_ = 0, max_at_ = 0;
  double peak_ = 0;
  std::vector<std::size_t> index_;
  std::vector<T> value_;
};

// Feeds `count` values of type T stored at `data` (any alignment) to `sink`.
template <class T, class Sink>
void feed_bytes(const std::uint8_t* data, std::size_t count, Sink& sink) {
  // A block holds whole values: 8192 of one byte, or 2048 of four bytes.
  constexpr std::size_t kBlock = kBlockBytes / sizeof(T);
  T block[kBlock];
  for (std::size_t i = 0; i < count; i += kBlock) {
    const std::size_t n = std::min(kBlock, count - i);
    std::memcpy(block, data + i * sizeof(T), n * sizeof(T));
    sink.add(block, n);
  }
}

// The signal conversion's arithmetic: 32-bit floats divided by the 32-bit
// peak; a silent segment stays all zero.
template <class T>
auto pcm_converter(double peak_magnitude) {
  // With a peak of 20000, a sample of -10000 becomes -0.5. The division is done in float and only
  // the result is widened, so the rounding matches a float signal.
  const auto peak = static_cast<float>(peak_magnitude);
  return [peak](T v) {
    const auto f = static_cast<float>(v);
    return static_cast<double>(peak != 0 ? f / peak : f);
  };
}

// Both lines are divided by the peak of the whole segment, not the head's own, so they share one
// scale. The whole must therefore be fed before the converter is made. A head_end beyond count is
// cut to count.
template <class T>
SegmentEnvelopes reduce_pcm(const std::uint8_t* data, std::size_t count, std::size_t head_end, int columns) {
  ColumnExtremes<T> whole(count, columns);
  feed_bytes<T>(data, count, whole);
  ColumnExtremes<T> head(std::min(head_end, count), columns);
  feed_bytes<T>(data, std::min(head_end, count), head);
  const auto convert = pcm_converter<T>(whole.peak());
  return {head.line(convert), whole.line(convert)};
}

}  // namespace

PlotLine reduce_envelope(std::span<const float> signal, std::size_t first, std::size_t end, int columns) {
  // first > end is tested before any subtraction, since end - first is unsigned and would wrap to
  // a huge length.
  if (first > end || end > signal.size())
    throw std::out_of_range("reduce_envelope: range outside the signal");
  ColumnExtremes<float> range(end - first, columns);
  range.add(signal.data() + first, end - first);
  PlotLine line = range.line([](float v) { return static_cast<double>(v); });
  // The reduction counts from 0 within the range; with first = 1000, the point at 0 moves to 1000,
  // its index in the signal.
  for (double& x : line.x) x += static_cast<double>(first);
  return line;
}

SegmentEnvelopes reduce_pcm(const std::uint8_t* data, std::size_t count, int sample_width,
                            std::size_t head_end, int columns) {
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
  // The lower bound of 1 only keeps the division defined. The real width is still passed on, so an
  // unsupported one is rejected there.
  const auto width = static_cast<std::size_t>(std::max(audio.sample_width(), 1));
  return reduce_pcm(audio.raw_data().data(), audio.raw_data().size() / width, audio.sample_width(), head_end,
                    columns);
}

// The sample type is a template argument but the width is known only at run time, so the variant
// fixes the type at construction and std::visit recovers it on each call.
struct PcmEnvelope::Impl {
  std::variant<ColumnExtremes<std::int8_t>, ColumnExtremes<std::int16_t>, ColumnExtremes<std::int32_t>>
      columns;
};

namespace {

std::variant<ColumnExtremes<std::int8_t>, ColumnExtremes<std::int16_t>, ColumnExtremes<std::int32_t>>
extremes_for(std::size_t count, int sample_width, int columns) {
  if (count == 0) throw std::invalid_argument("the audio segment holds no sample");
  switch (sample_width) {
    case 1:
      return ColumnExtremes<std::int8_t>(count, columns);
    case 2:
      return ColumnExtremes<std::int16_t>(count, columns);
    case 4:
      return ColumnExtremes<std::int32_t>(count, columns);
    default:
      throw std::invalid_argument("unsupported sample width");
  }
}

}  // namespace

PcmEnvelope::PcmEnvelope(std::size_t count, int sample_width, int columns)
    : impl_(new Impl{extremes_for(count, sample_width, columns)}) {}

// Defined here because unique_ptr can delete an Impl only where that type is complete.
PcmEnvelope::~PcmEnvelope() = default;

void PcmEnvelope::add(const std::uint8_t* data, std::size_t samples) {
  std::visit(
      [&](auto& extremes) {
        using T = typename std::decay_t<decltype(extremes)>::value_type;
        feed_bytes<T>(data, samples, extremes);
      },
      impl_->columns);
}

std::size_t PcmEnvelope::added() const {
  return std::visit([](const auto& extremes) { return extremes.added(); }, impl_->columns);
}

PlotLine PcmEnvelope::line() const {
  return std::visit(
      [](const auto& extremes) {
        using T = typename std::decay_t<decltype(extremes)>::value_type;
        // Before the last sample, the open column's extremes and the final value are missing and
        // the peak may still grow, which would change the scale of every point.
        if (!extremes.complete()) throw std::logic_error("PcmEnvelope: not every sample was added");
        return extremes.line(pcm_converter<T>(extremes.peak()));
      },
      impl_->columns);
}
