// One compression round trip of a real file through the same run_round_trip
// the window's worker runs, timed per stage.
//
// usage: voq-bench-roundtrip INPUT METHOD WORKDIR
// Decodes INPUT with AudioSegment::from_file, sets the application state as a
// load would (compressed_file = WORKDIR/<base name>.voq), takes the job from it
// as a worker does, runs the round trip on this thread with WORKDIR as working
// folder (original.wav and reconstructed.wav land there), and prints one JSON
// line: method, samples, stages (seconds), total_s, peak_rss_mib, voq_bytes,
// pcm_bytes, error. Exit status 1 on error.

#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>
#include <optional>
#include <string>

#include "codec/appstate.h"
#include "codec/audiosegment.h"
#include "codec/compressionworker.h"
#include "codec/roundtrip.h"

namespace {

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: voq-bench-roundtrip INPUT METHOD WORKDIR\n");
    return 2;
  }
  const QString input = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  const QString method = QString::fromLocal8Bit(argv[2]);
  const QString workdir = QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath();

  StageTimes stages;
  std::optional<std::string> error;
  std::size_t samples = 0, pcm_bytes = 0;
  double total_s = 0;
  qint64 voq_bytes = 0;
  try {
    if (!QDir().mkpath(workdir) || !QDir::setCurrent(workdir))
      throw std::runtime_error("cannot use the working folder '" + workdir.toStdString() + "'");
    auto audio = std::make_shared<const AudioSegment>(AudioSegment::from_file(input));
    samples = audio->sample_count();
    pcm_bytes = audio->raw_data().size();
    const QString voq = QDir(workdir).filePath(QFileInfo(input).completeBaseName() + ".voq");
    reset_application_state();
    app_state().audio.store(std::move(audio));
    app_state().compressed_file.store(voq);

    const RoundTripJob job = round_trip_job_from_state(method);
    QElapsedTimer timer;
    timer.start();
    const std::optional<QString> failure = run_round_trip(
        job, [](int, const QString&) {}, &stages);
    total_s = double(timer.nsecsElapsed()) * 1e-9;
    if (failure) error = failure->toStdString();
    voq_bytes = QFileInfo(voq).exists() ? QFileInfo(voq).size() : 0;
  } catch (const std::exception& e) {
    error = e.what();
  }

  std::printf(
      "{\"method\": %s, \"samples\": %zu, \"stages\": {\"transform\": %.4f, \"quantise\": %.4f, \"pack\": "
      "%.4f, "
      "\"write\": %.4f, \"read\": %.4f, \"unpack\": %.4f, \"inverse\": %.4f, \"export\": %.4f}, "
      "\"total_s\": %.4f, \"peak_rss_mib\": %.1f, \"voq_bytes\": %lld, \"pcm_bytes\": %zu, \"error\": %s}\n",
      json_string(method.toStdString()).c_str(), samples, stages.transform, stages.quantise, stages.pack,
      stages.write, stages.read, stages.unpack, stages.inverse, stages.export_wav, total_s, peak_rss_mib(),
      static_cast<long long>(voq_bytes), pcm_bytes, error ? json_string(*error).c_str() : "null");
  return error ? 1 : 0;
}
