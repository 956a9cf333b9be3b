#pragma once
// The compression round trip on a background thread: export "original.wav",
// signal, transform, quantise, pack, write the VOQ file, read it back, unpack,
// dequantise, inverse transform, export "reconstructed.wav". It reports only
// through its signals; no exception leaves run().
//
// The worker declares its own finished(), which hides QThread::finished: it is
// emitted by run() only after a successful round trip, whereas the thread's
// end-of-thread notification comes whenever run() returns. A connection made
// with &CompressionWorker::finished gets the worker's signal.

#include <QString>
#include <QThread>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "codec/audiosegment.h"
#include "codec/container.h"
#include "codec/matrix.h"

class CodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Seconds spent in each stage of one run (filled when a caller asks for it).
// "original.wav" is written while the signal is made, transformed and
// quantised, so the stages may add up to more than the run's wall time.
struct StageTimes {
  double transform = 0;  // segment to signal, centring, normalising, mdct
  double quantise = 0;
  double pack = 0;        // compress_data
  double write = 0;       // the VOQ file
  double read = 0;        // the VOQ file back
  double unpack = 0;      // payload to the quantised matrix
  double inverse = 0;     // dequantise, imdct, normalise, back to a segment
  double export_wav = 0;  // "original.wav" and "reconstructed.wav"
};

class CompressionWorker : public QThread {
  Q_OBJECT

 public:
  explicit CompressionWorker(QString compression_type);

  // The method name given at construction; never changed.
  const QString compression_type;

  // The payload of `qcoeffs` for this worker's method, with fresh coders; absent
  // for a name outside the method table. A coder's own error (a package too
  // large for its length fields) passes through.
  std::optional<std::vector<std::uint8_t>> compress_data(const Matrix<std::int16_t>& qcoeffs) const;

  // Decodes a payload by the method named in `header_info` into the rows x cols
  // quantised matrix. The decoded value count (and for LZW forms the even byte
  // count) is checked against rows * cols before the matrix is allocated;
  // a mismatch throws CodecError. The coders stop with an error as soon as
  // their output passes what rows * cols values can need. A `spare` matrix
  // of the rows x cols shape lends its memory to the decoder (its values are
  // overwritten), which spares mapping fresh pages.
  Matrix<std::int16_t> decode_values(std::span<const std::uint8_t> compressed_data,
                                     const HeaderInfo& header_info, std::size_t rows, std::size_t cols,
                                     Matrix<std::int16_t> spare = {}) const;

  // decode_values, dequantised with the uniform step q.
  Matrix<float> decompress_data(std::span<const std::uint8_t> compressed_data, const HeaderInfo& header_info,
                                std::size_t rows, std::size_t cols, double q) const;

  // What run() took from the application state when it started: the segment
  // it compresses and the VOQ path it writes (absent and empty before).
  // Read them once the worker has reported that it ended.
  std::shared_ptr<const AudioSegment> source() const { return source_; }
  QString output_file() const { return output_file_; }

  // When set before start(), run() records its stage times there.
  void set_stage_times(StageTimes* times) { stage_times_ = times; }

 signals:
  void progress(int percent, QString message);
  void finished();
  void error(QString message);

 protected:
  void run() override;

 private:
  void round_trip(StageTimes& times);
  // Transforms and quantises frame by frame into the int16 matrix, so that the
  // 64-bit coefficient matrix of the whole signal never exists.
  Matrix<std::int16_t> quantise_frames(std::span<const float> signal, int fs, std::size_t frame_size,
                                       double q, StageTimes& times) const;
  // What a payload decodes to: the values straight in a matrix, or the
  // Huffman package's values as a list when no matrix was offered; either
  // way viewed as little-endian value bytes.
  struct DecodedValues {
    std::optional<Matrix<std::int16_t>> matrix;
    std::vector<std::int16_t> values;
    std::span<const std::uint8_t> value_bytes() const {
      const std::span<const std::int16_t> v = matrix ? matrix->values() : std::span<const std::int16_t>(values);
      return {reinterpret_cast<const std::uint8_t*>(v.data()), v.size_bytes()};
    }
  };

  // decode_values without the copy into a matrix: the checked values of the
  // payload, decoded into `spare` when it has the rows x cols shape. Without
  // it, the LZW forms decode into a matrix made once the decoded size has
  // been checked and the Huffman forms into a list.
  DecodedValues decode_value_bytes(std::span<const std::uint8_t> compressed_data, const HeaderInfo& header_info,
                                   std::size_t rows, std::size_t cols, Matrix<std::int16_t> spare = {}) const;
  // Dequantises and overlap-adds every row of the value bytes into `signal`,
  // frame by frame (the same values as dequantifier then imdct).
  static void inverse_frames(std::span<const std::uint8_t> value_bytes, std::size_t rows, std::size_t cols,
                             double q, std::size_t frame_size, std::span<double> signal);

  StageTimes* stage_times_ = nullptr;
  std::shared_ptr<const AudioSegment> source_;
  QString output_file_;
};
