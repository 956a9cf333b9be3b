// The perceptual methods in the compression round trip: which values the VOQ
// file stores, and that decoding multiplies them by the uniform step.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "codec/appstate.h"
#include "codec/compressionworker.h"
#include "codec/psychoacousticmodel.h"
#include "codec/quantiser.h"
#include "codec/signal.h"
#include "codec/transform.h"
#include "support/workdir.h"

namespace {

// A gliding tone over a quiet noise floor, 16-bit mono: loud and masked
// coefficients in every frame, so the weights differ from row to row.
AudioPtr glide(std::size_t frames, int rate) {
  // The fixed seed makes the noise the same on each run with a given library. The peaks of 12000 +
  // 3000 plus noise stay far below the 16-bit limit.
  std::mt19937 gen(3);
  std::normal_distribution<double> noise(0.0, 40.0);
  std::vector<std::uint8_t> bytes;
  double phase = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double f = 300.0 + 3000.0 * double(i) / double(frames);
    // The frequency moves from 300 towards 3300 Hz, so the phase is summed step by step; computing
    // it as f * t would sweep too fast.
    phase += 2 * std::numbers::pi * f / rate;
    const double v = 12000 * std::sin(phase) + 3000 * std::sin(3.1 * phase) + noise(gen);
    const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v)));
    bytes.push_back(static_cast<std::uint8_t>(s));
    bytes.push_back(static_cast<std::uint8_t>(s >> 8));
  }
  return std::make_shared<const AudioSegment>(std::move(bytes), rate, 2, 1);
}

// Keeps progress values, the finish and errors in one list, so their order can be checked along
// with their content.
struct Outcome {
  std::vector<std::string> events;
};

Outcome run(const QString& method) {
  CompressionWorker worker(method);
  Outcome out;
  // The receiver lives in this thread, which is blocked in wait() and runs no event loop. A queued
  // slot would not run before the list is returned, so each connection is direct and the slots run
  // in the worker's thread.
  QObject::connect(
      &worker, &CompressionWorker::progress, &worker,
      [&](int p, const QString&) { out.events.push_back(std::to_string(p)); }, Qt::DirectConnection);
  QObject::connect(
      &worker, &CompressionWorker::finished, &worker, [&] { out.events.push_back("finished"); },
      Qt::DirectConnection);
  QObject::connect(
      &worker, &CompressionWorker::error, &worker,
      [&](const QString& m) { out.events.push_back("error: " + m.toStdString()); }, Qt::DirectConnection);
  worker.start();
  worker.wait();
  return out;
}

// Fills the header and returns what follows it; the header read must come first, as it moves the
// file to the payload.
std::vector<std::uint8_t> read_all(const QString& path, HeaderInfo& header) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  header = read_voq_header(file);
  const QByteArray rest = file.readAll();
  return {rest.begin(), rest.end()};
}

// Compared as a whole, so a missing or repeated step or an extra error fails the run.
const std::vector<std::string> kSuccess = {"10", "30", "50", "80", "100", "finished"};

TEST(PerceptualMethods, StoreWeightedValuesAndDecodeWithTheUniformStep) {
  struct Case {
    const char* method;
    int code;
    bool perceptual;
  } cases[] = {
      {"Huffman + LZW + Masquage", 3, true},
      {"Huffman + Masquage", 4, true},
      {"LZW + Masquage", 5, true},
      // Only the three names above build a model.
      {"LZW only", 0, false},
      {"Huffman only", 1, false},
      {"Huffman + LZW", 2, false},
  };
  const int rate = 32000;
  const AudioPtr audio = glide(20000, rate);
  const std::vector<float> signal = normaliser_signal(centrer_signal(audio_to_signal(*audio)));
  const Matrix<double> coeffs = mdct(signal);
  const PsychoacousticModel model(rate);
  // Both quantisations are computed once, outside the worker, from the same coefficients. The
  // steps serve only to show below that decoding does not use them.
  const auto [perceptual, steps] =
      quantifier_perceptual(coeffs, model.perceptual_bit_allocation(coeffs, 1024));
  const Matrix<std::int16_t> uniform = quantifier(coeffs, 0.02);
  // If the two matrices were equal, the loop could not tell which of them a method had stored.
  ASSERT_NE(perceptual, uniform);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // A new folder for each method, so that files written by the previous one cannot satisfy the
    // checks.
    ScopedWorkdir dir;
    reset_application_state();
    app_state().audio.store(audio);
    app_state().compressed_file.store(dir.file("glide.voq"));
    ASSERT_EQ(run(c.method).events, kSuccess);

    HeaderInfo header;
    const std::vector<std::uint8_t> payload = read_all(dir.file("glide.voq"), header);
    EXPECT_EQ(header.compression_type, c.code);
    EXPECT_EQ(header.compression_type_str, c.method);
    const auto [rows, cols] = header.shape;
    ASSERT_EQ(rows, coeffs.rows());
    const CompressionWorker worker(c.method);
    const Matrix<std::int16_t> stored = worker.decode_values(payload, header, rows, cols);
    // Shows which quantiser the worker chose; the coding stages are lossless, so the decoded
    // values must match exactly.
    EXPECT_EQ(stored, c.perceptual ? perceptual : uniform);

    // Decoding knows no steps: every stored value comes back times 0.02.
    const Matrix<float> decoded = worker.decompress_data(payload, header, rows, cols, 0.02);
    EXPECT_EQ(decoded, dequantifier(stored, 0.02));
    if (c.perceptual) {
      EXPECT_NE(decoded, dequantifier_perceptual(stored, steps));
    }
    const AudioSegment expected = signal_to_audio(normaliser_signal(imdct(decoded)), rate);
    // Links the file to the audio: the WAV from the worker's run must hold the same bytes as the
    // inverse chain applied to the values decoded here.
    EXPECT_EQ(AudioSegment::from_file(dir.file("reconstructed.wav")).raw_data(), expected.raw_data());
  }
}

TEST(PerceptualMethods, ShortSignalFailsBeforeTheFileIsWritten) {
  ScopedWorkdir dir;
  reset_application_state();
  // One sample short of the 1024 that a single frame needs.
  app_state().audio.store(glide(1023, 44100));
  app_state().compressed_file.store(dir.file("short.voq"));
  {
    // The inner scope closes the file, so its content is written out before the worker runs.
    QFile previous(dir.file("short.voq"));
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("previous");
  }
  const Outcome out = run("LZW + Masquage");
  // Refused before the transform starts, so no progress is announced.
  ASSERT_EQ(out.events.size(), 1u);
  EXPECT_NE(out.events[0].find("Signal trop court"), std::string::npos) << out.events[0];
  QFile previous(dir.file("short.voq"));
  ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
  // The old content must survive: the refusal has to come before the output file is opened for
  // writing, which would empty it.
  EXPECT_EQ(previous.readAll(), QByteArray("previous"));
}

}  // namespace
