#pragma once
// The start-up splash: the SVG logo on a plain background with one line of
// text in a 30 px band under it, in a frameless window that stays on top.

#include <QSplashScreen>
#include <QString>

#include "app/palette.h"

class SvgSplashScreen : public QSplashScreen {
  Q_OBJECT
 public:
  // `padding` in pixels around the image and the text band; `bg_color` a colour
  // text. The default background is the dark palette's secondary_dark whatever
  // palette is current, while the text takes the current text_primary.
  explicit SvgSplashScreen(const QString& svg_path, const QString& text = QStringLiteral("Loading..."),
                           int padding = 20, const QString& bg_color = DARK_COLORS["secondary_dark"]);

  // The picture the splash shows, drawn as the constructor draws it.
  static QPixmap render(const QString& svg_path, const QString& text, int padding, const QString& bg_color);
};
