// The round trip in the order it runs. The frame loops of both directions are
// here: quantise_frames transforms and quantises each frame straight into the
// 16-bit matrix, and inverse_frames dequantises and overlap-adds each row back,
// so that no 64-bit matrix of the whole signal exists. Frames are
// independent: blocks of them go to every core, with one transform (and one
// psychoacoustic model for the "Masquage" methods) shared read-only and the
// working memory per block.
#include "codec/roundtrip.h"

#include <QFile>
#include <QSaveFile>
#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "codec/container.h"
#include "codec/methods.h"
#include "codec/parallel.h"
#include "codec/payload.h"
#include "codec/psychoacousticmodel.h"
#include "codec/quantiser.h"
#include "codec/signal.h"
#include "codec/transform.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string file_error(const QFileDevice& file, const QString& path) {
  return file.errorString().toStdString() + ": '" + path.toStdString() + "'";
}

// Transforms and quantises every frame of `signal` (which holds at least
// one) into the rows of the 16-bit matrix. The two stages interleave per
// frame, so the wall time, with making the transform and the model, is split
// between them in proportion to the time the threads spent in each.
Matrix<std::int16_t> quantise_frames(std::span<const float> signal, int fs, std::size_t frame_size, double q,
                                     std::string_view method, StageTimes& times) {
  const auto start = Clock::now();
  const std::size_t frames = mdct_frame_count(signal.size(), frame_size);
  const LappedTransform transform(frame_size);
  // The three "Masquage" methods, and only they, weigh each row by its masking.
  std::optional<PsychoacousticModel> model;
  std::optional<PsychoacousticModel::RowWeights> row_weights;
  if (is_perceptual_method(method)) {
    model.emplace(fs);
    row_weights.emplace(*model, int(frame_size));
  }
  Matrix<std::int16_t> qcoeffs(frames, frame_size, Uninitialised{});
  std::mutex mutex;
  double transform_busy = 0, quantise_busy = 0;
  parallel_blocks(frames, [&](std::size_t begin, std::size_t end) {
    LappedTransform::Scratch transform_scratch(transform);
    std::optional<PsychoacousticModel::RowWeights::Scratch> weights_scratch;
    if (row_weights) weights_scratch.emplace(*row_weights);
    const std::size_t weighted = row_weights ? frame_size : 0;
    std::vector<double> coeffs(frame_size), weights(weighted), steps(weighted);
    double transform_seconds = 0, quantise_seconds = 0;
    for (std::size_t i = begin; i < end; ++i) {
      const auto t0 = Clock::now();
      transform.forward_frame(signal, i, coeffs, transform_scratch);
      const auto t1 = Clock::now();
      if (row_weights) {
        (*row_weights)(coeffs, weights, *weights_scratch);
        quantify_row(coeffs, weights, q, steps, qcoeffs.row(i));
      } else {
        quantifier_row(coeffs, q, qcoeffs.row(i));
      }
      transform_seconds += std::chrono::duration<double>(t1 - t0).count();
      quantise_seconds += seconds_since(t1);
    }
    std::lock_guard lock(mutex);
    transform_busy += transform_seconds;
    quantise_busy += quantise_seconds;
  });
  const double wall = seconds_since(start);
  const double busy = transform_busy + quantise_busy;
  times.transform += busy > 0 ? wall * transform_busy / busy : wall;
  times.quantise += busy > 0 ? wall * quantise_busy / busy : 0;
  return qcoeffs;
}

// Dequantises and overlap-adds every row of `values` into `signal` (zeros
// before), the same values as dequantifier then imdct. Neighbouring rows
// overlap by half a frame. Each block first leaves out its own first row, so
// that no two blocks write the same samples; those rows are added afterwards.
// Every sample receives at most two terms added to zero, so the order of the
// additions cannot change the result.
void inverse_frames(const Matrix<std::int16_t>& values, double q, std::size_t frame_size,
                    std::span<double> signal) {
  const std::size_t rows = values.rows(), cols = values.cols();
  if (rows == 0) return;
  const LappedTransform transform(frame_size);
  std::mutex mutex;
  std::vector<std::size_t> deferred;
  struct RowScratch {
    explicit RowScratch(const LappedTransform& transform, std::size_t cols)
        : row(cols), transform(transform) {}
    std::vector<float> row;
    LappedTransform::Scratch transform;
  };
  const auto add_row = [&](std::size_t i, RowScratch& s) {
    dequantifier_row(values.row(i), q, s.row);
    transform.inverse_accumulate(std::span<const float>(s.row), i, signal, s.transform);
  };
  parallel_blocks(rows, [&](std::size_t begin, std::size_t end) {
    RowScratch scratch(transform, cols);
    if (begin > 0) {
      std::lock_guard lock(mutex);
      deferred.push_back(begin);
    }
    for (std::size_t i = begin > 0 ? begin + 1 : begin; i < end; ++i) add_row(i, scratch);
  });
  RowScratch scratch(transform, cols);
  for (std::size_t i : deferred) add_row(i, scratch);
}

