#pragma once
// The plots of the "Stats" page: the waveform preview of the loaded audio and
// the comparison of the original with the reconstruction. Both run on the
// window's thread, read the application state and the current palette and
// mode, and replace the canvases that their layout held.

#include <memory>

#include "app/plot_state.h"
#include "app/waveform_envelope.h"

// Draws the waveform preview into waveform_preview_layout; does nothing while
// no audio is loaded (the previous preview stays).
void plot_original_waveform();

// Draws the original and the reconstruction decoded from reconstructed_file
// into visualization_layout (rows 0 and 1, column 0). The layout is emptied
// first; a reconstruction that cannot be decoded then throws and nothing is drawn.
// The original is the loaded audio, or `original`: the segment the
// reconstruction was made from, when a load has replaced it since.
void plot_comparison();
void plot_comparison(const std::shared_ptr<const AudioSegment>& original);

// plot_comparison(original) for a redraw (the theme switch): while
// reconstructed_file is still the file decoded last (same path, size and
// modification time), the line decoded then is drawn again instead of
// decoding it once more.
void redraw_comparison_of(const std::shared_ptr<const AudioSegment>& original);

// The lines the plots draw of `audio` at `columns` (plot_columns()), as the
// plots compute them; a load makes them on its worker's thread.
SegmentEnvelopes plot_lines(const AudioSegment& audio, int columns);

// Keeps `lines`, made by plot_lines(*audio, columns), for the plots of
// `audio`: drawing them then does not pass over its samples.
void keep_plot_lines(const std::shared_ptr<const AudioSegment>& audio, int columns, SegmentEnvelopes lines);

// Number of columns the signals are reduced to: 16 per device pixel of the
// widest screen (at least of the figure's natural width). A canvas is never
// wider than that, and where a column straddles the border of two pixels the
// extremes it hides lie within 1/16 of a pixel of that border.
int plot_columns();
int plot_columns_for_width(int device_pixels);
