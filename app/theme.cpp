#include "app/theme.h"

#include <QApplication>
#include <QFileInfo>
#include <QPalette>
#include <QStringView>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <algorithm>

#include "app/handlers.h"
#include "app/palette.h"
#include "app/plots.h"
#include "app/ui.h"
#include "app/widgets.h"
#include "codec/appstate.h"

namespace {

bool is_light(const QString& mode) { return mode == QLatin1String("light"); }

// The twelve roles the switch sets, in the order they are set, for every colour group.
struct PaletteRole {
  QPalette::ColorRole role;
  const char* key;
};
constexpr PaletteRole kPaletteRoles[] = {
    {QPalette::Window, "primary_dark"},     {QPalette::WindowText, "text_primary"},
    {QPalette::Base, "secondary_dark"},     {QPalette::AlternateBase, "panel_bg"},
    {QPalette::ToolTipBase, "accent"},      {QPalette::ToolTipText, "text_primary"},
    {QPalette::Text, "text_primary"},       {QPalette::Button, "panel_bg"},
    {QPalette::ButtonText, "text_primary"}, {QPalette::Link, "accent"},
    {QPalette::Highlight, "accent"},        {QPalette::HighlightedText, "text_primary"},
};

QPalette application_palette(const ColorMap& colors) {
  QPalette palette;
  for (const PaletteRole& entry : kPaletteRoles)
    palette.setColor(entry.role, QColor(colors[QLatin1String(entry.key)]));
  return palette;
}

QString tooltip_sheet(const ColorMap& colors) {
  return QStringLiteral(
             "QToolTip {\n"
             "    background-color: %1;\n"
             "    color: %2;\n"
             "    border: 1px solid %3;\n"
             "    border-radius: 4px;\n"
             "    padding: 5px;\n"
             "}")
      .arg(colors["panel_bg"], colors["text_primary"], colors["accent"]);
}

// A text label stands in for the SVG logo when "icons/Logo.svg" could not be
// rendered at start-up; it has no file to reload, so it is left as it is.
void swap_header_logo(Ui& u) {
  auto* svg = u.header_logo_fallback ? nullptr : qobject_cast<QSvgWidget*>(u.header_logo_label);
  if (!svg) return;
  svg->load(header_logo_file(current_mode));
  svg->renderer()->setAspectRatioMode(Qt::KeepAspectRatio);
  svg->setFixedSize(120, 60);
}

void redraw_plots() {
  if (!audio_loaded()) return;
  plot_original_waveform();
  // Only a reconstruction made in this run, beside the audio it was made from.
  redraw_comparison();
}

}  // namespace

QString header_logo_file(const QString& mode) {
  return is_light(mode) ? QStringLiteral("icons/path61.svg") : QStringLiteral("icons/Logo.svg");
}

QString mode_toggle_text(const QString& mode) {
  return is_light(mode) ? QStringLiteral("\u2600") : QStringLiteral("\U0001F319");
}

void apply_application_colors() {
  QApplication::setPalette(application_palette(COLORS()));
  qApp->setStyleSheet(tooltip_sheet(COLORS()));
}

void update_ui_colors(const ColorMap& previous) {
  apply_application_colors();

  Ui& u = ui();
  if (u.window) {
    // Widgets outside the window (the account dialogs) keep the colours they
    // were built with. A sheet that the recolouring leaves as it is is not set
    // again: that would only polish the widget and all it holds once more,
    // and they are polished anew with the application's sheet and with every
    // ancestor whose sheet changes.
    const QList<QWidget*> descendants = u.window->findChildren<QWidget*>();
    for (QWidget* widget : descendants) {
      const QString sheet = widget->styleSheet();
      const QString recolored = recolored_sheet(sheet, previous, COLORS());
      if (recolored != sheet) widget->setStyleSheet(recolored);
    }
  }
  redraw_plots();
}

void toggle_theme() {
  const ColorMap& previous = COLORS();
  set_theme_mode(is_light(current_mode) ? QStringLiteral("dark") : QStringLiteral("light"));
  Ui& u = ui();
  swap_header_logo(u);
  if (u.mode_toggle_button) u.mode_toggle_button->setText(mode_toggle_text(current_mode));
  update_ui_colors(previous);
}
