#pragma once
// One compression round trip as a plain function: export "original.wav",
// make the signal, transform and quantise it frame by frame, pack the values,
// write the VOQ file, read it back, unpack, dequantise and inverse transform
// frame by frame, and export "reconstructed.wav". It uses only its job and
// its arguments: no thread object, no application state.

#include <QString>
#include <cstddef>
#include <functional>
#include <optional>

#include "codec/audiosegment.h"

// Everything one round trip works from, taken once before it starts, so that
// a later load cannot make it mix two segments or write and read two files.
struct RoundTripJob {
  AudioPtr audio;  // absent: the run fails with "Aucun audio chargé"
  QString original_file;
  QString compressed_file;  // the VOQ file, written and then read back
  QString reconstructed_file;
  double q = 0.02;  // the uniform quantisation step
  std::size_t frame_size = 1024;
  QString method;  // one of the six names of codec/methods.h
};

// Seconds spent in each stage of one run. "original.wav" is written while the
// signal is made, transformed and quantised, so the stages may add up to more
// than the run's wall time.
struct StageTimes {
  double transform = 0;   // segment to signal, centring, normalising, forward transform
  double quantise = 0;    // with the perceptual weights of the "Masquage" methods
  double pack = 0;        // the payload coders
  double write = 0;       // the VOQ file
  double read = 0;        // the VOQ file back
  double unpack = 0;      // payload to the quantised matrix
  double inverse = 0;     // dequantise, inverse transform, normalise, to 16-bit samples
  double export_wav = 0;  // "original.wav" and "reconstructed.wav"
};

// Called with the percentage done and what the run does next: 10, 30, 50, 80
// and 100, each once, in this order, as far as the run gets. The call for 10
// may come from the thread that writes "original.wav".
using RoundTripProgress = std::function<void(int percent, const QString& message)>;

// Runs the round trip of `job`. Returns nothing when it completed, else the
// message of the error that ended it ("Mémoire insuffisante pour la
// compression" when memory ran out); no exception leaves it. The VOQ file is
// written under a temporary name and renamed into place, so a failed run
// leaves the previous one as it was. `times`, when given, receives the
// seconds of each stage.
std::optional<QString> run_round_trip(const RoundTripJob& job, const RoundTripProgress& progress,
                                      StageTimes* times = nullptr);
