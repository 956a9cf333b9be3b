#pragma once
// Run-time switching between the dark and the light palette. Existing style
// sheets are recoloured by replacing colour texts in them, not rebuilt; what
// is built after a switch reads the new palette directly.

#include <QString>

#include "app/palette.h"

// Click handler of the round theme button: flips between the dark and the
// light palette and recolours the window.
void toggle_theme();

// The header logo shown in `mode` ("dark" or "light").
QString header_logo_file(const QString& mode);

// The theme button's symbol in `mode`: the mode now in force.
QString mode_toggle_text(const QString& mode);

// Sets the application's palette and its tooltip sheet from the current
// palette: at start-up, so that the window is dark around its dark sheets from
// the first moment, and at every switch.
void apply_application_colors();

// Applies the current palette: application palette and tooltip sheet, every
// descendant of the main window (hidden ones too) recoloured from `previous`,
// the palette their sheets are in, and, while audio is loaded, the plots
// redrawn.
void update_ui_colors(const ColorMap& previous);
