// How long the window's event loop stalls while a long file is loaded and
// compressed from the window.
//
// usage: voq-bench-ui [seconds] [method...]
// Sets the style, font, palette and tooltip sheet as start-up does, writes a
// stereo 44.1 kHz 16-bit WAV file of `seconds` (default 180), shows the main
// window, loads the file through load_audio_file and compresses it with each
// method (default "LZW only" and "Huffman + LZW + Masquage") through
// compress_audio, first on the "Compression" page, where the buttons are,
// then again on the "Stats" page, where the new plots are painted as soon as
// they are drawn. Meanwhile a 5 ms timer records the gaps between its ticks.
// For each phase (the load with its waveform preview; each compression with
// its statistics and comparison plots) it prints the wall time and the
// longest gap between two ticks in ms (the stall: what a person feels as the
// window freezing), split into the gaps while the worker ran and those from
// its finished() until the new canvases were painted. Showing the "Stats"
// page, whose plots were drawn while it was hidden, is a phase of its own,
// from the tab's change until they were painted. After the compressions on
// each page the theme button is clicked four times; each switch is a phase of
// its own, from the click until the canvases it drew were painted (on the
// "Compression" page they are not shown, and so not painted). The phases
// without a worker (showing the page, the switches) also give the time of the
// action itself (the click's handler) and the count and total time of the
// window's repaints during the phase, so that a stall can be told apart into
// the handler and the paints that follow it.
// JSON.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/handlers.h"
#include "app/mainwindow.h"
#include "app/palette.h"
#include "app/plotfigure.h"
#include "app/theme.h"
#include "app/ui.h"
#include "app/widgets.h"
#include "app/window_state.h"
#include "app/workers.h"
#include "codec/appstate.h"
#include "codec/audiosegment.h"
#include "codec/compressionworker.h"

namespace {

constexpr int kRate = 44100;
constexpr int kTickMs = 5;
// After the completion handler, the canvases it made are painted by the
// following events; this much more of the loop is watched.
constexpr int kSettleMs = 300;
constexpr int kTimeoutMs = 600000;
constexpr int kThemeSwitches = 4;  // an even count: each page's loads start in the dark palette

// A swelling tone with noise on both channels.
AudioSegment stereo_tone(double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  std::vector<std::int16_t> s(2 * frames);
  std::uint32_t state = 11;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double tone = 12000.0 * (0.6 + 0.4 * std::sin(t * 0.7)) * std::sin(2.0 * M_PI * 330.0 * t);
    for (std::size_t c = 0; c < 2; ++c) {
      state = state * 1664525u + 1013904223u;
      const double noise = static_cast<double>(static_cast<std::int32_t>(state >> 16) - 32768) / 32768.0;
      s[2 * i + c] = static_cast<std::int16_t>(tone * (c ? 0.8 : 1.0) + 3000.0 * noise);
    }
  }
  std::vector<std::uint8_t> bytes(s.size() * 2);
  std::memcpy(bytes.data(), s.data(), bytes.size());
  return AudioSegment(std::move(bytes), kRate, 2, 2);
}

// Records the longest gap between two ticks of a 5 ms timer, separately
// before and after a moment set from any thread (the worker's finished()).
class StallMeter {
 public:
  StallMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kTickMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
  }
  void start() {
    clock_.start();
    last_ns_ = 0;
    timer_.start();
  }
  void split_now() { split_ns_.store(clock_.nsecsElapsed()); }
  void stop() {
    tick();  // the gap still open counts too
    timer_.stop();
  }
  double worst_before_ms() const { return static_cast<double>(worst_before_ns_) / 1e6; }
  double worst_after_ms() const { return static_cast<double>(worst_after_ns_) / 1e6; }

 private:
  void tick() {
    const qint64 now = clock_.nsecsElapsed();
    qint64& worst = now <= split_ns_.load() ? worst_before_ns_ : worst_after_ns_;
    worst = std::max(worst, now - last_ns_);
    last_ns_ = now;
  }

  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ns_ = 0;
  std::atomic<qint64> split_ns_{std::numeric_limits<qint64>::max()};
  qint64 worst_before_ns_ = 0;
  qint64 worst_after_ns_ = 0;
};

