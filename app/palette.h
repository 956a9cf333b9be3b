#pragma once
// The two fixed palettes and the current one. A palette is a ColorMap of the
// twelve role names (insertion order is the order the theme switch walks).

#include "accounts/colormap.h"

extern const ColorMap DARK_COLORS;
extern const ColorMap LIGHT_COLORS;

// The current palette: designates DARK_COLORS or LIGHT_COLORS itself, never a copy.
// Only the theme switch rebinds it (see set_theme_mode).
extern const ColorMap* COLORS_PTR;
inline const ColorMap& COLORS() { return *COLORS_PTR; }

// "dark" or "light"; COLORS designates LIGHT_COLORS exactly when this is "light".
extern QString current_mode;

// The palette of `mode`: LIGHT_COLORS for "light", DARK_COLORS otherwise.
const ColorMap& palette_for(const QString& mode);

// Makes `mode` ("dark" or "light") current and rebinds COLORS with it.
void set_theme_mode(const QString& mode);

// `sheet`, built in the palette `from`, as it would have been built in `to`:
// each colour text of `from` becomes the colour of the same role in `to`, in
// one pass, so a colour already mapped is never mapped again. Matching is
// exact and case-sensitive; other colours are left alone.
QString recolored_sheet(const QString& sheet, const ColorMap& from, const ColorMap& to);
