#include "codec/compressionworker.h"

#include <QFile>
#include <QSaveFile>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <exception>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#include "codec/appstate.h"
#include "codec/parallel.h"
#include "codec/psychoacousticmodel.h"
#include "codec/quantiser.h"
#include "codec/signal.h"
#include "codec/transform.h"
#include "coders/LZW.h"
#include "coders/huffman.h"

namespace {

static_assert(std::endian::native == std::endian::little,
              "the 16-bit value bytes are taken from memory as they lie");

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string file_error(const QFileDevice& file, const QString& path) {
  return file.errorString().toStdString() + ": '" + path.toStdString() + "'";
}

// The 16-bit value bytes of a quantised matrix: its memory, row by row, little-endian.
std::span<const std::uint8_t> value_bytes(const Matrix<std::int16_t>& qcoeffs) {
  return {reinterpret_cast<const std::uint8_t*>(qcoeffs.data()), qcoeffs.size() * sizeof(std::int16_t)};
}

// rows * cols, or absent when it overflows.
std::optional<std::size_t> value_count(std::size_t rows, std::size_t cols) {
  if (cols != 0 && rows > std::numeric_limits<std::size_t>::max() / cols) return std::nullopt;
  return rows * cols;
}

void check_value_count(std::size_t values, std::size_t rows, std::size_t cols) {
  if (value_count(rows, cols) != values)
    throw CodecError("the decoded payload holds " + std::to_string(values) +
                     " values, not rows x cols = " + std::to_string(rows) + " x " + std::to_string(cols));
}

[[noreturn]] void throw_too_much(std::size_t rows, std::size_t cols) {
  throw CodecError("the payload decodes to more than rows x cols = " + std::to_string(rows) + " x " +
                   std::to_string(cols) + " values can need");
}

// The LZW forms' decoded bytes must be even and hold exactly rows x cols values.
void check_value_bytes(std::size_t bytes, std::size_t rows, std::size_t cols) {
  if (bytes % 2 != 0)
    throw CodecError("the decoded payload holds an odd number of bytes (" + std::to_string(bytes) + ")");
  check_value_count(bytes / 2, rows, cols);
}

}  // namespace

CompressionWorker::CompressionWorker(QString compression_type)
    : QThread(nullptr), compression_type(std::move(compression_type)) {}

void CompressionWorker::run() {
  StageTimes local;
  StageTimes& times = stage_times_ ? *stage_times_ : local;
  times = StageTimes();
  try {
    round_trip(times);
  } catch (const std::bad_alloc&) {
    emit error(QStringLiteral("Mémoire insuffisante pour la compression"));
  } catch (const std::exception& e) {
    emit error(QString::fromUtf8(e.what()));
  }
}

