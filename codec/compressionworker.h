#pragma once
// The compression round trip on a background thread. run() takes its job from
// the application state once, runs run_round_trip (codec/roundtrip.h) and
// reports only through its signals; no exception leaves run().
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
#include <vector>

#include "codec/audiosegment.h"
#include "codec/container.h"
#include "codec/matrix.h"
#include "codec/payload.h"
#include "codec/roundtrip.h"

// What a worker for `method` takes from the application state when it starts:
// the loaded segment with its VOQ path (read together), the two WAV paths, the
// quantisation step and the frame size.
RoundTripJob round_trip_job_from_state(const QString& method);

class CompressionWorker : public QThread {
  Q_OBJECT

 public:
  explicit CompressionWorker(QString compression_type);

  // The method name given at construction; never changed.
  const QString compression_type;

  // compress_payload for this worker's method.
  std::optional<std::vector<std::uint8_t>> compress_data(const Matrix<std::int16_t>& qcoeffs) const;

  // decode_payload by the method named in `header_info` (not this worker's).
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

 signals:
  void progress(int percent, QString message);
  void finished();
  void error(QString message);

 protected:
  void run() override;

 private:
  std::shared_ptr<const AudioSegment> source_;
  QString output_file_;
};
