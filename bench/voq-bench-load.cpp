// Loading a long stereo MP3 with AudioSegment::from_file, beside the converter
// alone decoding the same file to a WAV stream on /dev/null.
//
// usage: voq-bench-load [input.mp3] [repetitions]
// Without an input (or with an empty one), a 3-minute stereo 44.1 kHz MP3 is made with the converter.
// Prints JSON: median and fastest wall times (s) and their ratios, the process's peak RSS after
// the first load and the PCM size it holds (bytes).

#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

#include "codec/audiosegment.h"

namespace {

bool run_converter(const QStringList& args, const QString& stdout_file) {
  QProcess p;
  p.setStandardInputFile(QProcess::nullDevice());
  p.setStandardOutputFile(stdout_file);
  p.start("ffmpeg", args);
  return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

long peak_rss_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024L;
}

}  // namespace

int measure(const QCoreApplication& app) {
  const QStringList args = app.arguments();
  QTemporaryDir tmp;
  const bool make_input = args.size() <= 1 || args[1].isEmpty();
  const QString input = make_input ? tmp.filePath("three_minutes.mp3") : args[1];
  const int repetitions = args.size() > 2 ? std::max(1, args[2].toInt()) : 7;
  if (make_input &&
      !run_converter({"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                      "sine=frequency=440:duration=180:sample_rate=44100,aformat=channel_layouts=stereo",
                      "-c:a", "libmp3lame", "-b:a", "192k", input},
                     QProcess::nullDevice())) {
    std::fprintf(stderr, "cannot make the MP3 input\n");
    return 1;
  }

  const long rss_before = peak_rss_bytes();
  std::size_t pcm_bytes = 0;
  {
    const AudioSegment first = AudioSegment::from_file(input);
    pcm_bytes = first.raw_data().size();
  }
  const long rss_peak = peak_rss_bytes();

  std::vector<double> ours, converter;
  for (int i = 0; i < repetitions; ++i) {
    QElapsedTimer t;
    t.start();
    if (!run_converter({"-nostdin", "-v", "error", "-i", input, "-f", "wav", "-"}, QProcess::nullDevice()))
      return 1;
    converter.push_back(t.nsecsElapsed() * 1e-9);
    t.start();
    const AudioSegment audio = AudioSegment::from_file(input);
    ours.push_back(t.nsecsElapsed() * 1e-9);
  }

  const double o = median(ours), c = median(converter);
  std::printf(
      "{\"input\": \"%s\", \"repetitions\": %d, \"from_file_s\": %.4f, \"converter_alone_s\": %.4f, "
      "\"ratio\": %.3f, \"fastest_from_file_s\": %.4f, \"fastest_converter_s\": %.4f, \"fastest_ratio\": "
      "%.3f, "
      "\"pcm_bytes\": %zu, \"peak_rss_bytes\": %ld, \"rss_before_load_bytes\": %ld, "
      "\"peak_rss_over_pcm\": %.3f}\n",
      input.toUtf8().constData(), repetitions, o, c, o / c, fastest(ours), fastest(converter),
      fastest(ours) / fastest(converter), pcm_bytes, rss_peak, rss_before,
      double(rss_peak) / double(pcm_bytes));
  return 0;
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  try {
    return measure(app);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
