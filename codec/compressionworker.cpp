/*
 * Runs one compression round trip on a background thread. run() gathers its settings into a job,
 * keeps the segment and output path for later readers, passes the job to run_round_trip and ends
 * by emitting either error or finished. The other methods forward to the payload functions.
 */
#include "codec/compressionworker.h"

#include "codec/appstate.h"
#include "codec/quantiser.h"

RoundTripJob round_trip_job_from_state(const QString& method) {
  const ApplicationState& state = app_state();
  const LoadedAudio loaded = loaded_audio();
  RoundTripJob job;
  job.audio = loaded.audio;
  job.compressed_file = loaded.compressed_file;
  job.original_file = state.original_file;
  job.reconstructed_file = state.reconstructed_file;
  job.q = state.quantization_factor;
  job.frame_size = std::size_t(state.frame_size);
  job.method = method;
  return job;
}

CompressionWorker::CompressionWorker(QString compression_type)
    : QThread(nullptr), compression_type(std::move(compression_type)) {}

void CompressionWorker::run() {
  // The state is read here and not in the constructor, so audio published between construction and
  // this point is what gets compressed.
  const RoundTripJob job = round_trip_job_from_state(compression_type);
  // Stored before the round trip, so both are available after a failure too; the shared pointer
  // keeps the segment alive if another load replaces it.
  source_ = job.audio;
  output_file_ = job.compressed_file;
  const std::optional<QString> failure =
      run_round_trip(job, [this](int percent, const QString& message) { emit progress(percent, message); });
  if (failure)
    emit error(*failure);
  else
    emit finished();
}

std::optional<std::vector<std::uint8_t>> CompressionWorker::compress_data(
    const Matrix<std::int16_t>& qcoeffs) const {
  return compress_payload(compression_type.toStdString(), qcoeffs);
}

Matrix<std::int16_t> CompressionWorker::decode_values(std::span<const std::uint8_t> compressed_data,
                                                      const HeaderInfo& header_info, std::size_t rows,
                                                      std::size_t cols, Matrix<std::int16_t> spare) const {
  return decode_payload(compressed_data, header_info.compression_type_str, rows, cols, std::move(spare));
}

Matrix<float> CompressionWorker::decompress_data(std::span<const std::uint8_t> compressed_data,
                                                 const HeaderInfo& header_info, std::size_t rows,
                                                 std::size_t cols, double q) const {
  // HeaderInfo carries no quantisation step, so the caller has to supply q.
  return dequantifier(decode_values(compressed_data, header_info, rows, cols), q);
}