void CompressionWorker::round_trip(StageTimes& times) {
  // The segment and the paths are taken once, so that a load during the run
  // cannot make it mix two segments or write and read two different files.
  const ApplicationState& state = app_state();
  const LoadedAudio loaded = loaded_audio();
  const AudioPtr audio = loaded.audio;
  const QString compressed_file = loaded.compressed_file;
  source_ = audio;
  output_file_ = compressed_file;
  const QString original_file = state.original_file;
  const QString reconstructed_file = state.reconstructed_file;
  const double q = state.quantization_factor;
  const std::size_t frame_size = std::size_t(state.frame_size);
  const std::string method = compression_type.toStdString();
  if (!audio) throw CodecError("Aucun audio chargé");
  // Checked before anything is written, with one message for every method.
  if (mdct_frame_count(audio->sample_count(), frame_size) == 0)
    throw CodecError("Signal trop court : moins d'une trame de " + std::to_string(frame_size) +
                     " échantillons");

  // "original.wav" is written (and synced to disk) while the signal is made,
  // transformed and quantised; its failure, step 1, is still the one reported
  // when both fail. Progress 10 still means that steps 1 to 3 are done:
  // whichever of the two threads gets there last announces it.
  std::atomic<int> before_transform{2};
  const auto steps_1_to_3_done = [&] {
    if (before_transform.fetch_sub(1) == 1) emit progress(10, QStringLiteral("Transformation de l'audio..."));
  };
  auto exported = std::async(std::launch::async | std::launch::deferred, [&] {
    const auto begin = Clock::now();
    audio->export_file(original_file, "wav");
    const double seconds = seconds_since(begin);
    steps_1_to_3_done();
    return seconds;
  });
  const int fs = audio->frame_rate();
  Matrix<std::int16_t> qcoeffs;
  try {
    const auto start = Clock::now();
    const std::size_t samples = audio->sample_count();
    const auto signal_storage = std::make_unique_for_overwrite<float[]>(samples);
    const std::span<float> signal(signal_storage.get(), samples);
    audio_to_signal(*audio, signal);
    centrer_signal_inplace(signal);
    normaliser_signal_inplace(signal);
    times.transform += seconds_since(start);
    steps_1_to_3_done();
    qcoeffs = quantise_frames(signal, fs, frame_size, q, times);
  } catch (...) {
    exported.get();  // a failure of step 1 replaces this one
    throw;
  }
  times.export_wav += exported.get();
  emit progress(30, QStringLiteral("Compression des données..."));

  auto start = Clock::now();
  std::optional<std::vector<std::uint8_t>> compressed_data = compress_data(qcoeffs);
  times.pack += seconds_since(start);

  // Written under a temporary name in the same folder and renamed into place
  // on success, so a failed run leaves the previous file as it was.
  start = Clock::now();
  {
    QSaveFile file(compressed_file);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
      throw CodecError(file_error(file, compressed_file));
    std::vector<std::int64_t> shape;
    for (std::size_t extent : qcoeffs.shape()) shape.push_back(std::int64_t(extent));
    write_voq_header(file, fs, std::int64_t(frame_size), shape, method);
    if (!compressed_data) throw CodecError("la méthode « " + method + " » ne produit aucune donnée");
    write_all(file, compressed_file, compressed_data->data(), compressed_data->size());
    if (!file.commit()) throw CodecError(file_error(file, compressed_file));
  }
  times.write += seconds_since(start);
  compressed_data.reset();
  emit progress(50, QStringLiteral("Décompression des données..."));

  start = Clock::now();
  HeaderInfo header_info;
  std::vector<std::uint8_t> payload;
  {
    QFile file(compressed_file);
    if (!file.open(QIODevice::ReadOnly)) throw CodecError(file_error(file, compressed_file));
    header_info = read_voq_header(file);
    payload.resize(std::size_t(std::max<qint64>(file.size() - file.pos(), 0)));
    const qint64 got =
        payload.empty() ? 0 : file.read(reinterpret_cast<char*>(payload.data()), qint64(payload.size()));
    if (got < 0) throw CodecError(file_error(file, compressed_file));
    payload.resize(std::size_t(got));
  }
  times.read += seconds_since(start);
  const int fs_loaded = int(header_info.fs);
  const std::size_t frame_size_loaded = header_info.frame_size;
  const std::size_t rows = header_info.shape.first;
  const std::size_t cols = header_info.shape.second;
  emit progress(80, QStringLiteral("Reconstruction de l'audio..."));

  start = Clock::now();
  // The quantised matrix is offered to the decoder as memory to decode into.
  DecodedValues values_loaded = decode_value_bytes(payload, header_info, rows, cols, std::move(qcoeffs));
  std::vector<std::uint8_t>().swap(payload);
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
  inverse_frames(values_loaded.value_bytes(), rows, cols, q, frame_size_loaded, signal_recon);
  values_loaded = DecodedValues();
  normaliser_signal_inplace(signal_recon);
  // The 16-bit reconstruction of signal_to_audio, kept in unset memory that
  // the converting threads touch first. Its samples are the source's
  // interleaved channels, so it is written with the source's channel count;
  // the trailing samples that fill no whole frame are dropped.
  const auto channels = static_cast<std::size_t>(audio->channels());
  const std::size_t recon_bytes = signal_recon.size() * sizeof(std::int16_t);
  const auto audio_recon = std::make_unique_for_overwrite<std::uint8_t[]>(recon_bytes);
  signal_to_pcm16(signal_recon, std::span(audio_recon.get(), recon_bytes));
  recon_storage.reset();
  times.inverse += seconds_since(start);

  start = Clock::now();
  const std::size_t framed_bytes = signal_recon.size() / channels * channels * sizeof(std::int16_t);
  export_wav(reconstructed_file, std::span(audio_recon.get(), framed_bytes), fs_loaded, 2, int(channels));
  times.export_wav += seconds_since(start);

  emit progress(100, QStringLiteral("Compression terminée !"));
  emit finished();
}