// "original.wav", then the quantised matrix of the segment. The file is
// written (and synced to disk) on another thread while the signal is made,
// transformed and quantised; when both fail, the export's failure is the one
// reported, as it comes first in the run. Progress 10 means that the file is
// written and the signal made: whichever of the two threads gets there last
// announces it.
Matrix<std::int16_t> encode(const RoundTripJob& job, std::string_view method,
                            const RoundTripProgress& progress, StageTimes& times) {
  const AudioSegment& audio = *job.audio;
  std::atomic<int> before_transform{2};
  const auto one_done = [&] {
    if (before_transform.fetch_sub(1) == 1) progress(10, QStringLiteral("Transformation de l'audio..."));
  };
  auto exported = std::async(std::launch::async | std::launch::deferred, [&] {
    const auto begin = Clock::now();
    audio.export_file(job.original_file, "wav");
    const double seconds = seconds_since(begin);
    one_done();
    return seconds;
  });
  Matrix<std::int16_t> qcoeffs;
  try {
    const auto start = Clock::now();
    const std::size_t samples = audio.sample_count();
    const auto signal_storage = std::make_unique_for_overwrite<float[]>(samples);
    const std::span<float> signal(signal_storage.get(), samples);
    audio_to_signal(audio, signal);
    centrer_signal_inplace(signal);
    normaliser_signal_inplace(signal);
    times.transform += seconds_since(start);
    one_done();
    qcoeffs = quantise_frames(signal, audio.frame_rate(), job.frame_size, job.q, method, times);
  } catch (...) {
    exported.get();  // a failure of the export replaces this one
    throw;
  }
  times.export_wav += exported.get();
  return qcoeffs;
}

// Packs `qcoeffs` and writes the VOQ file. It is written under a temporary
// name in the same folder and renamed into place on success, so a failed run
// leaves the previous file as it was.
void write_voq_file(const QString& path, int fs, std::size_t frame_size, const Matrix<std::int16_t>& qcoeffs,
                    const std::string& method, StageTimes& times) {
  auto start = Clock::now();
  std::optional<std::vector<std::uint8_t>> payload = compress_payload(method, qcoeffs);
  times.pack += seconds_since(start);

  start = Clock::now();
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) throw CodecError(file_error(file, path));
  std::vector<std::int64_t> shape;
  for (std::size_t extent : qcoeffs.shape()) shape.push_back(std::int64_t(extent));
  write_voq_header(file, fs, std::int64_t(frame_size), shape, method);
  if (!payload) throw CodecError("la méthode « " + method + " » ne produit aucune donnée");
  write_all(file, path, payload->data(), payload->size());
  if (!file.commit()) throw CodecError(file_error(file, path));
  times.write += seconds_since(start);
}

// The header and the payload of the VOQ file at `path`.
struct VoqContents {
  HeaderInfo header;
  std::vector<std::uint8_t> payload;
};

VoqContents read_voq_file(const QString& path, StageTimes& times) {
  const auto start = Clock::now();
  VoqContents contents;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw CodecError(file_error(file, path));
  contents.header = read_voq_header(file);
  std::vector<std::uint8_t>& payload = contents.payload;
  payload.resize(std::size_t(std::max<qint64>(file.size() - file.pos(), 0)));
  const qint64 got =
      payload.empty() ? 0 : file.read(reinterpret_cast<char*>(payload.data()), qint64(payload.size()));
  if (got < 0) throw CodecError(file_error(file, path));
  payload.resize(std::size_t(got));
  times.read += seconds_since(start);
  return contents;
}

