#pragma once
// Short visual feedback after a load, a compression, a playback or a
// statistics request. Both return at once; the animation objects and timers
// belong to the widget, so they go with it if it is destroyed first.

class QString;
class QWidget;

// Grows the widget by 5 px on every side over 200 ms (OutQuad) and shrinks it
// back over 200 ms (InQuad).
void pulse_effect(QWidget* widget);

// Frames the widget, not its children, in the palette's highlight colour on a
// faint purple background, then puts its own style sheet back after
// `duration` + 1000 ms, recoloured for the palette in force by then.
void highlight_widget(QWidget* widget, int duration = 500);

// The dynamic property that the highlighted widget carries while the highlight
// lasts, and that the highlight's rule selects.
inline constexpr char kHighlightedProperty[] = "voqHighlighted";

// The object name of the single-shot timer, a child of the highlighted widget,
// that ends one highlight.
inline constexpr char kHighlightRestoreTimer[] = "voqHighlightRestore";

// The declarations the highlight adds, built from the current palette.
QString highlight_text();

// `original` followed by a rule for `type_name` (the widget's class) that holds
// the highlight declarations and selects only a widget carrying
// kHighlightedProperty. A sheet of bare declarations is first written as the
// rule for every widget that it stands for ("* { ... }"), because bare
// declarations before a rule do not parse.
QString merged_highlight_sheet(const QString& original, const QString& type_name);
