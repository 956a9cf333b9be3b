#include "app/plots.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QImage>
#include <QVBoxLayout>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "app/mainwindow.h"
#include "app/palette.h"
#include "app/plotfigure.h"
#include "app/ui.h"
#include "app/window_state.h"
#include "codec/appstate.h"
#include "codec/audiosegment.h"
#include "support/workdir.h"

namespace {

AudioSegment pcm16(const std::vector<std::int16_t>& samples, int channels, int rate = 8000) {
  std::vector<std::uint8_t> bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return AudioSegment(std::move(bytes), rate, 2, channels);
}

// Left channel a rising ramp, right channel its negative: channel order shows
// in the interleaved line.
std::vector<std::int16_t> stereo_ramp(std::size_t frames) {
  std::vector<std::int16_t> s(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    s[2 * i] = static_cast<std::int16_t>(i % 32000);
    s[2 * i + 1] = static_cast<std::int16_t>(-static_cast<int>(i % 32000));
  }
  s[2 * frames - 1] = -32000;  // peak magnitude 32000 whatever the length
  return s;
}

QString hex(const QColor& c) { return c.name(QColor::HexRgb).toUpper(); }

FigureCanvas* canvas_at(QLayout* layout, int index) {
  return qobject_cast<FigureCanvas*>(layout->itemAt(index)->widget());
}

FigureCanvas* canvas_in_grid(QGridLayout* grid, int row) {
  QLayoutItem* item = grid->itemAtPosition(row, 0);
  return item ? qobject_cast<FigureCanvas*>(item->widget()) : nullptr;
}

class Plots : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_application_state();
    reset_window_state();
    set_theme_mode("dark");
    build_main_window();
  }
  void TearDown() override { set_theme_mode("dark"); }

  void load(AudioSegment audio) {
    app_state().audio.store(std::make_shared<const AudioSegment>(std::move(audio)));
  }
  void write_reconstruction(const AudioSegment& audio) { audio.export_file(app_state().reconstructed_file); }
  static void flush_deletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  ScopedWorkdir workdir_;
};

struct Look {
  QString frame;  // bottom and left lines
  QString ticks;
};

// Everything the settings table fixes, read back from one figure.
void expect_figure(FigureCanvas* canvas, const QString& title, const QString& line_color, double width_pt,
                   const QString& label, const Look& look) {
  ASSERT_NE(canvas, nullptr);
  SCOPED_TRACE(title.toStdString());
  ASSERT_NE(canvas->title(), nullptr);
  EXPECT_EQ(canvas->title()->text(), title);
  EXPECT_EQ(hex(canvas->title()->textColor()), COLORS()["text_primary"]);
  EXPECT_EQ(hex(canvas->line()->pen().color()), line_color);
  EXPECT_DOUBLE_EQ(canvas->line()->pen().widthF(), width_pt * 100.0 / 72.0);
  EXPECT_EQ(canvas->line()->name(), label);
  EXPECT_FALSE(canvas->legend->visible());
  EXPECT_EQ(hex(canvas->figure_background()), COLORS()["panel_bg"]);
  EXPECT_EQ(hex(canvas->axisRect()->backgroundBrush().color()), COLORS()["panel_bg"]);
  EXPECT_FALSE(canvas->xAxis2->visible());
  EXPECT_FALSE(canvas->yAxis2->visible());
  for (QCPAxis* axis : {canvas->xAxis, canvas->yAxis}) {
    EXPECT_TRUE(axis->visible());
    EXPECT_TRUE(axis->grid()->visible());
    EXPECT_NEAR(axis->grid()->pen().color().alphaF(), 0.3, 0.005);
    EXPECT_EQ(hex(axis->basePen().color()), look.frame);
    EXPECT_EQ(hex(axis->tickPen().color()), look.ticks);
    EXPECT_EQ(hex(axis->tickLabelColor()), look.ticks);
  }
  EXPECT_EQ(canvas->sizeHint(), QSize(600, 200));
}

