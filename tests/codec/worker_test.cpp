/*
 * Runs the compression worker from start to end on synthetic audio and checks its signals, the
 * files it leaves and the errors it reports. A typical test loads a segment and paths into the
 * global application state, starts the worker thread, waits for it and reads the results from a
 * scratch directory. Other tests call the worker's packing and decoding methods directly, or run
 * the plain round trip function, which takes its input from a job. Because the state is shared, it
 * is reset before a case is loaded. Injected allocation and write faults cover the failure paths.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "codec/appstate.h"
#include "codec/compressionworker.h"
#include "codec/quantiser.h"
#include "codec/roundtrip.h"
#include "codec/signal.h"
#include "codec/transform.h"
#include "coders/LZW.h"
#include "coders/huffman.h"
#include "support/alloc_fault.h"
#include "support/workdir.h"
#include "support/write_fault.h"

namespace {

// A few notes with harmonics, 16-bit, interleaved over `channels`.
AudioPtr tone(std::size_t frames, int channels, int rate, double gain = 0.5) {
  // Samples go out low byte first, channel after channel within a frame. The pitch steps through
  // 220, 440 and 660 Hz four times a second: at t = 0.3, int(1.2) % 3 = 1 gives 440. The channel
  // number shifts the phase, so the channels differ and a mix-up would show.
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    const double f = 220.0 * (1 + int(t * 4) % 3);
    for (int c = 0; c < channels; ++c) {
      double v = 0;
      for (int h = 1; h <= 4; ++h) v += std::sin(2 * std::numbers::pi * f * h * t + c) / h;
      // The harmonics sum to at most 1 + 1/2 + 1/3 + 1/4, about 2.08, so the default gain stays
      // below 8000 * 2.09 = 16720 and fits 16 bits. By the same bound, gains up to 0.98 fit.
      const auto s = std::uint16_t(std::int16_t(gain * 16000 * v));
      bytes.push_back(std::uint8_t(s));
      bytes.push_back(std::uint8_t(s >> 8));
    }
  }
  return std::make_shared<const AudioSegment>(std::move(bytes), rate, 2, channels);
}

// Every signal of one run, in the order the worker emitted them.
struct Recorder {
  // Handlers run in the emitting thread, so additions can come from the worker thread. The events
  // are read without the lock only after that thread has ended.
  std::mutex mutex;
  std::vector<std::string> events;
  void add(std::string e) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(e));
  }
};

struct RunRecord {
  std::vector<std::string> events;
  int finished = 0;      // the worker's own signal
  int thread_ended = 0;  // QThread's end-of-thread notification
};

// No event loop runs while this waits, so a queued delivery would never arrive: the three handlers
// are connected directly and run at the point of emission. They hold references to locals, which
// works because wait() returns before any of these goes out of scope.
RunRecord run_worker(const QString& method) {
  CompressionWorker worker(method);
  Recorder recorder;
  QObject::connect(
      &worker, &CompressionWorker::progress, &worker,
      [&](int p, const QString& text) { recorder.add(std::to_string(p) + " " + text.toStdString()); },
      Qt::DirectConnection);
  QObject::connect(
      &worker, &CompressionWorker::finished, &worker, [&] { recorder.add("finished"); },
      Qt::DirectConnection);
  QObject::connect(
      &worker, &CompressionWorker::error, &worker,
      [&](const QString& m) { recorder.add("error: " + m.toStdString()); }, Qt::DirectConnection);
  QSignalSpy finished(&worker, &CompressionWorker::finished);
  // CompressionWorker has a finished signal of its own that hides QThread's, so reaching the
  // thread's notification takes the base class pointer and the qualified name.
  QSignalSpy ended(static_cast<QThread*>(&worker), &QThread::finished);
  worker.start();
  worker.wait();
  RunRecord run;
  run.events = recorder.events;
  run.finished = int(finished.count());
  run.thread_ended = int(ended.count());
  return run;
}

// Prepares the global state for one run. The reset goes first, as it clears the audio and whatever
// an earlier case set. Only the VOQ path is set here; a test that wants the WAV files elsewhere
// assigns their paths after this call.
void load(const ScopedWorkdir& dir, AudioPtr audio, const QString& voq = "song.voq") {
  reset_application_state();
  app_state().audio.store(std::move(audio));
  app_state().compressed_file.store(dir.file(voq));
}

// EXPECT rather than ASSERT, because a fatal assertion can only return from a void function. If
// the file cannot be opened, that is reported and the read is still tried.
HeaderInfo header_of(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return read_voq_header(file);
}

// The exact order of a successful run. The last entry stems from the worker's finished signal, so
// the test of the plain function compares with all but that one.
const std::vector<std::string> kSuccess = {
    "10 Transformation de l'audio...", "30 Compression des données...", "50 Décompression des données...",
    "80 Reconstruction de l'audio...", "100 Compression terminée !",    "finished"};

TEST(CompressionWorker, RoundTripFramesAndSignalsForMonoAndStereo) {
  struct Case {
    const char* name;
    std::size_t frames;
    int channels, rate;
    // Number of 1024-sample frames taken every 512 samples: (44100 - 512) / 512 = 85. The inverse
    // returns 512 * (85 + 1) = 44032 samples, so the last 68 of the input are lost.
    std::uint32_t rows;
    // Counted in samples over all channels. The stereo case gives 512 * 117 = 59904, which is
    // 29952 frames.
    std::size_t reconstructed;
  } cases[] = {
      {"mono one second", 44100, 1, 44100, 85, 44032},
      {"stereo: one signal of 2F samples", 30000, 2, 22050, (60000 - 512) / 512,
       512 * ((60000 - 512) / 512 + 1)},
      // 17920 samples: 2986 frames of six, the last 4 samples fill none.
      {"six channels: one signal of 6F samples", 3000, 6, 8000, (18000 - 512) / 512,
       512 * ((18000 - 512) / 512 + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedWorkdir dir;
    const AudioPtr audio = tone(c.frames, c.channels, c.rate);
    load(dir, audio);
    const RunRecord run = run_worker("LZW only");
    EXPECT_EQ(run.events, kSuccess);
    EXPECT_EQ(run.finished, 1);
    EXPECT_EQ(run.thread_ended, 1);

    EXPECT_EQ(header_of(dir.file("song.voq")),
              (HeaderInfo{"1.0", 0, "LZW only", std::uint32_t(c.rate), 1024, {c.rows, 1024}}));
    const AudioSegment original = AudioSegment::from_file(dir.file("original.wav"));
    EXPECT_EQ(original.raw_data(), audio->raw_data());
    EXPECT_EQ(original.channels(), c.channels);
    // The one stream of interleaved samples, framed again as the source's
    // channels at the source's rate.
    const AudioSegment recon = AudioSegment::from_file(dir.file("reconstructed.wav"));
    EXPECT_EQ(recon.channels(), c.channels);
    EXPECT_EQ(recon.sample_width(), 2);
    EXPECT_EQ(recon.frame_rate(), c.rate);
    EXPECT_EQ(recon.frame_count(), c.reconstructed / std::size_t(c.channels));
    // Rebuilds the expected samples by calling the stages one after the other, with the same step
    // of 0.02 for quantising and its inverse. No channel count is passed at the end and the result
    // has one channel, so only the raw bytes are compared, not the framing.
    std::vector<std::uint8_t> one_channel =
        signal_to_audio(
            normaliser_signal(imdct(dequantifier(
                quantifier(mdct(normaliser_signal(centrer_signal(audio_to_signal(*audio)))), 0.02), 0.02))),
            c.rate)
            .raw_data();
    ASSERT_EQ(one_channel.size(), 2 * c.reconstructed);
    // Drops samples that fill no whole frame. With six channels, 17920 samples are 35840 bytes, of
    // which 2986 * 6 * 2 = 35832 stay. For one and two channels nothing is cut.
    one_channel.resize(2 * recon.frame_count() * std::size_t(c.channels));
    EXPECT_EQ(recon.raw_data(), one_channel);
    // The full listing also shows that no temporary file stays behind. entryList sorts by name by
    // default, which fixes the order expected here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              (QStringList{"original.wav", "reconstructed.wav", "song.voq"}));
  }
}

// The worker goes frame by frame; the matrix functions must give the very same file.
TEST(CompressionWorker, RowByRowEqualsTheMatrixPipeline) {
  ScopedWorkdir dir;
  const AudioPtr audio = tone(20000, 2, 16000);
  load(dir, audio);
  ASSERT_EQ(run_worker("LZW only").events, kSuccess);

  std::vector<float> signal = normaliser_signal(centrer_signal(audio_to_signal(*audio)));
  const Matrix<std::int16_t> qcoeffs = quantifier(mdct(signal), 0.02);
  // This worker is never started; its methods are called directly in the test's thread.
  CompressionWorker worker("LZW only");
  const std::vector<std::uint8_t> payload = *worker.compress_data(qcoeffs);
  QFile file(dir.file("song.voq"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The payload of this file begins at byte 21, after the header, so a change to the header layout
  // moves this offset.
  const QByteArray stored = file.readAll().mid(21);
  EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.end()), payload);

  const HeaderInfo info{"1.0", 0, "LZW only", 16000, 1024, {std::uint32_t(qcoeffs.rows()), 1024}};
  const Matrix<float> coeffs_recon = worker.decompress_data(payload, info, qcoeffs.rows(), 1024, 0.02);
  EXPECT_EQ(coeffs_recon, dequantifier(qcoeffs, 0.02));
  const AudioSegment expected = signal_to_audio(normaliser_signal(imdct(coeffs_recon)), 16000);
  // No trimming is needed here: 40000 samples make 77 rows and return 512 * 78 = 39936, an even
  // count that fills whole stereo frames.
  EXPECT_EQ(AudioSegment::from_file(dir.file("reconstructed.wav")).raw_data(), expected.raw_data());
}

// Silence has no peak to normalise by, so this pins the result to exact zeros instead of what a
// division by zero would yield. The 5000 samples make 8 rows, and 512 * 9 = 4608 samples come
// back.
TEST(CompressionWorker, SilenceReconstructsAsSilence) {
  ScopedWorkdir dir;
  load(dir, std::make_shared<const AudioSegment>(std::vector<std::uint8_t>(2 * 5000), 8000, 2, 1));
  ASSERT_EQ(run_worker("LZW only").events, kSuccess);
  const AudioSegment recon = AudioSegment::from_file(dir.file("reconstructed.wav"));
  EXPECT_EQ(recon.frame_count(), 512u * ((5000 - 512) / 512 + 1));
  EXPECT_EQ(recon.get_array_of_samples(), std::vector<std::int32_t>(recon.frame_count(), 0));
}

// A failed run emits the progress it reached, then error once, never finished,
// and leaves the previous VOQ file as it was (it is written under a temporary
// name and only renamed into place on success).
TEST(CompressionWorker, FailureSignalsAndKeepsThePreviousFile) {
  struct Case {
    const char* name;
    QString method;
    std::size_t frames;
    bool with_audio;
    // What must precede the error, in order. An empty list means that the run fails before it
    // reports 10.
    std::vector<std::string> progress;
    bool original_writable = true;
  } cases[] = {
      {"method outside the table",
       "Delta",
       44100,
       true,
       {"10 Transformation de l'audio...", "30 Compression des données..."}},
      // Refused before anything is written, "original.wav" included.
      {"signal shorter than a frame", "LZW only", 1000, true, {}},
      {"perceptual method, signal shorter than a frame", "Huffman + Masquage", 1000, true, {}},
      {"no audio", "LZW only", 0, false, {}},
      // "original.wav" is written beside the transform, yet its failure is the one reported.
      {"original.wav cannot be written", "LZW only", 44100, true, {}, false},
      {"original.wav cannot be written, method outside the table", "Delta", 44100, true, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedWorkdir dir;
    load(dir, c.with_audio ? tone(c.frames, 1, 44100) : nullptr);
    if (!c.original_writable) app_state().original_file = dir.file("missing/original.wav");
    {
      QFile previous(dir.file("song.voq"));
      ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
      previous.write("previous result");
    }
    const RunRecord run = run_worker(c.method);
    // Has to be fatal: the next line takes end() - 1, which needs at least one event. The exact
    // size also rules out a second error.
    ASSERT_EQ(run.events.size(), c.progress.size() + 1);
    EXPECT_EQ(std::vector<std::string>(run.events.begin(), run.events.end() - 1), c.progress);
    EXPECT_EQ(run.events.back().rfind("error: ", 0), 0u) << run.events.back();
    EXPECT_GT(run.events.back().size(), std::string("error: ").size());
    EXPECT_EQ(run.finished, 0);
    EXPECT_EQ(run.thread_ended, 1);
    QFile previous(dir.file("song.voq"));
    ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
    EXPECT_EQ(previous.readAll(), QByteArray("previous result"));
    const QStringList left = QDir(dir.path()).entryList(QDir::Files);
    EXPECT_FALSE(left.contains("reconstructed.wav"));
    // "original.wav" is written by every run that gets as far as progress 10.
    EXPECT_EQ(left.size(), c.progress.empty() ? 1 : 2)
        << left.join(", ").toStdString();  // no temporary left behind
  }
}

// A damaged payload or header is refused before the matrix is allocated.
TEST(CompressionWorker, DecoderChecksCountsAgainstTheHeader) {
  const CompressionWorker worker("LZW only");
  // Four 16-bit values, low byte first: 1, 2, 3 and -1. With the step of 0.5 used below they
  // decode to 0.5, 1.0, 1.5 and -0.5, whether the header says 2 x 2, 1 x 4 or 4 x 1.
  const std::vector<std::uint8_t> four_values =
      LZWCoder().compress(std::vector<std::uint8_t>{1, 0, 2, 0, 3, 0, 0xFF, 0xFF});
  const std::vector<std::uint8_t> odd_bytes = LZWCoder().compress(std::vector<std::uint8_t>{1, 0, 2});
  std::vector<std::uint8_t> truncated = four_values;
  // Cuts the compressed stream rather than the values, so the error may come from the LZW decoder.
  // For this case only the type of the error is checked, not its text.
  truncated.erase(truncated.end() - 2, truncated.end());
  struct Case {
    const char* name;
    std::string method;
    const std::vector<std::uint8_t>* payload;
    // In the huge case the product of two counts of 2^32 - 1 is 2^64 - 2^33 + 1, which just fits
    // 64 bits. Multiplied by two bytes per value it would wrap, so a comparison made in bytes has
    // to allow for that.
    std::size_t rows, cols;
    bool ok;
    bool damage_named = false;  // the message tells the user the file is damaged
  } cases[] = {
      {"exact", "LZW only", &four_values, 2, 2, true},
      {"unknown code decodes as LZW", "Unknown", &four_values, 1, 4, true},
      {"LZW + Masquage decodes as LZW", "LZW + Masquage", &four_values, 4, 1, true},
      {"too few values", "LZW only", &four_values, 85, 1024, false, true},
      {"huge header", "LZW only", &four_values, 0xFFFFFFFF, 0xFFFFFFFF, false, true},
      {"odd byte count", "LZW only", &odd_bytes, 1, 1, false, true},
      {"cut payload", "LZW only", &truncated, 2, 2, false},
  };
  for (const Case& c : cases) {
    const HeaderInfo info{"1.0", 0, c.method, 8000, 1024, {std::uint32_t(c.rows), std::uint32_t(c.cols)}};
    if (c.ok) {
      const Matrix<float> m = worker.decompress_data(*c.payload, info, c.rows, c.cols, 0.5);
      EXPECT_EQ(std::vector<float>(m.values().begin(), m.values().end()),
                (std::vector<float>{0.5f, 1.0f, 1.5f, -0.5f}))
          << c.name;
      EXPECT_EQ(m.rows(), c.rows) << c.name;
    } else {
      try {
        worker.decompress_data(*c.payload, info, c.rows, c.cols, 0.5);
        ADD_FAILURE() << c.name << ": no error";
      } catch (const CodecError& e) {
        if (c.damage_named) {
          EXPECT_TRUE(std::string(e.what()).starts_with("Fichier VOQ endommagé : ")) << e.what();
        }
      }
    }
  }
}

// Decoding goes into memory offered for it when it has the header's shape;
// whatever it held is overwritten. Other shapes get the right values all the same.
TEST(CompressionWorker, DecodesIntoOfferedMemory) {
  const std::vector<std::int16_t> values = {1, 2, 3, -1, 300, -300};
  // LZW packs bytes, so it gets the memory of the values as it lies; the span owns nothing and
  // values must outlive it. The Huffman coder takes the values themselves, and the combined method
  // wraps its package in LZW.
  const std::span<const std::uint8_t> value_bytes(reinterpret_cast<const std::uint8_t*>(values.data()),
                                                  values.size() * sizeof(std::int16_t));
  const std::vector<std::uint8_t> lzw = LZWCoder().compress(value_bytes);
  const std::vector<std::uint8_t> huffman = HuffmanCoder(0).compress(values);
  const std::vector<std::uint8_t> huffman_lzw = LZWCoder().compress(huffman);
  struct Case {
    const char* name;
    std::string method;
    const std::vector<std::uint8_t>* payload;
    // Shape of the offered matrix, against the 2 x 3 of the header. A 3 x 2 matrix has room for as
    // many values but does not count as the same shape.
    std::size_t spare_rows, spare_cols;
    bool reused;
  } cases[] = {
      {"LZW, same shape", "LZW only", &lzw, 2, 3, true},
      {"LZW + Masquage, same shape", "LZW + Masquage", &lzw, 2, 3, true},
      {"LZW, transposed shape", "LZW only", &lzw, 3, 2, false},
      {"LZW, nothing offered", "LZW only", &lzw, 0, 0, false},
      {"Huffman, same shape", "Huffman only", &huffman, 2, 3, true},
      {"Huffman + LZW, same shape", "Huffman + LZW", &huffman_lzw, 2, 3, true},
      {"Huffman, transposed shape", "Huffman + Masquage", &huffman, 3, 2, false},
  };
  const CompressionWorker worker("LZW only");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 0x5555 is none of the expected values, so a cell that the decoder misses shows up.
    Matrix<std::int16_t> spare(c.spare_rows, c.spare_cols, std::int16_t(0x5555));
    const std::int16_t* offered = spare.data();
    const HeaderInfo info{"1.0", 0, c.method, 8000, 3, {2, 3}};
    const Matrix<std::int16_t> got = worker.decode_values(*c.payload, info, 2, 3, std::move(spare));
    EXPECT_EQ(got.rows(), 2u);
    EXPECT_EQ(got.cols(), 3u);
    EXPECT_EQ(std::vector<std::int16_t>(got.values().begin(), got.values().end()), values);
    // A spare of another shape is freed inside, and a fresh matrix may then
    // get the very same address, so only reuse can be told from the address.
    if (c.reused) {
      EXPECT_EQ(got.data(), offered);
    }
  }
}

// The plain round trip works from its job alone, with no segment in the
// application state, and writes what a worker writes for the same job.
TEST(RoundTrip, PlainFunctionNeedsNoStateAndWritesWhatTheWorkerWrites) {
  const AudioPtr audio = tone(30000, 2, 22050);
  for (const QString method : {"LZW only", "Huffman + Masquage"}) {
    SCOPED_TRACE(method.toStdString());
    ScopedWorkdir dir;
    load(dir, audio);
    ASSERT_EQ(run_worker(method).events, kSuccess);
    // Clears what the worker used, so that the plain call can draw only on its job.
    reset_application_state();

    RoundTripJob job;
    job.audio = audio;
    job.original_file = dir.file("plain-original.wav");
    job.compressed_file = dir.file("plain.voq");
    job.reconstructed_file = dir.file("plain-reconstructed.wav");
    job.method = method;
    std::vector<std::string> events;
    StageTimes times;
    // A stage that is never timed keeps its -1 and fails the check at the end. Zero passes, for a
    // stage too quick to measure.
    times.transform = times.quantise = times.pack = times.write = -1;
    times.read = times.unpack = times.inverse = times.export_wav = -1;
    const std::optional<QString> failure = run_round_trip(
        job,
        [&](int p, const QString& text) { events.push_back(std::to_string(p) + " " + text.toStdString()); },
        &times);
    EXPECT_EQ(failure, std::nullopt);
    EXPECT_EQ(events, std::vector<std::string>(kSuccess.begin(), kSuccess.end() - 1));
    for (const auto& [plain, worker] :
         {std::pair{"plain-original.wav", "original.wav"}, std::pair{"plain.voq", "song.voq"},
          std::pair{"plain-reconstructed.wav", "reconstructed.wav"}}) {
      QFile a(dir.file(plain)), b(dir.file(worker));
      ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly)) << plain;
      EXPECT_EQ(a.readAll(), b.readAll()) << plain;
    }
    for (double seconds : {times.transform, times.quantise, times.pack, times.write, times.read, times.unpack,
                           times.inverse, times.export_wav})
      EXPECT_GE(seconds, 0.0);
  }
}

// A failed plain run returns the message and reports no further progress;
// running out of memory gives the worker's own message.
TEST(RoundTrip, FailureIsReturnedAsTheMessage) {
  ScopedWorkdir dir;
  RoundTripJob job;
  job.original_file = dir.file("original.wav");
  job.compressed_file = dir.file("song.voq");
  job.reconstructed_file = dir.file("reconstructed.wav");
  job.method = "LZW only";
  std::vector<int> seen;
  const auto progress = [&](int p, const QString&) { seen.push_back(p); };
  EXPECT_EQ(run_round_trip(job, progress), QString("Aucun audio chargé"));
  EXPECT_TRUE(seen.empty());

  job.audio = tone(44100, 1, 44100);
  // The unknown method comes to light only at the compression step, after 30 has been reported.
  job.method = "Delta";
  EXPECT_EQ(run_round_trip(job, progress), QString("la méthode « Delta » ne produit aucune donnée"));
  EXPECT_EQ(seen, (std::vector<int>{10, 30}));

  seen.clear();
  job.method = "LZW only";
  {
    // The fault lasts for this block. failed() confirms that an allocation was really refused, and
    // the empty list checked afterwards shows that the run stopped before reporting 10.
    const AllocFault no_memory(1);
    EXPECT_EQ(run_round_trip(job, progress), QString("Mémoire insuffisante pour la compression"));
    EXPECT_TRUE(no_memory.failed());
  }
  EXPECT_TRUE(seen.empty());
}

TEST(CompressionWorker, PayloadDispatch) {
  Matrix<std::int16_t> qcoeffs(1, 2);
  qcoeffs(0, 0) = 0x4141;
  qcoeffs(0, 1) = 0x4141;
  // Both bytes of the two values are 0x41, so the expected stream is the same whichever half of a
  // value comes first.
  const std::vector<std::uint8_t> stream = {0x80, 0x00, 0x00, 0x41, 0x01, 0x01, 0x00, 0x00, 0x41};
  EXPECT_EQ(CompressionWorker("LZW only").compress_data(qcoeffs), stream);
  EXPECT_EQ(CompressionWorker("Delta").compress_data(qcoeffs), std::nullopt);
  EXPECT_EQ(CompressionWorker("lzw only").compress_data(qcoeffs), std::nullopt);  // names are exact
}

}  // namespace

// A full disk: the message names the system's reason and the file, and the
// file that was there before stays as it was. The failing file lies in a
// folder of its own, which the fault names (the file is written unnamed
// before it takes the place of the previous one).
TEST(CompressionWorker, FailedWriteNamesItsReasonAndKeepsThePreviousFile) {
  // A disk with no room left, and one that fills up during the write.
  for (const auto& [failing, room] :
       {std::pair{"original.wav", 0}, std::pair{"original.wav", 1000}, std::pair{"song.voq", 0},
        std::pair{"song.voq", 1000}, std::pair{"reconstructed.wav", 0},
        std::pair{"reconstructed.wav", 1000}}) {
    SCOPED_TRACE(std::string(failing) + ", room for " + std::to_string(room) + " bytes");
    ScopedWorkdir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("full"));
    // Only the file under test goes into full/, the folder that the fault matches. The other two
    // lie one level up and are written normally.
    const auto path_of = [&](const char* name) {
      return dir.file(QString(name == std::string(failing) ? "full/" : "") + name);
    };
    load(dir, tone(44100, 1, 44100), path_of("song.voq"));
    app_state().original_file = path_of("original.wav");
    app_state().reconstructed_file = path_of("reconstructed.wav");
    for (const char* name : {"original.wav", "song.voq", "reconstructed.wav"}) {
      QFile previous(path_of(name));
      ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
      previous.write(QByteArray("previous ") + name);
    }
    RunRecord run;
    {
      // The fault ends with this block, before the checks open files in the same folder. Room for
      // 1000 bytes lets the error strike after part of the data has gone out, so a half-written
      // file must not replace the previous one.
      const WriteFault full_disk("/full/", ENOSPC, room);
      run = run_worker("Huffman + LZW");
      EXPECT_GT(full_disk.failed(), 0);
    }
    ASSERT_FALSE(run.events.empty());
    EXPECT_EQ(run.events.back(), "error: No space left on device: '" + path_of(failing).toStdString() + "'");
    EXPECT_EQ(run.finished, 0);
    QFile previous(path_of(failing));
    ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
    EXPECT_EQ(previous.readAll(), QByteArray("previous ") + failing);
    EXPECT_EQ(QDir(dir.file("full")).entryList(QDir::Files).size(), 1);  // no temporary left behind
  }
}

// Fewer samples than one frame: one message, whatever the method, before
// anything is written.
TEST(CompressionWorker, InputShorterThanAFrameIsRefusedBeforeAnyWrite) {
  const QString methods[] = {"LZW only",           "Huffman only",
                             "Huffman + LZW",      "Huffman + LZW + Masquage",
                             "Huffman + Masquage", "LZW + Masquage"};
  for (const QString& method : methods) {
    // The limit counts samples over all channels: 511 stereo frames are 1022 samples, still short
    // of 1024.
    for (const auto& [frames, channels] : {std::pair{1000, 1}, std::pair{511, 2}, std::pair{1, 1}}) {
      SCOPED_TRACE(method.toStdString() + ", " + std::to_string(frames) + " frames of " +
                   std::to_string(channels) + " channels");
      ScopedWorkdir dir;
      load(dir, tone(std::size_t(frames), channels, 44100));
      const RunRecord run = run_worker(method);
      EXPECT_EQ(run.events, std::vector<std::string>{
                                "error: Signal trop court : moins d'une trame de 1024 échantillons"});
      // No earlier song.voq is placed in this test, so the directory starts empty and even
      // original.wav would be noticed.
      EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }
  }
}
