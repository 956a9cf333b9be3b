// The round trip in the order it runs. Besides the segment it holds the
// quantised matrix (which the decoder reuses) and the payload read back:
// once the signal's scale is known, quantise_frames forms, transforms and
// quantises each frame straight into the 16-bit matrix; the payload goes to
// the VOQ file as it is made; and the reconstruction is formed and written a
// piece at a time once its peak is known. Frames are independent: blocks of
// them go to every core, with one transform (and one psychoacoustic model for
// the "Masquage" methods) shared read-only and the working memory per block.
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
#include "codec/reconstruction.h"
#include "codec/signal.h"
#include "codec/transform.h"
#include "codec/wav.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string file_error(const QFileDevice& file, const QString& path) {
  return file.errorString().toStdString() + ": '" + path.toStdString() + "'";
}

// Transforms and quantises every frame of the signal of `audio` (which holds
// at least one) into the rows of the 16-bit matrix, each frame's samples
// formed from the segment as it is transformed, so that the signal of the
// whole segment is never held. The stages interleave per frame, so the wall
// time, with making the transform and the model, is split between them in
// proportion to the time the threads spent in each.
Matrix<std::int16_t> quantise_frames(const AudioSegment& audio, const SignalScale& scale,
                                     std::size_t frame_size, double q, std::string_view method,
                                     StageTimes& times) {
  const auto start = Clock::now();
  const int fs = audio.frame_rate();
  const std::size_t frames = mdct_frame_count(audio.sample_count(), frame_size);
  const std::size_t hop = frame_size / 2;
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
    std::vector<float> frame(frame_size);
    std::vector<double> coeffs(frame_size), weights(weighted), steps(weighted);
    double transform_seconds = 0, quantise_seconds = 0;
    for (std::size_t i = begin; i < end; ++i) {
      const auto t0 = Clock::now();
      signal_samples(audio, scale, i * hop, frame);
      transform.forward_frame(std::span<const float>(frame), 0, coeffs, transform_scratch);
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
    const SignalScale scale = signal_scale(audio);
    times.transform += seconds_since(start);
    one_done();
    qcoeffs = quantise_frames(audio, scale, job.frame_size, job.q, method, times);
  } catch (...) {
    exported.get();  // a failure of the export replaces this one
    throw;
  }
  times.export_wav += exported.get();
  return qcoeffs;
}

// Packs `qcoeffs` and writes the VOQ file, the payload as it is made, so that
// it is never held whole: the time spent writing counts as writing, the rest
// as packing. The file is written under a temporary name in the same folder
// and renamed into place on success, so a failed run leaves the previous file
// as it was.
void write_voq_file(const QString& path, int fs, std::size_t frame_size, const Matrix<std::int16_t>& qcoeffs,
                    const std::string& method, StageTimes& times) {
  const auto start = Clock::now();
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) throw CodecError(file_error(file, path));
  std::vector<std::int64_t> shape;
  for (std::size_t extent : qcoeffs.shape()) shape.push_back(std::int64_t(extent));
  write_voq_header(file, fs, std::int64_t(frame_size), shape, method);
  double writing = seconds_since(start);
  const auto packing = Clock::now();
  double payload_writes = 0;
  const bool known = stream_payload(method, qcoeffs, [&](std::span<const std::uint8_t> piece) {
    const auto begin = Clock::now();
    write_all(file, path, piece.data(), piece.size());
    payload_writes += seconds_since(begin);
  });
  times.pack += seconds_since(packing) - payload_writes;
  writing += payload_writes;
  if (!known) throw CodecError("la méthode « " + method + " » ne produit aucune donnée");
  const auto committing = Clock::now();
  if (!file.commit()) throw CodecError(file_error(file, path));
  times.write += writing + seconds_since(committing);
}

// The header and the payload of the VOQ file at `path`. The payload lies in
// `storage`, or in the quantised matrix `spare` lends (see read_voq_file).
struct VoqContents {
  HeaderInfo header;
  std::vector<std::uint8_t> storage;
  std::span<const std::uint8_t> payload;
};