// Decodes what was read back and writes "reconstructed.wav" with the source's
// channel count. `spare` is the quantised matrix, whose memory the decoder
// reuses.
void reconstruct(const RoundTripJob& job, VoqContents contents, Matrix<std::int16_t> spare,
                 StageTimes& times) {
  const HeaderInfo& header = contents.header;
  const int fs_loaded = int(header.fs);
  const std::size_t frame_size_loaded = header.frame_size;
  const std::size_t rows = header.shape.first;
  const std::size_t cols = header.shape.second;

  auto start = Clock::now();
  Matrix<std::int16_t> values =
      decode_payload(contents.payload, header.compression_type_str, rows, cols, std::move(spare));
  std::vector<std::uint8_t>().swap(contents.payload);
  times.unpack += seconds_since(start);

  start = Clock::now();
  if (rows > 0 && cols != frame_size_loaded)
    throw CodecError("the VOQ file holds rows of " + std::to_string(cols) + " coefficients for frames of " +
                     std::to_string(frame_size_loaded) + " samples");
  const std::size_t length = imdct_length(rows, frame_size_loaded);
  std::unique_ptr<double[]> recon_storage(new double[length]);
  const std::span<double> signal_recon(recon_storage.get(), length);
  parallel_blocks(length, [&](std::size_t begin, std::size_t end) {
    std::fill(signal_recon.begin() + std::ptrdiff_t(begin), signal_recon.begin() + std::ptrdiff_t(end), 0.0);
  });
  inverse_frames(values, job.q, frame_size_loaded, signal_recon);
  values = Matrix<std::int16_t>();
  normaliser_signal_inplace(signal_recon);
  // The 16-bit reconstruction of signal_to_audio, kept in unset memory that
  // the converting threads touch first. Its samples are the source's
  // interleaved channels, so it is written with the source's channel count;
  // the trailing samples that fill no whole frame are dropped.
  const auto channels = static_cast<std::size_t>(job.audio->channels());
  const std::size_t recon_bytes = signal_recon.size() * sizeof(std::int16_t);
  const auto audio_recon = std::make_unique_for_overwrite<std::uint8_t[]>(recon_bytes);
  signal_to_pcm16(signal_recon, std::span(audio_recon.get(), recon_bytes));
  recon_storage.reset();
  times.inverse += seconds_since(start);

  start = Clock::now();
  const std::size_t framed_bytes = signal_recon.size() / channels * channels * sizeof(std::int16_t);
  export_wav(job.reconstructed_file, std::span(audio_recon.get(), framed_bytes), fs_loaded, 2, int(channels));
  times.export_wav += seconds_since(start);
}

void round_trip(const RoundTripJob& job, const RoundTripProgress& progress, StageTimes& times) {
  const std::string method = job.method.toStdString();
  if (!job.audio) throw CodecError("Aucun audio chargé");
  // Checked before anything is written, with one message for every method.
  if (mdct_frame_count(job.audio->sample_count(), job.frame_size) == 0)
    throw CodecError("Signal trop court : moins d'une trame de " + std::to_string(job.frame_size) +
                     " échantillons");

  Matrix<std::int16_t> qcoeffs = encode(job, method, progress, times);
  progress(30, QStringLiteral("Compression des données..."));

  write_voq_file(job.compressed_file, job.audio->frame_rate(), job.frame_size, qcoeffs, method, times);
  progress(50, QStringLiteral("Décompression des données..."));

  VoqContents contents = read_voq_file(job.compressed_file, times);
  progress(80, QStringLiteral("Reconstruction de l'audio..."));

  reconstruct(job, std::move(contents), std::move(qcoeffs), times);
  progress(100, QStringLiteral("Compression terminée !"));
}

}  // namespace

std::optional<QString> run_round_trip(const RoundTripJob& job, const RoundTripProgress& progress,
                                      StageTimes* times) {
  StageTimes local;
  StageTimes& stage_times = times ? *times : local;
  stage_times = StageTimes();
  try {
    round_trip(job, progress, stage_times);
  } catch (const std::bad_alloc&) {
    return QStringLiteral("Mémoire insuffisante pour la compression");
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
  return std::nullopt;
}
