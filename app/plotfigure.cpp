#include "app/plotfigure.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <list>
#include <vector>

#include "app/stroke_raster.h"

namespace {

// Sizes of the look, in points.
constexpr double kTitleSizePt = 12.0;
constexpr double kTickLabelSizePt = 10.0;
constexpr double kFrameWidthPt = 0.8;
constexpr double kTickLengthPt = 3.5;
constexpr double kGridWidthPt = 0.8;
constexpr double kGridOpacity = 0.3;

// What a style gives a figure before the figure's own settings override it.
// (Its black or white backgrounds and text never show: every figure sets its
// own backgrounds and title colour.)
struct StyleLook {
  QColor frame;
  QColor ticks;
  QColor grid;
};

StyleLook look_of(PlotStyle style) {
  switch (style) {
    case PlotStyle::DarkBackground:
      return {Qt::white, Qt::white, Qt::white};
    case PlotStyle::Default:
      break;
  }
  return {Qt::black, Qt::black, QColor(0xB0, 0xB0, 0xB0)};
}

QFont font_of_points(const QFont& base, double points) {
  QFont font(base);
  font.setPixelSize(static_cast<int>(std::lround(points_to_pixels(points))));
  return font;
}

void style_axis(QCPAxis* axis, const QColor& frame, const QColor& ticks, const QPen& grid_pen) {
  axis->setVisible(true);
  axis->setBasePen(QPen(frame, points_to_pixels(kFrameWidthPt)));
  axis->setTickPen(QPen(ticks, points_to_pixels(kFrameWidthPt)));
  axis->setTickLabelColor(ticks);
  axis->setTickLabelFont(font_of_points(axis->tickLabelFont(), kTickLabelSizePt));
  axis->setTickLengthIn(0);
  axis->setTickLengthOut(static_cast<int>(std::lround(points_to_pixels(kTickLengthPt))));
  axis->setSubTicks(false);
  axis->grid()->setVisible(true);
  axis->grid()->setSubGridVisible(false);
  axis->grid()->setPen(grid_pen);
  axis->grid()->setZeroLinePen(grid_pen);
}

// The coverage of the lines stroked last. A figure drawn again with the same
// line at the same size, as each theme switch does in new canvases and other
// colours, only colours the coverage kept from before. Lines are painted on
// the window's thread only.
class StrokeCache {
 public:
  const StrokeCoverage& coverage(std::vector<QPointF> points, QSize size, double width, float opacity) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->size == size && it->width == width && it->opacity == opacity && it->points == points) {
        entries_.splice(entries_.begin(), entries_, it);
        return entries_.front().coverage;
      }
    }
    StrokeCoverage coverage = stroke_coverage(size, points, width, opacity);
    entries_.push_front(Entry{std::move(points), size, width, opacity, std::move(coverage)});
    if (entries_.size() > kKept) entries_.pop_back();
    return entries_.front().coverage;
  }

 private:
  // The three figures of the window, and one more.
  static constexpr std::size_t kKept = 4;
  struct Entry {
    std::vector<QPointF> points;
    QSize size;
    double width;
    float opacity;
    StrokeCoverage coverage;
  };
  std::list<Entry> entries_;
};

StrokeCache& stroke_cache() {
  static StrokeCache cache;
  return cache;
}

// The figure's line. Its dense up-and-down stroke is rasterized by
// stroke_coverage, segment by segment as the plotting library's fast line
// mode strokes it but with exact pixel coverage, in a fraction of the time;
// while its canvas is hidden the buffers are drawn without it.
class FigureLine : public QCPGraph {
 public:
  using QCPGraph::QCPGraph;

 protected:
  void drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const override;
};

void FigureLine::drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const {
  const QPen pen = painter->pen();
  if (pen.style() == Qt::NoPen || pen.color().alpha() == 0) return;
  auto* canvas = qobject_cast<FigureCanvas*>(mParentPlot);
  const bool exporting = painter->modes().testFlag(QCPPainter::pmNoCaching);
  if (canvas && !exporting && canvas->defers_line()) {
    canvas->line_deferred();
    return;
  }
  applyDefaultAntialiasingHint(painter);
  const QTransform to_device = painter->deviceTransform();
  const bool rasterizable = painter->antialiasing() && pen.style() == Qt::SolidLine && !pen.isCosmetic() &&
                            !painter->modes().testFlag(QCPPainter::pmVectorized) &&
                            to_device.type() <= QTransform::TxScale && to_device.m11() == to_device.m22() &&
                            to_device.m11() > 0;
  if (!rasterizable) {
    QCPGraph::drawLinePlot(painter, lines);
    return;
  }
  // Rasterized in device pixels over the axes' area, then laid on 1:1.
  const QRect area = to_device.mapRect(QRectF(clipRect())).toAlignedRect();
  if (area.isEmpty()) return;
  QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  std::vector<QPointF> points;
  points.reserve(static_cast<std::size_t>(lines.size()));
  for (const QPointF& p : lines) points.push_back(to_device.map(p) - QPointF(area.topLeft()));
  const double width = pen.widthF() * to_device.m11();
  if (leaves_a_mark(points, width)) {
    const QColor color = pen.color();
    blend_coverage(
        image,
        stroke_cache().coverage(std::move(points), image.size(), width, static_cast<float>(color.alphaF())),
        color);
  }
  const qreal ratio = painter->device()->devicePixelRatioF();
  image.setDevicePixelRatio(ratio);
  painter->save();
  painter->resetTransform();
  painter->drawImage(QPointF(area.topLeft()) / ratio, image);
  painter->restore();
}

}  // namespace

