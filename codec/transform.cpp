// Framed sine-windowed DCT-II and its overlap-add inverse. Frame i covers
// samples i*hop .. i*hop+N-1 with hop = floor(N/2); each frame is windowed by
// w[n] = sin(pi/N (n + 0.5)), transformed by the orthonormal DCT-II, and on the
// way back inverted by the DCT-III, windowed again and added in at i*hop. The
// window and the plans belong to a LappedTransform, made once per frame size
// by its caller and shared read-only.
#include "codec/transform.h"

#include <cmath>
#include <numbers>
#include <string>

namespace {

// Rounds down, so 1024 gives 512 and 5 gives 2. Rejecting sizes below 2 keeps the hop from being
// 0, which mdct_frame_count divides by.
std::size_t hop_of(std::size_t frame_size) {
  if (frame_size < 2) throw TransformError("frame size " + std::to_string(frame_size) + " is too small");
  return frame_size / 2;
}

std::size_t checked_frame_size(std::size_t frame_size) {
  // Called only for its exception; the hop itself is not needed.
  hop_of(frame_size);
  return frame_size;
}

// The checks of a forward frame, made before any window or plan exists.
void check_forward(std::size_t signal_size, std::size_t index, std::size_t frame_size, std::size_t out_size) {
  const std::size_t hop = hop_of(frame_size);
  if (out_size != frame_size)
    throw TransformError("mdct row must hold " + std::to_string(frame_size) + " values");
  // With frames of 1024 and a hop of 512, frame 2 covers samples 1024 to 2047 and so needs a
  // signal of at least 2048.
  if (index * hop + frame_size > signal_size)
    throw TransformError("mdct frame runs past the end of the signal");
}

// The counterpart of check_forward: here the row is the input and the output must already be long
// enough, since inverse adds into it and never grows it.
void check_inverse(std::size_t row_size, std::size_t index, std::size_t frame_size, std::size_t output_size) {
  const std::size_t hop = hop_of(frame_size);
  if (row_size != frame_size)
    throw TransformError("imdct row holds " + std::to_string(row_size) + " values, expected " +
                         std::to_string(frame_size));
  if (index * hop + frame_size > output_size)
    throw TransformError("imdct frame runs past the end of the output");
}

template <class T>
Matrix<double> forward_all(std::span<const T> signal, std::size_t frame_size) {
  const std::size_t frames = mdct_frame_count(signal.size(), frame_size);
  // A signal too short for one frame ends here, before the cost of building a window and plans. A
  // frame size below 2 has already thrown in the count above.
  if (frames == 0) return Matrix<double>();
  const LappedTransform transform(frame_size);
  LappedTransform::Scratch scratch(transform);
  Matrix<double> coeffs(frames, frame_size);
  // One scratch serves all frames, because each call overwrites its contents before reading them.
  for (std::size_t i = 0; i < frames; ++i) transform.forward_frame(signal, i, coeffs.row(i), scratch);
  return coeffs;
}

template <class T>
std::vector<double> inverse_all(const Matrix<T>& coeffs, std::size_t frame_size) {
  // The zeros matter: inverse_accumulate adds to what is there. With an even frame size the last
  // row ends exactly at the end of this buffer: 3 rows of 1024 need 2048 samples, and row 2 fills
  // 1024 to 2047.
  std::vector<double> output(imdct_length(coeffs.rows(), frame_size), 0.0);
  if (coeffs.rows() == 0) return output;
  const LappedTransform transform(frame_size);
  LappedTransform::Scratch scratch(transform);
  for (std::size_t i = 0; i < coeffs.rows(); ++i)
    transform.inverse_accumulate(coeffs.row(i), i, output, scratch);
  return output;
}

}  // namespace

// The half-sample offset makes the window symmetric and keeps both ends above 0. For 2 points both
// values are sin(pi/4), about 0.707. Size 0 gives an empty window.
std::vector<double> sine_window(std::size_t frame_size) {
  std::vector<double> w(frame_size);
  for (std::size_t n = 0; n < frame_size; ++n)
    w[n] = std::sin(std::numbers::pi / double(frame_size) * (double(n) + 0.5));
  return w;
}

std::size_t mdct_frame_count(std::size_t length, std::size_t frame_size) {
  const std::size_t hop = hop_of(frame_size);
  // Also keeps the unsigned subtractions below from wrapping.
  if (length < frame_size) return 0;
  // floor((L - hop) / hop) counted frames, of which those that fit completely are kept.
  const std::size_t counted = (length - hop) / hop;
  // For even frame sizes the two counts agree; odd ones can differ. With size 5, hop 2 and length
  // 6, counted is 2 but complete is 1, because frame 1 would need sample 6.
  const std::size_t complete = (length - frame_size) / hop + 1;
  return std::min(counted, complete);
}

// Each row moves on by one hop and the last reaches one hop further, so 0 rows still give one hop
// of output.
std::size_t imdct_length(std::size_t rows, std::size_t frame_size) { return hop_of(frame_size) * (rows + 1); }

