#include "app/stroke_raster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// Rounding by conversion: std::floor is a library call on the baseline x86-64 target.
int floor_int(double v) {
  const int i = static_cast<int>(v);
  return i - (static_cast<double>(i) > v);
}

int ceil_int(double v) {
  const int i = static_cast<int>(v);
  return i + (static_cast<double>(i) < v);
}

// Signed-area accumulation of one polygon edge over the rows [row_lo,
// row_hi) of `cells` (one row of `stride` cells per pixel row, column 0 at
// x = 0): for each row the edge crosses, the area between the edge and the
// right end of the row is split over the cells it passes, so that a running
// sum along a row gives, per pixel, the winding-weighted area of the polygon
// inside it.
void accumulate_edge(float* cells, int stride, int row_lo, int row_hi, QPointF p0, QPointF p1) {
  if (p0.y() == p1.y()) return;
  double dir = 1.0;
  if (p0.y() > p1.y()) {
    std::swap(p0, p1);
    dir = -1.0;
  }
  const double dxdy = (p1.x() - p0.x()) / (p1.y() - p0.y());
  const int first = std::max(floor_int(p0.y()), row_lo);
  const int last = std::min(ceil_int(p1.y()), row_hi);
  for (int y = first; y < last; ++y) {
    const double top = std::max(static_cast<double>(y), p0.y());
    const double bottom = std::min(static_cast<double>(y + 1), p1.y());
    const double xa = p0.x() + (top - p0.y()) * dxdy;
    const double xb = p0.x() + (bottom - p0.y()) * dxdy;
    const double d = (bottom - top) * dir;
    const double lo = std::min(xa, xb);
    const double hi = std::max(xa, xb);
    float* row = cells + static_cast<std::ptrdiff_t>(y - row_lo) * stride;
    // x is measured from the box's left edge here: never negative.
    const int lo_i = static_cast<int>(lo);
    const double lo_floor = lo_i;
    const int hi_i = ceil_int(hi);
    if (hi_i <= lo_i + 1) {
      // Within one pixel column: the part right of the edge's mean x.
      const double mid = 0.5 * (xa + xb) - lo_floor;
      row[lo_i] += static_cast<float>(d - d * mid);
      row[lo_i + 1] += static_cast<float>(d * mid);
      continue;
    }
    // Across several columns: a triangle in the first and last, equal
    // slices between them.
    const double s = 1.0 / (hi - lo);
    const double lo_frac = lo - lo_floor;
    const double a0 = 0.5 * s * (1.0 - lo_frac) * (1.0 - lo_frac);
    const double hi_frac = hi - hi_i + 1.0;
    const double am = 0.5 * s * hi_frac * hi_frac;
    row[lo_i] += static_cast<float>(d * a0);
    if (hi_i == lo_i + 2) {
      row[lo_i + 1] += static_cast<float>(d * (1.0 - a0 - am));
    } else {
      const double a1 = s * (1.5 - lo_frac);
      row[lo_i + 1] += static_cast<float>(d * (a1 - a0));
      for (int x = lo_i + 2; x < hi_i - 1; ++x) row[x] += static_cast<float>(d * s);
      const double a2 = a1 + (hi_i - lo_i - 3) * s;
      row[hi_i - 1] += static_cast<float>(d * (1.0 - a2 - am));
    }
    row[hi_i] += static_cast<float>(d * am);
  }
}

// The rectangle a square-capped pen of half width `r` sweeps from a to b
// (a square around a for a segment of no length).
std::array<QPointF, 4> pen_rectangle(QPointF a, QPointF b, double r) {
  const QPointF d = b - a;
  const double length = std::hypot(d.x(), d.y());
  const QPointF u = length > 0 ? d / length : QPointF(1.0, 0.0);
  const QPointF along = u * r;
  const QPointF across(-along.y(), along.x());
  const QPointF start = a - along;
  const QPointF end = b + along;
  return {start + across, end + across, end - across, start - across};
}

bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// A half-open range of pixel rows.
struct Rows {
  int lo = 0;
  int hi = 0;
  bool empty() const { return hi <= lo; }
  Rows intersect(const Rows& o) const { return {std::max(lo, o.lo), std::min(hi, o.hi)}; }
  // Grows to the union when the two touch; otherwise keeps the longer one
  // (what it holds must stay whole rows of one covered run).
  void add(const Rows& o) {
    if (o.empty()) return;
    if (empty() || (o.lo <= hi && lo <= o.hi)) {
      *this = empty() ? o : Rows{std::min(lo, o.lo), std::max(hi, o.hi)};
    } else if (o.hi - o.lo > hi - lo) {
      *this = o;
    }
  }
};

// One segment's pen rectangle, the box of pixels it touches (rows clipped to
// the image) and, for a steep one, the columns [inside_left, inside_right)
// whose pixels it covers whole in `inside_rows`.
struct Segment {
  std::array<QPointF, 4> quad;
  int left, right;  // columns of the box, inclusive
  int row_lo, row_hi;
  int inside_left = 0, inside_right = 0;
  Rows inside_rows;
};

// x of the line through p and q at height y.
double x_at(QPointF p, QPointF q, double y) {
  return p.x() + (q.x() - p.x()) * (y - p.y()) / (q.y() - p.y());
}

Segment segment_of(QPointF a, QPointF b, double r, int h) {
  Segment s;
  s.quad = pen_rectangle(a, b, r);
  double x_min = s.quad[0].x(), x_max = x_min, y_min = s.quad[0].y(), y_max = y_min;
  for (const QPointF& p : s.quad) {
    x_min = std::min(x_min, p.x());
    x_max = std::max(x_max, p.x());
    y_min = std::min(y_min, p.y());
    y_max = std::max(y_max, p.y());
  }
  s.left = floor_int(x_min);
  s.right = ceil_int(x_max);
  s.row_lo = std::max(floor_int(y_min), 0);
  s.row_hi = std::min(ceil_int(y_max), h);

  // Steeper than 2:1: the long sides (quad[0]-quad[1] and quad[3]-quad[2])
  // run from the cap at a to the cap at b; between the caps every row is cut
  // by both sides, and a column lies inside when it lies between the sides
  // at both ends of that stretch.
  const QPointF d = b - a;
  if (std::abs(d.y()) < 2 * std::abs(d.x())) return s;
  const double cap_a_lo = std::min(s.quad[0].y(), s.quad[3].y()),
               cap_a_hi = std::max(s.quad[0].y(), s.quad[3].y());
  const double cap_b_lo = std::min(s.quad[1].y(), s.quad[2].y()),
               cap_b_hi = std::max(s.quad[1].y(), s.quad[2].y());
  const double top = d.y() > 0 ? cap_a_hi : cap_b_hi;
  const double bottom = d.y() > 0 ? cap_b_lo : cap_a_lo;
  const Rows rows{ceil_int(top), floor_int(bottom)};
  if (rows.empty()) return s;
  double inner_left = -1e300, inner_right = 1e300;
  for (const double y : {static_cast<double>(rows.lo), static_cast<double>(rows.hi)}) {
    const double x1 = x_at(s.quad[0], s.quad[1], y);
    const double x2 = x_at(s.quad[3], s.quad[2], y);
    inner_left = std::max(inner_left, std::min(x1, x2));
    inner_right = std::min(inner_right, std::max(x1, x2));
  }
  s.inside_left = ceil_int(inner_left);
  s.inside_right = floor_int(inner_right);
  s.inside_rows = rows;
  return s;
}

}  // namespace

