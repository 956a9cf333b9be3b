#include "app/palette.h"

const ColorMap DARK_COLORS{
    {"primary_dark", "#121212"}, {"secondary_dark", "#1E1E2E"}, {"panel_bg", "#1A2333"},
    {"accent", "#00CED1"},       {"accent_light", "#A4B8FF"},   {"accent_dark", "#5A6FB5"},
    {"text_primary", "#E0E0E0"}, {"text_secondary", "#B0C4DE"}, {"success", "#4CAF50"},
    {"warning", "#FFC107"},      {"error", "#FF5252"},          {"highlight", "#BB86FC"},
};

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
