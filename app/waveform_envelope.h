#pragma once
// Reduction of a waveform to the polyline a plot of every sample draws.
//
// A line through N samples drawn into W pixel columns, with N much larger
// than W, covers in each column exactly the vertical span between the
// smallest and the largest sample that falls into it. Keeping, per column,
// only the sample holding the minimum and the one holding the maximum (in
// the order they occur, at their own indices) therefore keeps the picture,
// while the kept line holds at most 2 W + 2 points whatever N is. The first
// and the last sample of the range are always kept so that the line spans
// the same x interval as the full one. A range of at most 2 W samples gains
// nothing and is kept whole.
//
// The reduction is made once at a width at least as fine as any canvas can
// take (see plot_columns in plots.cpp); the plotting widget folds the kept
// points into its real pixel columns with the same min/max rule at every
// redraw, so resizes and theme switches never go back to the samples.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "codec/audiosegment.h"

// Points of a polyline, x ascending (sample indices), y the sample values.
struct PlotLine {
  std::vector<double> x;
  std::vector<double> y;
  std::size_t size() const { return x.size(); }
  bool operator==(const PlotLine& other) const = default;
};

// Samples [first, end) of `signal` reduced to `columns` columns.
// Requires first <= end <= signal.size() and columns >= 1.
PlotLine reduce_envelope(std::span<const float> signal, std::size_t first, std::size_t end, int columns);

// The two lines drawn of one audio segment's signal (every sample, channels
// interleaved, divided by the peak magnitude as the codec's signal
// conversion does): `head`, samples [0, min(head_end, count)) reduced to
// `columns`, and `whole`, all samples reduced to `columns`.
struct SegmentEnvelopes {
  PlotLine head;
  PlotLine whole;
};

// Computes both lines in one pass over the segment's PCM bytes, without
// building the signal: the per-column extremes are found on the integer
// samples and only the kept ones are converted, which yields the very values
// the converted signal holds there because the conversion is monotonic.
// Throws std::invalid_argument for a segment without samples.
SegmentEnvelopes reduce_segment(const AudioSegment& audio, std::size_t head_end, int columns);

// The same from `count` samples of `sample_width` bytes (1, 2 or 4; signed
// little-endian, as a segment holds them) at `data`.
SegmentEnvelopes reduce_pcm(const std::uint8_t* data, std::size_t count, int sample_width,
                            std::size_t head_end, int columns);

// The `whole` line of reduce_pcm for samples that arrive in pieces, in
// order (read from a file a buffer at a time), in the same one pass.
class PcmEnvelope {
 public:
  // Throws std::invalid_argument as reduce_pcm does.
  PcmEnvelope(std::size_t count, int sample_width, int columns);
  ~PcmEnvelope();
  PcmEnvelope(const PcmEnvelope&) = delete;
  PcmEnvelope& operator=(const PcmEnvelope&) = delete;

  // The next `samples` samples at `data`; at most the `count` announced in all.
  void add(const std::uint8_t* data, std::size_t samples);
  std::size_t added() const;
  // The line once all `count` samples were added (throws std::logic_error before).
  PlotLine line() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
