/*
 * Compares stroke_segments with a plain model that fills the outline of each segment through
 * QPainter. Point lists come from two random generators and a few fixed shapes; each list is drawn
 * by both routes onto equal copies of a background, and the worst channel difference decides the
 * result. A second test covers input that must leave the image untouched.
 */
#include "app/stroke_raster.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "support/seed.h"

namespace {

// The reference: each segment's square-capped stroke outline filled with
// antialiasing (the painter's general path filler, exact area coverage), one
// segment after another with source-over.
QImage reference(QImage image, const std::vector<QPointF>& points, double width, const QColor& color) {
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(color, width);
  // Square caps lengthen each segment by half the width at both ends: (10.5, 10) to (10.5, 60) at
  // width 2 covers x 9.5 to 11.5 and y 9 to 61.
  pen.setCapStyle(Qt::SquareCap);
  QPainterPathStroker stroker(pen);
  for (std::size_t i = 1; i < points.size(); ++i) {
    const QPointF a = points[i - 1], b = points[i];
    // One NaN or infinite coordinate makes the sum non-finite, so both segments that touch such a
    // point are skipped. With five points and the third bad, only 1-2 and 4-5 are filled.
    if (!std::isfinite(a.x() + a.y() + b.x() + b.y())) continue;
    QPainterPath path(a);
    path.lineTo(b);
    // Filling segment by segment blends a translucent colour twice where segments overlap; one
    // joined path would blend it once.
    painter.fillPath(stroker.createStroke(path), color);
  }
  return image;
}

// Loops over the size of `a`, so `b` must be at least as large.
int largest_channel_difference(const QImage& a, const QImage& b) {
  int worst = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                        std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
    }
  return worst;
}

// A waveform's line as the plot hands it over: per pixel column a minimum at
// x + 0.25 and a maximum at x + 0.75, then the next column.
std::vector<QPointF> zigzag(int columns, double height, std::mt19937& rng) {
  // y grows downwards, so `low` holds the larger values: for height 90, 49.5 to 85.5 against 4.5
  // to 40.5. The ranges never meet, which keeps every segment steep.
  std::uniform_real_distribution<double> low(height * 0.55, height * 0.95),
      high(height * 0.05, height * 0.45);
  std::vector<QPointF> points;
  for (int x = 0; x < columns; ++x) {
    points.emplace_back(x + 2.25, low(rng));
    points.emplace_back(x + 2.75, high(rng));
  }
  return points;
}

std::vector<QPointF> random_walk(int count, QSizeF area, std::mt19937& rng) {
  // Points may lie up to 8 pixels outside the area, so that segments cross the image borders.
  std::uniform_real_distribution<double> x(-8.0, area.width() + 8.0), y(-8.0, area.height() + 8.0);
  std::vector<QPointF> points;
  for (int i = 0; i < count; ++i) points.emplace_back(x(rng), y(rng));
  return points;
}

// Every pixel within a few levels of the exact stroke, whatever the
// segments' slopes, overlaps, colour opacity and what lies beneath.
TEST(StrokeSegments, MatchesTheExactlyFilledStrokeOfEverySegment) {
  const auto seed = static_cast<unsigned>(test_seed());
  std::mt19937 rng(seed);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<QPointF> points;
    double width;
    QColor color;
    QColor beneath;  // transparent: an empty image
  };
  // The cases draw from one generator in the order listed, so inserting or moving a random case
  // changes the points of those after it.
  const Case cases[] = {
      {"DenseWaveform", zigzag(150, 90, rng), 2.0833, QColor("#9EB2F3"), Qt::transparent},
      {"DenseWaveformOverPanel", zigzag(150, 90, rng), 1.1111, QColor("#4FC3F7"), QColor("#1A2333")},
      {"AnySlopeCrossingTheBorders", random_walk(40, {160, 100}, rng), 2.0833, QColor("#E0E0E0"),
       Qt::transparent},
      {"TranslucentOverlaps", random_walk(30, {160, 100}, rng), 3.5, QColor(255, 120, 0, 120),
       QColor("#FFFFFF")},
      {"AxisAlignedHalfPixels",
       {{10.5, 10}, {10.5, 60}, {40, 60}, {40.25, 20.75}},
       2.0,
       Qt::white,
       Qt::transparent},
      {"GapAtANonFinitePoint",
       {{5, 5}, {60, 80}, {nan, 3}, {90, 10}, {150, 90}},
       2.0833,
       Qt::green,
       Qt::transparent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QImage beneath(160, 100, QImage::Format_ARGB32_Premultiplied);
    beneath.fill(c.beneath);
    QImage drawn = beneath;
    stroke_segments(drawn, c.points, c.width, c.color);
    EXPECT_LE(largest_channel_difference(drawn, reference(beneath, c.points, c.width, c.color)), 6);
    // Rules out a match in which both routes left the background as it was.
    EXPECT_NE(drawn, beneath) << "nothing drawn";
  }
}

TEST(StrokeSegments, FewerThanTwoPointsOrNoWidthDrawNothing) {
  QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const QImage empty = image;
  const std::vector<QPointF> one{{5, 5}};
  const std::vector<QPointF> two{{5, 5}, {15, 15}};
  stroke_segments(image, one, 2.0, Qt::white);
  stroke_segments(image, two, 0.0, Qt::white);
  // NaN fails every ordered comparison, so a check like `width <= 0` alone would let it through.
  stroke_segments(image, two, std::numeric_limits<double>::quiet_NaN(), Qt::white);
  EXPECT_EQ(image, empty);
}

}  // namespace