class PlotsInMode : public Plots, public ::testing::WithParamInterface<const char*> {};

TEST_P(PlotsInMode, FiguresCarryTheTablesSettingsOverTheStyle) {
  set_theme_mode(GetParam());
  const bool light = current_mode == "light";
  const QString style_colour = light ? "#000000" : "#FFFFFF";
  load(pcm16(stereo_ramp(4000), 2));
  write_reconstruction(pcm16({0, 16384, -32768, 8192}, 1));

  plot_original_waveform();
  plot_comparison();

  FigureCanvas* preview = canvas_at(ui().waveform_preview_layout, 0);
  expect_figure(preview, "Aperçu de la forme d'onde audio", COLORS()["accent_light"], 0.8, "",
                {COLORS()["accent_dark"], COLORS()["text_secondary"]});
  EXPECT_EQ(preview->xAxis->range(), QCPRange(0, 5000));
  EXPECT_EQ(preview->yAxis->range(), QCPRange(-1, 1));

  FigureCanvas* original = canvas_in_grid(ui().visualization_layout, 0);
  FigureCanvas* rebuilt = canvas_in_grid(ui().visualization_layout, 1);
  expect_figure(original, "Signal Original", COLORS()["accent_light"], 1.5, "Original",
                {style_colour, style_colour});
  expect_figure(rebuilt, "Signal Reconstruit", COLORS()["highlight"], 1.5, "Reconstructed",
                {style_colour, style_colour});
  // Automatic ranges: the line's extent with 5 % margins. The reconstruction
  // is 0, 0.5, -1, 0.25 against x 0 .. 3.
  EXPECT_NEAR(rebuilt->xAxis->range().lower, -0.15, 1e-12);
  EXPECT_NEAR(rebuilt->xAxis->range().upper, 3.15, 1e-12);
  EXPECT_NEAR(rebuilt->yAxis->range().lower, -1.075, 1e-12);
  EXPECT_NEAR(rebuilt->yAxis->range().upper, 0.575, 1e-12);
  EXPECT_NEAR(original->xAxis->range().lower, -0.05 * 7999, 1e-9);
  EXPECT_NEAR(original->xAxis->range().upper, 1.05 * 7999, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Modes, PlotsInMode, ::testing::Values("dark", "light"));

// Each drawing replaces what its layout held; the window's list only grows.
TEST_F(Plots, RedrawingReplacesCanvasesAndAppendsThemAll) {
  load(pcm16(stereo_ramp(3000), 2));
  write_reconstruction(pcm16(stereo_ramp(3000), 1));
  const auto before = ui().window->_canvases.size();

  for (int round = 0; round < 2; ++round) {
    plot_original_waveform();
    plot_comparison();
  }
  EXPECT_EQ(ui().waveform_preview_layout->count(), 1);
  EXPECT_EQ(ui().visualization_layout->count(), 2);
  ASSERT_EQ(ui().window->_canvases.size(), before + 6);
  const auto& canvases = ui().window->_canvases;
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(canvases[before + i]->isHidden()) << "replaced canvas " << i << " still shown";

  flush_deletions();
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(canvases[before + i].isNull()) << "replaced canvas " << i << " lives on";
  for (int i = 3; i < 6; ++i)
    EXPECT_FALSE(canvases[before + i].isNull()) << "shown canvas " << i << " was deleted";
  EXPECT_EQ(canvases[before + 3].data(), canvas_at(ui().waveform_preview_layout, 0));
  EXPECT_EQ(canvases[before + 4].data(), canvas_in_grid(ui().visualization_layout, 0));
  EXPECT_EQ(canvases[before + 5].data(), canvas_in_grid(ui().visualization_layout, 1));
}

// The preview holds the interleaved samples 0 .. 5000 (2500 stereo frames)
// of the signal scaled by the whole file's peak; a shorter file ends early.
TEST_F(Plots, PreviewShowsTheFirstInterleavedSamples) {
  struct Case {
    std::size_t frames;
    double last_x;
  };
  for (const Case c : {Case{3000, 5000}, Case{20000, 5000}, Case{1000, 1999}}) {
    SCOPED_TRACE(c.frames);
    const auto samples = stereo_ramp(c.frames);
    load(pcm16(samples, 2));
    plot_original_waveform();
    const QCPGraph* line = canvas_at(ui().waveform_preview_layout, 0)->line();
    ASSERT_GT(line->dataCount(), 0);
    EXPECT_EQ(line->dataMainKey(0), 0.0);
    EXPECT_EQ(line->dataMainKey(line->dataCount() - 1), c.last_x);
    for (int i = 0; i < line->dataCount(); ++i) {
      const auto x = static_cast<std::size_t>(line->dataMainKey(i));
      ASSERT_EQ(line->dataMainValue(i), static_cast<double>(static_cast<float>(samples[x]) / 32000.0f)) << x;
    }
  }
}

TEST_F(Plots, SilentAudioIsAFlatLineAtZero) {
  load(pcm16(std::vector<std::int16_t>(40000, 0), 2));
  write_reconstruction(pcm16(std::vector<std::int16_t>(40000, 0), 1));
  plot_original_waveform();
  plot_comparison();
  for (FigureCanvas* canvas :
       {canvas_at(ui().waveform_preview_layout, 0), canvas_in_grid(ui().visualization_layout, 0),
        canvas_in_grid(ui().visualization_layout, 1)}) {
    const QCPGraph* line = canvas->line();
    ASSERT_GT(line->dataCount(), 1);
    for (int i = 0; i < line->dataCount(); ++i) ASSERT_EQ(line->dataMainValue(i), 0.0);
    EXPECT_TRUE(canvas->yAxis->range().contains(0.0));
    EXPECT_GT(canvas->yAxis->range().size(), 0.0);
  }
}

// No audio, or audio shorter than one millisecond, leaves the preview as it was.
TEST_F(Plots, PreviewWithoutAudioKeepsThePreviousOne) {
  plot_original_waveform();
  EXPECT_EQ(ui().waveform_preview_layout->count(), 0);

  load(pcm16(stereo_ramp(800), 2));
  plot_original_waveform();
  FigureCanvas* shown = canvas_at(ui().waveform_preview_layout, 0);
  load(pcm16({1, 2, 3, 4}, 2));  // 2 frames at 8 kHz: 0 ms
  plot_original_waveform();
  ASSERT_EQ(ui().waveform_preview_layout->count(), 1);
  EXPECT_EQ(canvas_at(ui().waveform_preview_layout, 0), shown);
}

// A newly loaded segment is drawn, not the lines kept of the previous one.
TEST_F(Plots, NewAudioReplacesTheKeptLines) {
  load(pcm16(stereo_ramp(3000), 2));
  plot_original_waveform();
  load(pcm16(std::vector<std::int16_t>(6000, 0), 2));
  plot_original_waveform();
  const QCPGraph* line = canvas_at(ui().waveform_preview_layout, 0)->line();
  for (int i = 0; i < line->dataCount(); ++i) ASSERT_EQ(line->dataMainValue(i), 0.0);
}

// A reconstruction that is missing or not audio fails after the comparison
// layout was emptied; nothing new is drawn or listed.
TEST_F(Plots, UndecodableReconstructionThrowsAfterEmptyingTheLayout) {
  load(pcm16(stereo_ramp(3000), 2));
  write_reconstruction(pcm16(stereo_ramp(3000), 1));
  plot_comparison();
  ASSERT_EQ(ui().visualization_layout->count(), 2);
  const auto listed = ui().window->_canvases.size();

  for (const char* content : {static_cast<const char*>(nullptr), "RIFF\x10\0\0\0WAVEjunk"}) {
    QFile::remove(app_state().reconstructed_file);
    if (content) {
      QFile file(app_state().reconstructed_file);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(content, 16);
    }
    EXPECT_ANY_THROW(plot_comparison());
    EXPECT_EQ(ui().visualization_layout->count(), 0);
    EXPECT_EQ(ui().window->_canvases.size(), listed);
  }
}

// A hand-made PCM WAV: `bits` per sample as stored in files (8-bit unsigned,
// 24-bit packed), optionally with an extra chunk before the samples.
QByteArray wav_file(const std::vector<std::int32_t>& samples, int bits, int channels, bool extra_chunk) {
  auto le = [](QByteArray& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  QByteArray data;
  for (std::int32_t v : samples) le(data, static_cast<std::uint32_t>(bits == 8 ? v + 128 : v), bits / 8);
  QByteArray out("RIFF");
  le(out, 0, 4);  // streamed: to the end of the file
  out.append("WAVE");
  out.append("fmt ");
  le(out, 16, 4);
  le(out, 1, 2);
  le(out, static_cast<std::uint32_t>(channels), 2);
  le(out, 8000, 4);
  le(out, static_cast<std::uint32_t>(8000 * channels * bits / 8), 4);
  le(out, static_cast<std::uint32_t>(channels * bits / 8), 2);
  le(out, static_cast<std::uint32_t>(bits), 2);
  if (extra_chunk) {
    out.append("LIST");
    le(out, 3, 4);
    out.append("abc");
    out.append('\0');  // pad byte of an odd chunk
  }
  out.append("data");
  le(out, static_cast<std::uint32_t>(data.size()), 4);
  return out + data;
}

// The reconstruction's line is what decoding the file and reducing the
// segment gives, whichever way the file is read.
TEST_F(Plots, ReconstructionLineEqualsTheDecodedSegments) {
  struct Case {
    const char* name;
    int bits;
    int channels;
    bool extra_chunk;
  };
  const Case cases[] = {{"Pcm16Mono", 16, 1, false},
                        {"Pcm16StereoWithList", 16, 2, true},
                        {"Pcm32Mono", 32, 1, true},
                        {"Pcm8Mono", 8, 1, false},
                        {"Pcm24Stereo", 24, 2, false}};
  load(pcm16(stereo_ramp(3000), 2));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto amplitude = static_cast<std::int32_t>((std::int64_t{1} << (c.bits - 1)) - 1);
    std::vector<std::int32_t> samples(200'002);
    std::uint32_t state = 99;
    for (auto& v : samples) {
      state = state * 1664525u + 1013904223u;
      v = static_cast<std::int32_t>(static_cast<std::int64_t>(state >> 1) % amplitude) *
          ((state & 1) ? 1 : -1);
    }
    QFile file(app_state().reconstructed_file);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wav_file(samples, c.bits, c.channels, c.extra_chunk));
    file.close();

    plot_comparison();
    const QCPGraph* drawn = canvas_in_grid(ui().visualization_layout, 1)->line();
    const PlotLine expected =
        reduce_segment(AudioSegment::from_file(app_state().reconstructed_file), 0, plot_columns()).whole;
    ASSERT_EQ(static_cast<std::size_t>(drawn->dataCount()), expected.size());
    for (int i = 0; i < drawn->dataCount(); ++i) {
      ASSERT_EQ(drawn->dataMainKey(i), expected.x[static_cast<std::size_t>(i)]);
      ASSERT_EQ(drawn->dataMainValue(i), expected.y[static_cast<std::size_t>(i)]);
    }
  }
}

// The figure of the reduced line looks like the figure of every sample, at
// the natural size and at other widths: apart from faint antialiasing
// shades, pixels differ only where a reduction column straddles a pixel
// border and hides an extreme within 1/16 pixel of it.
TEST_F(Plots, ReducedFigureLooksLikeEverySample) {
  constexpr std::size_t kSamples = 2'000'000;
  std::vector<std::int16_t> samples(kSamples);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < kSamples; ++i) {
    state = state * 1664525u + 1013904223u;
    const double t = static_cast<double>(i);
    const double tone = 9000.0 * std::sin(t * 2e-5);
    const double noise = static_cast<double>(static_cast<std::int32_t>(state >> 16) - 32768) / 32768.0;
    const double swell = 0.5 + 0.5 * std::sin(t * 3e-5);  // bursts that build up over many pixels
    samples[i] = static_cast<std::int16_t>(tone + noise * (2000.0 + 20000.0 * swell * swell * swell));
  }
  const AudioSegment audio = pcm16(samples, 1);
  const PlotLine reduced = reduce_segment(audio, 0, plot_columns_for_width(1000)).whole;
  float magnitude = 0;
  for (std::int16_t s : samples) magnitude = std::max(magnitude, std::abs(static_cast<float>(s)));
  PlotLine full;
  for (std::size_t i = 0; i < kSamples; ++i) {
    full.x.push_back(static_cast<double>(i));
    full.y.push_back(static_cast<double>(static_cast<float>(samples[i]) / magnitude));
  }
  ASSERT_LT(reduced.size(), full.size() / 20);

  FigureSettings settings;
  settings.title = "Signal";
  settings.line_color = QColor(DARK_COLORS["accent_light"]);
  for (const QSize size : {QSize(600, 200), QSize(1000, 300), QSize(437, 200)}) {
    SCOPED_TRACE(size.width());
    std::unique_ptr<FigureCanvas> a(make_figure(full, settings, DARK_COLORS, PlotStyle::DarkBackground));
    std::unique_ptr<FigureCanvas> b(make_figure(reduced, settings, DARK_COLORS, PlotStyle::DarkBackground));
    const QImage ia = a->toPixmap(size.width(), size.height()).toImage();
    const QImage ib = b->toPixmap(size.width(), size.height()).toImage();
    ASSERT_EQ(ia.size(), ib.size());
    int differing = 0;
    for (int y = 0; y < ia.height(); ++y) {
      for (int x = 0; x < ia.width(); ++x) {
        const QRgb p = ia.pixel(x, y), q = ib.pixel(x, y);
        const int d = std::max(
            {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        differing += d > 64;
      }
    }
    EXPECT_LE(differing, ia.width() * ia.height() / 1000) << differing << " pixels differ";
  }
}

// A dense figure as the comparison shows one, for the canvas tests below.
std::unique_ptr<FigureCanvas> dense_figure(int seed,
                                           const QColor& color = QColor(DARK_COLORS["accent_light"])) {
  std::vector<std::int16_t> samples(400'000);
  std::uint32_t state = static_cast<std::uint32_t>(seed);
  for (auto& s : samples) {
    state = state * 1664525u + 1013904223u;
    s = static_cast<std::int16_t>(static_cast<std::int32_t>(state >> 16) - 32768);
  }
  FigureSettings settings;
  settings.title = "Signal";
  settings.line_color = color;
  return std::unique_ptr<FigureCanvas>(make_figure(reduce_segment(pcm16(samples, 1), 0, plot_columns()).whole,
                                                   settings, DARK_COLORS, PlotStyle::DarkBackground));
}

int pixels_of(const QImage& image, const QColor& color) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == color;
  return count;
}

// Pixels whose colours differ; every pixel when the sizes do.
int differing_pixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height();
  int count = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y);
  return count;
}

