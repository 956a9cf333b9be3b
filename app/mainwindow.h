#pragma once
// Construction of the one main window: a header with the two logos and the
// round theme and help buttons, a "Compression" page with the controls, file
// information and statistics cards, and a "Stats" page that receives the plots.

#include <QStringList>

// The six compression methods in code order, as the window lists them.
QStringList compression_method_names();

// Builds the window and every widget of it, hidden, with the sheets of the
// current palette; registers them all in ui() and connects the controls.
// Building again replaces the previous window.
void build_main_window();