// Runs the event loop until `done` holds, then kSettleMs more.
bool run_until(const std::function<bool()>& done) {
  QEventLoop loop;
  QTimer poll;
  QElapsedTimer clock;
  clock.start();
  bool ok = true;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (clock.elapsed() > kTimeoutMs) {
      ok = false;
      loop.quit();
    } else if (done()) {
      poll.stop();
      QTimer::singleShot(kSettleMs, &loop, &QEventLoop::quit);
    }
  });
  poll.start(1);
  loop.exec();
  return ok;
}

struct Phase {
  std::string name;
  double wall_ms;
  double running_stall_ms;     // while the worker ran; without a worker, the whole phase
  double completion_stall_ms;  // from its finished() until the new canvases were painted
  bool has_worker = true;
  // Without a worker: the action itself, and the window's repaints from the
  // action until the phase ended (kSettleMs after the canvases were painted).
  double action_ms = 0.0;
  double repaint_ms = 0.0;
  int repaints = 0;
};

// Remembers every canvas that a paint event reached. Events are delivered one
// after the other, so once a later event runs, that paint has ended. It also
// times each repaint of a window (its update request, which paints every
// widget marked dirty) by delivering that request itself.
class PaintLog : public QObject {
 public:
  bool painted(const QObject* canvas) const { return painted_.count(canvas) > 0; }
  void clear() {
    painted_.clear();
    repaints_ = 0;
    repaint_ns_ = 0;
  }
  int repaints() const { return repaints_; }
  double repaint_ms() const { return static_cast<double>(repaint_ns_) / 1e6; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && qobject_cast<FigureCanvas*>(watched)) painted_.insert(watched);
    if (event->type() == QEvent::UpdateRequest && !repainting_ && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
      QElapsedTimer clock;
      clock.start();
      repainting_ = true;
      QCoreApplication::sendEvent(watched, event);
      repainting_ = false;
      repaint_ns_ += clock.nsecsElapsed();
      ++repaints_;
      return true;
    }
    return false;
  }

 private:
  std::set<const QObject*> painted_;
  bool repainting_ = false;
  int repaints_ = 0;
  qint64 repaint_ns_ = 0;
};

// The canvases the plots' layouts hold now.
std::vector<QPointer<QWidget>> shown_canvases() {
  std::vector<QPointer<QWidget>> out;
  for (QLayout* layout : {static_cast<QLayout*>(ui().waveform_preview_layout),
                          static_cast<QLayout*>(ui().visualization_layout)})
    for (int i = 0; i < layout->count(); ++i)
      if (QWidget* w = layout->itemAt(i)->widget()) out.emplace_back(w);
  return out;
}

// `act` run once from inside the loop, like a click; the phase ends once
// every canvas shown after it was painted (when `painted` is expected), then
// kSettleMs more.
Phase measure_action(const std::string& name, const std::function<void()>& act, PaintLog& log, bool painted) {
  StallMeter meter;
  QElapsedTimer wall;
  std::vector<QPointer<QWidget>> drawn;
  bool clicked = false;
  qint64 done_ns = 0;
  log.clear();
  meter.start();
  wall.start();
  qint64 action_ns = 0;
  QTimer::singleShot(0, [&] {
    QElapsedTimer clock;
    clock.start();
    act();
    action_ns = clock.nsecsElapsed();
    drawn = shown_canvases();
    clicked = true;
  });
  const bool ok = run_until([&] {
    if (!clicked) return false;
    for (const QPointer<QWidget>& canvas : drawn)
      if (painted && (!canvas || !log.painted(canvas))) return false;
    done_ns = wall.nsecsElapsed();
    return true;
  });
  if (!ok) throw std::runtime_error(name + " did not finish");
  meter.stop();
  if (painted && drawn.empty()) throw std::runtime_error(name + " showed no plot");
  return {name,  static_cast<double>(done_ns) / 1e6,   meter.worst_before_ms(), 0.0,
          false, static_cast<double>(action_ns) / 1e6, log.repaint_ms(),        log.repaints()};
}

// `start` begins the phase from inside the loop, like a click, and registers
// its worker; the worker's `finished` signal, caught on the worker's own
// thread, marks where the completion begins.
template <class Worker, class... Args>
Phase measure(const std::string& name, const std::function<void()>& start, void (Worker::*finished)(Args...),
              const std::function<bool()>& done) {
  StallMeter meter;
  QElapsedTimer wall;
  meter.start();
  wall.start();
  QTimer::singleShot(0, [&] {
    start();
    auto* worker = qobject_cast<Worker*>(window_state().active_threads.last());
    QObject::connect(
        worker, finished, worker, [&meter](Args...) { meter.split_now(); }, Qt::DirectConnection);
  });
  if (!run_until(done)) throw std::runtime_error(name + " did not finish");
  meter.stop();
  const double wall_ms = static_cast<double>(wall.nsecsElapsed()) / 1e6 - kSettleMs;
  return {name, wall_ms, meter.worst_before_ms(), meter.worst_after_ms()};
}

}  // namespace

