#include "app/plots.h"

#include "app/palette.h"
#include "app/plotfigure.h"
#include "app/ui.h"
#include "app/waveform_envelope.h"
#include "codec/appstate.h"
#include "codec/wav.h"

#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

// The preview shows samples 0 .. 5000 (the line ends at the right edge).
constexpr double kPreviewLastSample = 5000.0;
constexpr int kColumnsPerDevicePixel = 16;

// The reduced lines of the loaded audio, kept while that very segment stays
// loaded so that redraws (theme switches, the comparison after a preview)
// never pass over its samples again.
struct AudioLines {
  std::weak_ptr<const AudioSegment> audio;
  int columns = 0;
  SegmentEnvelopes lines;
};

const SegmentEnvelopes& lines_of(const AudioPtr& audio) {
  static AudioLines cache;
  const int columns = plot_columns();
  if (cache.audio.lock() != audio || cache.columns != columns) {
    cache.lines = reduce_segment(*audio, static_cast<std::size_t>(kPreviewLastSample) + 1, columns);
    cache.audio = audio;
    cache.columns = columns;
  }
  return cache.lines;
}

Ui& built_ui() {
  Ui& u = ui();
  if (!u.window || !u.waveform_preview_layout || !u.visualization_layout)
    throw std::logic_error("the plots need the main window to be built");
  return u;
}

// Removes every widget of `layout`, last first, and schedules its deletion.
// It is hidden at once: until the event loop deletes it, it would still be
// painted where the layout had put it, under or beside its replacement.
void empty_layout(QLayout* layout) {
  for (int i = layout->count() - 1; i >= 0; --i) {
    if (QWidget* widget = layout->itemAt(i)->widget()) {
      layout->removeWidget(widget);
      widget->hide();
      widget->deleteLater();
    }
  }
}

// The line of the reconstruction decoded from `path`. A 16- or 32-bit PCM WAV
// (what the compression writes) is reduced while it is read, a buffer at a
// time: the very samples the decoder would hold, without holding them (over
// 100 MB for ten minutes of stereo), and without mapping the file, whose
// mapping waits while the compression's thread is still returning its large
// buffers to the system. Anything else is decoded as usual.
std::optional<PlotLine> read_pcm_line(const QString& path, int columns) {
  // Bytes taken at once: the header's chunks must lie in the first read.
  constexpr qint64 kReadBytes = 1 << 16;
  // Static: reading allocates nothing on the window's thread (only it draws plots).
  alignas(8) static std::uint8_t buffer[kReadBytes];
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return std::nullopt;
  const qint64 file_size = file.size();
  const qint64 head = file.read(reinterpret_cast<char*>(buffer), kReadBytes);
  if (head <= 0) return std::nullopt;
  WavSamples wav;
  try {
    wav = locate_wav_samples(buffer, static_cast<std::size_t>(head), static_cast<std::size_t>(file_size));
  } catch (const WavError&) {
    return std::nullopt;  // not a WAV the direct reader takes: the decoder tries its other ways
  }
  if (wav.bits != 16 && wav.bits != 32) return std::nullopt;
  const auto width = static_cast<std::size_t>(wav.bits / 8);
  const auto channels = static_cast<std::size_t>(wav.channels);
  const std::size_t count = wav.length / (width * channels) * channels;
  if (count == 0) return std::nullopt;  // the decoder says what is wrong with it

  PcmEnvelope envelope(count, wav.bits / 8, columns);
  // What the first read holds past the header, then whole samples per read.
  std::size_t held = static_cast<std::size_t>(head) - std::min(wav.offset, static_cast<std::size_t>(head));
  std::memmove(buffer, buffer + (static_cast<std::size_t>(head) - held), held);
  if (!file.seek(static_cast<qint64>(wav.offset + held))) return std::nullopt;
  while (envelope.added() < count) {
    const std::size_t samples = std::min(held / width, count - envelope.added());
    envelope.add(buffer, samples);
    const std::size_t rest = held - samples * width;
    std::memmove(buffer, buffer + samples * width, rest);
    held = rest;
    if (envelope.added() == count) break;
    const qint64 got = file.read(reinterpret_cast<char*>(buffer) + held, kReadBytes - static_cast<qint64>(held));
    if (got <= 0) return std::nullopt;  // shorter than its header said a moment ago
    held += static_cast<std::size_t>(got);
  }
  return envelope.line();
}

PlotLine reconstruction_line(const QString& path, int columns) {
  if (path.endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive))
    if (std::optional<PlotLine> line = read_pcm_line(path, columns)) return std::move(*line);
  return reduce_segment(AudioSegment::from_file(path), 0, columns).whole;
}

FigureCanvas* comparison_figure(const PlotLine& line, const QString& title, const QString& label,
                                const QString& color_role) {
  FigureSettings settings;
  settings.title = title;
  settings.line_label = label;
  settings.line_color = QColor(COLORS()[color_role]);
  return make_figure(line, settings, COLORS(), plot_style_for(current_mode));
}

}  // namespace

int plot_columns_for_width(int device_pixels) {
  return kColumnsPerDevicePixel * std::max(device_pixels, static_cast<int>(kFigureWidthInches * kFigureDpi));
}

int plot_columns() {
  int widest = 0;
  for (const QScreen* screen : QGuiApplication::screens())
    widest = std::max(widest, static_cast<int>(std::lround(screen->geometry().width() * screen->devicePixelRatio())));
  return plot_columns_for_width(widest);
}

void plot_original_waveform() {
  // Read once: a load on the worker's thread may publish another segment meanwhile.
  const AudioPtr audio = app_state().audio.load();
  if (!audio_loaded(audio)) return;
  Ui& u = built_ui();
  const PlotLine& line = lines_of(audio).head;

  empty_layout(u.waveform_preview_layout);

  FigureSettings settings;
  settings.title = QStringLiteral("Aperçu de la forme d'onde audio");
  settings.line_color = QColor(COLORS()["accent_light"]);
  settings.line_width_pt = 0.8;
  settings.x_range = QCPRange(0.0, kPreviewLastSample);
  settings.y_range = QCPRange(-1.0, 1.0);
  settings.frame_color = QColor(COLORS()["accent_dark"]);
  settings.tick_color = QColor(COLORS()["text_secondary"]);
  FigureCanvas* canvas = make_figure(line, settings, COLORS(), plot_style_for(current_mode));

  u.waveform_preview_layout->addWidget(canvas);
  u.window->_canvases.append(canvas);
}

void plot_comparison() { plot_comparison(app_state().audio.load()); }

void plot_comparison(const AudioPtr& audio) {
  Ui& u = built_ui();
  empty_layout(u.visualization_layout);

  if (!audio) throw std::logic_error("no audio is loaded");
  const PlotLine& original = lines_of(audio).whole;
  const PlotLine rebuilt = reconstruction_line(app_state().reconstructed_file, plot_columns());

  FigureCanvas* first = comparison_figure(original, QStringLiteral("Signal Original"), QStringLiteral("Original"),
                                          QStringLiteral("accent_light"));
  FigureCanvas* second = comparison_figure(rebuilt, QStringLiteral("Signal Reconstruit"),
                                           QStringLiteral("Reconstructed"), QStringLiteral("highlight"));
  u.visualization_layout->addWidget(first, 0, 0);
  u.visualization_layout->addWidget(second, 1, 0);
  u.window->_canvases.append(first);
  u.window->_canvases.append(second);
}
