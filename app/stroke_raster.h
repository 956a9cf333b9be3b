#pragma once
// Antialiased strokes of a dense polyline, drawn segment by segment.
//
// A waveform's line turns at every pixel column, so a painter stroking it
// segment by segment spends most of its time on general path filling for
// shapes that are, in device pixels, thin and almost vertical rectangles.
// Here each segment is the rectangle a square-capped pen of the given width
// sweeps along it; its exact area coverage per pixel is found by
// accumulating the signed areas its four edges cut off in every pixel row
// (then a running sum along the row), and it is blended over what the
// earlier segments left (an opaque colour at coverage a: 1 - (1 - a) times
// the previous transparency), as a painter drawing the segments one after
// another with source-over does.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSize>
#include <span>
#include <vector>

// What each pixel of an image of `size` still lets through of what lies
// beneath once the segments are stroked (1: untouched, 0: covered by an
// opaque pen), row after row. It does not depend on the pen's colour, only on
// its opacity, so one line can be drawn again in other colours from it.
struct StrokeCoverage {
  QSize size;
  std::vector<float> clear;
};

// Whether segments points[i-1] -> points[i] stroked `width` pixels wide leave
// any mark: two points or more and a positive width.
inline bool leaves_a_mark(std::span<const QPointF> points, double width) {
  return points.size() >= 2 && width > 0;
}

// The coverage of the segments points[i-1] -> points[i], as stroke_segments
// strokes them with a pen `width` pixels wide of `opacity` (0 to 1).
StrokeCoverage stroke_coverage(QSize size, std::span<const QPointF> points, double width, float opacity);

// Lays `color` over `target` (QImage::Format_ARGB32_Premultiplied) where
// `coverage` says, as stroke_segments does.
void blend_coverage(QImage& target, const StrokeCoverage& coverage, const QColor& color);

// Strokes the segments points[i-1] -> points[i] (device pixels, pixel (x, y)
// covering [x, x+1) x [y, y+1)) with a pen `width` pixels wide in `color`
// over `target`, which must be in QImage::Format_ARGB32_Premultiplied.
// Segments with a non-finite end are skipped; parts outside the image are clipped.
void stroke_segments(QImage& target, std::span<const QPointF> points, double width, const QColor& color);
