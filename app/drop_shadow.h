#pragma once
// The soft shadow under the buttons and cards.

#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QPointF>
#include <QSize>

// A drop shadow drawn exactly as QGraphicsDropShadowEffect draws it, which
// blurs the outline of the widget's whole picture again at every repaint:
// for a card holding plots that is most of the time a repaint takes. The
// shadow depends only on that outline (the picture's alpha channel) and on
// the effect's settings, so it is kept and blurred again only when one of
// them has changed: a new text, new colours or a new plot inside the same
// card reuse it.
class DropShadow : public QGraphicsDropShadowEffect {
  Q_OBJECT
 public:
  using QGraphicsDropShadowEffect::QGraphicsDropShadowEffect;

 protected:
  void draw(QPainter* painter) override;

 private:
  const QImage& shadow_of(const QPixmap& source);

  // What the kept shadow was made from.
  QImage outline_;
  qreal ratio_ = 0;
  qreal radius_ = 0;
  QPointF offset_;
  QColor color_;
  QImage shadow_;
};
