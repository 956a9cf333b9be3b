#pragma once
// Short visual feedback after a load, a compression, a playback or a
// statistics request. Both return at once; the animation objects and timers
// belong to the widget, so they go with it if it is destroyed first.

class QString;
class QWidget;

// Grows the widget by 5 px on every side over 200 ms (OutQuad) and shrinks it
// back over 200 ms (InQuad).
void pulse_effect(QWidget* widget);

// Frames the widget in the palette's highlight colour on a faint purple
// background, then puts its own style sheet back after `duration` + 1000 ms.
void highlight_widget(QWidget* widget, int duration = 500);

// The declarations the highlight adds, built from the current palette.
QString highlight_text();

// `original` with the highlight declarations added. A sheet of bare
// declarations gets them appended as they are; a sheet of selector rules gets
// them inside a rule for `type_name` (the widget's class), because bare
// declarations after rules do not parse.
QString merged_highlight_sheet(const QString& original, const QString& type_name);
