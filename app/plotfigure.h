#pragma once
// One plot figure: a 6 x 2 inch canvas with one set of axes and one line,
// drawn with QCustomPlot in a light ("default") or dark ("dark_background")
// look. Sizes given in points are converted at the figure's resolution of
// 100 dots per inch, so the figure is 600 x 200 pixels at its natural size.

#include <qcustomplot.h>

#include <QColor>
#include <QString>
#include <optional>

#include "app/palette.h"
#include "app/waveform_envelope.h"

inline constexpr double kFigureDpi = 100.0;
inline constexpr double kFigureWidthInches = 6.0;
inline constexpr double kFigureHeightInches = 2.0;
// Line width when a figure does not choose one (points).
inline constexpr double kDefaultLineWidthPt = 1.5;

// Pixels of `points` at the figure's resolution.
double points_to_pixels(double points);

enum class PlotStyle {
  Default,         // black on white
  DarkBackground,  // white on black
};

// "light" selects Default; any other mode DarkBackground.
PlotStyle plot_style_for(const QString& mode);

// The widget a figure is shown in. Its natural size is the figure's size.
//
// A canvas draws its figure when it is painted and its picture is out of
// date (new size, or drawn while hidden without its line), so it is drawn
// once per size and only while it can be seen, however often the layout
// resizes it. Explicit replots still draw at once.
class FigureCanvas : public QCustomPlot {
  Q_OBJECT
 public:
  explicit FigureCanvas(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  QCPGraph* line() const { return graph(0); }
  QCPTextElement* title() const;
  // The brush behind the whole figure (outside the axes too).
  QColor figure_background() const { return mBackgroundBrush.color(); }

  // True while a replot into the canvas's buffers may leave the line out:
  // nobody can see it, and painting will draw it when somebody can.
  bool defers_line() const { return !painting_ && !isVisible(); }
  void line_deferred() { stale_ = true; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool stale_ = true;
  bool painting_ = false;
};

// What one figure shows; an absent setting takes the style's value.
struct FigureSettings {
  QString title;
  QString line_label;  // the line's name; no legend is drawn
  QColor line_color;
  double line_width_pt = kDefaultLineWidthPt;
  std::optional<QCPRange> x_range;  // automatic: the line's extent plus 5 % each side
  std::optional<QCPRange> y_range;
  std::optional<QColor> frame_color;  // bottom and left frame lines
  std::optional<QColor> tick_color;   // tick marks and tick labels of both axes
};

// Builds a figure of `line`. Title in the palette's text_primary, figure and
// axes on its panel_bg, grid at opacity 0.3, top and right frame lines hidden.
FigureCanvas* make_figure(const PlotLine& line, const FigureSettings& settings, const ColorMap& colors,
                          PlotStyle style);

// The automatic range of values [lo, hi]: 5 % margins, a zero span widened to +/- 1.
QCPRange automatic_range(double lo, double hi);
