/*
 * Paints logo and caption into one pixmap, which the constructor hands to QSplashScreen; render is
 * static, so it can run before the base exists.
 */
#include "app/splash.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

QPixmap SvgSplashScreen::render(const QString& svg_path, const QString& text, int padding,
                                const QString& bg_color) {
  constexpr int kTextBand = 30;  // px between the image and the bottom padding
  // An unreadable file draws nothing; its size is what the renderer reports.
  QSvgRenderer renderer(svg_path);
  const QSize size = renderer.defaultSize();
  const int w = size.width();
  const int h = size.height();

  // A 100 x 50 logo with padding 20 gives 140 x 120 (50 + 30 + 40 high).
  QPixmap pixmap(w + 2 * padding, h + kTextBand + 2 * padding);
  pixmap.fill(QColor(bg_color));
  QPainter painter(&pixmap);
  renderer.render(&painter, QRectF(padding, padding, w, h));
  painter.setPen(QColor(COLORS()["text_primary"]));
  painter.setFont(QFont(QStringLiteral("Roboto"), 12));
  painter.drawText(QRect(0, padding + h, w + 2 * padding, kTextBand), Qt::AlignCenter, text);
  // Painting must finish before the pixmap is returned.
  painter.end();
  return pixmap;
}

SvgSplashScreen::SvgSplashScreen(const QString& svg_path, const QString& text, int padding,
                                 const QString& bg_color)
    : QSplashScreen(render(svg_path, text, padding, bg_color)) {
  // Replaces the whole flag set, so the frameless hint has to be named here too.
  setWindowFlags(Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
}