Matrix<std::int16_t> CompressionWorker::quantise_frames(std::span<const float> signal, int fs,
                                                        std::size_t frame_size, double q,
                                                        StageTimes& times) const {
  const std::string method = compression_type.toStdString();
  const std::size_t frames = mdct_frame_count(signal.size(), frame_size);

  if (is_perceptual_method(method)) {
    // Frames are transformed, weighted and quantised on every core, one row
    // at a time; no 64-bit coefficient, weight or step matrix is kept. A
    // signal without a frame fails here, before anything is written.
    const auto start = Clock::now();
    const PsychoacousticModel psycho_model(fs);
    Matrix<std::int16_t> qcoeffs(frames, frame_size);
    psycho_model.quantify_rows(
        [&](std::size_t i, std::span<double> row) { mdct_frame(signal, i, frame_size, row); }, frames,
        frame_size, int(frame_size), q, qcoeffs.values());
    times.quantise += seconds_since(start);  // includes the transform of each frame
    return qcoeffs;
  }

  if (frames == 0) return Matrix<std::int16_t>();
  Matrix<std::int16_t> qcoeffs(frames, frame_size, Uninitialised{});
  // Frames are independent: blocks of them go to several threads. The two
  // stages interleave per frame, so the wall time is split between them in
  // proportion to the time the threads spent in each.
  std::mutex mutex;
  double transform_busy = 0, quantise_busy = 0;
  const auto start = Clock::now();
  parallel_blocks(frames, [&](std::size_t begin, std::size_t end) {
    std::vector<double> coeffs(frame_size);
    double transform = 0, quantise = 0;
    for (std::size_t i = begin; i < end; ++i) {
      const auto t0 = Clock::now();
      mdct_frame(signal, i, frame_size, coeffs);
      const auto t1 = Clock::now();
      quantifier_row(coeffs, q, qcoeffs.row(i));
      transform += std::chrono::duration<double>(t1 - t0).count();
      quantise += seconds_since(t1);
    }
    std::lock_guard lock(mutex);
    transform_busy += transform;
    quantise_busy += quantise;
  });
  const double wall = seconds_since(start);
  const double busy = transform_busy + quantise_busy;
  times.transform += busy > 0 ? wall * transform_busy / busy : wall;
  times.quantise += busy > 0 ? wall * quantise_busy / busy : 0;
  return qcoeffs;
}

void CompressionWorker::inverse_frames(std::span<const std::uint8_t> value_bytes, std::size_t rows,
                                       std::size_t cols, double q, std::size_t frame_size,
                                       std::span<double> signal) {
  // Neighbouring rows overlap by half a frame. Each block first leaves out its
  // own first row, so that no two blocks write the same samples; those rows
  // are added afterwards. Every sample receives at most two terms added to
  // zero, so the order of the additions cannot change the result.
  std::mutex mutex;
  std::vector<std::size_t> deferred;
  auto add_row = [&](std::size_t i, std::vector<std::int16_t>& values, std::vector<float>& row) {
    std::memcpy(values.data(), value_bytes.data() + i * cols * sizeof(std::int16_t),
                cols * sizeof(std::int16_t));
    dequantifier_row(values, q, row);
    imdct_accumulate(std::span<const float>(row), i, frame_size, signal);
  };
  parallel_blocks(rows, [&](std::size_t begin, std::size_t end) {
    std::vector<std::int16_t> values(cols);
    std::vector<float> row(cols);
    if (begin > 0) {
      std::lock_guard lock(mutex);
      deferred.push_back(begin);
    }
    for (std::size_t i = begin > 0 ? begin + 1 : begin; i < end; ++i) add_row(i, values, row);
  });
  std::vector<std::int16_t> values(cols);
  std::vector<float> row(cols);
  for (std::size_t i : deferred) add_row(i, values, row);
}

