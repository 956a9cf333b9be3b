#include "app/theme.h"

#include <QApplication>
#include <QFileInfo>
#include <QPalette>
#include <QSet>
#include <QStringView>
#include <QStyle>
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

// Every other text counts as dark, so an unknown mode gets the dark logo and the moon symbol.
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
  // The cast also gives null for a label that is not built yet, so the switch works without a
  // header.
  auto* svg = u.header_logo_fallback ? nullptr : qobject_cast<QSvgWidget*>(u.header_logo_label);
  if (!svg) return;
  svg->load(header_logo_file(current_mode));
  svg->renderer()->setAspectRatioMode(Qt::KeepAspectRatio);
  svg->setFixedSize(120, 60);
}

// Whether `widget` is `window` or lies within it, through any number of
// windows of its own (a combo box's popup).
bool within(const QWidget* widget, const QWidget* window) {
  for (; widget; widget = widget->parentWidget())
    if (widget == window) return true;
  return false;
}

// What Qt does to a widget when a sheet above it changes, once.
void polish_again(QWidget* widget) {
  widget->style()->polish(widget);
  QEvent changed(QEvent::StyleChange);
  QCoreApplication::sendEvent(widget, &changed);
}

// Replaces the application's sheet by `sheet`, which styles tooltips only,
// leaving the main window's widgets to the caller.
//
// Once a sheet is set, Qt meets a new one by polishing again every widget
// that its sheet style has worked out rules for, each of them together with
// everything it holds: a widget of the window is polished once for itself and
// once more for each of its ancestors, over ten times at the window's depth,
// which made this step alone 20 to 40 ms of a switch. None of the window's
// rules comes from this sheet, so none changes with it. Here only the rules
// worked out so far are dropped (unpolishing the application does that and
// nothing else), to be worked out afresh, with the new sheet, when next
// needed; every polished widget outside the main window (a tooltip being
// shown, which this sheet does style) is polished again once, as Qt would.
void replace_application_sheet(const QString& sheet, const QWidget* window) {
  if (qApp->styleSheet().isEmpty()) {
    // The first sheet installs the sheet style for every widget.
    qApp->setStyleSheet(sheet);
    return;
  }
  qApp->style()->unpolish(qApp);
  qApp->setStyleSheet(sheet);
  for (QWidget* widget : QApplication::allWidgets())
    if (!within(widget, window) && widget->testAttribute(Qt::WA_WState_Polished)) polish_again(widget);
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
  Ui& u = ui();
  if (!u.window) {
    apply_application_colors();
    redraw_plots();
    return;
  }
  QApplication::setPalette(application_palette(COLORS()));
  replace_application_sheet(tooltip_sheet(COLORS()), u.window);

  // Widgets outside the window (the account dialogs) keep the colours they
  // were built with. A sheet that the recolouring leaves as it is is not set
  // again: that would only polish the widget and all it holds once more.
  const QList<QWidget*> descendants = u.window->findChildren<QWidget*>();
  QSet<const QWidget*> recolored;
  for (QWidget* widget : descendants) {
    const QString sheet = widget->styleSheet();
    const QString new_sheet = recolored_sheet(sheet, previous, COLORS());
    if (new_sheet == sheet) continue;
    widget->setStyleSheet(new_sheet);
    recolored.insert(widget);
  }
  // Setting a sheet polished its widget and everything it holds; the rest of
  // the window (the window itself, its header frame) is polished here, once,
  // so that every widget of the window has been polished after the new
  // application sheet.
  const auto below_recolored = [&](const QWidget* widget) {
    for (; widget && widget != u.window; widget = widget->parentWidget())
      if (recolored.contains(widget)) return true;
    return false;
  };
  polish_again(u.window);
  for (QWidget* widget : descendants)
    if (!below_recolored(widget) && widget->testAttribute(Qt::WA_WState_Polished)) polish_again(widget);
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