double points_to_pixels(double points) { return points * kFigureDpi / 72.0; }

PlotStyle plot_style_for(const QString& mode) {
  return mode == QLatin1String("light") ? PlotStyle::Default : PlotStyle::DarkBackground;
}

FigureCanvas::FigureCanvas(QWidget* parent) : QCustomPlot(parent) {
  // The library queues a first replot of the new, still empty and unplaced
  // plot; the first paint draws the finished figure at its real size instead.
  // Nothing else can have queued a call to this object yet.
  QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
  mReplotQueued = false;
}

QSize FigureCanvas::sizeHint() const {
  return {static_cast<int>(kFigureWidthInches * kFigureDpi),
          static_cast<int>(kFigureHeightInches * kFigureDpi)};
}

QSize FigureCanvas::minimumSizeHint() const { return sizeHint(); }

void FigureCanvas::resizeEvent(QResizeEvent* event) {
  // A window at its minimum size squeezes the figures below their natural
  // size; fewer ticks then keep the tick labels from running into each other.
  constexpr int kPixelsPerYTick = 50;
  constexpr int kPixelsPerXTick = 120;
  constexpr int kNaturalTickCount = 5;
  yAxis->ticker()->setTickCount(std::clamp(event->size().height() / kPixelsPerYTick, 2, kNaturalTickCount));
  xAxis->ticker()->setTickCount(std::clamp(event->size().width() / kPixelsPerXTick, 2, kNaturalTickCount));
  // The library would replot here at every step of a layout; the next paint does it once.
  setViewport(rect());
  stale_ = true;
  update();
}

void FigureCanvas::paintEvent(QPaintEvent* event) {
  painting_ = true;
  if (stale_) {
    stale_ = false;
    // The library asks for a repaint once it has drawn; this paint shows the
    // new picture already, and another one would only draw it again (and,
    // inside a card with a shadow, the whole card and its shadow with it).
    const bool updates_disabled = testAttribute(Qt::WA_UpdatesDisabled);
    setAttribute(Qt::WA_UpdatesDisabled, true);
    replot(rpQueuedRefresh);
    setAttribute(Qt::WA_UpdatesDisabled, updates_disabled);
  }
  QCustomPlot::paintEvent(event);
  painting_ = false;
}

QCPTextElement* FigureCanvas::title() const {
  return plotLayout()->rowCount() > 1 ? qobject_cast<QCPTextElement*>(plotLayout()->element(0, 0)) : nullptr;
}

QCPRange automatic_range(double lo, double hi) {
  if (!(hi > lo)) {
    lo -= 1.0;
    hi += 1.0;
  }
  const double margin = 0.05 * (hi - lo);
  return {lo - margin, hi + margin};
}

FigureCanvas* make_figure(const PlotLine& line, const FigureSettings& settings, const ColorMap& colors,
                          PlotStyle style) {
  auto* canvas = new FigureCanvas;
  // Where the line is not rasterized by FigureLine (vector output, a painter
  // without antialiasing), one stroke per segment is still far faster than
  // joining the whole dense line into one path.
  canvas->setPlottingHint(QCP::phFastPolylines, true);
  const StyleLook look = look_of(style);

  QCPGraph* graph = new FigureLine(canvas->xAxis, canvas->yAxis);
  graph->setData(QVector<double>(line.x.begin(), line.x.end()), QVector<double>(line.y.begin(), line.y.end()),
                 /*alreadySorted=*/true);
  QPen pen(settings.line_color, points_to_pixels(settings.line_width_pt));
  pen.setJoinStyle(Qt::RoundJoin);
  graph->setPen(pen);
  graph->setName(settings.line_label);
  // Folds the kept points into the real pixel columns (min/max per column) at
  // every redraw, whatever the canvas's width.
  graph->setAdaptiveSampling(true);

  canvas->plotLayout()->insertRow(0);
  auto* title = new QCPTextElement(canvas, settings.title, font_of_points(canvas->font(), kTitleSizePt));
  title->setTextColor(colors["text_primary"]);
  canvas->plotLayout()->addElement(0, 0, title);

  const QColor panel(colors["panel_bg"]);
  canvas->setBackground(QBrush(panel));
  canvas->axisRect()->setBackground(QBrush(panel));

  QColor grid_color(look.grid);
  grid_color.setAlphaF(kGridOpacity);
  const QPen grid_pen(grid_color, points_to_pixels(kGridWidthPt));
  const QColor frame = settings.frame_color.value_or(look.frame);
  const QColor ticks = settings.tick_color.value_or(look.ticks);
  style_axis(canvas->xAxis, frame, ticks, grid_pen);
  style_axis(canvas->yAxis, frame, ticks, grid_pen);
  canvas->xAxis2->setVisible(false);
  canvas->yAxis2->setVisible(false);

  if (settings.x_range) {
    canvas->xAxis->setRange(*settings.x_range);
  } else if (line.size() > 0) {
    canvas->xAxis->setRange(automatic_range(line.x.front(), line.x.back()));
  }
  if (settings.y_range) {
    canvas->yAxis->setRange(*settings.y_range);
  } else if (line.size() > 0) {
    const auto [lo, hi] = std::minmax_element(line.y.begin(), line.y.end());
    canvas->yAxis->setRange(automatic_range(*lo, *hi));
  }
  return canvas;
}
