#pragma once
// Style-sheet texts are written with {role} placeholders and filled from the
// current palette when a widget is built, so every colour lands in the text
// exactly as the palette holds it ("#RRGGBB"); the theme switch later finds
// and replaces those colour texts.

#include <QString>

#include "app/palette.h"

// `templ` with every "{role}" replaced by that role's colour in `colors`.
// Rule braces ("QPushButton { ... }") are left alone; an unknown role throws
// std::out_of_range.
QString with_colors(const QString& templ, const ColorMap& colors = COLORS());