// However often a shown canvas is resized between two paints, its figure is
// drawn once, by the next paint, at the last size.
TEST_F(Plots, CanvasDrawsOnceForManyResizesWhenPainted) {
  std::unique_ptr<FigureCanvas> canvas = dense_figure(1);
  int replots = 0;
  QObject::connect(canvas.get(), &QCustomPlot::afterReplot, [&] { ++replots; });
  canvas->resize(600, 200);
  canvas->show();
  QCoreApplication::processEvents();
  canvas->repaint();
  EXPECT_EQ(replots, 1) << "a new canvas is drawn by its first paint only";

  for (const int width : {700, 800, 900}) canvas->resize(width, 250);
  EXPECT_EQ(replots, 1) << "a resize does not draw";
  canvas->repaint();
  EXPECT_EQ(replots, 2);
  EXPECT_EQ(canvas->viewport().size(), QSize(900, 250));
  canvas->repaint();
  EXPECT_EQ(replots, 2) << "a paint at the same size only shows what was drawn";
}

// The paint that draws a figure shows it: it asks for no second paint.
TEST_F(Plots, PaintThatDrawsTheFigureIsTheOnlyOne) {
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      paints += event->type() == QEvent::Paint;
      return false;
    }
  } counter;
  std::unique_ptr<FigureCanvas> canvas = dense_figure(1);
  canvas->installEventFilter(&counter);
  canvas->resize(600, 200);
  canvas->show();
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(counter.paints, 1);
  canvas->resize(700, 250);
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(counter.paints, 2);
  EXPECT_TRUE(canvas->updatesEnabled());
}

