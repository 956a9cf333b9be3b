// Drawing the waveform preview and the comparison plots for long stereo files.
//
// usage: voq-bench-plot [repetitions]
// For a 3-minute and a 10-minute stereo 44.1 kHz 16-bit segment (and the
// one-channel reconstruction of all its interleaved samples in
// "reconstructed.wav", as the compression writes it), times in ms, median and
// worst of the repetitions, each including the event processing that lays
// out, shows and paints the new canvases in the shown window (1400 x 900,
// "Stats" page; the page's other widgets are repainted with them):
//   preview_first      the preview of newly loaded audio (the one pass over its samples)
//   preview_redraw     the preview again, as a theme switch draws it
//   comparison         the comparison after the preview (decodes and reduces the reconstruction)
//   comparison_cold    the comparison of newly loaded audio with no preview before it
// and the peak memory above the resident size before each call (bytes), beside
// the PCM sizes of the audio and of the reconstruction. Prints JSON.

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/mainwindow.h"
#include "app/palette.h"
#include "app/plotfigure.h"
#include "app/plots.h"
#include "app/ui.h"
#include "codec/appstate.h"
#include "codec/audiosegment.h"

namespace {

constexpr int kRate = 44100;

// A tone with a slow swell and noise on both channels (16-bit stereo).
std::vector<std::uint8_t> stereo_pcm(double seconds, std::uint32_t seed) {
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  std::vector<std::int16_t> s(2 * frames);
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double swell = 0.6 + 0.4 * std::sin(t * 0.7);
    const double tone = 14000.0 * swell * std::sin(2.0 * M_PI * 220.0 * t);
    for (int c = 0; c < 2; ++c) {
      state = state * 1664525u + 1013904223u;
      const double noise = static_cast<double>(static_cast<std::int32_t>(state >> 16) - 32768) / 32768.0;
      s[2 * i + c] = static_cast<std::int16_t>(tone * (c ? 0.8 : 1.0) + 4000.0 * noise);
    }
  }
  std::vector<std::uint8_t> bytes(s.size() * 2);
  std::memcpy(bytes.data(), s.data(), bytes.size());
  return bytes;
}

long status_kib(const char* field) {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field))
      return line.mid(static_cast<int>(std::strlen(field))).trimmed().split(' ')[0].toLong();
  return -1;
}

// Resets the kernel's peak resident size to the current one.
void reset_peak() {
  QFile refs("/proc/self/clear_refs");
  if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

struct Sample {
  double ms;
  long peak_extra_bytes;
};

// Lets the shown window lay out and show the new canvases that `layout`
// holds, then paints them as the window does (a canvas draws its figure
// when it is painted).
void paint(QLayout* layout) {
  QCoreApplication::processEvents();
  for (int i = 0; i < layout->count(); ++i)
    if (auto* canvas = qobject_cast<FigureCanvas*>(layout->itemAt(i)->widget())) canvas->repaint();
}

Sample measure(const std::function<void()>& draw, QLayout* layout) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  reset_peak();
  const long before = status_kib("VmRSS:");
  QElapsedTimer timer;
  timer.start();
  draw();
  paint(layout);
  const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  const long peak = status_kib("VmHWM:");
  return {ms, (peak - before) * 1024L};
}

struct Summary {
  double median_ms = 0;
  double worst_ms = 0;
  long peak_extra_bytes = 0;
};

Summary summarise(const std::vector<Sample>& samples) {
  std::vector<double> ms;
  Summary s;
  for (const Sample& x : samples) {
    ms.push_back(x.ms);
    s.peak_extra_bytes = std::max(s.peak_extra_bytes, x.peak_extra_bytes);
  }
  std::sort(ms.begin(), ms.end());
  s.median_ms = ms[ms.size() / 2];
  s.worst_ms = ms.back();
  return s;
}

std::string json(const char* name, const Summary& s) {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "\"%s\": {\"median_ms\": %.2f, \"worst_ms\": %.2f, \"peak_extra_bytes\": %ld}", name,
                s.median_ms, s.worst_ms, s.peak_extra_bytes);
  return buf;
}

}  // namespace

int run(const QStringList& args) {
  const int repetitions = args.size() > 1 ? std::max(1, args[1].toInt()) : 5;
  QTemporaryDir tmp;
  QDir::setCurrent(tmp.path());
  reset_application_state();
  set_theme_mode("dark");
  build_main_window();
  ui().window->resize(1400, 900);
  ui().tabs->setCurrentIndex(1);
  ui().window->show();
  QLayout* preview = ui().waveform_preview_layout;
  QLayout* versus = ui().visualization_layout;

  std::printf("{\"repetitions\": %d, \"columns\": %d, \"files\": [\n", repetitions, plot_columns());
  const double durations[] = {180.0, 600.0};
  for (std::size_t d = 0; d < 2; ++d) {
    const double seconds = durations[d];
    std::vector<std::uint8_t> bytes = stereo_pcm(seconds, 7);
    const std::size_t audio_bytes = bytes.size();
    {
      // The reconstruction: every interleaved sample as one 16-bit channel.
      const AudioSegment rebuilt(bytes, kRate, 2, 1);
      rebuilt.export_file(app_state().reconstructed_file);
    }
    auto audio = std::make_shared<const AudioSegment>(std::move(bytes), kRate, 2, 2);

    std::vector<Sample> first, redraw, comparison, cold;
    for (int r = 0; r < repetitions; ++r) {
      // A new segment object each round: nothing reduced of it is kept yet.
      auto fresh = std::make_shared<const AudioSegment>(*audio);
      app_state().audio.store(fresh);
      first.push_back(measure(plot_original_waveform, preview));
      redraw.push_back(measure(plot_original_waveform, preview));
      comparison.push_back(measure([] { plot_comparison(); }, versus));
      app_state().audio.store(nullptr);
      fresh.reset();
      app_state().audio.store(std::make_shared<const AudioSegment>(*audio));
      cold.push_back(measure([] { plot_comparison(); }, versus));
      app_state().audio.store(nullptr);
    }
    std::printf(
        "  {\"seconds\": %.0f, \"audio_pcm_bytes\": %zu, \"reconstruction_pcm_bytes\": %zu,\n   %s,\n   "
        "%s,\n   %s,\n   %s}%s\n",
        seconds, audio_bytes, audio_bytes, json("preview_first", summarise(first)).c_str(),
        json("preview_redraw", summarise(redraw)).c_str(), json("comparison", summarise(comparison)).c_str(),
        json("comparison_cold", summarise(cold)).c_str(), d + 1 < 2 ? "," : "");
  }
  std::printf("]}\n");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return 0;
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  try {
    return run(app.arguments());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "voq-bench-plot: %s\n", e.what());
    return 1;
  }
}