// Reads the VOQ file back, into the memory of `spare` when it has the
// header's shape and room for the payload, so that the payload and the
// values are never held at once. The stream of an LZW form goes to the end of
// that memory, where the decoder writes the values behind the records it has
// read; the stream of a Huffman + LZW form goes to its start, as it is decoded
// to the Huffman package before any value is written there.
VoqContents read_voq_file(const QString& path, Matrix<std::int16_t>& spare, StageTimes& times) {
  const auto start = Clock::now();
  VoqContents contents;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw CodecError(file_error(file, path));
  contents.header = read_voq_header(file);
  const HeaderInfo& header = contents.header;
  const auto size = std::size_t(std::max<qint64>(file.size() - file.pos(), 0));
  const std::string& form = header.compression_type_str;
  const bool lzw = form == voq::kLzwOnly || form == voq::kLzwMasking;
  const bool two_stage = form == voq::kHuffmanLzw || form == voq::kHuffmanLzwMasking;
  const std::size_t room_bytes = spare.size() * sizeof(std::int16_t);
  const bool fits =
      spare.rows() == header.shape.first && spare.cols() == header.shape.second && size <= room_bytes;
  std::uint8_t* room = nullptr;
  if (fits && lzw) {
    room = reinterpret_cast<std::uint8_t*>(spare.data()) + (room_bytes - size);
  } else if (fits && two_stage) {
    room = reinterpret_cast<std::uint8_t*>(spare.data());
  } else {
    contents.storage.resize(size);
    room = contents.storage.data();
  }
  const qint64 got = size == 0 ? 0 : file.read(reinterpret_cast<char*>(room), qint64(size));
  if (got < 0) throw CodecError(file_error(file, path));
  contents.payload = std::span<const std::uint8_t>(room, std::size_t(got));
  times.read += seconds_since(start);
  return contents;
}

// Decodes what was read back and writes "reconstructed.wav" with the source's
// channel count. `spare` is the quantised matrix, whose memory the decoder
// reuses (and which may hold the payload). The reconstruction is formed from
// the decoded matrix twice, for its peak and then in normalised 16-bit pieces
// that go to the file as they are made.
void reconstruct(const RoundTripJob& job, VoqContents contents, Matrix<std::int16_t> spare,
                 StageTimes& times) {
  const HeaderInfo& header = contents.header;
  const int fs_loaded = int(header.fs);
  const std::size_t frame_size_loaded = header.frame_size;
  const std::size_t rows = header.shape.first;
  const std::size_t cols = header.shape.second;

  auto start = Clock::now();
  const Matrix<std::int16_t> values =
      decode_payload(contents.payload, header.compression_type_str, rows, cols, std::move(spare));
  contents.payload = {};
  std::vector<std::uint8_t>().swap(contents.storage);
  times.unpack += seconds_since(start);

  start = Clock::now();
  if (rows > 0 && cols != frame_size_loaded)
    throw CodecError("Fichier VOQ endommagé : des lignes de " + std::to_string(cols) +
                     " coefficients pour des trames de " + std::to_string(frame_size_loaded) +
                     " échantillons");
  const Reconstruction reconstruction(values.values(), rows, frame_size_loaded, job.q);
  const double peak = reconstruction.peak();
  times.inverse += seconds_since(start);

  // The samples are the source's interleaved channels, so they are written
  // with the source's channel count; the trailing samples that fill no whole
  // frame are dropped.
  start = Clock::now();
  const auto channels = static_cast<std::size_t>(job.audio->channels());
  const std::size_t framed = reconstruction.length() / channels * channels;
  double file_writes = 0;
  const auto timed = [&](auto&& write) {
    const auto begin = Clock::now();
    write();
    file_writes += seconds_since(begin);
  };
  std::optional<WavFileWriter> writer;
  timed([&] {
    writer.emplace(job.reconstructed_file, fs_loaded, 2, int(channels), framed * sizeof(std::int16_t));
  });
  reconstruction.write_pcm16(
      peak, framed, [&](std::span<const std::uint8_t> bytes) { timed([&] { writer->write(bytes); }); });
  timed([&] { writer->commit(); });
  times.inverse += seconds_since(start) - file_writes;
  times.export_wav += file_writes;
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

  VoqContents contents = read_voq_file(job.compressed_file, qcoeffs, times);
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