std::optional<std::vector<std::uint8_t>> CompressionWorker::compress_data(
    const Matrix<std::int16_t>& qcoeffs) const {
  const std::string method = compression_type.toStdString();
  if (method == voq::kLzwOnly || method == voq::kLzwMasking) return LZWCoder().compress(value_bytes(qcoeffs));
  if (method == voq::kHuffmanOnly || method == voq::kHuffmanMasking)
    return HuffmanCoder(0).compress(qcoeffs.values());
  if (method == voq::kHuffmanLzw || method == voq::kHuffmanLzwMasking) {
    const std::vector<std::uint8_t> huffman_compressed = HuffmanCoder(0).compress(qcoeffs.values());
    return LZWCoder().compress(huffman_compressed);
  }
  return std::nullopt;
}

CompressionWorker::DecodedValues CompressionWorker::decode_value_bytes(
    std::span<const std::uint8_t> compressed_data, const HeaderInfo& header_info, std::size_t rows,
    std::size_t cols, Matrix<std::int16_t> spare) const {
  const std::string& method = header_info.compression_type_str;
  const std::optional<std::size_t> count = value_count(rows, cols);
  if (!count)
    throw CodecError("rows x cols = " + std::to_string(rows) + " x " + std::to_string(cols) +
                     " values do not fit in memory");
  // Each decoder stops as soon as its output passes what rows x cols values
  // can need, so a small crafted payload cannot expand without limit.
  const std::size_t value_bytes_needed = *count > LZWCoder::kUnlimited / 2 ? LZWCoder::kUnlimited : 2 * *count;
  DecodedValues decoded;
  const bool spare_fits = spare.rows() == rows && spare.cols() == cols;
  const auto lzw_values = [&](std::size_t size) {
    check_value_bytes(size, rows, cols);
    decoded.matrix = spare_fits ? std::move(spare) : Matrix<std::int16_t>(rows, cols, Uninitialised{});
    return reinterpret_cast<std::uint8_t*>(decoded.matrix->data());
  };
  const auto huffman_values = [&](std::span<const std::uint8_t> package) {
    if (spare_fits) {
      check_value_count(HuffmanCoder(0).decompress_int16_into(package, spare.values()), rows, cols);
      decoded.matrix = std::move(spare);
    } else {
      spare = Matrix<std::int16_t>();
      decoded.values = HuffmanCoder(0).decompress_int16(package, *count, *count);
    }
  };
  try {
    if (method == voq::kLzwOnly) {
      LZWCoder().decompress(compressed_data, value_bytes_needed, lzw_values);
    } else if (method == voq::kHuffmanOnly || method == voq::kHuffmanMasking) {
      huffman_values(compressed_data);
    } else if (method == voq::kHuffmanLzw || method == voq::kHuffmanLzwMasking) {
      huffman_values(LZWCoder().decompress(compressed_data, HuffmanCoder::int16_package_bound(*count)));
    } else {
      // "LZW + Masquage" and "Unknown": an LZW stream of 16-bit value bytes.
      LZWCoder().decompress(compressed_data, value_bytes_needed, lzw_values);
    }
  } catch (const LzwOutputLimitError&) {
    throw_too_much(rows, cols);
  } catch (const HuffmanValueLimitError&) {
    throw_too_much(rows, cols);
  }
  if (!decoded.matrix) check_value_count(decoded.values.size(), rows, cols);
  return decoded;
}

Matrix<std::int16_t> CompressionWorker::decode_values(std::span<const std::uint8_t> compressed_data,
                                                      const HeaderInfo& header_info, std::size_t rows,
                                                      std::size_t cols, Matrix<std::int16_t> spare) const {
  DecodedValues decoded = decode_value_bytes(compressed_data, header_info, rows, cols, std::move(spare));
  if (decoded.matrix) return std::move(*decoded.matrix);
  Matrix<std::int16_t> qcoeffs(rows, cols, Uninitialised{});
  if (!decoded.values.empty())
    std::memcpy(qcoeffs.data(), decoded.values.data(), decoded.values.size() * sizeof(std::int16_t));
  return qcoeffs;
}

Matrix<float> CompressionWorker::decompress_data(std::span<const std::uint8_t> compressed_data,
                                                 const HeaderInfo& header_info, std::size_t rows,
                                                 std::size_t cols, double q) const {
  return dequantifier(decode_values(compressed_data, header_info, rows, cols), q);
}