// The picture of the line is the same in the window, in a grab of a canvas
// nobody sees (replotted while hidden, without its line) and in an export.
TEST_F(Plots, LineIsDrawnAlikeShownHiddenAndExported) {
  const QColor line(DARK_COLORS["accent_light"]);
  std::unique_ptr<FigureCanvas> shown = dense_figure(2);
  shown->resize(640, 220);
  shown->show();
  QCoreApplication::processEvents();
  const QImage on_screen = shown->grab().toImage();

  std::unique_ptr<FigureCanvas> hidden = dense_figure(2);
  hidden->resize(640, 220);
  hidden->setViewport(hidden->rect());
  hidden->replot();
  const QImage grabbed = hidden->grab().toImage();
  const QImage exported = hidden->toPixmap(640, 220).toImage();

  EXPECT_GT(pixels_of(on_screen, line), 640 * 220 / 10) << "the dense line fills much of the axes";
  EXPECT_EQ(differing_pixels(grabbed, on_screen), 0);
  // An export draws the tick labels' text directly instead of from cached
  // pixmaps: only the axes' inside, where the line is, must match there.
  const QRect inside = hidden->axisRect()->rect().adjusted(1, 1, -1, -1);
  EXPECT_EQ(differing_pixels(exported.copy(inside), on_screen.copy(inside)), 0);
}