// frame_size_ is declared first and so initialised first, which makes its check run before the
// window and the plans are built.
LappedTransform::LappedTransform(std::size_t frame_size)
    : frame_size_(checked_frame_size(frame_size)),
      window_(sine_window(frame_size)),
      dct2_(frame_size),
      dct3_(frame_size) {}

// The buffers take their size from this transform, and the frame loops write to them without a
// bounds check, so a Scratch must be used with a transform of the same frame size.
LappedTransform::Scratch::Scratch(const LappedTransform& transform)
    : in_(transform.frame_size()), out_(transform.frame_size()) {}

// Only out and scratch are written, never the object itself. That is what lets threads share one
// transform as long as each has its own scratch and output row.
template <class T>
void LappedTransform::forward(std::span<const T> signal, std::size_t index, std::span<double> out,
                              Scratch& scratch) const {
  check_forward(signal.size(), index, frame_size_, out.size());
  const T* frame = signal.data() + index * hop();
  double* windowed = scratch.in_.data();
  // Samples are widened to double before the product, so float and double signals follow the same
  // arithmetic. The input itself is left untouched.
  for (std::size_t n = 0; n < frame_size_; ++n) windowed[n] = double(frame[n]) * window_[n];
  dct2_(scratch.in_, out, scratch.fft_);
}

template <class T>
void LappedTransform::inverse(std::span<const T> row, std::size_t index, std::span<double> output,
                              Scratch& scratch) const {
  check_inverse(row.size(), index, frame_size_, output.size());
  double* in = scratch.in_.data();
  // The row is copied because the plan takes its input as double, whichever type the coefficients
  // have.
  for (std::size_t k = 0; k < frame_size_; ++k) in[k] = double(row[k]);
  dct3_(scratch.in_, scratch.out_, scratch.fft_);
  const double* frame = scratch.out_.data();
  double* dst = output.data() + index * hop();
  // The samples were windowed once on the way in; this second factor completes w^2, and the
  // overlapping frames add up to 1. With N = 2 each w^2 is 0.5, so sample 1 gets half its value
  // from frame 0 and half from frame 1. Neighbouring rows write to the same samples, so two
  // threads must not add them into one output at the same time.
  for (std::size_t n = 0; n < frame_size_; ++n) dst[n] += frame[n] * window_[n];
}

// The public overloads for float and double forward to the private templates, whose bodies can
// therefore stay in this source file.
void LappedTransform::forward_frame(std::span<const float> signal, std::size_t index, std::span<double> out,
                                    Scratch& scratch) const {
  forward(signal, index, out, scratch);
}
void LappedTransform::forward_frame(std::span<const double> signal, std::size_t index, std::span<double> out,
                                    Scratch& scratch) const {
  forward(signal, index, out, scratch);
}
void LappedTransform::inverse_accumulate(std::span<const float> row, std::size_t index,
                                         std::span<double> output, Scratch& scratch) const {
  inverse(row, index, output, scratch);
}
void LappedTransform::inverse_accumulate(std::span<const double> row, std::size_t index,
                                         std::span<double> output, Scratch& scratch) const {
  inverse(row, index, output, scratch);
}

void mdct_frame(std::span<const float> signal, std::size_t index, std::size_t frame_size,
                std::span<double> out) {
  // Bad arguments fail here, before a window and two plans are built for nothing. The transform
  // repeats the check on its own.
  check_forward(signal.size(), index, frame_size, out.size());
  const LappedTransform transform(frame_size);
  LappedTransform::Scratch scratch(transform);
  transform.forward_frame(signal, index, out, scratch);
}
void mdct_frame(std::span<const double> signal, std::size_t index, std::size_t frame_size,
                std::span<double> out) {
  check_forward(signal.size(), index, frame_size, out.size());
  const LappedTransform transform(frame_size);
  LappedTransform::Scratch scratch(transform);
  transform.forward_frame(signal, index, out, scratch);
}
Matrix<double> mdct(std::span<const float> signal, std::size_t frame_size) {
  return forward_all(signal, frame_size);
}
Matrix<double> mdct(std::span<const double> signal, std::size_t frame_size) {
  return forward_all(signal, frame_size);
}

// Adds to output instead of replacing it, so the caller must clear the buffer before the first row
// and keep it between rows.
void imdct_accumulate(std::span<const float> row, std::size_t index, std::size_t frame_size,
                      std::span<double> output) {
  check_inverse(row.size(), index, frame_size, output.size());
  const LappedTransform transform(frame_size);
  LappedTransform::Scratch scratch(transform);
  transform.inverse_accumulate(row, index, output, scratch);
}
void imdct_accumulate(std::span<const double> row, std::size_t index, std::size_t frame_size,
                      std::span<double> output) {
  check_inverse(row.size(), index, frame_size, output.size());
  const LappedTransform transform(frame_size);
  LappedTransform::Scratch scratch(transform);
  transform.inverse_accumulate(row, index, output, scratch);
}
// Float coefficients are widened row by row inside inverse, so no double copy of the whole matrix
// is made.
std::vector<double> imdct(const Matrix<float>& coeffs, std::size_t frame_size) {
  return inverse_all(coeffs, frame_size);
}
std::vector<double> imdct(const Matrix<double>& coeffs, std::size_t frame_size) {
  return inverse_all(coeffs, frame_size);
}
