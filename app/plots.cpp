#include "app/plots.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>

#include "app/palette.h"
#include "app/plotfigure.h"
#include "app/ui.h"
#include "app/waveform_envelope.h"
#include "codec/appstate.h"
#include "codec/wav.h"

namespace {

// The preview shows samples 0 .. 5000 (the line ends at the right edge).
constexpr double kPreviewLastSample = 5000.0;
constexpr int kColumnsPerDevicePixel = 16;

const SegmentEnvelopes& lines_of(PlotState& state, const AudioPtr& audio) {
  const int columns = plot_columns();
  if (state.audio.lock() != audio || state.columns != columns) {
    state.lines = plot_lines(*audio, columns);
    state.audio = audio;
    state.columns = columns;
  }
  return state.lines;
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
// 100 MB for ten minutes of stereo). Anything else is decoded as usual.
std::optional<PlotLine> read_pcm_line(const QString& path, int columns, std::span<std::uint8_t> buffer) {
  WavStreamReader reader(buffer);
  // Not a WAV the direct reader takes: the decoder tries its other ways.
  if (!reader.open(path)) return std::nullopt;
  const int bits = reader.format().bits;
  if (bits != 16 && bits != 32) return std::nullopt;
  const std::size_t count = reader.sample_count();
  if (count == 0) return std::nullopt;  // the decoder says what is wrong with it

  PcmEnvelope envelope(count, bits / 8, columns);
  const auto width = static_cast<std::size_t>(bits / 8);
  while (envelope.added() < count) {
    const std::optional<std::span<const std::uint8_t>> piece = reader.next();
    if (!piece) return std::nullopt;  // shorter than its header said a moment ago
    envelope.add(piece->data(), piece->size() / width);
  }
  return envelope.line();
}

PlotLine reconstruction_line(const QString& path, int columns, std::span<std::uint8_t> buffer) {
  if (path.endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive))
    if (std::optional<PlotLine> line = read_pcm_line(path, columns, buffer)) return std::move(*line);
  return reduce_segment(AudioSegment::from_file(path), 0, columns).whole;
}

// What tells one version of a file from the next without reading it.
struct FileStamp {
  std::uintmax_t size;
  std::filesystem::file_time_type modified;
};

std::optional<FileStamp> stamp_of(const QString& path) {
  const std::filesystem::path file = QFileInfo(path).filesystemFilePath();
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error) return std::nullopt;
  const std::filesystem::file_time_type modified = std::filesystem::last_write_time(file, error);
  if (error) return std::nullopt;
  return FileStamp{size, modified};
}

// The line of the reconstruction in reconstructed_file, decoded unless
// `reuse` and the file is still the one decoded last. The file's stamp is
// taken before it is read: a file rewritten meanwhile differs from it later.
PlotLine reconstruction_of(PlotState& state, bool reuse) {
  const QString path = app_state().reconstructed_file;
  const int columns = plot_columns();
  const std::optional<FileStamp> stamp = stamp_of(path);
  std::optional<PlotState::DecodedFile>& kept = state.reconstruction;
  if (reuse && kept && stamp && kept->path == path && kept->size == stamp->size &&
      kept->modified == stamp->modified && kept->columns == columns)
    return kept->line;
  kept.reset();
  PlotLine line = reconstruction_line(path, columns, state.read_buffer);
  if (stamp) kept = PlotState::DecodedFile{path, stamp->size, stamp->modified, columns, line};
  return line;
}

FigureCanvas* comparison_figure(const PlotLine& line, const QString& title, const QString& label,
                                const QString& color_role) {
  FigureSettings settings;
  settings.title = title;
  settings.line_label = label;
  settings.line_color = QColor(COLORS()[color_role]);
  return make_figure(line, settings, COLORS(), plot_style_for(current_mode));
}

void draw_comparison(const AudioPtr& audio, bool reuse) {
  Ui& u = built_ui();
  empty_layout(u.visualization_layout);

  if (!audio) throw std::logic_error("no audio is loaded");
  PlotState& state = u.window->plot_state;
  const PlotLine& original = lines_of(state, audio).whole;
  const PlotLine rebuilt = reconstruction_of(state, reuse);

  FigureCanvas* first = comparison_figure(original, QStringLiteral("Signal Original"),
                                          QStringLiteral("Original"), QStringLiteral("accent_light"));
  FigureCanvas* second = comparison_figure(rebuilt, QStringLiteral("Signal Reconstruit"),
                                           QStringLiteral("Reconstructed"), QStringLiteral("highlight"));
  u.visualization_layout->addWidget(first, 0, 0);
  u.visualization_layout->addWidget(second, 1, 0);
  u.window->_canvases.append(first);
  u.window->_canvases.append(second);
}

}  // namespace

int plot_columns_for_width(int device_pixels) {
  return kColumnsPerDevicePixel * std::max(device_pixels, static_cast<int>(kFigureWidthInches * kFigureDpi));
}

int plot_columns() {
  int widest = 0;
  for (const QScreen* screen : QGuiApplication::screens())
    widest = std::max(widest,
                      static_cast<int>(std::lround(screen->geometry().width() * screen->devicePixelRatio())));
  return plot_columns_for_width(widest);
}

void plot_original_waveform() {
  // Read once: a load on the worker's thread may publish another segment meanwhile.
  const AudioPtr audio = app_state().audio.load();
  if (!audio_loaded(audio)) return;
  Ui& u = built_ui();
  const PlotLine& line = lines_of(u.window->plot_state, audio).head;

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

void plot_comparison(const AudioPtr& audio) { draw_comparison(audio, /*reuse=*/false); }

void redraw_comparison_of(const AudioPtr& audio) { draw_comparison(audio, /*reuse=*/true); }

SegmentEnvelopes plot_lines(const AudioSegment& audio, int columns) {
  return reduce_segment(audio, static_cast<std::size_t>(kPreviewLastSample) + 1, columns);
}

void keep_plot_lines(const AudioPtr& audio, int columns, SegmentEnvelopes lines) {
  PlotState& state = built_ui().window->plot_state;
  state.lines = std::move(lines);
  state.audio = audio;
  state.columns = columns;
}
