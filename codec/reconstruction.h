#pragma once
// The decoder's reconstruction formed a piece at a time from the quantised
// matrix, without the overlap-added 64-bit signal of the whole recording:
// the same samples as dequantifier, imdct, normaliser_signal and
// signal_to_pcm16 give, bit for bit.
//
// The output of rows rows is cut into segments of hop = frame_size / 2
// samples: segment s (0 .. rows) holds the second half of row s - 1 and the
// first half of row s added to zero, the first row's terms first. Every sample
// receives at most these two terms, so a segment comes out exactly as in the
// whole signal. A block of segments transforms each of its rows once, and one
// more row before its first segment.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "codec/transform.h"

class Reconstruction {
 public:
  // `values` holds rows x frame_size quantised values row by row (else
  // TransformError), dequantised with the uniform step q. An odd frame size
  // with any row throws TransformError, as imdct into hop * (rows + 1)
  // samples does.
  Reconstruction(std::span<const std::int16_t> values, std::size_t rows, std::size_t frame_size, double q);

  std::size_t rows() const { return rows_; }
  std::size_t hop() const { return hop_; }
  // hop * (rows + 1) samples, as imdct_length.
  std::size_t length() const { return hop_ * (rows_ + 1); }

  // The samples of segments first .. last - 1 into `out` ((last - first) * hop
  // values), before normalisation.
  void segments(std::size_t first, std::size_t last, std::span<double> out) const;

  // The largest magnitude of all samples (values that are not a number are
  // passed over, as normaliser_signal passes them), over `threads` threads
  // (0: every core) with the same result for any count.
  double peak(unsigned threads = 0) const;

  // Hands the first `count` samples (at most length()) divided by `peak`
  // (undivided when it is 0) as 16-bit little-endian bytes to `sink`, in
  // consecutive pieces of whole samples, formed on `threads` threads.
  using Sink = std::function<void(std::span<const std::uint8_t> bytes)>;
  void write_pcm16(double peak, std::size_t count, const Sink& sink, unsigned threads = 0) const;

 private:
  // Calls fn(s, samples) for every segment s of first .. last - 1 in order,
  // with the hop samples of that segment.
  template <class Fn>
  void for_segments(std::size_t first, std::size_t last, Fn fn) const;

  std::span<const std::int16_t> values_;
  std::size_t rows_;
  std::size_t frame_size_;
  std::size_t hop_;
  double q_;
  LappedTransform transform_;  // read only, shared by the threads
};