int run(const QStringList& args) {
  const double seconds = args.size() > 1 ? args[1].toDouble() : 180.0;
  QStringList methods = args.mid(2);
  if (methods.isEmpty()) methods = {QStringLiteral("LZW only"), QStringLiteral("Huffman + LZW + Masquage")};

  QTemporaryDir tmp;
  QDir::setCurrent(tmp.path());
  qputenv("HOME", tmp.path().toLocal8Bit());
  reset_application_state();
  reset_window_state();
  set_theme_mode("dark");
  // As the program starts: its style, font, palette and tooltip sheet come
  // before the window is built.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QApplication::setFont(QFont(QStringLiteral("Roboto"), 11));
  apply_application_colors();
  build_main_window();
  Ui& u = ui();
  u.window->resize(1400, 900);
  u.window->show();

  PaintLog paints;
  qApp->installEventFilter(&paints);

  const QString input = QDir(tmp.path()).filePath(QStringLiteral("long.wav"));
  stereo_tone(seconds).export_file(input);

  // Once on the page with the buttons (the plots are drawn but shown only
  // later), once on the page of the plots (painted as soon as drawn).
  std::vector<Phase> phases;
  for (const int page : {0, 1}) {
    const std::string on = page == 0 ? " (Compression page)" : " (Stats page)";
    // Its own phase: the page's first paint since the plots were drawn is
    // not part of the load that follows.
    if (u.tabs->currentIndex() != page)
      phases.push_back(measure_action(
          "show page" + on, [&] { u.tabs->setCurrentIndex(page); }, paints, page == 1));
    u.file_label->clear();
    phases.push_back(measure(
        "load" + on, [&] { load_audio_file(input); }, &AudioLoadWorker::finished,
        [] { return ui().file_label->text().startsWith(QStringLiteral("Fichier chargé")); }));
    for (const QString& method : methods) {
      u.compression_combo->setCurrentText(method);
      u.file_label->clear();
      phases.push_back(measure(
          "compress " + method.toStdString() + on, [] { compress_audio(); }, &CompressionWorker::finished,
          [] {
            const QString status = ui().file_label->text();
            return status.startsWith(QStringLiteral("Compressé par")) ||
                   status.startsWith(QStringLiteral("Error: "));
          }));
      if (!u.file_label->text().startsWith(QStringLiteral("Compressé par")))
        throw std::runtime_error(u.file_label->text().toStdString());
    }
    for (int i = 1; i <= kThemeSwitches; ++i)
      phases.push_back(measure_action(
          "theme switch " + std::to_string(i) + on, [] { ui().mode_toggle_button->click(); }, paints,
          page == 1));
  }

  std::printf("{\"seconds\": %.0f, \"tick_ms\": %d, \"phases\": [\n", seconds, kTickMs);
  for (std::size_t i = 0; i < phases.size(); ++i) {
    const Phase& p = phases[i];
    const char* sep = i + 1 < phases.size() ? "," : "";
    if (p.has_worker)
      std::printf(
          "  {\"phase\": \"%s\", \"wall_ms\": %.1f, \"longest_stall_running_ms\": %.1f, "
          "\"longest_stall_completion_ms\": %.1f}%s\n",
          p.name.c_str(), p.wall_ms, p.running_stall_ms, p.completion_stall_ms, sep);
    else
      std::printf(
          "  {\"phase\": \"%s\", \"wall_ms\": %.1f, \"longest_stall_ms\": %.1f, \"action_ms\": %.1f, "
          "\"repaint_ms\": %.1f, \"repaints\": %d}%s\n",
          p.name.c_str(), p.wall_ms, p.running_stall_ms, p.action_ms, p.repaint_ms, p.repaints, sep);
  }
  std::printf("]}\n");
  cleanup_threads();
  return 0;
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  try {
    return run(app.arguments());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "voq-bench-ui: %s\n", e.what());
    return 1;
  }
}
