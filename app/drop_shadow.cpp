#include "app/drop_shadow.h"

#include <QPainter>
#include <QPixmap>
#include <QTransform>

// The toolkit's own blur, exported by its widgets library and used by its
// drop shadow; calling it keeps the shadow identical to the toolkit's.
void qt_blurImage(QPainter* p, QImage& blurImage, qreal radius, bool quality, bool alphaOnly,
                  int transposed = 0);

void DropShadow::draw(QPainter* painter) {
  if (blurRadius() <= 0 && offset().isNull()) {
    drawSource(painter);
    return;
  }
  // Drawn in device coordinates, as the toolkit does, so that nothing is scaled.
  QPoint at;
  const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &at, PadToEffectiveBoundingRect);
  if (source.isNull()) return;
  const QImage& shadow = shadow_of(source);
  const QTransform restore = painter->worldTransform();
  painter->setWorldTransform(QTransform());
  painter->drawImage(QPointF(at), shadow);
  painter->drawPixmap(QPointF(at), source, QRectF());
  painter->setWorldTransform(restore);
}

namespace {

// Whether `picture` has the alpha channel `outline` holds, read where it lies.
bool has_outline(const QImage& picture, const QImage& outline) {
  if (picture.size() != outline.size()) return false;
  if (picture.format() != QImage::Format_ARGB32_Premultiplied && picture.format() != QImage::Format_ARGB32)
    return picture.convertToFormat(QImage::Format_Alpha8) == outline;
  const int width = picture.width();
  const int height = picture.height();
  for (int y = 0; y < height; ++y) {
    const auto* pixels = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    const uchar* alphas = outline.constScanLine(y);
    for (int x = 0; x < width; ++x)
      if (qAlpha(pixels[x]) != alphas[x]) return false;
  }
  return true;
}

}  // namespace

const QImage& DropShadow::shadow_of(const QPixmap& source) {
  const QImage picture = source.toImage();
  if (!shadow_.isNull() && source.devicePixelRatio() == ratio_ && blurRadius() == radius_ &&
      offset() == offset_ && color() == color_ && has_outline(picture, outline_))
    return shadow_;
  QImage outline = picture.convertToFormat(QImage::Format_Alpha8);

  // The source moved by the offset, its alpha blurred, then filled with the colour.
  QImage moved(source.size(), QImage::Format_ARGB32_Premultiplied);
  moved.setDevicePixelRatio(source.devicePixelRatio());
  moved.fill(0);
  QPainter painter(&moved);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawPixmap(offset(), source);
  painter.end();

  QImage blurred(moved.size(), QImage::Format_ARGB32_Premultiplied);
  blurred.setDevicePixelRatio(source.devicePixelRatio());
  blurred.fill(0);
  painter.begin(&blurred);
  qt_blurImage(&painter, moved, blurRadius(), false, true);
  painter.end();

  painter.begin(&blurred);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(blurred.rect(), color());
  painter.end();

  outline_ = std::move(outline);
  ratio_ = source.devicePixelRatio();
  radius_ = blurRadius();
  offset_ = offset();
  color_ = color();
  shadow_ = std::move(blurred);
  return shadow_;
}
