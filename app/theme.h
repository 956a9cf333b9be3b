#pragma once
// Run-time switching between the dark and the light palette. Existing style
// sheets are recoloured by replacing colour texts in them, not rebuilt; what
// is built after a switch reads the new palette directly.

#include <QString>

// The header logo shown in `mode` ("dark" or "light").
QString header_logo_file(const QString& mode);

// The theme button's symbol in `mode`: the mode now in force.
QString mode_toggle_text(const QString& mode);

// `sheet` recoloured for the current palette: for each role in palette order,
// every dark value and then every light value of that role becomes the current
// one. Replacements act on the result of the previous ones, so "#E0E0E0" (dark
// text_primary and light secondary_dark) cascades: a dark "#1E1E2E" turns into
// "#242424" in light and into "#E0E0E0" back in dark.
QString recolored_sheet(QString sheet);

// Sets the application's palette and its tooltip sheet from the current
// palette: at start-up, so that the window is dark around its dark sheets from
// the first moment, and at every switch.
void apply_application_colors();

// Applies the current palette: application palette and tooltip sheet, every
// descendant of the main window (hidden ones too) recoloured, and, while audio
// is loaded, the plots redrawn.
void update_ui_colors();
