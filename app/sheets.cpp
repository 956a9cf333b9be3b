/*
 * Fills a template in one left-to-right pass, so inserted colours are not scanned again.
 */
#include "app/sheets.h"

#include <QRegularExpression>

QString with_colors(const QString& templ, const ColorMap& colors) {
  static const QRegularExpression placeholder(QStringLiteral(R"(\{([a-z_]+)\})"));
  QString out;
  out.reserve(templ.size());
  qsizetype last = 0;
  for (auto it = placeholder.globalMatch(templ); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out += QStringView(templ).mid(last, m.capturedStart() - last);
    out += colors[m.captured(1)];
    last = m.capturedEnd();
  }
  // Keeps the text after the last placeholder, or the whole template when nothing matched.
  out += QStringView(templ).mid(last);
  return out;
}
