/*
 * Rebuilds the signal by overlap-adding inverse-transformed rows in a window one frame long.
 * for_segments does that work, and segments, peak and write_pcm16 differ only in what their
 * callback does with each finished segment. Its buffers are local to the call, so blocks of
 * segments can run on several threads while sharing the quantised values and the transform.
 * Normalised output takes two passes: peak first, then write_pcm16 with its result.
 */
#include "codec/reconstruction.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "codec/parallel.h"
#include "codec/quantiser.h"
#include "codec/signal.h"
#include "codec/transform.h"

namespace {

// Samples per piece handed to the sink: 2 MiB of 16-bit output.
constexpr std::size_t kPieceSamples = std::size_t(1) << 20;

}  // namespace

Reconstruction::Reconstruction(std::span<const std::int16_t> values, std::size_t rows, std::size_t frame_size,
                               double q)
    : values_(values),
      rows_(rows),
      frame_size_(frame_size),
      hop_(frame_size / 2),
      q_(q),
      transform_(frame_size) {
  if (rows > 0 && frame_size % 2 != 0) throw TransformError("imdct frame runs past the end of the output");
  // Dividing the size, rather than multiplying rows by frame_size, keeps a huge row count from
  // wrapping round to a matching product. values_ only views the data, which must outlive this
  // object.
  if (values.size() % frame_size != 0 || values.size() / frame_size != rows)
    throw TransformError("imdct rows hold " + std::to_string(values.size()) + " values, not " +
                         std::to_string(rows) + " rows of " + std::to_string(frame_size));
}

template <class Fn>
void Reconstruction::for_segments(std::size_t first, std::size_t last, Fn fn) const {
  // `window` holds two segments: the one being completed and the next, into
  // which each row adds its terms exactly as into the whole signal.
  std::vector<double> window(frame_size_, 0.0);
  std::vector<float> row(frame_size_);
  LappedTransform::Scratch scratch(transform_);
  const auto add_row = [&](std::size_t r) {
    dequantifier_row(values_.subspan(r * frame_size_, frame_size_), q_, row);
    transform_.inverse_accumulate(std::span<const float>(row), 0, window, scratch);
  };
  const auto shift = [&] {
    std::copy(window.begin() + std::ptrdiff_t(hop_), window.end(), window.begin());
    std::fill(window.begin() + std::ptrdiff_t(hop_), window.end(), 0.0);
  };
  // Segment first also needs the second half of row first - 1, which the shift moves to the front.
  // The second test covers the empty range at rows_ + 1, where no such row exists.
  if (first > 0 && first - 1 < rows_) {
    add_row(first - 1);
    shift();
  }
  for (std::size_t s = first; s < last; ++s) {
    // The last segment, s == rows_, has no row of its own and consists of what the previous shift
    // left. The samples passed to fn are valid only during the call, as the next shift overwrites
    // them.
    if (s < rows_) add_row(s);
    fn(s, std::span<const double>(window.data(), hop_));
    shift();
  }
}

void Reconstruction::segments(std::size_t first, std::size_t last, std::span<double> out) const {
  // Testing first > last before the size keeps last - first from wrapping.
  if (first > last || last > rows_ + 1 || out.size() != (last - first) * hop_)
    throw TransformError("segments " + std::to_string(first) + " to " + std::to_string(last) +
                         " do not fit the reconstruction or the output");
  for_segments(first, last, [&](std::size_t s, std::span<const double> samples) {
    std::copy(samples.begin(), samples.end(), out.begin() + std::ptrdiff_t((s - first) * hop_));
  });
}

double Reconstruction::peak(unsigned threads) const {
  // The largest of the blocks' peaks is the largest of all samples whatever
  // the blocks are.
  std::mutex mutex;
  double peak = 0;
  parallel_blocks(
      rows_ + 1,
      [&](std::size_t first, std::size_t last) {
        double block_peak = 0;
        for_segments(first, last, [&](std::size_t, std::span<const double> samples) {
          // The argument order matters: std::max returns its first argument when the comparison
          // with NaN is false, so block_peak survives.
          for (double v : samples) block_peak = std::max(block_peak, std::abs(v));
        });
        std::lock_guard lock(mutex);
        peak = std::max(peak, block_peak);
      },
      threads);
  return peak;
}

void Reconstruction::write_pcm16(double peak, std::size_t count, const Sink& sink, unsigned threads) const {
  if (count > length())
    throw TransformError("the reconstruction holds " + std::to_string(length()) + " samples, not " +
                         std::to_string(count));
  // This also covers a hop_ of 0, where length() is 0, before the division by hop_ below.
  if (count == 0) return;
  const std::size_t piece_segments = std::max<std::size_t>(1, kPieceSamples / std::max<std::size_t>(hop_, 1));
  // Rounded up: 1300 samples with a hop of 512 make 3 segments, and the last one supplies only 276
  // samples.
  const std::size_t total_segments = (count + hop_ - 1) / hop_;
  std::vector<std::uint8_t> bytes;
  for (std::size_t first = 0; first < total_segments; first += piece_segments) {
    const std::size_t last = std::min(total_segments, first + piece_segments);
    const std::size_t begin = first * hop_, end = std::min(count, last * hop_);
    bytes.resize(2 * (end - begin));
    parallel_blocks(
        last - first,
        [&](std::size_t b, std::size_t e) {
          for_segments(first + b, first + e, [&](std::size_t s, std::span<const double> samples) {
            const std::size_t at = s * hop_;
            const std::size_t n = std::min(hop_, end - at);
            // Each segment has its own byte range in the piece, so the threads write without a
            // lock.
            std::uint8_t* out = bytes.data() + 2 * (at - begin);
            for (std::size_t i = 0; i < n; ++i) {
              const double v = peak != 0 ? samples[i] / peak : samples[i];
              const auto pcm = static_cast<std::uint16_t>(pcm16_of(v));
              out[2 * i] = static_cast<std::uint8_t>(pcm);
              out[2 * i + 1] = static_cast<std::uint8_t>(pcm >> 8);
            }
          });
        },
        threads);
    // The buffer is reused for the next piece, so the sink must consume or copy the bytes before
    // it returns.
    sink(bytes);
  }
}