StrokeCoverage stroke_coverage(QSize size, std::span<const QPointF> points, double width, float opacity) {
  const int w = size.width();
  const int h = size.height();
  StrokeCoverage coverage{
      size, std::vector<float>(
                static_cast<std::size_t>(std::max(w, 0)) * static_cast<std::size_t>(std::max(h, 0)), 1.0f)};
  if (!leaves_a_mark(points, width) || w <= 0 || h <= 0) return coverage;
  const double r = width / 2;

  std::vector<Segment> segments;
  segments.reserve(points.size() - 1);
  for (std::size_t i = 1; i < points.size(); ++i)
    if (finite(points[i - 1]) && finite(points[i]))
      segments.push_back(segment_of(points[i - 1], points[i], r, h));

  std::vector<float>& clear = coverage.clear;
  // An opaque pen leaves a pixel that one segment covers whole at its own
  // colour, whatever the others add: such rows of a column are filled at
  // once, and a segment is rasterized only in the rows where some pixel it
  // touches is not filled yet (near its ends, and beside shorter neighbours).
  std::vector<Rows> filled(static_cast<std::size_t>(w));
  if (opacity >= 1.0f) {
    for (const Segment& s : segments)
      for (int x = std::max(s.inside_left, 0); x < std::min(s.inside_right, w); ++x)
        filled[static_cast<std::size_t>(x)].add(s.inside_rows);
    for (int x = 0; x < w; ++x) {
      const Rows& rows = filled[static_cast<std::size_t>(x)];
      for (int y = std::max(rows.lo, 0); y < std::min(rows.hi, h); ++y)
        clear[static_cast<std::size_t>(y) * w + x] = 0;
    }
  }

  std::vector<float> cells;
  auto rasterize = [&](const Segment& s, int row_lo, int row_hi) {
    if (row_lo >= row_hi) return;
    // Cells of the segment's own box, x measured from its left edge; two
    // spare columns take what the last edge cell passes on.
    const int stride = s.right - s.left + 2;
    cells.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(row_hi - row_lo), 0.0f);
    const QPointF offset(s.left, 0.0);
    for (std::size_t e = 0; e < s.quad.size(); ++e)
      accumulate_edge(cells.data(), stride, row_lo, row_hi, s.quad[e] - offset,
                      s.quad[(e + 1) % s.quad.size()] - offset);
    const int first = std::max(-s.left, 0);
    const int last = std::min(stride, w - s.left);
    for (int y = row_lo; y < row_hi; ++y) {
      const float* row = cells.data() + static_cast<std::ptrdiff_t>(y - row_lo) * stride;
      float* out = clear.data() + static_cast<std::ptrdiff_t>(y) * w + s.left;
      float area = 0;
      for (int x = 0; x < first; ++x) area += row[x];
      for (int x = first; x < last; ++x) {
        area += row[x];
        out[x] *= 1.0f - opacity * std::min(std::abs(area), 1.0f);
      }
    }
  };
  for (const Segment& s : segments) {
    if (s.row_lo >= s.row_hi || s.right < 0 || s.left >= w) continue;
    // Rows where every column of the box is filled already.
    Rows skip{s.row_lo, s.row_hi};
    for (int x = std::max(s.left, 0); x <= std::min(s.right, w - 1) && !skip.empty(); ++x)
      skip = skip.intersect(filled[static_cast<std::size_t>(x)]);
    if (skip.empty()) {
      rasterize(s, s.row_lo, s.row_hi);
    } else {
      rasterize(s, s.row_lo, skip.lo);
      rasterize(s, skip.hi, s.row_hi);
    }
  }

  return coverage;
}

void blend_coverage(QImage& target, const StrokeCoverage& coverage, const QColor& color) {
  const int w = std::min(target.width(), coverage.size.width());
  const int h = std::min(target.height(), coverage.size.height());
  const int stride = coverage.size.width();
  // Source-over of the pen's colour at the accumulated coverage.
  const float red = static_cast<float>(color.redF());
  const float green = static_cast<float>(color.greenF());
  const float blue = static_cast<float>(color.blueF());
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(target.scanLine(y));
    const float* through = coverage.clear.data() + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < w; ++x) {
      const float keep = through[x];
      if (keep >= 1.0f) continue;
      const float alpha = 1.0f - keep;
      const QRgb d = line[x];
      auto mix = [&](float source, int below) {
        return static_cast<int>(255.0f * source * alpha + static_cast<float>(below) * keep + 0.5f);
      };
      line[x] = qRgba(mix(red, qRed(d)), mix(green, qGreen(d)), mix(blue, qBlue(d)), mix(1.0f, qAlpha(d)));
    }
  }
}

void stroke_segments(QImage& target, std::span<const QPointF> points, double width, const QColor& color) {
  if (!leaves_a_mark(points, width) || target.width() == 0 || target.height() == 0) return;
  blend_coverage(target, stroke_coverage(target.size(), points, width, static_cast<float>(color.alphaF())),
                 color);
}