// A theme switch draws the same line again in new canvases, in the other
// palette's colour: each figure shows its own line in its own colour, at its
// own size, as when it was drawn first.
TEST_F(Plots, LineDrawnAgainInAnotherColourOrCanvasIsItsOwn) {
  const QColor dark(DARK_COLORS["accent_light"]);
  const QColor light(LIGHT_COLORS["accent_light"]);
  const QSize size(640, 220);
  const QSize other(560, 260);
  const auto picture = [](int seed, const QColor& color, QSize at) {
    std::unique_ptr<FigureCanvas> canvas = dense_figure(seed, color);
    canvas->resize(at);
    canvas->show();
    QCoreApplication::processEvents();
    return canvas->grab().toImage();
  };
  const int many = size.width() * size.height() / 10;

  const QImage light_first = picture(7, light, size);
  const QImage dark_next = picture(7, dark, size);
  const QImage other_line = picture(8, light, size);
  const QImage light_again = picture(7, light, size);
  const QImage other_size = picture(7, light, other);

  EXPECT_GT(pixels_of(light_first, light), many);
  EXPECT_EQ(differing_pixels(light_again, light_first), 0);
  EXPECT_GT(pixels_of(dark_next, dark), many);
  EXPECT_EQ(pixels_of(dark_next, light), 0);
  EXPECT_GT(differing_pixels(other_line, light_first), 0) << "another noise, alike but not the same";
  ASSERT_EQ(other_size.size(), other);
  EXPECT_GT(pixels_of(other_size, light), other.width() * other.height() / 10);
}

}  // namespace
