#pragma once
// What the plots of the "Stats" page keep from one draw to the next. The main
// window owns it (app/ui.h); the plots (app/plots.cpp) fill and read it.

#include <QString>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/waveform_envelope.h"

// What the plots keep from one draw to the next; the main window owns it.
struct PlotState {
  // The reduced lines of the loaded audio, kept while that very segment stays
  // loaded so that redraws (theme switches, the comparison after a preview)
  // never pass over its samples again.
  std::weak_ptr<const AudioSegment> audio;
  int columns = 0;
  SegmentEnvelopes lines;
  // The reconstruction's line as last decoded, and what the file was then.
  struct DecodedFile {
    QString path;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    int columns = 0;
    PlotLine line;
  };
  std::optional<DecodedFile> reconstruction;
  // The reconstruction is read through it, so a draw allocates no buffer for
  // its samples. The header's chunks must lie within it.
  alignas(8) std::array<std::uint8_t, 1 << 16> read_buffer;
};
