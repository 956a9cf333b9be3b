/*
 * Holds the two colour tables and the current choice between them, and rewrites style sheet text
 * from one table to the other. Switching only moves a pointer; sheets already built keep their
 * colours until passed through the rewrite.
 */
#include "app/palette.h"

#include <QStringView>
#include <algorithm>

const ColorMap DARK_COLORS{
    {"primary_dark", "#121212"}, {"secondary_dark", "#1E1E2E"}, {"panel_bg", "#1A2333"},
    {"accent", "#00CED1"},       {"accent_light", "#A4B8FF"},   {"accent_dark", "#5A6FB5"},
    {"text_primary", "#E0E0E0"}, {"text_secondary", "#B0C4DE"}, {"success", "#4CAF50"},
    {"warning", "#FFC107"},      {"error", "#FF5252"},          {"highlight", "#BB86FC"},
};

// No colour text repeats within either table, so a colour found in a sheet names exactly one role
// in both directions.
const ColorMap LIGHT_COLORS{
    {"primary_dark", "#F5F5F5"}, {"secondary_dark", "#E0E0E0"}, {"panel_bg", "#FFFFFF"},
    {"accent", "#00CED1"},       {"accent_light", "#4A90E2"},   {"accent_dark", "#2A6DB5"},
    {"text_primary", "#242424"}, {"text_secondary", "#686868"}, {"success", "#4CAF50"},
    {"warning", "#FFC107"},      {"error", "#FF5252"},          {"highlight", "#BB86FC"},
};

const ColorMap* COLORS_PTR = &DARK_COLORS;
QString current_mode = QStringLiteral("dark");

const ColorMap& palette_for(const QString& mode) {
  return mode == QLatin1String("light") ? LIGHT_COLORS : DARK_COLORS;
}

void set_theme_mode(const QString& mode) {
  current_mode = mode;
  COLORS_PTR = &palette_for(mode);
}

QString recolored_sheet(const QString& sheet, const ColorMap& from, const ColorMap& to) {
  // One pass over the text: a colour that this mapping writes is never read
  // again, so "#E0E0E0" (dark text_primary, light secondary_dark) cannot be
  // taken for another role by a later key.
  QString out;
  out.reserve(sheet.size());
  qsizetype done = 0;
  // The loop header never advances, so both branches must move `at` forward or the same '#' is
  // found forever.
  for (qsizetype at = sheet.indexOf(QLatin1Char('#')); at >= 0; at = sheet.indexOf(QLatin1Char('#'), at)) {
    const QStringView rest = QStringView(sheet).mid(at);
    const auto role = std::find_if(from.begin(), from.end(), [&](const ColorMap::Entry& entry) {
      return rest.startsWith(entry.second, Qt::CaseSensitive);
    });
    if (role == from.end()) {
      ++at;
      continue;
    }
    // For "color: #121212;" from dark to light, `at` is 7: "color: " is copied, "#F5F5F5"
    // appended, and `done` becomes 14.
    out += QStringView(sheet).mid(done, at - done);
    out += to[role->first];
    at += role->second.size();
    done = at;
  }
  // Adds the tail, or the whole sheet when nothing matched.
  out += QStringView(sheet).mid(done);
  return out;
}
